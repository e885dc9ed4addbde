// How the host plays a player's animation entry tick by tick: speed, looping or going on to the
// next entry, and the blend from the pose last shown into a new entry.
#include "conventions/playback.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "host/host_routines.hpp"
#include "host/host_variables.hpp"
#include "refhost/routines/image.hpp"
#include "refhost/routines/matrix_stack.hpp"
#include "refhost/game/players.hpp"
#include "conventions/posing.hpp"
#include "tests/refhost/host_fixture.hpp"

namespace refhost::test {
namespace {

// NaN compares unequal even to itself, so it can mark a place in drawnX that no real x can be
// mistaken for, but it has to be tested with std::isnan.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// One of the property values that do not loop; 0, 5 and 255 are shown below to act the same way.
constexpr uint8_t kOnce = 1;

// A NaN where each hostDrawAction starts, then the x of the first node it posed.
std::vector<float> drawnX;

// Runs for the nodes of a draw but records only while the last item is the NaN marker. The first
// node's x replaces that state, so later nodes add nothing and each marked draw leaves one pair:
// NaN, then x. Element 12 of the top matrix is its x translation.
void recordFirstNode(tovik::ObjectNode*) {
  if (!drawnX.empty() && std::isnan(drawnX.back())) {
    drawnX.push_back(matrixStack().top()[12]);
  }
}

// A display as the plug-in makes one: the entry of the player's animation number, at its frame.
void displayCurrentEntry(tovik::HostObject* object) {
  const Player* player = players().find(object->entity->playerIndex);
  const tovik::CharacterRecord& character = *player->character;
  // The marker has to go in before the draw, or recordFirstNode would ignore the first node.
  drawnX.push_back(kNaN);
  tovik::hostNodeCallback = recordFirstNode;
  tovik::hostDrawAction(hostAnimationTable()[character.animationNumber].action,
                        character.animationFrame, 0, 0, nullptr);
  tovik::hostNodeCallback = nullptr;
}

// A tree of `nodes` nodes in a chain (each the child of the one before) posed by a motion of
// `frames` frames that holds the first node at x.
class PosedChain {
 public:
  // Links each new node under the one before and gives it a single key at frame 0, so the pose is
  // the same on every frame and a drawn x depends only on the entry and the blend. Nodes after the
  // first sit at offset 0. The links are raw pointers, so nodes already added must stay where they
  // are while the chain grows.
  PosedChain(std::size_t nodes, uint32_t frames, float x) : builder_(frames, kPositionChannel, 1) {
    for (std::size_t i = 0; i < nodes; ++i) {
      tovik::ObjectNode& node = nodes_.add();
      if (previous_ != nullptr) previous_->child = &node;
      if (root_ == nullptr) root_ = &node;
      previous_ = &node;
      builder_.entry<VectorKeyframe>({{{0, i == 0 ? x : 0.0f, 0, 0}}});
    }
    action_ = {root_, builder_.build()};
  }
  // Points into this object, so the chain must outlive every table entry that uses the action.
  tovik::Action* action() { return &action_; }

 private:
  NodeSet nodes_;
  MotionBuilder builder_;
  tovik::ObjectNode* root_ = nullptr;
  tovik::ObjectNode* previous_ = nullptr;
  tovik::Action action_{};
};

class PlaybackTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // drawnX is shared by all tests in this file, so what an earlier test drew is dropped here.
    drawnX.clear();
    player = players().add(0);
    ASSERT_NE(player, nullptr);
  }
  void TearDown() override { tovik::hostNodeCallback = nullptr; }

  static void setEntry(int number, tovik::Action* action, uint8_t property, uint16_t next,
                       float transition, float speed) {
    hostAnimationTable()[number] = {action, 1, property, next, transition, speed};
  }

