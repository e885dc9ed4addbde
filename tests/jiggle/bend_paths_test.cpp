/*
 * Checks how rest positions are sorted into bend paths, first one point at a time and then as runs
 * of neighbouring vertices. The first test feeds bendPathOf x and z values on and right beside
 * each limit, along with zeros, infinities and NaNs. The second packs points into raw vertex
 * bytes, asks countVertexRuns how many runs they form, and only then lets fillVertexRuns write
 * that many.
 */
#include "jiggle/bend_paths.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace tovik {
namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// nextafter yields the adjacent representable float, so no value lies between a limit and its
// neighbour here, and a limit off by a single step, or a >= turned into >, shows up.
float below(float limit) { return std::nextafter(limit, -kInfinity); }
float above(float limit) { return std::nextafter(limit, kInfinity); }

// Every limit decides on its own float and the one next to it.
TEST(BendPathOf, EachLimitFallsOnItsSideOfTheJoint) {
  struct Case {
    const char* what;
    float x, z;
    BendPath path;
  };
  // The rows that vary z mostly hold x at -2, which lies between the two joints of either zone
  // (-1.6 and -2.2 at the side, -1.5 and -2.5 in the centre), so z alone decides the expected
  // path.
  const Case cases[] = {
      {"unbent from -0.1f on", -0.1f, 0, BendPath::unbent},
      {"just below -0.1f: first segment", below(-0.1f), 0, BendPath::firstSegment},
      {"positive x", 0.5f, 0, BendPath::unbent},
      {"minus zero", -0.0f, 5, BendPath::unbent},
      {"plus infinity", kInfinity, 0, BendPath::unbent},
      {"centre joint 1 itself: first segment", -1.5f, 0, BendPath::firstSegment},
      {"just below centre joint 1", below(-1.5f), 0, BendPath::centreSecondSegment},
      {"just below -1.5f in the side zone: still first", below(-1.5f), 2, BendPath::firstSegment},
      {"side joint 1 itself: first segment", -1.6f, 2, BendPath::firstSegment},
      {"just below side joint 1", below(-1.6f), 2, BendPath::sideSecondSegment},
      {"side joint 2 itself", -2.2f, -2, BendPath::sideSecondSegment},
      {"just below side joint 2", below(-2.2f), -2, BendPath::sideThirdSegment},
      {"centre between the side joints", -2.3f, 0, BendPath::centreSecondSegment},
      {"centre joint 2 itself", -2.5f, 0, BendPath::centreSecondSegment},
      {"just below centre joint 2", below(-2.5f), 0, BendPath::centreThirdSegment},
      {"z = 1 is the centre", -2, 1, BendPath::centreSecondSegment},
      {"just above z = 1 is the side", -2, above(1.0f), BendPath::sideSecondSegment},
      {"z = -1 is the centre", -2, -1, BendPath::centreSecondSegment},
      {"just below z = -1 is the side", -2, below(-1.0f), BendPath::sideSecondSegment},
      {"z = -0", -2, -0.0f, BendPath::centreSecondSegment},
      {"infinite z is the side", -2, -kInfinity, BendPath::sideSecondSegment},
      {"NaN z is never beyond 1", -2, kNaN, BendPath::centreSecondSegment},
      {"NaN x fails every comparison", kNaN, 5, BendPath::centreThirdSegment},
      {"minus infinity, side", -kInfinity, 5, BendPath::sideThirdSegment},
      {"minus infinity, centre", -kInfinity, 0, BendPath::centreThirdSegment},
      {"denormal x is unbent", -std::numeric_limits<float>::denorm_min(), 0, BendPath::unbent},
  };
  for (const Case& c : cases) EXPECT_EQ(bendPathOf(c.x, c.z), c.path) << c.what;
}

// Lays the points out as 24-byte vertices with the position in the first 12 bytes and zeros after
// it. y is the same throughout, since the path depends on x and z alone. Two points give 49 bytes,
// with vertices at offsets 1 and 25.
std::vector<uint8_t> vertexBytes(const std::vector<std::pair<float, float>>& xz) {
  std::vector<uint8_t> bytes(24 * xz.size() + 1);  // one byte more: the run may start anywhere
  for (std::size_t i = 0; i < xz.size(); ++i) {
    const float position[3] = {xz[i].first, 0.25f, xz[i].second};
    // Copied bytewise because the offset is odd, where a float may not be stored directly.
    std::memcpy(bytes.data() + 1 + 24 * i, position, sizeof position);
  }
  return bytes;
}

TEST(VertexRuns, ConsecutiveVerticesOfOnePathShareARun) {
  using P = BendPath;
  struct Run {
    uint16_t count;
    BendPath path;
  };
  struct Case {
    const char* what;
    std::vector<std::pair<float, float>> xz;
    std::vector<Run> runs;
  };
  // In the nine-vertex case the runs 2 + 3 + 1 + 2 + 1 account for every vertex. x = -1.55 with z
  // = 2 joins its centre neighbours because it is still above the side joint at -1.6.
  const Case cases[] = {
      {"no vertex", {}, {}},
      {"one vertex", {{-3, 0}}, {{1, P::centreThirdSegment}}},
      {"both zones' first segments are one path",
       {{0, 0}, {0.5f, 0}, {-1, 0}, {-1.55f, 2}, {-1.2f, 0}, {-2, 0}, {-2, 2}, {-2, 3}, {0, 0}},
       {{2, P::unbent},
        {3, P::firstSegment},
        {1, P::centreSecondSegment},
        {2, P::sideSecondSegment},
        {1, P::unbent}}},
      {"a path that comes back is a new run",
       {{-3, 0}, {-3, 2}, {-3, 0}, {-3, 0}},
       {{1, P::centreThirdSegment}, {1, P::sideThirdSegment}, {2, P::centreThirdSegment}}},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = vertexBytes(c.xz);
    const uint8_t* rest = bytes.data() + 1;
    // This has to stop the test on a mismatch: the buffer below is sized from the expected count,
    // and a larger real count would make the fill write beyond it.
    ASSERT_EQ(countVertexRuns(rest, c.xz.size()), c.runs.size()) << c.what;
    // The extra last entry holds a marker count, 0xBEEF, larger than any run here. With no
    // vertices it is the only entry, so even then a stray write is noticed.
    std::vector<VertexRun> runs(c.runs.size() + 1, VertexRun{0xBEEF, P::unbent});
    fillVertexRuns(rest, c.xz.size(), runs.data());
    for (std::size_t r = 0; r < c.runs.size(); ++r) {
      EXPECT_EQ(runs[r].count, c.runs[r].count) << c.what << ", run " << r;
      EXPECT_EQ(runs[r].path, c.runs[r].path) << c.what << ", run " << r;
    }
    EXPECT_EQ(runs[c.runs.size()].count, 0xBEEF) << c.what << ": wrote past its runs";
  }
}

}  // namespace
}  // namespace tovik
