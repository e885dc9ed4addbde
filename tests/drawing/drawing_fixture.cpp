/*
 * Builds a small character node tree, points the plug-in's slots and animation tables at it, and
 * reads back what the host recorded while a test drew. Set-up resets the host and the plug-in's
 * global state before filling them, then adds player 0 and empties the record; tear-down resets
 * both again. The query helpers filter the current record by routine, by model address or by the
 * draw callback of a pass. Pointers they return lead into that record, so a test must be done with
 * them before it clears the record or draws again.
 */
#include "tests/drawing/drawing_fixture.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "catalogue/model_slot_map.hpp"
#include "drawing/player_display.hpp"
#include "refhost/game/game.hpp"

namespace drawing_test {
namespace {

// The vertex list of every scene model: only the end word, so the host walks it and draws no
// vertex; the draw records still name the model.
const uint32_t kEmptyVertexList = tovik::kChunkListEndWord;

// The scale is 1 on all axes, so a node's matrix comes from its position and angles alone. The
// models share one vertex list and are told apart by their own addresses.
void place(SceneNode& scene, tovik::Vector3 position, int32_t rx, int32_t ry, int32_t rz) {
  refhost::writeNodeTransform(scene.node,
                              refhost::NodeTransform{position, {rx, ry, rz}, {1, 1, 1}});
  scene.model.vertexChunks = const_cast<uint32_t*>(&kEmptyVertexList);
  scene.node.model = &scene.model;
}

// These are globals that outlive a test, so anything left in them would reach the next one. The
// slot map is emptied too, so slots have to be assigned after this call.
void clearPluginState() {
  std::memset(tovik::angleHistory, 0, sizeof tovik::angleHistory);
  std::memset(tovik::angleHistoryIndex, 0, sizeof tovik::angleHistoryIndex);
  std::memset(tovik::smoothedLean, 0, sizeof tovik::smoothedLean);
  tovik::currentPlayer = 0;
  std::memset(tovik::capturedMatrices, 0, sizeof tovik::capturedMatrices);
  std::fill(std::begin(tovik::trackerSlots), std::end(tovik::trackerSlots), nullptr);
  std::memset(tovik::standardAnimationTable, 0, sizeof tovik::standardAnimationTable);
  std::memset(tovik::metalAnimationTable, 0, sizeof tovik::metalAnimationTable);
  tovik::ModelSlotMap::clear();
}

// The routines that passCalls accepts as work of a draw callback; any other routine ends the run
// it collects.
bool isCallbackCall(HostRoutine routine) {
  return routine == HostRoutine::rotateX || routine == HostRoutine::transformPoint ||
         routine == HostRoutine::transformDirection || routine == HostRoutine::drawChunkModel;
}

}  // namespace

// Links the nodes into a tree under root, with pointers between members, so the scene has to stay
// at its address once built. The offsets and angles differ from node to node, which makes a matrix
// taken from the wrong node show up: slot15 and slot16, for example, lie at x 1.5 and -1.5.
CharacterScene::CharacterScene() {
  place(root, {0, 0, 0}, 0, 0, 0);
  // Has to follow place, which gives every node a model; the root only carries the tree and draws
  // nothing.
  root.node.model = nullptr;
  place(lean, {0, 4, 0}, 0x0400, 0, 0);
  place(leanChild, {0, 2, 1}, 0, 0, 0x0800);
  place(lean419, {0, 6, 0}, 0, 0x0200, 0);
  place(slot23, {1, 5, 0}, 0, 0x1000, 0);
  place(slot11, {-1, 5, 0}, 0x0100, 0, 0);
  place(slot12, {2, 3, 0.5f}, 0, 0, 0x0300);
  place(slot3, {0, 3, -1}, 0, 0x2000, 0);
  place(slot15, {1.5f, 1, 2}, 0x1800, 0x0C00, 0);
  place(slot16, {-1.5f, 1, 2}, 0, 0x3000, 0x0600);
  place(slot21, {0, 2, -2}, 0x0200, 0, 0);
  place(tail, {0, 0, -1.5f}, 0x0A00, 0, 0);
  place(extra26, {0.25f, 0, 0}, 0, 0, 0);
  place(extra14, {0, 0.5f, 0}, 0, 0, 0);
  place(extra13, {0, 0, 0.75f}, 0, 0, 0);
  place(working, {0, 0, 0}, 0, 0, 0);

  // lean and the slot nodes are siblings under root, with tail one level down under slot21.
  // extra26, extra14, extra13 and working are not linked in, so walking the tree does not reach
  // them.
  root.node.child = &lean.node;
  lean.node.child = &leanChild.node;
  lean.node.sibling = &lean419.node;
  lean419.node.sibling = &slot23.node;
  slot23.node.sibling = &slot11.node;
  slot11.node.sibling = &slot12.node;
  slot12.node.sibling = &slot3.node;
  slot3.node.sibling = &slot15.node;
  slot15.node.sibling = &slot16.node;
  slot16.node.sibling = &slot21.node;
  slot21.node.child = &tail.node;

  instance.sourceNode = &tail.node;
  instance.workingNode = &working.node;
  tracker.instance = &instance;

  // The three actions share one tree and differ only in address, so a recorded action pointer
  // tells which one was chosen.
  tableAction = {&root.node, nullptr};
  overrideAction = {&root.node, nullptr};
  alternateAction = {&root.node, nullptr};
}

// Kept apart from the constructor because SetUp empties the slot map once the scene already
// exists.
void CharacterScene::assignSlots() {
  using tovik::ModelSlotMap;
  ModelSlotMap::node(2) = &lean.node;
  ModelSlotMap::node(419) = &lean419.node;
  ModelSlotMap::node(23) = &slot23.node;
  ModelSlotMap::node(11) = &slot11.node;
  ModelSlotMap::node(12) = &slot12.node;
  ModelSlotMap::node(3) = &slot3.node;
  ModelSlotMap::node(15) = &slot15.node;
  ModelSlotMap::node(16) = &slot16.node;
  ModelSlotMap::node(21) = &slot21.node;
  ModelSlotMap::node(26) = &extra26.node;
  ModelSlotMap::node(14) = &extra14.node;
  ModelSlotMap::node(13) = &extra13.node;
}

void DrawingTest::SetUp() {
  std::string error;
  ASSERT_TRUE(refhost::resetHost(error)) << error;
  clearPluginState();
  scene.assignSlots();
  for (tovik::AnimationEntry& entry : tovik::standardAnimationTable)
    entry.action = &scene.tableAction;
  for (tovik::AnimationEntry& entry : tovik::metalAnimationTable) entry.action = &scene.tableAction;
  // Entry 32 of both tables gets its own action so that a test can recognise it; this must come
  // after the loops, which would overwrite it.
  tovik::standardAnimationTable[32].action = &scene.overrideAction;
  tovik::metalAnimationTable[32].action = &scene.overrideAction;

  player = refhost::players().add(0);
  ASSERT_NE(player, nullptr);
  entity = player->entity;
  character = player->character;
  character->animationTable = tovik::standardAnimationTable;
  character->alternateAction = &scene.alternateAction;
  // Last, so that a test starts with a record free of set-up calls.
  clearRecord();
}

void DrawingTest::TearDown() {
  // The scene dies with the test: nothing of the plug-in may keep pointing into it.
  std::string error;
  // Not fatal, so the plug-in's pointers are cleared even when the host fails to reset.
  EXPECT_TRUE(refhost::resetHost(error)) << error;
  clearPluginState();
}

void DrawingTest::clearRecord() { refhost::recorder().reset(); }

const std::vector<RoutineCall>& DrawingTest::calls() { return refhost::recorder().current().calls; }

const std::vector<DrawRecord>& DrawingTest::draws() { return refhost::recorder().current().draws; }

std::vector<const RoutineCall*> DrawingTest::callsOf(HostRoutine routine) {
  std::vector<const RoutineCall*> found;
  for (const RoutineCall& call : calls()) {
    if (call.routine == routine) found.push_back(&call);
  }
  return found;
}

std::vector<const DrawRecord*> DrawingTest::drawsOf(const void* model) {
  std::vector<const DrawRecord*> found;
  for (const DrawRecord& draw : draws()) {
    if (draw.model == model) found.push_back(&draw);
  }
  return found;
}

// Any count other than one is reported as a failure, but a matrix is still returned: the first
// draw's, or a value-initialised one if there was no draw.
Matrix4 DrawingTest::matrixOfOnlyDraw(const SceneNode& node) {
  const auto found = drawsOf(&node.model);
  EXPECT_EQ(found.size(), 1u);
  return found.empty() ? Matrix4{} : found.front()->matrix;
}

// Finds the first drawAction whose word 4 is this callback and gathers the callback routines
// directly after it. The run stops at the first other routine, so a later pass with the same
// callback is not included; no matching pass gives an empty result.
std::vector<const RoutineCall*> DrawingTest::passCalls(tovik::DrawModelRoutine drawModel) {
  std::vector<const RoutineCall*> found;
  const auto& all = calls();
  auto call = std::find_if(all.begin(), all.end(), [drawModel](const RoutineCall& c) {
    return c.routine == HostRoutine::drawAction && c.words[4] == wordOf(drawModel);
  });
  if (call == all.end()) return found;
  for (++call; call != all.end() && isCallbackCall(call->routine); ++call) {
    found.push_back(&*call);
  }
  return found;
}

std::vector<HostRoutine> DrawingTest::routineSequence() {
  std::vector<HostRoutine> sequence;
  for (const RoutineCall& call : calls()) sequence.push_back(call.routine);
  return sequence;
}

// The run must be unbroken: A, B is found in X, A, B but not in A, X, B.
bool DrawingTest::containsRun(const std::vector<HostRoutine>& sequence,
                              std::initializer_list<HostRoutine> expected) {
  return std::search(sequence.begin(), sequence.end(), expected.begin(), expected.end()) !=
         sequence.end();
}

// Reads 16 floats from the pointer, so it must lead to a whole matrix.
Matrix4 toMatrix4(const float* matrix) {
  Matrix4 copy;
  std::copy_n(matrix, 16, copy.begin());
  return copy;
}

uint32_t wordOf(const void* pointer) { return refhost::callWord(pointer); }

// A function pointer does not convert to const void* by itself, so callbacks need this overload,
// which keeps the low 32 bits of the address.
uint32_t wordOf(void (*routine)(tovik::ChunkModel*)) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(routine));
}

}  // namespace drawing_test
