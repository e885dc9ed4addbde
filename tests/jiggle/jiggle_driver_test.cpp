/*
 * Runs jiggleDriverMain and jiggleDriverDelete on host records built by the tests. The first run
 * makes the instance from the child of slot 21's node and sets the entity's action to 1. Later
 * runs turn the distance between the tracker's previous and current positions into phase and
 * speed, then the deformation adds 1024 to the phase and scales the speed by 0.99. Tests therefore
 * run once before they set a phase or speed, then move and run again. They end with
 * jiggleDriverDelete, because trackerSlots points into the local DriverObject.
 */
#include "jiggle/jiggle_driver.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "catalogue/model_slot_map.hpp"
#include "host/host_variables.hpp"
#include "tests/jiggle/jiggle_fixture.hpp"

namespace tovik {
namespace {

using jiggle_test::positionOf;

constexpr int8_t kPlayer = 2;

// A driver object as the host creates it: action 0, the tracker's instance null.
struct DriverObject {
  HostObject object{};
  EntityRecord entity{};
  JiggleTracker tracker{};

  // The records point at each other's addresses within this object, so it must stay where it was
  // built for as long as the driver uses it.
  explicit DriverObject(int8_t player) {
    object.entity = &entity;
    object.auxiliary = &tracker;
    entity.playerIndex = player;
  }
  void run() { jiggleDriverMain(&object); }
  // What the tracking pass of the display does: a new position of slot 3's node.
  void track(float x, float y, float z) { tracker.currentPosition = {x, y, z}; }
  // A frame movement of m along x: exactly m from x = 0 (the host's length of (4m, 0, 0) is
  // 4m), to within rounding after that.
  void moveBy(float m) {
    // Measured from the previous position, which an update sets to the current one, so calling
    // this before each run gives the same movement every frame.
    track(tracker.previousPosition.x + 4 * m, tracker.previousPosition.y,
          tracker.previousPosition.z);
  }
};

class JiggleDriver : public jiggle_test::HostImageTest {
 protected:
  // The base set-up comes first: it lays the host variables afresh, and values written before it
  // would be lost.
  void SetUp() override {
    jiggle_test::HostImageTest::SetUp();
    ModelSlotMap::clear();
    // Differing coordinates let a test tell that the first call copied this position, and each
    // axis to its own place.
    playerEntity.position = {0, 2, 3};
    hostPlayerEntities[kPlayer] = &playerEntity;
    hostMetalFlag = 0;
  }
  void TearDown() override { ModelSlotMap::clear(); }

  // Slot 21's node, whose first child carries the jiggle's model.
  ObjectNode* installJiggleTree() {
    ObjectNode* root =
        jiggle_test::loadModelFile(jiggle_test::jiggleTree(authoring::vertexChunkList(
                                       jiggle_test::verticesAt({{-3, 0, 0}, {-1, 0, 0}}))))
            .root();
    ModelSlotMap::node(21) = root;
    return root->child;
  }

  // A member rather than a local of SetUp, since hostPlayerEntities keeps its address throughout
  // the test.
  EntityRecord playerEntity{};
};

TEST_F(JiggleDriver, FirstCallCreatesTheInstanceAndPublishesTheTracker) {
  ObjectNode* source = installJiggleTree();
  DriverObject driver(kPlayer);
  driver.run();

  EXPECT_EQ(driver.entity.action, 1);
  EXPECT_EQ(trackerSlots[kPlayer], &driver.tracker);
  EXPECT_EQ(driver.object.deleteRoutine, &jiggleDriverDelete);
  const JiggleInstance* instance = driver.tracker.instance;
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->sourceNode, source);
  // A fresh createJiggleInstance holds type 0, speed 0.9 and 4096 blend frames, so these three
  // values show the driver's own settings.
  EXPECT_EQ(instance->type, 18);
  EXPECT_EQ(instance->speed, 0.4f);
  EXPECT_EQ(instance->slowBlendFrames, 0);
  EXPECT_EQ(instance->phase, 0) << "the first call does not deform";
  EXPECT_EQ(positionOf(instance->workingNode, 0).y, 0.0f);
  // The tracker starts at the player entity's position, so the first movement is measured from
  // there and not from the origin.
  EXPECT_EQ(driver.tracker.previousPosition.x, 0.0f);
  EXPECT_EQ(driver.tracker.previousPosition.y, 2.0f);
  EXPECT_EQ(driver.tracker.previousPosition.z, 3.0f);

