/*
 * Runs the whole display of a player and checks both the sequence of host calls it makes and the
 * state it leaves behind. The cases follow a display from start to end: lean smoothing, visibility
 * test, render state, state refresh, texture list, transform, the visible and tracking passes, and
 * the extra models. Helpers cut the recorded calls into these stages, so a test usually sets a few
 * fields, clears the record, displays and examines one stage. Lean history, the cached value and
 * the captured matrices outlive a single display, which is why tests that loop reset them or
 * account for them.
 */
#include "drawing/player_display.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <ostream>
#include <string>

#include "catalogue/model_slot_map.hpp"
#include "host/host_variables.hpp"
#include "refhost/routines/character_routines.hpp"
#include "refhost/routines/image.hpp"
#include "refhost/routines/matrix_stack.hpp"
#include "conventions/posing.hpp"
#include "refhost/routines/render_state.hpp"
#include "refhost/game/visibility.hpp"
#include "tests/drawing/drawing_fixture.hpp"

namespace drawing_test {
namespace {

using tovik::displayPlayer;
using tovik::smoothedLean;

// The host record keeps arguments as 32-bit words, so floats are compared by their bits and have
// to match exactly.
uint32_t bitsOf(float value) { return std::bit_cast<uint32_t>(value); }

class PlayerDisplay : public DrawingTest {
 protected:
  void display() { displayPlayer(player->object); }

  // A y rotation whose first update gives the lean difference d: the first update compares
  // against the zero entry two places back, so d = 0 - y.
  static int32_t firstUpdateRotationFor(int32_t d) { return (-d) & 0xFFFF; }

  // The calls that build the character's transform: after the texture list, before the push.
  static std::vector<const RoutineCall*> transformCalls() {
    // Collects from the call after the texture list up to the first push. The pointers refer to
    // elements of the recorded calls, so they must be used before the next display or clearRecord.
    // The result is empty when no texture list was set.
    std::vector<const RoutineCall*> found;
    bool inside = false;
    for (const RoutineCall& call : calls()) {
      if (call.routine == HostRoutine::setTexlist) {
        inside = true;
      } else if (call.routine == HostRoutine::pushMatrix) {
        break;
      } else if (inside) {
        found.push_back(&call);
      }
    }
    return found;
  }

  static std::vector<const RoutineCall*> rotationCallsOnTransform() {
    std::vector<const RoutineCall*> found;
    for (const RoutineCall* call : transformCalls()) {
      if (call->routine == HostRoutine::rotateX || call->routine == HostRoutine::rotateY ||
          call->routine == HostRoutine::rotateZ) {
        found.push_back(call);
      }
    }
    return found;
  }

  // Lists the Action given to each drawAction call in order, so a normal display yields two
  // entries, the visible pass first and the tracking pass second.
  static std::vector<uint32_t> actionsDrawn() {
    std::vector<uint32_t> actions;
    for (const RoutineCall* call : callsOf(HostRoutine::drawAction))
      actions.push_back(call->words[0]);
    return actions;
  }

  static std::size_t nodeTreeDraws() { return callsOf(HostRoutine::drawNodeTree).size(); }

