// Builds model files (".qv2mdl" chunk-model files and basic-model files) from an in-memory
// description, for tests, tools and the sample character. Records refer to each other by index
// into the description's lists; the writer lays them out, turns every index into a file offset
// and reports where it put each record, so that a test can compute the address a reader must
// produce (address = data block + offset - 16).
//
// Nothing is validated beyond the indices (an index out of range throws std::out_of_range):
// a description can make an odd but well-formed file, and file_corruptor.hpp damages one.
//
// Layout of the data block, each record 4-byte aligned, in this order: nodes, chunk models,
// basic models, mesh-set arrays, chunk lists, blobs. The metadata chunks follow in the order
// given, then the "END" tag.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "conventions/host_definitions.hpp"
#include "conventions/skin_chunks.hpp"
#include "conventions/texture_chunks.hpp"

namespace tovik::authoring {

// Four ASCII letters as the little-endian 32-bit value that a chunk tag is compared as.
constexpr uint32_t chunkTag(const char (&letters)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(letters[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(letters[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(letters[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(letters[3])) << 24;
}
inline constexpr uint32_t kTagLabels = chunkTag("LABL");
inline constexpr uint32_t kTagAnimations = chunkTag("ANIM");
inline constexpr uint32_t kTagMorphs = chunkTag("MORF");
inline constexpr uint32_t kTagTool = chunkTag("TOOL");
inline constexpr uint32_t kTagAuthor = chunkTag("AUTH");
inline constexpr uint32_t kTagDescription = chunkTag("DESC");
inline constexpr uint32_t kTagEnd = 0x00444E45;  // "END" and a 0 byte

// Marks an absent reference (a null pointer in the file).
inline constexpr int kNone = -1;

enum class ModelFormat : uint8_t { basic = 1, chunk = 2 };

// The vertex that the reference host draws from chunks of type 41.
struct Vertex {
  float position[3];
  float normal[3];
};
static_assert(sizeof(Vertex) == sizeof(refhost::ChunkVertex));
using refhost::kVertexChunkType;

// One chunk of a vertex chunk list: an 8-byte header, then `body` and `borrowed` (together
// padded to whole words).
struct VertexChunk {
  uint8_t type = kVertexChunkType;
  uint8_t flags = 0;
  uint16_t hostHalf = 0;  // header bytes 4-5
  uint16_t vertexCount = 0;
  std::vector<uint8_t> body{};
  // The rest of the body in bytes that the caller keeps, written without a copy of their own
  // (a large mesh's vertices): they must stay unchanged until writeModelFile returns.
  std::span<const uint8_t> borrowed{};
  std::optional<uint16_t> sizeInWords{};  // default: 1 + the words of body and borrowed
};

// A type-41 chunk holding `vertices`.
VertexChunk vertexChunk(const std::vector<Vertex>& vertices);

struct ChunkList {
  std::vector<VertexChunk> chunks{};
  bool endWord = true;  // false leaves the list without its end word 255
};

// The reference host's face chunk (type 64), written as a chunk of the same framing: header
// bytes 4-5 hold the triangle count, 6-7 are 0, and the body starts with the colour (red,
// green, blue, alpha) and the base vertex, then three 16-bit indices per triangle.
using refhost::kFaceChunkType;
using Colour = std::array<uint8_t, 4>;
using Triangle = std::array<uint16_t, 3>;
static_assert(sizeof(Triangle) == 6);
VertexChunk faceChunk(Colour colour, uint32_t baseVertex, const std::vector<Triangle>& triangles);

// The reference host's smooth skins: a weighted chunk (type 42) adds each entry, weighted, to
// a vertex of the skin being drawn; a skin end chunk (type 43), in the last contributing node's
// vertex list, closes a skin of `vertexCount` vertices, which follow that model's own vertices.
using refhost::kSkinEndChunkType;
using refhost::kWeightedChunkType;
struct WeightedVertex {
  uint16_t skinVertex;
  uint16_t reserved;
  float weight;
  float position[3];  // in the space of the node whose model holds the chunk
  float normal[3];
};
static_assert(sizeof(WeightedVertex) == sizeof(refhost::WeightedVertex));
VertexChunk weightedChunk(const std::vector<WeightedVertex>& entries);
VertexChunk skinEndChunk(uint16_t vertexCount);

// The reference host's textures: a texture coordinate chunk (type 45) gives (u, v) for the
// model's drawn vertices in order; a textured face chunk (type 65) is a face chunk that draws
// with texture `texture` of the current texture list, its colour multiplying the texels.
using refhost::kTextureCoordinateChunkType;
using refhost::kTexturedFaceChunkType;
using refhost::TextureWrap;
using TextureCoordinate = refhost::TextureCoordinate;
VertexChunk textureCoordinateChunk(const std::vector<TextureCoordinate>& coordinates);
VertexChunk texturedFaceChunk(Colour colour, uint16_t texture, uint32_t baseVertex,
                              const std::vector<Triangle>& triangles,
                              TextureWrap wrapU = TextureWrap::repeat,
                              TextureWrap wrapV = TextureWrap::repeat);

// A list of one type-41 chunk holding `vertices` (an empty list, only the end word, when
// `vertices` is empty).
ChunkList vertexChunkList(const std::vector<Vertex>& vertices);

// The reference host's node transform inside the 36-byte host block: position float[3] at
// node offset 8, rotation int32[3] (binary angles) at 20, scale float[3] at 32.
std::array<uint8_t, 36> transformBlock(const float position[3], const int32_t rotation[3],
                                       const float scale[3]);
// Position 0, rotation 0, scale 1.
std::array<uint8_t, 36> identityTransformBlock();

struct Node {
  int model = kNone;    // index into chunkModels (chunk format) or basicModels (basic format)
  int child = kNone;    // index into nodes
  int sibling = kNone;  // index into nodes
  uint32_t hostWord = 0;
  std::array<uint8_t, 36> hostBlock = identityTransformBlock();

  Node& position(float x, float y, float z);
  Node& rotation(int32_t x, int32_t y, int32_t z);
  Node& scale(float x, float y, float z);
};

struct ChunkModelDef {
  int vertexChunks = kNone;  // index into chunkLists
  int secondChunks = kNone;  // index into chunkLists
  std::array<uint8_t, 16> hostBlock{};
};

// Raw bytes placed in the data block (padded to whole words), for the host-defined arrays
// that basic models and mesh sets point at.
using Blob = std::vector<uint8_t>;

struct MeshSetDef {
  uint16_t hostHalf0 = 0;
  uint16_t hostHalf2 = 0;
  std::array<int, 5> data{kNone, kNone, kNone, kNone, kNone};  // indices into blobs
};
using MeshSetArray = std::vector<MeshSetDef>;

// A basic model in its 40-byte file layout.
struct BasicModelDef {
  int array0 = kNone;  // index into blobs (offset 0)
  int array1 = kNone;  // index into blobs (offset 4)
  uint32_t hostWord = 0;
  int meshSets = kNone;                    // index into meshSetArrays
  int array16 = kNone;                     // index into blobs (offset 16)
  std::optional<uint16_t> meshSetCount{};  // default: the size of the mesh-set array
  uint16_t hostHalf = 0;
  std::array<uint8_t, 16> hostBlock{};
};

enum class RecordKind { node, chunkModel, basicModel, meshSetArray, chunkList, blob, fileOffset };

// What a label names: a record of the description, or any file offset.
struct Target {
  RecordKind kind = RecordKind::node;
  uint32_t value = 0;  // index, or the offset itself for fileOffset
  uint32_t extra = 0;  // bytes added to the record's offset

  static Target node(int index) { return {RecordKind::node, static_cast<uint32_t>(index), 0}; }
  static Target chunkModel(int index) {
    return {RecordKind::chunkModel, static_cast<uint32_t>(index), 0};
  }
  static Target basicModel(int index) {
    return {RecordKind::basicModel, static_cast<uint32_t>(index), 0};
  }
  static Target meshSetArray(int index) {
    return {RecordKind::meshSetArray, static_cast<uint32_t>(index), 0};
  }
  static Target chunkList(int index) {
    return {RecordKind::chunkList, static_cast<uint32_t>(index), 0};
  }
  static Target blob(int index) { return {RecordKind::blob, static_cast<uint32_t>(index), 0}; }
  static Target fileOffset(uint32_t offset) { return {RecordKind::fileOffset, offset, 0}; }
};

struct Label {
  std::string name{};
  Target target;
  std::optional<uint32_t> nameOffset{};  // raw name offset; default: the name the writer places
};

// One metadata chunk. The tag decides which field is written:
//   "LABL": `labels` as pairs, the pair (0xFFFFFFFF, 0xFFFFFFFF) when `terminated`, then names;
//   "ANIM", "MORF": an offset per entry of `strings`, 0xFFFFFFFF when `terminated`, then strings;
//   "TOOL", "AUTH", "DESC": strings[0] (if any) with its 0 byte;
//   any other tag: nothing but `data`.
// `data` always follows the content (so it pads a chunk for the tags above). `size` replaces
// the size field written (default: the bytes written).
struct MetaChunk {
  uint32_t tag = 0;
  std::vector<Label> labels{};
  std::vector<std::string> strings{};
  std::vector<uint8_t> data{};
  bool terminated = true;
  std::optional<uint32_t> size{};
};

MetaChunk labelChunk(std::vector<Label> labels);
MetaChunk textChunk(uint32_t tag, std::string text);                        // TOOL, AUTH, DESC
MetaChunk stringListChunk(uint32_t tag, std::vector<std::string> strings);  // ANIM, MORF
MetaChunk rawChunk(uint32_t tag, std::vector<uint8_t> data);

struct ModelFile {
  ModelFormat format = ModelFormat::chunk;
  uint8_t version = 3;
  uint8_t byte6 = 0;  // the header byte that readers do not examine
  int root = 0;       // index into nodes; kNone writes root offset 0
  std::vector<Node> nodes{};
  std::vector<ChunkModelDef> chunkModels{};
  std::vector<BasicModelDef> basicModels{};
  std::vector<MeshSetArray> meshSetArrays{};
  std::vector<ChunkList> chunkLists{};
  std::vector<Blob> blobs{};
  std::vector<MetaChunk> chunks{};  // in file order
  bool end = true;                  // false omits the "END" tag

  // Each appends and returns the new index.
  int addNode(Node node = {});
  int addChunkList(ChunkList list);
  int addChunkModel(ChunkModelDef model = {});
  // A chunk model whose vertex list holds `vertices` (and, if given, a second list).
  int addChunkModel(const std::vector<Vertex>& vertices, std::optional<ChunkList> second = {});
  int addBasicModel(BasicModelDef model = {});
  int addMeshSetArray(MeshSetArray sets);
  int addBlob(Blob blob);
  // Adds a label to the last "LABL" chunk, or appends a "LABL" chunk when there is none.
  void label(std::string name, Target target);
};

// The bytes of a model file and where the writer put everything (file offsets).
struct WrittenModelFile {
  std::vector<uint8_t> bytes{};
  std::vector<uint32_t> nodes, chunkModels, basicModels, meshSetArrays, chunkLists, blobs;
  uint32_t chunkList = 0;              // the header's chunk list offset (end of the data block)
  std::vector<uint32_t> chunks{};      // offset of each metadata chunk's tag
  std::vector<uint32_t> chunkData{};   // offset of each metadata chunk's first data byte
  std::vector<uint32_t> labelPairs{};  // offset of each label pair, all "LABL" chunks in order
  std::vector<uint32_t> labelNames{};  // offset of each label's name (0 for a raw name offset)
  std::vector<uint32_t> strings{};     // offset of each string of ANIM/MORF/TOOL/AUTH/DESC chunks
  uint32_t endTag = 0;                 // offset of the "END" tag (file size when omitted)
};

WrittenModelFile writeModelFile(const ModelFile& file);

// Writes `bytes` to `path`, replacing the file. Throws std::runtime_error on failure.
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace tovik::authoring
