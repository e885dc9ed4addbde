// The jiggle in the reference host, end to end: the plug-in's start-up patches the host, the
// host's frame loop runs the driver object through patch 7 and the display's tracking pass feeds
// it the movement of slot 3's node. The plug-in's globals live for the whole process, so this
// executable holds one scenario.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "authoring/sample_character.hpp"
#include "formats/loaded_models.hpp"
#include "jiggle/jiggle_driver.hpp"
#include "plugin/startup.hpp"
#include "refhost/game/game.hpp"
#include "refhost/game/players.hpp"
#include "refhost/recorder/recorder.hpp"
#include "tests/jiggle/jiggle_fixture.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

constexpr uint16_t kRunAnimation = 2;  // the sample's run: a frame movement near 0.98

// Largest distance of a working vertex from its rest position, in the x-y plane.
float largestBend(const JiggleInstance& instance) {
  float largest = 0;
  for (int i = 0; i < instance.vertexTotal; ++i) {
    const Vector3 w = jiggle_test::positionOf(instance.workingNode, i);
    const Vector3 r = jiggle_test::positionOf(instance.sourceNode, i);
    largest = std::max(largest, std::hypot(w.x - r.x, w.y - r.y));
  }
  return largest;
}

// What the start-up built lives for the whole process. The registry of readers is a static
// object, gone before leak checking at exit; this holder is never destroyed.
void keepLoadedModelFiles() {
  static auto* kept = new std::vector<const ModelFileReader*>;
  *kept = loadedModelFiles();
}

bool drewList(const refhost::FrameRecord& frame, const void* list) {
  return std::any_of(frame.draws.begin(), frame.draws.end(),
                     [&](const refhost::DrawRecord& draw) { return draw.vertexChunks == list; });
}

TEST(JiggleScenario, RunningBendsTheTailAndStandingStillSettlesIt) {
  const fs::path folder = fs::temp_directory_path() /
                          ("tovik-jiggle-scenario-" + std::to_string(std::random_device{}()));
  authoring::writeSampleCharacter(folder);
  std::string error;
  ASSERT_TRUE(refhost::resetHost(error)) << error;
  ASSERT_EQ(runStartup(folder.string(), nullptr, true), StartupOutcome::completed);
  keepLoadedModelFiles();
  fs::remove_all(folder);
  refhost::recorder().setFrameLimit(2);

  refhost::Player* player = refhost::players().add(0);
  ASSERT_NE(player, nullptr);
  player->character->animationNumber = kRunAnimation;

  refhost::runFrame();
  JiggleTracker* tracker = trackerSlots[0];
  ASSERT_NE(tracker, nullptr);
  ASSERT_NE(tracker->instance, nullptr) << "the sample's tail is a jiggle source";
  const JiggleInstance& instance = *tracker->instance;
  EXPECT_EQ(instance.vertexTotal, 192)
      << "the tail: 88 on its top and bottom, 104 on its sides and ends";
  EXPECT_EQ(refhost::recorder().current().callCount(refhost::HostRoutine::ownJiggleDriverMain), 0u)
      << "patch 7 leads to the plug-in's driver";
  const void* workingList =
      static_cast<const ChunkModel*>(instance.workingNode->model)->vertexChunks;
  EXPECT_TRUE(drewList(refhost::recorder().current(), workingList)) << "the copy is drawn";
  EXPECT_EQ(largestBend(instance), 0.0f) << "the first call does not deform";

  float bend = 0;
  float slowest = 2;
  for (int frame = 0; frame < 64; ++frame) {
    refhost::runFrame();
    bend = std::max(bend, largestBend(instance));
    slowest = std::min(slowest, instance.speed);
  }
  EXPECT_GT(slowest, 0.8f) << "running keeps the speed up";
  EXPECT_GT(bend, 0.2f) << "the tail swings";
  EXPECT_TRUE(drewList(refhost::recorder().current(), workingList));

  // Standing still: no movement, so the speed decays to 0 and the copy returns to rest.
  player->animate = false;
  refhost::runFrames(900);
  EXPECT_EQ(instance.speed, 0.0f);
  EXPECT_LT(largestBend(instance), 1e-4f);

  refhost::players().remove(0);  // the driver's delete routine releases the instance
  EXPECT_EQ(trackerSlots[0], nullptr);
  refhost::runFrame();
}

}  // namespace
}  // namespace tovik