  static uint32_t texlistSet() {
    const auto set = callsOf(HostRoutine::setTexlist);
    // EXPECT is used because ASSERT cannot return from a function with a result. The empty case is
    // handled below so that front() is not called on an empty vector.
    EXPECT_EQ(set.size(), 1u);
    return set.empty() ? 0 : set.front()->words[0];
  }
};

// --- Lean ---------------------------------------------------------------------------------

struct LeanCase {
  const char* name;
  int32_t d;              // earlier angle minus current angle
  int16_t firstSmoothed;  // smoothedLean after one update from 0: a quarter of the target
};

// Names the case in test listings instead of its bytes.
void PrintTo(const LeanCase& c, std::ostream* out) { *out << c.name; }

class LeanTarget : public PlayerDisplay, public ::testing::WithParamInterface<LeanCase> {};

TEST_P(LeanTarget, FirstUpdateMovesAQuarterOfTheClampedSixteenBitTarget) {
  const LeanCase& c = GetParam();
  entity->rotationY = firstUpdateRotationFor(c.d);
  display();
  EXPECT_EQ(smoothedLean[0], c.firstSmoothed);
  // The history stores the angle of this update in sixteen bits at the old index, and the index
  // then moves on by one.
  EXPECT_EQ(tovik::angleHistory[0][0], static_cast<uint16_t>(entity->rotationY));
  EXPECT_EQ(tovik::angleHistoryIndex[0], 1);
}

// The target is four times the difference, cut to a signed sixteen-bit value and then clamped to
// 7424 either way; one update from 0 moves a quarter of it. So 0x4000 becomes 0x10000 and is cut
// to 0, while 0x3000 becomes 0xC000, which is -16384, clamps to -7424 and gives -1856. A
// difference of 1857 makes 7428, clamps to 7424 and gives 1856. The case names become parts of
// test names, so they hold letters and digits without spaces.
INSTANTIATE_TEST_SUITE_P(
    PlayerDisplay, LeanTarget,
    ::testing::Values(LeanCase{"QuarterTurnShiftsOutOfSixteenBits", 0x4000, 0},
                      LeanCase{"QuarterOfLimitReachesLimitExactly", 7424 / 4, 7424 / 4},
                      LeanCase{"OneAboveClampsToLimit", 7424 / 4 + 1, 7424 / 4},
                      LeanCase{"OneBelowNegativeClampsToNegativeLimit", -(7424 / 4) - 1,
                               -(7424 / 4)},
                      LeanCase{"ShiftedIntoSignBitIsNegative", 0x3000, -(7424 / 4)},
                      LeanCase{"SmallDifference", 100, 100}, LeanCase{"SmallestNonZeroStep", 1, 1}),
    [](const ::testing::TestParamInfo<LeanCase>& param) { return std::string(param.param.name); });

TEST_F(PlayerDisplay, FirstTwoUpdatesCompareAgainstZeroThenAgainstTwoUpdatesBefore) {
  const int32_t y = firstUpdateRotationFor(7424 / 4);
  entity->rotationY = y;
  display();
  EXPECT_EQ(smoothedLean[0], 1856);
  display();  // again against the zero entry 255: target 7424, step (7424 - 1856) / 4
  EXPECT_EQ(smoothedLean[0], 1856 + 1392);
  display();  // against the first update's own angle: difference 0, target 0
  // The third update sits at index 2 and compares with entry 0, which holds the same angle. The
  // target is 0, so the lean of 3248 falls by a quarter, 812, to 2436.
  EXPECT_EQ(smoothedLean[0], 3248 - 812);
  EXPECT_EQ(tovik::angleHistoryIndex[0], 3);
}

// The step is the remaining distance divided by four in whole numbers, so a distance of 1, 2 or 3
// gives a step of 0 and the lean stops there. A distance of 4 would still move it by 1.
TEST_F(PlayerDisplay, LeanStaysOneToThreeShortOfTheTarget) {
  for (int sign : {1, -1}) {
    for (int16_t shortBy = 1; shortBy <= 3; ++shortBy) {
      SCOPED_TRACE(testing::Message() << "sign " << sign << ", short by " << shortBy);
      // History and index start from zero in each round, because the rotations below count on zero
      // entries behind the first two updates.
      std::memset(tovik::angleHistory, 0, sizeof tovik::angleHistory);
      tovik::angleHistoryIndex[0] = 0;
      const auto start = static_cast<int16_t>(sign * (7424 - shortBy));
      smoothedLean[0] = start;
      // Every update turns so that the entry two back differs by a quarter of the limit: the
      // target stays at the limit with the given sign.
      for (int update = 0; update < 6; ++update) {
        // Updates 0 and 1 turn by 1856, updates 2 and 3 by 3712, updates 4 and 5 by 5568, against
        // the sign. Each therefore differs by 1856 from the entry two back, and four times 1856 is
        // the limit of 7424.
        entity->rotationY = (-sign * 1856 * (update / 2 + 1)) & 0xFFFF;
        display();
        EXPECT_EQ(smoothedLean[0], start) << "update " << update;
      }
    }
  }
}

TEST_F(PlayerDisplay, LeanTargetIsZeroOnlyWhileComparedValueExceedsLimit) {
  struct Case {
    float compared;
    int16_t expected;
  };
  // With a limit of 1, only 2 exceeds it and forces the target to 0. The equal value 1 still
  // leans, which fixes the comparison as strictly greater. The rotation asks for the full target
  // of 7424, so a permitted lean reads 1856.
  for (const Case c : {Case{2.0f, 0}, Case{1.0f, 1856}, Case{0.5f, 1856}}) {
    SCOPED_TRACE(c.compared);
    std::memset(tovik::angleHistory, 0, sizeof tovik::angleHistory);
    tovik::angleHistoryIndex[0] = 0;
    smoothedLean[0] = 0;
    character->limit = 1.0f;
    character->comparedValue = c.compared;
    entity->rotationY = firstUpdateRotationFor(1856);
    display();
    EXPECT_EQ(smoothedLean[0], c.expected);
  }
}

TEST_F(PlayerDisplay, HeldFrameKeepsLeanStateAndStepsTheHeldFrame) {
  refhost::Player* third = refhost::players().add(3);
  ASSERT_NE(third, nullptr);
  third->character->animationTable = tovik::standardAnimationTable;
  refhost::frameHeldFlag() = true;
  // Index 7 and lean 500 are values that an update would change, and the rotation 0x1234 would be
  // stored in entry 7, which has to stay 0.
  tovik::angleHistoryIndex[3] = 7;
  smoothedLean[3] = 500;
  third->entity->rotationY = 0x1234;
  clearRecord();

  displayPlayer(third->object);

  EXPECT_EQ(tovik::angleHistory[3][7], 0);
  EXPECT_EQ(tovik::angleHistoryIndex[3], 7);
  EXPECT_EQ(smoothedLean[3], 500);
  EXPECT_EQ(tovik::currentPlayer, 3);
  const auto steps = callsOf(HostRoutine::heldFrameStep);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0]->words[0], wordOf(third->entity));
  EXPECT_EQ(steps[0]->words[1], wordOf(&third->character->heldFrameField));
  // The step comes last, after everything that was drawn, and it gets the entity and the address
  // of a field inside the CharacterRecord.
  EXPECT_EQ(calls().back().routine, HostRoutine::heldFrameStep);

