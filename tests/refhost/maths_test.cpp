// The host's sine, cosine and vector length, as the plug-in calls them.
#include <cmath>

#include "host/host_routines.hpp"
#include "tests/refhost/host_fixture.hpp"

namespace refhost::test {
namespace {

using MathsTest = HostTest;

TEST_F(MathsTest, SineAndCosineOfBinaryAnglesUseOnlyTheLow16Bits) {
  struct Case {
    int32_t angle;
    double sine;
    double cosine;
  };
  const double half = std::sqrt(0.5);
  const double step = 2 * 3.14159265358979323846 / 65536;
  const Case cases[] = {
      {0, 0, 1},        {0x4000, 1, 0},       {0x8000, 0, -1},
      {0xC000, -1, 0},  {0x2000, half, half}, {0x12000, half, half},
      {-0x4000, -1, 0}, {0x7FFF0000, 0, 1},   {1, std::sin(step), std::cos(step)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    EXPECT_NEAR(tovik::hostSin(c.angle), c.sine, 1e-7);
    EXPECT_NEAR(tovik::hostCos(c.angle), c.cosine, 1e-7);
  }
}

TEST_F(MathsTest, SineIsTheFloatNearestTheDoubleValue) {
  // Rounded once from double: an angle whose sine is not a float shows the rounding.
  const int32_t angle = 0x1234;
  const double exact = std::sin(angle * (2 * 3.14159265358979323846 / 65536));
  EXPECT_EQ(tovik::hostSin(angle), static_cast<float>(exact));
}

TEST_F(MathsTest, VectorLengthIsEuclidean) {
  const Vector3 cases[] = {{3, 4, 0}, {0, 0, -2}, {1, 2, 2}, {0, 0, 0}};
  const float expected[] = {5, 2, 3, 0};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_FLOAT_EQ(tovik::hostVectorLength(&cases[i]), expected[i]);
  }
}

}  // namespace
}  // namespace refhost::test