  jiggleDriverDelete(&driver.object);
}

TEST_F(JiggleDriver, MetalFlagAtTheFirstCallLeavesThePlayerWithoutJiggle) {
  installJiggleTree();
  hostMetalFlag = 1;
  DriverObject driver(kPlayer);
  driver.run();
  EXPECT_EQ(driver.tracker.instance, nullptr);
  EXPECT_EQ(driver.entity.action, 1);
  EXPECT_EQ(trackerSlots[kPlayer], &driver.tracker);
  EXPECT_EQ(driver.object.deleteRoutine, &jiggleDriverDelete);

  // Later calls do nothing, even once the flag is clear again.
  hostMetalFlag = 0;
  // An update would copy this 10 into previousPosition.x, so the 0 expected below shows that no
  // update ran.
  driver.track(10, 0, 0);
  driver.run();
  driver.run();
  EXPECT_EQ(driver.tracker.instance, nullptr);
  EXPECT_EQ(driver.tracker.previousPosition.x, 0.0f);
  EXPECT_EQ(driver.entity.action, 1);

  jiggleDriverDelete(&driver.object);
  EXPECT_EQ(trackerSlots[kPlayer], nullptr);
}

TEST_F(JiggleDriver, NodeThatCannotJiggleLeavesThePlayerWithoutJiggle) {
  // Repeating the only chunk gives a well-formed list whose sole obstacle is its second chunk.
  authoring::ChunkList twoChunks =
      authoring::vertexChunkList(jiggle_test::verticesAt({{-1, 0, 0}}));
  twoChunks.chunks.push_back(twoChunks.chunks[0]);
  authoring::ModelFile childless;
  childless.addNode();
  struct Case {
    const char* what;
    bool hasSlot;
    ObjectNode* node;
  };
  const Case cases[] = {
      {"no slot 21", false, nullptr},
      {"slot 21 without a node", true, nullptr},
      {"slot 21's node without a child", true, jiggle_test::loadModelFile(childless).root()},
      {"a child with two chunks", true,
       jiggle_test::loadModelFile(jiggle_test::jiggleTree(twoChunks)).root()},
  };
  for (const Case& c : cases) {
    ModelSlotMap::clear();
    // The slot is touched only when the case wants one, which keeps a missing slot distinct from a
    // slot holding null.
    if (c.hasSlot) ModelSlotMap::node(21) = c.node;
    DriverObject driver(kPlayer);
    driver.run();
    EXPECT_EQ(driver.tracker.instance, nullptr) << c.what;
    // The refusal is final: action still becomes 1, the same state the metal flag leaves, and
    // deletion must cope with a null instance.
    EXPECT_EQ(driver.entity.action, 1) << c.what;
    EXPECT_EQ(trackerSlots[kPlayer], &driver.tracker) << c.what;
    EXPECT_EQ(driver.object.deleteRoutine, &jiggleDriverDelete) << c.what;
    jiggleDriverDelete(&driver.object);
  }
}

// A list of only the end word makes an instance without vertices that still keeps time.
TEST_F(JiggleDriver, EndWordOnlyListMakesAnInstanceThatOnlyKeepsTime) {
  ObjectNode* root =
      jiggle_test::loadModelFile(jiggle_test::jiggleTree(authoring::ChunkList{})).root();
  ModelSlotMap::node(21) = root;
  DriverObject driver(kPlayer);
  driver.run();
  const JiggleInstance* instance = driver.tracker.instance;
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->sourceNode, root->child);
  EXPECT_EQ(instance->vertexTotal, 0);
  const float speed = instance->speed;
  // Makes the current position equal to the previous one, (0, 2, 3), so that the movement is
  // exactly zero whatever the tracker held.
  driver.moveBy(0.0f);
  driver.run();  // no movement: phase 0 stays for the deformation, which adds 1024
  EXPECT_EQ(instance->phase, 1024);
  // The product is formed in double and rounded once to float; multiplying by 0.99f could differ
  // in the last bit and fail this exact comparison.
  EXPECT_EQ(instance->speed, static_cast<float>(static_cast<double>(speed) * 0.99));
  jiggleDriverDelete(&driver.object);
}