  refhost::frameHeldFlag() = false;
  clearRecord();
  displayPlayer(third->object);
  EXPECT_TRUE(callsOf(HostRoutine::heldFrameStep).empty());
  // Once the hold is lifted, the history goes on from where it stood, from index 7 to 8.
  EXPECT_EQ(tovik::angleHistoryIndex[3], 8);
}

// --- Visibility, render state, refresh ------------------------------------------------------

TEST_F(PlayerDisplay, InvisiblePlayerBecomesCurrentAndNothingElseRuns) {
  refhost::Player* second = refhost::players().add(2);
  ASSERT_NE(second, nullptr);
  second->entity->position = {100, 0, 0};
  // The hidden box encloses the second player's position at x 100, so the visibility test fails
  // for that player.
  refhost::viewVolume().hide({{90, -10, -10}, {110, 10, 10}});
  refhost::watchedValueRecord().value = 5;  // a refresh would be due if it got that far
  refhost::frameHeldFlag() = true;          // and so would the held-frame step
  clearRecord();

  displayPlayer(second->object);

  EXPECT_EQ(tovik::currentPlayer, 2);
  // The first frame-held query belongs to the lean stage, which precedes the visibility test.
  // ASSERT is needed here because calls()[1] is read next.
  ASSERT_EQ(routineSequence(),
            (std::vector<HostRoutine>{HostRoutine::isFrameHeld, HostRoutine::isSphereVisible}));
  const RoutineCall& test = calls()[1];
  EXPECT_EQ(test.words[0], wordOf(&second->entity->position));
  EXPECT_EQ(test.words[1], bitsOf(15.0f));
  EXPECT_EQ(tovik::hostWatchedCache, 0);
}

TEST_F(PlayerDisplay, RenderStateIsSetAndRestoredAroundABalancedDraw) {
  // The values 1 and 0x80 must both select mode 4, which shows that the byte is tested for being
  // nonzero and not for one bit.
  for (uint8_t select : {0, 1, 0x80}) {
    SCOPED_TRACE(static_cast<int>(select));
    tovik::hostDrawModeSelect = select;
    clearRecord();
    display();
    const auto& all = calls();
    // Ten calls are the least that keep the indices 2 to 5 and the last five within the record and
    // apart from each other.
    ASSERT_GE(all.size(), 10u);
    // Calls 0 and 1 are the frame-held query and the visibility test, so the render state starts
    // at index 2.
    EXPECT_EQ(all[2].routine, HostRoutine::setDrawFlag);
    EXPECT_EQ(all[2].words[0], 1u);
    EXPECT_EQ(all[3].routine, HostRoutine::renderStateBegin);
    EXPECT_EQ(all[4].routine, HostRoutine::setRenderFlags);
    EXPECT_EQ(all[4].words[0], 0u);
    EXPECT_EQ(all[4].words[1], 0x80000u);
    EXPECT_EQ(all[5].routine, HostRoutine::setDrawMode);
    EXPECT_EQ(all[5].words[0], select != 0 ? 4u : 2u);

    const std::size_t n = all.size();
    // The closing calls are counted from the end, since the number of draw calls in between
    // depends on the scene.
    EXPECT_EQ(all[n - 5].routine, HostRoutine::setDrawMode);
    EXPECT_EQ(all[n - 5].words[0], 0u);
    EXPECT_EQ(all[n - 4].routine, HostRoutine::clearConstantMaterial);
    EXPECT_EQ(all[n - 3].routine, HostRoutine::renderStateEnd);
    EXPECT_EQ(all[n - 2].routine, HostRoutine::displayFinish);
    EXPECT_EQ(all[n - 1].routine, HostRoutine::isFrameHeld);

    // One matrix left on the stack with no faults means that each push was matched by a pop. Both
    // depth counters back at 0 say the same of the begin and end calls.
    EXPECT_EQ(refhost::matrixStack().size(), 1u);
    EXPECT_EQ(refhost::matrixStack().faults(), 0u);
    EXPECT_EQ(refhost::renderState().renderStateDepth, 0);
    EXPECT_EQ(refhost::renderState().drawDepth, 0);
    EXPECT_EQ(tovik::hostNodeCallback, nullptr);
  }
}

TEST_F(PlayerDisplay, WatchedValueChangeRefreshesTwiceAndIsCached) {
  refhost::watchedValueRecord().value = 77;
  display();
  auto refreshes = callsOf(HostRoutine::characterStateRefresh);
  ASSERT_EQ(refreshes.size(), 2u);
  // The two refreshes are logged with detail 2 and then 0, and refreshMode is left at 0, so their
  // order matters.
  EXPECT_EQ(refreshes[0]->detail, 2);
  EXPECT_EQ(refreshes[1]->detail, 0);
  for (const RoutineCall* call : refreshes) {
    EXPECT_EQ(call->words[0], wordOf(entity));
    EXPECT_EQ(call->words[1], wordOf(player->auxiliary));
    EXPECT_EQ(call->words[2], wordOf(character));
  }
  EXPECT_EQ(character->refreshTarget->watchedValue, 77);
  EXPECT_EQ(character->refreshMode, 0);
  EXPECT_EQ(tovik::hostWatchedCache, 77);

  // The value still equals the cached 77, so a second display has nothing to refresh.
  clearRecord();
  display();
  EXPECT_TRUE(callsOf(HostRoutine::characterStateRefresh).empty());

  // A fall to -3 refreshes as well: the test is for a difference from the cache, not for a rise,
  // and the sign survives in both copies.
  refhost::watchedValueRecord().value = -3;
  clearRecord();
  display();
  EXPECT_EQ(callsOf(HostRoutine::characterStateRefresh).size(), 2u);
  EXPECT_EQ(character->refreshTarget->watchedValue, -3);
  EXPECT_EQ(tovik::hostWatchedCache, -3);
}

