// preview TRACE --frame N --out PICTURE.png [--width W] [--height H] [--yaw DEG] [--pitch DEG]
//                [--follow PLAYER [--check REPORT.json]]
//
// Renders one frame of a scenario trace (docs/scenarios.md) as a PNG: everything drawn, fitted
// to the picture (tools/preview/fitted_view.hpp), or with --follow the showcase's picture of
// that frame (tools/preview/follow_view.hpp; docs/showcase.md). Exit status: 0 written, 1 the
// trace or the frame cannot be read or the picture cannot be written, 2 a usage error.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "host/host_records.hpp"
#include "os/arguments.hpp"
#include "os/cli_arguments.hpp"
#include "os/paths.hpp"
#include "tools/preview/fitted_view.hpp"
#include "tools/preview/follow_view.hpp"
#include "tools/preview/scene.hpp"
#include "tools/preview/trace_file.hpp"
#include "tovik/version.hpp"

namespace {

using nlohmann::json;
namespace preview = refhost::preview;

constexpr int kExitWritten = 0;
constexpr int kExitFailed = 1;
// Command-line errors end with this one status: main folds CLI11's own error codes into it, and
// returns it too after a run that only explained itself to a double click.
constexpr int kExitUsage = 2;

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"preview: render one frame of a reference host trace as a PNG picture"};
  app.name("preview");
  // On Windows, CLI11 by default also takes words that begin with a slash as options; with that
  // off, a path such as /tmp/a.json stays a path there too.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", std::string("preview ") + tovik::kVersion);
  std::string tracePath, outPath, checkPath;
  int frameNumber = 0;
  preview::FittedView fitted;
  std::optional<int> follow;
  // Empty means the option was not given. The default size depends on --follow, which is known
  // only after parsing, so the view that gets drawn supplies it below: --width 900 alone leaves
  // that view's own height.
  std::optional<int> width, height;
  app.add_option("TRACE", tracePath, "The trace that refhost --scenario ... --trace wrote")
      ->required();
  app.add_option("--frame", frameNumber, "The frame to draw (its number in the trace)")
      ->required()
      ->check(CLI::NonNegativeNumber);
  app.add_option("--out", outPath, "The PNG to write")->required();
  app.add_option("--width", width, "Picture width in pixels (1280; with --follow 720)")
      ->check(CLI::Range(64, 8192));
  app.add_option("--height", height, "Picture height in pixels (800; with --follow 400)")
      ->check(CLI::Range(64, 8192));
  // The option writes straight into the fitted view, so the value already there is the default
  // that the help shows.
  app.add_option("--yaw", fitted.yaw, "Camera yaw in degrees")->capture_default_str();
  app.add_option("--pitch", fitted.pitch, "Camera pitch in degrees")->capture_default_str();
  app.add_option("--follow", follow,
                 "Draw the showcase's picture of the frame, following this player")
      ->check(CLI::Range(0, tovik::kMaxPlayers - 1));
  app.add_option("--check", checkPath,
                 "With --follow: the report of qvkit check --json for the folder, to name the "
                 "motion files")
      ->check(tovik::os::existingFile());
  tovik::os::useUtf8Console();
  const std::vector<std::string> words = tovik::os::programArguments(argc, argv);
  // Asked before parsing, because a start without arguments would otherwise end in the parser's
  // complaint about the required options.
  if (tovik::os::explainedToADoubleClick(app, words)) return kExitUsage;
  try {
    tovik::os::parseArguments(app, words);
  } catch (const CLI::ParseError& error) {
    // CLI11 reports --help and --version by exception too, with code 0. Zero counts as success
    // here; any other code, whatever its number, becomes 2.
    const int status = app.exit(error);
    return status == 0 ? kExitWritten : kExitUsage;
  }

  std::string error;
  const std::optional<json> trace = preview::readTrace(tracePath, error);
  if (!trace) {
    std::cerr << error << "\n";
    return kExitFailed;
  }
  // From here on the code works with the frame's place in the array, not its number. Place 0 still
  // counts as found, since the test asks whether there is a value.
  const std::optional<std::size_t> index = preview::frameIndex(*trace, frameNumber);
  if (!index) {
    std::cerr << tracePath << ":1: error: the trace has no frame " << frameNumber << " (it holds "
              << preview::frameRange(*trace) << ")\n";
    return kExitFailed;
  }

  preview::Picture picture;
  // The faces being drawn hold plain pointers to images this object owns, so it is declared
  // outside both branches and outlives the drawing.
  preview::TextureFiles textures(*trace);
  fitted.textures = &textures;
  if (follow) {
    preview::FollowView view;
    view.player = *follow;
    view.width = width.value_or(view.width);
    view.height = height.value_or(view.height);
    view.textures = &textures;
    if (!checkPath.empty()) {
      std::ifstream in(tovik::os::pathOf(checkPath), std::ios::binary);
      // Without exceptions a bad document comes back as a discarded value; a report that could not
      // be opened reads as empty input and ends in the same message.
      const json report = json::parse(in, nullptr, /*allow_exceptions=*/false);
      if (report.is_discarded()) {
        std::cerr << checkPath << ":1: error: not the JSON report of qvkit check --json\n";
        return kExitFailed;
      }
      view.motions = preview::motionNamesOf(report);
    }
    picture =
        preview::renderFollowFrame(*trace, preview::followTrack(*trace, *follow), *index, view);
  } else {
    fitted.width = width.value_or(fitted.width);
    fitted.height = height.value_or(fitted.height);
    // nlohmann's const operator[] does not report a missing key, so this access rests on
    // frameIndex having returned a place in the array.
    picture = preview::renderFittedFrame(*trace, (*trace)["frames"][*index], fitted);
  }
  // Images are loaded during rendering, so the list is complete only now. A problem is just a
  // warning and does not change the exit status.
  for (const preview::TextureFiles::Problem& problem : textures.problems()) {
    std::cerr << problem.path << ": warning: " << problem.reason
              << "; its faces are drawn in their colour\n";
  }
  if (!preview::writePng(outPath, picture)) {
    std::cerr << outPath << ":1: error: cannot be written\n";
    return kExitFailed;
  }
  std::cout << "preview: frame " << frameNumber << " of " << tracePath << " -> " << outPath << "\n";
  return kExitWritten;
}
