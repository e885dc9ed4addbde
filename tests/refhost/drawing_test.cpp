// What the host records of a draw: matrix, render state, drawing context and vertices.
#include "refhost/routines/drawing.hpp"

#include "authoring/model_file_writer.hpp"
#include "host/host_routines.hpp"
#include "host/host_variables.hpp"
#include "conventions/vertex_chunks.hpp"
#include "tests/refhost/host_fixture.hpp"

namespace refhost::test {
namespace authoring = tovik::authoring;
namespace {

using DrawingTest = HostTest;

// The bytes of chunk list `list` of a written model file (the file's records are 4-byte
// aligned, and so is the list inside the written bytes).
struct WrittenLists {
  // Puts the lists, in the order given, into a file with a single node and writes it at once, so
  // index i here is the i-th list passed in.
  explicit WrittenLists(std::vector<authoring::ChunkList> lists) {
    authoring::ModelFile file;
    file.addNode();
    for (auto& list : lists) {
      file.addChunkList(std::move(list));
    }
    written = authoring::writeModelFile(file);
  }
  // The writer gives each list as an offset into the written bytes. The pointer leads into this
  // object's own buffer, so the object must outlive each model and draw that uses it.
  void* list(std::size_t i) { return written.bytes.data() + written.chunkLists.at(i); }
  authoring::WrittenModelFile written;
};

TEST_F(DrawingTest, ChunkModelDrawRecordsMatrixRenderStateAndType41Vertices) {
  // A chunk of another type between the vertex chunks: the reader has to step over its body and
  // still find the chunk that follows.
  authoring::VertexChunk other;
  other.type = 8;
  other.body = {1, 2, 3, 4};
  authoring::VertexChunk tooShort = authoring::vertexChunk({{{9, 9, 9}, {0, 0, 1}}});
  tooShort.vertexCount = 2;  // its size holds one vertex only
  // Both odd chunks stand in the middle of the list, so a reader that gave up at either of them
  // would miss the vertex at (7, 8, 9).
  WrittenLists lists({{{authoring::vertexChunk({{{1, 2, 3}, {0, 1, 0}}, {{4, 5, 6}, {0, 0, 1}}}),
                        other, tooShort, authoring::vertexChunk({{{7, 8, 9}, {1, 0, 0}}})}},
                      authoring::vertexChunkList({})});
  tovik::ChunkModel model{lists.list(0), lists.list(1), {}};

  // All state is set before the draw because the record holds what was in force at that moment.
  // The values differ from one another and mostly from zero, so a field that was mixed up or left
  // out shows.
  tovik::hostSetTexlist(&tovik::hostTexlistMetal);
  tovik::hostSetConstantMaterial(-0.5f, 0.1f, 0.2f, 0.3f);
  tovik::hostSetBlendFactor(0, 8);
  tovik::hostSetBlendFactor(1, 10);
  tovik::hostEffectDrawBegin();
  tovik::hostSetEffectMode(32);
  tovik::hostRenderStateBegin();
  tovik::hostSetRenderFlags(0, 0x100000);
  tovik::hostSetDrawFlag(1);
  tovik::hostSetDrawMode(4);
  tovik::hostTranslateXYZ(nullptr, 10, 20, 30);
  tovik::hostDrawChunkModel(model.vertexChunks, model.secondChunks, &model);

  ASSERT_EQ(recorder().current().draws.size(), 1u);
  const DrawRecord& draw = recorder().current().draws[0];
  EXPECT_EQ(draw.source, DrawSource::chunkModel);
  EXPECT_EQ(draw.model, &model);
  EXPECT_EQ(draw.vertexChunks, lists.list(0));
  EXPECT_EQ(draw.secondChunks, lists.list(1));
  // A direct call to the draw routine has no node and no surrounding action, unlike the draws that
  // come from a node tree or hostDrawAction.
  EXPECT_EQ(draw.node, nullptr);
  EXPECT_FALSE(draw.inDrawAction);
  expectNear(originOf(draw.matrix), {10, 20, 30});

  const RenderState& state = draw.state;
  EXPECT_EQ(state.texlist, &tovik::hostTexlistMetal);
  EXPECT_TRUE(state.constantMaterialSet);
  EXPECT_FLOAT_EQ(state.constantMaterial[0], -0.5f);
  EXPECT_FLOAT_EQ(state.constantMaterial[3], 0.3f);
  EXPECT_EQ(state.blendFactors[0], 8);
  EXPECT_EQ(state.blendFactors[1], 10);
  EXPECT_EQ(state.effectDrawDepth, 1);
  EXPECT_EQ(state.effectMode, 32);
  EXPECT_EQ(state.renderStateDepth, 1);
  EXPECT_EQ(state.renderFlagMask, 0x100000u);
  EXPECT_EQ(state.drawFlag, 1);
  EXPECT_EQ(state.drawMode, 4);

  // Two vertices from the first chunk, none from the other type, none from the chunk that claims
  // more than it holds, and one from the last: 2 + 0 + 0 + 1 = 3.
  ASSERT_EQ(draw.vertices.size(), 3u);
  expectNear(draw.vertices[0].position, {1, 2, 3});
  expectNear(draw.vertices[1].normal, {0, 0, 1});
  expectNear(draw.vertices[2].position, {7, 8, 9});
}

TEST_F(DrawingTest, VertexReadingStopsAtTheEndWordOrTheLimit) {
  // The first list has an end word and no vertices. The second has one vertex and, through the
  // false, no end word, so only the limit passed to the reader can stop the walk.
  WrittenLists lists(
      {authoring::vertexChunkList({}),
       authoring::ChunkList{{authoring::vertexChunk({{{1, 1, 1}, {0, 1, 0}}})}, false}});
  EXPECT_TRUE(readChunkVertices(lists.list(0)).empty());
  EXPECT_TRUE(readChunkVertices(nullptr).empty());
  // Without its end word the walk goes no further than it is allowed.
  EXPECT_EQ(readChunkVertices(lists.list(1), 32).size(), 1u);
}

TEST_F(DrawingTest, RenderStateBeginClearsTheFlagsAndClearMaterialClearsTheMaterial) {
  // Flags and material are set first so that there is something to clear; on a fresh host the
  // checks below would pass without either call doing its work.
  tovik::hostSetRenderFlags(3, 0x80000);
  tovik::hostSetConstantMaterial(1, 1, 1, 1);
  tovik::hostRenderStateBegin();
  tovik::hostClearConstantMaterial();
  EXPECT_EQ(renderState().renderFlags, 0u);
  EXPECT_EQ(renderState().renderFlagMask, 0u);
  EXPECT_FALSE(renderState().constantMaterialSet);
  EXPECT_FLOAT_EQ(renderState().constantMaterial[0], 0);
  tovik::hostRenderStateEnd();
  // Begin raised the depth to 1 and end takes it back to 0, so the pair is balanced.
  EXPECT_EQ(renderState().renderStateDepth, 0);
  EXPECT_EQ(renderState().blendFactors[0], 8);  // untouched defaults
  EXPECT_EQ(renderState().blendFactors[1], 6);
}

TEST_F(DrawingTest, SetupFirstKeepsTheCurrentMatrixAndSetupSecondStartsFromIdentity) {
  // The push gives the test a matrix of its own to move, and the pop at the end takes it off
  // again.
  tovik::hostPushMatrix(nullptr);
  tovik::hostTranslateXYZ(nullptr, 1, 2, 3);
  // A copy, not a pointer: the second set-up call overwrites the current matrix, so its earlier
  // content has to be kept elsewhere for the comparison.
  Matrix4 before;
  std::memcpy(before.data(), tovik::hostCurrentMatrix, sizeof before);
  // The order matters. The first call saves the current matrix as the draw base, and the second
  // then replaces the current one with identity. The other way round, the base would receive
  // identity and the translation would be lost.
  tovik::hostDrawSetupFirst();
  tovik::hostDrawSetupSecond();
  EXPECT_EQ(std::memcmp(tovik::hostDrawBaseMatrix, before.data(), sizeof before), 0);
  const Matrix4 identity = identityMatrix();
  EXPECT_EQ(std::memcmp(tovik::hostCurrentMatrix, identity.data(), sizeof identity), 0);
  tovik::hostPopMatrix(1);
}

// The host takes a plain function pointer, which can't carry state, so the count lives at
// namespace scope and each test that uses it must set it to 0 first.
int callbackCalls = 0;
void countCallback(tovik::ObjectNode*) { ++callbackCalls; }

TEST_F(DrawingTest, NodeTreeDrawsTheNodeAndBelowUnposedWithoutCallbackOrOwnSiblings) {
  tovik::ChunkModel a{}, b{}, c{};
  NodeSet nodes;
  tovik::ObjectNode& root = nodes.add(movedBy(1, 0, 0), &a);
  // Each node moves along an axis of its own, so a draw's origin tells which transforms went into
  // it: (1, 1, 0) is root and child together, and a 1 in z could only come from the sibling.
  tovik::ObjectNode& child = nodes.add(movedBy(0, 1, 0), &b);
  tovik::ObjectNode& sibling = nodes.add(movedBy(0, 0, 1), &c);
  root.child = &child;
  root.sibling = &sibling;
  callbackCalls = 0;
  tovik::hostNodeCallback = countCallback;

  tovik::hostDrawNodeTree(&root);
  // Cleared before the checks, because a failing ASSERT returns from the test at once and would
  // skip a later line.
  tovik::hostNodeCallback = nullptr;

  const std::vector<DrawRecord>& draws = recorder().current().draws;
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].source, DrawSource::nodeTree);
  EXPECT_EQ(draws[0].model, &a);
  EXPECT_EQ(draws[0].node, &root);
  expectNear(originOf(draws[0].matrix), {1, 0, 0});
  EXPECT_EQ(draws[1].model, &b);
  expectNear(originOf(draws[1].matrix), {1, 1, 0});
  EXPECT_EQ(callbackCalls, 0);
}

