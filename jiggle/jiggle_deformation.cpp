// Rule 18: bend the part of the model along the node's negative x axis like a chain of three
// segments, by an angle that oscillates with the phase and grows with the speed.
#include "jiggle/jiggle_deformation.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "formats/scene_records.hpp"
#include "host/host_routines.hpp"
#include "jiggle/bend_paths.hpp"

namespace tovik {
namespace {

constexpr std::size_t kLaneCount = 4;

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

// Four single-precision values, one per vertex. Each operator is one SSE instruction, which
// rounds every lane exactly as the scalar SSE operation rounds a float, so a formula written
// once for both types gives the same bits either way, denormals, signed zeros, infinities and
// NaNs included. The one freedom left is which of two NaNs a sum or product keeps (x86 keeps the
// first operand's, and the compiler may swap the operands); here only the blend's sum could meet
// two, and they are the same NaN, since a working position takes a NaN only from its own rest
// position.
struct Lanes {
  __m128 v;
};
inline Lanes operator+(Lanes a, Lanes b) { return {_mm_add_ps(a.v, b.v)}; }
inline Lanes operator-(Lanes a, Lanes b) { return {_mm_sub_ps(a.v, b.v)}; }
inline Lanes operator*(Lanes a, Lanes b) { return {_mm_mul_ps(a.v, b.v)}; }

template <class V>
V splat(float value);
template <>
inline float splat<float>(float value) {
  return value;
}
template <>
inline Lanes splat<Lanes>(float value) {
  return {_mm_set1_ps(value)};
}

// The target (x', y') of a rest point on each path, formed in the same order as ever. The y
// offset is added unturned; x' and y' are the only values that differ between paths.
template <class V>
struct Unbent {
  explicit Unbent(const Chain&) {}
  void target(V x, V y, V& tx, V& ty) const {
    tx = x;
    ty = y;
  }
};

template <class V>
struct FirstSegment {
  V c1, s1;
  explicit FirstSegment(const Chain& chain) : c1(splat<V>(chain.c1)), s1(splat<V>(chain.s1)) {}
  void target(V x, V y, V& tx, V& ty) const {
    tx = x * c1;
    ty = y - x * s1;
  }
};

template <class V>
struct SecondSegment {
  V j1, x2, y2, c2, s2;
  SecondSegment(const Chain& chain, const Zone& zone)
      : j1(splat<V>(zone.j1)),
        x2(splat<V>(zone.x2)),
        y2(splat<V>(zone.y2)),
        c2(splat<V>(chain.c2)),
        s2(splat<V>(chain.s2)) {}
  void target(V x, V y, V& tx, V& ty) const {
    const V along = x - j1;
    tx = x2 + along * c2;
    ty = y - y2 - along * s2;
  }
};

template <class V>
struct ThirdSegment {
  V j2, x3, y2, y3, c3, s3;
  ThirdSegment(const Chain& chain, const Zone& zone)
      : j2(splat<V>(zone.j2)),
        x3(splat<V>(zone.x3)),
        y2(splat<V>(zone.y2)),
        y3(splat<V>(zone.y3)),
        c3(splat<V>(chain.c3)),
        s3(splat<V>(chain.s3)) {}
  void target(V x, V y, V& tx, V& ty) const {
    const V along = x - j2;
    tx = x3 + along * c3;
    ty = y - y2 - y3 - along * s3;
  }
};

// The working position's move toward its target: `keep` of where it is, `toward` of the target.
template <class V>
struct Blend {
  V keep, toward;
  explicit Blend(float keepShare) : keep(splat<V>(keepShare)), toward(splat<V>(1.0f - keepShare)) {}
  V operator()(V working, V target) const { return working * keep + target * toward; }
};

// A path's formula for four vertices at once and for one.
template <template <class> class Path>
struct PathBend {
  Path<Lanes> lanes;
  Path<float> single;
  template <class... Zone>
  explicit PathBend(const Chain& chain, const Zone&... zone)
      : lanes(chain, zone...), single(chain, zone...) {}
};

// Each coordinate moves on its own: a 12-byte temporary would make the compiler take every
// vertex through the stack frame.
inline float loadFloat(const uint8_t* at) {
  float value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

inline void storeFloat(uint8_t* at, float value) { std::memcpy(at, &value, sizeof value); }

// z is copied as bits, never through a floating-point register.
inline void copyZ(const uint8_t* rest, uint8_t* work) {
  uint32_t bits;
  std::memcpy(&bits, rest + 8, sizeof bits);
  std::memcpy(work + 8, &bits, sizeof bits);
}

// x and y of the four vertices from `at` on, a lane each. Each load takes the first 16 bytes of
// one vertex (position and the normal's x), inside the vertex.
inline void loadFourXY(const uint8_t* at, Lanes& x, Lanes& y) {
  const __m128 v0 = _mm_loadu_ps(reinterpret_cast<const float*>(at));
  const __m128 v1 = _mm_loadu_ps(reinterpret_cast<const float*>(at + kChunkVertexBytes));
  const __m128 v2 = _mm_loadu_ps(reinterpret_cast<const float*>(at + 2 * kChunkVertexBytes));
  const __m128 v3 = _mm_loadu_ps(reinterpret_cast<const float*>(at + 3 * kChunkVertexBytes));
  const __m128 first = _mm_unpacklo_ps(v0, v1);   // x0 x1 y0 y1
  const __m128 second = _mm_unpacklo_ps(v2, v3);  // x2 x3 y2 y3
  x.v = _mm_movelh_ps(first, second);
  y.v = _mm_movehl_ps(second, first);
}

// Writes x and y of the four vertices from `at` on, 8 bytes each, and nothing else.
inline void storeFourXY(uint8_t* at, Lanes x, Lanes y) {
  const __m128i first = _mm_castps_si128(_mm_unpacklo_ps(x.v, y.v));   // x0 y0 x1 y1
  const __m128i second = _mm_castps_si128(_mm_unpackhi_ps(x.v, y.v));  // x2 y2 x3 y3
  _mm_storel_epi64(reinterpret_cast<__m128i*>(at), first);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(at + kChunkVertexBytes),
                   _mm_unpackhi_epi64(first, first));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 2 * kChunkVertexBytes), second);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 3 * kChunkVertexBytes),
                   _mm_unpackhi_epi64(second, second));
}

