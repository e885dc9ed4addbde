// The host model-table slots that the plug-in gives a role of its own, named for that role
// (docs/making-a-character.md gives the maker's view of each). Any other slot only matters as
// the Model of an animation section, which poses that slot's tree whatever its number.
// The nodes live in ModelSlotMap; these are the keys the drawing, the jiggle and the tools use.
#pragma once

#include <cstdint>

namespace tovik {

// The tree an animation section poses when it has no Model key (an absent key reads as 0).
inline constexpr int32_t kDefaultModelSlot = 0;

// Leaned: while the player's action is 2 the node (and everything below it) is turned about its
// x axis by the smoothed lean. A node in both slots is turned once.
inline constexpr int32_t kLeanTorsoSlot = 2;
inline constexpr int32_t kLeanHeadSlot = 419;

// How far this node moves from one frame to the next drives how much the jiggle swings.
inline constexpr int32_t kJiggleMeasureSlot = 3;

// The hands: the matrix at each is kept during the visible pass, and a glove drawn there.
inline constexpr int32_t kLeftHandSlot = 11;
inline constexpr int32_t kRightHandSlot = 12;

// The gloves, drawn at the hands' matrices when extra-model bit 1 is set. The right glove must
// have a node for either to be drawn; the left one is optional.
inline constexpr int32_t kLeftGloveSlot = 13;
inline constexpr int32_t kRightGloveSlot = 14;

// The feet: each one's point and forward direction (+z for the left, -z for the right) go into
// the CharacterRecord every frame, for the host to use.
inline constexpr int32_t kLeftFootSlot = 15;
inline constexpr int32_t kRightFootSlot = 16;

// The jiggle: the first child of this slot's node is the node that is bent every frame.
inline constexpr int32_t kJiggleSlot = 21;

// The back: its matrix is kept during the visible pass, and the shield drawn there.
inline constexpr int32_t kBackSlot = 23;

// The shield, drawn at the back's matrix when extra-model bit 0 is set.
inline constexpr int32_t kShieldSlot = 26;

}  // namespace tovik
