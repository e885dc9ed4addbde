/*
 * Puts isJiggleSource to the test on nodes that reach it through loaded model files. One table
 * pairs model files built in memory with the expected answer; each is loaded through the fixture,
 * and the question is asked about the root's child. The second test asks about a null node, a node
 * from an unregistered reader and a copied node with its model pointer redirected. A well-formed
 * tree is therefore not enough: the answer also depends on which readers are registered.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jiggle/jiggle_instance.hpp"
#include "tests/jiggle/jiggle_fixture.hpp"

namespace tovik {
namespace {

using authoring::ChunkList;
using authoring::ModelFile;
using authoring::VertexChunk;

std::vector<authoring::Vertex> twoVertices() {
  return jiggle_test::verticesAt({{-1, 0, 0}, {-2, 0, 0}});
}

// The body size and the count are set apart, so a case can make them disagree: chunkOf(48, 1)
// holds room for two 24-byte vertices but counts one.
VertexChunk chunkOf(std::size_t bodyBytes, uint16_t vertexCount) {
  VertexChunk chunk;
  chunk.body.assign(bodyBytes, 0);
  chunk.vertexCount = vertexCount;
  return chunk;
}

struct SourceCase {
  std::string name;
  ModelFile file;
  bool accepted;
};

std::vector<SourceCase> sourceCases() {
  std::vector<SourceCase> cases;
  cases.push_back({"one chunk of 24-byte vertices",
                   jiggle_test::jiggleTree(authoring::vertexChunkList(twoVertices())), true});
  cases.push_back(
      {"one chunk, no vertices", jiggle_test::jiggleTree(ChunkList{{chunkOf(0, 0)}, true}), true});
  cases.push_back({"only the end word", jiggle_test::jiggleTree(ChunkList{}), true});

  ChunkList twoChunks = authoring::vertexChunkList(twoVertices());
  twoChunks.chunks.push_back(authoring::vertexChunk(twoVertices()));
  cases.push_back({"two chunks", jiggle_test::jiggleTree(twoChunks), false});

  // 32 bytes over 2 vertices give 16 each, so count and body agree with each other but not with
  // the 24-byte layout.
  cases.push_back(
      {"16-byte vertices", jiggle_test::jiggleTree(ChunkList{{chunkOf(32, 2)}, true}), false});
  cases.push_back({"count short of the vertex data",
                   jiggle_test::jiggleTree(ChunkList{{chunkOf(48, 1)}, true}), false});

  // Type byte 255, but the first word 0x000100FF is not the end word: a chunk like any other.
  ChunkList typed255{{chunkOf(0, 0)}, true};
  typed255.chunks[0].type = kChunkTypeEnd;
  typed255.chunks[0].sizeInWords = 1;
  cases.push_back({"chunk typed 255, no vertices", jiggle_test::jiggleTree(typed255), true});
  ChunkList typed255Vertices = authoring::vertexChunkList(twoVertices());
  typed255Vertices.chunks[0].type = kChunkTypeEnd;
  cases.push_back(
      {"chunk typed 255 with vertices", jiggle_test::jiggleTree(typed255Vertices), true});
  // This extends the list used by the accepted case above, so it must stay below that case.
  typed255Vertices.chunks.push_back(authoring::vertexChunk(twoVertices()));
  cases.push_back(
      {"chunk typed 255, then another chunk", jiggle_test::jiggleTree(typed255Vertices), false});

  // The vertex list is the last record of the data block, so a list without its end word
  // runs to the block's end, and a chunk that claims more words runs past it.
  ChunkList unterminated = authoring::vertexChunkList(twoVertices());
  unterminated.endWord = false;
  cases.push_back({"no end word at the block's end", jiggle_test::jiggleTree(unterminated), false});

  ChunkList overlong{{chunkOf(48, 2)}, true};
  // Six 4-byte words per vertex and one more make 12001, which fits the count of 2000. Size and
  // count agree, so only the block's end gives the chunk away.
  overlong.chunks[0].sizeInWords = 1 + 6 * 2000;
  overlong.chunks[0].vertexCount = 2000;
  cases.push_back({"chunk running past the block", jiggle_test::jiggleTree(overlong), false});

  ModelFile noModel = jiggle_test::jiggleTree(authoring::vertexChunkList(twoVertices()));
  noModel.nodes[1].model = authoring::kNone;
  cases.push_back({"no model", noModel, false});

  ModelFile noList = jiggle_test::jiggleTree(authoring::vertexChunkList(twoVertices()));
  // The node keeps its model here; only the list inside that model is gone.
  noList.chunkModels[0].vertexChunks = authoring::kNone;
  cases.push_back({"chunk model without a list", noList, false});

  ModelFile basic;
  basic.format = authoring::ModelFormat::basic;
  basic.addBasicModel();
  basic.addNode();
  // Same shape as the other trees, a root with one child, because the test asks about
  // root()->child.
  basic.addNode({.model = 0});
  basic.nodes[0].child = 1;
  cases.push_back({"basic model", basic, false});
  return cases;
}

TEST(JiggleSource, AcceptsTheEndWordOrOneChunkOf24ByteVerticesInsideTheReadersBlock) {
  for (const SourceCase& c : sourceCases()) {
    const ModelFileReader& reader = jiggle_test::loadModelFile(c.file);
    // Even the refused cases must load, so that a false answer comes from isJiggleSource and not
    // from a failed read.
    ASSERT_NE(reader.root(), nullptr)
        << c.name << ": " << ModelFileReader::describe(reader.problem());
    ASSERT_NE(reader.root()->child, nullptr) << c.name;
    EXPECT_EQ(isJiggleSource(reader.root()->child), c.accepted) << c.name;
  }
}

TEST(JiggleSource, RefusesNodesNoReaderLoaded) {
  EXPECT_FALSE(isJiggleSource(nullptr));

  // A well-formed tree from a reader that was never registered.
  const ModelFileReader& unregistered =
      jiggle_test::loadModelFile(jiggle_test::jiggleTree(authoring::vertexChunkList(twoVertices())),
                                 jiggle_test::Registration::unregistered);
  ASSERT_NE(unregistered.root(), nullptr);
  EXPECT_FALSE(isJiggleSource(unregistered.root()->child));

  // A loaded node whose model is another node of the same file.
  const ModelFileReader& reader = jiggle_test::loadModelFile(
      jiggle_test::jiggleTree(authoring::vertexChunkList(twoVertices())));
  // A copy leaves the loaded tree intact. Its model still points into a registered file, but at a
  // node.
  ObjectNode borrowed = *reader.root()->child;
  borrowed.model = reader.root();
  EXPECT_FALSE(isJiggleSource(&borrowed));
}

}  // namespace
}  // namespace tovik
