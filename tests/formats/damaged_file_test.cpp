// Damaged model and motion files: one row per corruption of a valid file from the writers, each
// asserting the documented outcome (rejected and empty, or loaded as far as is safe). Run under
// AddressSanitizer, every row also shows that the reader stays inside its blocks.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <unordered_set>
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
using Bytes = std::vector<uint8_t>;
using P = ModelFileReader::Problem;
using MP = MotionFileReader::Problem;

// Appends a second label chunk whose size covers its 8-byte pair and not the name behind it. A
// chunk's size therefore doesn't bound its names: the row that uses this file expects "tail" to
// load and the chunk list to break off right behind the pair, at labelPairs.back() + 8.
ModelFile unterminatedLabelsLast() {
  ModelFile file = exampleChunkModelFile();
  MetaChunk labels = labelChunk({{"tail", Target::node(2), {}}});
  labels.terminated = false;
  labels.size = 8;  // the pair only: the name lies past the chunk, and the file ends after it
  file.chunks.push_back(labels);
  file.end = false;
  return file;
}

// The three bytes carry no terminating zero and are the last of the file, so a reader looking for
// the string's end runs into the end of the file. The example already holds a complete tool chunk,
// and the row expects that earlier value, "tool", to survive the broken one.
ModelFile unterminatedToolLast() {
  ModelFile file = exampleChunkModelFile();
  file.chunks.push_back(rawChunk(kTagTool, {'a', 'b', 'c'}));
  file.end = false;
  return file;
}

// The chunk list stops without its end tag, while each chunk before that point is whole. The row
// therefore expects the full content together with chunkListTruncated at the place where the tag
// would stand.
ModelFile noEnd() {
  ModelFile file = exampleChunkModelFile();
  file.end = false;
  return file;
}

// Every pointer that a loaded reader hands on leads into its blocks: nodes, models and chunk
// lists of the tree lie in the data block with room for their records (a list pointer, which
// the reader never follows, names a byte of the block or its end).
void expectTreeInsideBlock(const ModelFileReader& reader) {
  // Damaged files may load with cycles, such as a node that is its own sibling. Without this set
  // the walk over them would not end.
  std::unordered_set<const ObjectNode*> seen;
  // An explicit stack instead of recursion, so that a long sibling chain costs no call depth.
  std::vector<const ObjectNode*> pending{reader.root()};
  while (!pending.empty()) {
    const ObjectNode* node = pending.back();
    pending.pop_back();
    // Children and siblings are pushed without a check, so null pointers are dropped here, along
    // with nodes reached a second time.
    if (node == nullptr || !seen.insert(node).second) continue;
    // This has to be an ASSERT: the lines below read the node's fields, which needs the whole
    // record in the block. ASSERT macros leave the current function by a plain return, so this
    // helper must stay void.
    ASSERT_GE(reader.bytesFrom(node), sizeof(ObjectNode));
    // The cast to ChunkModel holds for format 2, where isChunkModel confirms the record's kind
    // first. For files of another format the walk checks the nodes alone.
    if (node->model != nullptr && reader.format() == 2) {
      ASSERT_TRUE(reader.isChunkModel(node->model));
      ASSERT_GE(reader.bytesFrom(node->model), sizeof(ChunkModel));
      const auto* model = static_cast<const ChunkModel*>(node->model);
      for (const void* list : {model->vertexChunks, model->secondChunks}) {
        // A model may lack either list, so null counts as valid and is skipped before the range
        // check.
        if (list == nullptr) continue;
        const auto* at = static_cast<const uint8_t*>(list);
        ASSERT_TRUE(at >= reader.dataBlock() && at <= reader.dataBlock() + reader.dataBlockSize());
      }
    }
    pending.push_back(node->child);
    pending.push_back(node->sibling);
  }
  for (const auto& [name, address] : reader.labelsByName()) {
    if (reader.format() == 2) {
      // A label can name something other than a node, so no record size can be demanded here, just
      // one byte inside the block. EXPECT keeps the loop going, so that one run reports each bad
      // label by name.
      EXPECT_GT(reader.bytesFrom(address), 0u) << name;
    }
  }
}

