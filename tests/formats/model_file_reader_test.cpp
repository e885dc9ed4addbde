/*
 * Builds model files in memory, reads them back and compares the resulting pointers and records
 * with the file offsets the writer reports. Format 2 files hold chunk models, whose records are
 * relocated inside the loaded data block; format 1 files hold basic models, whose reached records
 * are copied into separate host-layout allocations. Further tests cover labels, text and unknown
 * chunks, and headers that must be turned away. Tests that need an unusual file either fill a
 * chunk by hand or patch the written bytes before reading.
 */
#include "formats/model_file_reader.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "authoring/file_corruptor.hpp"
#include "authoring/model_file_writer.hpp"
#include "tests/formats/reader_fixture.hpp"

namespace tovik {
namespace {

using namespace authoring;
using fixtures::addressOf;
using fixtures::byteAfter;
using fixtures::readModel;
using fixtures::wordAt;

// Each vertex is two triples of 4-byte values, 24 bytes in all; the comparison of chunk-list bytes
// in the relocation test counts on that size.
const std::vector<Vertex> kTriangle = {
    {{0, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {0, 1, 0}}};

// Format 0 is how a reader shows that nothing was loaded. The problem code is left to the caller,
// because it differs with the reason for the failure.
void expectEmpty(const ModelFileReader& reader) {
  EXPECT_EQ(reader.format(), 0);
  EXPECT_EQ(reader.root(), nullptr);
  EXPECT_TRUE(reader.author().empty() && reader.tool().empty() && reader.description().empty());
  EXPECT_TRUE(reader.otherChunks().empty());
  EXPECT_TRUE(reader.labelsByAddress().empty());
  EXPECT_TRUE(reader.labelsByName().empty());
  EXPECT_TRUE(reader.buffers().empty());
  EXPECT_TRUE(reader.animations().empty() && reader.morphs().empty());
  EXPECT_EQ(reader.dataBlock(), nullptr);
}

// Root with a child and a sibling; the child has its own child. Node 3 carries no model.
ModelFile smallChunkTree() {
  ModelFile file;
  // Only this model gets a second chunk list, so the tree covers both a set and a null second
  // pointer.
  const int body = file.addChunkModel(kTriangle, vertexChunkList({kTriangle[0]}));
  const int arm = file.addChunkModel(kTriangle);
  // Child and sibling are node indices in the order of the addNode calls, so a node can name
  // others that are added after it.
  file.addNode(Node{.model = body, .child = 1, .sibling = 2}.position(1, 2, 3));
  file.addNode(Node{.model = arm, .child = 3}.rotation(0x4000, 0, -0x2000));
  file.addNode(Node{.model = arm}.scale(2, 2, 2));
  file.addNode(Node{});
  return file;
}

// The writer's result gives the file offset of each record. Following the loaded pointers and
// comparing them with addresses computed from those offsets shows that each offset became the
// right address.
TEST(ModelFileReader, ChunkModelTreeIsRelocatedInPlace) {
  const WrittenModelFile w = writeModelFile(smallChunkTree());
  const auto reader = readModel(w.bytes);

  ASSERT_EQ(reader->format(), 2);
  EXPECT_EQ(reader->problem(), ModelFileReader::Problem::none);
  // The data block starts at file offset 16, so its size is the chunk list's offset less those 16
  // bytes. The same 16 is taken off whenever a file offset is turned into an address in the block.
  EXPECT_EQ(reader->dataBlockSize(), w.chunkList - 16);
  const auto node = [&](int i) { return static_cast<ObjectNode*>(addressOf(*reader, w.nodes[i])); };
  EXPECT_EQ(reader->root(), node(0));
  EXPECT_EQ(node(0)->child, node(1));
  EXPECT_EQ(node(0)->sibling, node(2));
  EXPECT_EQ(node(1)->child, node(3));
  EXPECT_EQ(node(1)->sibling, nullptr);
  EXPECT_EQ(node(3)->model, nullptr);
  EXPECT_EQ(node(3)->child, nullptr);

  auto* body = static_cast<ChunkModel*>(node(0)->model);
  EXPECT_EQ(body, addressOf(*reader, w.chunkModels[0]));
  EXPECT_EQ(body->vertexChunks, addressOf(*reader, w.chunkLists[0]));
  EXPECT_EQ(body->secondChunks, addressOf(*reader, w.chunkLists[1]));
  auto* arm = static_cast<ChunkModel*>(node(1)->model);
  // An offset that was left out must load as null, not as the address of some byte near the
  // block's start.
  EXPECT_EQ(arm->secondChunks, nullptr);
  EXPECT_TRUE(reader->isChunkModel(body));
  EXPECT_TRUE(reader->isChunkModel(arm));
  // The node lies in the same block as the models, so a mere range check on the address would
  // wrongly accept it.
  EXPECT_FALSE(reader->isChunkModel(node(0)));

  // Host-defined bytes travel unchanged: the file's bytes of each node's transform block.
  for (int i = 0; i < 4; ++i) {
    // Comparing raw bytes shows that relocation of the pointers around the transform did not spill
    // into its 36 bytes, offsets 8 to 43 of the node.
    EXPECT_EQ(std::memcmp(node(i)->hostBlock, &w.bytes[w.nodes[i] + 8], 36), 0) << "node " << i;
  }
  // The reference host's transform: position at node offset 8, rotation at 20, scale at 32.
  const auto floatAt = [](const ObjectNode* n, std::size_t offset) {
    float value;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(n) + offset, sizeof value);
    return value;
  };
  EXPECT_EQ(floatAt(node(0), 8), 1.0f);
  // Offset 16 is the third position value, 8 + 2 * 4; in the same way offset 40 below is the third
  // scale value, 32 + 2 * 4.
  EXPECT_EQ(floatAt(node(0), 16), 3.0f);
  EXPECT_EQ(floatAt(node(0), 32), 1.0f) << "scale 1 unless set";
  EXPECT_EQ(wordAt(byteAfter(node(1), 20)), 0x4000u);
  // The rotation is compared as an unsigned word, so -0x2000 is expected as 0xFFFFE000.
  EXPECT_EQ(wordAt(byteAfter(node(1), 28)), static_cast<uint32_t>(-0x2000));
  EXPECT_EQ(floatAt(node(2), 40), 2.0f);
  // The chunk list itself is not touched.
  EXPECT_EQ(std::memcmp(body->vertexChunks, &w.bytes[w.chunkLists[0]], 8 + 3 * 24 + 4), 0);
  // Relocating in place allocates nothing, so the data block is the only buffer.
  EXPECT_EQ(reader->buffers().size(), 1u);
}

// The count runs from the given address to the block's end, which is what a caller needs to bound
// a read. Other tests use a result of 0 to show that a record lies outside the block.
TEST(ModelFileReader, BytesFromMeasuresToTheEndOfTheDataBlock) {
  const WrittenModelFile w = writeModelFile(smallChunkTree());
  const auto reader = readModel(w.bytes);
  ASSERT_EQ(reader->format(), 2);
  EXPECT_EQ(reader->bytesFrom(reader->dataBlock()), reader->dataBlockSize());
  EXPECT_EQ(reader->bytesFrom(addressOf(*reader, w.chunkLists[0])), w.chunkList - w.chunkLists[0]);
  // The last byte still has one byte left, itself; the address one past it has none. The pair pins
  // down the boundary.
  EXPECT_EQ(reader->bytesFrom(byteAfter(reader->dataBlock(), reader->dataBlockSize() - 1)), 1u);
  EXPECT_EQ(reader->bytesFrom(byteAfter(reader->dataBlock(), reader->dataBlockSize())), 0u);
  // An address that has nothing to do with the block gives 0 rather than a meaningless difference.
  EXPECT_EQ(reader->bytesFrom(&w), 0u);
}

// Relocation overwrites an offset with an address in the same slot, so doing it again would treat
// the address as an offset. All three nodes lead to one model, which gives the reader three
// chances to repeat it.
TEST(ModelFileReader, SharedChunkModelIsRelocatedOnce) {
  ModelFile file;
  // The second list is empty of vertices but still has an offset, so both of the model's pointers
  // can reveal a repeated relocation.
  const int shared = file.addChunkModel(kTriangle, vertexChunkList({}));
  file.addNode({.model = shared, .child = 1});
  file.addNode({.model = shared, .sibling = 2});
  file.addNode({.model = shared});
  const WrittenModelFile w = writeModelFile(file);
  const auto reader = readModel(w.bytes);

  ASSERT_EQ(reader->format(), 2);
  void* model = addressOf(*reader, w.chunkModels[0]);
  EXPECT_EQ(reader->root()->model, model);
  EXPECT_EQ(reader->root()->child->model, model);
  EXPECT_EQ(reader->root()->child->sibling->model, model);
  // Relocated a second time, the pointers would hold block + address - 16.
  EXPECT_EQ(static_cast<ChunkModel*>(model)->vertexChunks, addressOf(*reader, w.chunkLists[0]));
  EXPECT_EQ(static_cast<ChunkModel*>(model)->secondChunks, addressOf(*reader, w.chunkLists[1]));
}

// The links form both a diamond and a loop: node 3 is reached through nodes 1 and 2, and its child
// is the root. Without remembering the nodes it has visited, a walk would relocate node 3 twice
// and never finish.
TEST(ModelFileReader, NodeReachedTwiceIsWalkedOnce) {
  ModelFile file;
  const int model = file.addChunkModel(kTriangle);
  file.addNode({.child = 1, .sibling = 2});
  file.addNode({.model = model, .child = 3});
  file.addNode({.child = 3});                  // a second way to node 3
  file.addNode({.model = model, .child = 0});  // and back to the root
  const WrittenModelFile w = writeModelFile(file);
  const auto reader = readModel(w.bytes);

  ASSERT_EQ(reader->format(), 2);
  // Shared nodes and loops are accepted as they are; they do not count as a problem in the file.
  EXPECT_EQ(reader->problem(), ModelFileReader::Problem::none);
  auto* shared = static_cast<ObjectNode*>(addressOf(*reader, w.nodes[3]));
  EXPECT_EQ(reader->root()->child->child, shared);
  EXPECT_EQ(reader->root()->sibling->child, shared);
  // The link back to the root is relocated like the others, so the loaded tree really contains the
  // loop. Code that walks it needs its own guard.
  EXPECT_EQ(shared->child, reader->root());
  EXPECT_EQ(static_cast<ChunkModel*>(shared->model)->vertexChunks,
            addressOf(*reader, w.chunkLists[0]));
}

// Two models share one mesh-set array; two nodes share the first model.
ModelFile basicTree() {
  ModelFile file;
  file.format = ModelFormat::basic;
  const int points = file.addBlob({1, 2, 3, 4, 5, 6, 7, 8});
  const int normals = file.addBlob({9, 9, 9, 9});
  const int extra = file.addBlob({7, 7, 7, 7});
  // The data entries are blob indices, and kNone stands for a null pointer. The two mesh sets have
  // their nulls in different places, so a pointer that lands in the wrong slot shows up.
  MeshSetDef first{
      .hostHalf0 = 0x1234, .hostHalf2 = 0x5678, .data = {points, kNone, normals, kNone, extra}};
  MeshSetDef second{.hostHalf0 = 1, .hostHalf2 = 2, .data = {kNone, points, kNone, normals, kNone}};
  const int sets = file.addMeshSetArray({first, second});
  BasicModelDef model{.array0 = points,
                      .array1 = normals,
                      .hostWord = 0xCAFEF00D,
                      .meshSets = sets,
                      .array16 = extra};
  model.hostHalf = 0xBEEF;
  // A repeated byte pattern makes it visible if the conversion shifts, cuts short or overwrites
  // the host block.
  model.hostBlock.fill(0x5A);
  const int a = file.addBasicModel(model);
  // The second model differs from the first only in this null array. It still names the same
  // mesh-set array, which the sharing test relies on.
  model.array1 = kNone;
  const int b = file.addBasicModel(model);
  file.addNode({.model = a, .child = 1});
  file.addNode({.model = a, .sibling = 2});
  file.addNode({.model = b});
  file.addBasicModel({.array0 = points, .meshSets = sets});  // reached by no node
  return file;
}

// The nodes of a basic file point to host-layout copies, while the arrays those copies refer to
// stay in the data block. The test therefore expects addresses outside the block for models and
// mesh sets, and addresses inside it for blobs.
TEST(ModelFileReader, BasicModelsAreConvertedToHostLayout) {
  const WrittenModelFile w = writeModelFile(basicTree());
  const auto reader = readModel(w.bytes);
  ASSERT_EQ(reader->format(), 1);
  EXPECT_EQ(reader->problem(), ModelFileReader::Problem::none);

  auto* a = static_cast<NJS_MODEL_OKRX*>(reader->root()->model);
  ASSERT_NE(a, nullptr);
  // bytesFrom gives 0 for addresses outside the block, which is how the test tells a copy from the
  // file's own record.
  EXPECT_EQ(reader->bytesFrom(a), 0u) << "the host-layout copy is a separate allocation";
  EXPECT_FALSE(reader->isChunkModel(a));
  EXPECT_EQ(a->hostArray0, addressOf(*reader, w.blobs[0]));
  EXPECT_EQ(a->hostArray1, addressOf(*reader, w.blobs[1]));
  EXPECT_EQ(a->hostWord, 0xCAFEF00Du);
  EXPECT_EQ(a->hostArray16, addressOf(*reader, w.blobs[2]));
  EXPECT_EQ(a->meshSetCount, 2);
  EXPECT_EQ(a->hostHalf, 0xBEEF);
  for (uint8_t byte : a->hostBlock) EXPECT_EQ(byte, 0x5A);
  // The model definition gives no value for this field, so the copy must have it cleared rather
  // than left with whatever the allocation held.
  EXPECT_EQ(a->hostTail, 0u);

  NJS_MESHSET_OKRX* sets = a->meshSets;
  EXPECT_EQ(reader->bytesFrom(sets), 0u);
  EXPECT_EQ(sets[0].hostHalf0, 0x1234);
  EXPECT_EQ(sets[0].hostHalf2, 0x5678);
  EXPECT_EQ(sets[0].hostData[0], addressOf(*reader, w.blobs[0]));
  EXPECT_EQ(sets[0].hostData[1], nullptr);
  EXPECT_EQ(sets[0].hostData[2], addressOf(*reader, w.blobs[1]));
  EXPECT_EQ(sets[0].hostData[4], addressOf(*reader, w.blobs[2]));
  EXPECT_EQ(sets[1].hostHalf0, 1);
  EXPECT_EQ(sets[1].hostData[1], addressOf(*reader, w.blobs[0]));
  EXPECT_EQ(sets[1].hostData[3], addressOf(*reader, w.blobs[1]));
  EXPECT_EQ(sets[0].hostTail, 0u);
  EXPECT_EQ(sets[1].hostTail, 0u);

  // The file-layout records stay in the data block as they were, still holding offsets.
  EXPECT_EQ(std::memcmp(addressOf(*reader, w.basicModels[0]), &w.bytes[w.basicModels[0]], 40), 0);
  // Two mesh sets take 48 bytes in the file: each has two 2-byte halves and five 4-byte offsets,
  // 24 bytes together.
  EXPECT_EQ(std::memcmp(addressOf(*reader, w.meshSetArrays[0]), &w.bytes[w.meshSetArrays[0]], 48),
            0);
}

// Sharing in the file must survive as sharing in memory. Nodes 0 and 1 use one model and must get
// the same copy; node 2 uses another model, whose copy must still point to the same converted
// mesh-set array.
TEST(ModelFileReader, SharedBasicModelAndMeshSetArrayAreConvertedOnce) {
  const WrittenModelFile w = writeModelFile(basicTree());
  const auto reader = readModel(w.bytes);
  ASSERT_EQ(reader->format(), 1);

  auto* a = static_cast<NJS_MODEL_OKRX*>(reader->root()->model);
  auto* b = static_cast<NJS_MODEL_OKRX*>(reader->root()->child->sibling->model);
  EXPECT_EQ(reader->root()->child->model, a);
  // The two models have nearly equal contents but different offsets in the file, so they need
  // separate copies. Reuse goes by offset, not by content.
  ASSERT_NE(b, a);
  EXPECT_EQ(b->hostArray1, nullptr);
  EXPECT_EQ(b->meshSets, a->meshSets);
  // Converted once: the shared array's pointers hold addresses, not twice-relocated values.
  EXPECT_EQ(b->meshSets[0].hostData[0], addressOf(*reader, w.blobs[0]));
  // Data block, two model copies, one mesh-set array.
  EXPECT_EQ(reader->buffers().size(), 4u);
}

// A label is stored as a file offset, but for a converted record the useful address is the copy
// that nodes point to. This needs the conversions to be known when labels are resolved; records
// without a copy fall back to their place in the block.
TEST(ModelFileReader, LabelsNameCopiesOfConvertedRecordsAndBlockBytesOtherwise) {
  ModelFile file = basicTree();
  file.label("model", Target::basicModel(0));
  file.label("sets", Target::meshSetArray(0));
  file.label("node", Target::node(1));
  file.label("unreached", Target::basicModel(2));
  file.label("points", Target::blob(0));
  const WrittenModelFile w = writeModelFile(file);
  const auto reader = readModel(w.bytes);
  ASSERT_EQ(reader->format(), 1);

  auto* a = static_cast<NJS_MODEL_OKRX*>(reader->root()->model);
  EXPECT_EQ(reader->labelsByName().at("model"), a);
  EXPECT_EQ(reader->labelsByName().at("sets"), a->meshSets);
  EXPECT_EQ(reader->labelsByName().at("node"), addressOf(*reader, w.nodes[1]));
  EXPECT_EQ(reader->labelsByName().at("points"), addressOf(*reader, w.blobs[0]));
  void* unreached = reader->labelsByName().at("unreached");
  EXPECT_EQ(unreached, addressOf(*reader, w.basicModels[2]));
  // The first word of the file's model record is the offset of array0, which here is blob 0.
  // Reading it back unchanged shows that the record was neither converted nor relocated.
  EXPECT_EQ(wordAt(unreached), w.blobs[0]) << "an unreached record keeps its file offsets";
  EXPECT_EQ(reader->labelsByAddress().at(a), "model");
  // Five labels name five different addresses, so none of them replaces another.
  EXPECT_EQ(reader->labelsByAddress().size(), 5u);
}

TEST(ModelFileReader, LabelsOnChunkRecordsNameBlockBytes) {
  ModelFile file = smallChunkTree();
  file.label("list", Target::chunkList(1));
  file.label("model", Target::chunkModel(0));
  // Offset 17 is the second byte of the data block, one past its start at 16. Labels resolve by
  // offset alone, whether or not a record starts there.
  file.label("inside", Target::fileOffset(17));
  const WrittenModelFile w = writeModelFile(file);
  const auto reader = readModel(w.bytes);
  ASSERT_EQ(reader->format(), 2);
  EXPECT_EQ(reader->labelsByName().at("list"), addressOf(*reader, w.chunkLists[1]));
  EXPECT_EQ(reader->labelsByName().at("model"), reader->root()->model);
  EXPECT_EQ(reader->labelsByName().at("inside"), addressOf(*reader, 17));
}

// The two label maps are not exact inverses. Looking up node 1 gives "hand", yet looking up "hand"
// gives node 2, so code must not expect a round trip to return to the same address.
TEST(ModelFileReader, LaterLabelOfANameWinsAndEveryAddressKeepsItsName) {
  ModelFile file = smallChunkTree();
  file.label("hand", Target::node(1));
  file.label("hand", Target::node(2));
  file.chunks.push_back(labelChunk({{"arm", Target::node(3), {}}, {"limb", Target::node(3), {}}}));
  const WrittenModelFile w = writeModelFile(file);
  const auto reader = readModel(w.bytes);
  ASSERT_EQ(reader->format(), 2);

  EXPECT_EQ(reader->labelsByName().at("hand"), addressOf(*reader, w.nodes[2]));
  EXPECT_EQ(reader->labelsByAddress().at(addressOf(*reader, w.nodes[1])), "hand");
  EXPECT_EQ(reader->labelsByAddress().at(addressOf(*reader, w.nodes[2])), "hand");
  // One address, two names: both names lead to it, the address keeps the later name.
  EXPECT_EQ(reader->labelsByName().at("arm"), addressOf(*reader, w.nodes[3]));
  EXPECT_EQ(reader->labelsByName().at("limb"), addressOf(*reader, w.nodes[3]));
  EXPECT_EQ(reader->labelsByAddress().at(addressOf(*reader, w.nodes[3])), "limb");
}

// Each pair is an address word and a name offset. The first two pairs carry 0xFFFFFFFF in one word
// and an ordinary value in the other; finding "after" shows that reading went on past both.
TEST(ModelFileReader, PairWithOneEndWordIsNotTheEndOfTheList) {
  ModelFile file = smallChunkTree();
  MetaChunk labels = labelChunk({{"odd", Target::fileOffset(0xFFFFFFFF), uint32_t{5}},
                                 {"nameless", Target::node(1), uint32_t{0xFFFFFFFF}},
                                 {"after", Target::node(2), {}}});
  file.chunks.push_back(labels);
  const WrittenModelFile w = writeModelFile(file);
  const auto reader = readModel(w.bytes);
  ASSERT_EQ(reader->format(), 2);
  // The first pair names no byte of the data block and is skipped; the second name offset wraps
  // to the byte before the chunk's data, the size field's top byte 0: an empty name.
  EXPECT_EQ(reader->labelsByName().size(), 2u);
  EXPECT_EQ(reader->labelsByName().at(""), addressOf(*reader, w.nodes[1]));
  EXPECT_EQ(reader->labelsByName().at("after"), addressOf(*reader, w.nodes[2]));
  // A label outside the block is noted as a problem but does not stop the load. The problem offset
  // names the pair in the file, not the address the pair holds.
  EXPECT_EQ(reader->problem(), ModelFileReader::Problem::labelOutside);
  EXPECT_EQ(reader->problemOffset(), w.labelPairs[0]);
}

// Name offsets count from the start of the label chunk's data, in 32-bit arithmetic. For a string
// that lies earlier the difference wraps: with the string at 0x100 and the data at 0x120, the word
// is 0xFFFFFFE0, and adding 0x120 gives 0x100 again. A reader must not reject such a word just for
// being large.
TEST(ModelFileReader, NamesMayLieAnywhereInTheFile) {
  ModelFile file = smallChunkTree();
  file.chunks.push_back(textChunk(kTagTool, "named"));
  // The label is written with an empty name, so "named" can only come from the patched offset.
  MetaChunk labels = labelChunk({{"", Target::node(1), {}}});
  file.chunks.push_back(labels);
  WrittenModelFile w = writeModelFile(file);
  // Point the label's name back at the TOOL chunk's string, before the LABL chunk.
  patchWord(w.bytes, w.labelPairs[0] + 4, w.strings[0] - w.chunkData[1]);
  const auto reader = readModel(w.bytes);
  ASSERT_EQ(reader->format(), 2);
  EXPECT_EQ(reader->labelsByName().at("named"), addressOf(*reader, w.nodes[1]));
}

// A handler may stop reading before its chunk ends. The next chunk must then be found from the
// size in the chunk's header, not from where the handler stopped, or the extra bytes added here
// would be taken for chunks.
TEST(ModelFileReader, EveryChunkIsFoundBySizeWhateverItsHandlerRead) {
  ModelFile file = smallChunkTree();
  MetaChunk tool = textChunk(kTagTool, "exporter");
  // If these bytes were read as a chunk of their own, the description would become "x"; the test
  // expects it to stay empty.
  tool.data = {'D', 'E', 'S', 'C', 4, 0, 0, 0, 'x', 0, 0, 0};  // looks like a chunk, is not
  file.chunks.push_back(tool);
  MetaChunk labels = labelChunk({{"root", Target::node(0), {}}});
  labels.data = {0, 0, 0, 0, 0, 0, 0};
  file.chunks.push_back(labels);
  MetaChunk animations = stringListChunk(kTagAnimations, {"run", "jump"});
  // Taken for the end of the chunk list, these bytes would hide the author chunk that follows.
  animations.data = {'E', 'N', 'D', 0};
  file.chunks.push_back(animations);
  file.chunks.push_back(textChunk(kTagAuthor, "someone"));
  const auto reader = readModel(writeModelFile(file).bytes);

  ASSERT_EQ(reader->format(), 2);
  EXPECT_EQ(reader->problem(), ModelFileReader::Problem::none);
  EXPECT_EQ(reader->tool(), "exporter");
  EXPECT_TRUE(reader->description().empty());
  EXPECT_EQ(reader->labelsByName().count("root"), 1u);
  EXPECT_EQ(reader->animations(), (std::list<std::string>{"run", "jump"}));
  EXPECT_EQ(reader->author(), "someone");
}

// Repeated animation and morph chunks append to their lists, while a repeated text chunk replaces
// the earlier text.
TEST(ModelFileReader, StringChunksCollectInFileOrderAndTextsTakeTheLast) {
  ModelFile file = smallChunkTree();
  file.chunks.push_back(textChunk(kTagDescription, "first"));
  file.chunks.push_back(stringListChunk(kTagAnimations, {"a", "b"}));
  file.chunks.push_back(stringListChunk(kTagMorphs, {"smile"}));
  file.chunks.push_back(textChunk(kTagTool, "tool 1"));
  file.chunks.push_back(stringListChunk(kTagAnimations, {"c"}));
  file.chunks.push_back(textChunk(kTagDescription, "second"));
  // An empty text still counts as the last one, so it clears "tool 1" instead of being ignored.
  file.chunks.push_back(textChunk(kTagTool, ""));
  // The escapes are UTF-8 bytes, which must come through unchanged. The empty name after them must
  // be kept as an entry of its own, not taken for the end of the list.
  file.chunks.push_back(stringListChunk(kTagMorphs, {"\xC3\xA9t\xC3\xA9", ""}));
  const auto reader = readModel(writeModelFile(file).bytes);

  ASSERT_EQ(reader->format(), 2);
  EXPECT_EQ(reader->animations(), (std::list<std::string>{"a", "b", "c"}));
  EXPECT_EQ(reader->morphs(), (std::list<std::string>{"smile", "\xC3\xA9t\xC3\xA9", ""}));
  EXPECT_EQ(reader->description(), "second");
  EXPECT_EQ(reader->tool(), "");
  EXPECT_TRUE(reader->author().empty());
}

TEST(ModelFileReader, LaterOtherChunkOfATagReplacesTheEarlier) {
  ModelFile file = smallChunkTree();
  file.chunks.push_back(rawChunk(chunkTag("XTRA"), {1, 2, 3}));
  // A chunk without data must still be recorded under its tag, with size 0.
  file.chunks.push_back(rawChunk(chunkTag("MORE"), {}));
  file.chunks.push_back(rawChunk(chunkTag("XTRA"), {4, 5, 6, 7, 8}));
  const auto reader = readModel(writeModelFile(file).bytes);

  ASSERT_EQ(reader->format(), 2);
  ASSERT_EQ(reader->otherChunks().size(), 2u);
  const auto& extra = reader->otherChunks().at(chunkTag("XTRA"));
  ASSERT_EQ(extra.size, 5u);
  // The escapes are octal, so the last one, \10, is the byte 8.
  EXPECT_EQ(std::memcmp(extra.data, "\4\5\6\7\10", 5), 0);
  EXPECT_EQ(reader->otherChunks().at(chunkTag("MORE")).size, 0u);
  // The replaced block is still owned: data block plus three chunk blocks.
  EXPECT_EQ(reader->buffers().size(), 4u);
}

TEST(ModelFileReader, ChunkListOfOnlyEndLoadsWithoutLabels) {
  const WrittenModelFile w = writeModelFile(smallChunkTree());
  // The end tag sits right at the start of the chunk list, which confirms that the writer added no
  // chunk before it.
  ASSERT_EQ(w.endTag, w.chunkList);
  const auto reader = readModel(w.bytes);
  EXPECT_EQ(reader->format(), 2);
  EXPECT_NE(reader->root(), nullptr);
  EXPECT_TRUE(reader->labelsByName().empty());
  EXPECT_TRUE(reader->labelsByAddress().empty());
  EXPECT_EQ(reader->problem(), ModelFileReader::Problem::none);
}

// One header byte to overwrite in an otherwise good file, and the outcome expected from it.
struct HeaderCase {
  const char* name;
  std::size_t offset;
  uint8_t value;
  int format;  // expected; 0 = stays empty
  ModelFileReader::Problem problem;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failure
// messages instead of the struct's raw bytes.
void PrintTo(const HeaderCase& row, std::ostream* out) { *out << row.name; }

class ModelFileHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ModelFileHeader, MagicAndVersionDecideTheFormat) {
  const HeaderCase& c = GetParam();
  ModelFile file = smallChunkTree();
  // For the cases that load, finding this label shows that reading went on past the header to the
  // chunk list.
  file.label("root", Target::node(0));
  WrittenModelFile w = writeModelFile(file);
  patchByte(w.bytes, c.offset, c.value);
  const auto reader = readModel(w.bytes);
  EXPECT_EQ(reader->problem(), c.problem);
  if (c.format == 0) {
    expectEmpty(*reader);
  } else {
    EXPECT_EQ(reader->format(), c.format);
    EXPECT_EQ(reader->labelsByName().at("root"), reader->root());
  }
}

using P = ModelFileReader::Problem;
// Bytes 0 to 5 must match exactly, including letter case, and a changed byte 2 is bad magic rather
// than an unknown format. Byte 7 is the version, reported with its own problem code. Byte 6 is
// ignored: both 'Z' and 0xFF load as format 2.
INSTANTIATE_TEST_SUITE_P(Cases, ModelFileHeader,
                         ::testing::Values(HeaderCase{"Version2", 7, 2, 0, P::badVersion},
                                           HeaderCase{"Version4", 7, 4, 0, P::badVersion},
                                           HeaderCase{"Version0", 7, 0, 0, P::badVersion},
                                           HeaderCase{"Format3", 2, '3', 0, P::badMagic},
                                           HeaderCase{"LowerCase", 0, 'q', 0, P::badMagic},
                                           HeaderCase{"LastLetter", 5, 'X', 0, P::badMagic},
                                           HeaderCase{"Byte6Letter", 6, 'Z', 2, P::none},
                                           HeaderCase{"Byte6High", 6, 0xFF, 2, P::none}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A file that cannot be opened is reported through the problem code, so the constructor still
// yields a usable, empty reader.
TEST(ModelFileReader, MissingFileLeavesTheReaderEmpty) {
  const ModelFileReader reader("/nonexistent/tovik/model.qv2mdl");
  expectEmpty(reader);
  EXPECT_EQ(reader.problem(), ModelFileReader::Problem::cannotOpen);
}

}  // namespace
}  // namespace tovik