  // The motion frame after each of `ticks` frames.
  std::vector<float> framesOver(int ticks) {
    // The frame is read after runFrame, so the first item already includes the first tick's step:
    // a player at 0 with speed 1 gives 1, not 0.
    std::vector<float> frames;
    for (int i = 0; i < ticks; ++i) {
      runFrame();
      frames.push_back(player->character->animationFrame);
    }
    return frames;
  }

  Player* player = nullptr;
};

TEST_F(PlaybackTest, TheFrameAdvancesByTheEntrysSpeedAndAnUnplayableSpeedHoldsIt) {
  struct Case {
    std::string name;
    float speed;
    std::vector<float> frames;
  };
  // The motion has 4 frames, and passing the end keeps the remainder: at speed 3 the frame goes 0,
  // 3, then 6 - 4 = 2, 5 - 4 = 1 and 4 - 4 = 0. Zero, negative, NaN and infinite speeds leave the
  // frame where it was.
  const std::vector<Case> cases = {
      {"one a tick", 1.0f, {1, 2, 3, 0, 1, 2}},      {"half", 0.5f, {0.5f, 1, 1.5f, 2, 2.5f, 3}},
      {"three, wrapping", 3.0f, {3, 2, 1, 0, 3, 2}}, {"zero", 0.0f, {0, 0, 0, 0, 0, 0}},
      {"negative", -1.0f, {0, 0, 0, 0, 0, 0}},       {"not a number", kNaN, {0, 0, 0, 0, 0, 0}},
      {"infinite", kInfinity, {0, 0, 0, 0, 0, 0}},
  };
  PosedChain chain(1, 4, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Entry 0 is the one a player starts on: no change of entry, so every tick advances.
    setEntry(0, chain.action(), kLoopingProperty, 0, 0.25f, c.speed);
    // The case before leaves its last frame behind, for example 2 after "one a tick", while the
    // expected lists count from 0.
    player->character->animationFrame = 0;
    EXPECT_EQ(framesOver(6), c.frames);
    EXPECT_EQ(player->playback.entry, 0);
    // The playback reports the entry's speed as written, even one it will not play, and NaN needs
    // its own check because EXPECT_EQ would fail on it.
    if (std::isnan(c.speed)) {
      EXPECT_TRUE(std::isnan(player->playback.speed));
    } else {
      EXPECT_EQ(player->playback.speed, c.speed);
    }
    EXPECT_EQ(player->playback.motionFrame, c.frames.back());
  }
}

