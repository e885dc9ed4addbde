// A player's private working copy of one chunk-model node, which the deformation bends every
// frame. The instance is the plug-in's own record; the host never sees it, only the working
// node copy, whose model the player display draws in place of the source node's model.
#pragma once

#include <cstdint>

#include "formats/scene_records.hpp"

namespace tovik {

struct JiggleInstance {
  uint8_t type;             // deformation rule: 0 at creation, 18 once the driver set it up
  int16_t vertexTotal;      // sum of the source list's vertexCount fields, low 16 bits
  float speed;              // largest recent frame movement; 0.9 at creation
  int32_t slowBlendFrames;  // frames still blended slowly toward the target; 4096 at creation
  int32_t phase;            // binary angle of the oscillation (65536 per turn); 0 at creation
  ObjectNode* sourceNode;   // rest positions; not owned (lives in a model reader's data)
  ObjectNode* workingNode;  // owned node copy -> owned model copy -> owned list copy
};

// True when `source` can carry a jiggle: its model is a ChunkModel that a registered model
// reader relocated, and that model's vertex chunk list is the end word alone (an instance with
// vertexTotal 0, whose phase and speed still run) or exactly one chunk of 24-byte vertices
// (sizeInWords - 1 == 6 * vertexCount) followed by the end word, every byte of it inside the
// reader's data block. A chunk is any first word other than the end word 255, a chunk whose
// type byte is 255 included. A null node, no model, a model no registered reader relocated as
// a ChunkModel (a basic model included), several chunks, another vertex size, or a list
// running past the block all give false: the player then has no jiggle. Reads nothing outside
// the reader's block.
bool isJiggleSource(const ObjectNode* source);

// Builds an instance and its working copy (node, model and vertex list copies, all owned by
// the instance) from `source`, whose model must be a ChunkModel with a well-formed vertex
// chunk list; callers check that first with isJiggleSource. The copy's secondChunks is the
// source model's own list, shared. Allocation failure is not handled (std::bad_alloc).
JiggleInstance* createJiggleInstance(ObjectNode* source);

// Releases the list copy, the model copy, the node copy and the instance, in this order,
// each only if present. Never touches the source node, its model or its list. Null is allowed.
void releaseJiggleInstance(JiggleInstance* instance);

}  // namespace tovik
