// The per-node routines that hostDrawAction calls while hostNodeCallback holds them: the
// visible pass's lean and matrix capture, and the tracking pass's lean and point recording.
// A node is the node of slot N only when it is the very node the ModelSlotMap held for N when
// lookUpCallbackNodes last ran; the first matching slot wins. Both read currentPlayer and
// smoothedLean as the last displayPlayer call left them.
#pragma once

#include "formats/scene_records.hpp"

namespace tovik {

// Looks up the nodes of every slot the callbacks compare with (2, 419, 23, 11, 12, 3, 15, 16)
// once, so that a pass compares pointers instead of searching the map at every node. Call it
// right before each hostDrawAction that runs with one of the callbacks installed. Never
// changes the map and allocates nothing; until its first call, no node matches any slot.
void lookUpCallbackNodes();

// Slots 2 and 419: lean rotation while the current player's action byte is 2. Slots 23, 11, 12:
// copy the current matrix into capturedMatrices. The current matrix changes only by the lean.
void captureNodeCallback(ObjectNode* node);

// Slots 2 and 419: lean rotation as above. Slot 3: the node's origin into the current player's
// JiggleTracker (only with a tracker holding an instance). Slots 15 and 16: the node's origin
// and its local +z (slot 15) or -z (slot 16) into the player's CharacterRecord.
void trackNodeCallback(ObjectNode* node);

}  // namespace tovik
