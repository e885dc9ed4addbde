#include "tools/showcase/showcase_scenario.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace refhost::showcase {

namespace {

using nlohmann::json;

constexpr double kPi = 3.14159265358979323846;
// The host's animation numbers for walking, running and standing.
constexpr int kWalk = 1;
constexpr int kRun = 2;
constexpr int kIdle = 0;
// The lean follows the action byte 2 (moving under control).
constexpr int kMovingAction = 2;
// The CharacterRecord's extra-model bits: bit 0 the shield, bit 1 the gloves.
constexpr int kShieldAndGloves = 3;
// A curve is stepped in straight pieces this many frames long.
constexpr int kFramesAKey = 2;

// Writes the keys of one player and keeps its heading and position as the host will have them.
class Route {
 public:
  explicit Route(json& keys) : keys_(keys) {}

  // Moves at `speed` units a frame, turning `turn` a frame, for `frames` frames from `from`.
  void curve(int from, int frames, double speed, int turn, const json& set) {
    for (int f = from; f < from + frames; f += kFramesAKey) {
      // The heading half way through the piece, so that the pieces follow the arc.
      const double heading = (rotation_ + turn * (kFramesAKey / 2.0)) * 2 * kPi / 65536.0;
      // The plug-in turns the figure by 0x8000 - rotation y, so rotation r faces
      // (sin r, 0, -cos r): the step goes that way, and the figure runs forward.
      json key = {{"frame", f},
                  {"step",
                   {{"rotation", {0, turn, 0}},
                    {"position", {speed * std::sin(heading), 0, -speed * std::cos(heading)}}}}};
      if (f == from && !set.empty()) key["set"] = set;
      keys_.push_back(std::move(key));
      rotation_ += static_cast<int64_t>(turn) * std::min(kFramesAKey, from + frames - f);
    }
  }
  void stand(int frame, const json& set) {
    json key = {{"frame", frame}, {"step", json::object()}};
    if (!set.empty()) key["set"] = set;
    keys_.push_back(std::move(key));
  }

 private:
  json& keys_;
  int64_t rotation_ = 0;
};

// A member, or null where the value lacks it.
const json& member(const json& value, const char* key) {
  static const json none;
  if (!value.is_object()) return none;
  const auto found = value.find(key);
  return found == value.end() ? none : *found;
}

const json& playerOf(const json& frame, int player) {
  static const json none;
  for (const json& candidate : member(frame, "players")) {
    if (member(candidate, "index") == player) return candidate;
  }
  return none;
}

}  // namespace

std::vector<int> filledEntriesWithMotion(const json& report) {
  std::vector<int> entries;
  const json& standard = member(member(report, "tables"), "standard");
  if (!standard.is_array()) return entries;
  for (std::size_t i = 0; i < standard.size(); ++i) {
    const json& entry = standard[i];
    const json& motion = member(entry, "motion");
    if (member(entry, "source") == "section" && member(motion, "loaded") == true) {
      entries.push_back(static_cast<int>(i));
    }
  }
  return entries;
}

std::vector<ShowcaseEntry> showcaseEntries(const json& report) {
  std::vector<ShowcaseEntry> entries;
  const json& standard = member(member(report, "tables"), "standard");
  for (const int index : filledEntriesWithMotion(report)) {
    const json& entry = standard[static_cast<std::size_t>(index)];
    const json& frames = member(member(entry, "motion"), "frameCount");
    const json& speed = member(entry, "animationSpeed");
    ShowcaseEntry shown{index, 0};
    // The host plays an entry once unless its Property is 4 (after the plug-in's adjustment).
    const bool once = member(entry, "property") != 4;
    if (once && frames.is_number() && speed.is_number() && speed.get<double>() > 0) {
      const double play = std::ceil(frames.get<double>() / speed.get<double>());
      // A slow motion of a long file would make a showcase of hours; a minute is plenty.
      shown.playFrames = static_cast<int>(std::min(play, 3600.0));
    }
    entries.push_back(shown);
  }
  return entries;
}

Showcase makeShowcase(const std::vector<int>& entries, bool brief) {
  std::vector<ShowcaseEntry> shown;
  for (const int entry : entries) shown.push_back({entry, 0});
  return makeShowcase(shown, brief);
}