// A skin over a node tree: the root's model weighs on both skin vertices, its child's model holds
// a vertex of its own, its share and the skin end. The child's draw gives its own vertex, then
// the skin's, in its own space; drawing the child alone starts from an empty buffer.
TEST_F(DrawingTest, ASkinClosesAfterTheModelsOwnVerticesAndEachTreeStartsEmpty) {
  // Vertex 0 belongs wholly to the root. Vertex 1 is split in halves between root and child, and
  // each side gives the position in its own space: (2, 0, 0) under the root and (2, -1, 0) under
  // the child both come to (3, 0, 0) when the tree is drawn from the root.
  const authoring::WeightedVertex atRoot[] = {{0, 0, 1.0f, {0, 0, 0}, {0, 1, 0}},
                                              {1, 0, 0.5f, {2, 0, 0}, {0, 1, 0}}};
  const authoring::WeightedVertex atChild{1, 0, 0.5f, {2, -1, 0}, {0, 1, 0}};
  // The child's list ends with the skin end for two vertices. It has to follow the child's share,
  // since the skin can close only after the last weight has been added.
  WrittenLists lists(
      {{{authoring::weightedChunk({atRoot[0], atRoot[1]})}},
       {{authoring::vertexChunk({{{5, 5, 5}, {1, 0, 0}}}), authoring::weightedChunk({atChild}),
         authoring::skinEndChunk(2)}}});
  tovik::ChunkModel rootModel{lists.list(0), nullptr, {}};
  tovik::ChunkModel childModel{lists.list(1), nullptr, {}};
  NodeSet nodes;
  tovik::ObjectNode& root = nodes.add(movedBy(1, 0, 0), &rootModel);
  tovik::ObjectNode& child = nodes.add(movedBy(0, 1, 0), &childModel);
  // The same model as the root but without a child, so its draw adds weights and never reaches a
  // skin end.
  tovik::ObjectNode& lone = nodes.add(movedBy(1, 0, 0), &rootModel);
  root.child = &child;

  tovik::hostDrawNodeTree(&root);
  tovik::hostDrawNodeTree(&lone);  // leaves a skin open
  // The child is now a tree of its own. If the buffer still held what the lone node left behind,
  // vertex 0 would have a weight and the counts checked below would differ.
  tovik::hostDrawNodeTree(&child);

  const std::vector<DrawRecord>& draws = recorder().current().draws;
  // One record for each node drawn: root, child, lone node, then the child again, which puts the
  // closing draw at index 1 and the child on its own at index 3.
  ASSERT_EQ(draws.size(), 4u);
  EXPECT_FALSE(draws[0].closedSkin);
  ASSERT_TRUE(draws[0].skin.has_value());
  EXPECT_TRUE(draws[0].vertices.empty());
  // The child stands at (1, 1, 0): vertex 0 is the root's (1, 0, 0), vertex 1 halfway between
  // the root's (3, 0, 0) and the child's (3, 0, 0), both seen from the child.
  const DrawRecord& closing = draws[1];
  EXPECT_TRUE(closing.closedSkin);
  ASSERT_EQ(closing.vertices.size(), 3u);
  expectNear(closing.vertices[0].position, {5, 5, 5});
  // Seen from the child at (1, 1, 0), the root's (1, 0, 0) becomes (0, -1, 0) and the shared (3,
  // 0, 0) becomes (2, -1, 0).
  expectNear(closing.vertices[1].position, {0, -1, 0});
  expectNear(closing.vertices[2].position, {2, -1, 0});
  EXPECT_EQ(closing.skin, SkinCounts{});
  const DrawRecord& alone = draws[3];
  EXPECT_TRUE(alone.closedSkin);
  ASSERT_EQ(alone.vertices.size(), 3u);
  expectNear(alone.vertices[1].position, {0, 0, 0});  // no weight: at the draw's origin
  // Only the child's half of the weight arrives here, yet the position is expected whole and not
  // shrunk to (1, -0.5, 0).
  expectNear(alone.vertices[2].position, {2, -1, 0});
  // The one in the last count goes with vertex 0, which received no weight; in the full tree
  // above, where both vertices were fully weighted, all counts are zero.
  EXPECT_EQ(alone.skin, (SkinCounts{0, 0, 1}));
}

