// The host's smooth skins: weighted chunks drawn at several matrices add into the skin buffer,
// and a skin end gives their blend in the space of its own draw; bad chunks are skipped whole
// and counted, and nothing is read past the bytes given.
#include "conventions/skin_chunks.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "authoring/model_file_writer.hpp"

namespace {

using tovik::authoring::ChunkList;
using tovik::authoring::skinEndChunk;
using tovik::authoring::VertexChunk;
using tovik::authoring::weightedChunk;
using tovik::authoring::WeightedVertex;
using Vec = std::array<float, 3>;

std::vector<uint8_t> listBytes(const ChunkList& list) {
  tovik::authoring::ModelFile file;
  file.addNode();
  const int index = file.addChunkList(list);
  const auto written = tovik::authoring::writeModelFile(file);
  const uint32_t begin = written.chunkLists.at(static_cast<std::size_t>(index));
  return {written.bytes.begin() + begin, written.bytes.begin() + written.chunkList};
}

ChunkList listOf(std::vector<VertexChunk> chunks, bool endWord = true) {
  ChunkList list;
  list.chunks = std::move(chunks);
  list.endWord = endWord;
  return list;
}

WeightedVertex entry(uint16_t vertex, float weight, Vec position, Vec normal = {0, 0, 1}) {
  return {vertex,
          0,
          weight,
          {position[0], position[1], position[2]},
          {normal[0], normal[1], normal[2]}};
}

// The three draws of every case: node A moved by +1 in x, node B turned a quarter about z
// ((x, y, z) -> (-y, x, z)) and moved by +2 in y, and the closing node moved by +3 in z.
using Matrix = std::array<float, 16>;
const Matrix kAtA = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};
const Matrix kAtB = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 2, 0, 1};
const Matrix kAtEnd = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 3, 1};

VertexChunk goodA() {
  return weightedChunk({entry(0, 1.0f, {0, 0, 0}), entry(1, 0.5f, {1, 0, 0})});
}
VertexChunk goodB(float weightOf2 = 1.0f) {
  return weightedChunk({entry(1, 0.5f, {1, 0, 0}), entry(2, weightOf2, {0, 1, 0})});
}

// Blended by hand: vertex 0 is A's (1, 0, 0); vertex 1 halfway between A's (2, 0, 0) and B's
// (0, 3, 0); vertex 2 is B's (-1, 2, 0); all seen from the closing node, 3 further along z.
const std::vector<Vec> kBlended = {{1, 0, -3}, {1, 1.5f, -3}, {-1, 2, -3}};
// Without B: vertex 1 is A's alone, vertex 2 has no weight and stands at the origin.
const std::vector<Vec> kWithoutB = {{1, 0, -3}, {2, 0, -3}, {0, 0, 0}};

struct SkinCase {
  const char* name;
  ChunkList a, b, end;
  std::size_t cutFromB;  // bytes removed from the end of B's list
  bool closed;
  std::vector<Vec> vertices;
  refhost::SkinCounts counts;
};

std::vector<SkinCase> skinCases() {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto withWeight = [](float weight) {
    return listOf({weightedChunk({entry(1, 0.5f, {1, 0, 0}), entry(2, weight, {0, 1, 0})})});
  };
  VertexChunk shortB = goodB();
  shortB.sizeInWords = static_cast<uint16_t>(1 + 8);  // room for one entry of the two
  VertexChunk plain = tovik::authoring::vertexChunk({{{9, 9, 9}, {0, 1, 0}}});
  VertexChunk fiveOnZero = weightedChunk({entry(0, 0.25f, {0, 0, 0}), entry(0, 0.25f, {0, 0, 0}),
                                          entry(0, 0.25f, {0, 0, 0}), entry(0, 0.25f, {0, 0, 0}),
                                          entry(0, 0.25f, {50, 0, 0}), entry(1, 0.5f, {1, 0, 0})});
  const ChunkList end = listOf({skinEndChunk(3)});
  return {
      {"weights blend across the nodes",
       listOf({goodA()}),
       listOf({goodB()}),
       end,
       0,
       true,
       kBlended,
       {}},
      {"other chunk types are stepped over",
       listOf({plain, goodA()}),
       listOf({goodB()}),
       end,
       0,
       true,
       kBlended,
       {}},
      {"an index past the buffer skips the whole chunk",
       listOf({goodA()}),
       listOf({weightedChunk({entry(1, 0.5f, {1, 0, 0}), entry(4096, 1.0f, {0, 1, 0})})}),
       end,
       0,
       true,
       kWithoutB,
       {1, 0, 1}},
      {"a weight above 1", listOf({goodA()}), withWeight(1.5f), end, 0, true, kWithoutB, {1, 0, 1}},
      {"a negative weight",
       listOf({goodA()}),
       withWeight(-0.25f),
       end,
       0,
       true,
       kWithoutB,
       {1, 0, 1}},
      {"a weight that is not a number",
       listOf({goodA()}),
       withWeight(nan),
       end,
       0,
       true,
       kWithoutB,
       {1, 0, 1}},
      {"a weight of 0 leaves its vertex unweighted",
       listOf({goodA()}),
       withWeight(0.0f),
       end,
       0,
       true,
       {{1, 0, -3}, {1, 1.5f, -3}, {0, 0, 0}},
       {0, 0, 1}},
      {"a chunk shorter than its entries",
       listOf({goodA()}),
       listOf({shortB}),
       end,
       0,
       true,
       kWithoutB,
       {1, 0, 1}},
      {"a chunk past the readable bytes",
       listOf({goodA()}),
       listOf({goodB()}, false),
       end,
       4,
       true,
       kWithoutB,
       {1, 0, 1}},
      {"a fifth influence is dropped",
       listOf({fiveOnZero}),
       listOf({goodB()}),
       end,
       0,
       true,
       kBlended,
       {0, 1, 0}},
      {"a skin end past the buffer closes nothing",
       listOf({goodA()}),
       listOf({goodB()}),
       listOf({skinEndChunk(4097)}),
       0,
       false,
       {},
       {1, 0, 0}},
      {"a second skin end in one list is skipped",
       listOf({goodA()}),
       listOf({goodB()}),
       listOf({skinEndChunk(3), skinEndChunk(3)}),
       0,
       true,
       kBlended,
       {1, 0, 0}},
  };
}

