// refhost PLUGIN_LIBRARY PLUGIN_FOLDER [--frames N] [--players N]
//
// Lays the host image, loads the plug-in as the mod loader does, sets up the players, runs the
// frames and prints what happened. Exit status: 0 when Init was called, 1 when the plug-in
// could not be started, 2 for a usage error.
#include <charconv>
#include <iostream>
#include <string>
#include <vector>

#include "refhost/game.hpp"
#include "refhost/loader.hpp"
#include "refhost/players.hpp"
#include "refhost/recorder.hpp"
#include "refhost/report.hpp"

namespace {

struct Arguments {
  std::string library;
  std::string folder;
  int frames = 3;
  int players = 1;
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
    if (word == "--frames" || word == "--players") {
      if (i + 1 == words.size()) {
        return false;
      }
      const bool valid = word == "--frames"
                             ? parseCount(words[++i], 0, 1000000, arguments.frames)
                             : parseCount(words[++i], 0, refhost::kMaxPlayers, arguments.players);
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
  arguments.library = positional[0];
  arguments.folder = positional[1];
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  if (!parseArguments(std::vector<std::string>(argv + 1, argv + argc), arguments)) {
    std::cerr << "usage: refhost PLUGIN_LIBRARY PLUGIN_FOLDER [--frames N] [--players N]\n";
    return 2;
  }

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
