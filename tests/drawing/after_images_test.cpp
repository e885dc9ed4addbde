/*
 * Steps after-image spawners and images by calling their routines directly, then checks the
 * objects left alive and the host calls and draws recorded. A spawner step creates an image from
 * player 0's place, turn and frame; an image step draws it through the display routine, lowers its
 * opacity and in the end deletes it. Tests share the fixture's scene and player, so they set the
 * player up before spawning whatever the image is to copy. They clear the record just before the
 * step they examine, which leaves only that step's calls to count or index.
 */
#include "drawing/after_images.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>

#include "drawing/player_display.hpp"
#include "host/host_variables.hpp"
#include "refhost/game/game.hpp"
#include "refhost/routines/matrix_stack.hpp"
#include "refhost/routines/render_state.hpp"
#include "refhost/game/scheduler.hpp"
#include "refhost/game/visibility.hpp"
#include "tests/drawing/drawing_fixture.hpp"

namespace drawing_test {
namespace {

using tovik::afterImageDisplay;
using tovik::afterImageMain;
using tovik::afterImageSpawner;
using tovik::HostObject;

// Float arguments are recorded as 32-bit words, so expected values are compared by bit pattern,
// with no tolerance.
uint32_t bitsOf(float value) { return std::bit_cast<uint32_t>(value); }

// Adds object helpers to the drawing fixture; the scheduler is asked which objects live instead of
// the tests keeping their own list.
class AfterImages : public DrawingTest {
 protected:
  // Spawning does not run the routine, so the count can still be set before the first step. A test
  // takes each step by calling afterImageSpawner itself.
  static HostObject* makeSpawner(int32_t count) {
    HostObject* spawner = refhost::scheduler().spawn(2, 4, afterImageSpawner);
    EXPECT_NE(spawner, nullptr);
    spawner->entity->remainingCount = count;
    return spawner;
  }

  // Images are told from spawners by their main routine, so a spawner that is still alive is not
  // counted.
  static std::vector<HostObject*> liveAfterImages() {
    std::vector<HostObject*> images;
    for (HostObject* object : refhost::scheduler().liveObjects()) {
      if (refhost::scheduler().mainRoutine(object) == afterImageMain) images.push_back(object);
    }
    return images;
  }

  // One after-image spawned where player 0 stands now.
  static HostObject* spawnOne() {
    // One step brings the count from 1 to 0. The spawner stays alive after it, since it deletes
    // itself only on the step that takes the count below zero.
    HostObject* spawner = makeSpawner(1);
    afterImageSpawner(spawner);
    const auto images = liveAfterImages();
    // The helper expects no earlier image to be alive; a test that calls it repeatedly has to
    // remove the previous image first.
    EXPECT_EQ(images.size(), 1u);
    return images.empty() ? nullptr : images.back();
  }

