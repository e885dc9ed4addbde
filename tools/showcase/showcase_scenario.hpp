// The built-in showcase: a scenario (docs/scenarios.md) made from what a plug-in folder holds,
// running its character through what the plug-in does. Player 0 walks and then runs along a
// curve one way and then the other (the lean into each turn), stops (the tail swings out and
// settles), plays each filled entry of the standard table that has a motion, in turn, walks
// with its extra models on (shield and gloves), and ends with the metal flag switched on and a
// set-up (the metal table), running once more.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace refhost::showcase {

// One stretch of the showcase, frames `first` to `last` of the scenario.
struct Phase {
  std::string name;
  int first = 0;
  int last = 0;
  int animation = 0;
  int turn = 0;  // the rotation step about y, binary angle a frame (0: none)
};

struct Showcase {
  nlohmann::json scenario;
  std::vector<Phase> phases;
};

// The entries of the standard table that the folder's animation list fills and whose motion
// loaded, from the report of `qvkit check --json`, in table order.
std::vector<int> filledEntriesWithMotion(const nlohmann::json& checkReport);

// A filled entry as the built-in showcase plays it: `playFrames`, for an entry that plays once,
// the host frames its motion takes to reach its end at its AnimationSpeed (0 for an entry that
// loops or holds), so that its stretch is not cut before it goes on to its NextAnimation.
struct ShowcaseEntry {
  int entry = 0;
  int playFrames = 0;
};
std::vector<ShowcaseEntry> showcaseEntries(const nlohmann::json& checkReport);

// `brief`: every stretch shortened (189 frames and 12 for each entry: 261 for the sample), for
// tests; a play-once entry is cut then. Otherwise each entry's stretch lasts at least its
// playFrames and kFramesAfterOnce more.
inline constexpr int kFramesAfterOnce = 20;
Showcase makeShowcase(const std::vector<ShowcaseEntry>& entries, bool brief);
Showcase makeShowcase(const std::vector<int>& entries, bool brief);

// One entry alone (`showcase --animation N`): the player stands on idle (entry 0) for
// kEntryLeadFrames frames, then plays `entry`, with its transition from idle and whatever its
// NextAnimation leads to, for kEntryRunFrames frames; entryShowcaseEnd says how much of it to
// draw.
inline constexpr int kEntryLeadFrames = 30;
inline constexpr int kEntryRunFrames = 600;
Showcase makeEntryShowcase(int entry);

// The last frame of an entry showcase's trace worth drawing: kEntryAfterFrames after the
// player has left the entry and its transition is done; for an entry that loops, the end of a
// time round that is at least its second and ends kEntryAfterFrames or more after its own
// transition is done; for one that holds still (a speed of 0, a held last frame),
// kEntryAfterFrames after it stopped moving; else the trace's last frame.
inline constexpr int kEntryAfterFrames = 30;
int entryShowcaseEnd(const nlohmann::json& trace, int entry, int player);

// Whether the standard table's entry has a motion that loaded (filled or copied), from the report.
bool entryHasMotion(const nlohmann::json& checkReport, int entry);

// The report's errors, each as "FILE: message", in its order.
std::vector<std::string> reportErrors(const nlohmann::json& checkReport);

}  // namespace refhost::showcase
