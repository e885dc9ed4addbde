// A freshly reset reference host for every test, and small scene records built in memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "refhost/game/game.hpp"
#include "conventions/host_definitions.hpp"
#include "conventions/matrix.hpp"

namespace refhost::test {

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(resetHost(error)) << error;
  }
};

// Nodes with stable addresses, each with its own transform.
class NodeSet {
 public:
  tovik::ObjectNode& add(const NodeTransform& transform = kIdentityNodeTransform,
                         void* model = nullptr) {
    tovik::ObjectNode& node = nodes_.emplace_back();
    writeNodeTransform(node, transform);
    node.model = model;
    return node;
  }

 private:
  std::deque<tovik::ObjectNode> nodes_;
};

inline NodeTransform movedBy(float x, float y, float z) {
  NodeTransform transform = kIdentityNodeTransform;
  transform.position = {x, y, z};
  return transform;
}

// A Motion with a channel table in the host's layout, built entry by entry.
class MotionBuilder {
 public:
  MotionBuilder(uint32_t frameCount, uint16_t typeFlags, uint16_t channelsPerEntry)
      : channels_(channelsPerEntry) {
    motion_.frameCount = frameCount;
    motion_.typeFlags = typeFlags;
    motion_.channelCount = channelsPerEntry;
  }

  // Adds an entry; `keys[i]` is the keyframe array of channel i (empty: a null channel).
  template <typename Key>
  MotionBuilder& entry(const std::vector<std::vector<Key>>& keys) {
    const std::size_t base = words_.size();
    words_.resize(base + 2 * channels_, 0);
    for (std::size_t i = 0; i < keys.size() && i < channels_; ++i) {
      if (keys[i].empty()) {
        continue;
      }
      auto& stored = keyBytes_.emplace_back(keys[i].size() * sizeof(Key));
      std::memcpy(stored.data(), keys[i].data(), stored.size());
      pointers_.push_back({base + i, stored.data()});
      words_[base + channels_ + i] = static_cast<uint32_t>(keys[i].size());
    }
    return *this;
  }

  tovik::Motion* build() {
    for (const auto& [word, address] : pointers_) {
      words_[word] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
    }
    motion_.channelTable = words_.empty() ? nullptr : words_.data();
    return &motion_;
  }

 private:
  std::size_t channels_;
  tovik::Motion motion_{};
  std::vector<uint32_t> words_;
  std::deque<std::vector<uint8_t>> keyBytes_;
  std::vector<std::pair<std::size_t, const void*>> pointers_;
};

inline void expectNear(const Vector3& actual, const Vector3& expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

inline Vector3 originOf(const Matrix4& m) { return {m[12], m[13], m[14]}; }

}  // namespace refhost::test
