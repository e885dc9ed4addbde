// The model file writer's chunks whose contents the caller keeps: written exactly as the same
// contents held in the chunk's own body.
#include "authoring/model_file_writer.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using tovik::authoring::ChunkList;
using tovik::authoring::ModelFile;
using tovik::authoring::VertexChunk;

std::vector<uint8_t> fileWith(const std::vector<VertexChunk>& chunks) {
  ModelFile file;
  ChunkList list;
  list.chunks = chunks;
  const int model = file.addChunkModel({file.addChunkList(list), tovik::authoring::kNone, {}});
  file.nodes.at(static_cast<std::size_t>(file.addNode())).model = model;
  return tovik::authoring::writeModelFile(file).bytes;
}

// A chunk's contents split anywhere between its body and the bytes it borrows: the file is the
// same, its size word and padding counting both parts.
TEST(ModelFileWriter, BorrowedContentsAreWrittenAsTheirBodyWouldBe) {
  const tovik::authoring::Colour colour{10, 20, 30, 255};
  const struct {
    const char* name;
    VertexChunk whole;
  } cases[] = {
      {"faces, padded", tovik::authoring::faceChunk(colour, 7, {{0, 1, 2}, {2, 1, 3}, {3, 4, 5}})},
      {"vertices", tovik::authoring::vertexChunk({{{1, 2, 3}, {0, 1, 0}}, {{4, 5, 6}, {1, 0, 0}}})},
      {"coordinates", tovik::authoring::textureCoordinateChunk({{0.5f, 0.25f}})},
  };
  for (const auto& item : cases) {
    const std::vector<uint8_t> expected = fileWith({item.whole, item.whole});
    const std::vector<uint8_t>& contents = item.whole.body;
    for (std::size_t kept :
         {std::size_t{0}, std::size_t{1}, contents.size() / 2, contents.size()}) {
      VertexChunk split = item.whole;
      split.body.assign(contents.begin(), contents.begin() + static_cast<std::ptrdiff_t>(kept));
      split.borrowed = {contents.data() + kept, contents.size() - kept};
      // Behind a chunk of its own, so that a wrong length shows in the next chunk's place too.
      EXPECT_EQ(fileWith({split, item.whole}), expected) << item.name << ", " << kept;
    }
  }
}

}  // namespace