// A plain model's draw has no skin record at all, so traces of unskinned characters keep their
// fields.
TEST_F(DrawingTest, AModelWithoutSkinChunksHasNoSkinRecord) {
  WrittenLists lists({authoring::vertexChunkList({{{1, 2, 3}, {0, 1, 0}}})});
  tovik::ChunkModel model{lists.list(0), nullptr, {}};
  tovik::hostDrawChunkModel(model.vertexChunks, nullptr, &model);
  ASSERT_EQ(recorder().current().draws.size(), 1u);
  // An absent record is not the same as a record with zero counts: the closing draw of a complete
  // skin has the second, an unskinned draw the first.
  EXPECT_FALSE(recorder().current().draws[0].skin.has_value());
  EXPECT_FALSE(recorder().current().draws[0].closedSkin);
}

// The callback handed to hostDrawAction: it passes the model on to the ordinary draw routine, so
// the draw is recorded while the action is still running.
void drawThroughHost(tovik::ChunkModel* model) {
  tovik::hostDrawChunkModel(model->vertexChunks, model->secondChunks, model);
}

TEST_F(DrawingTest, DrawsInsideDrawActionCarryItsFlagNodeAndTheAltValue) {
  tovik::ChunkModel model{};
  NodeSet nodes;
  tovik::ObjectNode& root = nodes.add(kIdentityNodeTransform, &model);
  tovik::Action action{&root, nullptr};
  // Set only around the action. It goes back to 0 before the second draw, so each record must have
  // taken the value at its own time.
  tovik::hostAltDrawValue = -5952.0f;
  tovik::hostDrawAction(&action, 0, 1, 0, drawThroughHost);
  tovik::hostAltDrawValue = 0;
  // The same model drawn after the action has returned, to show that the action's flag and node
  // don't stay behind.
  tovik::hostDrawChunkModel(nullptr, nullptr, &model);

  const std::vector<DrawRecord>& draws = recorder().current().draws;
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_TRUE(draws[0].inDrawAction);
  EXPECT_EQ(draws[0].drawActionFlag, 1);
  EXPECT_EQ(draws[0].node, &root);
  EXPECT_FLOAT_EQ(draws[0].altDrawValue, -5952.0f);
  EXPECT_FALSE(draws[1].inDrawAction);
  EXPECT_EQ(draws[1].node, nullptr);
  EXPECT_FLOAT_EQ(draws[1].altDrawValue, 0);
}

}  // namespace
}  // namespace refhost::test
