// A player's private working copy of one chunk-model node, which the deformation bends every
// frame. The instance is the plug-in's own record; the host never sees it, only the working
// node copy, whose model the player display draws in place of the source node's model.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/scene_records.hpp"
#include "jiggle/bend_paths.hpp"

namespace tovik {

// The one deformation rule: a chain of three segments bent along the node's -x axis.
inline constexpr uint8_t kRuleChainBend = 18;

struct JiggleInstance {
  uint8_t type;             // deformation rule: 0 at creation, kRuleChainBend once set up
  int16_t vertexTotal;      // sum of the source list's vertexCount fields, low 16 bits
  float speed;              // largest recent frame movement; 0.9 at creation
  int32_t slowBlendFrames;  // frames still blended slowly toward the target; 4096 at creation
  int32_t phase;            // binary angle of the oscillation (65536 per turn); 0 at creation
  ObjectNode* sourceNode;   // rest positions; not owned (lives in a model reader's data)
  ObjectNode* workingNode;  // owned node copy -> owned model copy -> owned list copy
};
static_assert(sizeof(JiggleInstance) == 24);
static_assert(offsetof(JiggleInstance, type) == 0);
static_assert(offsetof(JiggleInstance, vertexTotal) == 2);
static_assert(offsetof(JiggleInstance, speed) == 4);
static_assert(offsetof(JiggleInstance, slowBlendFrames) == 8);
static_assert(offsetof(JiggleInstance, phase) == 12);
static_assert(offsetof(JiggleInstance, sourceNode) == 16);
static_assert(offsetof(JiggleInstance, workingNode) == 20);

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
// source model's own list, shared. Sorts the rest vertices into the instance's run table
// (below). Allocation failure is not handled (std::bad_alloc).
JiggleInstance* createJiggleInstance(ObjectNode* source);

// The bend paths of the vertices that the deformation moves, in vertex order: the first
// vertexTotal vertices of the run of 24-byte vertices that starts 8 bytes into the source's
// list, but no more than the list's chunks hold (all vertexTotal of them in a list that
// isJiggleSource accepts); none when vertexTotal is 0 or below. Sorted once, when the instance
// is made, since the rest positions never change; the table lives in the instance's own block,
// after the record, and goes with it. Only for instances made by createJiggleInstance.
struct VertexRunTable {
  const VertexRun* runs;
  std::size_t runCount;
};
VertexRunTable vertexRunsOf(const JiggleInstance* instance);

// Releases the list copy, the model copy, the node copy and the instance with its run table, in
// this order, each only if present. Never touches the source node, its model or its list. Null is
// allowed.
void releaseJiggleInstance(JiggleInstance* instance);

}  // namespace tovik