  static bool isLive(const HostObject* object) { return refhost::scheduler().isLive(object); }
};

// The count is lowered before it is tested: 0 becomes -1, which ends the spawner without a spawn
// call.
TEST_F(AfterImages, SpawnerWithCountZeroDeletesItselfAtOnce) {
  HostObject* spawner = makeSpawner(0);
  clearRecord();
  afterImageSpawner(spawner);
  EXPECT_FALSE(isLive(spawner));
  EXPECT_EQ(spawner->entity->remainingCount, -1);
  EXPECT_TRUE(liveAfterImages().empty());
  EXPECT_TRUE(callsOf(HostRoutine::spawnObject).empty());
}

// The count runs 3, 2, 1, 0 over three steps with an image on each; the fourth step reaches -1 and
// makes none. Deleting the spawner leaves its images alive.
TEST_F(AfterImages, SpawnerWithCountThreeMakesThreeImagesAndDeletesItselfOnTheFourthStep) {
  HostObject* spawner = makeSpawner(3);
  for (int step = 1; step <= 3; ++step) {
    afterImageSpawner(spawner);
    EXPECT_TRUE(isLive(spawner)) << "step " << step;
    EXPECT_EQ(liveAfterImages().size(), static_cast<std::size_t>(step));
  }
  afterImageSpawner(spawner);
  EXPECT_FALSE(isLive(spawner));
  EXPECT_EQ(liveAfterImages().size(), 3u);
}

// Player 1 stands at (-50, -50, -50) and is named as the spawner's player, so taking the place
// from the wrong player would show at once. rotationZ of 0x20000 has no bits in its low 16, so it
// also shows that the whole field is copied.
TEST_F(AfterImages, ImageTakesPlayerZerosPlaceTurnAndFrameWhateverPlayerTheSpawnerIs) {
  refhost::Player* other = refhost::players().add(1);
  ASSERT_NE(other, nullptr);
  other->entity->position = {-50, -50, -50};
  entity->position = {1, 2, 3};
  entity->rotationX = 0x100;
  entity->rotationY = 0x9000;
  entity->rotationZ = 0x20000;
  character->animationFrame = 7.5f;
  HostObject* spawner = makeSpawner(1);
  spawner->entity->playerIndex = 1;
  clearRecord();

  afterImageSpawner(spawner);

  const auto spawned = callsOf(HostRoutine::spawnObject);
  ASSERT_EQ(spawned.size(), 1u);
  EXPECT_EQ(spawned[0]->words[0], 2u);
  EXPECT_EQ(spawned[0]->words[1], 4u);
  // The spawn record holds the routine's address as a 32-bit word, hence the narrowing.
  EXPECT_EQ(spawned[0]->words[2],
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&afterImageMain)));
  const auto images = liveAfterImages();
  ASSERT_EQ(images.size(), 1u);
  const tovik::EntityRecord& image = *images[0]->entity;
  EXPECT_EQ(image.position.x, 1);
  EXPECT_EQ(image.position.y, 2);
  EXPECT_EQ(image.position.z, 3);
  EXPECT_EQ(image.rotationX, 0x100);
  EXPECT_EQ(image.rotationY, 0x9000);
  EXPECT_EQ(image.rotationZ, 0x20000);
  EXPECT_EQ(image.spawnFrame, 7.5f);
  EXPECT_EQ(image.opacity, 0.5f);
  EXPECT_EQ(images[0]->displayRoutine, &afterImageDisplay);
}

// A step that cannot make an image still uses up one count, so the spawner ends after the same
// number of steps whatever happens: here 2 becomes 1.
TEST_F(AfterImages, StepWithoutPlayerOrObjectSlotMakesNoImageButCounts) {
  struct Case {
    const char* name;
    bool removePlayer;
    bool refuseSpawn;
  };
  for (const Case c : {Case{"no player 0", true, false}, Case{"no object slot", false, true}}) {
    SCOPED_TRACE(c.name);
    std::string error;
    // The fixture has already added player 0; resetting the host gives each case a fresh start,
    // and the player is added again only where the case wants one.
    ASSERT_TRUE(refhost::resetHost(error)) << error;
    if (!c.removePlayer) {
      ASSERT_NE(refhost::players().add(0), nullptr);
    }
    HostObject* spawner = makeSpawner(2);
    // Refusal starts after makeSpawner, which needs an object slot itself, and is lifted before
    // the checks so that it does not leak into the next case.
    refhost::scheduler().setSpawnRefused(c.refuseSpawn);
    afterImageSpawner(spawner);
    refhost::scheduler().setSpawnRefused(false);
    EXPECT_EQ(spawner->entity->remainingCount, 1);
    EXPECT_TRUE(isLive(spawner));
    EXPECT_TRUE(liveAfterImages().empty());
  }
}