// One corruption and its documented outcome. The build function makes the valid file, damage then
// patches the written bytes, and offset is a function because most positions are known only after
// writing. An empty damage means that build already made the defect; an empty check means there is
// nothing more to compare. Rejected rows return before check is used.
struct ModelRow {
  const char* name;
  ModelFile (*build)();
  std::function<void(Bytes&, const WrittenModelFile&)> damage;
  bool loads;
  P problem;
  std::function<uint32_t(const WrittenModelFile&)> offset;
  std::function<void(const ModelFileReader&, const WrittenModelFile&)> check;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failure
// messages, instead of a dump of the struct's bytes.
void PrintTo(const ModelRow& row, std::ostream* out) { *out << row.name; }

// The size comparison together with one lookup for each name makes this an exact match: a surplus
// label fails the first check, a missing one the second. The names passed in must differ from each
// other, or the sizes could not agree.
void expectLabels(const ModelFileReader& reader, std::vector<std::string> names) {
  EXPECT_EQ(reader.labelsByName().size(), names.size());
  for (const std::string& name : names) EXPECT_EQ(reader.labelsByName().count(name), 1u) << name;
}

std::vector<ModelRow> modelRows() {
  // For problems at a fixed header position, and for rows without a problem, whose offset is 0.
  const auto at = [](uint32_t value) { return [value](const WrittenModelFile&) { return value; }; };
  // The fixed sizes below straddle the limits of the 16-byte header: 0 and 7 bytes are tooShort at
  // offset 0, while 8 and 15 bytes are headerTruncated with the file's own size as the offset.
  const auto cut = [](uint32_t size) {
    return [size](Bytes& b, const WrittenModelFile&) { truncate(b, size); };
  };
  // The whole content of the example file. It is used where just the end tag is damaged or absent,
  // to show that such a file loses nothing although a problem is reported.
  const auto everything = [](const ModelFileReader& r, const WrittenModelFile& w) {
    expectLabels(r, {"root", "arm"});
    EXPECT_EQ(r.tool(), "tool");
    EXPECT_EQ(r.animations().size(), 2u);
    EXPECT_EQ(r.otherChunks().count(chunkTag("XTRA")), 1u);
    EXPECT_EQ(r.root(), addressOf(r, w.nodes[0]));
  };
  // The word at 8 leads to the root and the word at 12 to the chunk list, which is also where the
  // data block ends. A cut before that end is therefore reported at 12, whichever record it hits.
  // Bad pointers in the tree reject the file and are reported at the pointer field, not at its
  // target; damage in the chunk list keeps the tree and the chunks already read.
  return {
      // Header.
      {"Empty", exampleChunkModelFile, cut(0), false, P::tooShort, at(0), {}},
      {"SevenBytes", exampleChunkModelFile, cut(7), false, P::tooShort, at(0), {}},
      {"EightBytes", exampleChunkModelFile, cut(8), false, P::headerTruncated, at(8), {}},
      {"FifteenBytes", exampleChunkModelFile, cut(15), false, P::headerTruncated, at(15), {}},
      {"ChunkListOffsetBelowHeader",
       exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile&) { patchWord(b, 12, 8); },
       false,
       P::chunkListBeforeData,
       at(12),
       {}},
      {"ChunkListOffsetHuge",
       exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile&) { patchWord(b, 12, 0xFFFFFFF0); },
       false,
       P::dataBlockPastEnd,
       at(12),
       {}},
      {"ChunkListOffsetOnePastTheEnd",
       exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile&) {
         // The smallest offset that must fail. An offset equal to the file's size still passes, as
         // CutAtTheChunkList shows: there the block is complete and merely the list is missing.
         patchWord(b, 12, static_cast<uint32_t>(b.size() + 1));
       },
       false,
       P::dataBlockPastEnd,
       at(12),
       {}},
      // Truncation inside the data block.
      {"CutInsideTheRootNode",
       exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile& w) { truncate(b, w.nodes[0] + 20); },
       false,
       P::dataBlockPastEnd,
       at(12),
       {}},
      {"CutAtTheModels",
       exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile& w) { truncate(b, w.chunkModels[0]); },
       false,
       P::dataBlockPastEnd,
       at(12),
       {}},
      {"CutOneByteShortOfTheChunkList",
       exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile& w) { truncate(b, w.chunkList - 1); },
       false,
       P::dataBlockPastEnd,
       at(12),
       {}},
      // Truncation inside the chunk list: what was read is kept.
      {"CutAtTheChunkList", exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile& w) { truncate(b, w.chunkList); }, true,
       P::chunkListTruncated, [](const WrittenModelFile& w) { return w.chunkList; },
       [](const ModelFileReader& r, const WrittenModelFile&) { expectLabels(r, {}); }},
      {"CutInsideAChunkHeader", exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile& w) { truncate(b, w.chunks[1] + 6); }, true,
       P::chunkListTruncated, [](const WrittenModelFile& w) { return w.chunks[1]; },
       [](const ModelFileReader& r, const WrittenModelFile&) {
         // The cut leaves 6 of the 8 header bytes of the second chunk. The label chunk before it
         // is complete and stays; the tool chunk, whose header is cut, contributes nothing.
         expectLabels(r, {"root", "arm"});
         EXPECT_TRUE(r.tool().empty());
       }},
      {"CutInsideTheLabelData", exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile& w) { truncate(b, w.chunkData[0] + 4); }, true,
       P::chunkPastEnd, [](const WrittenModelFile& w) { return w.chunks[0]; },
       [](const ModelFileReader& r, const WrittenModelFile&) { expectLabels(r, {}); }},
      {"CutBeforeEnd", exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile& w) { truncate(b, w.endTag); }, true,
       P::chunkListTruncated, [](const WrittenModelFile& w) { return w.endTag; }, everything},
      {"CutInsideEnd", exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile& w) { truncate(b, w.endTag + 2); }, true,
       P::chunkListTruncated, [](const WrittenModelFile& w) { return w.endTag; }, everything},
      {"NoEnd", noEnd, nullptr, true, P::chunkListTruncated,
       [](const WrittenModelFile& w) { return w.endTag; }, everything},
      // The root.
      {"RootOffsetZero",
       exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile&) { patchWord(b, 8, 0); },
       false,
       P::rootOutside,
       at(8),
       {}},
      {"RootInTheHeader",
       exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile&) { patchWord(b, 8, 4); },
       false,
       P::rootOutside,
       at(8),
       {}},
      {"RootPastTheEnd",
       exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile&) { patchWord(b, 8, 0xFFFFFFFF); },
       false,
       P::rootOutside,
       at(8),
       {}},
      {"RootRunsPastTheBlock",
       exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile& w) { patchWord(b, 8, w.chunkList - 4); },
       false,
       P::recordPastEnd,
       at(8),
       {}},
      {"RootMisaligned",
       exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile& w) { patchWord(b, 8, w.nodes[0] + 2); },
       false,
       P::misalignedRecord,
       at(8),
       {}},
      // The root's last byte one past the block's.
      {"RootEndsOneBytePastTheBlock",
       exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile& w) {
         // A node that ended exactly with the block would start at chunkList - sizeof(ObjectNode);
         // one byte more pushes its last byte out. When the block ends on a word boundary this
         // start is misaligned too, so the expected recordPastEnd also fixes the order of the
         // checks: room first, then alignment.
         patchWord(b, 8, w.chunkList - uint32_t{sizeof(ObjectNode)} + 1);
       },
       false,
       P::recordPastEnd,
       at(8),
       {}},
      // Pointer fields of the tree.
      {"ChildPastTheEnd",
       exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile& w) { patchWord(b, w.nodes[0] + 44, 0x7FFFFFFF); },
       false,
       P::pointerOutside,
       [](const WrittenModelFile& w) { return w.nodes[0] + 44; },
       {}},
      {"SiblingIntoTheHeader",
       exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile& w) { patchWord(b, w.nodes[0] + 48, 4); },
       false,
       P::pointerOutside,
       [](const WrittenModelFile& w) { return w.nodes[0] + 48; },
       {}},
      {"ChildMisaligned",
       exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile& w) { patchWord(b, w.nodes[0] + 44, w.nodes[1] + 2); },
       false,
       P::misalignedRecord,
       [](const WrittenModelFile& w) { return w.nodes[0] + 44; },
       {}},
      {"SiblingMisaligned",
       exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile& w) { patchWord(b, w.nodes[1] + 48, w.nodes[2] + 1); },
       false,
       P::misalignedRecord,
       [](const WrittenModelFile& w) { return w.nodes[1] + 48; },
       {}},
      {"DeepChildIntoTheChunkList",
       exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile& w) { patchWord(b, w.nodes[3] + 44, w.chunkList); },
       false,
       P::pointerOutside,
       [](const WrittenModelFile& w) { return w.nodes[3] + 44; },
       {}},
      {"ModelRunsPastTheBlock",
       exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile& w) { patchWord(b, w.nodes[1] + 4, w.chunkList - 8); },
       false,
       P::recordPastEnd,
       [](const WrittenModelFile& w) { return w.nodes[1] + 4; },
       {}},
      {"VertexChunksOutside",
       exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile& w) { patchWord(b, w.chunkModels[0], w.chunkList + 4); },
       false,
       P::pointerOutside,
       [](const WrittenModelFile& w) { return w.chunkModels[0]; },
       {}},
      {"TreeLeadsBackToTheRoot", exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile& w) { patchWord(b, w.nodes[3] + 44, w.nodes[0]); }, true,
       P::none, at(0),
       [](const ModelFileReader& r, const WrittenModelFile&) {
         // The path is root, nodes[1], nodes[3] and, through the patched field, the root again.
         // The reader must hand on the same address, not a second copy or null, so code that walks
         // a loaded tree has to expect cycles.
         EXPECT_EQ(r.root()->child->child->child, r.root());
         // The sibling field next to the patched one was not touched and must still be null.
         EXPECT_EQ(r.root()->child->child->sibling, nullptr);
       }},
      {"SiblingIsItself", exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile& w) { patchWord(b, w.nodes[2] + 48, w.nodes[2]); }, true,
       P::none, at(0),
       [](const ModelFileReader& r, const WrittenModelFile&) {
         // nodes[2] is the root's sibling, and its own sibling field now leads back to itself: the
         // shortest possible cycle.
         EXPECT_EQ(r.root()->sibling->sibling, r.root()->sibling);
       }},
      {"ModelIsTheRootNode",
       exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile& w) { patchWord(b, w.nodes[1] + 4, w.nodes[0]); },
       false,
       P::overlappingRecords,
       [](const WrittenModelFile& w) { return w.nodes[1] + 4; },
       {}},
      {"ChildIsAModel",
       exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile& w) { patchWord(b, w.nodes[1] + 4, w.nodes[3]); },
       false,
       P::overlappingRecords,
       [](const WrittenModelFile& w) { return w.nodes[1] + 44; },
       {}},
      // The chunk list.
      {"LabelChunkSizeHuge", exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile& w) { patchWord(b, w.chunks[0] + 4, 0xFFFFFFF0); }, true,
       P::chunkPastEnd, [](const WrittenModelFile& w) { return w.chunks[0]; },
       [](const ModelFileReader& r, const WrittenModelFile&) {
         // A check on the sum would miss this size: in 32 bits, data offset + 0xFFFFFFF0 wraps
         // round to 16 bytes before the data. The size has to be compared with the bytes that
         // remain. Since the next chunk is found through this size, the undamaged tool chunk
         // behind it is lost as well.
         expectLabels(r, {});
         EXPECT_TRUE(r.tool().empty());
       }},
      {"OtherChunkSizeHuge", exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile& w) { patchWord(b, w.chunks[3] + 4, 0x7FFFFFFF); }, true,
       P::chunkPastEnd, [](const WrittenModelFile& w) { return w.chunks[3]; },
       [](const ModelFileReader& r, const WrittenModelFile&) {
         // The damaged chunk is the fourth, so the labels from the first one are already stored
         // and must remain.
         expectLabels(r, {"root", "arm"});
         EXPECT_TRUE(r.otherChunks().empty());
       }},
      {"OtherChunkOneBytePastTheEnd", exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile& w) {
         // The distance from the chunk's data to the end of the file is the largest size that
         // fits; one more is the smallest that must fail.
         patchWord(b, w.chunks[3] + 4, static_cast<uint32_t>(b.size() - w.chunkData[3] + 1));
       },
       true, P::chunkPastEnd, [](const WrittenModelFile& w) { return w.chunks[3]; },
       [](const ModelFileReader& r, const WrittenModelFile&) {
         // All but one of the claimed bytes exist, yet the chunk is dropped as a whole and not
         // stored shortened.
         EXPECT_TRUE(r.otherChunks().empty());
       }},
      {"LabelAddressPastTheEnd", exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile& w) { patchWord(b, w.labelPairs[0], 0x00010000); }, true,
       P::labelOutside, [](const WrittenModelFile& w) { return w.labelPairs[0]; },
       [](const ModelFileReader& r, const WrittenModelFile&) { expectLabels(r, {"arm"}); }},
      {"LabelAddressInTheHeader", exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile& w) { patchWord(b, w.labelPairs[1], 4); }, true,
       P::labelOutside, [](const WrittenModelFile& w) { return w.labelPairs[1]; },
       [](const ModelFileReader& r, const WrittenModelFile&) { expectLabels(r, {"root"}); }},
      {"LabelAddressInTheChunkList", exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile& w) { patchWord(b, w.labelPairs[1], w.chunkList); },
       true, P::labelOutside, [](const WrittenModelFile& w) { return w.labelPairs[1]; },
       [](const ModelFileReader& r, const WrittenModelFile&) { expectLabels(r, {"root"}); }},
      {"LabelNamePastTheEnd", exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile& w) { patchWord(b, w.labelPairs[0] + 4, 0x00100000); },
       true, P::stringUnterminated,
       [](const WrittenModelFile& w) { return w.chunkData[0] + 0x00100000; },
       [](const ModelFileReader& r, const WrittenModelFile&) {
         // Name offsets count from the start of the chunk's data, hence the expected problem at
         // chunkData[0] + 0x00100000. The bad name costs its own label and no more: the next pair
         // and the tool chunk behind are still read.
         expectLabels(r, {"arm"});
         EXPECT_EQ(r.tool(), "tool");
       }},
      {"LabelPairsRunIntoTheEndOfTheFile", unterminatedLabelsLast, nullptr, true,
       P::chunkListTruncated, [](const WrittenModelFile& w) { return w.labelPairs.back() + 8; },
       [](const ModelFileReader& r, const WrittenModelFile&) {
         // All three labels count, "tail" included, although its name lies outside its chunk. The
         // problem concerns what follows the pair, not the pair itself.
         expectLabels(r, {"root", "arm", "tail"});
       }},
      {"ToolRunsIntoTheEndOfTheFile", unterminatedToolLast, nullptr, true, P::stringUnterminated,
       [](const WrittenModelFile& w) { return w.chunkData.back(); },
       [](const ModelFileReader& r, const WrittenModelFile&) { EXPECT_EQ(r.tool(), "tool"); }},
      {"AnimationOffsetPastTheEnd", exampleChunkModelFile,
       [](Bytes& b, const WrittenModelFile& w) { patchWord(b, w.chunkData[2], 0x00200000); }, true,
       P::stringUnterminated, [](const WrittenModelFile& w) { return w.chunkData[2] + 0x00200000; },
       [](const ModelFileReader& r, const WrittenModelFile&) {
         // The first entry's name offset is broken, the second is intact. Reading goes on after
         // the bad entry, so "jump" stays as the one animation left of two.
         EXPECT_EQ(r.animations(), (std::list<std::string>{"jump"}));
       }},
      // Basic models.
      {"MeshSetCountHuge",
       exampleBasicModelFile,
       [](Bytes& b, const WrittenModelFile& w) {
         // Bytes 20 and 21 together hold the count. At 0xFFFF it claims 65535 sets of 24 bytes, or
         // 1572840 bytes, far more than the block has. The problem is reported at the array's
         // pointer, offset 12 of the model, and not at the count.
         patchByte(b, w.basicModels[0] + 20, 0xFF);
         patchByte(b, w.basicModels[0] + 21, 0xFF);
       },
       false,
       P::recordPastEnd,
       [](const WrittenModelFile& w) { return w.basicModels[0] + 12; },
       {}},
      {"SharedMeshSetsClaimMoreWhenReachedLater", exampleBasicModelFile,
       // The root's model, reached first, claims one set; the later model claims both.
       [](Bytes& b, const WrittenModelFile& w) { patchByte(b, w.basicModels[0] + 20, 1); }, true,
       P::none, at(0),
       [](const ModelFileReader& r, const WrittenModelFile& w) {
         // Both models lead to one array, so the later and larger claim has to extend what the
         // first one covered. The root's model keeps its count of 1, and a pointer of each set is
         // compared, because the second set is reached through the later claim alone.
         const auto* a = static_cast<const NJS_MODEL_OKRX*>(r.root()->model);
         const auto* m = static_cast<const NJS_MODEL_OKRX*>(r.root()->child->sibling->model);
         EXPECT_EQ(m->meshSets, a->meshSets);
         EXPECT_EQ(a->meshSetCount, 1);
         EXPECT_EQ(m->meshSetCount, 2);
         EXPECT_EQ(m->meshSets[0].hostData[0], fixtures::addressOf(r, w.blobs[0]));
         EXPECT_EQ(m->meshSets[1].hostData[0], nullptr);
       }},
      {"SharedMeshSetsClaimFewer", exampleBasicModelFile,
       [](Bytes& b, const WrittenModelFile& w) { patchByte(b, w.basicModels[1] + 20, 1); }, true,
       P::none, at(0),
       [](const ModelFileReader& r, const WrittenModelFile&) {
         // The reverse order of claims: the array is first taken with two sets and then with one.
         // A shorter claim from the same start lies within the first, so it is accepted, and the
         // later model keeps its own count.
         const auto* a = static_cast<const NJS_MODEL_OKRX*>(r.root()->model);
         const auto* m = static_cast<const NJS_MODEL_OKRX*>(r.root()->child->sibling->model);
         EXPECT_EQ(m->meshSets, a->meshSets);
         EXPECT_EQ(m->meshSetCount, 1);
       }},
      {"BasicModelPointerOutside",
       exampleBasicModelFile,
       [](Bytes& b, const WrittenModelFile& w) {
         // The data block ends at chunkList, so this target is outside even if the file itself
         // goes on that far. Pointers are held to the block, not to the file.
         patchWord(b, w.basicModels[0] + 16, w.chunkList + 100);
       },
       false,
       P::pointerOutside,
       [](const WrittenModelFile& w) { return w.basicModels[0] + 16; },
       {}},
      {"MeshSetDataOutside",
       exampleBasicModelFile,
       [](Bytes& b, const WrittenModelFile& w) {
         // Sets are 24 bytes long, so this is the field at offset 8 of the second set, the 32 of
         // the expected offset. It shows that the check goes on beyond the first set of an array.
         patchWord(b, w.meshSetArrays[0] + 24 + 8, 0xFFFFFFFF);
       },
       false,
       P::pointerOutside,
       [](const WrittenModelFile& w) { return w.meshSetArrays[0] + 32; },
       {}},
      {"MeshSetsAreAModel",
       exampleBasicModelFile,
       [](Bytes& b, const WrittenModelFile& w) {
         // The target lies in the block, but the root's model has already claimed it as a model.
         // Bytes can't serve as two kinds of record, and the pointer that comes second, here the
         // later model's mesh set pointer, is the one reported.
         patchWord(b, w.basicModels[1] + 12, w.basicModels[0]);
       },
       false,
       P::overlappingRecords,
       [](const WrittenModelFile& w) { return w.basicModels[1] + 12; },
       {}},
      {"ModelIsAMeshSetArray",
       exampleBasicModelFile,
       [](Bytes& b, const WrittenModelFile& w) {
         // The same clash the other way round: the array was claimed through the root's model
         // first, so the node's model pointer is the one reported.
         patchWord(b, w.nodes[2] + 4, w.meshSetArrays[0]);
       },
       false,
       P::overlappingRecords,
       [](const WrittenModelFile& w) { return w.nodes[2] + 4; },
       {}},
      {"BasicModelIsANode",
       exampleBasicModelFile,
       [](Bytes& b, const WrittenModelFile& w) { patchWord(b, w.nodes[2] + 4, w.nodes[1]); },
       false,
       P::overlappingRecords,
       [](const WrittenModelFile& w) { return w.nodes[2] + 4; },
       {}},
  };
}

