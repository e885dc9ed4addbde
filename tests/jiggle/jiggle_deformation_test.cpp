/*
 * Pins the bend of rule 18 to worked numbers, from its single steps up to whole frames. Speed,
 * held within -1 to 1, scales the sine of the phase; an arc tangent turns that into one bend
 * angle, shifts make three segment angles of it, and a vertex's target is its rest point laid
 * along those segments. The frame tests set speed and phase, call deformJiggle and read the
 * working copy, which a frame only blends toward the target, so they either run until it converges
 * or expect the blended value.
 */
#include "jiggle/jiggle_deformation.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "host/host_routines.hpp"
#include "refhost/recorder/recorder.hpp"
#include "tests/jiggle/jiggle_fixture.hpp"

namespace tovik {
namespace {

using jiggle_test::positionOf;

// trunc(float(atan(v / 2.5)) * 10430.38043493439), worked out by hand for each v.
TEST(JiggleBendAngle, FollowsTheArcTangentOfTheScaledSine) {
  // The row 0.5 x 0.5 runs 0.25 / 2.5 = 0.1, arc tangent 0.099669, times 10430.38 = 1039.58, cut
  // to 1039. The cut goes toward zero, so bends of opposite sign mirror each other here, unlike in
  // the shifts that follow.
  struct Case {
    float sine, amplitude;
    int32_t bend;
  };
  const Case cases[] = {
      {1.0f, 1.0f, 3968},    // the largest bend: atan(0.4) -> 3968.83
      {1.0f, 0.4f, 1654},    // atan(0.16) -> 1654.83
      {-1.0f, 1.0f, -3968},  // truncated toward zero, not floored
      {1.0f, -1.0f, -3968},
      {0.5f, 0.5f, 1039},   // atan(0.1) -> 1039.58
      {-0.3f, 0.7f, -874},  // -874.10
      // 0.99999999999999989 in double; a single-precision product would round up to 1.
      {1.0f, 0.00023968445f, 0},
      {0.0f, 1.0f, 0},
      {1.0f, 0.0f, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jiggleBendAngle(c.sine, c.amplitude), c.bend) << c.sine << " x " << c.amplitude;
  }
}

// An arithmetic shift differs from a division for negative bends: -5 >> 2 is -2 where -5 / 4 is
// -1, and a bend of -1 stays -1 in all three segments instead of vanishing from the first two.
// Replacing the shifts by divisions would fail these rows.
TEST(JiggleSegmentAngles, ShiftsRoundTowardMinusInfinity) {
  struct Case {
    int32_t bend, a1, a2;
  };
  const Case cases[] = {{5, 1, 2},    {-5, -2, -3}, {3968, 992, 1984}, {-3968, -992, -1984},
                        {-1, -1, -1}, {0, 0, 0}};
  for (const Case& c : cases) {
    const SegmentAngles angles = jiggleSegmentAngles(c.bend);
    EXPECT_EQ(angles.a1, c.a1) << c.bend;
    EXPECT_EQ(angles.a2, c.a2) << c.bend;
    EXPECT_EQ(angles.a3, c.bend);
  }
}

using InstancePtr = std::unique_ptr<JiggleInstance, decltype(&releaseJiggleInstance)>;

// An instance of rule 18 as the driver sets it up, moving 90 % of the way each frame.
InstancePtr chainInstance(const std::vector<Vector3>& rest) {
  InstancePtr instance(
      createJiggleInstance(jiggle_test::loadJiggleChild(jiggle_test::verticesAt(rest))),
      &releaseJiggleInstance);
  instance->type = 18;
  // With the countdown at 0 a frame keeps a tenth of the old position. A positive count would keep
  // nine tenths, and twelve such frames would still leave 0.9^12, about 28 %, of the distance.
  instance->slowBlendFrames = 0;
  return instance;
}

// Frames at a fixed speed and phase: the working copy converges on the target (to 0.1^frames).
void holdBend(JiggleInstance* instance, float speed, int32_t phase, int frames) {
  for (int i = 0; i < frames; ++i) {
    // Both are set again before each frame because the frame itself adds 1024 to the phase and
    // decays the speed, which would move the target. The last frame's changes remain on the
    // instance, and some tests read them.
    instance->speed = speed;
    instance->phase = phase;
    deformJiggle(instance);
  }
}

class JiggleDeformation : public jiggle_test::HostImageTest {};

// Speed 1 at phase 16384 gives the largest bend, 3968: segment angles 992, 1984, 3968.
TEST_F(JiggleDeformation, LargestBendLaysEachZoneAlongItsChain) {
  struct Case {
    const char* what;
    Vector3 rest;
    float x, y;
  };
  // The first row walks 1.5 units at angle 992, 1 at 1984 and the remaining 0.5 at 3968. With
  // cosines 0.9955, 0.9820 and 0.9285 that gives 1.49322 + 0.98196 + 0.46425 = 2.9394, the x
  // expected with its sign turned. In the side zone the joints lie at -1.6 and -2.2 instead.
  const Case cases[] = {
      {"centre, third segment", {-3, 0, 0}, -2.93944f, 0.51717f},
      {"side (z > 1), second segment, joint -1.6", {-2, 0, 1.5f}, -1.98555f, 0.22757f},
      {"centre (z = 1), second segment, joint -1.5", {-2, 0, 1}, -1.98420f, 0.23698f},
      {"centre (x > -1 despite z), first segment", {-0.5f, 0, 5}, -0.49774f, 0.04748f},
      {"side (z < -1), third segment, y added unturned", {-3, 0.25f, -2}, -2.92475f, 0.81244f},
      {"side, first segment", {-1.2f, 0, 2}, -1.19458f, 0.11396f},
      {"centre, first joint", {-1.5f, 0, 0}, -1.49322f, 0.14245f},
      {"centre, unbent near the origin", {-0.05f, 0, 0}, -0.05f, 0},
      {"centre, unbent on the positive side", {0.5f, 0, 0}, 0.5f, 0},
      {"centre (x > -1 despite z), unbent near the origin", {-0.05f, 0, 5}, -0.05f, 0},
      // Between the two zones' joints the zone decides the segment.
      {"side (z > 1) between -1.6 and -1.5, first segment", {-1.55f, 0, 1.5f}, -1.54300f, 0.14719f},
      {"centre (z = 1) at the same x, second segment", {-1.55f, 0, 1}, -1.54232f, 0.15190f},
      {"side (z < -1), first joint", {-1.6f, 0, -2}, -1.59277f, 0.15194f},
      {"side between -2.5 and -2.2, third segment", {-2.4f, 0, 2}, -2.36765f, 0.33965f},
      {"centre at the same x, second segment", {-2.4f, 0, 0}, -2.37699f, 0.31261f},
  };
  std::vector<Vector3> rest;
  for (const Case& c : cases) rest.push_back(c.rest);
  InstancePtr instance = chainInstance(rest);

  holdBend(instance.get(), 1.0f, 16384, 12);
  for (int i = 0; i < static_cast<int>(rest.size()); ++i) {
    const Vector3 w = positionOf(instance->workingNode, i);
    EXPECT_NEAR(w.x, cases[i].x, 5e-5) << cases[i].what;
    EXPECT_NEAR(w.y, cases[i].y, 5e-5) << cases[i].what;
    // Compared exactly, since z is taken straight from the rest copy and not blended.
    EXPECT_EQ(w.z, cases[i].rest.z) << cases[i].what;
    const Vector3 normal = jiggle_test::normalOf(instance->workingNode, i);
    EXPECT_EQ(normal.y, 1.0f) << cases[i].what << ": only positions change";
    const Vector3 source = positionOf(instance->sourceNode, i);
    EXPECT_EQ(source.x, cases[i].rest.x) << cases[i].what << ": the rest copy stays";
  }
}

// The one limit where the target jumps: a centre-zone rest x of -0.1f compares equal to the
// single-precision limit and stays unbent; the next float below it is bent on segment 1 (its y
// rises by x times the sine of a1, about 0.0095).
TEST_F(JiggleDeformation, UnbentLimitIsTheSinglePrecisionMinusOneTenth) {
  const float limit = -0.1f;
  const float below = std::nextafter(limit, -1.0f);
  InstancePtr instance = chainInstance({{limit, 0, 0}, {below, 0, 0}, {limit, 0, 5}});
  holdBend(instance.get(), 1.0f, 16384, 12);
  EXPECT_EQ(positionOf(instance->workingNode, 0).y, 0.0f) << "x = -0.1f: unbent";
  // Not compared exactly: even an unbent x passes through the blend, whose two products and sum
  // may round. The y of 0 stays exactly 0.
  EXPECT_NEAR(positionOf(instance->workingNode, 0).x, limit, 1e-7);
  EXPECT_GT(positionOf(instance->workingNode, 1).y, 0.009f) << "just below -0.1f: bent";
  EXPECT_LT(positionOf(instance->workingNode, 1).y, 0.010f);
  EXPECT_EQ(positionOf(instance->workingNode, 2).y, 0.0f) << "|z| > 1 but x > -1: centre, unbent";
}

// The quotient v / 2.5 in double: rounded to single precision first it moves the bend by one
// unit for 16 of the 65,536 phases x 9 amplitudes (-1 to 1 in steps of 0.25), these among them.
TEST_F(JiggleDeformation, BendDividesInDoublePrecision) {
  // 44459 is 11691 plus half a turn (32768), so its sine has the opposite sign and the last two
  // bends mirror each other.
  EXPECT_EQ(jiggleBendAngle(hostSin(12688), 0.5f), 1933);
  EXPECT_EQ(jiggleBendAngle(hostSin(11691), -0.75f), -2752);
  EXPECT_EQ(jiggleBendAngle(hostSin(44459), -0.75f), 2752);
  // Shows that the inputs can tell the two roundings apart: the same phase and amplitude with a
  // float quotient give 1934, so code dividing that way would fail the first expectation above.
  const float v = hostSin(12688) * 0.5f;
  EXPECT_EQ(static_cast<int32_t>(static_cast<double>(static_cast<float>(std::atan(v / 2.5f))) *
                                 10430.38043493439),
            1934)
      << "the single-precision quotient this guards against";
}

// Only the amplitude is clamped; the decay works on the speed as stored, hence 2 x 0.99 = 1.98.
// One frame from equal starts suffices, and the positions must match exactly.
TEST_F(JiggleDeformation, SpeedOfOneOrMoreGivesTheSameBend) {
  InstancePtr one = chainInstance({{-3, 0, 0}});
  InstancePtr two = chainInstance({{-3, 0, 0}});
  holdBend(one.get(), 1.0f, 16384, 1);
  holdBend(two.get(), 2.0f, 16384, 1);
  EXPECT_EQ(positionOf(one->workingNode, 0).x, positionOf(two->workingNode, 0).x);
  EXPECT_EQ(positionOf(one->workingNode, 0).y, positionOf(two->workingNode, 0).y);
  EXPECT_FLOAT_EQ(two->speed, 1.98f);
}

TEST_F(JiggleDeformation, FrameAdvancesPhaseAndDecaysSpeed) {
  struct Case {
    float speed;
    int32_t phase;
    float speedAfter;
    int32_t phaseAfter;
  };
  const Case cases[] = {
      {1.0f, 0, 0.99f, 1024},
      {2.0f, 16384, 1.98f, 17408},
      {-2.0f, -1024, -1.98f, 0},
      {0.5f, 100, 0.495f, 1124},
      {0.0005f, 16384, 0.0f, 17408},  // below 0.001 after the decay: snapped
      {-0.0009f, 0, 0.0f, 1024},
      {0.00102f, 0, 0.0010098f, 1024},  // 0.0010098 stays
      {0.0f, 0, 0.0f, 1024},
      {0.4f, INT32_MAX - 511, 0.396f, INT32_MIN + 512},  // a binary angle: wraps
  };
  for (const Case& c : cases) {
    // No vertices: the frame's values still change.
    InstancePtr instance(createJiggleInstance(jiggle_test::loadJiggleChild(authoring::ChunkList{})),
                         &releaseJiggleInstance);
    // Guards the premise: phase and speed must advance even when there is no vertex to move.
    ASSERT_EQ(instance->vertexTotal, 0);
    instance->type = 18;
    instance->speed = c.speed;
    instance->phase = c.phase;
    deformJiggle(instance.get());
    EXPECT_FLOAT_EQ(instance->speed, c.speedAfter) << c.speed;
    EXPECT_EQ(instance->phase, c.phaseAfter) << c.phase;
  }
}

// The bend uses the speed the frame starts with, and the snap to zero applies only to what is
// stored for the next one. 0.0005 / 2.5 = 0.0002 gives 2.09 units, cut to 2. The second segment
// then lifts the point by 1 x sin(1 unit) and the third by 0.5 x sin(2 units), together 1.9175e-4.
TEST_F(JiggleDeformation, TinySpeedStillBendsItsLastFrame) {
  InstancePtr instance = chainInstance({{-3, 0, 0}});
  jiggle_test::setPosition(instance->workingNode, 0, {-3, 0, 0});
  holdBend(instance.get(), 0.0005f, 16384, 1);
  // T = 2: angles 0, 1, 2 turn the outer segments a little; 90 % of that target's y.
  EXPECT_NEAR(positionOf(instance->workingNode, 0).y, 1.72573e-4f, 1e-8);
  EXPECT_EQ(instance->speed, 0.0f);
}

TEST_F(JiggleDeformation, WithoutSpeedTheCopySettlesBackToRest) {
  InstancePtr instance = chainInstance({{-3, 0.5f, 2}, {-1, 0, 0}});
  jiggle_test::setPosition(instance->workingNode, 0, {1, 1, 9});
  // Zero speed gives zero angles whatever the phase, so the sines are 0, the cosines 1, and the
  // target is the rest point itself.
  instance->speed = 0;

  deformJiggle(instance.get());
  Vector3 w = positionOf(instance->workingNode, 0);
  EXPECT_NEAR(w.x, -2.6f, 1e-6);  // 1 * 0.1 + -3 * 0.9
  EXPECT_NEAR(w.y, 0.55f, 1e-6);
  // The z of 9 returns to its rest value in a single frame, while x and y still lag.
  EXPECT_EQ(w.z, 2.0f);
  const Vector3 untouched = positionOf(instance->workingNode, 1);
  EXPECT_FLOAT_EQ(untouched.x, -1.0f) << "a copy at rest stays at rest";
  EXPECT_FLOAT_EQ(untouched.y, 0.0f);

  for (int i = 0; i < 10; ++i) deformJiggle(instance.get());
  w = positionOf(instance->workingNode, 0);
  EXPECT_NEAR(w.x, -3.0f, 1e-5);
  EXPECT_NEAR(w.y, 0.5f, 1e-5);
}

TEST_F(JiggleDeformation, SlowBlendCountsDownThenMovesFast) {
  InstancePtr instance = chainInstance({{-3, 0, 0}});
  jiggle_test::setPosition(instance->workingNode, 0, {0, 0, 0});
  instance->speed = 0;
  instance->slowBlendFrames = 3;
  struct Frame {
    int32_t countdown;
    float x;
  };
  // 10 % of the way for three frames, then 90 %.
  const Frame frames[] = {{2, -0.3f}, {1, -0.57f}, {0, -0.813f}, {0, -2.7813f}, {0, -2.97813f}};
  // The count is tested before it is lowered, so a start of 3 gives three slow frames and the
  // third already reads 0. For x: -0.3 x 0.9 - 0.3 = -0.57, and the first fast frame gives -0.813
  // x 0.1 - 2.7 = -2.7813.
  for (const Frame& f : frames) {
    deformJiggle(instance.get());
    EXPECT_EQ(instance->slowBlendFrames, f.countdown);
    EXPECT_NEAR(positionOf(instance->workingNode, 0).x, f.x, 1e-5) << f.countdown;
  }
  // A negative count means no slow frames and is stored back as 0, not lowered further.
  instance->slowBlendFrames = -7;
  deformJiggle(instance.get());
  EXPECT_EQ(instance->slowBlendFrames, 0);
}

TEST_F(JiggleDeformation, TrigonometryIsComputedOncePerFrame) {
  InstancePtr instance = chainInstance({{-3, 0, 0}, {-2, 0, 0}, {-1, 0, 0}, {-0.5f, 0, 0}});
  // Reset after the instance is made, so that the counts cover the one frame alone.
  refhost::recorder().reset();
  holdBend(instance.get(), 1.0f, 16384, 1);
  const refhost::FrameRecord& frame = refhost::recorder().current();
  // One sine for the phase and one for each segment angle, with a cosine for each segment. The
  // four vertices lie on all three segments, so trigonometry done per vertex would raise these
  // counts.
  EXPECT_EQ(frame.callCount(refhost::HostRoutine::sin), 4u);
  EXPECT_EQ(frame.callCount(refhost::HostRoutine::cos), 3u);
}

TEST_F(JiggleDeformation, OtherRulesChangeNothing) {
  InstancePtr instance = chainInstance({{-3, 0, 0}});
  instance->type = 0;
  // Away from the rest x of -3, so that even a blend toward rest would show. holdBend sets phase
  // and speed just before the call, so finding the same values afterwards means the frame left
  // them alone.
  jiggle_test::setPosition(instance->workingNode, 0, {1, 2, 3});
  holdBend(instance.get(), 1.0f, 16384, 1);
  EXPECT_EQ(instance->phase, 16384);
  EXPECT_EQ(instance->speed, 1.0f);
  EXPECT_EQ(positionOf(instance->workingNode, 0).x, 1.0f);
}

}  // namespace
}  // namespace tovik