TEST_F(PlayerDisplay, MetalFlagSkipsTheStateRefresh) {
  tovik::hostMetalFlag = 1;
  refhost::watchedValueRecord().value = 77;
  display();
  EXPECT_TRUE(callsOf(HostRoutine::characterStateRefresh).empty());
  // The cache is not updated either, so the value 77 still counts as a change.
  EXPECT_EQ(tovik::hostWatchedCache, 0);
  EXPECT_EQ(character->refreshTarget->watchedValue, 0);
}

TEST_F(PlayerDisplay, HiddenCharacterRefreshesButDrawsNothing) {
  // This bit leaves out the texture list, the transform and both passes, while the refresh before
  // them and the closing of the render state still run.
  entity->moreStatusBits = 0x02;
  refhost::watchedValueRecord().value = 9;
  display();
  EXPECT_EQ(callsOf(HostRoutine::characterStateRefresh).size(), 2u);
  EXPECT_TRUE(callsOf(HostRoutine::setTexlist).empty());
  EXPECT_TRUE(callsOf(HostRoutine::pushMatrix).empty());
  EXPECT_TRUE(callsOf(HostRoutine::drawAction).empty());
  EXPECT_TRUE(draws().empty());
  EXPECT_TRUE(
      containsRun(routineSequence(), {HostRoutine::setDrawMode, HostRoutine::clearConstantMaterial,
                                      HostRoutine::renderStateEnd, HostRoutine::displayFinish}));
}

// --- Texture list, transform ----------------------------------------------------------------

TEST_F(PlayerDisplay, TexlistFollowsMetalFlagThenAnimationNumber) {
  struct Case {
    uint8_t metal;
    uint16_t mode;
    uint16_t number;
    uint16_t alternateNumber;
    const tovik::HostTexlist* expected;
  };
  // Animations 134 to 145 take the alternate list, and 133 and 146 mark the two edges. The metal
  // flag goes before the number, and any nonzero value of it counts, as 0x40 shows.
  const Case cases[] = {
      {0, 0, 0, 0, &tovik::hostTexlistStandard},
      {0, 0, 133, 0, &tovik::hostTexlistStandard},
      {0, 0, 134, 0, &tovik::hostTexlistAlternate},
      {0, 0, 145, 0, &tovik::hostTexlistAlternate},
      {0, 0, 146, 0, &tovik::hostTexlistStandard},
      {1, 0, 134, 0, &tovik::hostTexlistMetal},
      {0x40, 0, 0, 0, &tovik::hostTexlistMetal},
      // Mode 2 takes the alternate animation number.
      {0, 2, 0, 140, &tovik::hostTexlistAlternate},
      {0, 2, 140, 0, &tovik::hostTexlistStandard},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "metal " << int{c.metal} << " mode " << c.mode << " anim "
                                    << c.number << "/" << c.alternateNumber);
    tovik::hostMetalFlag = c.metal;
    character->animationMode = c.mode;
    character->animationNumber = c.number;
    character->alternateAnimationNumber = c.alternateNumber;
    clearRecord();
    display();
    EXPECT_EQ(texlistSet(), wordOf(c.expected));
  }
}

