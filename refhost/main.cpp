// refhost PLUGIN_LIBRARY PLUGIN_FOLDER [--frames N] [--players N]
// refhost PLUGIN_LIBRARY PLUGIN_FOLDER --scenario FILE --trace FILE
//
// Lays the host image, loads the plug-in as the mod loader does, sets up the players and runs
// the frames. The first form prints what happened; the second runs a scenario file and writes
// its trace (both formats in docs/scenarios.md). Exit status: 0 when Init was called (and the
// trace was written), 1 when the plug-in could not be started or the trace not written, 2 for
// a usage error or a scenario file that cannot be read.
#include <charconv>
#include <iostream>
#include <string>
#include <vector>

#include "refhost/game.hpp"
#include "refhost/loader.hpp"
#include "refhost/players.hpp"
#include "refhost/recorder.hpp"
#include "refhost/report.hpp"
#include "refhost/scenario/runner.hpp"

namespace {

struct Arguments {
  std::string library;
  std::string folder;
  int frames = 3;
  int players = 1;
  bool counted = false;  // --frames or --players given
  std::string scenario;
  std::string trace;
};

bool parseCount(const std::string& text, int low, int high, int& value) {
  const char* end = text.data() + text.size();
  const auto [stop, failure] = std::from_chars(text.data(), end, value);
  return failure == std::errc() && stop == end && value >= low && value <= high;
}

bool parseArguments(const std::vector<std::string>& words, Arguments& arguments) {
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    const bool takesValue =
        word == "--frames" || word == "--players" || word == "--scenario" || word == "--trace";
    if (takesValue) {
      if (i + 1 == words.size()) {
        return false;
      }
      const std::string& value = words[++i];
      bool valid = true;
      if (word == "--frames") {
        valid = parseCount(value, 0, 1000000, arguments.frames);
        arguments.counted = true;
      } else if (word == "--players") {
        valid = parseCount(value, 0, refhost::kMaxPlayers, arguments.players);
        arguments.counted = true;
      } else if (word == "--scenario") {
        arguments.scenario = value;
      } else {
        arguments.trace = value;
      }
      if (!valid) {
        return false;
      }
    } else if (word.starts_with("--")) {
      return false;
    } else {
      positional.push_back(word);
    }
  }
  if (positional.size() != 2) {
    return false;
  }
  // A scenario says how many players and frames there are, and always leaves a trace.
  const bool scenarioMode = !arguments.scenario.empty() || !arguments.trace.empty();
  if (scenarioMode &&
      (arguments.scenario.empty() || arguments.trace.empty() || arguments.counted)) {
    return false;
  }
  arguments.library = positional[0];
  arguments.folder = positional[1];
  return true;
}

int runReport(const Arguments& arguments) {
  std::string error;
  if (!refhost::resetHost(error)) {
    std::cerr << "refhost: cannot lay the host image: " << error << "\n";
    return 1;
  }
  refhost::PluginLibrary plugin;
  const refhost::LoadReport report = plugin.load(arguments.library, arguments.folder);
  refhost::printLoadReport(std::cout, arguments.library, report);
  refhost::printPatchSites(std::cout);
  if (!report.initCalled) {
    return 1;
  }

  for (int i = 0; i < arguments.players; ++i) {
    refhost::players().add(i);
  }
  std::cout << "players: " << arguments.players << ", frames: " << arguments.frames << "\n";
  refhost::printPlayers(std::cout);
  // Each frame is reported as it ends, so the recorder needs to keep only that one.
  refhost::recorder().setFrameLimit(1);
  for (int frame = 0; frame < arguments.frames; ++frame) {
    refhost::runFrame();
    refhost::printFrame(std::cout, refhost::recorder().current());
  }
  refhost::endGame();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  if (!parseArguments(std::vector<std::string>(argv + 1, argv + argc), arguments)) {
    std::cerr << "usage: refhost PLUGIN_LIBRARY PLUGIN_FOLDER [--frames N] [--players N]\n"
                 "       refhost PLUGIN_LIBRARY PLUGIN_FOLDER --scenario FILE --trace FILE\n";
    return 2;
  }
  if (!arguments.scenario.empty()) {
    return refhost::scenario::runScenario(
        {arguments.library, arguments.folder, arguments.scenario, arguments.trace}, std::cout,
        std::cerr);
  }
  return runReport(arguments);
}
