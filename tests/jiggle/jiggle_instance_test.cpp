#include "jiggle/jiggle_instance.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/jiggle/jiggle_fixture.hpp"

namespace tovik {
namespace {

using authoring::ChunkList;
using authoring::VertexChunk;

const uint8_t* listOf(const ObjectNode* node) {
  return static_cast<const uint8_t*>(static_cast<const ChunkModel*>(node->model)->vertexChunks);
}

std::vector<uint8_t> snapshot(const void* at, std::size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(at);
  return {bytes, bytes + length};
}

// Two chunks of 3 and 5 words after their first words, holding 1 and 2 vertices by their
// counts: 16 + 24 bytes of chunks, then the end word.
ChunkList twoChunkList() {
  VertexChunk first;
  first.vertexCount = 1;
  first.body = {1, 2, 3, 4, 5, 6, 7, 8};
  VertexChunk second;
  second.vertexCount = 2;
  second.body.assign(16, 0xA5);
  return ChunkList{{first, second}, true};
}

TEST(JiggleInstance, CreationCopiesTheWholeListAndCountsItsVertices) {
  ObjectNode* source = jiggle_test::loadJiggleChild(twoChunkList());
  const auto* sourceModel = static_cast<const ChunkModel*>(source->model);
  ASSERT_EQ(std::memcmp(listOf(source) + 40, &kChunkListEndWord, 4), 0) << "fixture: S = 40";

  JiggleInstance* instance = createJiggleInstance(source);
  EXPECT_EQ(instance->type, 0);
  EXPECT_EQ(instance->vertexTotal, 3);
  EXPECT_EQ(instance->speed, 0.9f);
  EXPECT_EQ(instance->slowBlendFrames, 4096);
  EXPECT_EQ(instance->phase, 0);
  EXPECT_EQ(instance->sourceNode, source);

  const ObjectNode* node = instance->workingNode;
  ASSERT_NE(node, nullptr);
  ASSERT_NE(node, source);
  EXPECT_EQ(node->hostWord, source->hostWord);
  EXPECT_EQ(std::memcmp(node->hostBlock, source->hostBlock, sizeof node->hostBlock), 0);
  EXPECT_EQ(node->child, source->child);
  EXPECT_EQ(node->sibling, source->sibling);

  const auto* model = static_cast<const ChunkModel*>(node->model);
  ASSERT_NE(model, sourceModel);
  EXPECT_EQ(model->secondChunks, sourceModel->secondChunks) << "the second list is shared";
  EXPECT_EQ(std::memcmp(model->hostBlock, sourceModel->hostBlock, sizeof model->hostBlock), 0);
  ASSERT_NE(model->vertexChunks, sourceModel->vertexChunks);
  // All 44 bytes, the end word included (a shorter copy reads past its block under ASan).
  EXPECT_EQ(snapshot(model->vertexChunks, 44), snapshot(listOf(source), 44));

  releaseJiggleInstance(instance);
}

TEST(JiggleInstance, EndWordOnlyListHasNoVertices) {
  ObjectNode* source = jiggle_test::loadJiggleChild(ChunkList{});
  JiggleInstance* instance = createJiggleInstance(source);
  EXPECT_EQ(instance->vertexTotal, 0);
  const auto* model = static_cast<const ChunkModel*>(instance->workingNode->model);
  uint32_t word;
  std::memcpy(&word, model->vertexChunks, sizeof word);
  EXPECT_EQ(word, kChunkListEndWord);
  releaseJiggleInstance(instance);
}

// The walk ends at a word equal to 255, not at a type byte of 255.
TEST(JiggleInstance, ChunkTyped255IsMeasuredLikeAnyOther) {
  ChunkList list = authoring::vertexChunkList(jiggle_test::verticesAt({{-1, 0, 0}, {-2, 0, 0}}));
  list.chunks[0].type = kChunkTypeEnd;
  JiggleInstance* instance = createJiggleInstance(jiggle_test::loadJiggleChild(list));
  EXPECT_EQ(instance->vertexTotal, 2);
  const auto* model = static_cast<const ChunkModel*>(instance->workingNode->model);
  uint32_t word;
  std::memcpy(&word, static_cast<const uint8_t*>(model->vertexChunks) + 8 + 48, sizeof word);
  EXPECT_EQ(word, kChunkListEndWord) << "the copy holds the chunk and the end word";
  releaseJiggleInstance(instance);
}

// The runs are sorted from the rest x and z when the instance is made, and never reach past the
// list's chunks: of the two-chunk list's three counted vertices only the first fits before the
// end word (its x, the bytes 1 2 3 4, is a tiny positive float).
TEST(JiggleInstance, CreationSortsTheRestVerticesIntoRuns) {
  struct Run {
    std::size_t count;
    BendPath path;
  };
  struct Case {
    const char* what;
    ChunkList list;
    std::vector<Run> runs;
  };
  const Case cases[] = {
      {"one chunk",
       authoring::vertexChunkList(jiggle_test::verticesAt(
           {{0, 0, 0}, {-0.05f, 0, 9}, {-1, 0, 0}, {-3, 0, 2}, {-3, 1, -2}, {-3, 0, 0}})),
       {{2, BendPath::unbent},
        {1, BendPath::firstSegment},
        {2, BendPath::sideThirdSegment},
        {1, BendPath::centreThirdSegment}}},
      {"the end word alone", ChunkList{}, {}},
      {"two chunks", twoChunkList(), {{1, BendPath::unbent}}},
  };
  for (const Case& c : cases) {
    JiggleInstance* instance = createJiggleInstance(jiggle_test::loadJiggleChild(c.list));
    const VertexRunTable table = vertexRunsOf(instance);
    ASSERT_EQ(table.runCount, c.runs.size()) << c.what;
    for (std::size_t r = 0; r < c.runs.size(); ++r) {
      EXPECT_EQ(table.runs[r].count, c.runs[r].count) << c.what << ", run " << r;
      EXPECT_EQ(table.runs[r].path, c.runs[r].path) << c.what << ", run " << r;
    }
    releaseJiggleInstance(instance);
  }
}

TEST(JiggleInstance, ReleaseLeavesTheSourceUntouched) {
  ObjectNode* source = jiggle_test::loadJiggleChild(twoChunkList());
  const auto* sourceModel = static_cast<const ChunkModel*>(source->model);
  const auto nodeBefore = snapshot(source, sizeof(ObjectNode));
  const auto modelBefore = snapshot(sourceModel, sizeof(ChunkModel));
  const auto listBefore = snapshot(listOf(source), 44);

  JiggleInstance* instance = createJiggleInstance(source);
  // Scribble on the copy: the source must not share any of it.
  std::memset(static_cast<ChunkModel*>(instance->workingNode->model)->vertexChunks, 0x5A, 44);
  std::memset(instance->workingNode->hostBlock, 0x5A, sizeof instance->workingNode->hostBlock);
  releaseJiggleInstance(instance);  // LeakSanitizer reports any of the four blocks left over

  EXPECT_EQ(snapshot(source, sizeof(ObjectNode)), nodeBefore);
  EXPECT_EQ(snapshot(sourceModel, sizeof(ChunkModel)), modelBefore);
  EXPECT_EQ(snapshot(listOf(source), 44), listBefore);
}

TEST(JiggleInstance, ReleaseSkipsBlocksAlreadyGone) {
  ObjectNode* source = jiggle_test::loadJiggleChild(jiggle_test::verticesAt({{-1, 0, 0}}));

  JiggleInstance* withoutList = createJiggleInstance(source);
  auto* model = static_cast<ChunkModel*>(withoutList->workingNode->model);
  delete[] static_cast<uint32_t*>(model->vertexChunks);
  model->vertexChunks = nullptr;
  releaseJiggleInstance(withoutList);

  JiggleInstance* withoutNode = createJiggleInstance(source);
  ObjectNode* node = withoutNode->workingNode;
  auto* nodeModel = static_cast<ChunkModel*>(node->model);
  delete[] static_cast<uint32_t*>(nodeModel->vertexChunks);
  delete nodeModel;
  delete node;
  withoutNode->workingNode = nullptr;
  releaseJiggleInstance(withoutNode);

  releaseJiggleInstance(nullptr);
}

}  // namespace
}  // namespace tovik