TEST_F(PlaybackTest, PropertyFourLoopsAndEveryOtherValueGoesOnToTheNextEntryAtFrameZero) {
  struct Case {
    uint8_t property;
    float speed;
    std::vector<float> frames;
    std::vector<int> entries;
  };
  // Going on drops the remainder, unlike looping. At speed 3 the frame goes 0, 3, and then 6
  // passes the count of 4, so entry 9 starts at 0 and not at 2. From there entry 9's own speed of
  // 1 applies, and it loops. At speed 0.5 seven ticks only reach 3, so entry 5 is still playing.
  const std::vector<Case> cases = {
      {kLoopingProperty, 1.0f, {0, 1, 2, 3, 0, 1, 2}, {5, 5, 5, 5, 5, 5, 5}},
      {kOnce, 1.0f, {0, 1, 2, 3, 0, 1, 2}, {5, 5, 5, 5, 9, 9, 9}},
      {0, 1.0f, {0, 1, 2, 3, 0, 1, 2}, {5, 5, 5, 5, 9, 9, 9}},
      {5, 1.0f, {0, 1, 2, 3, 0, 1, 2}, {5, 5, 5, 5, 9, 9, 9}},
      {255, 1.0f, {0, 1, 2, 3, 0, 1, 2}, {5, 5, 5, 5, 9, 9, 9}},
      // Reaching the count exactly or passing it both go on.
      {kOnce, 2.0f, {0, 2, 0, 1, 2, 3, 0}, {5, 5, 9, 9, 9, 9, 9}},
      {kOnce, 3.0f, {0, 3, 0, 1, 2, 3, 0}, {5, 5, 9, 9, 9, 9, 9}},
      {kOnce, 0.5f, {0, 0.5f, 1, 1.5f, 2, 2.5f, 3}, {5, 5, 5, 5, 5, 5, 5}},
  };
  PosedChain played(1, 4, 0);
  PosedChain next(1, 4, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "property " << int{c.property} << " speed " << c.speed);
    // The lambda lets a call that needs an error variable stand inside ASSERT_TRUE. Resetting the
    // host gives each case a new player, so the old pointer must be replaced by the add below
    // before it is used.
    ASSERT_TRUE([&] {
      std::string error;
      return resetHost(error);
    }());
    player = players().add(0);
    setEntry(5, played.action(), c.property, 9, 0.25f, c.speed);
    setEntry(9, next.action(), kLoopingProperty, 0, 0.5f, 1.0f);
    // A new player is on entry 0, so this counts as a change and the first tick shows entry 5 at
    // frame 0 without advancing. That is why each expected list begins with 0.
    player->character->animationNumber = 5;
    std::vector<int> entries;
    std::vector<float> frames;
    for (int tick = 0; tick < 7; ++tick) {
      runFrame();
      frames.push_back(player->character->animationFrame);
      entries.push_back(player->character->animationNumber);
      EXPECT_EQ(player->playback.entry, entries.back());
      // Tick 0 has no earlier entry to compare with. The expected 0.5 is entry 9's transition
      // speed; entry 5's is 0.25, so the check also shows that the entry being entered sets the
      // pace.
      if (tick > 0 && entries[tick] != entries[tick - 1]) {
        // The step on to the next entry starts its transition on that tick.
        EXPECT_FLOAT_EQ(player->playback.transitionWeight, 0.5f);
      }
    }
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(entries, c.entries);
  }
}

