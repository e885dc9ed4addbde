// Files that the format allows and that a loader once refused for what only the host's later
// use would need (alignment, minimum size, an empty array placed last, records sharing bytes),
// and the damaged files that must still be refused. Each row takes a file from the writers,
// changes a few words, and checks what loads and what the relocation left.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "authoring/example_files.hpp"
#include "authoring/file_corruptor.hpp"
#include "authoring/model_file_writer.hpp"
#include "authoring/motion_file_writer.hpp"
#include "formats/model_file_reader.hpp"
#include "formats/motion_file_reader.hpp"
#include "tests/formats/reader_fixture.hpp"

namespace tovik {
namespace {

using namespace authoring;
using fixtures::addressOf;
using fixtures::pointerAt;
using fixtures::wordAt;
using Bytes = std::vector<uint8_t>;
using P = ModelFileReader::Problem;
using MP = MotionFileReader::Problem;

const NJS_MODEL_OKRX* basicModelOf(const ObjectNode* node) {
  return static_cast<const NJS_MODEL_OKRX*>(node->model);
}

const uint8_t* blockEnd(const ModelFileReader& r) { return r.dataBlock() + r.dataBlockSize(); }

struct LoadRow {
  const char* name;
  ModelFile (*build)();
  std::function<void(Bytes&, const WrittenModelFile&)> change;
  std::function<void(const ModelFileReader&, const WrittenModelFile&)> check;
};

void PrintTo(const LoadRow& row, std::ostream* out) { *out << row.name; }

ModelFile basicFileWithNodeLabel() {
  ModelFile file = exampleBasicModelFile();
  file.label("second", Target::node(1));
  file.label("model", Target::basicModel(1));
  return file;
}

std::vector<LoadRow> loadRows() {
  return {
      {"SecondChunksOnATwoByteBoundary", exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile& w) {
         patchWord(b, w.chunkModels[0] + 4, w.chunkLists[1] + 2);
       },
       [](const ModelFileReader& r, const WrittenModelFile& w) {
         const auto* model = static_cast<const ChunkModel*>(r.root->model);
         EXPECT_EQ(model->secondChunks, addressOf(r, w.chunkLists[1] + 2));
         EXPECT_EQ(model->vertexChunks, addressOf(r, w.chunkLists[0]));
       }},
      {"SecondChunksOfTwoBytesEndingTheBlock", exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile& w) {
         patchWord(b, w.chunkModels[0] + 4, w.chunkList - 2);
       },
       [](const ModelFileReader& r, const WrittenModelFile& w) {
         const auto* model = static_cast<const ChunkModel*>(r.root->model);
         EXPECT_EQ(model->secondChunks, addressOf(r, w.chunkList - 2));
       }},
      {"SecondChunksAtTheEndOfTheBlock", exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile& w) { patchWord(b, w.chunkModels[0] + 4, w.chunkList); },
       [](const ModelFileReader& r, const WrittenModelFile&) {
         const auto* model = static_cast<const ChunkModel*>(r.root->model);
         EXPECT_EQ(model->secondChunks, blockEnd(r));
       }},
      {"VertexChunksOnATwoByteBoundary", exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile& w) {
         patchWord(b, w.chunkModels[0], w.chunkLists[0] + 2);
       },
       [](const ModelFileReader& r, const WrittenModelFile& w) {
         const auto* model = static_cast<const ChunkModel*>(r.root->model);
         EXPECT_EQ(model->vertexChunks, addressOf(r, w.chunkLists[0] + 2));
       }},
      {"NodesSharingAPointerWord", exampleChunkModelFile,
       // Node 2's sibling is a node 4 bytes further on, whose child field is node 2's sibling
       // field: one word that both hold as a pointer, relocated once.
       [](Bytes& b, const WrittenModelFile& w) { patchWord(b, w.nodes[2] + 48, w.nodes[2] + 4); },
       [](const ModelFileReader& r, const WrittenModelFile& w) {
         const ObjectNode* inner = r.root->sibling->sibling;
         EXPECT_EQ(inner, addressOf(r, w.nodes[2] + 4));
         EXPECT_EQ(inner->child, inner);
       }},
      {"BasicModelWithNoMeshSetsPointingAtItself", exampleBasicModelFile,
       [](Bytes& b, const WrittenModelFile& w) {
         patchWord(b, w.basicModels[1] + 12, w.basicModels[1]);
         patchByte(b, w.basicModels[1] + 20, 0);
         patchByte(b, w.basicModels[1] + 21, 0);
       },
       [](const ModelFileReader& r, const WrittenModelFile&) {
         const NJS_MODEL_OKRX* model = basicModelOf(r.root->child->sibling);
         EXPECT_EQ(model->meshSetCount, 0);
         EXPECT_NE(model->meshSets, nullptr);
         EXPECT_NE(static_cast<const void*>(model->meshSets), static_cast<const void*>(model));
         EXPECT_EQ(basicModelOf(r.root)->meshSetCount, 2);
       }},
      {"MeshSetArraysSharingASuffix", exampleBasicModelFile,
       // Model 1's array starts at the second mesh set of model 0's: each gets its own copy.
       [](Bytes& b, const WrittenModelFile& w) {
         patchWord(b, w.basicModels[1] + 12, w.meshSetArrays[0] + 24);
         patchByte(b, w.basicModels[1] + 20, 1);
       },
       [](const ModelFileReader& r, const WrittenModelFile& w) {
         const NJS_MODEL_OKRX* whole = basicModelOf(r.root);
         const NJS_MODEL_OKRX* suffix = basicModelOf(r.root->child->sibling);
         ASSERT_NE(suffix->meshSets, whole->meshSets);
         EXPECT_EQ(std::memcmp(&suffix->meshSets[0], &whole->meshSets[1], 28), 0);
         EXPECT_EQ(whole->meshSets[0].hostData[0], addressOf(r, w.blobs[0]));
         EXPECT_EQ(whole->meshSets[0].hostData[4], addressOf(r, w.blobs[0]));
         // The file-layout mesh sets in the block still hold offsets: nothing was relocated there.
         EXPECT_EQ(wordAt(addressOf(r, w.meshSetArrays[0] + 4)), w.blobs[0]);
       }},
      {"HostArrayAtTheEndOfTheBlock", exampleBasicModelFile,
       [](Bytes& b, const WrittenModelFile& w) {
         patchWord(b, w.basicModels[0] + 16, w.chunkList);
         patchWord(b, w.meshSetArrays[0] + 8, w.chunkList);
       },
       [](const ModelFileReader& r, const WrittenModelFile&) {
         const NJS_MODEL_OKRX* model = basicModelOf(r.root);
         EXPECT_EQ(model->hostArray16, blockEnd(r));
         EXPECT_EQ(model->meshSets[0].hostData[1], blockEnd(r));
       }},
      {"BasicModelOnATwoByteBoundary", exampleBasicModelFile,
       // Model 1 read two bytes on: its pointers become the halves of its neighbours' words,
       // here all 0 or small, so the copy is made and relocated like any other.
       [](Bytes& b, const WrittenModelFile& w) {
         const uint32_t shifted = w.basicModels[1] + 2;
         std::vector<uint8_t> record(b.begin() + w.basicModels[1],
                                     b.begin() + w.basicModels[1] + 40);
         std::memmove(&b[shifted], record.data(), record.size() - 2);
         patchWord(b, w.nodes[2] + 4, shifted);
       },
       [](const ModelFileReader& r, const WrittenModelFile& w) {
         const NJS_MODEL_OKRX* model = basicModelOf(r.root->child->sibling);
         EXPECT_EQ(model->hostArray1, addressOf(r, w.blobs[0]));
         EXPECT_EQ(model->meshSets, basicModelOf(r.root)->meshSets);
       }},
      {"LabelOnANodeWhereAnEmptyMeshSetArrayStarts", basicFileWithNodeLabel,
       [](Bytes& b, const WrittenModelFile& w) {
         patchWord(b, w.basicModels[1] + 12, w.nodes[1]);
         patchByte(b, w.basicModels[1] + 20, 0);
       },
       [](const ModelFileReader& r, const WrittenModelFile& w) {
         EXPECT_EQ(r.labelsByName.at("second"), addressOf(r, w.nodes[1]));
         EXPECT_EQ(r.labelsByName.at("second"), r.root->child);
         EXPECT_EQ(r.labelsByName.at("model"), r.root->child->sibling->model);
       }},
  };
}