TEST_F(PlayerDisplay, RotationsTestWholeFieldsAndPassLowSixteenBits) {
  struct Expected {
    HostRoutine routine;
    uint32_t angle;
  };
  struct Case {
    int32_t x, y, z;
    std::vector<Expected> rotations;
  };
  // The angle for y is 0x8000 minus the field: 0 gives 0x8000, and 0x9000 gives -0x1000, passed as
  // 0xF000. Whether a rotation is made depends on the full 32-bit value, so y 0x8000 gives no
  // call, while y 0x18000 gives -0x10000, which is not zero, and a call with angle 0. The last row
  // fixes the order z, x, y.
  const Case cases[] = {
      {0, 0x8000, 0, {}},
      {0, 0x18000, 0, {{HostRoutine::rotateY, 0}}},
      {0, 0, 0, {{HostRoutine::rotateY, 0x8000}}},
      {0x10000, 0x8000, 0, {{HostRoutine::rotateX, 0}}},
      {0, 0x8000, 0x20005, {{HostRoutine::rotateZ, 5}}},
      {-0x100, 0x8000, 0, {{HostRoutine::rotateX, 0xFF00}}},
      {0x1234,
       0x9000,
       0x100,
       {{HostRoutine::rotateZ, 0x100},
        {HostRoutine::rotateX, 0x1234},
        {HostRoutine::rotateY, 0xF000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.x << " " << c.y << " " << c.z);
    entity->rotationX = c.x;
    entity->rotationY = c.y;
    entity->rotationZ = c.z;
    clearRecord();
    display();
    const auto rotations = rotationCallsOnTransform();
    // The loop below indexes both lists with one counter, so differing sizes have to end the test
    // here.
    ASSERT_EQ(rotations.size(), c.rotations.size());
    for (std::size_t i = 0; i < rotations.size(); ++i) {
      EXPECT_EQ(rotations[i]->routine, c.rotations[i].routine);
      EXPECT_EQ(rotations[i]->words[1], c.rotations[i].angle);
      EXPECT_NE(rotations[i]->words[0], 0u) << "the local transform, not the current matrix";
    }
  }
}

TEST_F(PlayerDisplay, TransformStartsFromModelBaseAtThePositionAndIsApplied) {
  entity->position = {3, -2, 7};
  // Moving the base matrix by 10 along z tells a transform that starts from it from one that
  // starts from the identity.
  refhost::translateMatrix(tovik::hostModelBaseMatrix, 0, 0, 10);
  entity->rotationY = 0x4000;
  display();
  const auto built = transformCalls();
  ASSERT_FALSE(built.empty());
  EXPECT_EQ(built[0]->routine, HostRoutine::translate);
  EXPECT_EQ(built[0]->vector.x, 3);
  EXPECT_EQ(built[0]->vector.y, -2);
  EXPECT_EQ(built[0]->vector.z, 7);

  // The visible pass starts at M as the push and apply leave it; the tracking pass pushes M
  // itself. Both put the root (identity transform) at M, so every node sits at the same matrix
  // in both passes, which the tracked point of slot 15 shows.
  Matrix4 expected = toMatrix4(tovik::hostModelBaseMatrix);
  // The expected matrix repeats the display's order: base, position, y rotation, then the node's
  // own transform. The angle stays 0x4000 because 0x8000 - 0x4000 is the same number.
  refhost::translateMatrix(expected.data(), 3, -2, 7);
  refhost::rotateMatrixY(expected.data(), 0x4000);
  refhost::applyNodeTransform(expected.data(), refhost::readNodeTransform(scene.slot23.node));
  EXPECT_EQ(matrixOfOnlyDraw(scene.slot23), expected);
  const Matrix4 at15 = matrixOfOnlyDraw(scene.slot15);
  // Elements 12 to 14 hold the translation of the matrix, which is where the node's origin lands.
  EXPECT_EQ(character->leftFootPoint.x, at15[12]);
  EXPECT_EQ(character->leftFootPoint.y, at15[13]);
  EXPECT_EQ(character->leftFootPoint.z, at15[14]);
}

TEST_F(PlayerDisplay, AnimationFourteenAdjustmentNeedsOneOfTheLowStatusBits) {
  struct Case {
    uint16_t anim;
    uint16_t status;
    bool adjusted;
  };
  // Status 0x0100 with animation 14 shows that the adjustment looks at the two lowest bits and not
  // at any set bit, and animations 13 and 15 bracket the number.
  for (const Case c : {Case{14, 0x0001, true}, Case{14, 0x0002, true}, Case{14, 0x0003, true},
                       Case{14, 0x0100, false}, Case{14, 0x0000, false}, Case{13, 0x0003, false},
                       Case{15, 0x0003, false}}) {
    SCOPED_TRACE(testing::Message() << "anim " << c.anim << " status " << c.status);
    character->animationNumber = c.anim;
    entity->statusBits = c.status;
    clearRecord();
    display();
    const auto built = transformCalls();
    if (!c.adjusted) {
      // The counts of 1 and 6 hold only while the entity's rotations make no calls of their own,
      // which for y means a field of 0x8000.
      ASSERT_EQ(built.size(), 1u);  // the translation alone
      continue;
    }
    // After the position come a move of -1 along y, then a turn about z between moves of 5 and -5
    // along y, then a scale. The paired moves make the turn pivot on the point 5 up the y axis
    // instead of the origin. The angle 0x2000 is an eighth of a full turn of 0x10000.
    ASSERT_EQ(built.size(), 6u);
    EXPECT_EQ(built[1]->routine, HostRoutine::translate);
    EXPECT_EQ(built[1]->vector.x, 0.0f);
    EXPECT_EQ(built[1]->vector.y, -1.0f);
    EXPECT_EQ(built[1]->vector.z, 0.0f);
    EXPECT_EQ(built[2]->routine, HostRoutine::translateXYZ);
    EXPECT_EQ(built[2]->floatWord(2), 5.0f);
    EXPECT_EQ(built[3]->routine, HostRoutine::rotateZ);
    EXPECT_EQ(built[3]->words[1], 0x2000u);
    EXPECT_EQ(built[4]->routine, HostRoutine::translateXYZ);
    EXPECT_EQ(built[4]->floatWord(1), 0.0f);
    EXPECT_EQ(built[4]->floatWord(2), -5.0f);
    EXPECT_EQ(built[4]->floatWord(3), 0.0f);
    EXPECT_EQ(built[5]->routine, HostRoutine::scale);
    EXPECT_EQ(bitsOf(built[5]->vector.x), bitsOf(0.7f));
    EXPECT_EQ(bitsOf(built[5]->vector.y), bitsOf(1.1f));
    EXPECT_EQ(bitsOf(built[5]->vector.z), bitsOf(0.8f));
    // Word 0 is the matrix being changed, so all six calls must have built up the same one.
    for (const RoutineCall* call : built) EXPECT_EQ(call->words[0], built[0]->words[0]);
  }
}

// --- Action choice --------------------------------------------------------------------------

TEST_F(PlayerDisplay, OverrideToThirtyTwoNeedsStatusBitOverrideBitsAndNoMetal) {
  struct Case {
    const char* name;
    uint8_t metal;
    uint16_t status;
    uint8_t overrideBits;
    uint16_t anim;
    bool overridden;
  };
  // An override takes status bit 0x0100, at least one of the override bits 0x01 and 0x10, no metal
  // flag and an animation other than 145. The row with 0xEE sets each bit but those two, and the
  // row with 0x00FF sets each low status bit without 0x0100.
  const Case cases[] = {
      {"bit 0", 0, 0x0100, 0x01, 5, true},
      {"bit 4", 0, 0x0100, 0x10, 5, true},
      {"other override bits", 0, 0x0100, 0xEE, 5, false},
      {"no status bit", 0, 0x00FF, 0x11, 5, false},
      {"animation 145 is exempt", 0, 0x0100, 0x11, 145, false},
      {"animation 144 is not", 0, 0x0100, 0x11, 144, true},
      {"metal", 1, 0x0100, 0x11, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tovik::hostMetalFlag = c.metal;
    entity->statusBits = c.status;
    character->overrideBits = c.overrideBits;
    character->animationNumber = c.anim;
    clearRecord();
    display();
    const uint32_t expected = wordOf(c.overridden ? &scene.overrideAction : &scene.tableAction);
    // The tracking pass has to pose the same Action as the visible pass, or the tracked points
    // would not match what was drawn.
    EXPECT_EQ(actionsDrawn(), (std::vector<uint32_t>{expected, expected}));
  }
}

TEST_F(PlayerDisplay, AlternateAnimationModeDrawsTheAlternateActionWithoutOverride) {
  character->animationMode = 2;
  character->alternateAnimationNumber = 7;
  // These status and override bits would replace the Action in the normal mode, so drawing the
  // alternate Action shows that mode 2 skips the override.
  entity->statusBits = 0x0100;
  character->overrideBits = 0x11;
  character->extraModelBits = 0x1;
  display();
  const uint32_t expected = wordOf(&scene.alternateAction);
  EXPECT_EQ(actionsDrawn(), (std::vector<uint32_t>{expected, expected}));
  EXPECT_EQ(nodeTreeDraws(), 1u) << "anim 7, not 32: the extra model is drawn";
}

TEST_F(PlayerDisplay, OverrideAfterAnimationFourteenKeepsTheAdjustmentAndDropsExtraModels) {
  character->animationNumber = 14;
  // Bit 0x0001 asks for the adjustment of animation 14 and bit 0x0100 for the override. The six
  // transform calls show that the adjustment is decided on 14, before the override puts 32 in its
  // place; the extra models then see 32 and are left out despite their bits.
  entity->statusBits = 0x0101;
  character->overrideBits = 0x01;
  character->extraModelBits = 0x3;
  display();
  EXPECT_EQ(transformCalls().size(), 6u);
  EXPECT_EQ(texlistSet(), wordOf(&tovik::hostTexlistStandard));
  const uint32_t expected = wordOf(&scene.overrideAction);
  EXPECT_EQ(actionsDrawn(), (std::vector<uint32_t>{expected, expected}));
  EXPECT_EQ(nodeTreeDraws(), 0u);
}

TEST_F(PlayerDisplay, BothPassesPoseAtTheAnimationFrame) {
  character->animationFrame = 12.5f;
  scene.slot23.model.secondChunks = &scene.slot11.model;  // any distinct address
  display();
  const auto passes = callsOf(HostRoutine::drawAction);
  ASSERT_EQ(passes.size(), 2u);
  // The callback address in word 4 identifies the pass, and passCalls relies on the same word to
  // find one.
  EXPECT_EQ(passes[0]->words[4], wordOf(&tovik::drawModelCallback));
  EXPECT_EQ(passes[1]->words[4], wordOf(&tovik::skipModelCallback));
  for (const RoutineCall* pass : passes) {
    EXPECT_EQ(pass->words[1], bitsOf(12.5f));
    EXPECT_EQ(pass->words[2], 0u);
    EXPECT_EQ(pass->words[3], 0u);
  }
  // The visible pass hands the host each model with its own two lists.
  const auto at23 = drawsOf(&scene.slot23.model);
  ASSERT_EQ(at23.size(), 1u);
  EXPECT_EQ(at23[0]->vertexChunks, scene.slot23.model.vertexChunks);
  EXPECT_EQ(at23[0]->secondChunks, &scene.slot11.model);
  // Only the visible pass draws: one chunk draw per node with a model, none while tracking.
  EXPECT_EQ(callsOf(HostRoutine::drawChunkModel).size(), 11u);
  for (const RoutineCall* call : passCalls(&tovik::skipModelCallback)) {
    EXPECT_NE(call->routine, HostRoutine::drawChunkModel);
  }
}

TEST_F(PlayerDisplay, FlaggedDrawHoldsTheAlternateValueOnlyDuringTheVisiblePass) {
  tovik::hostAltDrawSwitch = 1;
  display();
  const auto passes = callsOf(HostRoutine::drawAction);
  ASSERT_EQ(passes.size(), 2u);
  EXPECT_EQ(passes[0]->words[2], 1u);
  EXPECT_EQ(passes[1]->words[2], 0u);
  const auto at23 = drawsOf(&scene.slot23.model);
  ASSERT_EQ(at23.size(), 1u);
  // The record holds the value as it stood at the moment of the draw, so it shows -5952 even
  // though the variable is back at 0 after the display.
  EXPECT_EQ(at23[0]->altDrawValue, -5952.0f);
  EXPECT_EQ(at23[0]->drawActionFlag, 1);
  EXPECT_EQ(tovik::hostAltDrawValue, 0.0f);

  tovik::hostAltDrawSwitch = 0;
  // With the switch off, a value that is already there must reach the draw and outlast the
  // display, so 3 shows that nothing was written over it.
  tovik::hostAltDrawValue = 3.0f;
  clearRecord();
  display();
  EXPECT_EQ(drawsOf(&scene.slot23.model).at(0)->altDrawValue, 3.0f);
  EXPECT_EQ(tovik::hostAltDrawValue, 3.0f);
  EXPECT_EQ(callsOf(HostRoutine::drawAction).at(0)->words[2], 0u);
}

// --- Alternative display state --------------------------------------------------------------

TEST_F(PlayerDisplay, AlternativeDisplayStateDrawsTheHostCharacterAndRunsNeitherPass) {
  player->displayState->alternativeDisplay = 1;
  // This position differs from the entity's, so the first translation tells which of the two was
  // used.
  player->alternatePosition->position = {7, 8, 9};
  tovik::trackerSlots[0] = &scene.tracker;
  scene.tracker.currentPosition = {-1, -1, -1};
  character->leftFootPoint = {-2, -2, -2};
  character->extraModelBits = 0x3;
  // The marker 5, like the tracker and foot markers above, would be overwritten if either pass
  // ran. Action 2 would likewise add x rotations, and the extra model bits would add node trees.
  std::fill_n(&tovik::capturedMatrices[0][0], 48, 5.0f);
  entity->action = 2;

  display();

  const auto built = transformCalls();
  ASSERT_FALSE(built.empty());
  EXPECT_EQ(built[0]->vector.x, 7);
  EXPECT_EQ(built[0]->vector.y, 8);
  EXPECT_EQ(built[0]->vector.z, 9);
  const auto alternate = callsOf(HostRoutine::drawCharacterAlternate);
  ASSERT_EQ(alternate.size(), 1u);
  EXPECT_EQ(alternate[0]->words[0], wordOf(entity));
  EXPECT_TRUE(callsOf(HostRoutine::drawAction).empty());
  EXPECT_TRUE(callsOf(HostRoutine::drawNodeTree).empty());
  EXPECT_TRUE(callsOf(HostRoutine::rotateX).empty());
  // The single draw comes from the host's own alternate routine.
  EXPECT_EQ(draws().size(), 1u);
  // Element 15 of matrix 2 is the last of the 48 floats.
  EXPECT_EQ(tovik::capturedMatrices[2][15], 5.0f);
  EXPECT_EQ(scene.tracker.currentPosition.x, -1);
  EXPECT_EQ(character->leftFootPoint.x, -2);
  EXPECT_EQ(refhost::matrixStack().size(), 1u);
  EXPECT_EQ(refhost::matrixStack().faults(), 0u);
}

// --- Jiggle swap ------------------------------------------------------------------------------

TEST_F(PlayerDisplay, JiggleCopyStandsInForTheTailDuringTheVisiblePassOnly) {
  tovik::trackerSlots[0] = &scene.tracker;
  display();
  EXPECT_TRUE(drawsOf(&scene.tail.model).empty());
  const auto copies = drawsOf(&scene.working.model);
  ASSERT_EQ(copies.size(), 1u);
  // The host still visits the tail's own node; only the model that the node points to is
  // exchanged, so the copy is drawn at the tail's place in the tree.
  EXPECT_EQ(copies[0]->node, &scene.tail.node);
  // Both model pointers have to be back after the display, or the next one would start from an
  // exchanged pair.
  EXPECT_EQ(scene.tail.node.model, &scene.tail.model);
  EXPECT_EQ(scene.working.node.model, &scene.working.model);
}

TEST_F(PlayerDisplay, NoJiggleSwapWithoutTrackerOrInstance) {
  // The first round has no tracker at all and the second has one without an instance. In both, the
  // tail draws its own model.
  for (bool withTracker : {false, true}) {
    SCOPED_TRACE(withTracker);
    scene.tracker.instance = nullptr;
    tovik::trackerSlots[0] = withTracker ? &scene.tracker : nullptr;
    clearRecord();
    display();
    EXPECT_EQ(drawsOf(&scene.tail.model).size(), 1u);
    EXPECT_TRUE(drawsOf(&scene.working.model).empty());
  }
}

TEST_F(PlayerDisplay, TrackerOfTheDisplayedPlayerIsUsed) {
  // Trackers are kept by player number, so one in entry 1 must not affect the display of player 0.
  tovik::trackerSlots[1] = &scene.tracker;  // another player's
  display();
  EXPECT_EQ(drawsOf(&scene.tail.model).size(), 1u);
  EXPECT_TRUE(drawsOf(&scene.working.model).empty());
}

// --- Extra models -----------------------------------------------------------------------------

TEST_F(PlayerDisplay, ExtraModelsAreDrawnAtTheCapturedMatrices) {
  character->extraModelBits = 0x3;
  display();
  const Matrix4 at23 = matrixOfOnlyDraw(scene.slot23);
  const Matrix4 at11 = matrixOfOnlyDraw(scene.slot11);
  const Matrix4 at12 = matrixOfOnlyDraw(scene.slot12);
  EXPECT_EQ(toMatrix4(tovik::capturedMatrices[tovik::kCapturedAtBack]), at23);
  EXPECT_EQ(toMatrix4(tovik::capturedMatrices[tovik::kCapturedAtLeftHand]), at11);
  EXPECT_EQ(toMatrix4(tovik::capturedMatrices[tovik::kCapturedAtRightHand]), at12);

  // hostDrawNodeTree applies each extra node's own transform on the matrix it is given.
  const auto expectAt = [](const SceneNode& extra, Matrix4 base) {
    refhost::applyNodeTransform(base.data(), refhost::readNodeTransform(extra.node));
    EXPECT_EQ(matrixOfOnlyDraw(extra), base);
  };
  // Slot 26 goes to the matrix of slot 23, slot 14 to that of slot 12 and slot 13 to that of slot
  // 11. The two hand models are crossed in number, which makes them easy to swap by mistake.
  expectAt(scene.extra26, at23);
  expectAt(scene.extra14, at12);
  expectAt(scene.extra13, at11);
  // The extra models come before the closing frame-held query, so they are still part of the
  // display itself.
  EXPECT_EQ(routineSequence().back(), HostRoutine::isFrameHeld);
  EXPECT_EQ(refhost::matrixStack().size(), 1u);
}

TEST_F(PlayerDisplay, ExtraModelsFollowTheirBitsAndAreLeftOutForMetalAndSomeAnimations) {
  struct Case {
    const char* name;
    uint8_t metal;
    uint16_t anim;
    uint16_t bits;
    std::vector<const SceneNode*> drawn;
  };
  // Bit 0 draws slot 26 and bit 1 draws the pair 14 and 13, in that order. The bits 0xFFFC show
  // that no others count. Animations 134 to 145 and 32 leave out the models, with 133 and 146 as
  // the edges that still draw them.
  const Case cases[] = {
      {"both bits", 0, 0, 0x3, {&scene.extra26, &scene.extra14, &scene.extra13}},
      {"bit 0", 0, 0, 0x1, {&scene.extra26}},
      {"bit 1", 0, 0, 0x2, {&scene.extra14, &scene.extra13}},
      {"no bits", 0, 0, 0xFFFC, {}},
      {"animation 133", 0, 133, 0x3, {&scene.extra26, &scene.extra14, &scene.extra13}},
      {"animation 146", 0, 146, 0x3, {&scene.extra26, &scene.extra14, &scene.extra13}},
      {"animation 32", 0, 32, 0x3, {}},
      {"animation 134", 0, 134, 0x3, {}},
      {"animation 145", 0, 145, 0x3, {}},
      {"metal", 1, 0, 0x3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tovik::hostMetalFlag = c.metal;
    character->animationNumber = c.anim;
    character->extraModelBits = c.bits;
    clearRecord();
    display();
    const auto trees = callsOf(HostRoutine::drawNodeTree);
    ASSERT_EQ(trees.size(), c.drawn.size());
    for (std::size_t i = 0; i < trees.size(); ++i) {
      EXPECT_EQ(trees[i]->words[0], wordOf(&c.drawn[i]->node));
    }
  }
}

TEST_F(PlayerDisplay, ExtraModelSlotsWithoutNodesAreSkippedAndNeverAdded) {
  // Slot 26 held without a node, slot 13 absent: only the tree of slot 14 is drawn.
  tovik::ModelSlotMap::Map entries = tovik::ModelSlotMap::entries();
  // The map is copied, changed and entered again, so that slot 13 is truly absent while slot 26 is
  // present with a null node. These are two different cases for the lookup.
  entries.erase(13);
  entries[26] = nullptr;
  tovik::ModelSlotMap::clear();
  for (const auto& [slot, node] : entries) tovik::ModelSlotMap::node(slot) = node;
  // Assigning through node() adds an entry for a slot that is not there yet, so a display that
  // looked slots up that way would make the map grow. The size is taken now to be compared
  // afterwards.
  const std::size_t before = tovik::ModelSlotMap::entries().size();
  character->extraModelBits = 0x3;

  display();

  const auto trees = callsOf(HostRoutine::drawNodeTree);
  ASSERT_EQ(trees.size(), 1u);
  EXPECT_EQ(trees[0]->words[0], wordOf(&scene.extra14.node));
  EXPECT_FALSE(tovik::ModelSlotMap::contains(13));
  EXPECT_EQ(tovik::ModelSlotMap::entries().size(), before);

  // Without slot 14 nothing of bit 1 is drawn, and slot 21 missing leaves the tail unswapped.
  tovik::ModelSlotMap::clear();
  // Slot 13 alone is not enough for bit 1: the pair is drawn only when slot 14 is there too.
  tovik::ModelSlotMap::node(13) = &scene.extra13.node;
  tovik::trackerSlots[0] = &scene.tracker;
  clearRecord();
  display();
  EXPECT_TRUE(callsOf(HostRoutine::drawNodeTree).empty());
  // A tracker is entered, but with slot 21 missing the jiggle's node cannot be reached, so the
  // tail keeps its own model.
  EXPECT_EQ(drawsOf(&scene.tail.model).size(), 1u);
  EXPECT_EQ(tovik::ModelSlotMap::entries().size(), 1u);
}

}  // namespace
}  // namespace drawing_test