// A heap copy of exactly the readable bytes: AddressSanitizer reports any read past them.
refhost::SkinBuffer::Step draw(refhost::SkinBuffer& skin, const ChunkList& list,
                               const Matrix& matrix, std::size_t cut = 0) {
  std::vector<uint8_t> bytes = listBytes(list);
  bytes.resize(bytes.size() - cut);
  const std::vector<uint8_t> exact(bytes);
  return skin.addList(exact.data(), exact.size(), matrix.data());
}

TEST(SkinBuffer, BlendsWhatIsValidAndCountsWhatIsSkipped) {
  auto skin = std::make_unique<refhost::SkinBuffer>();
  for (const SkinCase& row : skinCases()) {
    SCOPED_TRACE(row.name);
    skin->reset();
    EXPECT_FALSE(draw(*skin, row.a, kAtA).closed);
    EXPECT_FALSE(draw(*skin, row.b, kAtB, row.cutFromB).closed);
    const refhost::SkinBuffer::Step last = draw(*skin, row.end, kAtEnd);
    EXPECT_TRUE(last.skinChunks);
    ASSERT_EQ(last.closed, row.closed);
    EXPECT_EQ(skin->counts(), row.counts)
        << skin->counts().skippedChunks << " " << skin->counts().droppedInfluences << " "
        << skin->counts().unweightedVertices;
    if (!row.closed) continue;
    ASSERT_EQ(skin->resolvedCount(), row.vertices.size());
    for (std::size_t i = 0; i < row.vertices.size(); ++i) {
      const tovik::Vector3 p = skin->resolved()[i].position;
      EXPECT_NEAR(p.x, row.vertices[i][0], 1e-5f) << "vertex " << i;
      EXPECT_NEAR(p.y, row.vertices[i][1], 1e-5f) << "vertex " << i;
      EXPECT_NEAR(p.z, row.vertices[i][2], 1e-5f) << "vertex " << i;
    }
  }
}

TEST(SkinBuffer, NormalsTurnWithTheirNodeAndComeBackUnitLength) {
  auto skin = std::make_unique<refhost::SkinBuffer>();
  // B's quarter turn takes +x to +y; twice the weight on one normal must not lengthen it.
  draw(*skin, listOf({weightedChunk({entry(0, 1.0f, {0, 0, 0}, {1, 0, 0})})}), kAtB);
  draw(*skin, listOf({weightedChunk({entry(0, 1.0f, {0, 0, 0}, {1, 0, 0})})}), kAtB);
  ASSERT_TRUE(draw(*skin, listOf({skinEndChunk(1)}), kAtEnd).closed);
  const tovik::Vector3 n = skin->resolved()[0].normal;
  EXPECT_NEAR(n.x, 0.0f, 1e-6f);
  EXPECT_NEAR(n.y, 1.0f, 1e-6f);
  EXPECT_NEAR(n.z, 0.0f, 1e-6f);
}

TEST(SkinBuffer, ClosingStartsTheNextSkinEmpty) {
  auto skin = std::make_unique<refhost::SkinBuffer>();
  draw(*skin, listOf({goodA()}), kAtA);
  ASSERT_TRUE(draw(*skin, listOf({skinEndChunk(2)}), kAtEnd).closed);
  ASSERT_TRUE(draw(*skin, listOf({skinEndChunk(2)}), kAtEnd).closed);
  EXPECT_EQ(skin->counts().unweightedVertices, 2u);
}

TEST(SkinBuffer, AMatrixWithoutInverseClosesNothing) {
  auto skin = std::make_unique<refhost::SkinBuffer>();
  draw(*skin, listOf({goodA()}), kAtA);
  const Matrix flat = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_FALSE(draw(*skin, listOf({skinEndChunk(2)}), flat).closed);
  EXPECT_EQ(skin->counts().skippedChunks, 1u);
}

TEST(SkinVertexCount, NamesTheFirstUsableSkinEnd) {
  const auto of = [](const ChunkList& list) {
    const std::vector<uint8_t> bytes = listBytes(list);
    return refhost::skinVertexCount(bytes.data(), bytes.size());
  };
  EXPECT_EQ(of(listOf({goodA(), skinEndChunk(7)})), 7u);
  EXPECT_EQ(of(listOf({skinEndChunk(4097), skinEndChunk(5)})), 5u);
  EXPECT_EQ(of(listOf({goodA()})), 0u);
  EXPECT_EQ(refhost::skinVertexCount(nullptr, 0), 0u);
}

}  // namespace
