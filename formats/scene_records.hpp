// Scene-graph records in the host's exact memory layout: 32-bit little-endian, 4-byte
// pointers. The host reads these records directly, so every size and offset is pinned.
// Only the named fields are the plug-in's; every other byte is the host's and is carried
// unchanged from file to memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tovik {

struct ChunkModel;

struct ObjectNode {
  uint32_t hostWord;      // host-defined
  void* model;            // ChunkModel (chunk-model files) or NJS_MODEL_OKRX (basic-model files)
  uint8_t hostBlock[36];  // host-defined: the reference host keeps the node transform here
  ObjectNode* child;
  ObjectNode* sibling;
};
static_assert(sizeof(ObjectNode) == 52);
static_assert(offsetof(ObjectNode, model) == 4);
static_assert(offsetof(ObjectNode, hostBlock) == 8);
static_assert(offsetof(ObjectNode, child) == 44);
static_assert(offsetof(ObjectNode, sibling) == 48);

// Header of one chunk of a vertex chunk list. A list is a run of such chunks, each
// 4 + 4 * sizeInWords bytes long, ended by the 32-bit end word 255.
struct VertexChunkHeader {
  uint8_t type;  // 255 marks the end of the list
  uint8_t hostFlags;
  uint16_t sizeInWords;  // 32-bit words after the chunk's first word
  uint16_t hostHalf;
  uint16_t vertexCount;
};
static_assert(sizeof(VertexChunkHeader) == 8);
static_assert(offsetof(VertexChunkHeader, type) == 0);
static_assert(offsetof(VertexChunkHeader, sizeInWords) == 2);
static_assert(offsetof(VertexChunkHeader, vertexCount) == 6);

inline constexpr uint32_t kChunkListEndWord = 255;
inline constexpr uint8_t kChunkTypeEnd = 255;
// A chunk's vertices start right after its header. The one vertex layout the plug-in relies on
// (the jiggle's, and the one the reference host draws) is 24 bytes: a position of three floats,
// then a normal.
inline constexpr std::size_t kChunkVertexOffset = sizeof(VertexChunkHeader);
inline constexpr std::size_t kChunkVertexBytes = 24;

struct ChunkModel {
  void* vertexChunks;  // vertex chunk list
  void* secondChunks;  // second chunk list, handed to the host's draw routine only
  uint8_t hostBlock[16];
};
static_assert(sizeof(ChunkModel) == 24);
static_assert(offsetof(ChunkModel, vertexChunks) == 0);
static_assert(offsetof(ChunkModel, secondChunks) == 4);
static_assert(offsetof(ChunkModel, hostBlock) == 8);

// A basic model as a basic-model file stores it (40 bytes); the host layout below appends
// one word.
struct BasicModelFileRecord {
  void* hostArray0;   // relocated
  void* hostArray1;   // relocated
  uint32_t hostWord;  // not a pointer
  void* meshSets;     // file-layout mesh sets, 24 bytes each
  void* hostArray16;  // relocated, never looked into
  uint16_t meshSetCount;
  uint16_t hostHalf;
  uint8_t hostBlock[16];
};
static_assert(sizeof(BasicModelFileRecord) == 40);
static_assert(offsetof(BasicModelFileRecord, meshSets) == 12);
static_assert(offsetof(BasicModelFileRecord, hostArray16) == 16);
static_assert(offsetof(BasicModelFileRecord, meshSetCount) == 20);

struct NJS_MODEL_OKRX {
  void* hostArray0;
  void* hostArray1;
  uint32_t hostWord;
  struct NJS_MESHSET_OKRX* meshSets;
  void* hostArray16;
  uint16_t meshSetCount;
  uint16_t hostHalf;
  uint8_t hostBlock[16];
  uint32_t hostTail;  // absent from the file layout; 0 after conversion
};
static_assert(sizeof(NJS_MODEL_OKRX) == 44);
static_assert(offsetof(NJS_MODEL_OKRX, hostArray0) == 0);
static_assert(offsetof(NJS_MODEL_OKRX, hostArray1) == 4);
static_assert(offsetof(NJS_MODEL_OKRX, hostWord) == 8);
static_assert(offsetof(NJS_MODEL_OKRX, meshSets) == 12);
static_assert(offsetof(NJS_MODEL_OKRX, hostArray16) == 16);
static_assert(offsetof(NJS_MODEL_OKRX, meshSetCount) == 20);
static_assert(offsetof(NJS_MODEL_OKRX, hostBlock) == 24);
static_assert(offsetof(NJS_MODEL_OKRX, hostTail) == 40);

struct MeshSetFileRecord {
  uint16_t hostHalf0;
  uint16_t hostHalf2;
  void* hostData[5];  // offsets 4, 8, 12, 16, 20; relocated
};
static_assert(sizeof(MeshSetFileRecord) == 24);
static_assert(offsetof(MeshSetFileRecord, hostData) == 4);

struct NJS_MESHSET_OKRX {
  uint16_t hostHalf0;
  uint16_t hostHalf2;
  void* hostData[5];
  uint32_t hostTail;  // absent from the file layout; 0 after conversion
};
static_assert(sizeof(NJS_MESHSET_OKRX) == 28);
static_assert(offsetof(NJS_MESHSET_OKRX, hostHalf2) == 2);
static_assert(offsetof(NJS_MESHSET_OKRX, hostData) == 4);
static_assert(offsetof(NJS_MESHSET_OKRX, hostTail) == 24);

// The first 12 bytes of a motion record: the part the plug-in reads.
struct Motion {
  void* channelTable;  // partCount entries of 8 * channels bytes
  uint32_t frameCount;    // host-defined; the host reads it as the motion's frame count
  uint16_t typeFlags;     // which channels every entry carries
  uint16_t channelCount;  // bits 0-3: channels per entry (1 to 5); bits 4-15 host-defined
};
static_assert(sizeof(Motion) == 12);
static_assert(offsetof(Motion, channelTable) == 0);
static_assert(offsetof(Motion, frameCount) == 4);
static_assert(offsetof(Motion, typeFlags) == 8);
static_assert(offsetof(Motion, channelCount) == 10);

// Channel bits of Motion::typeFlags that decide where the two pointer channels stand.
namespace channel {
inline constexpr uint16_t kBeforePointerChannels[] = {0x0001, 0x0002, 0x0004,
                                                      0x0008, 0x0040, 0x2000};
inline constexpr uint16_t kFirstPointer = 0x0010;
inline constexpr uint16_t kSecondPointer = 0x0020;
inline constexpr uint16_t kCountMask = 0x000F;
inline constexpr unsigned kMaxChannels = 5;
}  // namespace channel

// A keyframe of a pointer channel.
struct PointerKeyframe {
  uint32_t hostWord;
  void* data;  // relocated; nothing inside it is
};
static_assert(sizeof(PointerKeyframe) == 8);
static_assert(offsetof(PointerKeyframe, data) == 4);

struct Action {
  ObjectNode* object;  // root of the tree the motion animates
  Motion* motion;
};
static_assert(sizeof(Action) == 8);
static_assert(offsetof(Action, object) == 0);
static_assert(offsetof(Action, motion) == 4);

}  // namespace tovik
