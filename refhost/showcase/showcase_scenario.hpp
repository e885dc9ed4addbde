// The built-in showcase: a scenario (docs/scenarios.md) made from what a plug-in folder holds,
// running its character through what the plug-in does. Player 0 walks and then runs along a
// curve one way and then the other (the lean into each turn), stops (the tail swings out and
// settles), plays each filled entry of the standard table that has a motion, in turn, and ends
// with the metal flag switched on and a set-up (the metal table), running once more.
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

// `brief`: every stretch shortened (about 200 frames in all), for tests.
Showcase makeShowcase(const std::vector<int>& entries, bool brief);

}  // namespace refhost::showcase
