// The deformation against the vertex-by-vertex loop it replaced, kept here as the reference:
// every frame must write the same bits, for rest and working positions of every kind a float
// can hold and at every limit of the bend and its neighbours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/host_routines.hpp"
#include "jiggle/jiggle_deformation.hpp"
#include "jiggle/jiggle_instance.hpp"
#include "refhost/recorder/recorder.hpp"
#include "tests/jiggle/jiggle_fixture.hpp"

namespace tovik {
namespace {

// The loop as it stood before the vertices were sorted into runs, copied unchanged apart from
// its names.
namespace vertex_by_vertex {

constexpr uint8_t kRuleChainBend = 18;
constexpr std::size_t kVertexRunOffset = 8;  // past the first chunk's two header words
constexpr std::size_t kVertexBytes = 24;

// Zones and joints, in the node's own coordinates.
constexpr float kSideZoneBelow = -1.0f;  // side zone: x below this ...
constexpr float kSideZoneBeyond = 1.0f;  // ... and |z| above this
constexpr float kSideJoint1 = -1.6f;
constexpr float kSideJoint2 = -2.2f;
constexpr float kCentreJoint1 = -1.5f;
constexpr float kCentreJoint2 = -2.5f;
// Centre-zone points from here up keep their place. Every limit is a single-precision
// constant compared with the single-precision rest x, so x = -0.1f itself is not bent (against
// the double -0.1 it would be: -0.1f lies just below it).
constexpr float kUnbentFrom = -0.1f;

// 32768 / 3.141592f: radians to binary angle units.
constexpr double kRadiansToAngle = 10430.38043493439;

struct Chain {
  float s1, s2, s3;  // sines of the segment angles
  float c1, c2, c3;  // absolute cosines
};

// One zone's joints, and the parts of its targets that do not depend on the vertex, each
// rounded to single precision exactly where the per-vertex sums round it (they are formed left
// to right, so their leading terms can be formed once per frame).
struct Zone {
  float j1, j2;
  float x2, y2;  // j1 * c1 and j1 * s1
  float x3, y3;  // j1 * c1 + (j2 - j1) * c2 and (j2 - j1) * s2
};

Zone zoneOf(const Chain& chain, float j1, float j2) {
  Zone zone;
  zone.j1 = j1;
  zone.j2 = j2;
  zone.x2 = j1 * chain.c1;
  zone.y2 = j1 * chain.s1;
  zone.x3 = j1 * chain.c1 + (j2 - j1) * chain.c2;
  zone.y3 = (j2 - j1) * chain.s2;
  return zone;
}

// Target (x', y') of a rest point on segment 1, which is the same in both zones.
inline void bendFirstSegment(const Chain& chain, float x, float y, float& tx, float& ty) {
  tx = x * chain.c1;
  ty = y - x * chain.s1;
}

// Target (x', y') of a rest point below the zone's first joint, on segment 2 or 3.
inline void bendBeyondFirstJoint(const Chain& chain, const Zone& zone, float x, float y, float& tx,
                                 float& ty) {
  if (x >= zone.j2) {
    const float along = x - zone.j1;
    tx = zone.x2 + along * chain.c2;
    ty = y - zone.y2 - along * chain.s2;
  } else {
    const float along = x - zone.j2;
    tx = zone.x3 + along * chain.c3;
    ty = y - zone.y2 - zone.y3 - along * chain.s3;
  }
}

// Target (x', y') of one rest point laid along the chain that starts at the node's origin.
// Every constant is single precision, as the positions are. The side zone (x < -1 and
// |z| > 1; a NaN z is never above 1) differs from the centre only in its joints, so the zone
// is only asked for below the centre's first joint; the unbent points all lie in the centre.
inline void bendTarget(const Chain& chain, const Zone& side, const Zone& centre, float x, float y,
                       float z, float& tx, float& ty) {
  if (x >= kUnbentFrom) {
    tx = x;
    ty = y;
  } else if (x >= centre.j1) {
    bendFirstSegment(chain, x, y, tx, ty);
  } else if (x < kSideZoneBelow && std::fabs(z) > kSideZoneBeyond) {
    if (x >= side.j1) {
      bendFirstSegment(chain, x, y, tx, ty);
    } else {
      bendBeyondFirstJoint(chain, side, x, y, tx, ty);
    }
  } else {
    bendBeyondFirstJoint(chain, centre, x, y, tx, ty);
  }
}

// Each coordinate moves on its own: a 12-byte temporary would make the compiler take every
// vertex through the stack frame.
inline float loadFloat(const uint8_t* at) {
  float value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

inline void storeFloat(uint8_t* at, float value) { std::memcpy(at, &value, sizeof value); }

uint8_t* vertexRun(ObjectNode* node) {
  auto* model = static_cast<ChunkModel*>(node->model);
  return static_cast<uint8_t*>(model->vertexChunks) + kVertexRunOffset;
}

int32_t bendAngle(float sine, float amplitude) {
  const float v = sine * amplitude;
  // The quotient in double, as atan's argument: v / 2.5f rounded to float first is one unit
  // off for a few phases (amplitude 0.5, phase 12688 would give 1934 instead of 1933).
  const float radians = static_cast<float>(std::atan(static_cast<double>(v) / 2.5));
  // |radians| < pi / 2 for every v, so the product always fits an int32.
  return static_cast<int32_t>(static_cast<double>(radians) * kRadiansToAngle);
}

struct SegmentAngles {
  int32_t a1, a2, a3;
};
SegmentAngles segmentAngles(int32_t bend) { return {bend >> 2, bend >> 1, bend}; }

void deformJiggle(JiggleInstance* instance) {
  if (instance->type != kRuleChainBend) return;

  const float s = instance->speed;
  const int32_t p = instance->phase;
  // Modulo 2^32: the phase is a binary angle, and the host uses only its low 16 bits.
  instance->phase = static_cast<int32_t>(static_cast<uint32_t>(p) + 0x400u);
  const float decayed = static_cast<float>(static_cast<double>(s) * 0.99);
  instance->speed = std::fabs(decayed) < 0.001f ? 0.0f : decayed;

  // std::max keeps -1 for a NaN speed, so the angle computation stays defined.
  const float amplitude = s > 1.0f ? 1.0f : std::max(-1.0f, s);
  const SegmentAngles angles = segmentAngles(bendAngle(hostSin(p), amplitude));
  Chain chain;
  chain.s1 = hostSin(angles.a1);
  chain.s2 = hostSin(angles.a2);
  chain.s3 = hostSin(angles.a3);
  chain.c1 = std::fabs(hostCos(angles.a1));
  chain.c2 = std::fabs(hostCos(angles.a2));
  chain.c3 = std::fabs(hostCos(angles.a3));
  const Zone side = zoneOf(chain, kSideJoint1, kSideJoint2);
  const Zone centre = zoneOf(chain, kCentreJoint1, kCentreJoint2);

  float keep;
  if (instance->slowBlendFrames > 0) {
    keep = 0.9f;
    --instance->slowBlendFrames;
  } else {
    keep = 0.1f;
    instance->slowBlendFrames = 0;
  }
  const float toward = 1.0f - keep;

  const int32_t count = instance->vertexTotal;
  if (count <= 0) return;
  const uint8_t* rest = vertexRun(instance->sourceNode);
  uint8_t* work = vertexRun(instance->workingNode);
  for (int32_t i = 0; i < count; ++i) {
    const float x = loadFloat(rest);
    const float y = loadFloat(rest + 4);
    const float z = loadFloat(rest + 8);
    float tx;
    float ty;
    bendTarget(chain, side, centre, x, y, z, tx, ty);
    storeFloat(work, loadFloat(work) * keep + tx * toward);
    storeFloat(work + 4, loadFloat(work + 4) * keep + ty * toward);
    storeFloat(work + 8, z);
    rest += kVertexBytes;
    work += kVertexBytes;
  }
}

}  // namespace vertex_by_vertex

constexpr int kFrames = 1800;
constexpr std::size_t kVertexRunOffset = 8;
constexpr std::size_t kVertexBytes = 24;

float fromBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

uint32_t bitsOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Floats that arithmetic treats specially: signed zeros, infinities, quiet and signalling NaNs
// of both signs and several payloads, denormals, the ends of the normal range.
const std::vector<float>& specialFloats() {
  static const std::vector<float> values = {
      0.0f,
      -0.0f,
      std::numeric_limits<float>::infinity(),
      -std::numeric_limits<float>::infinity(),
      fromBits(0x7FC00000u),  // quiet NaN
      fromBits(0xFFC00000u),  // the default NaN that invalid operations make
      fromBits(0x7FC12345u),
      fromBits(0xFFE00001u),
      fromBits(0x7F800001u),  // signalling NaNs
      fromBits(0xFF812345u),
      fromBits(0x7FBFFFFFu),
      fromBits(0x00000001u),  // denormals
      fromBits(0x80000001u),
      fromBits(0x007FFFFFu),
      fromBits(0x80400000u),
      FLT_MIN,
      -FLT_MIN,
      FLT_MAX,
      -FLT_MAX,
      1e-30f,
      -1e30f,
  };
  return values;
}

// Each limit and the two floats on either side of it.
std::vector<float> aroundLimits(std::initializer_list<float> limits) {
  std::vector<float> values;
  for (const float limit : limits) {
    values.push_back(limit);
    float up = limit;
    float down = limit;
    for (int step = 0; step < 2; ++step) {
      up = std::nextafter(up, std::numeric_limits<float>::infinity());
      down = std::nextafter(down, -std::numeric_limits<float>::infinity());
      values.push_back(up);
      values.push_back(down);
    }
  }
  return values;
}

std::vector<float> joined(std::vector<float> first, const std::vector<float>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Rest positions: x at the unbent limit, both zones' joints and the side zone's edge; z at the
// side zone's edges; both with every special float.
class VertexSource {
 public:
  explicit VertexSource(std::mt19937& random)
      : random_(random),
        xs_(joined(aroundLimits({-0.1f, -1.5f, -1.0f, -1.6f, -2.2f, -2.5f}), specialFloats())),
        zs_(joined(aroundLimits({1.0f, -1.0f}), specialFloats())) {}

  float x() { return pick(xs_, 2, -3.2f, 0.4f); }
  float y() { return pick(specialFloats(), 4, -1.0f, 1.0f); }
  float z() { return pick(zs_, 2, -2.0f, 2.0f); }
  Vector3 vertex() { return {x(), y(), z()}; }
  float anyFloatButNaN() {
    float value;
    do {
      value = pick(specialFloats(), 2, -4.0f, 4.0f);
    } while (std::isnan(value));
    return value;
  }
  int below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random_); }
  float uniform(float low, float high) {
    return std::uniform_real_distribution<float>(low, high)(random_);
  }

