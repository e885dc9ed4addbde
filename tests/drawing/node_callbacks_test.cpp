/*
 * Displays a player over the small character tree and checks what the node callbacks do while the
 * host walks that tree. Two passes are examined: the visible one, whose recorded draws give the
 * matrix of each node, and the tracking one, which writes foot vectors and the tracker's position.
 * Those recorded matrices serve as expected values for whatever the callbacks stored. Most tests
 * first repoint entries of the slot map, fill the outputs with marker values or change the action,
 * then display and look at what changed.
 */
#include "drawing/node_callbacks.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "catalogue/model_slot_map.hpp"
#include "drawing/after_images.hpp"
#include "drawing/player_display.hpp"
#include "host/host_variables.hpp"
#include "refhost/routines/character_routines.hpp"
#include "conventions/posing.hpp"
#include "refhost/game/scheduler.hpp"
#include "tests/drawing/drawing_fixture.hpp"

namespace drawing_test {
namespace {

using tovik::HostObject;
using tovik::ModelSlotMap;
using tovik::Vector3;

constexpr int16_t kLean = -1200;  // negative, so the sign of the handed-on angle shows

// Each argument is evaluated once into a local, and the components are compared exactly. A braced
// Vector3 needs parentheses around it when passed, or the preprocessor would split it at its
// commas.
#define EXPECT_VECTOR_EQ(actual, expected) \
  do {                                     \
    const Vector3 a_ = (actual);           \
    const Vector3 e_ = (expected);         \
    EXPECT_EQ(a_.x, e_.x);                 \
    EXPECT_EQ(a_.y, e_.y);                 \
    EXPECT_EQ(a_.z, e_.z);                 \
  } while (false)

// The callbacks run inside the host's hostDrawAction, which only the display calls: each test
// displays a player whose lean is held at kLean (a held frame leaves smoothedLean alone).
class NodeCallbacks : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    // The base set-up lays the host afresh, so the held flag and the lean have to be set after it.
    refhost::frameHeldFlag() = true;
    tovik::smoothedLean[0] = kLean;
  }

  void display() { tovik::displayPlayer(player->object); }

  // Counts the lean rotations of one pass, which is found by the callback that its drawAction call
  // was given.
  static std::size_t leanCalls(tovik::DrawModelRoutine pass) {
    const auto made = passCalls(pass);
    return static_cast<std::size_t>(
        std::count_if(made.begin(), made.end(), [](const RoutineCall* c) {
          // Word 0 being zero selects the current matrix, as opposed to a local transform. The
          // angle is logged as a sign-extended word, so -1200 appears as 0xFFFFFB50; an angle cut
          // to sixteen bits, 0x0000FB50, would not match.
          return c->routine == HostRoutine::rotateX && c->words[0] == 0 &&
                 c->words[1] == static_cast<uint32_t>(int32_t{kLean});
        }));
  }
  static std::size_t visibleLeans() { return leanCalls(&tovik::drawModelCallback); }
  static std::size_t trackingLeans() { return leanCalls(&tovik::skipModelCallback); }

  static Matrix4 rotatedX(Matrix4 m, int32_t angle) {
    refhost::rotateMatrixX(m.data(), angle);
    return m;
  }

  // Gives the matrix expected at a child: the parent's matrix followed by the child's own
  // transform. The parent is taken by value, so the caller's matrix stays as it was.
  static Matrix4 below(Matrix4 parent, const SceneNode& child) {
    refhost::applyNodeTransform(parent.data(), refhost::readNodeTransform(child.node));
    return parent;
  }

  static Vector3 originOf(const Matrix4& m) { return refhost::transformPoint(m.data(), {0, 0, 0}); }
};

