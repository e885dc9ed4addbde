// The transform routines as the plug-in calls them: through the binding's addresses.
#include <functional>

#include "host/host_routines.hpp"
#include "host/host_variables.hpp"
#include "tests/refhost/host_fixture.hpp"

namespace refhost::test {
namespace {

using TransformsTest = HostTest;

// One rotation by itself: the routine, its angle, a point and where that point must end up.
struct RotationCase {
  const char* name;
  void (*rotate)(float*, int32_t);
  int32_t angle;
  Vector3 in;
  Vector3 expected;
};

TEST_F(TransformsTest, RotationsTurnCounterClockwiseAndUseOnlyTheLow16Bits) {
  // A full turn is 0x10000, so 0x4000 is 90 degrees and 0x2000 is 45, whose sine and cosine are
  // 0.7071. The low half of 0x7FFF4000 is 0x4000, again a quarter. For -0x4000 the low half is
  // 0xC000, three quarters forward, which equals one quarter back.
  const RotationCase cases[] = {
      {"x quarter: +y to +z", tovik::hostRotateX, 0x4000, {0, 1, 0}, {0, 0, 1}},
      {"y quarter: +z to +x", tovik::hostRotateY, 0x4000, {0, 0, 1}, {1, 0, 0}},
      {"z quarter: +x to +y", tovik::hostRotateZ, 0x4000, {1, 0, 0}, {0, 1, 0}},
      {"x eighth", tovik::hostRotateX, 0x2000, {0, 1, 0}, {0, 0.70710678f, 0.70710678f}},
      {"z half", tovik::hostRotateZ, 0x8000, {1, 0, 0}, {-1, 0, 0}},
      {"z upper bits ignored", tovik::hostRotateZ, 0x7FFF4000, {1, 0, 0}, {0, 1, 0}},
      {"z negative is a turn back", tovik::hostRotateZ, -0x4000, {1, 0, 0}, {0, -1, 0}},
      {"y full turn is none", tovik::hostRotateY, 0x10000, {0, 0, 1}, {0, 0, 1}},
  };
  for (const RotationCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Rotations multiply into the matrix they are given, so each case starts from a new identity.
    Matrix4 m = identityMatrix();
    c.rotate(m.data(), c.angle);
    Vector3 out{};
    tovik::hostTransformPoint(m.data(), &c.in, &out);
    expectNear(out, c.expected);
  }
}

TEST_F(TransformsTest, LaterTransformsActInTheFrameOfEarlierOnes) {
  // Translate, then turn: a point is turned first and then moved.
  Matrix4 m = identityMatrix();
  // The point (1,0,0) turns to (0,1,0) and then moves to (10,1,0). The opposite order would move
  // it to (11,0,0) first and end at (0,11,0).
  const Vector3 offset{10, 0, 0};
  tovik::hostTranslate(m.data(), &offset);
  tovik::hostRotateZ(m.data(), 0x4000);
  const Vector3 p{1, 0, 0};
  Vector3 out{};
  tovik::hostTransformPoint(m.data(), &p, &out);
  expectNear(out, {10, 1, 0});

  // Scale last: it applies to the point before the translation, not to the translation.
  Matrix4 s = identityMatrix();
  tovik::hostTranslateXYZ(s.data(), 0, 5, 0);
  // The point (1,1,1) scales to (2,3,4), and adding 5 to y gives 8. Had the scale also reached the
  // translation, y would be 3 * (1 + 5) = 18.
  const Vector3 factors{2, 3, 4};
  tovik::hostScale(s.data(), &factors);
  const Vector3 q{1, 1, 1};
  tovik::hostTransformPoint(s.data(), &q, &out);
  expectNear(out, {2, 8, 4});
}

TEST_F(TransformsTest, DirectionsIgnoreTheTranslationThatPointsCarry) {
  Matrix4 m = identityMatrix();
  tovik::hostTranslateXYZ(m.data(), 3, 4, 5);
  tovik::hostRotateY(m.data(), 0x4000);
  // A quarter turn about y takes +z to +x. The point then gains (3,4,5) and becomes (4,4,5), while
  // the direction stays (1,0,0).
  const Vector3 axis{0, 0, 1};
  Vector3 point{};
  Vector3 direction{};
  tovik::hostTransformPoint(m.data(), &axis, &point);
  tovik::hostTransformDirection(m.data(), &axis, &direction);
  expectNear(point, {4, 4, 5});
  expectNear(direction, {1, 0, 0});
}

TEST_F(TransformsTest, TransformOutputMayBeItsInput) {
  Matrix4 m = identityMatrix();
  tovik::hostTranslateXYZ(m.data(), 1, 2, 3);
  tovik::hostRotateZ(m.data(), 0x4000);
  Vector3 v{1, 0, 0};
  // Input and output are the same vector: (1,0,0) turns to (0,1,0), and the move by (1,2,3) gives
  // (1,3,3).
  tovik::hostTransformPoint(m.data(), &v, &v);
  expectNear(v, {1, 3, 3});
}

TEST_F(TransformsTest, NullMatrixMeansTheCurrentOne) {
  // The routines differ in their parameters, so each call is wrapped to let one loop run them all.
  // Every argument is chosen to alter the matrix; a zero offset or a full turn would leave the
  // identity and prove nothing.
  const std::function<void()> calls[] = {
      [] { tovik::hostTranslateXYZ(nullptr, 1, 2, 3); },
      [] {
        const Vector3 v{1, 2, 3};
        tovik::hostTranslate(nullptr, &v);
      },
      [] { tovik::hostRotateX(nullptr, 0x1000); },
      [] { tovik::hostRotateY(nullptr, 0x1000); },
      [] { tovik::hostRotateZ(nullptr, 0x1000); },
      [] {
        const Vector3 v{2, 2, 2};
        tovik::hostScale(nullptr, &v);
      },
  };
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    SCOPED_TRACE(i);
    std::string error;
    // The host is reset before each call; otherwise a change made by an earlier call would satisfy
    // the check for a later one.
    ASSERT_TRUE(resetHost(error)) << error;
    calls[i]();
    const Matrix4 identity = identityMatrix();
    EXPECT_NE(std::memcmp(tovik::hostCurrentMatrix, identity.data(), sizeof identity), 0);
  }

  std::string error;
  ASSERT_TRUE(resetHost(error)) << error;
  // Now the reading side: the two transform routines must use the same current matrix that this
  // call has just written.
  tovik::hostTranslateXYZ(nullptr, 7, 8, 9);
  const Vector3 origin{0, 0, 0};
  const Vector3 unitX{1, 0, 0};
  Vector3 point{};
  Vector3 direction{};
  tovik::hostTransformPoint(nullptr, &origin, &point);
  tovik::hostTransformDirection(nullptr, &unitX, &direction);
  expectNear(point, {7, 8, 9});
  expectNear(direction, {1, 0, 0});
}

}  // namespace
}  // namespace refhost::test