class DamagedModelFile : public ::testing::TestWithParam<ModelRow> {};

// Writes a valid file, damages a copy, reads it and compares the outcome. Rejected rows must leave
// the reader empty throughout; loaded rows get the general walk over the tree first and then the
// row's own check.
TEST_P(DamagedModelFile, EndsAsDocumented) {
  const ModelRow& row = GetParam();
  const WrittenModelFile w = writeModelFile(row.build());
  // A copy, so that the offsets in w still describe the intact layout when row.offset and
  // row.check use them after the damage.
  Bytes bytes = w.bytes;
  // Rows that build their defect into the file pass nullptr, and calling an empty std::function
  // would throw.
  if (row.damage) row.damage(bytes, w);
  const auto reader = fixtures::readModel(bytes);

  EXPECT_EQ(reader->problem(), row.problem) << ModelFileReader::describe(reader->problem());
  EXPECT_EQ(reader->problemOffset(), row.offset(w));
  if (!row.loads) {
    // Nothing read before the problem was found may remain, neither the tree nor labels, chunks or
    // buffers.
    EXPECT_EQ(reader->format(), 0);
    EXPECT_EQ(reader->root(), nullptr);
    EXPECT_TRUE(reader->labelsByName().empty() && reader->labelsByAddress().empty());
    EXPECT_TRUE(reader->buffers().empty());
    EXPECT_TRUE(reader->otherChunks().empty() && reader->animations().empty());
    EXPECT_TRUE(reader->tool().empty());
    EXPECT_EQ(reader->dataBlock(), nullptr);
    return;
  }
  ASSERT_NE(reader->format(), 0);
  // Fatal, because the row checks follow root() without testing it.
  ASSERT_NE(reader->root(), nullptr);
  expectTreeInsideBlock(*reader);
  if (row.check) row.check(*reader, w);
}