TEST_F(NodeCallbacks, LeanTurnsSlotsTwoAnd419OnlyInActionTwoInBothPasses) {
  // The value 0x82 shares its low bits with 2, so it shows that the whole action byte is compared
  // and not a masked part.
  for (uint8_t action : {0, 1, 2, 3, 0x82}) {
    SCOPED_TRACE(static_cast<int>(action));
    entity->action = action;
    clearRecord();
    display();
    // Two rotations are expected in action 2, one at the node of slot 2 and one at the node of
    // slot 419.
    const std::size_t expected = action == 2 ? 2 : 0;
    EXPECT_EQ(visibleLeans(), expected);
    EXPECT_EQ(trackingLeans(), expected);
  }
}

TEST_F(NodeCallbacks, LeanTurnsTheNodeAndEverythingBelowIt) {
  entity->action = 0;
  display();
  const Matrix4 upright = matrixOfOnlyDraw(scene.lean);
  const Matrix4 upright419 = matrixOfOnlyDraw(scene.lean419);
  const Matrix4 uprightSibling = matrixOfOnlyDraw(scene.slot23);

  entity->action = 2;
  clearRecord();
  display();
  const Matrix4 leaning = matrixOfOnlyDraw(scene.lean);
  // The lean comes after the node's own transform, so the leaning matrix is the upright one turned
  // once more about its own x axis.
  EXPECT_EQ(leaning, rotatedX(upright, kLean));
  EXPECT_NE(leaning, upright);
  EXPECT_EQ(matrixOfOnlyDraw(scene.leanChild), below(leaning, scene.leanChild));
  EXPECT_EQ(matrixOfOnlyDraw(scene.lean419), rotatedX(upright419, kLean));
  EXPECT_EQ(matrixOfOnlyDraw(scene.slot23), uprightSibling) << "siblings are not turned";
}

TEST_F(NodeCallbacks, NodeOfBothLeanSlotsIsTurnedOncePerVisit) {
  // Slots 2 and 419 now name the same node, and the former node of slot 419 is in neither slot. A
  // count of 2 would mean that both slots were applied to one visit.
  ModelSlotMap::node(419) = &scene.lean.node;
  entity->action = 2;
  display();
  EXPECT_EQ(visibleLeans(), 1u);
  EXPECT_EQ(trackingLeans(), 1u);
}

TEST_F(NodeCallbacks, LeanUsesTheDisplayedPlayersActionAndLean) {
  refhost::Player* other = refhost::players().add(1);
  ASSERT_NE(other, nullptr);
  other->character->animationTable = tovik::standardAnimationTable;
  entity->action = 2;         // player 0 would lean
  other->entity->action = 0;  // player 1 does not
  clearRecord();
  tovik::displayPlayer(other->object);
  EXPECT_EQ(visibleLeans(), 0u);

  other->entity->action = 2;
  // Player 1 gets a lean different from player 0's -1200, so the angle in the record tells whose
  // entry was read.
  tovik::smoothedLean[1] = 300;
  clearRecord();
  tovik::displayPlayer(other->object);
  const auto made = passCalls(&tovik::drawModelCallback);
  const auto leans = std::count_if(made.begin(), made.end(), [](const RoutineCall* c) {
    return c->routine == HostRoutine::rotateX && c->words[1] == 300u;
  });
  EXPECT_EQ(leans, 2);
}

TEST_F(NodeCallbacks, CapturesTheMatricesOfSlots23And11And12) {
  display();
  EXPECT_EQ(toMatrix4(tovik::capturedMatrices[tovik::kCapturedAtBack]),
            matrixOfOnlyDraw(scene.slot23));
  EXPECT_EQ(toMatrix4(tovik::capturedMatrices[tovik::kCapturedAtLeftHand]),
            matrixOfOnlyDraw(scene.slot11));
  EXPECT_EQ(toMatrix4(tovik::capturedMatrices[tovik::kCapturedAtRightHand]),
            matrixOfOnlyDraw(scene.slot12));
}