// One run of `count` vertices on one path: four at a time, then the rest one by one, with the
// same operations either way.
template <template <class> class Path>
void bendRun(const PathBend<Path>& bend, const Blend<Lanes>& blendLanes,
             const Blend<float>& blendSingle, const uint8_t* rest, uint8_t* work,
             std::size_t count) {
  std::size_t i = 0;
  for (; i + kLaneCount <= count; i += kLaneCount) {
    Lanes x, y, wx, wy, tx, ty;
    loadFourXY(rest, x, y);
    loadFourXY(work, wx, wy);
    bend.lanes.target(x, y, tx, ty);
    storeFourXY(work, blendLanes(wx, tx), blendLanes(wy, ty));
    for (std::size_t k = 0; k < kLaneCount; ++k) {
      copyZ(rest + k * kChunkVertexBytes, work + k * kChunkVertexBytes);
    }
    rest += kLaneCount * kChunkVertexBytes;
    work += kLaneCount * kChunkVertexBytes;
  }
  for (; i < count; ++i) {
    float tx;
    float ty;
    bend.single.target(loadFloat(rest), loadFloat(rest + 4), tx, ty);
    storeFloat(work, blendSingle(loadFloat(work), tx));
    storeFloat(work + 4, blendSingle(loadFloat(work + 4), ty));
    copyZ(rest, work);
    rest += kChunkVertexBytes;
    work += kChunkVertexBytes;
  }
}

uint8_t* vertexRun(ObjectNode* node) {
  auto* model = static_cast<ChunkModel*>(node->model);
  return static_cast<uint8_t*>(model->vertexChunks) + kChunkVertexOffset;
}

}  // namespace

int32_t jiggleBendAngle(float sine, float amplitude) {
  const float v = sine * amplitude;
  // The quotient in double, as atan's argument: v / 2.5f rounded to float first is one unit
  // off for a few phases (amplitude 0.5, phase 12688 would give 1934 instead of 1933).
  const float radians = static_cast<float>(std::atan(static_cast<double>(v) / 2.5));
  // |radians| < pi / 2 for every v, so the product always fits an int32.
  return static_cast<int32_t>(static_cast<double>(radians) * kRadiansToAngle);
}

SegmentAngles jiggleSegmentAngles(int32_t bend) { return {bend >> 2, bend >> 1, bend}; }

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
  const SegmentAngles angles = jiggleSegmentAngles(jiggleBendAngle(hostSin(p), amplitude));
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

  if (instance->vertexTotal <= 0) return;
  const PathBend<Unbent> unbent(chain);
  const PathBend<FirstSegment> firstSegment(chain);
  const PathBend<SecondSegment> centreSecond(chain, centre);
  const PathBend<ThirdSegment> centreThird(chain, centre);
  const PathBend<SecondSegment> sideSecond(chain, side);
  const PathBend<ThirdSegment> sideThird(chain, side);
  const Blend<Lanes> blendLanes(keep);
  const Blend<float> blendSingle(keep);

  const VertexRunTable table = vertexRunsOf(instance);
  const uint8_t* rest = vertexRun(instance->sourceNode);
  uint8_t* work = vertexRun(instance->workingNode);
  for (std::size_t r = 0; r < table.runCount; ++r) {
    const std::size_t count = table.runs[r].count;
    switch (table.runs[r].path) {
      case BendPath::unbent:
        bendRun(unbent, blendLanes, blendSingle, rest, work, count);
        break;
      case BendPath::firstSegment:
        bendRun(firstSegment, blendLanes, blendSingle, rest, work, count);
        break;
      case BendPath::centreSecondSegment:
        bendRun(centreSecond, blendLanes, blendSingle, rest, work, count);
        break;
      case BendPath::centreThirdSegment:
        bendRun(centreThird, blendLanes, blendSingle, rest, work, count);
        break;
      case BendPath::sideSecondSegment:
        bendRun(sideSecond, blendLanes, blendSingle, rest, work, count);
        break;
      case BendPath::sideThirdSegment:
        bendRun(sideThird, blendLanes, blendSingle, rest, work, count);
        break;
    }
    rest += count * kChunkVertexBytes;
    work += count * kChunkVertexBytes;
  }
}

}  // namespace tovik
