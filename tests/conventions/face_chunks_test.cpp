// The host's reading of a face list: what it draws, what it skips and counts, and that it never
// reads past the bytes it was given.
#include "conventions/face_chunks.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "authoring/model_file_writer.hpp"

namespace {

using tovik::authoring::ChunkList;
using tovik::authoring::faceChunk;
using tovik::authoring::ModelFile;
using tovik::authoring::texturedFaceChunk;
using tovik::authoring::VertexChunk;

// The list's bytes exactly as a model file's data block holds them, and nothing after them, so
// that AddressSanitizer sees any read past the list.
std::vector<uint8_t> listBytes(const ChunkList& list) {
  ModelFile file;
  file.addNode();
  const int index = file.addChunkList(list);
  const auto written = tovik::authoring::writeModelFile(file);
  // The file holds a single list, so its bytes run from its own offset up to written.chunkList,
  // where the data block ends.
  const uint32_t begin = written.chunkLists.at(static_cast<std::size_t>(index));
  return {written.bytes.begin() + begin, written.bytes.begin() + written.chunkList};
}

const tovik::authoring::Colour kRed{200, 30, 30, 255};
const tovik::authoring::Colour kBlue{20, 40, 220, 255};

// One list and what reading it must give. drawn has one entry per chunk accepted, so {{}} means
// one chunk without triangles while {} means no chunk at all. ended is true only when the end word
// was reached.
struct FaceCase {
  const char* name;
  ChunkList list;
  std::size_t vertexCount;
  std::size_t cutBytes;  // bytes removed from the end of the list before reading
  std::vector<std::vector<std::array<uint32_t, 3>>> drawn;
  std::size_t skipped;
  bool ended;
  std::vector<std::optional<uint16_t>> textures = {};  // per drawn chunk, when given
};

// With endWord false nothing marks the end of the list, so the reader has only the byte count to
// stop it.
ChunkList listOf(std::vector<VertexChunk> chunks, bool endWord = true) {
  ChunkList list;
  list.chunks = std::move(chunks);
  list.endWord = endWord;
  return list;
}

// Changes the count the chunk claims and leaves its body alone, so the claim can exceed what the
// chunk holds: quad has 2 triangles and is made to claim 3.
VertexChunk claimingTriangles(VertexChunk chunk, uint16_t triangleCount) {
  chunk.hostHalf = triangleCount;
  return chunk;
}

// Has the face type but an empty body, so the reader must check the size before it reads the face
// header.
VertexChunk headerOnly() {
  VertexChunk chunk;
  chunk.type = tovik::authoring::kFaceChunkType;
  return chunk;
}

// A type the face reader does not draw. Stepping over it is normal and does not add to the skipped
// count, unlike a malformed face chunk.
VertexChunk otherChunk() {
  VertexChunk chunk;
  chunk.type = 7;
  chunk.body = {1, 2, 3, 4, 5, 6, 7, 8};
  return chunk;
}

// Several rows put the sound quad after a bad chunk, to show that reading resumes at the next
// chunk. In the row near 2^32, base 0xFFFFFFFF plus index 1 would be 0 in 32-bit arithmetic and
// pass as a vertex of the 4; the sum has to be checked without wrapping. Where 4 bytes are cut,
// the last chunk loses its tail: it counts as skipped and, with no end word reached, ended is
// false.
std::vector<FaceCase> faceCases() {
  const auto quad = faceChunk(kRed, 0, {{0, 1, 2}, {0, 2, 3}});
  return {
      {"two chunks with a base vertex",
       listOf({quad, faceChunk(kBlue, 4, {{0, 1, 2}})}),
       8,
       0,
       {{{0, 1, 2}, {0, 2, 3}}, {{4, 5, 6}}},
       0,
       true},
      {"empty list", listOf({}), 0, 0, {}, 0, true},
      {"a chunk without triangles draws nothing",
       listOf({faceChunk(kRed, 0, {})}),
       3,
       0,
       {{}},
       0,
       true},
      {"other chunk types are stepped over",
       listOf({otherChunk(), quad}),
       4,
       0,
       {{{0, 1, 2}, {0, 2, 3}}},
       0,
       true},
      {"an index past the vertex list skips its chunk only",
       listOf({faceChunk(kRed, 0, {{0, 1, 4}}), quad}),
       4,
       0,
       {{{0, 1, 2}, {0, 2, 3}}},
       1,
       true},
      {"a base vertex near 2^32 does not wrap",
       listOf({faceChunk(kRed, 0xFFFFFFFF, {{1, 1, 1}})}),
       4,
       0,
       {},
       1,
       true},
      {"more triangles than the chunk's size holds",
       listOf({claimingTriangles(quad, 3), quad}),
       4,
       0,
       {{{0, 1, 2}, {0, 2, 3}}},
       1,
       true},
      {"a size too small for the header",
       listOf({headerOnly(), quad}),
       4,
       0,
       {{{0, 1, 2}, {0, 2, 3}}},
       1,
       true},
      {"a chunk past the readable bytes",
       listOf({quad, faceChunk(kBlue, 0, {{0, 1, 2}})}, false),
       4,
       4,
       {{{0, 1, 2}, {0, 2, 3}}},
       1,
       false},
      {"a list without its end word ends at the limit",
       listOf({quad}, false),
       4,
       0,
       {{{0, 1, 2}, {0, 2, 3}}},
       0,
       false},
      {"textured and plain chunks side by side",
       listOf({texturedFaceChunk(kRed, 3, 0, {{0, 1, 2}}), quad,
               texturedFaceChunk(kBlue, 0, 1, {{0, 1, 2}})}),
       4,
       0,
       {{{0, 1, 2}}, {{0, 1, 2}, {0, 2, 3}}, {{1, 2, 3}}},
       0,
       true,
       {3, std::nullopt, 0}},
      {"a textured chunk naming a vertex past the list is skipped whole",
       listOf({texturedFaceChunk(kRed, 1, 2, {{0, 1, 2}}), quad}),
       4,
       0,
       {{{0, 1, 2}, {0, 2, 3}}},
       1,
       true,
       {std::nullopt}},
      {"a textured chunk claiming more triangles than its size holds",
       listOf({claimingTriangles(texturedFaceChunk(kRed, 1, 0, {{0, 1, 2}}), 2), quad}),
       4,
       0,
       {{{0, 1, 2}, {0, 2, 3}}},
       1,
       true},
      {"a textured chunk past the readable bytes",
       listOf({texturedFaceChunk(kRed, 5, 0, {{0, 1, 2}}), texturedFaceChunk(kRed, 6, 0, {{0, 1, 2}})},
              false),
       4,
       4,
       {{{0, 1, 2}}},
       1,
       false,
       {5}},
  };
}

// Runs each row through the writer and then the reader, so the bytes have the layout of a real
// model file. A failed ASSERT leaves the whole test, and the rows after it do not run.
TEST(FaceList, DrawsWhatFitsAndCountsWhatIsSkipped) {
  for (const FaceCase& row : faceCases()) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> bytes = listBytes(row.list);
    // Without this check a cut larger than the list would wrap the unsigned subtraction below to a
    // huge size.
    ASSERT_GE(bytes.size(), row.cutBytes);
    // Shrinking keeps the vector's capacity, so the cut bytes would still lie in allocated memory;
    // hence the copy that follows.
    bytes.resize(bytes.size() - row.cutBytes);
    // A heap copy of exactly the readable bytes: ASan reports any read past them.
    std::vector<uint8_t> exact(bytes);
    const refhost::FaceList faces = refhost::readFaceList(exact.empty() ? nullptr : exact.data(),
                                                          exact.size(), row.vertexCount);
    // Must be fatal, since the loop indexes faces.chunks by the expected count.
    ASSERT_EQ(faces.chunks.size(), row.drawn.size());
    for (std::size_t i = 0; i < row.drawn.size(); ++i) {
      EXPECT_EQ(faces.chunks[i].triangles, row.drawn[i]) << "chunk " << i;
    }
    EXPECT_EQ(faces.skippedChunks, row.skipped);
    EXPECT_EQ(faces.ended, row.ended);
    // Rows that give no textures skip this check. An expected std::nullopt demands a chunk without
    // a texture, which differs from texture number 0.
    for (std::size_t i = 0; i < row.textures.size() && i < faces.chunks.size(); ++i) {
      EXPECT_EQ(faces.chunks[i].texture, row.textures[i]) << "chunk " << i;
    }
  }
}

