// The host-layout animation tables that the plug-in builds at start-up.
//
// The host reads an AnimationTable itself, entry by animation number, for as long as the
// process runs; every entry's Action, and the motion reader behind it, is never released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/scene_records.hpp"

namespace tovik {

struct ReaderScratch;
class StartupObserver;

// 16 bytes, little-endian, in the host's layout.
struct AnimationEntry {
  Action* action;          // node tree and motion; shared by entries copied from entry 0
  uint8_t partCount;       // low 8 bits of the motion file's node count
  uint8_t property;        // "Property", adjusted (see buildAnimationTable)
  uint16_t nextAnimation;  // low 16 bits of "NextAnimation"
  float transitionSpeed;
  float animationSpeed;
};
static_assert(sizeof(AnimationEntry) == 16);
static_assert(offsetof(AnimationEntry, action) == 0);
static_assert(offsetof(AnimationEntry, partCount) == 4);
static_assert(offsetof(AnimationEntry, property) == 5);
static_assert(offsetof(AnimationEntry, nextAnimation) == 6);
static_assert(offsetof(AnimationEntry, transitionSpeed) == 8);
static_assert(offsetof(AnimationEntry, animationSpeed) == 12);

inline constexpr int kAnimationCount = 147;
using AnimationTable = AnimationEntry[kAnimationCount];
static_assert(sizeof(AnimationTable) == 147 * 16);

// The plug-in's two tables, in static storage and all zero until start-up builds them. C
// linkage keeps their symbols unmangled for the assembly landing that hands one to the host.
extern "C" {
extern AnimationTable standardAnimationTable;
extern AnimationTable metalAnimationTable;
}

// Fills `table` from `motionFolder` + "Animation List.ini" (the folder string ends in a
// separator; nothing is normalised). Entry i comes from the group named i in decimal ("0" to
// "146"; "07", "+7" or " 7" are other names). A missing group copies entry 0's 16 bytes,
// sharing its Action. A present group gets, in this order: a new MotionFileReader for
// motionFolder + "Animation" + ".qvanim", a new zeroed Action in `action`, the Action's object
// = ModelSlotMap::node(low 32 bits of "Model"), its motion and `partCount` from the reader,
// `property` = low byte of "Property" less one when that byte is 5 to 127, `nextAnimation`,
// `transitionSpeed`, `animationSpeed`. An absent key reads as 0; a missing or unaccepted motion
// file gives a null motion and a count of 0. A list that does not open leaves every entry a
// copy of entry 0.
//
// A value that is not a number throws std::invalid_argument / std::out_of_range ("invalid
// stoll argument", "stoll argument out of range", "invalid stof argument", "stof argument out
// of range") at once: the entry being filled keeps what the steps before that value stored and
// later entries are left as they were. `observer` (may be null) sees the list open, each
// motion reader, each number before it is read and each entry filled or copied.
// `scratch` (may be null): the motion readers' working memory (formats/reader_scratch.hpp).
void buildAnimationTable(AnimationTable& table, const std::string& motionFolder,
                         StartupObserver* observer = nullptr, ReaderScratch* scratch = nullptr);

}  // namespace tovik
