/*
 * Turns a node and a motion's keyframes into a transform, mixes two transforms, and composes one
 * onto a matrix. poseNode starts from the node's own values, wraps the frame once, then asks
 * findChannel for the keys of each pose channel and replaces those that have some. bracket picks
 * the two keys around the frame and a fraction between them, which lerp or lerpAngle then applies.
 * No state is kept between calls.
 */
#include "conventions/posing.hpp"

#include <bit>
#include <cmath>
#include <cstring>

#include "conventions/matrix.hpp"

namespace refhost {

namespace {

// The index counts whole records, not bytes, and is not checked here, so callers keep it below
// their key count.
template <typename Record>
Record copyAt(const void* address, std::size_t index = 0) {
  Record record;
  std::memcpy(&record, static_cast<const uint8_t*>(address) + index * sizeof(Record),
              sizeof record);
  return record;
}

// Finds the keys around `frame`: `first` and `second` are equal before the first key and after
// the last, and `t` is the fraction of the way from first to second.
template <typename Key>
void bracket(const void* keys, int32_t count, float frame, Key& first, Key& second, float& t) {
  // Key 0 is read before the count is looked at, so the count must be at least 1; findChannel
  // returns no keys for a smaller one.
  first = copyAt<Key>(keys, 0);
  second = first;
  t = 0;
  if (frame <= static_cast<float>(first.frame)) {
    return;
  }
  for (int32_t i = 0; i + 1 < count; ++i) {
    const Key from = copyAt<Key>(keys, static_cast<std::size_t>(i));
    const Key to = copyAt<Key>(keys, static_cast<std::size_t>(i) + 1);
    // The interval is half-open, so two keys on the same frame never match and the division below
    // cannot be by zero. With keys at 10 and 20, frame 15 gives t = 0.5, while frame 20 belongs to
    // the next pair.
    if (static_cast<float>(from.frame) <= frame && frame < static_cast<float>(to.frame)) {
      first = from;
      second = to;
      t = (frame - static_cast<float>(from.frame)) / static_cast<float>(to.frame - from.frame);
      return;
    }
  }
  // No pair held the frame, as when it is at or past the last key: the last value is held.
  first = copyAt<Key>(keys, static_cast<std::size_t>(count) - 1);
  second = first;
}

float lerp(float a, float b, float t) { return a + (b - a) * t; }

// Along the shorter way: the 16-bit difference read as signed.
int32_t lerpAngle(int32_t a, int32_t b, float t) {
  // From 0xF000 to 0x1000 the low 16 bits of the difference are 0x2000, so halfway adds 0x1000
  // instead of going back through most of the circle. A difference of exactly 0x8000 reads as
  // negative and turns downwards.
  const auto delta = static_cast<int16_t>(
      static_cast<uint16_t>(static_cast<uint32_t>(b) - static_cast<uint32_t>(a)));
  const auto step = static_cast<int32_t>(std::lround(static_cast<float>(delta) * t));
  // Added as unsigned so that overflow wraps. The sum is not cut to 16 bits: the example above
  // gives 0x10000, the same angle as 0.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(step));
}

// A null `keys` means the channel is absent, which is what poseNode tests.
struct Channel {
  const void* keys = nullptr;
  int32_t count = 0;
};

// Channel `bit` of entry `entry`: its place is the number of lower pose bits set before it.
Channel findChannel(const tovik::Motion& motion, std::size_t entry, uint16_t bit) {
  const unsigned perEntry = motion.channelCount & tovik::channel::kCountMask;
  if ((motion.typeFlags & bit) == 0 || motion.channelTable == nullptr) {
    return {};
  }
  // Bits outside the three pose channels are masked off, so they cannot shift the index.
  const auto index = static_cast<unsigned>(std::popcount(static_cast<unsigned>(
      motion.typeFlags & (bit - 1) & (kPositionChannel | kRotationChannel | kScaleChannel))));
  if (index >= perEntry) {
    return {};
  }
  // An entry is perEntry key pointers followed by perEntry counts, 4 bytes each. With 3 channels,
  // entry 2 starts at byte 48; its channel 1 has its pointer at 52 and its count at 64.
  const auto* base = static_cast<const uint8_t*>(motion.channelTable) + 8 * perEntry * entry;
  Channel channel;
  channel.keys = copyAt<const void*>(base + 4 * index);
  channel.count = copyAt<int32_t>(base + 4 * perEntry + 4 * index);
  if (channel.keys == nullptr || channel.count <= 0) {
    return {};
  }
  return channel;
}

}  // namespace

float wrapFrame(const tovik::Motion& motion, float frame) {
  // A zero count would make fmod return NaN.
  if (motion.frameCount == 0) {
    return frame;
  }
  const auto count = static_cast<float>(motion.frameCount);
  float wrapped = std::fmod(frame, count);
  // fmod keeps the sign of the frame: -3 with a count of 10 gives -3, moved up to 7.
  if (wrapped < 0) {
    wrapped += count;
  }
  return wrapped;
}

Vector3 sampleVectorKeys(const void* keys, int32_t count, float frame) {
  VectorKeyframe first;
  VectorKeyframe second;
  float t;
  bracket(keys, count, frame, first, second, t);
  return {lerp(first.x, second.x, t), lerp(first.y, second.y, t), lerp(first.z, second.z, t)};
}

void sampleAngleKeys(const void* keys, int32_t count, float frame, int32_t angles[3]) {
  AngleKeyframe first;
  AngleKeyframe second;
  float t;
  bracket(keys, count, frame, first, second, t);
  angles[0] = lerpAngle(first.x, second.x, t);
  angles[1] = lerpAngle(first.y, second.y, t);
  angles[2] = lerpAngle(first.z, second.z, t);
}

NodeTransform poseNode(const tovik::ObjectNode& node, const tovik::Motion* motionAddress,
                       std::size_t entry, float frame) {
  NodeTransform pose = readNodeTransform(node);
  if (motionAddress == nullptr) {
    return pose;
  }
  const auto motion = copyAt<tovik::Motion>(motionAddress);
  // Wrapped once, so all three channels are sampled at the same moment.
  const float at = wrapFrame(motion, frame);
  if (const Channel c = findChannel(motion, entry, kPositionChannel); c.keys != nullptr) {
    pose.position = sampleVectorKeys(c.keys, c.count, at);
  }
  if (const Channel c = findChannel(motion, entry, kRotationChannel); c.keys != nullptr) {
    sampleAngleKeys(c.keys, c.count, at, pose.rotation);
  }
  if (const Channel c = findChannel(motion, entry, kScaleChannel); c.keys != nullptr) {
    pose.scale = sampleVectorKeys(c.keys, c.count, at);
  }
  return pose;
}

// The weight is not clamped: 0 gives `from`, and a value above 1 carries on past `to`.
NodeTransform blendNodeTransforms(const NodeTransform& from, const NodeTransform& to,
                                  float weight) {
  NodeTransform blended;
  blended.position = {lerp(from.position.x, to.position.x, weight),
                      lerp(from.position.y, to.position.y, weight),
                      lerp(from.position.z, to.position.z, weight)};
  for (int axis = 0; axis < 3; ++axis) {
    blended.rotation[axis] = lerpAngle(from.rotation[axis], to.rotation[axis], weight);
  }
  blended.scale = {lerp(from.scale.x, to.scale.x, weight), lerp(from.scale.y, to.scale.y, weight),
                   lerp(from.scale.z, to.scale.z, weight)};
  return blended;
}

// The matrix must hold the parent's transform on entry. The calls must keep this order, since
// rotations about different axes do not commute, nor does an uneven scale with a rotation.
void applyNodeTransform(float* matrix, const NodeTransform& transform) {
  translateMatrix(matrix, transform.position.x, transform.position.y, transform.position.z);
  rotateMatrixZ(matrix, transform.rotation[2]);
  rotateMatrixY(matrix, transform.rotation[1]);
  rotateMatrixX(matrix, transform.rotation[0]);
  scaleMatrix(matrix, transform.scale.x, transform.scale.y, transform.scale.z);
}

}  // namespace refhost