// The row's name becomes the last part of the test's name, as in
// Rows/DamagedModelFile.EndsAsDocumented/Empty. GoogleTest accepts just letters, digits and
// underscores there, and the names within one table must be unique.
INSTANTIATE_TEST_SUITE_P(Rows, DamagedModelFile, ::testing::ValuesIn(modelRows()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Smaller than ModelRow: the rows share one example file, so there is no build function, and the
// test compares loaded results itself, so there is no check. Unlike there, damage is called
// without a test and must be set in each row.
struct MotionRow {
  const char* name;
  std::function<void(Bytes&, const WrittenMotionFile&)> damage;
  bool loads;
  MP problem;
  std::function<uint32_t(const WrittenMotionFile&)> offset;
};

void PrintTo(const MotionRow& row, std::ostream* out) { *out << row.name; }

std::vector<MotionRow> motionRows() {
  const auto at = [](uint32_t value) {
    return [value](const WrittenMotionFile&) { return value; };
  };
  const auto cut = [](uint32_t size) {
    return [size](Bytes& b, const WrittenMotionFile&) { truncate(b, size); };
  };
  // Fixed offsets suffice here because the header is 20 bytes long and the Motion follows it
  // directly. Offsets 8, 12 and 16 are the motion offset, label offset and part count; 20 is
  // already the Motion's first field, its channel table pointer. A huge part count is thus
  // reported at 20, the pointer to the table that no longer fits.
  const auto word = [](uint32_t offset, uint32_t value) {
    return [offset, value](Bytes& b, const WrittenMotionFile&) { patchWord(b, offset, value); };
  };
  // The byte at offset 10 of the Motion, so 20 + 10 gives the 30 that the rows expect. 0xF0 has
  // nothing set in its low four bits and must be refused like 0.
  const auto channelCount = [](uint8_t value) {
    return [value](Bytes& b, const WrittenMotionFile& w) { patchByte(b, w.motion + 10, value); };
  };
  // An entry of the table is 24 bytes: three channel pointers at 0, 4 and 8, then their three key
  // counts at 12, 16 and 20. The table's own offset is therefore that of the first channel
  // pointer, and a bad count at 20 is reported at the pointer at 8.
  const auto table = [](const WrittenMotionFile& w) { return w.channelTable; };
  return {
      {"Empty", cut(0), false, MP::tooShort, at(0)},
      {"SevenBytes", cut(7), false, MP::tooShort, at(0)},
      {"EightBytes", cut(8), false, MP::headerTruncated, at(8)},
      {"NineteenBytes", cut(19), false, MP::headerTruncated, at(19)},
      {"CutInsideTheMotion", cut(25), false, MP::dataBlockPastEnd, at(12)},
      {"CutInsideTheKeyframes",
       [](Bytes& b, const WrittenMotionFile& w) { truncate(b, w.keyframes[1][0] + 3); }, false,
       MP::dataBlockPastEnd, at(12)},
      {"CutAtTheLabel", [](Bytes& b, const WrittenMotionFile& w) { truncate(b, w.label); }, true,
       MP::stringUnterminated, [](const WrittenMotionFile& w) { return w.label; }},
      {"CutInsideTheLabel", [](Bytes& b, const WrittenMotionFile& w) { truncate(b, w.label + 2); },
       true, MP::stringUnterminated, [](const WrittenMotionFile& w) { return w.label; }},
      {"LabelOffsetInTheHeader", word(12, 4), false, MP::labelBeforeData, at(12)},
      {"LabelOffsetPastTheEnd", word(12, 0xFFFFFFFF), false, MP::dataBlockPastEnd, at(12)},
      {"MotionOffsetZero", word(8, 0), false, MP::motionOutside, at(8)},
      {"MotionOffsetHuge", word(8, 0xFFFFFFF0), false, MP::motionOutside, at(8)},
      {"MotionRunsPastTheBlock",
       [](Bytes& b, const WrittenMotionFile& w) { patchWord(b, 8, w.label - 8); }, false,
       MP::recordPastEnd, at(8)},
      // The Motion's last byte one past the block's.
      {"MotionEndsOneBytePastTheBlock",
       [](Bytes& b, const WrittenMotionFile& w) { patchWord(b, 8, w.label - uint32_t{sizeof(Motion)} + 1); },
       false, MP::recordPastEnd, at(8)},
      {"MotionMisaligned", word(8, 22), false, MP::misalignedRecord, at(8)},
      {"ChannelCountZero", channelCount(0x00), false, MP::badChannelCount, at(30)},
      {"ChannelCountSix", channelCount(0x06), false, MP::badChannelCount, at(30)},
      {"ChannelCountOnlyHighBits", channelCount(0xF0), false, MP::badChannelCount, at(30)},
      {"PartCountHuge", word(16, 0x7FFFFFFF), false, MP::recordPastEnd, at(20)},
      {"NegativePartCount", word(16, 0x80000000), true, MP::none, at(0)},
      {"ChannelTableOutside", word(20, 0xFFFF0000), false, MP::pointerOutside, at(20)},
      // The table may start anywhere, but its channel pointers are then other records' bytes.
      {"ChannelTableOverlapsTheMotion", word(20, 24), false, MP::pointerOutside, at(28)},
      {"ChannelTableMisaligned", word(20, 33), false, MP::pointerOutside, at(33)},
      {"ChannelPointerOutside",
       [](Bytes& b, const WrittenMotionFile& w) { patchWord(b, w.channelTable, 0x12345678); },
       false, MP::pointerOutside, table},
      {"ChannelPointerIntoTheHeader",
       [](Bytes& b, const WrittenMotionFile& w) { patchWord(b, w.channelTable + 24 + 4, 19); },
       false, MP::pointerOutside, [](const WrittenMotionFile& w) { return w.channelTable + 28; }},
      {"PointerKeyCountHuge",
       [](Bytes& b, const WrittenMotionFile& w) { patchWord(b, w.channelTable + 20, 0x7FFFFFFF); },
       false, MP::recordPastEnd, [](const WrittenMotionFile& w) { return w.channelTable + 8; }},
      {"PointerKeysShiftedIntoOtherBytes",
       [](Bytes& b, const WrittenMotionFile& w) {
         // A pointer key is 8 bytes with its data pointer at offset 4. Shifted by 2, the first
         // key's pointer is read from offsets 6 to 9, which mixes the real pointer's last two
         // bytes with the two that follow it. The misaligned start itself is not what gets
         // reported.
         patchWord(b, w.channelTable + 8, w.keyframes[0][2] + 2);
       },
       false, MP::pointerOutside, [](const WrittenMotionFile& w) { return w.keyframes[0][2] + 6; }},
      {"KeyframeDataOutside",
       [](Bytes& b, const WrittenMotionFile& w) {
         // Offset 12 is the data pointer of the second key, 8 + 4, so the keys after the first
         // have to be checked too.
         patchWord(b, w.keyframes[1][2] + 12, 0xFFFFFFFF);
       },
       false, MP::pointerOutside,
       [](const WrittenMotionFile& w) { return w.keyframes[1][2] + 12; }},
      {"EntriesShareOtherKeys",
       [](Bytes& b, const WrittenMotionFile& w) {
         // The second entry's first channel now uses the keys of the first entry. Both read them
         // as the same kind of record, so sharing is allowed, in contrast to the overlaps between
         // different kinds in the model rows.
         patchWord(b, w.channelTable + 24, w.keyframes[0][0]);
       },
       true, MP::none, at(0)},
  };
}

class DamagedMotionFile : public ::testing::TestWithParam<MotionRow> {};

// Follows the same course as the model test, with one example file for all rows and the comparison
// of loaded results written out here.
TEST_P(DamagedMotionFile, EndsAsDocumented) {
  const MotionRow& row = GetParam();
  const WrittenMotionFile w = writeMotionFile(exampleMotionFile());
  Bytes bytes = w.bytes;
  row.damage(bytes, w);
  const auto reader = fixtures::readMotion(bytes);

  EXPECT_EQ(reader->problem, row.problem) << MotionFileReader::describe(reader->problem);
  EXPECT_EQ(reader->problemOffset, row.offset(w));
  if (!row.loads) {
    EXPECT_EQ(reader->motion, nullptr);
    EXPECT_EQ(reader->partCount, 0);
    EXPECT_TRUE(reader->label.empty());
    EXPECT_TRUE(reader->buffers.empty());
    return;
  }
  ASSERT_NE(reader->motion, nullptr);
  // The label lies behind the data block, so a damaged one does not cost the motion. A cut label
  // is dropped entirely: CutInsideTheLabel leaves the bytes "wa" in the file, yet an empty label
  // is expected.
  EXPECT_EQ(reader->label, row.problem == MP::none ? "walk" : "");
  // None of the rows that load alters the Motion's channel table pointer, so it must still lead to
  // the table.
  EXPECT_EQ(pointerAt(reader->motion), addressOf(*reader, w.motion, w.channelTable));
}

INSTANTIATE_TEST_SUITE_P(Rows, DamagedMotionFile, ::testing::ValuesIn(motionRows()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace tovik