// The step draws with the current opacity and fades afterwards, so the first material offset is
// 0.5 - 1 = -0.5. Deletion comes once the opacity is no longer above zero.
TEST_F(AfterImages, ImageIsDrawnSixTimesWhileFadingThenDeleted) {
  HostObject* image = spawnOne();
  ASSERT_NE(image, nullptr);
  float opacity = 0.5f;
  for (int step = 1; step <= 6; ++step) {
    SCOPED_TRACE(step);
    clearRecord();
    afterImageMain(image);
    const auto materials = callsOf(HostRoutine::setConstantMaterial);
    ASSERT_EQ(materials.size(), 1u);
    EXPECT_EQ(materials[0]->words[0], bitsOf(opacity - 1.0f));
    EXPECT_EQ(materials[0]->words[1], bitsOf(0.0f));
    EXPECT_EQ(callsOf(HostRoutine::drawAction).size(), 1u);
    // The same float subtraction as in the image step, repeated to match it exactly. Five steps of
    // 0.1f from 0.5f leave a tiny positive remainder instead of zero, which is why there is a
    // sixth draw.
    opacity = opacity - 0.1f;
    EXPECT_EQ(image->entity->opacity, opacity);
    EXPECT_EQ(isLive(image), step < 6);
    if (step == 5) {
      EXPECT_GT(opacity, 0.0f);
      EXPECT_LT(opacity, 1e-7f);
    }
  }
}

// The player is moved before spawning because the image copies the position. The hidden box spans
// x 30 to 50 around the image at 40.
TEST_F(AfterImages, InvisibleImageIsNotDrawnButFadesAndIsDeletedOnTheSameStep) {
  entity->position = {40, 0, 0};
  HostObject* image = spawnOne();
  ASSERT_NE(image, nullptr);
  refhost::viewVolume().hide({{30, -10, -10}, {50, 10, 10}});
  for (int step = 1; step <= 6; ++step) {
    clearRecord();
    afterImageMain(image);
    const auto tests = callsOf(HostRoutine::isSphereVisible);
    ASSERT_EQ(tests.size(), 1u);
    EXPECT_EQ(tests[0]->words[0], wordOf(&image->entity->position));
    EXPECT_EQ(tests[0]->words[1], bitsOf(15.0f));
    // Visibility is decided before any render state is opened, so a hidden image has nothing to
    // restore.
    EXPECT_TRUE(callsOf(HostRoutine::renderStateBegin).empty());
    EXPECT_TRUE(draws().empty());
    EXPECT_EQ(isLive(image), step < 6) << "step " << step;
  }
}

// Fading belongs to afterImageMain; displaying an image any number of times between steps must not
// shorten its life.
TEST_F(AfterImages, DisplayAloneDoesNotFade) {
  HostObject* image = spawnOne();
  ASSERT_NE(image, nullptr);
  afterImageDisplay(image);
  afterImageDisplay(image);
  EXPECT_EQ(image->entity->opacity, 0.5f);
  EXPECT_TRUE(isLive(image));
}