TEST_F(NodeCallbacks, NodeOfSlots23And11IsCapturedOnlyAs23) {
  ModelSlotMap::node(11) = &scene.slot23.node;
  // The 48 floats are three matrices of sixteen. The marker 9 tells a matrix that was left alone
  // from one that was written.
  std::fill_n(&tovik::capturedMatrices[0][0], 48, 9.0f);
  display();
  EXPECT_EQ(toMatrix4(tovik::capturedMatrices[tovik::kCapturedAtBack]),
            matrixOfOnlyDraw(scene.slot23));
  Matrix4 untouched;
  untouched.fill(9.0f);
  EXPECT_EQ(toMatrix4(tovik::capturedMatrices[tovik::kCapturedAtLeftHand]), untouched);
}

TEST_F(NodeCallbacks, LeanSlotWinsOverACaptureOrTrackingSlotOfTheSameNode) {
  // The node of slot 2 now also stands for slots 12 and 15, whose usual nodes are no longer in the
  // map. Nothing else can therefore write the right-hand matrix or the left foot's point.
  ModelSlotMap::node(12) = &scene.lean.node;
  ModelSlotMap::node(15) = &scene.lean.node;
  std::fill_n(&tovik::capturedMatrices[0][0], 48, 9.0f);
  character->leftFootPoint = {-4, -4, -4};
  entity->action = 0;  // matched as a lean slot even when no lean applies
  display();
  EXPECT_EQ(tovik::capturedMatrices[tovik::kCapturedAtRightHand][0], 9.0f);
  EXPECT_VECTOR_EQ(character->leftFootPoint, (Vector3{-4, -4, -4}));
}

TEST_F(NodeCallbacks, SlotOutsideThePosedTreeKeepsItsCapturedMatrix) {
  ModelSlotMap::node(12) = &scene.extra14.node;  // a node the pass never reaches
  std::fill_n(&tovik::capturedMatrices[0][0], 48, 9.0f);
  display();
  EXPECT_EQ(tovik::capturedMatrices[tovik::kCapturedAtRightHand][0], 9.0f);
  EXPECT_EQ(tovik::capturedMatrices[tovik::kCapturedAtRightHand][15], 9.0f);
}

// A pass compares with the nodes the map holds when the pass begins, also after an earlier
// pass saw other nodes: a display, and an after-image drawn without a display before it.
TEST_F(NodeCallbacks, EachPassSeesTheSlotsAsTheMapHoldsThemThen) {
  // This first display runs passes with the full map, so nodes remembered from it would show up in
  // the later checks.
  display();
  ModelSlotMap::node(23) = nullptr;
  ModelSlotMap::node(12) = &scene.slot11.node;  // captured as slot 11, which comes first
  std::fill_n(&tovik::capturedMatrices[0][0], 48, 9.0f);
  clearRecord();
  display();
  EXPECT_EQ(tovik::capturedMatrices[tovik::kCapturedAtBack][0], 9.0f);
  EXPECT_EQ(tovik::capturedMatrices[tovik::kCapturedAtRightHand][0], 9.0f);
  EXPECT_EQ(toMatrix4(tovik::capturedMatrices[tovik::kCapturedAtLeftHand]),
            matrixOfOnlyDraw(scene.slot11));

  HostObject* spawner = refhost::scheduler().spawn(2, 4, tovik::afterImageSpawner);
  ASSERT_NE(spawner, nullptr);
  // One remaining image is enough; the spawner is then called directly, and the image it made is
  // found among the live objects by its main routine.
  spawner->entity->remainingCount = 1;
  tovik::afterImageSpawner(spawner);
  HostObject* image = nullptr;
  for (HostObject* object : refhost::scheduler().liveObjects()) {
    if (refhost::scheduler().mainRoutine(object) == tovik::afterImageMain) image = object;
  }
  ASSERT_NE(image, nullptr);
  // The map changes after the image was spawned and before it is drawn, so the matrices checked
  // below depend on the map being read at draw time.
  ModelSlotMap::node(23) = &scene.slot23.node;
  ModelSlotMap::node(11) = nullptr;
  ModelSlotMap::node(12) = &scene.slot12.node;
  std::fill_n(&tovik::capturedMatrices[0][0], 48, 9.0f);
  clearRecord();
  tovik::afterImageDisplay(image);
  EXPECT_EQ(toMatrix4(tovik::capturedMatrices[tovik::kCapturedAtBack]),
            matrixOfOnlyDraw(scene.slot23));
  EXPECT_EQ(tovik::capturedMatrices[tovik::kCapturedAtLeftHand][0], 9.0f);
  EXPECT_EQ(toMatrix4(tovik::capturedMatrices[tovik::kCapturedAtRightHand]),
            matrixOfOnlyDraw(scene.slot12));
}

