// The per-node routines that hostDrawAction calls while hostNodeCallback holds them: the
// visible pass's lean and matrix capture, and the tracking pass's lean and point recording.
// A node is the node of slot N only when it is the very node the ModelSlotMap held for N when
// lookUpCallbackNodes last ran; the first matching slot wins. Both read currentPlayer and
// smoothedLean as the last displayPlayer call left them.
#pragma once

#include "formats/scene_records.hpp"

namespace tovik {

// Looks up the nodes of every slot the callbacks compare with once, so that a pass compares
// pointers instead of searching the map at every node. Call it right before each
// hostDrawAction that runs with one of the callbacks installed. Never changes the map and
// allocates nothing; until its first call, no node matches any slot.
void lookUpCallbackNodes();

// Lean slots: lean rotation while the current player's action byte is 2. Back and hands: copy
// the current matrix into capturedMatrices. The current matrix changes only by the lean.
void captureNodeCallback(ObjectNode* node);

// Lean slots: lean rotation as above. Jiggle measure: the node's origin into the current
// player's JiggleTracker (only with a tracker holding an instance). Feet: the node's origin and
// its local +z (left) or -z (right) into the player's CharacterRecord.
void trackNodeCallback(ObjectNode* node);

}  // namespace tovik