 private:
  // One in `oneIn` from `pool`, the others uniform in [low, high).
  float pick(const std::vector<float>& pool, int oneIn, float low, float high) {
    if (below(oneIn) == 0) return pool[below(static_cast<int>(pool.size()))];
    return uniform(low, high);
  }

  std::mt19937& random_;
  std::vector<float> xs_, zs_;
};

// x as a sort key that orders NaNs too (they go last).
double sortKey(float x) { return std::isnan(x) ? -1e300 : static_cast<double>(x); }

// How the vertices follow each other decides the runs: in random order nearly every run is one
// to three vertices long; sorted by x in blocks, or laid out in rows as a model is, the runs grow
// long and end at any vertex.
enum class Layout { shuffled, sortedBlocks, rows };

std::vector<Vector3> restPositions(VertexSource& source, Layout layout, int count) {
  std::vector<Vector3> positions;
  if (layout == Layout::rows) {
    // Rows across z from the far side zone to the other, x falling from row to row.
    std::vector<int> widths;
    for (int total = 0; total < count; total += widths.back())
      widths.push_back(1 + source.below(40));
    std::vector<float> rowXs;
    for (std::size_t row = 0; row < widths.size(); ++row) rowXs.push_back(source.x());
    std::sort(rowXs.begin(), rowXs.end(), [](float a, float b) { return sortKey(a) > sortKey(b); });
    for (std::size_t row = 0; row < widths.size(); ++row) {
      for (int c = 0; c < widths[row] && static_cast<int>(positions.size()) < count; ++c) {
        const float z = source.below(8) == 0 ? source.z()
                                             : -2.4f + 4.8f * static_cast<float>(c) /
                                                           static_cast<float>(widths[row]);
        positions.push_back({rowXs[row], source.y(), z});
      }
    }
    return positions;
  }
  for (int i = 0; i < count; ++i) positions.push_back(source.vertex());
  if (layout == Layout::sortedBlocks) {
    for (auto block = positions.begin(); block != positions.end();) {
      const auto end =
          block + std::min<std::ptrdiff_t>(1 + source.below(64), positions.end() - block);
      std::stable_sort(block, end, [](const Vector3& a, const Vector3& b) {
        return sortKey(a.x) > sortKey(b.x);
      });
      block = end;
    }
  }
  return positions;
}

using InstancePtr = std::unique_ptr<JiggleInstance, decltype(&releaseJiggleInstance)>;

// A source node whose vertex list lies at an odd address (the reader lets a list start at any
// byte of its block).
struct MisalignedSource {
  std::vector<uint8_t> bytes;
  ObjectNode node;
  ChunkModel model;
};

// Two instances of one source: one deformed as the plug-in does, one by the reference.
struct Pair {
  std::unique_ptr<MisalignedSource> misaligned;
  InstancePtr tested{nullptr, &releaseJiggleInstance};
  InstancePtr reference{nullptr, &releaseJiggleInstance};
  std::size_t listBytes = 0;
};

uint8_t* listOf(const JiggleInstance& instance) {
  return static_cast<uint8_t*>(static_cast<ChunkModel*>(instance.workingNode->model)->vertexChunks);
}

enum class Address { asLoaded, odd };

Pair makePair(const std::vector<Vector3>& rest, Address address = Address::asLoaded) {
  ObjectNode* source = jiggle_test::loadJiggleChild(jiggle_test::verticesAt(rest));
  Pair pair;
  pair.listBytes = kVertexRunOffset + kVertexBytes * rest.size() + 4;
  if (address == Address::odd) {
    pair.misaligned = std::make_unique<MisalignedSource>();
    MisalignedSource& copy = *pair.misaligned;
    copy.node = *source;
    copy.model = *static_cast<const ChunkModel*>(source->model);
    copy.bytes.resize(pair.listBytes + 8);
    uint8_t* list = copy.bytes.data() + 1 + (reinterpret_cast<uintptr_t>(copy.bytes.data()) & 1);
    std::memcpy(list, copy.model.vertexChunks, pair.listBytes);
    copy.model.vertexChunks = list;
    copy.node.model = &copy.model;
    source = &copy.node;
  }
  pair.tested.reset(createJiggleInstance(source));
  pair.reference.reset(createJiggleInstance(source));
  for (JiggleInstance* instance : {pair.tested.get(), pair.reference.get()}) {
    instance->type = 18;
    instance->slowBlendFrames = 7;
  }
  return pair;
}

// Working positions moved off the rest copy, to any float but a NaN (a NaN only ever enters the
// working copy from the rest copy; see below).
void unsettle(Pair& pair, VertexSource& source, std::size_t vertexCount) {
  for (std::size_t i = 0; i < vertexCount; ++i) {
    const Vector3 w{source.anyFloatButNaN(), source.anyFloatButNaN(), source.anyFloatButNaN()};
    jiggle_test::setPosition(pair.tested->workingNode, static_cast<int>(i), w);
    jiggle_test::setPosition(pair.reference->workingNode, static_cast<int>(i), w);
  }
}

std::string describeVertex(const Pair& pair, std::size_t vertex) {
  const auto hex = [](const uint8_t* at) {
    char text[40];
    uint32_t words[3];
    std::memcpy(words, at, sizeof words);
    std::snprintf(text, sizeof text, "%08x %08x %08x", words[0], words[1], words[2]);
    return std::string(text);
  };
  const std::size_t at = kVertexRunOffset + kVertexBytes * vertex;
  const auto* rest = static_cast<const uint8_t*>(
      static_cast<const ChunkModel*>(pair.tested->sourceNode->model)->vertexChunks);
  return "vertex " + std::to_string(vertex) + ": rest " + hex(rest + at) + ", runs give " +
         hex(listOf(*pair.tested) + at) + ", the reference " + hex(listOf(*pair.reference) + at);
}

// Where the two working lists first differ, or an empty string.
std::string firstDifference(const Pair& pair) {
  const uint8_t* tested = listOf(*pair.tested);
  const uint8_t* reference = listOf(*pair.reference);
  if (std::memcmp(tested, reference, pair.listBytes) == 0) return {};
  std::size_t byte = 0;
  while (tested[byte] == reference[byte]) ++byte;
  if (byte < kVertexRunOffset) return "the chunk header";
  return describeVertex(pair, (byte - kVertexRunOffset) / kVertexBytes);
}

// A frame's speed: around every limit the amplitude and the decay have, or any special float.
float frameSpeed(VertexSource& source) {
  static const std::vector<float> speeds =
      joined(aroundLimits({0.0f, 1.0f, -1.0f, 0.001f, -0.001f, 0.4f, 0.8f}), specialFloats());
  if (source.below(2) == 0) return speeds[source.below(static_cast<int>(speeds.size()))];
  return source.uniform(-1.5f, 1.5f);
}

int32_t framePhase(VertexSource& source) {
  static const int32_t phases[] = {0, 16384, -16384, 32768, 49152, 1023, INT32_MAX, INT32_MIN};
  if (source.below(4) == 0) return phases[source.below(8)];
  return static_cast<int32_t>(static_cast<uint32_t>(source.below(1 << 30)) * 4u +
                              static_cast<uint32_t>(source.below(4)));
}

// Which run lengths, by their remainder after groups of four, each path has in `instance`.
struct RunCoverage {
  bool remainder[6][4] = {};
  bool longRun[6] = {};
  void add(const JiggleInstance* instance) {
    const VertexRunTable table = vertexRunsOf(instance);
    for (std::size_t r = 0; r < table.runCount; ++r) {
      const auto path = static_cast<std::size_t>(table.runs[r].path);
      remainder[path][table.runs[r].count % 4] = true;
      if (table.runs[r].count >= 8) longRun[path] = true;
    }
  }
};

class JiggleDeformationExactness : public jiggle_test::HostImageTest {};

// About 20,000 vertices over 1,800 frames, in lists of every length from 1 to 9 (the last group
// of four cut short at the end of the list) and four long ones, one of them read from an odd
// address. The working copies start as the
// rest copies, as the plug-in makes them, or unsettled to any non-NaN float. NaNs then reach a
// working position only from its own rest position, so the blend's sum never meets two NaNs
// that differ (which one such a sum keeps is the compiler's choice of operand order, in either
// loop).
TEST_F(JiggleDeformationExactness, RunsWriteTheBitsTheVertexLoopWrote) {
  std::mt19937 random(20261225);
  VertexSource source(random);
  refhost::recorder().setRecording(false);  // seven host calls per instance and frame

  std::vector<Pair> pairs;
  RunCoverage coverage;
  const Layout layouts[] = {Layout::shuffled, Layout::sortedBlocks, Layout::rows};
  for (int count = 1; count <= 9; ++count) {
    pairs.push_back(makePair(restPositions(source, layouts[count % 3], count)));
  }
  const int longCounts[] = {5003, 5000, 4998, 5001};
  for (int i = 0; i < 4; ++i) {
    pairs.push_back(makePair(restPositions(source, layouts[i % 3], longCounts[i]),
                             i == 2 ? Address::odd : Address::asLoaded));
    if (i % 2 == 1) unsettle(pairs.back(), source, static_cast<std::size_t>(longCounts[i]));
  }
  for (const Pair& pair : pairs) coverage.add(pair.tested.get());
  for (std::size_t path = 0; path < 6; ++path) {
    EXPECT_TRUE(coverage.longRun[path]) << "no long run on path " << path;
    for (int remainder = 0; remainder < 4; ++remainder) {
      EXPECT_TRUE(coverage.remainder[path][remainder])
          << "path " << path << " has no run of length " << remainder << " mod 4";
    }
  }

  for (int frame = 0; frame < kFrames; ++frame) {
    const float speed = frameSpeed(source);
    const bool setPhase = source.below(2) == 0;
    const int32_t phase = framePhase(source);
    const bool setCountdown = source.below(100) == 0;
    static const int32_t countdowns[] = {-5, 0, 1, 3, INT32_MAX, INT32_MIN};
    const int32_t countdown = countdowns[source.below(6)];
    for (Pair& pair : pairs) {
      for (JiggleInstance* instance : {pair.tested.get(), pair.reference.get()}) {
        instance->speed = speed;
        if (setPhase) instance->phase = phase;
        if (setCountdown) instance->slowBlendFrames = countdown;
      }
      deformJiggle(pair.tested.get());
      vertex_by_vertex::deformJiggle(pair.reference.get());
      ASSERT_EQ(firstDifference(pair), "")
          << "frame " << frame << ", speed " << speed << " (" << std::hex << bitsOf(speed)
          << std::dec << "), " << pair.tested->vertexTotal << " vertices";
      ASSERT_EQ(bitsOf(pair.tested->speed), bitsOf(pair.reference->speed)) << frame;
      ASSERT_EQ(pair.tested->phase, pair.reference->phase) << frame;
      ASSERT_EQ(pair.tested->slowBlendFrames, pair.reference->slowBlendFrames) << frame;
    }
  }
  refhost::recorder().setRecording(true);
}

}  // namespace
}  // namespace tovik
