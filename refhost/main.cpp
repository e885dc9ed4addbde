// refhost PLUGIN_LIBRARY PLUGIN_FOLDER [--frames N] [--players N]
// refhost PLUGIN_LIBRARY PLUGIN_FOLDER --scenario FILE [--trace FILE]
//
// Lays the host image, loads the plug-in as the mod loader does, sets up the players and runs
// the frames. The first form prints what happened; the second runs a scenario file and writes
// its trace (both formats in docs/scenarios.md), or, without --trace, runs it with the recorder
// off and records nothing. Exit status: 0 when Init was called (and the trace was written), 1
// when the plug-in could not be started or the trace not written, 2 for a usage error or a
// scenario file that cannot be read.
#include <CLI/CLI.hpp>
#include <charconv>
#include <iostream>
#include <string>

#include "refhost/game/game.hpp"
#include "refhost/loader/loader.hpp"
#include "refhost/game/players.hpp"
#include "refhost/recorder/recorder.hpp"
#include "refhost/recorder/report.hpp"
#include "refhost/scenario/runner.hpp"
#include "tovik/version.hpp"

namespace {

constexpr int kUsageError = 2;

// A count in [low, high], written in decimal digits and nothing else.
CLI::Validator wholeNumber(int low, int high) {
  const std::string range = std::to_string(low) + " to " + std::to_string(high);
  return CLI::Validator(
      [low, high, range](std::string& text) -> std::string {
        int value = 0;
        const char* end = text.data() + text.size();
        const auto [stop, failure] = std::from_chars(text.data(), end, value);
        if (failure == std::errc() && stop == end && value >= low && value <= high) return {};
        return "expected a whole number from " + range + ", not '" + text + "'";
      },
      "[" + std::to_string(low) + ".." + std::to_string(high) + "]");
}

struct Arguments {
  std::string library;
  std::string folder;
  int frames = 3;
  int players = 1;
  std::string scenario;
  std::string trace;
};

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
    // The report above is for reading; the failure itself goes where failures are looked for.
    refhost::printLoadFailure(std::cerr, arguments.library, report);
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
  CLI::App app{
      "refhost: the reference host. Loads a plug-in library as the mod loader does and runs "
      "frames of its game: a short report of what was drawn, or a scenario file (with a trace "
      "of every call and draw, or without recording anything)."};
  app.name("refhost");
  // The same syntax on every system: a Windows path such as /work/x must stay a path.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", std::string("refhost ") + tovik::kVersion);

  Arguments arguments;
  app.add_option("PLUGIN_LIBRARY", arguments.library, "The plug-in library to load")
      ->type_name("FILE")
      ->required();
  app.add_option("PLUGIN_FOLDER", arguments.folder,
                 "The plug-in folder handed to Init (the one holding system/)")
      ->type_name("DIR")
      ->required();
  CLI::Option* frames =
      app.add_option("--frames", arguments.frames, "Frames to run and report (default 3)")
          ->check(wholeNumber(0, 1000000));
  CLI::Option* players =
      app.add_option("--players", arguments.players, "Players to set up (default 1)")
          ->check(wholeNumber(0, refhost::kMaxPlayers));
  CLI::Option* scenario =
      app.add_option("--scenario", arguments.scenario,
                     "Run this scenario file (it says how many players and frames)")
          ->type_name("FILE");
  app.add_option("--trace", arguments.trace,
                 "Write the scenario's trace to this file (replaced if it exists); without it "
                 "nothing is recorded")
      ->type_name("FILE")
      ->needs(scenario);
  scenario->excludes(frames)->excludes(players);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int status = app.exit(error, std::cout, std::cerr);
    return status == 0 ? 0 : kUsageError;
  }

  if (scenario->count() != 0) {
    return refhost::scenario::runScenario(
        {arguments.library, arguments.folder, arguments.scenario, arguments.trace}, std::cout,
        std::cerr);
  }
  return runReport(arguments);
}