// From phase 5000: the phase the update leaves for the deformation, which then adds 1024.
TEST_F(JiggleDriver, FrameMovementDecidesThePhase) {
  installJiggleTree();
  struct Case {
    float movement;
    bool randomStep;
    int32_t phase;  // when not a random step
  };
  // The quarter turn applies strictly between 0.4 and 0.8: 0.4 itself keeps the phase and 0.8
  // already takes the random step. The edges can be tested because x is 0 after the first run,
  // where moveBy is exact.
  const Case cases[] = {
      {0.0f, false, 5000},  {0.2f, false, 5000},   {0.4f, false, 5000}, {0.41f, false, 16384},
      {0.6f, false, 16384}, {0.79f, false, 16384}, {0.8f, true, 0},     {2.5f, true, 0},
  };
  for (const Case& c : cases) {
    DriverObject driver(kPlayer);
    driver.run();
    driver.tracker.instance->phase = 5000;
    driver.moveBy(c.movement);
    // Seeding twice with the same value lets the test read the number that the driver's next draw
    // will return.
    std::srand(11);
    const int r = std::rand() % 32768;
    std::srand(11);
    driver.run();
    // The step lies between 8192 and 16383, since r / 4 is at most 8191. With r = 10 the phase
    // becomes 5000 + 8192 + 2 = 13194 before the deformation's 1024.
    const int32_t expected = c.randomStep ? 5000 + 8192 + r / 4 : c.phase;
    EXPECT_EQ(driver.tracker.instance->phase, expected + 1024) << c.movement;
    jiggleDriverDelete(&driver.object);
  }
}

TEST_F(JiggleDriver, HeldMovementHoldsTheQuarterTurn) {
  installJiggleTree();
  DriverObject driver(kPlayer);
  driver.run();
  for (int frame = 0; frame < 3; ++frame) {
    driver.moveBy(0.6f);
    driver.run();
    // The phase is set to 16384 anew each frame rather than accumulated; otherwise the third frame
    // would read 16384 + 3072.
    EXPECT_EQ(driver.tracker.instance->phase, 16384 + 1024) << frame;
  }
  // At speed 0.6 and phase 16384 the far vertex bends up.
  EXPECT_GT(positionOf(driver.tracker.instance->workingNode, 0).y, 0.1f);
  jiggleDriverDelete(&driver.object);
}

TEST_F(JiggleDriver, EveryUpdateDrawsARandomNumber) {
  installJiggleTree();
  DriverObject driver(kPlayer);
  driver.run();
  std::srand(5);
  // Skips the number that the update without movement consumes, so the one kept next belongs to
  // the moving update.
  std::rand();
  const int second = std::rand() % 32768;
  std::srand(5);
  driver.run();  // no movement: the draw is made and unused
  const int32_t phase = driver.tracker.instance->phase;
  driver.moveBy(1.0f);
  driver.run();
  EXPECT_EQ(driver.tracker.instance->phase, phase + 8192 + second / 4 + 1024);
  jiggleDriverDelete(&driver.object);
}

TEST_F(JiggleDriver, RandomStepWrapsThePhase) {
  installJiggleTree();
  DriverObject driver(kPlayer);
  driver.run();
  driver.tracker.instance->phase = INT32_MAX - 100;
  driver.moveBy(1.0f);
  std::srand(3);
  const int r = std::rand() % 32768;
  std::srand(3);
  driver.run();
  // Unsigned sums wrap where signed overflow would be undefined. With r = 0 the sum 2147492763
  // exceeds INT32_MAX and converts to -2147474533.
  const auto expected = static_cast<int32_t>(static_cast<uint32_t>(INT32_MAX - 100) + 8192u +
                                             static_cast<uint32_t>(r / 4) + 1024u);
  EXPECT_EQ(driver.tracker.instance->phase, expected);
  jiggleDriverDelete(&driver.object);
}

// Below zero the integer part of phase + 8192 + r / 4 lies toward zero: a fraction rounds up.
TEST_F(JiggleDriver, NegativeRandomStepTruncatesTowardZero) {
  installJiggleTree();
  unsigned seed = 1;
  // Looks for a seed whose first draw is not a multiple of 4, because only then does r / 4 have a
  // fraction to round. The test consumes that draw, hence the reseeding afterwards.
  for (std::srand(seed); std::rand() % 4 == 0; std::srand(++seed)) {
  }
  std::srand(seed);
  const int r = std::rand() % 32768;
  DriverObject driver(kPlayer);
  driver.run();
  driver.tracker.instance->phase = -100000;
  driver.moveBy(1.0f);
  std::srand(seed);
  driver.run();
  // With r = 5 the exact sum is -100000 + 8192 + 1.25 = -91806.75, which truncates to -91806.
  // Integer division gives -91807, hence the extra 1.
  EXPECT_EQ(driver.tracker.instance->phase, -100000 + 8192 + r / 4 + 1 + 1024) << r;
  jiggleDriverDelete(&driver.object);
}