Showcase makeShowcase(const std::vector<ShowcaseEntry>& entries, bool brief) {
  const int curveFrames = brief ? 24 : 80;
  const int stopFrames = brief ? 30 : 90;
  const int entryFrames = brief ? 12 : 40;
  const int metalFrames = brief ? 24 : 60;
  const double walkSpeed = 0.6, runSpeed = 2.0;
  const int walkTurn = 256, runTurn = 512;

  Showcase showcase;
  json keys = json::array();
  json events = json::array();
  Route route(keys);
  int frame = 1;
  auto phase = [&](std::string name, int frames, int animation, int turn) {
    showcase.phases.push_back({std::move(name), frame, frame + frames - 1, animation, turn});
    frame += frames;
  };

  // Facing +z (rotation 0) rather than the host's starting half turn, as the route assumes.
  const json start = {{"action", kMovingAction}, {"animation", kWalk}, {"rotation", {0, 0, 0}}};
  route.curve(frame, curveFrames, walkSpeed, walkTurn, start);
  phase("walk, turning one way", curveFrames, kWalk, walkTurn);
  route.curve(frame, curveFrames, walkSpeed, -walkTurn, json::object());
  phase("walk, turning the other way", curveFrames, kWalk, -walkTurn);
  route.curve(frame, curveFrames, runSpeed, runTurn, {{"animation", kRun}});
  phase("run, turning one way", curveFrames, kRun, runTurn);
  route.curve(frame, curveFrames, runSpeed, -runTurn, json::object());
  phase("run, turning the other way", curveFrames, kRun, -runTurn);
  route.stand(frame, {{"animation", kIdle}});
  phase("stop: the tail swings out and settles", stopFrames, kIdle, 0);
  for (const ShowcaseEntry& entry : entries) {
    const int frames = brief || entry.playFrames == 0
                           ? entryFrames
                           : std::max(entryFrames, entry.playFrames + kFramesAfterOnce);
    route.stand(frame, {{"animation", entry.entry}, {"animationFrame", 0.0}});
    phase("standard entry " + std::to_string(entry.entry), frames, entry.entry, 0);
  }
  // The extra models (the shield at slot 23, the gloves at the hands), which the host asks for
  // with the CharacterRecord's bits; walking, since a few entries (32, 134 to 145) hide them.
  route.curve(frame, curveFrames, walkSpeed, walkTurn,
              {{"animation", kWalk}, {"extraModels", kShieldAndGloves}});
  phase("extra models on: the shield on the back, the gloves, walking", curveFrames, kWalk,
        walkTurn);
  events.push_back({{"frame", frame}, {"metalFlag", 1}, {"setUp", {0}}});
  route.curve(frame, metalFrames, runSpeed, runTurn, {{"animation", kRun}, {"extraModels", 0}});
  phase("metal flag on, set up again: the metal table, running", metalFrames, kRun, runTurn);
  route.stand(frame, {{"animation", kIdle}});
  phase("metal: stop", stopFrames / 2, kIdle, 0);

  std::string description = "The built-in showcase:";
  for (const Phase& p : showcase.phases) {
    description +=
        " frames " + std::to_string(p.first) + "-" + std::to_string(p.last) + " " + p.name + ";";
  }
  showcase.scenario = {{"description", description},
                       {"frames", frame - 1},
                       {"metalFlag", 0},
                       {"players", {{{"index", 0}, {"keys", keys}}}},
                       {"events", events}};
  return showcase;
}

bool entryHasMotion(const json& report, int entry) {
  const json& standard = member(member(report, "tables"), "standard");
  if (!standard.is_array() || entry < 0 || static_cast<std::size_t>(entry) >= standard.size()) {
    return false;
  }
  return member(member(standard[static_cast<std::size_t>(entry)], "motion"), "loaded") == true;
}

std::vector<std::string> reportErrors(const json& report) {
  std::vector<std::string> errors;
  for (const json& diagnostic : member(report, "diagnostics")) {
    if (member(diagnostic, "severity") != "error") continue;
    const json& file = member(diagnostic, "file");
    const json& message = member(diagnostic, "message");
    errors.push_back((file.is_string() ? file.get<std::string>() + ": " : std::string()) +
                     (message.is_string() ? message.get<std::string>() : std::string("?")));
  }
  return errors;
}

Showcase makeEntryShowcase(int entry) {
  Showcase showcase;
  json keys = json::array();
  Route route(keys);
  // Standing, facing +z as the camera expects; the player starts on entry 0.
  route.stand(1, {{"rotation", {0, 0, 0}}});
  showcase.phases.push_back({"idle", 1, kEntryLeadFrames, kIdle, 0});
  const int first = kEntryLeadFrames + 1;
  const int last = kEntryLeadFrames + kEntryRunFrames;
  route.stand(first, {{"animation", entry}});
  showcase.phases.push_back({"entry " + std::to_string(entry), first, last, entry, 0});
  showcase.scenario = {
      {"description", "Entry " + std::to_string(entry) + " alone: idle for frames 1-" +
                          std::to_string(kEntryLeadFrames) + ", then entry " +
                          std::to_string(entry) + " from frame " + std::to_string(first) + " on."},
      {"frames", last},
      {"metalFlag", 0},
      {"players", {{{"index", 0}, {"keys", keys}}}},
      {"events", json::array()}};
  return showcase;
}

int entryShowcaseEnd(const json& trace, int entry, int player) {
  const json& frames = member(trace, "frames");
  if (!frames.is_array() || frames.empty()) return 0;
  const int lastFrame = member(frames.back(), "frame").is_number_integer()
                            ? member(frames.back(), "frame").get<int>()
                            : 0;
  int wraps = 0;
  int settledAt = 0;
  int stillSince = 0;
  // The motion frame of the trace frame before, while the entry plays (NaN: none). A plain
  // double, since GCC 12 for mingw warns of an optional's value as maybe uninitialised.
  double previous = std::nan("");
  for (const json& frame : frames) {
    const json& number = member(frame, "frame");
    if (!number.is_number_integer() || number.get<int>() <= kEntryLeadFrames) continue;
    const int at = number.get<int>();
    const json& state = playerOf(frame, player);
    const json& playing = member(state, "entry");
    const json& weight = member(state, "transitionWeight");
    const json& motionFrame = member(state, "motionFrame");
    if (!playing.is_number_integer() || !motionFrame.is_number()) continue;
    const bool settled = weight.is_number() && weight.get<double>() >= 1;
    if (playing.get<int>() != entry) {
      if (settled) return std::min(lastFrame, at + kEntryAfterFrames);
      previous = std::nan("");
      continue;
    }
    const double now = motionFrame.get<double>();
    if (settled && settledAt == 0) settledAt = at;
    if (now < previous && ++wraps >= 2 && settledAt != 0 && at - settledAt >= kEntryAfterFrames) {
      return at - 1;
    }
    if (now == previous && settled) {
      if (stillSince == 0) stillSince = at - 1;  // the frame it stopped on
      if (at - stillSince >= kEntryAfterFrames) return at;
    } else {
      stillSince = 0;
    }
    previous = now;
  }
  return lastFrame;
}

}  // namespace refhost::showcase