class FileTheFormatAllows : public ::testing::TestWithParam<LoadRow> {};

TEST_P(FileTheFormatAllows, LoadsWithEachPointerRelocatedOnce) {
  const LoadRow& row = GetParam();
  const WrittenModelFile w = writeModelFile(row.build());
  Bytes bytes = w.bytes;
  row.change(bytes, w);
  const auto reader = fixtures::readModel(bytes);
  ASSERT_EQ(reader->problem, P::none)
      << ModelFileReader::describe(reader->problem) << " at " << reader->problemOffset;
  ASSERT_NE(reader->root, nullptr);
  EXPECT_EQ(reader->root, addressOf(*reader, w.nodes[0]));
  EXPECT_FALSE(reader->labelsByName.empty());
  row.check(*reader, w);
}

INSTANTIATE_TEST_SUITE_P(Rows, FileTheFormatAllows, ::testing::ValuesIn(loadRows()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// ---- Motion files ---------------------------------------------------------------------------

// The example motion: Motion at 20, a table of two entries of three channels (channel 2 the
// pointer channel, two keyframes), keyframes in entry and channel order, one blob, the label.
struct MotionLayout {
  WrittenMotionFile w;
  uint32_t table() const { return w.channelTable; }
  uint32_t pointer(int entry, int channel) const { return table() + 24 * entry + 4 * channel; }
  uint32_t count(int entry, int channel) const { return pointer(entry, channel) + 12; }
};

struct MotionLoadRow {
  const char* name;
  std::function<void(Bytes&, const MotionLayout&)> change;
  std::function<void(const MotionFileReader&, const MotionLayout&)> check;
};

void PrintTo(const MotionLoadRow& row, std::ostream* out) { *out << row.name; }

std::vector<MotionLoadRow> motionLoadRows() {
  return {
      {"PointerChannelWithNoKeysAtTheEndOfTheBlock",
       [](Bytes& b, const MotionLayout& m) {
         patchWord(b, m.pointer(0, 2), m.w.label);
         patchWord(b, m.count(0, 2), 0);
       },
       [](const MotionFileReader& r, const MotionLayout& m) {
         const uint8_t* at = addressOf(r, m.w.motion, m.pointer(0, 2));
         EXPECT_EQ(pointerAt(at), addressOf(r, m.w.motion, m.w.label));
       }},
      {"OtherChannelAtTheEndOfTheBlock",
       [](Bytes& b, const MotionLayout& m) { patchWord(b, m.pointer(1, 0), m.w.label); },
       [](const MotionFileReader& r, const MotionLayout& m) {
         EXPECT_EQ(pointerAt(addressOf(r, m.w.motion, m.pointer(1, 0))),
                   addressOf(r, m.w.motion, m.w.label));
       }},
      {"TwoPartsSharingPointerKeys",
       [](Bytes& b, const MotionLayout& m) { patchWord(b, m.pointer(1, 2), m.w.keyframes[0][2]); },
       [](const MotionFileReader& r, const MotionLayout& m) {
         const auto at = [&](uint32_t offset) { return addressOf(r, m.w.motion, offset); };
         EXPECT_EQ(pointerAt(at(m.pointer(1, 2))), at(m.w.keyframes[0][2]));
         // Each shared keyframe relocated once; the array no part reaches keeps its offsets.
         for (int k = 0; k < 2; ++k) {
           EXPECT_EQ(pointerAt(at(m.w.keyframes[0][2] + 8 * k + 4)), at(m.w.blobs[0])) << k;
           EXPECT_EQ(wordAt(at(m.w.keyframes[1][2] + 8 * k + 4)), m.w.blobs[0]) << k;
         }
       }},
      {"PartsSharingPointerKeysWithDifferentCounts",
       [](Bytes& b, const MotionLayout& m) {
         patchWord(b, m.pointer(1, 2), m.w.keyframes[0][2] + 8);
         patchWord(b, m.count(1, 2), 1);
       },
       [](const MotionFileReader& r, const MotionLayout& m) {
         const auto at = [&](uint32_t offset) { return addressOf(r, m.w.motion, offset); };
         EXPECT_EQ(pointerAt(at(m.w.keyframes[0][2] + 4)), at(m.w.blobs[0]));
         EXPECT_EQ(pointerAt(at(m.w.keyframes[0][2] + 12)), at(m.w.blobs[0]));
       }},
      {"PointerKeysOnATwoByteBoundary",
       // The keyframes moved two bytes on, into the room of the entry's other arrays.
       [](Bytes& b, const MotionLayout& m) {
         const uint32_t keys = m.w.keyframes[1][2];
         std::memmove(&b[keys + 2], &b[keys], 16);
         patchWord(b, m.pointer(1, 2), keys + 2);
       },
       [](const MotionFileReader& r, const MotionLayout& m) {
         const auto at = [&](uint32_t offset) { return addressOf(r, m.w.motion, offset); };
         const uint32_t keys = m.w.keyframes[1][2] + 2;
         EXPECT_EQ(pointerAt(at(m.pointer(1, 2))), at(keys));
         EXPECT_EQ(pointerAt(at(keys + 4)), at(m.w.blobs[0]));
         EXPECT_EQ(pointerAt(at(keys + 12)), at(m.w.blobs[0]));
       }},
  };
}

MotionLayout exampleMotion() { return {writeMotionFile(exampleMotionFile())}; }

class MotionTheFormatAllows : public ::testing::TestWithParam<MotionLoadRow> {};

TEST_P(MotionTheFormatAllows, LoadsWithEachPointerRelocatedOnce) {
  const MotionLoadRow& row = GetParam();
  const MotionLayout m = exampleMotion();
  Bytes bytes = m.w.bytes;
  row.change(bytes, m);
  const auto reader = fixtures::readMotion(bytes);
  ASSERT_EQ(reader->problem, MP::none)
      << MotionFileReader::describe(reader->problem) << " at " << reader->problemOffset;
  ASSERT_NE(reader->motion, nullptr);
  EXPECT_EQ(reader->label, "walk");
  EXPECT_EQ(pointerAt(reader->motion), addressOf(*reader, m.w.motion, m.table()));
  row.check(*reader, m);
}

INSTANTIATE_TEST_SUITE_P(Rows, MotionTheFormatAllows, ::testing::ValuesIn(motionLoadRows()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A pointer written over a keyframe count that the reader checked the keyframes by would leave
// the host walking as many keyframes as an address says.
TEST(MotionTheFormatAllows, RefusesAPointerWrittenOverACheckedCount) {
  MotionFile file = exampleMotionFile();
  // 30 keyframes in entry 0's pointer channel: its count, 30, is also a valid file offset.
  file.entries[0].channels[2] = pointerKeys(std::vector<PointerKey>(30, PointerKey{1, 0}));
  const MotionLayout m{writeMotionFile(file)};
  Bytes bytes = m.w.bytes;
  // Entry 1's pointer keys start at entry 0's count of channel 1, so that keyframe 0's data
  // pointer is entry 0's count of channel 2.
  patchWord(bytes, m.pointer(1, 2), m.count(0, 1));
  ASSERT_EQ(wordAt(&bytes[m.count(0, 2)]), 30u);
  const auto reader = fixtures::readMotion(bytes);
  EXPECT_EQ(reader->problem, MP::overlappingRecords);
  EXPECT_EQ(reader->problemOffset, m.count(0, 2));
  EXPECT_EQ(reader->motion, nullptr);
}

// Two keyframe arrays two bytes apart: each data pointer overlaps the other's by half. Both are
// valid offsets only in a block above 128 KiB.
TEST(MotionTheFormatAllows, RefusesPointersThatOverlapByPart) {
  MotionFile file = exampleMotionFile();
  file.blobs.push_back(Blob(140000, 0));
  const MotionLayout m{writeMotionFile(file)};
  Bytes bytes = m.w.bytes;
  patchWord(bytes, m.pointer(1, 2), m.w.keyframes[0][2] + 2);
  const auto reader = fixtures::readMotion(bytes);
  EXPECT_EQ(reader->problem, MP::overlappingRecords);
  EXPECT_EQ(reader->problemOffset, m.w.keyframes[0][2] + 6);
  EXPECT_EQ(reader->motion, nullptr);
}

}  // namespace
}  // namespace tovik