TEST_F(AfterImages, ImageIsDrawnTranslucentlyWithTheMetalTexlistAndTheStateRestored) {
  // With the metal flag at 0 the metal texlist is still expected below, so the choice does not
  // follow the flag.
  tovik::hostMetalFlag = 0;
  HostObject* image = spawnOne();
  ASSERT_NE(image, nullptr);
  clearRecord();
  afterImageDisplay(image);

  // The indices into the record further down follow this order: entry 3 sets the render flags, 4
  // and 5 the blend factors, 7 the effect mode and 9 the texlist.
  const std::vector<HostRoutine> opening{
      HostRoutine::getCharacterRecord,  HostRoutine::isSphereVisible,
      HostRoutine::renderStateBegin,    HostRoutine::setRenderFlags,
      HostRoutine::setBlendFactor,      HostRoutine::setBlendFactor,
      HostRoutine::effectDrawBegin,     HostRoutine::setEffectMode,
      HostRoutine::setConstantMaterial, HostRoutine::setTexlist,
      HostRoutine::pushMatrix,          HostRoutine::translate};
  const std::vector<HostRoutine> closing{
      HostRoutine::popMatrix,      HostRoutine::effectDrawEnd,         HostRoutine::setBlendFactor,
      HostRoutine::setBlendFactor, HostRoutine::clearConstantMaterial, HostRoutine::renderStateEnd};
  const auto sequence = routineSequence();
  ASSERT_GE(sequence.size(), opening.size() + closing.size());
  EXPECT_TRUE(std::equal(opening.begin(), opening.end(), sequence.begin()));
  // Comparing both ranges backwards lines up their ends, so the number of calls made by the
  // character drawing in between does not matter.
  EXPECT_TRUE(std::equal(closing.rbegin(), closing.rend(), sequence.rbegin()));

  const auto& all = calls();
  EXPECT_EQ(all[3].words[0], 0u);
  EXPECT_EQ(all[3].words[1], 0x100000u);
  EXPECT_EQ(all[4].words[0], 0u);
  EXPECT_EQ(all[4].words[1], 8u);
  EXPECT_EQ(all[5].words[0], 1u);
  EXPECT_EQ(all[5].words[1], 10u);
  EXPECT_EQ(all[7].words[0], 32u);
  EXPECT_EQ(all[9].words[0], wordOf(&tovik::hostTexlistMetal));
  EXPECT_EQ(all[10].words[0], 0u);
  EXPECT_EQ(all[11].words[0], 0u);
  const std::size_t n = all.size();
  // Counted from the end: n - 6 is the matrix pop, n - 4 and n - 3 are the two blend factors. The
  // second factor goes from 10 back to 6, while the first is 8 both times.
  EXPECT_EQ(all[n - 6].words[0], 1u);
  EXPECT_EQ(all[n - 4].words[0], 0u);
  EXPECT_EQ(all[n - 4].words[1], 8u);
  EXPECT_EQ(all[n - 3].words[0], 1u);
  EXPECT_EQ(all[n - 3].words[1], 6u);

  const auto atTail = drawsOf(&scene.tail.model);
  ASSERT_EQ(atTail.size(), 1u);
  // This is the state at the moment of the draw; renderState() below gives the state left after
  // the display.
  const refhost::RenderState& drawn = atTail[0]->state;
  EXPECT_EQ(drawn.texlist, &tovik::hostTexlistMetal);
  EXPECT_EQ(drawn.blendFactors[0], 8);
  EXPECT_EQ(drawn.blendFactors[1], 10);
  EXPECT_EQ(drawn.effectMode, 32);
  EXPECT_EQ(drawn.effectDrawDepth, 1);
  EXPECT_TRUE(drawn.constantMaterialSet);
  EXPECT_EQ(drawn.constantMaterial[0], 0.5f - 1.0f);

  const refhost::RenderState& after = refhost::renderState();
  EXPECT_EQ(after.blendFactors[1], 6);
  EXPECT_FALSE(after.constantMaterialSet);
  EXPECT_EQ(after.effectDrawDepth, 0);
  EXPECT_EQ(after.renderStateDepth, 0);
  EXPECT_EQ(refhost::matrixStack().size(), 1u);
  EXPECT_EQ(refhost::matrixStack().faults(), 0u);
}