TEST_F(JiggleDriver, MovementOnlyRaisesTheSpeed) {
  installJiggleTree();
  struct Case {
    float speed, movement, speedAfter;  // speedAfter includes the deformation's decay
  };
  // Movement is compared with the speed's magnitude: 0.45 does not beat -0.5, which decays to
  // -0.495, while 0.35 beats -0.3 and replaces it, sign included, giving 0.3465.
  const Case cases[] = {
      {0.4f, 0.2f, 0.396f},    {0.4f, 0.6f, 0.594f},    {0.4f, 0.4f, 0.396f},
      {-0.5f, 0.45f, -0.495f}, {-0.3f, 0.35f, 0.3465f},
  };
  for (const Case& c : cases) {
    DriverObject driver(kPlayer);
    driver.run();
    driver.tracker.instance->speed = c.speed;
    driver.moveBy(c.movement);
    driver.run();
    EXPECT_FLOAT_EQ(driver.tracker.instance->speed, c.speedAfter)
        << c.speed << " moved " << c.movement;
    jiggleDriverDelete(&driver.object);
  }
}

TEST_F(JiggleDriver, SecondUpdateWithoutTrackingSeesNoMovement) {
  installJiggleTree();
  DriverObject driver(kPlayer);
  driver.run();
  driver.moveBy(0.6f);
  driver.run();
  EXPECT_EQ(driver.tracker.previousPosition.x, driver.tracker.currentPosition.x);
  EXPECT_FLOAT_EQ(driver.tracker.instance->speed, 0.594f);
  driver.run();
  // The update stored the current position as the previous one, so this run measures zero: 0.6 *
  // 0.99 = 0.594, then 0.594 * 0.99 = 0.58806.
  EXPECT_FLOAT_EQ(driver.tracker.instance->speed, 0.58806f) << "only decayed";
  EXPECT_EQ(driver.tracker.instance->phase, 16384 + 2048) << "only advanced";
  jiggleDriverDelete(&driver.object);
}

TEST_F(JiggleDriver, DeletionReleasesTheInstanceAndClearsOnlyItsSlot) {
  installJiggleTree();
  EntityRecord otherEntity{};
  // Set-up provides an entity for kPlayer only, and the first call takes its starting position
  // from the player's entity.
  hostPlayerEntities[5] = &otherEntity;
  DriverObject driver(kPlayer);
  DriverObject other(5);
  driver.run();
  other.run();
  ASSERT_NE(driver.tracker.instance, nullptr);

  jiggleDriverDelete(&driver.object);  // LeakSanitizer reports an instance left behind
  EXPECT_EQ(driver.tracker.instance, nullptr);
  EXPECT_EQ(trackerSlots[kPlayer], nullptr);
  EXPECT_EQ(trackerSlots[5], &other.tracker);
  jiggleDriverDelete(&other.object);
  EXPECT_EQ(trackerSlots[5], nullptr);
}

TEST_F(JiggleDriver, PlayerIndexWithoutATrackerSlotIsIgnored) {
  installJiggleTree();
  // -1 and 8 lie outside the slots, and 127 and -128 are the ends of int8_t, where a careless
  // conversion of the index would show.
  for (const int8_t player : {int8_t{-1}, int8_t{8}, int8_t{127}, int8_t{-128}}) {
    DriverObject driver(player);
    driver.run();
    EXPECT_EQ(driver.entity.action, 0) << int{player};
    EXPECT_EQ(driver.tracker.instance, nullptr) << int{player};
    EXPECT_EQ(driver.object.deleteRoutine, nullptr) << int{player};
    for (JiggleTracker* slot : trackerSlots) EXPECT_EQ(slot, nullptr) << int{player};
    // Deletion must also accept an index without a slot, on an object whose first call set nothing
    // up.
    jiggleDriverDelete(&driver.object);
  }
}

}  // namespace
}  // namespace tovik