TEST_F(PlaybackTest, ANextEntryOutsideTheTableOrWithoutAMotionHoldsTheLastFrame) {
  PosedChain played(1, 4, 0);
  // Has a tree but no motion, and so no frame count to play against.
  tovik::Action withoutMotion{played.action()->object, nullptr};
  struct Case {
    std::string name;
    uint16_t next;
  };
  // The table's entries run from 0 to 146, so 147 is the first number outside it and 65535 the
  // largest the field can hold. Entries 7 and 8 are inside the table but give nothing to play.
  const std::vector<Case> cases = {{"200", 200},
                                   {"147, one past the table", 147},
                                   {"65535", 65535},
                                   {"an entry without an action", 7},
                                   {"an entry whose action has no motion", 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE([&] {
      std::string error;
      return resetHost(error);
    }());
    player = players().add(0);
    setEntry(5, played.action(), kOnce, c.next, 0.25f, 1.0f);
    setEntry(7, nullptr, kLoopingProperty, 0, 0.25f, 1.0f);
    setEntry(8, &withoutMotion, kLoopingProperty, 0, 0.25f, 1.0f);
    player->character->animationNumber = 5;
    // The motion's last frame is 3. From the fifth tick on the frame stays there, neither wrapping
    // to 0 nor reaching 4, and the checks below show that the entry number stays 5 too.
    EXPECT_EQ(framesOver(8), (std::vector<float>{0, 1, 2, 3, 3, 3, 3, 3}));
    EXPECT_EQ(player->character->animationNumber, 5);
    EXPECT_EQ(player->playback.entry, 5);
    EXPECT_TRUE(player->playback.held);
    // A frame written from outside starts it again.
    player->character->animationFrame = 1;
    // The written 1 is taken as the frame last shown, so the next tick gives 2.
    EXPECT_EQ(framesOver(2), (std::vector<float>{2, 3}));
  }
}

TEST_F(PlaybackTest, AnEntryWithoutAMotionJustAdvancesAndANumberPastTheTableHolds) {
  // With no action there is no frame count to reach, so the frame just grows by 0.5 a tick and the
  // next number, 200, does not come into play.
  setEntry(7, nullptr, kOnce, 200, 0.25f, 0.5f);
  player->character->animationNumber = 7;
  EXPECT_EQ(framesOver(4), (std::vector<float>{0, 0.5f, 1, 1.5f}));
  EXPECT_EQ(player->playback.speed, 0.5f);

  player->character->animationNumber = 147;
  // The change resets the frame to 0 and, with no entry to give a speed, it stays there. The
  // number is still reported as the entry being played.
  EXPECT_EQ(framesOver(3), (std::vector<float>{0, 0, 0}));
  EXPECT_FALSE(player->playback.hasSpeed);
  EXPECT_EQ(player->playback.entry, 147);
}

TEST_F(PlaybackTest, AChangeBlendsFromThePoseShownByTheTransitionSpeedEveryTick) {
  struct Case {
    std::string name;
    float transition;
    std::vector<float> weights;  // from the tick of the change on
  };
  // The weight starts at the transition speed on the tick of the change and grows by it each tick
  // up to 1: 0.4, 0.8, then 1.2 capped to 1. A speed that is not above 0 and below 1 gives weight
  // 1 at once, which is a cut.
  const std::vector<Case> cases = {
      {"a quarter", 0.25f, {0.25f, 0.5f, 0.75f, 1, 1}},
      {"0.4, capped at 1", 0.4f, {0.4f, 0.8f, 1, 1, 1}},
      {"0.125", 0.125f, {0.125f, 0.25f, 0.375f, 0.5f, 0.625f}},
      {"zero cuts", 0.0f, {1, 1, 1, 1, 1}},
      {"negative cuts", -0.5f, {1, 1, 1, 1, 1}},
      {"one cuts", 1.0f, {1, 1, 1, 1, 1}},
      {"above one cuts", 3.0f, {1, 1, 1, 1, 1}},
      {"not a number cuts", kNaN, {1, 1, 1, 1, 1}},
  };
  // Entry 0 holds the first node at x 2, entry 5 at x 10: the blend draws 2 + 8 x weight.
  PosedChain from(3, 4, 2);
  PosedChain to(3, 4, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE([&] {
      std::string error;
      return resetHost(error);
    }());
    player = players().add(0);
    player->object->displayRoutine = displayCurrentEntry;
    setEntry(0, from.action(), kLoopingProperty, 0, 0.25f, 1.0f);
    setEntry(5, to.action(), kLoopingProperty, 0, c.transition, 1.0f);
    // Shows entry 0 once, so there is a pose at x 2 to blend from. No entry has changed yet, so
    // the weight is 1.
    runFrame();
    EXPECT_FLOAT_EQ(player->playback.transitionWeight, 1);
    player->character->animationNumber = 5;
    // Drops the draw of entry 0, so that index 2 x tick + 1 below is the x drawn on that tick
    // after the change.
    drawnX.clear();
    std::vector<float> weights;
    for (std::size_t tick = 0; tick < c.weights.size(); ++tick) {
      runFrame();
      weights.push_back(player->playback.transitionWeight);
    }
    ASSERT_EQ(weights.size(), c.weights.size());
    // Each tick must add exactly one marker and one x; an extra or missing draw would shift the
    // pairs.
    ASSERT_EQ(drawnX.size(), 2 * c.weights.size());
    for (std::size_t tick = 0; tick < c.weights.size(); ++tick) {
      SCOPED_TRACE(tick);
      EXPECT_FLOAT_EQ(weights[tick], c.weights[tick]);
      // At weight 0.25 the drawn x is 2 + 8 x 0.25 = 4, and at weight 1 it is the new entry's own
      // 10.
      EXPECT_NEAR(drawnX[2 * tick + 1], 2 + 8 * c.weights[tick], 1e-4f);
    }
  }
}

TEST_F(PlaybackTest, ATransitionCutsWhenItCannotBlend) {
  PosedChain shown(3, 4, 2);
  PosedChain sameShape(3, 4, 10);
  PosedChain longer(4, 4, 10);
  // Both oversized trees have the same number of nodes, so the shapes match and only the bound on
  // blended nodes can cause the cut.
  PosedChain tooLarge(kMaxBlendNodes + 1, 4, 10);
  PosedChain tooLargeToo(kMaxBlendNodes + 1, 4, 2);
  struct Case {
    std::string name;
    tovik::Action* first;
    tovik::Action* second;
    bool shownBefore;
    float expectedX;  // drawn on the tick of the change
  };
  const std::vector<Case> cases = {
      {"same shape blends", shown.action(), sameShape.action(), true, 2 + 8 * 0.25f},
      {"no pose shown yet", shown.action(), sameShape.action(), false, 10},
      {"another shape", shown.action(), longer.action(), true, 10},
      {"a tree past the bound", tooLargeToo.action(), tooLarge.action(), true, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE([&] {
      std::string error;
      return resetHost(error);
    }());
    player = players().add(0);
    player->object->displayRoutine = displayCurrentEntry;
    setEntry(0, c.first, kLoopingProperty, 0, 0.25f, 1.0f);
    setEntry(5, c.second, kLoopingProperty, 0, 0.25f, 1.0f);
    // Skipping this frame leaves the player with no pose shown, so the change has nothing to blend
    // from.
    if (c.shownBefore) runFrame();
    player->character->animationNumber = 5;
    drawnX.clear();
    runFrame();
    ASSERT_EQ(drawnX.size(), 2u);
    EXPECT_NEAR(drawnX[1], c.expectedX, 1e-4f);
    // An expected x of 10 is the second action's own pose, so it stands for a cut with weight 1.
    // The blending case draws 4 and is still at its first weight, 0.25.
    EXPECT_FLOAT_EQ(player->playback.transitionWeight, c.expectedX == 10 ? 1 : 0.25f);
  }
}

TEST_F(PlaybackTest, OnlyThePlayersDisplayOfItsCurrentEntryBlends) {
  PosedChain from(3, 4, 2);
  PosedChain to(3, 4, 10);
  PosedChain other(3, 4, 30);
  player->object->displayRoutine = displayCurrentEntry;
  setEntry(0, from.action(), kLoopingProperty, 0, 0.25f, 1.0f);
  setEntry(5, to.action(), kLoopingProperty, 0, 0.25f, 1.0f);
  runFrame();
  player->character->animationNumber = 5;
  runFrame();
  ASSERT_FLOAT_EQ(player->playback.transitionWeight, 0.25f);

  struct Case {
    std::string name;
    tovik::Action* action;
    float frame;
    float expectedX;
  };
  const float current = player->character->animationFrame;
  // Both draws are made by the test itself, not from the player's display routine, and happen
  // while the blend is at 0.25. The first uses the very action and frame the player is showing, so
  // only where it is called from differs; it must give the plain 10, not 4.
  const std::vector<Case> cases = {
      {"the current entry, outside a display", to.action(), current, 10},
      {"another action", other.action(), current, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts in the marker by hand, as displayCurrentEntry does, and drops the pair left by the draw
    // before.
    drawnX.assign(1, kNaN);
    tovik::hostNodeCallback = recordFirstNode;
    tovik::hostDrawAction(c.action, c.frame, 0, 0, nullptr);
    tovik::hostNodeCallback = nullptr;
    ASSERT_EQ(drawnX.size(), 2u);
    EXPECT_NEAR(drawnX[1], c.expectedX, 1e-4f);
  }
  // The player's own display still blends, one tick further on.
  drawnX.clear();
  // The weight moves from 0.25 to 0.5 and the drawn x is 6, so the two outside draws neither
  // advanced the blend nor replaced its starting pose.
  runFrame();
  ASSERT_EQ(drawnX.size(), 2u);
  EXPECT_NEAR(drawnX[1], 2 + 8 * 0.5f, 1e-4f);
}

TEST_F(PlaybackTest, AWrittenFrameIsTakenAndAChangeStartsAtIt) {
  PosedChain motion(1, 10, 0);
  setEntry(0, motion.action(), kLoopingProperty, 0, 0.25f, 1.0f);
  setEntry(5, motion.action(), kLoopingProperty, 0, 0.25f, 1.0f);
  runFrame();
  player->character->animationFrame = 6.5f;
  // Within an entry the written frame is a starting point that the tick advances: 6.5 gives 7.5.
  EXPECT_EQ(framesOver(2), (std::vector<float>{7.5f, 8.5f}));
  player->character->animationNumber = 5;
  player->character->animationFrame = 4;
  // With the entry changed as well, the written frame is where the new entry starts, so 4 is shown
  // first and advances only on the next tick.
  EXPECT_EQ(framesOver(2), (std::vector<float>{4, 5}));
  player->character->animationNumber = 0;
  // Only the number was written this time. The leftover frame 5 is not taken as a start, and the
  // entry begins at 0.
  EXPECT_EQ(framesOver(2), (std::vector<float>{0, 1}));
}

TEST_F(PlaybackTest, TheAlternateActionLoopsWithoutAnEntry) {
  PosedChain alternate(1, 3, 0);
  player->character->animationMode = 2;
  player->character->alternateAction = alternate.action();
  // There is no starting tick at frame 0 as there is for a change of entry: the first tick already
  // advances to 1, and the three-frame motion wraps after 2.
  EXPECT_EQ(framesOver(4), (std::vector<float>{1, 2, 0, 1}));
  EXPECT_EQ(player->playback.entry, kNoEntry);
  EXPECT_FLOAT_EQ(player->playback.transitionWeight, 1);
}

TEST(BlendNodeTransforms, PositionsAndScalesLinearlyAnglesTheShorterWay) {
  struct Case {
    int32_t from, to;
    float weight;
    int32_t expected;
  };
  // Angles are binary, with 0x10000 a full turn. From 0xF000 to 0x1000 the shorter way is +0x2000,
  // so half of it gives 0x10000. From 0x1000 to 0xF000 it is -0x2000, and a quarter of that gives
  // 0x0800.
  const std::vector<Case> cases = {
      {0x1000, 0x3000, 0.5f, 0x2000},
      {0xF000, 0x1000, 0.5f, 0x10000},  // across 0: through 0, not through 0x8000
      {0x1000, 0xF000, 0.25f, 0x0800},
      {0x10000, 0x12000, 1.0f, 0x12000},
      {-0x1000, 0x1000, 0.0f, -0x1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.from << " to " << c.to << " at " << c.weight);
    NodeTransform from = kIdentityNodeTransform;
    NodeTransform to = kIdentityNodeTransform;
    from.position = {0, 2, -4};
    to.position = {8, 2, 4};
    to.scale = {3, 1, 0};
    from.rotation[0] = from.rotation[1] = from.rotation[2] = c.from;
    to.rotation[0] = to.rotation[1] = to.rotation[2] = c.to;
    const NodeTransform blended = blendNodeTransforms(from, to, c.weight);
    for (int axis = 0; axis < 3; ++axis) {
      // Only the low 16 bits are compared, because results that differ by whole turns are the same
      // angle: 0x10000 and 0 both pass.
      EXPECT_EQ(static_cast<uint16_t>(blended.rotation[axis]), static_cast<uint16_t>(c.expected));
    }
    // Each axis tests another case: x grows from 0 to 8, y is equal at both ends and must not
    // move, and z crosses zero from -4 to 4.
    expectNear(blended.position, {8 * c.weight, 2, -4 + 8 * c.weight});
    expectNear(blended.scale, {1 + 2 * c.weight, 1, 1 - c.weight});
  }
}

}  // namespace
}  // namespace refhost::test