// Whether to turn about an axis is decided on the whole 32-bit field, but the angle passed on is
// its low 16 bits. A z of 0x30000 is not zero, so rotateZ is called with 0. The y angle is 0x8000
// minus the field: 0x7000 gives 0x1000, 0x8000 gives no call, and 0x18000 gives a call with 0. The
// order is z, x, y.
TEST_F(AfterImages, RotationsTestWholeFieldsOnTheCurrentMatrix) {
  struct Expected {
    HostRoutine routine;
    uint32_t angle;
  };
  struct Case {
    int32_t x, y, z;
    std::vector<Expected> rotations;
  };
  const Case cases[] = {
      {0, 0x8000, 0, {}},
      {0x100,
       0x18000,
       0x30000,
       {{HostRoutine::rotateZ, 0}, {HostRoutine::rotateX, 0x100}, {HostRoutine::rotateY, 0}}},
      {0, 0x7000, 0x10, {{HostRoutine::rotateZ, 0x10}, {HostRoutine::rotateY, 0x1000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.x << " " << c.y << " " << c.z);
    HostObject* image = spawnOne();
    ASSERT_NE(image, nullptr);
    image->entity->rotationX = c.x;
    image->entity->rotationY = c.y;
    image->entity->rotationZ = c.z;
    clearRecord();
    afterImageDisplay(image);
    // The turn is made between the translation and the drawing core's set-up.
    std::vector<const RoutineCall*> turns;
    bool afterTranslate = false;
    for (const RoutineCall& call : calls()) {
      if (call.routine == HostRoutine::translate) afterTranslate = true;
      // The display's own push comes before the translation, so only a push seen after it marks
      // the start of the drawing core.
      if (call.routine == HostRoutine::pushMatrix && afterTranslate) break;
      if (afterTranslate && call.routine != HostRoutine::translate) turns.push_back(&call);
    }
    ASSERT_EQ(turns.size(), c.rotations.size());
    for (std::size_t i = 0; i < turns.size(); ++i) {
      EXPECT_EQ(turns[i]->routine, c.rotations[i].routine);
      EXPECT_EQ(turns[i]->words[0], 0u);
      EXPECT_EQ(turns[i]->words[1], c.rotations[i].angle);
    }
    // spawnOne expects exactly one live image, so this one has to go before the next case.
    refhost::scheduler().remove(image);
  }
}

// The image is spawned under animation 5 at frame 1 and displayed under animation 6 at frame 4.
// The draw must use the later pair: the pose is looked up at display time, not kept from the
// spawn.
TEST_F(AfterImages, PoseFollowsPlayerZerosCurrentAnimationAndFrame) {
  tovik::standardAnimationTable[5].action = &scene.overrideAction;
  tovik::standardAnimationTable[6].action = &scene.alternateAction;
  character->animationNumber = 5;
  character->animationFrame = 1.0f;
  HostObject* image = spawnOne();
  ASSERT_NE(image, nullptr);
  character->animationNumber = 6;
  character->animationFrame = 4.0f;
  clearRecord();
  afterImageDisplay(image);
  const auto posed = callsOf(HostRoutine::drawAction);
  ASSERT_EQ(posed.size(), 1u);
  EXPECT_EQ(posed[0]->words[0], wordOf(&scene.alternateAction));
  EXPECT_EQ(posed[0]->words[1], bitsOf(4.0f));
}

TEST_F(AfterImages, AnimationNumberOutsideTheTableDrawsNoCharacter) {
  HostObject* image = spawnOne();
  ASSERT_NE(image, nullptr);
  struct Case {
    uint16_t number;
    bool drawn;
  };
  // 146 is the last number drawn and 147 the first refused. 0x8000 and 0xFFFF would be negative as
  // signed 16-bit values, so they catch a comparison that tests only the upper bound on a signed
  // number.
  for (const Case c : {Case{0, true}, Case{146, true}, Case{147, false}, Case{0x7FFF, false},
                       Case{0x8000, false}, Case{0xFFFF, false}}) {
    SCOPED_TRACE(c.number);
    character->animationNumber = c.number;
    clearRecord();
    afterImageDisplay(image);
    EXPECT_EQ(callsOf(HostRoutine::drawAction).size(), c.drawn ? 1u : 0u);
    // Leaving the character out must not leave early: the render state, matrix stack and effect
    // depth are still put back.
    EXPECT_EQ(callsOf(HostRoutine::renderStateEnd).size(), 1u);
    EXPECT_EQ(refhost::matrixStack().size(), 1u);
    EXPECT_EQ(refhost::renderState().effectDrawDepth, 0);
  }
}

TEST_F(AfterImages, ImageShowsTheTailsOwnModelEvenWhenPlayerZeroHasAJiggle) {
  // The tracker's instance links the tail to the working node, so a display that followed it would
  // draw the working model in place of the tail's.
  tovik::trackerSlots[0] = &scene.tracker;
  HostObject* image = spawnOne();
  ASSERT_NE(image, nullptr);
  clearRecord();
  afterImageDisplay(image);
  EXPECT_EQ(drawsOf(&scene.tail.model).size(), 1u);
  EXPECT_TRUE(drawsOf(&scene.working.model).empty());
}

}  // namespace
}  // namespace drawing_test
