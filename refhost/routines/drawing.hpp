// The host's drawing: posing and walking node trees, and turning every draw into a record.
#pragma once

#include "refhost/recorder/recorder.hpp"

namespace refhost {

// A draw record of `source` made now: the current matrix, the render state, the node being
// posed or walked and the state of the enclosing hostDrawAction.
DrawRecord makeDrawRecord(DrawSource source);

// Forgets the drawing context (between scenarios).
void resetDrawing();

}  // namespace refhost
