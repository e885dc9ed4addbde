// How the host plays a player's animation entry, once per tick (playerMain), and the pose it
// keeps for blending a change of entry. The entry is the CharacterRecord's animation number in
// its table (HostAnimationEntry); while the animation mode is 2 the alternate Action plays
// instead, looping at one frame a tick, with no entry and no blending.
//
// - Speed: the motion frame advances by the entry's animationSpeed a tick; a speed that is 0,
//   negative or not finite holds the frame. A number past the table holds it too.
// - Property 4 loops (the frame wraps into [0, frame count)); any other value plays once: when
//   the frame reaches the frame count the player goes on to entry nextAnimation at frame 0,
//   which becomes its animation number. A nextAnimation outside the table, or naming an entry
//   without an Action or motion, keeps the entry and holds its last frame (count - 1).
//   Without a motion, or with a frame count of 0, the frame just advances.
// - A change of entry (written by a scenario, or the step on to nextAnimation) starts the new
//   entry at frame 0 (or at the frame written with it) without advancing on that tick, and
//   blends from the pose last shown: the weight is the new entry's transitionSpeed on that tick
//   and grows by it every tick after, until 1. A transitionSpeed of 0 or below, 1 or above or
//   not finite cuts at once (weight 1), as does a change with no pose shown yet or to a tree of
//   another shape (node count and child/sibling layout), or a tree of more than kMaxBlendNodes
//   nodes (its pose is not kept).
// - A frame written from outside (the CharacterRecord's frame differs from the one the host
//   left there) is taken as the motion frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "conventions/host_definitions.hpp"

namespace refhost {

inline constexpr std::size_t kMaxBlendNodes = 128;
inline constexpr uint8_t kLoopingProperty = 4;
inline constexpr int kNoEntry = -1;

struct TreeShape {
  uint32_t nodes = 0;  // 0: no pose kept
  uint32_t layout = 0;
  bool operator==(const TreeShape&) const = default;
};

// The node count and a digest of the child/sibling layout, in the order of the pose walk. A
// tree of more than kMaxBlendNodes nodes gives nodes 0, so it never blends.
TreeShape treeShapeOf(const tovik::ObjectNode* root);

struct PosedTree {
  TreeShape shape;
  std::array<NodeTransform, kMaxBlendNodes> nodes{};
};

struct Playback {
  int entry = 0;  // kNoEntry while the alternate Action plays
  float speed = 1.0f;
  bool hasSpeed = true;  // false for a number past the table
  float motionFrame = 0.0f;
  float transitionSpeed = 1.0f;
  float transitionWeight = 1.0f;
  bool held = false;  // holding the last frame of a motion that cannot go on
  PosedTree shown;    // the pose drawn last by the player's display
  PosedTree from;     // the pose the running transition starts from
};

// The playback state of a player just made: its character's current entry playing at its
// current frame.
void startPlayback(Playback& playback, const tovik::CharacterRecord& character);

// One tick of the rules above, on the player's character record.
void playAnimation(Playback& playback, tovik::CharacterRecord& character);

}  // namespace refhost
