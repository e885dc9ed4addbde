// Smooth skins: vertices weighted to several nodes of the tree being drawn, carried by the
// vertex lists of the nodes' chunk models (docs/host-conventions.md, "Smooth skins").
//
// Each node that moves part of a skin holds, in its vertex list, weighted chunks (type 42):
// entries naming a vertex of the skin, a weight and that vertex's position and normal in the
// node's own space. Drawn at the node, an entry adds weight x (its position through the current
// matrix) into the host's skin buffer. A skin end chunk (type 43), in the vertex list of the
// last node of the walk that contributes, closes the skin: the buffer's first `vertexCount`
// vertices, divided by their weights' sum and taken into the space of that draw's matrix, follow
// the model's own type-41 vertices, so its face list draws them like any other.
//
// The buffer is fixed storage of kMaxSkinVertices vertices, emptied when a hostDrawAction or a
// hostDrawNodeTree starts and after every skin end. It is allocated once, at the first skin
// chunk, so that a host that never draws a skin keeps its memory as it was; after that drawing
// allocates nothing. One skin is open at a time: a drawing of a tree started inside another
// (which the plug-in never does) would empty the outer one's buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "conventions/host_definitions.hpp"

namespace refhost {

inline constexpr uint8_t kWeightedChunkType = 42;
inline constexpr uint8_t kSkinEndChunkType = 43;
inline constexpr std::size_t kMaxSkinVertices = 4096;
inline constexpr uint32_t kMaxInfluences = 4;  // a vertex's fifth and later entries are dropped

// One entry of a weighted chunk, after the chunk's two header words (VertexChunkHeader, its
// vertexCount the number of entries).
struct WeightedVertex {
  uint16_t skinVertex;  // below kMaxSkinVertices
  uint16_t reserved;    // 0
  float weight;         // 0 to 1
  Vector3 position;     // in the space of the node whose model holds the chunk
  Vector3 normal;
};
static_assert(sizeof(WeightedVertex) == 32);
static_assert(offsetof(WeightedVertex, skinVertex) == 0);
static_assert(offsetof(WeightedVertex, weight) == 4);
static_assert(offsetof(WeightedVertex, position) == 8);
static_assert(offsetof(WeightedVertex, normal) == 20);
inline constexpr std::size_t kWeightedVertexOffset = tovik::kChunkVertexOffset;  // after the header

// A skin end chunk is its header alone (sizeInWords 1); its vertexCount is the skin's.
inline constexpr std::size_t kSkinEndChunkSize = sizeof(tovik::VertexChunkHeader);

struct SkinCounts {
  uint32_t skippedChunks = 0;       // weighted or skin end chunks not used: shorter than their
                                    // entries, an index or weight out of range, past the
                                    // readable bytes, a skin larger than the buffer, a second
                                    // skin end in one list, or a draw matrix without an inverse
  uint32_t droppedInfluences = 0;   // entries past a vertex's kMaxInfluences
  uint32_t unweightedVertices = 0;  // skin vertices closed with no weight, left at the origin
  bool operator==(const SkinCounts&) const = default;
};

class SkinBuffer {
 public:
  // Empties the buffer and its counts.
  void reset();

  struct Step {
    bool skinChunks = false;  // the list held a weighted or skin end chunk
    bool closed = false;      // a skin end closed a skin: its vertices are resolved()
  };

  // Takes the weighted and skin end chunks of the vertex list at `list`, drawn with `matrix`,
  // reading no byte at or past `list + limit`; every other chunk type is stepped over. A chunk
  // whose framing runs past the limit ends the walk. A null list does nothing.
  Step addList(const void* list, std::size_t limit, const float* matrix);

  // The vertices of the last skin closed, in the space of the matrix it was closed with.
  const ChunkVertex* resolved() const { return storage_ ? storage_->resolved.data() : nullptr; }
  std::size_t resolvedCount() const { return resolvedCount_; }

  // What was skipped since the last reset.
  const SkinCounts& counts() const { return counts_; }

 private:
  struct Sum {
    Vector3 position;
    Vector3 normal;
    float weight;
    uint32_t influences;
  };

  bool addChunk(const uint8_t* chunk, std::size_t length, uint16_t entries, const float* matrix);
  bool close(uint16_t vertexCount, const float* matrix);
  void clearSums();

  struct Storage {
    std::array<Sum, kMaxSkinVertices> sums{};
    std::array<ChunkVertex, kMaxSkinVertices> resolved{};
  };
  Storage& storage();

  std::unique_ptr<Storage> storage_;
  std::size_t used_ = 0;  // the sums from used_ on are all zero
  std::size_t resolvedCount_ = 0;
  SkinCounts counts_;
};

// The vertex count of the first usable skin end chunk in `list`, or 0; read like addList, for
// readers that count the vertices a model's faces may name.
std::size_t skinVertexCount(const void* list, std::size_t limit);

}  // namespace refhost
