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

// 32768 / 3.141592f: radians to binary angle units.
constexpr double kRadiansToAngle = 10430.38043493439;

struct Chain {
  float s1, s2, s3;  // sines of the segment angles
  float c1, c2, c3;  // absolute cosines
};

// Target (x', y') of one rest point laid along the chain that starts at the node's origin.
// Every constant is single precision, as the positions are.
void bendTarget(const Chain& chain, float x, float y, float z, float& tx, float& ty) {
  const bool sideZone = x < -1.0f && (z < -1.0f || z > 1.0f);
  const float j1 = sideZone ? -1.6f : -1.5f;
  const float j2 = sideZone ? -2.2f : -2.5f;
  if (!sideZone && x >= -0.1f) {
    tx = x;
    ty = y;
  } else if (x >= j1) {
    tx = x * chain.c1;
    ty = y - x * chain.s1;
  } else if (x >= j2) {
    tx = j1 * chain.c1 + (x - j1) * chain.c2;
    ty = y - j1 * chain.s1 - (x - j1) * chain.s2;
  } else {
    tx = j1 * chain.c1 + (j2 - j1) * chain.c2 + (x - j2) * chain.c3;
    ty = y - j1 * chain.s1 - (j2 - j1) * chain.s2 - (x - j2) * chain.s3;
  }
}

uint8_t* vertexRun(ObjectNode* node) {
  auto* model = static_cast<ChunkModel*>(node->model);
  return static_cast<uint8_t*>(model->vertexChunks) + kVertexRunOffset;
}

}  // namespace

int32_t jiggleBendAngle(float sine, float amplitude) {
  const float v = sine * amplitude;
  const float radians = static_cast<float>(std::atan(static_cast<double>(v / 2.5f)));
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
    Vector3 r;
    Vector3 w;
    std::memcpy(&r, rest, sizeof r);
    std::memcpy(&w, work, sizeof w);
    float tx;
    float ty;
    bendTarget(chain, r.x, r.y, r.z, tx, ty);
    w.x = w.x * keep + tx * toward;
    w.y = w.y * keep + ty * toward;
    w.z = r.z;
    std::memcpy(work, &w, sizeof w);
    rest += kVertexBytes;
    work += kVertexBytes;
  }
}

}  // namespace tovik