// Each axis's wrap from its two bits of the flags byte; the unused value 3 reads as repeat.
TEST(FaceList, ReadsEachAxisWrapFromTheFlagsByte) {
  using refhost::TextureWrap;
  struct Row {
    uint8_t flags;
    TextureWrap u, v;
  };
  // Bits 0 and 1 give u, bits 2 and 3 give v. For example 0x09 is binary 1001: the low pair 01 is
  // clampToEdge and the next pair 10 is mirroredRepeat. In 0x0E the v pair is 11, the unused
  // value, and reads as repeat while u keeps its own mode.
  const Row rows[] = {
      {0x00, TextureWrap::repeat, TextureWrap::repeat},
      {0x01, TextureWrap::clampToEdge, TextureWrap::repeat},
      {0x02, TextureWrap::mirroredRepeat, TextureWrap::repeat},
      {0x04, TextureWrap::repeat, TextureWrap::clampToEdge},
      {0x09, TextureWrap::clampToEdge, TextureWrap::mirroredRepeat},
      {0x03, TextureWrap::repeat, TextureWrap::repeat},
      {0x0E, TextureWrap::mirroredRepeat, TextureWrap::repeat},
      {0xF6, TextureWrap::mirroredRepeat, TextureWrap::clampToEdge},  // high bits ignored
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.flags));
    VertexChunk chunk = texturedFaceChunk(kRed, 2, 0, {{0, 1, 2}});
    // Set directly on the finished chunk, because the wrap arguments of texturedFaceChunk are enum
    // values, while the rows also need the unused value and the high bits.
    chunk.flags = row.flags;
    const auto bytes = listBytes(listOf({chunk}));
    const refhost::FaceList faces = refhost::readFaceList(bytes.data(), bytes.size(), 3);
    ASSERT_EQ(faces.chunks.size(), 1u);
    EXPECT_EQ(faces.chunks[0].wrapU, row.u);
    EXPECT_EQ(faces.chunks[0].wrapV, row.v);
    // The flags must not leak into the texture number, whatever their bits.
    EXPECT_EQ(faces.chunks[0].texture, std::optional<uint16_t>(2));
  }
  // The writer's flags read back as written.
  const auto written = listBytes(listOf({texturedFaceChunk(
      kRed, 0, 0, {{0, 1, 2}}, TextureWrap::mirroredRepeat, TextureWrap::clampToEdge)}));
  const refhost::FaceList faces = refhost::readFaceList(written.data(), written.size(), 3);
  ASSERT_EQ(faces.chunks.size(), 1u);
  EXPECT_EQ(faces.chunks[0].wrapU, TextureWrap::mirroredRepeat);
  EXPECT_EQ(faces.chunks[0].wrapV, TextureWrap::clampToEdge);
}

// Two chunks of different colours in one list show that a colour belongs to its own chunk and is
// not carried over from the one before or after.
TEST(FaceList, KeepsEachChunksColour) {
  const auto bytes =
      listBytes(listOf({faceChunk(kRed, 0, {{0, 1, 2}}), faceChunk(kBlue, 0, {{2, 1, 0}})}));
  const refhost::FaceList faces = refhost::readFaceList(bytes.data(), bytes.size(), 3);
  ASSERT_EQ(faces.chunks.size(), 2u);
  EXPECT_EQ(faces.chunks[0].colour, kRed);
  EXPECT_EQ(faces.chunks[1].colour, kBlue);
}

// A null pointer with zero bytes counts as a complete list, so ended is true. This differs from a
// list with bytes that runs out before its end word, where ended is false. The vertex count of 10
// has no effect here.
TEST(FaceList, NullListIsEmpty) {
  const refhost::FaceList faces = refhost::readFaceList(nullptr, 0, 10);
  EXPECT_TRUE(faces.chunks.empty());
  EXPECT_EQ(faces.skippedChunks, 0u);
  EXPECT_TRUE(faces.ended);
}

}  // namespace
