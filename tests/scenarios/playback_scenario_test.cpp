// Playback through the real plug-in: scenarios/playback.json stands on idle, plays the sample's
// spin (once, then entry 0) and crouches; the trace gives each entry's speed, transition weight
// and motion frame, and the hips are drawn at the blended pose.
#include <gtest/gtest.h>

#include <vector>

#include "tests/scenarios/scenario_fixture.hpp"

namespace tovik::scenarios {
namespace {

// The hips' height in the sample's idle, spin and crouch motions at motion frame m (their keys).
float idleHips(float m) { return 5.0f - 0.3f * m / 32; }
float spinHips(float m) { return m <= 16 ? 5.0f + 3 * m / 16 : 8.0f - 3 * (m - 16) / 16; }
float crouchHips(float m) { return 5.0f - 1.5f * m / 10; }
float blended(float from, float to, float weight) { return from + (to - from) * weight; }

TEST(Scenario, PlaybackFollowsEachEntrysSpeedTransitionAndNextEntry) {
  const json& trace = ScenarioTraces::of("playback");
  ASSERT_TRUE(trace.is_object());
  struct Row {
    int frame;
    int entry;
    float speed, weight, motionFrame;
    float hips;  // the height the hips are drawn at
  };
  // Idle at 0.5 a tick; the spin from frame 11 blends in at 0.5 a tick, plays its 32 frames once
  // at speed 1 and goes on to entry 0, which blends in at 0.25 a tick from the spin's last pose;
  // the crouch from frame 61 at 0.75 a tick, blending in at 0.25 a tick from idle.
  const float spinEnd = spinHips(31);
  const float idleBefore = idleHips(8.5f);
  const std::vector<Row> rows = {
      {1, 0, 0.5f, 1, 0.5f, idleHips(0.5f)},
      {10, 0, 0.5f, 1, 5, idleHips(5)},
      {11, 14, 1, 0.5f, 0, blended(idleHips(5), spinHips(0), 0.5f)},
      {12, 14, 1, 1, 1, spinHips(1)},
      {42, 14, 1, 1, 31, spinEnd},
      {43, 0, 0.5f, 0.25f, 0, blended(spinEnd, idleHips(0), 0.25f)},
      {44, 0, 0.5f, 0.5f, 0.5f, blended(spinEnd, idleHips(0.5f), 0.5f)},
      {45, 0, 0.5f, 0.75f, 1, blended(spinEnd, idleHips(1), 0.75f)},
      {46, 0, 0.5f, 1, 1.5f, idleHips(1.5f)},
      {60, 0, 0.5f, 1, 8.5f, idleBefore},
      {61, 134, 0.75f, 0.25f, 0, blended(idleBefore, crouchHips(0), 0.25f)},
      {62, 134, 0.75f, 0.5f, 0.75f, blended(idleBefore, crouchHips(0.75f), 0.5f)},
      {64, 134, 0.75f, 1, 2.25f, crouchHips(2.25f)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "frame " << row.frame);
    const json& record = frameOf(trace, row.frame);
    const json& player = playerIn(record, 0);
    ASSERT_TRUE(player.is_object());
    EXPECT_EQ(player["entry"], row.entry);
    EXPECT_EQ(player["animation"], row.entry);
    EXPECT_FLOAT_EQ(player["speed"].get<float>(), row.speed);
    EXPECT_FLOAT_EQ(player["transitionWeight"].get<float>(), row.weight);
    EXPECT_FLOAT_EQ(player["motionFrame"].get<float>(), row.motionFrame);
    EXPECT_FLOAT_EQ(player["animationFrame"].get<float>(), row.motionFrame);
    const json hips = drawOfNode(record, "player 0", "tovik_hips");
    ASSERT_TRUE(hips.is_object());
    EXPECT_NEAR(hips["matrix"][13].get<float>(), row.hips, 1e-4f);
  }
}

}  // namespace
}  // namespace tovik::scenarios
