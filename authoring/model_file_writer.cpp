/*
 * Turns a model description into file bytes in two passes. The first walks the records and gives
 * each one a file offset; the second writes them, replacing every index by the offset found for
 * it. Both passes must visit the record kinds in the same order and agree on every size, or the
 * references point at the wrong bytes. Metadata chunks come after the data block and are placed as
 * they are written, since nothing before them refers to one except the header, which needs only
 * where they begin. The builders at the top just fill in descriptions.
 */
#include "authoring/model_file_writer.hpp"

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "authoring/byte_writer.hpp"

namespace tovik::authoring {
namespace {

using detail::ByteWriter;
using detail::paddedToWord;

// These sizes must equal what writeHeader and writeRecords emit: 6 + 1 + 1 + 4 + 4 = 16 for the
// header, 4 + 4 + 36 + 4 + 4 = 52 for a node, 2 + 2 + 5 * 4 = 24 for a mesh set.
constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kNodeSize = 52;
constexpr uint32_t kChunkModelSize = 24;
constexpr uint32_t kBasicModelSize = 40;
constexpr uint32_t kMeshSetSize = 24;
// Ends the label and string tables of metadata chunks; vertex chunk lists end with the word 255
// instead.
constexpr uint32_t kListEnd = 0xFFFFFFFF;

// Copies 12 bytes in the machine's own byte order, so `at` may be at most 24 in the 36-byte block.
void putFloats(std::array<uint8_t, 36>& block, std::size_t at, const float values[3]) {
  std::memcpy(block.data() + at, values, 12);
}

void putInts(std::array<uint8_t, 36>& block, std::size_t at, const int32_t values[3]) {
  std::memcpy(block.data() + at, values, 12);
}

// Node offsets 8, 20 and 32 are host block offsets 0, 12 and 24.
constexpr std::size_t kPositionAt = 0;
constexpr std::size_t kRotationAt = 12;
constexpr std::size_t kScaleAt = 24;

// Padding is counted once over both parts, as writeChunkLists pads only after the second: 6 + 6
// bytes take 12, not 16.
uint32_t bodyBytes(const VertexChunk& chunk) {
  return paddedToWord(chunk.body.size() + chunk.borrowed.size());
}

uint32_t chunkBytes(const VertexChunk& chunk) { return 8 + bodyBytes(chunk); }

// One chunk of 3 vertices with the end word takes 8 + 72 + 4 = 84 bytes.
uint32_t listBytes(const ChunkList& list) {
  uint32_t total = list.endWord ? 4 : 0;
  for (const VertexChunk& chunk : list.chunks) total += chunkBytes(chunk);
  return total;
}

// Offset of the record an index names, or 0 for kNone.
uint32_t offsetOf(const std::vector<uint32_t>& offsets, int index) {
  // 0 can stand for "absent" because the first record starts at 16, after the header.
  if (index == kNone) return 0;
  // A negative index other than kNone becomes a huge value in the cast, so at() throws for it too.
  return offsets.at(static_cast<std::size_t>(index));
}

bool isTextTag(uint32_t tag) {
  return tag == kTagTool || tag == kTagAuthor || tag == kTagDescription;
}

bool isStringListTag(uint32_t tag) { return tag == kTagAnimations || tag == kTagMorphs; }

}  // namespace

VertexChunk vertexChunk(const std::vector<Vertex>& vertices) {
  VertexChunk chunk;
  // The count field holds up to 65535, but the default size field is also 16 bits: at 6 words a
  // vertex it reaches 65533 with 10922 vertices, the most one chunk can state.
  chunk.vertexCount = static_cast<uint16_t>(vertices.size());
  chunk.body.resize(vertices.size() * sizeof(Vertex));
  // An empty vector may return a null data(), which memcpy must not be given even for 0 bytes.
  if (!vertices.empty()) std::memcpy(chunk.body.data(), vertices.data(), chunk.body.size());
  return chunk;
}

VertexChunk faceChunk(Colour colour, uint32_t baseVertex, const std::vector<Triangle>& triangles) {
  VertexChunk chunk;
  chunk.type = kFaceChunkType;
  chunk.hostHalf = static_cast<uint16_t>(triangles.size());
  // One triangle makes 8 + 6 = 14 bytes; the writer pads them to 16, and the triangle count in the
  // header still tells how many indices are real.
  chunk.body.resize(8 + triangles.size() * sizeof(Triangle));
  std::memcpy(chunk.body.data(), colour.data(), 4);
  std::memcpy(chunk.body.data() + 4, &baseVertex, 4);
  if (!triangles.empty()) {
    std::memcpy(chunk.body.data() + 8, triangles.data(), triangles.size() * sizeof(Triangle));
  }
  return chunk;
}

VertexChunk weightedChunk(const std::vector<WeightedVertex>& entries) {
  VertexChunk chunk;
  chunk.type = kWeightedChunkType;
  chunk.vertexCount = static_cast<uint16_t>(entries.size());
  chunk.body.resize(entries.size() * sizeof(WeightedVertex));
  if (!entries.empty()) std::memcpy(chunk.body.data(), entries.data(), chunk.body.size());
  return chunk;
}

// The body stays empty, so the chunk is its 8-byte header alone, with a default size field of 1
// word.
VertexChunk skinEndChunk(uint16_t vertexCount) {
  VertexChunk chunk;
  chunk.type = kSkinEndChunkType;
  chunk.vertexCount = vertexCount;
  return chunk;
}

VertexChunk textureCoordinateChunk(const std::vector<TextureCoordinate>& coordinates) {
  VertexChunk chunk;
  chunk.type = kTextureCoordinateChunkType;
  // The count goes into header bytes 4-5, as for faces; vertexCount stays 0.
  chunk.hostHalf = static_cast<uint16_t>(coordinates.size());
  chunk.body.resize(coordinates.size() * sizeof(TextureCoordinate));
  if (!coordinates.empty()) std::memcpy(chunk.body.data(), coordinates.data(), chunk.body.size());
  return chunk;
}

VertexChunk texturedFaceChunk(Colour colour, uint16_t texture, uint32_t baseVertex,
                              const std::vector<Triangle>& triangles, TextureWrap wrapU,
                              TextureWrap wrapV) {
  VertexChunk chunk = faceChunk(colour, baseVertex, triangles);
  chunk.type = kTexturedFaceChunkType;
  chunk.flags = refhost::wrapFlags(wrapU, wrapV);
  // Reuses header bytes 6-7, which a plain face chunk leaves 0, for the texture index; the body is
  // the same as faceChunk's.
  chunk.vertexCount = texture;
  return chunk;
}

ChunkList vertexChunkList(const std::vector<Vertex>& vertices) {
  ChunkList list;
  if (!vertices.empty()) list.chunks.push_back(vertexChunk(vertices));
  return list;
}

std::array<uint8_t, 36> transformBlock(const float position[3], const int32_t rotation[3],
                                       const float scale[3]) {
  std::array<uint8_t, 36> block{};
  putFloats(block, kPositionAt, position);
  putInts(block, kRotationAt, rotation);
  putFloats(block, kScaleAt, scale);
  return block;
}

std::array<uint8_t, 36> identityTransformBlock() {
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  const int32_t noRotation[3] = {0, 0, 0};
  const float one[3] = {1.0f, 1.0f, 1.0f};
  return transformBlock(zero, noRotation, one);
}

// Overwrites only its own 12 bytes, so the setters can be chained in any order and whatever is not
// set keeps its identity value or the value given before.
Node& Node::position(float x, float y, float z) {
  const float values[3] = {x, y, z};
  putFloats(hostBlock, kPositionAt, values);
  return *this;
}

Node& Node::rotation(int32_t x, int32_t y, int32_t z) {
  const int32_t values[3] = {x, y, z};
  putInts(hostBlock, kRotationAt, values);
  return *this;
}

Node& Node::scale(float x, float y, float z) {
  const float values[3] = {x, y, z};
  putFloats(hostBlock, kScaleAt, values);
  return *this;
}

MetaChunk labelChunk(std::vector<Label> labels) {
  MetaChunk chunk;
  chunk.tag = kTagLabels;
  chunk.labels = std::move(labels);
  return chunk;
}

MetaChunk textChunk(uint32_t tag, std::string text) {
  MetaChunk chunk;
  chunk.tag = tag;
  chunk.strings.push_back(std::move(text));
  return chunk;
}

MetaChunk stringListChunk(uint32_t tag, std::vector<std::string> strings) {
  MetaChunk chunk;
  chunk.tag = tag;
  chunk.strings = std::move(strings);
  return chunk;
}

MetaChunk rawChunk(uint32_t tag, std::vector<uint8_t> data) {
  MetaChunk chunk;
  chunk.tag = tag;
  chunk.data = std::move(data);
  return chunk;
}

// The index is the position in the list, so it holds as long as nothing is inserted or erased
// before it.
int ModelFile::addNode(Node node) {
  nodes.push_back(node);
  return static_cast<int>(nodes.size() - 1);
}

int ModelFile::addChunkList(ChunkList list) {
  chunkLists.push_back(std::move(list));
  return static_cast<int>(chunkLists.size() - 1);
}

int ModelFile::addChunkModel(ChunkModelDef model) {
  chunkModels.push_back(model);
  return static_cast<int>(chunkModels.size() - 1);
}

int ModelFile::addChunkModel(const std::vector<Vertex>& vertices, std::optional<ChunkList> second) {
  ChunkModelDef model;
  // Even with no vertices a list is added, so the model refers to an empty list rather than to
  // none. Without `second`, secondChunks stays kNone and is written as 0.
  model.vertexChunks = addChunkList(vertexChunkList(vertices));
  if (second) model.secondChunks = addChunkList(std::move(*second));
  return addChunkModel(model);
}

int ModelFile::addBasicModel(BasicModelDef model) {
  basicModels.push_back(model);
  return static_cast<int>(basicModels.size() - 1);
}

int ModelFile::addMeshSetArray(MeshSetArray sets) {
  meshSetArrays.push_back(std::move(sets));
  return static_cast<int>(meshSetArrays.size() - 1);
}

int ModelFile::addBlob(Blob blob) {
  blobs.push_back(std::move(blob));
  return static_cast<int>(blobs.size() - 1);
}

void ModelFile::label(std::string name, Target target) {
  for (auto it = chunks.rbegin(); it != chunks.rend(); ++it) {
    if (it->tag == kTagLabels) {
      // `name` is moved only on the path that returns, so it is still intact for the new chunk
      // below.
      it->labels.push_back({std::move(name), target, {}});
      return;
    }
  }
  chunks.push_back(labelChunk({{std::move(name), target, {}}}));
}

namespace {

// Places the data block first, so that every reference can be written as an offset; returns
// its end, where the metadata chunks begin.
uint32_t placeRecords(const ModelFile& file, WrittenModelFile& out) {
  uint32_t at = kHeaderSize;
  // Hands out the current offset, then steps past the record. With 4 nodes and 2 chunk models, the
  // nodes land at 16, 68, 120 and 172, the models at 224 and 248, and the first chunk list at 272.
  auto place = [&at](std::vector<uint32_t>& offsets, uint32_t length) {
    offsets.push_back(at);
    at += length;
  };
  for (std::size_t i = 0; i < file.nodes.size(); ++i) place(out.nodes, kNodeSize);
  for (std::size_t i = 0; i < file.chunkModels.size(); ++i) place(out.chunkModels, kChunkModelSize);
  for (std::size_t i = 0; i < file.basicModels.size(); ++i) place(out.basicModels, kBasicModelSize);
  for (const MeshSetArray& sets : file.meshSetArrays) {
    // An empty array takes no bytes but still gets an entry, keeping offsets and indices in step;
    // it shares its offset with whatever follows.
    place(out.meshSetArrays, static_cast<uint32_t>(sets.size()) * kMeshSetSize);
  }
  for (const ChunkList& list : file.chunkLists) place(out.chunkLists, listBytes(list));
  for (const Blob& blob : file.blobs) place(out.blobs, paddedToWord(blob.size()));
  out.chunkList = at;
  return at;
}

// At least the bytes of the metadata chunks and the end tag.
std::size_t metadataBytes(const ModelFile& file) {
  std::size_t metadata = 4;
  for (const MetaChunk& chunk : file.chunks) {
    // Counts for every chunk the tag and size, the table entries and a possible end pair, whatever
    // its tag. A "TOOL" chunk with "tool" counts 8 + 4 + 8 + 5 = 25 for 13 bytes written; too much
    // is harmless, as the sum only sizes a reservation.
    metadata += 8 + chunk.data.size() + chunk.labels.size() * 8 + chunk.strings.size() * 4 + 8;
    for (const Label& label : chunk.labels) metadata += label.name.size() + 1;
    for (const std::string& text : chunk.strings) metadata += text.size() + 1;
  }
  return metadata;
}

void writeHeader(ByteWriter& w, const ModelFile& file, const WrittenModelFile& out) {
  // Length 6 leaves out the literal's closing 0, so byte6 and the version fall on bytes 6 and 7.
  w.raw(file.format == ModelFormat::chunk ? "QV2MDL" : "QV1MDL", 6);
  w.u8(file.byte6);
  w.u8(file.version);
  w.u32(offsetOf(out.nodes, file.root));
  w.u32(out.chunkList);
}

// Nodes, chunk or basic models and mesh-set arrays, each reference as the offset placed for it.
void writeRecords(ByteWriter& w, const ModelFile& file, const WrittenModelFile& out) {
  // The format decides which list a node's model index refers to; both model lists are written
  // either way.
  const auto& modelOffsets = file.format == ModelFormat::chunk ? out.chunkModels : out.basicModels;
  for (const Node& node : file.nodes) {
    w.u32(node.hostWord);
    w.u32(offsetOf(modelOffsets, node.model));
    w.raw(node.hostBlock.data(), node.hostBlock.size());
    w.u32(offsetOf(out.nodes, node.child));
    w.u32(offsetOf(out.nodes, node.sibling));
  }
  for (const ChunkModelDef& model : file.chunkModels) {
    w.u32(offsetOf(out.chunkLists, model.vertexChunks));
    w.u32(offsetOf(out.chunkLists, model.secondChunks));
    w.raw(model.hostBlock.data(), model.hostBlock.size());
  }
  for (const BasicModelDef& model : file.basicModels) {
    w.u32(offsetOf(out.blobs, model.array0));
    w.u32(offsetOf(out.blobs, model.array1));
    w.u32(model.hostWord);
    w.u32(offsetOf(out.meshSetArrays, model.meshSets));
    w.u32(offsetOf(out.blobs, model.array16));
    // The count comes from the array itself, and is 0 without one; meshSetCount replaces only the
    // number written, not the sets that are.
    const std::size_t setCount =
        model.meshSets == kNone
            ? 0
            : file.meshSetArrays.at(static_cast<std::size_t>(model.meshSets)).size();
    w.u16(model.meshSetCount.value_or(static_cast<uint16_t>(setCount)));
    w.u16(model.hostHalf);
    w.raw(model.hostBlock.data(), model.hostBlock.size());
  }
  for (const MeshSetArray& sets : file.meshSetArrays) {
    for (const MeshSetDef& set : sets) {
      w.u16(set.hostHalf0);
      w.u16(set.hostHalf2);
      for (int blob : set.data) w.u32(offsetOf(out.blobs, blob));
    }
  }
}

void writeChunkLists(ByteWriter& w, const ModelFile& file) {
  for (const ChunkList& list : file.chunkLists) {
    for (const VertexChunk& chunk : list.chunks) {
      w.u8(chunk.type);
      w.u8(chunk.flags);
      // The size leaves out the first 4 header bytes: 1 word for the other 4, plus the body. Three
      // vertices are 72 bytes, so 1 + 18 = 19. A size given by the caller changes this field
      // alone, so the offsets already placed still hold.
      w.u16(chunk.sizeInWords.value_or(static_cast<uint16_t>(1 + bodyBytes(chunk) / 4)));
      w.u16(chunk.hostHalf);
      w.u16(chunk.vertexCount);
      w.raw(chunk.body);
      w.raw(chunk.borrowed.data(), chunk.borrowed.size());
      w.padToWord();
    }
    // As little-endian bytes this is FF 00 00 00, so 255 stands where the next chunk's type byte
    // would be. listBytes counts it under the same condition.
    if (list.endWord) w.u32(255);
  }
}

uint32_t targetOffset(const WrittenModelFile& out, const Target& target) {
  // Turns a kNone stored in the unsigned field back into -1, so such a target gives offset 0 plus
  // `extra`.
  const int index = static_cast<int>(target.value);
  switch (target.kind) {
    case RecordKind::node:
      return offsetOf(out.nodes, index) + target.extra;
    case RecordKind::chunkModel:
      return offsetOf(out.chunkModels, index) + target.extra;
    case RecordKind::basicModel:
      return offsetOf(out.basicModels, index) + target.extra;
    case RecordKind::meshSetArray:
      return offsetOf(out.meshSetArrays, index) + target.extra;
    case RecordKind::chunkList:
      return offsetOf(out.chunkLists, index) + target.extra;
    case RecordKind::blob:
      return offsetOf(out.blobs, index) + target.extra;
    case RecordKind::fileOffset:
      // Taken as it is, with no table to check it against.
      return target.value + target.extra;
  }
  // Reached only when `kind` holds a value outside the enumeration.
  throw std::out_of_range("label target");
}

// The label pairs (target, name offset from `start`), the end pair, then the names.
void writeLabels(ByteWriter& w, const MetaChunk& chunk, uint32_t start, WrittenModelFile& out) {
  // The names follow the whole table, so its length gives the first name's offset. For "root" and
  // "arm" with the end pair it is 2 * 8 + 8 = 24: "root" is at 24 and, 5 bytes later, "arm" at 29.
  const uint32_t tableBytes =
      static_cast<uint32_t>(chunk.labels.size()) * 8 + (chunk.terminated ? 8 : 0);
  uint32_t nameAt = start + tableBytes;
  std::vector<const std::string*> names;
  for (const Label& label : chunk.labels) {
    out.labelPairs.push_back(w.size());
    w.u32(targetOffset(out, label.target));
    if (label.nameOffset) {
      w.u32(*label.nameOffset);
      // The name of such a label is not written and takes no space; the 0 keeps labelNames
      // parallel to labelPairs.
      out.labelNames.push_back(0);
    } else {
      w.u32(nameAt - start);
      out.labelNames.push_back(nameAt);
      names.push_back(&label.name);
      nameAt += static_cast<uint32_t>(label.name.size()) + 1;
    }
  }
  if (chunk.terminated) {
    w.u32(kListEnd);
    w.u32(kListEnd);
  }
  for (const std::string* name : names) w.cString(*name);
}

// The string offsets from `start`, the end word, then the strings.
void writeStringList(ByteWriter& w, const MetaChunk& chunk, uint32_t start, WrittenModelFile& out) {
  // For "run" and "jump" with the end word the table takes 2 * 4 + 4 = 12 bytes, so the strings
  // are at 12 and 16 from `start`.
  uint32_t stringAt =
      start + static_cast<uint32_t>(chunk.strings.size()) * 4 + (chunk.terminated ? 4 : 0);
  for (const std::string& text : chunk.strings) {
    w.u32(stringAt - start);
    out.strings.push_back(stringAt);
    stringAt += static_cast<uint32_t>(text.size()) + 1;
  }
  if (chunk.terminated) w.u32(kListEnd);
  for (const std::string& text : chunk.strings) w.cString(text);
}

// Tag, size (the bytes written unless the chunk gives its own), then the chunk's contents.
void writeMetaChunk(ByteWriter& w, const MetaChunk& chunk, WrittenModelFile& out) {
  out.chunks.push_back(w.size());
  w.u32(chunk.tag);
  const uint32_t sizeAt = w.size();
  // Holds the place of the size, which is known only after the contents are written and is patched
  // in at the end.
  w.u32(0);
  const uint32_t start = w.size();
  out.chunkData.push_back(start);
  if (chunk.tag == kTagLabels) {
    writeLabels(w, chunk, start, out);
  } else if (isStringListTag(chunk.tag)) {
    writeStringList(w, chunk, start, out);
  } else if (isTextTag(chunk.tag) && !chunk.strings.empty()) {
    out.strings.push_back(w.size());
    w.cString(chunk.strings.front());
  }
  // Comes before the patch so that the default size includes it. Nothing is padded here: after a
  // 5-byte text the next tag starts off a word boundary unless `data` fills the gap.
  w.raw(chunk.data);
  w.patch32(sizeAt, chunk.size.value_or(w.size() - start));
}

}  // namespace

WrittenModelFile writeModelFile(const ModelFile& file) {
  WrittenModelFile out;
  // Must come first: the header and the records already name offsets of things written after them.
  const uint32_t dataEnd = placeRecords(file, out);
  ByteWriter w;
  w.reserve(dataEnd + metadataBytes(file));  // one allocation, not one per doubling of the file
  writeHeader(w, file, out);
  writeRecords(w, file, out);
  writeChunkLists(w, file);
  // Blobs close the data block and are padded just as placeRecords counted them, so the first
  // metadata tag falls on out.chunkList.
  for (const Blob& blob : file.blobs) {
    w.raw(blob);
    w.padToWord();
  }
  for (const MetaChunk& chunk : file.chunks) writeMetaChunk(w, chunk, out);
  out.endTag = w.size();
  if (file.end) w.u32(kTagEnd);
  out.bytes = w.take();
  return out;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Closes the stream when a failed write throws; the normal path takes it back with release()
  // below.
  std::unique_ptr<FILE, int (*)(FILE*)> stream(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!stream) throw std::runtime_error("cannot create " + path);
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream.get()) != bytes.size()) {
    throw std::runtime_error("cannot write " + path);
  }
  // Buffered bytes may reach the disk only on closing, so the result is checked; release() keeps
  // the stream from being closed twice.
  if (std::fclose(stream.release()) != 0) throw std::runtime_error("cannot write " + path);
}

}  // namespace tovik::authoring
