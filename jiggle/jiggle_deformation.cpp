// Rule 18: bend the part of the model along the node's negative x axis like a chain of three
// segments, by an angle that oscillates with the phase and grows with the speed.
#include "jiggle/jiggle_deformation.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "host/host_routines.hpp"

namespace tovik {
namespace {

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

}  // namespace tovik
