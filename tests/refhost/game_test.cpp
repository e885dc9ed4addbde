// The frame loop: what each frame records, and the host's own after-image spawner.
#include "refhost/game/game.hpp"

#include "host/host_routines.hpp"
#include "refhost/game/players.hpp"
#include "refhost/recorder/recorder.hpp"
#include "refhost/game/scheduler.hpp"
#include "tests/refhost/host_fixture.hpp"

namespace refhost::test {
namespace {

using GameTest = HostTest;

TEST_F(GameTest, EachFrameHasItsOwnRecordWithTheProbeValues) {
  players().add(0);  // set-up calls land in record 0
  // Counted before any frame runs, so the check on record 0 shows that later frames add nothing to
  // it.
  const std::size_t setupCalls = recorder().current().calls.size();
  runFrames(3);

  const auto& frames = recorder().frames();
  // Record 0 for the set-up and one for each of the three frames, which is why the loop starts at
  // 1.
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].calls.size(), setupCalls);
  for (std::size_t i = 1; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i].number, i);
    // One player was added, so each frame draws once.
    EXPECT_EQ(frames[i].draws.size(), 1u);
    EXPECT_EQ(frames[i].probes.probe2, kProbe2Unpatched);
    EXPECT_EQ(frames[i].probes.probe5, kProbe5Unpatched);
    EXPECT_EQ(frames[i].probes.probe6, kProbe6Unpatched);
    // Only the base matrix is left at the end of a frame, so the pushes and pops within it are
    // balanced.
    EXPECT_EQ(frames[i].matrixStackDepth, 1u);
  }
}

TEST_F(GameTest, FrameLimitKeepsTheLatestFrames) {
  recorder().setFrameLimit(2);
  runFrames(5);
  ASSERT_EQ(recorder().frames().size(), 2u);
  // Dropping old records doesn't renumber the rest: after five frames with a limit of two, 4 and 5
  // remain.
  EXPECT_EQ(recorder().frames().front().number, 4u);
  EXPECT_EQ(recorder().frames().back().number, 5u);
}

TEST_F(GameTest, UnpatchedAfterImageSpawnerCountsDownAndDeletesItself) {
  tovik::HostObject* spawner = startAfterImages(2);
  ASSERT_NE(spawner, nullptr);
  EXPECT_EQ(spawner->entity->remainingCount, 2);
  EXPECT_EQ(spawner->entity->playerIndex, 0);

  std::size_t steps = 0;
  // Five frames for an object that lives for three, so a step too many would be counted. The sum
  // is taken frame by frame because each frame has its own record.
  for (int frame = 0; frame < 5; ++frame) {
    runFrame();
    steps += recorder().current().callCount(HostRoutine::ownAfterImageMain);
  }
  // Counts 1, 0, -1: deleted on its third step, and nothing spawned.
  EXPECT_EQ(steps, 3u);
  EXPECT_TRUE(scheduler().liveObjects().empty());
}

}  // namespace
}  // namespace refhost::test
