// The host's reading of texture coordinates: which drawn vertex each pair belongs to, what is
// skipped and counted, and that it never reads past the bytes it was given.
#include "conventions/texture_chunks.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "authoring/model_file_writer.hpp"

namespace {

using tovik::authoring::ChunkList;
using tovik::authoring::ModelFile;
using tovik::authoring::textureCoordinateChunk;
using tovik::authoring::VertexChunk;
using UV = refhost::TextureCoordinate;

// Writes a one-node model file holding the list and returns the slice from the list's recorded
// offset up to written.chunkList, so the reader gets the words the authoring code really writes
// and none of the file after that offset.
std::vector<uint8_t> listBytes(const ChunkList& list) {
  ModelFile file;
  file.addNode();
  const int index = file.addChunkList(list);
  const auto written = tovik::authoring::writeModelFile(file);
  const uint32_t begin = written.chunkLists.at(static_cast<std::size_t>(index));
  return {written.bytes.begin() + begin, written.bytes.begin() + written.chunkList};
}

// Passing false for endWord leaves the list without its end word, so a walk over it can stop only
// at the number of readable bytes.
ChunkList listOf(std::vector<VertexChunk> chunks, bool endWord = true) {
  ChunkList list;
  list.chunks = std::move(chunks);
  list.endWord = endWord;
  return list;
}

// Changes the claimed pair count and leaves the data as it is. A chunk built from one pair and
// claiming 2 therefore promises more than its size holds.
VertexChunk claiming(VertexChunk chunk, uint16_t count) {
  chunk.hostHalf = count;
  return chunk;
}

// Real vertices to mix with coordinate chunks. The reader has to step over them without using up a
// pair or counting a skipped chunk.
const VertexChunk kTwoVertices =
    tovik::authoring::vertexChunk({{{0, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}}});

// One list and what reading it must give. cutBytes are taken off the end of the written list
// before the read, and drawnVertices is the size the coordinates are filled up or cut down to when
// a chunk is accepted.
struct CoordinateCase {
  const char* name;
  ChunkList list;
  std::size_t drawnVertices;
  std::size_t cutBytes;
  bool present;
  std::vector<std::pair<float, float>> coordinates;
  std::size_t skipped;
  std::size_t unused;
};

// The rows fix how pairs are numbered. In the second row the first chunk fills vertices 0 to 2,
// the two real vertices take no pair, and the last chunk goes on at vertex 3. In the fifth row the
// chunk claiming 2 pairs is dropped whole, so (0.2, 0.3) belongs to vertex 0, not to vertex 2. The
// last row loses 4 bytes, half of its final pair, which drops that whole chunk but keeps the pair
// read before it.
std::vector<CoordinateCase> coordinateCases() {
  return {
      {"one pair a vertex, after the vertices",
       listOf({kTwoVertices, textureCoordinateChunk({{0.25f, 0.5f}, {1.0f, 0.0f}})}),
       2, 0, true, {{0.25f, 0.5f}, {1.0f, 0.0f}}, 0, 0},
      {"chunks count on through the own vertices into a skin's",
       listOf({textureCoordinateChunk({{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}}), kTwoVertices,
               textureCoordinateChunk({{0.7f, 0.8f}})}),
       4, 0, true, {{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}, {0.7f, 0.8f}}, 0, 0},
      {"vertices past the last pair stand at (0, 0)",
       listOf({textureCoordinateChunk({{0.5f, 0.5f}})}),
       3, 0, true, {{0.5f, 0.5f}, {0, 0}, {0, 0}}, 0, 0},
      {"pairs past the drawn vertices are counted, not kept",
       listOf({textureCoordinateChunk({{0.5f, 0.5f}, {0.6f, 0.6f}, {0.7f, 0.7f}})}),
       1, 0, true, {{0.5f, 0.5f}}, 0, 2},
      {"a chunk shorter than its pairs is skipped and does not count on",
       listOf({claiming(textureCoordinateChunk({{0.9f, 0.9f}}), 2),
               textureCoordinateChunk({{0.2f, 0.3f}})}),
       2, 0, true, {{0.2f, 0.3f}, {0, 0}}, 1, 0},
      {"no coordinate chunk", listOf({kTwoVertices}), 2, 0, false, {}, 0, 0},
      {"only a skipped chunk gives no coordinates",
       listOf({claiming(textureCoordinateChunk({}), 1)}), 2, 0, false, {}, 1, 0},
      {"a chunk past the readable bytes ends the walk",
       listOf({textureCoordinateChunk({{0.5f, 0.25f}}), textureCoordinateChunk({{1, 1}, {1, 1}})},
              false),
       3, 4, true, {{0.5f, 0.25f}, {0, 0}, {0, 0}}, 1, 0},
  };
}

TEST(TextureCoordinates, BelongToTheDrawnVerticesInListOrder) {
  for (const CoordinateCase& row : coordinateCases()) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> bytes = listBytes(row.list);
    // Without this check a cut larger than the list would wrap the unsigned subtraction below into
    // a huge size.
    ASSERT_GE(bytes.size(), row.cutBytes);
    bytes.resize(bytes.size() - row.cutBytes);
    // resize keeps the old allocation, so the bytes cut away would still be readable memory; the
    // copy has a buffer of its own for what is left.
    const std::vector<uint8_t> exact(bytes);  // ASan sees a read past the given bytes
    const refhost::TextureCoordinates read =
        refhost::readTextureCoordinates(exact.data(), exact.size(), row.drawnVertices);
    EXPECT_EQ(read.present, row.present);
    // Fatal on a mismatch, because the loop indexes the result by the expected size.
    ASSERT_EQ(read.coordinates.size(), row.coordinates.size());
    for (std::size_t i = 0; i < row.coordinates.size(); ++i) {
      EXPECT_EQ(read.coordinates[i].u, row.coordinates[i].first) << i;
      EXPECT_EQ(read.coordinates[i].v, row.coordinates[i].second) << i;
    }
    EXPECT_EQ(read.skippedChunks, row.skipped);
    EXPECT_EQ(read.unusedCoordinates, row.unused);
  }
}

// A coordinate chunk's vertexCount is 0, so a reader summing vertexCount over a list (the
// plug-in's measure of a jiggle model) counts only the real vertices.
TEST(TextureCoordinates, TheirChunkAddsNoVertexCount) {
  const auto bytes = listBytes(listOf({textureCoordinateChunk({{0.5f, 0.5f}, {0.1f, 0.2f}})}));
  refhost::TextureCoordinateChunkHeader header;
  ASSERT_GE(bytes.size(), sizeof header);
  std::memcpy(&header, bytes.data(), sizeof header);
  EXPECT_EQ(header.type, refhost::kTextureCoordinateChunkType);
  EXPECT_EQ(header.coordinateCount, 2);
  EXPECT_EQ(header.vertexCount, 0);
  // One word plus two floats for each of the two pairs: 5 words.
  EXPECT_EQ(header.sizeInWords, 1 + 2 * 2);
}

// Five drawn vertices do not turn into five (0, 0) pairs here: that filling needs an accepted
// chunk, and without one present is false and the vector is empty.
TEST(TextureCoordinates, NullListHasNone) {
  const refhost::TextureCoordinates read = refhost::readTextureCoordinates(nullptr, 0, 5);
  EXPECT_FALSE(read.present);
  EXPECT_TRUE(read.coordinates.empty());
}

}  // namespace