TEST_F(NodeCallbacks, TrackingWritesPointsAndDirectionsOfSlots15And16WithoutATracker) {
  entity->rotationY = 0x2345;
  entity->position = {4, 5, 6};
  display();
  const Matrix4 at15 = matrixOfOnlyDraw(scene.slot15);
  const Matrix4 at16 = matrixOfOnlyDraw(scene.slot16);
  EXPECT_VECTOR_EQ(character->leftFootPoint, originOf(at15));
  EXPECT_VECTOR_EQ(character->leftFootDirection,
                   refhost::transformDirection(at15.data(), {0, 0, 1}));
  EXPECT_VECTOR_EQ(character->rightFootPoint, originOf(at16));
  EXPECT_VECTOR_EQ(character->rightFootDirection,
                   refhost::transformDirection(at16.data(), {0, 0, -1}));
  // The vectors were written by the tracking pass itself.
  std::size_t points = 0;
  // With no tracker entered, slot 3 adds no point transform, which leaves one for each foot.
  for (const RoutineCall* call : passCalls(&tovik::skipModelCallback)) {
    if (call->routine == HostRoutine::transformPoint) ++points;
  }
  EXPECT_EQ(points, 2u);
}

TEST_F(NodeCallbacks, TrackingFeedsTheTrackerOnlyWhenItHasAnInstance) {
  tovik::trackerSlots[0] = &scene.tracker;
  // The marker shows that a display writes the current position and leaves the previous one alone.
  scene.tracker.previousPosition = {-7, -7, -7};
  display();
  EXPECT_VECTOR_EQ(scene.tracker.currentPosition, originOf(matrixOfOnlyDraw(scene.slot3)));
  EXPECT_VECTOR_EQ(scene.tracker.previousPosition, (Vector3{-7, -7, -7}));

  scene.tracker.instance = nullptr;
  scene.tracker.currentPosition = {-8, -8, -8};
  clearRecord();
  display();
  EXPECT_VECTOR_EQ(scene.tracker.currentPosition, (Vector3{-8, -8, -8}));
}

TEST_F(NodeCallbacks, TrackingWritesIntoTheDisplayedPlayersRecords) {
  refhost::Player* other = refhost::players().add(1);
  ASSERT_NE(other, nullptr);
  other->character->animationTable = tovik::standardAnimationTable;
  // The tracker is entered for player 0 while player 1 is displayed. Both share the same tree, so
  // only the choice of records keeps player 0's tracker and foot point at their markers.
  tovik::trackerSlots[0] = &scene.tracker;
  scene.tracker.currentPosition = {-8, -8, -8};
  character->leftFootPoint = {-4, -4, -4};
  clearRecord();
  tovik::displayPlayer(other->object);
  EXPECT_VECTOR_EQ(scene.tracker.currentPosition, (Vector3{-8, -8, -8}));
  EXPECT_VECTOR_EQ(character->leftFootPoint, (Vector3{-4, -4, -4}));
  EXPECT_VECTOR_EQ(other->character->leftFootPoint, originOf(matrixOfOnlyDraw(scene.slot15)));
}

}  // namespace
}  // namespace drawing_test
