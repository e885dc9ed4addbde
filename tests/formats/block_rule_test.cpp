// Files that the format allows and that a loader once refused for what only the host's later
// use would need (alignment, minimum size, an empty array placed last, records sharing bytes),
// and the damaged files that must still be refused. Each row takes a file from the writers,
// changes a few words, and checks what loads and what the relocation left.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <sstream>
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
         const auto* model = static_cast<const ChunkModel*>(r.root()->model);
         EXPECT_EQ(model->secondChunks, addressOf(r, w.chunkLists[1] + 2));
         EXPECT_EQ(model->vertexChunks, addressOf(r, w.chunkLists[0]));
       }},
      {"SecondChunksOfTwoBytesEndingTheBlock", exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile& w) {
         patchWord(b, w.chunkModels[0] + 4, w.chunkList - 2);
       },
       [](const ModelFileReader& r, const WrittenModelFile& w) {
         const auto* model = static_cast<const ChunkModel*>(r.root()->model);
         EXPECT_EQ(model->secondChunks, addressOf(r, w.chunkList - 2));
       }},
      {"SecondChunksAtTheEndOfTheBlock", exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile& w) { patchWord(b, w.chunkModels[0] + 4, w.chunkList); },
       [](const ModelFileReader& r, const WrittenModelFile&) {
         const auto* model = static_cast<const ChunkModel*>(r.root()->model);
         EXPECT_EQ(model->secondChunks, blockEnd(r));
       }},
      {"VertexChunksOnATwoByteBoundary", exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile& w) {
         patchWord(b, w.chunkModels[0], w.chunkLists[0] + 2);
       },
       [](const ModelFileReader& r, const WrittenModelFile& w) {
         const auto* model = static_cast<const ChunkModel*>(r.root()->model);
         EXPECT_EQ(model->vertexChunks, addressOf(r, w.chunkLists[0] + 2));
       }},
      {"NodesSharingAPointerWord", exampleChunkModelFile,
       // Node 2's sibling is a node 4 bytes further on, whose child field is node 2's sibling
       // field: one word that both hold as a pointer, relocated once.
       [](Bytes& b, const WrittenModelFile& w) { patchWord(b, w.nodes[2] + 48, w.nodes[2] + 4); },
       [](const ModelFileReader& r, const WrittenModelFile& w) {
         const ObjectNode* inner = r.root()->sibling->sibling;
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
         const NJS_MODEL_OKRX* model = basicModelOf(r.root()->child->sibling);
         EXPECT_EQ(model->meshSetCount, 0);
         EXPECT_NE(model->meshSets, nullptr);
         EXPECT_NE(static_cast<const void*>(model->meshSets), static_cast<const void*>(model));
         EXPECT_EQ(basicModelOf(r.root())->meshSetCount, 2);
       }},
      {"MeshSetArraysSharingASuffix", exampleBasicModelFile,
       // Model 1's array starts at the second mesh set of model 0's: each gets its own copy.
       [](Bytes& b, const WrittenModelFile& w) {
         patchWord(b, w.basicModels[1] + 12, w.meshSetArrays[0] + 24);
         patchByte(b, w.basicModels[1] + 20, 1);
       },
       [](const ModelFileReader& r, const WrittenModelFile& w) {
         const NJS_MODEL_OKRX* whole = basicModelOf(r.root());
         const NJS_MODEL_OKRX* suffix = basicModelOf(r.root()->child->sibling);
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
         const NJS_MODEL_OKRX* model = basicModelOf(r.root());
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
         const NJS_MODEL_OKRX* model = basicModelOf(r.root()->child->sibling);
         EXPECT_EQ(model->hostArray1, addressOf(r, w.blobs[0]));
         EXPECT_EQ(model->meshSets, basicModelOf(r.root())->meshSets);
       }},
      {"LabelOnANodeWhereAnEmptyMeshSetArrayStarts", basicFileWithNodeLabel,
       [](Bytes& b, const WrittenModelFile& w) {
         patchWord(b, w.basicModels[1] + 12, w.nodes[1]);
         patchByte(b, w.basicModels[1] + 20, 0);
       },
       [](const ModelFileReader& r, const WrittenModelFile& w) {
         EXPECT_EQ(r.labelsByName().at("second"), addressOf(r, w.nodes[1]));
         EXPECT_EQ(r.labelsByName().at("second"), r.root()->child);
         EXPECT_EQ(r.labelsByName().at("model"), r.root()->child->sibling->model);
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
  ASSERT_EQ(reader->problem(), P::none)
      << ModelFileReader::describe(reader->problem()) << " at " << reader->problemOffset();
  ASSERT_NE(reader->root(), nullptr);
  EXPECT_EQ(reader->root(), addressOf(*reader, w.nodes[0]));
  EXPECT_FALSE(reader->labelsByName().empty());
  row.check(*reader, w);
}

INSTANTIATE_TEST_SUITE_P(Rows, FileTheFormatAllows, ::testing::ValuesIn(loadRows()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// ---- Walk order -----------------------------------------------------------------------------

// Two models share one mesh-set array of two sets: the root's model (reached first) and node 2's
// (reached later), each with its own count. Whichever order the counts come in, both models name
// one copy holding the largest count of sets, and the label on the array names that copy.
struct SharedSetsRow {
  const char* name;
  uint8_t firstCount;
  uint8_t laterCount;
};

void PrintTo(const SharedSetsRow& row, std::ostream* out) { *out << row.name; }

class SharedMeshSets : public ::testing::TestWithParam<SharedSetsRow> {};

TEST_P(SharedMeshSets, LoadInEitherOrderWithTheLargestCount) {
  const SharedSetsRow& row = GetParam();
  ModelFile file = exampleBasicModelFile();
  file.label("sets", Target::meshSetArray(0));
  const WrittenModelFile w = writeModelFile(file);
  Bytes bytes = w.bytes;
  patchByte(bytes, w.basicModels[0] + 20, row.firstCount);
  patchByte(bytes, w.basicModels[1] + 20, row.laterCount);
  const auto reader = fixtures::readModel(bytes);
  ASSERT_EQ(reader->problem(), P::none)
      << ModelFileReader::describe(reader->problem()) << " at " << reader->problemOffset();
  const NJS_MODEL_OKRX* first = basicModelOf(reader->root());
  const NJS_MODEL_OKRX* later = basicModelOf(reader->root()->child->sibling);
  EXPECT_EQ(first->meshSetCount, row.firstCount);
  EXPECT_EQ(later->meshSetCount, row.laterCount);
  ASSERT_EQ(first->meshSets, later->meshSets);
  EXPECT_EQ(static_cast<void*>(first->meshSets), reader->labelsByName().at("sets"));
  EXPECT_EQ(reader->bytesFrom(first->meshSets), 0u) << "the sets must be a host-layout copy";
  // The copy holds both sets whatever count came first (read past it, ASan would report).
  EXPECT_EQ(first->meshSets[0].hostData[0], addressOf(*reader, w.blobs[0]));
  EXPECT_EQ(first->meshSets[0].hostData[4], addressOf(*reader, w.blobs[0]));
  if (std::max(row.firstCount, row.laterCount) == 2) {
    for (void* data : first->meshSets[1].hostData) EXPECT_EQ(data, nullptr);
    EXPECT_EQ(first->meshSets[1].hostTail, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SharedMeshSets,
    ::testing::Values(SharedSetsRow{"OneThenTwo", 1, 2}, SharedSetsRow{"TwoThenOne", 2, 1},
                      SharedSetsRow{"NoneThenTwo", 0, 2}, SharedSetsRow{"TwoThenNone", 2, 0},
                      SharedSetsRow{"NoneThenOne", 0, 1}, SharedSetsRow{"OneThenNone", 1, 0}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A basic-model file of random shape: a tree of nodes, models naming shared mesh-set arrays with
// counts from 0 to the array's size, every record labelled. `order` decides the order of each
// node's children in its child chain; the records and their offsets do not depend on it.
ModelFile randomBasicModelFile(uint32_t seed, const std::vector<std::vector<int>>& children) {
  std::mt19937 random(seed);
  const auto below = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  ModelFile file;
  file.format = ModelFormat::basic;
  for (int b = 0; b < 3; ++b) file.addBlob(Blob(8, static_cast<uint8_t>(b + 1)));
  const int arrays = 1 + below(3);
  std::vector<int> sizes;
  for (int a = 0; a < arrays; ++a) {
    MeshSetArray sets(static_cast<std::size_t>(1 + below(4)));
    for (MeshSetDef& set : sets) {
      set.hostHalf0 = static_cast<uint16_t>(random());
      for (int& data : set.data) data = below(4) == 0 ? kNone : below(3);
    }
    sizes.push_back(static_cast<int>(sets.size()));
    file.addMeshSetArray(sets);
  }
  const int models = 2 + below(5);
  for (int m = 0; m < models; ++m) {
    BasicModelDef model;
    model.array0 = below(2) == 0 ? kNone : below(3);
    model.array16 = below(2) == 0 ? kNone : below(3);
    model.hostWord = random();
    if (below(5) != 0) {
      model.meshSets = below(arrays);
      model.meshSetCount = static_cast<uint16_t>(below(sizes[model.meshSets] + 1));
    }
    file.addBasicModel(model);
    file.label("model" + std::to_string(m), Target::basicModel(m));
  }
  for (int a = 0; a < arrays; ++a) file.label("sets" + std::to_string(a), Target::meshSetArray(a));
  for (std::size_t n = 0; n < children.size(); ++n) {
    Node node;
    node.model = below(4) == 0 ? kNone : below(models);
    file.addNode(node);
    file.label("node" + std::to_string(n), Target::node(static_cast<int>(n)));
  }
  for (std::size_t n = 0; n < children.size(); ++n) {
    int previous = kNone;
    for (int child : children[n]) {
      (previous == kNone ? file.nodes[n].child : file.nodes[previous].sibling) = child;
      previous = child;
    }
  }
  return file;
}

// Everything the host and the labels see of a loaded basic-model file, with addresses in the
// data block written as file offsets and host-layout copies named by the labels that name them.
std::string loadedOutcome(const ModelFileReader& r, const WrittenModelFile& w) {
  std::ostringstream out;
  out << "problem " << static_cast<int>(r.problem()) << " at " << r.problemOffset() << "\n";
  if (r.root() == nullptr) return out.str();
  std::map<const void*, std::string> copies;
  for (const auto& [name, address] : r.labelsByName()) {
    if (r.bytesFrom(address) == 0) copies[address] = name;
  }
  const auto where = [&](const void* address) -> std::string {
    if (address == nullptr) return "null";
    if (const std::size_t left = r.bytesFrom(address); left != 0) {
      // Built piece by piece: GCC 12 for mingw sees a false overlap in "@" + to_string().
      std::string text = "@";
      text += std::to_string(r.dataBlockSize() - left + 16);
      return text;
    }
    if (address == r.dataBlock() + r.dataBlockSize()) return "@end";
    const auto named = copies.find(address);
    return named != copies.end() ? named->second : "unlabelled copy";
  };
  for (std::size_t n = 0; n < w.nodes.size(); ++n) {
    const auto* node = static_cast<const ObjectNode*>(addressOf(r, w.nodes[n]));
    out << "node" << n << " model " << where(node->model);
    if (node->model != nullptr && r.bytesFrom(node->model) == 0) {
      const auto* model = basicModelOf(node);
      out << " arrays " << where(model->hostArray0) << " " << where(model->hostArray1) << " "
          << where(model->hostArray16) << " word " << model->hostWord << " sets "
          << where(model->meshSets) << " x" << model->meshSetCount;
      for (uint16_t i = 0; i < model->meshSetCount; ++i) {
        out << " [" << model->meshSets[i].hostHalf0;
        for (void* data : model->meshSets[i].hostData) out << " " << where(data);
        out << "]";
      }
    }
    out << "\n";
  }
  for (const auto& [name, address] :
       std::map<std::string, void*>(r.labelsByName().begin(), r.labelsByName().end())) {
    out << name << " -> " << (r.bytesFrom(address) != 0 ? where(address) : "copy") << "\n";
  }
  return out.str();
}

// The same records, only the order of each child chain shuffled: the outcome is the same.
TEST(WalkOrder, ShuffledChildChainsLoadTheSame) {
  std::mt19937 random(20261225);
  int sharedWithDifferentCounts = 0;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    const int nodes = 2 + static_cast<int>(random() % 10);
    std::vector<std::vector<int>> children(static_cast<std::size_t>(nodes));
    for (int n = 1; n < nodes; ++n) children[random() % static_cast<uint32_t>(n)].push_back(n);
    std::vector<std::vector<int>> shuffled = children;
    for (auto& chain : shuffled) std::shuffle(chain.begin(), chain.end(), random);

    const ModelFile inOrder = randomBasicModelFile(seed, children);
    const ModelFile reordered = randomBasicModelFile(seed, shuffled);
    std::map<int, std::vector<int>> countsByArray;
    for (const Node& node : inOrder.nodes) {
      if (node.model == kNone) continue;
      const BasicModelDef& model = inOrder.basicModels[static_cast<std::size_t>(node.model)];
      if (model.meshSets != kNone) countsByArray[model.meshSets].push_back(*model.meshSetCount);
    }
    for (const auto& [array, counts] : countsByArray) {
      if (std::adjacent_find(counts.begin(), counts.end(), std::not_equal_to<>()) != counts.end()) {
        ++sharedWithDifferentCounts;
      }
    }
    const WrittenModelFile a = writeModelFile(inOrder);
    const WrittenModelFile b = writeModelFile(reordered);
    ASSERT_EQ(a.nodes, b.nodes);
    const auto first = fixtures::readModel(a.bytes);
    const auto second = fixtures::readModel(b.bytes);
    EXPECT_EQ(first->problem(), P::none) << "seed " << seed;
    EXPECT_EQ(loadedOutcome(*first, a), loadedOutcome(*second, b)) << "seed " << seed;
  }
  // The files must exercise what the order could change.
  EXPECT_GT(sharedWithDifferentCounts, 50);
}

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

// A pointer-channel keyframe whose data pointer lies on another channel's keyframe count: the
// host walks that channel by its count, so the rewrite is refused whether the count's entry is
// walked before the keyframes or after them.
struct CountUnderPointerRow {
  const char* name;
  int countEntry, countChannel;  // the count the data pointer lies on
  int keysEntry;                 // the entry whose pointer channel holds the keyframe
};

void PrintTo(const CountUnderPointerRow& row, std::ostream* out) { *out << row.name; }

class PointerOverAnyCount : public ::testing::TestWithParam<CountUnderPointerRow> {};

TEST_P(PointerOverAnyCount, IsRefused) {
  const CountUnderPointerRow& row = GetParam();
  const MotionLayout m = exampleMotion();
  Bytes bytes = m.w.bytes;
  const uint32_t count = m.count(row.countEntry, row.countChannel);
  // The count is a valid offset, so only the overlap can refuse it; one keyframe, lying 4 bytes
  // before the count so that its data pointer is the count.
  patchWord(bytes, count, m.w.blobs[0]);
  patchWord(bytes, m.pointer(row.keysEntry, 2), count - 4);
  patchWord(bytes, m.count(row.keysEntry, 2), 1);
  const auto reader = fixtures::readMotion(bytes);
  EXPECT_EQ(reader->problem, MP::overlappingRecords)
      << MotionFileReader::describe(reader->problem) << " at " << reader->problemOffset;
  EXPECT_EQ(reader->problemOffset, count);
  EXPECT_EQ(reader->motion, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PointerOverAnyCount,
    ::testing::Values(CountUnderPointerRow{"PositionCountOfAnEarlierEntry", 0, 0, 1},
                      CountUnderPointerRow{"RotationCountOfAnEarlierEntry", 0, 1, 1},
                      CountUnderPointerRow{"PositionCountOfALaterEntry", 1, 0, 0},
                      CountUnderPointerRow{"RotationCountOfALaterEntry", 1, 1, 0}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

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

// Fields 1 and 3 bytes apart share bytes as fields 2 apart do; fields 4 apart share none. Entry
// 1's one pointer keyframe starts `apart` bytes into entry 0's first, so that its data pointer
// lies `apart` bytes after entry 0's; the bytes there are chosen so that both pointers hold
// valid offsets (entry 0's second keyframe's frame gives the last bytes of entry 1's pointer).
struct FieldsApartRow {
  const char* name;
  uint32_t apart;
  uint32_t firstPointer;  // entry 0's first data pointer
  uint32_t nextFrame;     // entry 0's second keyframe's frame
  bool refused;
};

void PrintTo(const FieldsApartRow& row, std::ostream* out) { *out << row.name; }

class PointerFieldsApart : public ::testing::TestWithParam<FieldsApartRow> {};

TEST_P(PointerFieldsApart, AreRefusedWhenTheyShareBytes) {
  const FieldsApartRow& row = GetParam();
  MotionFile file = exampleMotionFile();
  file.blobs.push_back(Blob(9000, 0));
  const MotionLayout m{writeMotionFile(file)};
  Bytes bytes = m.w.bytes;
  const uint32_t first = m.w.keyframes[0][2] + 4;
  patchWord(bytes, first, row.firstPointer);
  patchWord(bytes, first + 4, row.nextFrame);
  patchWord(bytes, m.pointer(1, 2), m.w.keyframes[0][2] + row.apart);
  patchWord(bytes, m.count(1, 2), 1);
  const uint32_t second = first + row.apart;
  uint32_t secondPointer;
  std::memcpy(&secondPointer, &bytes[second], 4);
  // Both are offsets the block holds, so only the overlap can refuse them.
  ASSERT_GE(secondPointer, 20u);
  ASSERT_LT(std::max(row.firstPointer, secondPointer), m.w.label);
  const auto reader = fixtures::readMotion(bytes);
  if (row.refused) {
    EXPECT_EQ(reader->problem, MP::overlappingRecords)
        << MotionFileReader::describe(reader->problem) << " at " << reader->problemOffset;
    EXPECT_EQ(reader->problemOffset, second);
    EXPECT_EQ(reader->motion, nullptr);
  } else {
    ASSERT_EQ(reader->problem, MP::none)
        << MotionFileReader::describe(reader->problem) << " at " << reader->problemOffset;
    const auto at = [&](uint32_t offset) { return addressOf(*reader, m.w.motion, offset); };
    EXPECT_EQ(pointerAt(at(first)), at(row.firstPointer));
    EXPECT_EQ(pointerAt(at(second)), at(secondPointer));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PointerFieldsApart,
    ::testing::Values(FieldsApartRow{"OneByteApart", 1, 0x2040, 0, true},
                      FieldsApartRow{"ThreeBytesApart", 3, 0x20, 1, true},
                      FieldsApartRow{"FourBytesApartShareNothing", 4, 0x20, 0x24, false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace tovik
