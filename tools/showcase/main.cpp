// showcase FOLDER --out ANIMATION.gif [--sheet SHEET.png] [--scenario FILE | --animation N]
//          [--trace FILE] [--brief] [--every N] [--width W] [--height H] [--windows BUILD_DIR] ...
// showcase --from-trace TRACE [--check REPORT.json] --out ANIMATION.gif ...
//
// Turns a plug-in folder into an animated picture of its character as the real plug-in draws
// it in the reference host: runs `qvkit check --json` on the folder, makes the built-in
// showcase scenario from what it found (tools/showcase/showcase_scenario.hpp) or takes the
// one given, runs `refhost` with the plug-in library on it (or refhost.exe with tovik.dll under
// Wine), and draws every Nth frame of the trace (tools/preview/follow_view.hpp) into a GIF
// that loops. docs/showcase.md tells what the picture shows. Exit status: 0 written, 1 a step
// failed (its message says which; a plug-in that draws nothing is one), 2 a usage error.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "host/host_records.hpp"
#include "os/arguments.hpp"
#include "os/cli_arguments.hpp"
#include "os/console.hpp"
#include "os/paths.hpp"
#include "os/run_program.hpp"
#include "tools/preview/follow_view.hpp"
#include "tools/preview/trace_file.hpp"
#include "tools/showcase/contact_sheet.hpp"
#include "tools/showcase/dropped_folder.hpp"
#include "tools/showcase/gif_writer.hpp"
#include "tools/showcase/program_location.hpp"
#include "tools/showcase/showcase_scenario.hpp"
#include "tovik/version.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
namespace preview = refhost::preview;
namespace showcase = refhost::showcase;

constexpr int kExitWritten = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kFewestFrames = 60;
// 2 host frames are 3.3 hundredths, the least that keeps GIF delays of kShortestGifDelay.
constexpr int kFewestHostFramesEach = 2;
constexpr std::uintmax_t kLargestShowcase = 5u << 20;
constexpr int kSheetFrames = 6;
// Without a terminal, a progress line every this many frames drawn.
constexpr std::size_t kProgressEvery = 25;

struct Options {
  std::string folder;
  std::string out;
  std::string sheet;
  std::string scenario;
  std::string trace;
  std::string saveScenario;
  std::string fromTrace;
  std::string check;
  bool brief = false;
  std::optional<int> animation;
  std::optional<int> every;
  int player = 0;
  int width = 720;
  int height = 400;
  std::string windowsBuild;
  std::string refhost = showcase::defaultPrograms().refhost;
  std::string library = showcase::defaultPrograms().library;
  std::string qvkit = showcase::defaultPrograms().qvkit;
  std::string wineRun = showcase::defaultPrograms().wineRun;
};

// Programs of the Windows build run under Wine on Linux (showcase/program_location.hpp).
struct Runner {
  const Options& options;

  std::string path(const std::string& program, const std::string& file) const {
    return showcase::pathFor(program, file);
  }
  tovik::os::ProgramResult run(std::vector<std::string> arguments, bool capture,
                               bool captureErrors = false) const {
    if (showcase::runsUnderWine(arguments.front())) {
      arguments.insert(arguments.begin(), options.wineRun);
    }
    std::cout.flush();
    return tovik::os::runProgram(arguments,
                                 {.captureOutput = capture, .captureErrors = captureErrors});
  }
};

bool readJson(const std::string& path, json& into) {
  std::ifstream in(tovik::os::pathOf(path), std::ios::binary);
  into = json::parse(in, nullptr, /*allow_exceptions=*/false);
  return in.good() || in.eof() ? !into.is_discarded() : false;
}

bool writeText(const std::string& path, const std::string& text) {
  std::ofstream out(tovik::os::pathOf(path), std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

// A folder of our own for the files in between, removed when done.
struct WorkFolder {
  fs::path path;
  WorkFolder() {
    path = fs::temp_directory_path() /
           ("tovik-showcase-" + std::to_string(getpid()) + "-" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(path);
  }
  ~WorkFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

int fail(const std::string& message) {
  std::cerr << "showcase: error: " << message << "\n";
  return kExitFailed;
}

// Whether any frame holds a draw the plug-in made of the character (the host's own display is
// not one, nor are the extra models alone: they hang at matrices that the character's own
// draws leave, and show nothing of it without them).
bool pluginDrew(const json& trace) {
  for (const json& frame : trace["frames"]) {
    if (!frame.contains("draws")) continue;
    for (const json& draw : frame["draws"]) {
      if (draw.value("source", "") != "hostPlayerDisplay" && draw.value("pass", "") != "extra") {
        return true;
      }
    }
  }
  return false;
}

// While drawing: a line that counts up in place on a terminal, else a plain line now and then.
class Progress {
 public:
  explicit Progress(std::size_t total) : total_(total), terminal_(isatty(STDERR_FILENO) != 0) {}
  void drawn(std::size_t count) {
    if (terminal_) {
      std::cerr << "\rshowcase: drawing frame " << count << " of " << total_ << std::flush;
      if (count == total_) std::cerr << "\n";
    } else if (count % kProgressEvery == 0 || count == total_) {
      std::cerr << "showcase: drawn " << count << " of " << total_ << " frames\n";
    }
  }

 private:
  std::size_t total_;
  bool terminal_;
};

// "5/100 s each", or "3 or 4/100 s each, 1/60 s a host frame on average" where delays vary
// (they repeat every three frames at most, since a host frame is 5/3 hundredths).
std::string delaysText(int every) {
  int shortest = showcase::gifDelay(0, every), longest = shortest;
  for (std::size_t frame = 1; frame < 3; ++frame) {
    shortest = std::min(shortest, showcase::gifDelay(frame, every));
    longest = std::max(longest, showcase::gifDelay(frame, every));
  }
  if (shortest == longest) return std::to_string(shortest) + "/100 s each";
  return std::to_string(shortest) + " or " + std::to_string(longest) + "/100 s each, 1/" +
         std::to_string(showcase::kHostFramesASecond) + " s a host frame on average";
}

// Draws the animation; with no --every given, draws it again with fewer frames while the
// built-in showcase's GIF is larger than 5 MiB.
int drawFrames(const Options& options, const json& trace, const preview::MotionNames& motions,
               int every, std::uintmax_t& size);

int render(const Options& options, const json& trace, const preview::MotionNames& motions) {
  const json& frames = trace["frames"];
  const std::size_t drawn = frames.empty() ? 0 : frames.size() - (frames[0]["frame"] == 0 ? 1 : 0);
  // Never every frame: a host frame is shorter than the shortest delay viewers show.
  int every = options.every.value_or(
      std::clamp(static_cast<int>(drawn) / kFewestFrames, kFewestHostFramesEach, 3));
  const bool builtIn = options.scenario.empty() && options.fromTrace.empty() && !options.animation;
  for (;;) {
    std::uintmax_t size = 0;
    const int status = drawFrames(options, trace, motions, every, size);
    if (status != kExitWritten || size <= kLargestShowcase) return status;
    if (options.every || !builtIn || drawn / static_cast<std::size_t>(every + 1) < kFewestFrames) {
      std::cerr << "showcase: warning: " << options.out << " is larger than 5 MiB; a larger "
                << "--every or a smaller --width and --height make it smaller\n";
      return status;
    }
    ++every;
    std::cout << "showcase: larger than 5 MiB; drawing every " << every << " frames instead\n";
  }
}

int drawFrames(const Options& options, const json& trace, const preview::MotionNames& motions,
               int every, std::uintmax_t& size) {
  const json& frames = trace["frames"];
  // Frame 0 is the set-up, which draws nothing.
  const std::size_t first = !frames.empty() && frames[0]["frame"] == 0 ? 1 : 0;
  if (frames.size() <= first) return fail("the trace holds no frame that was drawn");

  preview::FollowView view;
  view.width = options.width;
  view.height = options.height;
  view.player = options.player;
  view.motions = motions;
  preview::TextureFiles textures(trace);
  view.textures = &textures;
  const preview::FollowTrack track = preview::followTrack(trace, options.player);
  bool present = false;
  for (const bool p : track.present) present = present || p;
  if (!present) return fail("player " + std::to_string(options.player) + " is not in the trace");
  if (!pluginDrew(trace)) {
    return fail(
        "the trace holds no draw of the plug-in: it drew nothing, so there is nothing to "
        "show");
  }

  showcase::GifWriter gif;
  if (!gif.open(options.out, view.width, view.height, every)) return fail(gif.error());
  std::vector<std::size_t> chosen;
  for (std::size_t i = first; i < frames.size(); i += static_cast<std::size_t>(every)) {
    chosen.push_back(i);
  }
  const std::vector<std::size_t> sheetFrames =
      showcase::sheetFrames(frames, chosen, options.player, kSheetFrames);
  std::vector<preview::Picture> sheet;
  Progress progress(chosen.size());
  for (std::size_t n = 0; n < chosen.size(); ++n) {
    const std::size_t i = chosen[n];
    preview::Picture picture = preview::renderFollowFrame(trace, track, i, view);
    if (!gif.add(picture)) return fail(options.out + ": " + gif.error());
    if (std::find(sheetFrames.begin(), sheetFrames.end(), i) != sheetFrames.end()) {
      sheet.push_back(std::move(picture));
    }
    progress.drawn(n + 1);
  }
  if (!gif.close()) return fail(options.out + ": " + gif.error());
  for (const preview::TextureFiles::Problem& problem : textures.problems()) {
    std::cerr << "showcase: warning: " << showcase::shownPath(problem.path) << ": "
              << problem.reason << "; its faces are drawn in their colour\n";
  }
  size = fs::file_size(tovik::os::pathOf(options.out));
  std::cout << "showcase: " << chosen.size() << " frames (every " << every << " of trace frames "
            << frames[first]["frame"].get<int>() << " to " << frames.back()["frame"].get<int>()
            << ", " << delaysText(every) << "), " << size / 1024 << " KiB -> " << options.out
            << "\n";
  if (chosen.size() < kFewestFrames && every > kFewestHostFramesEach) {
    std::cerr << "showcase: warning: only " << chosen.size() << " frames; a longer scenario or "
              << "a smaller --every gives a smoother animation\n";
  }
  if (!options.sheet.empty()) {
    if (!preview::writePng(options.sheet, showcase::contactSheet(sheet, 3))) {
      return fail("cannot write " + options.sheet);
    }
    std::cout << "showcase: contact sheet of " << sheet.size() << " frames -> " << options.sheet
              << "\n";
  }
  return kExitWritten;
}

// The stages of a run, in order; each returns kExitWritten to go on, else the exit status.

// Every file asked for lands in a folder that exists, found before the long run rather than
// after it.
int checkOutputs(const Options& options) {
  for (const std::string* file :
       {&options.out, &options.sheet, &options.trace, &options.saveScenario}) {
    if (file->empty()) continue;
    const fs::path path = tovik::os::pathOf(*file);
    std::error_code error;
    if (fs::is_directory(path, error)) return fail(*file + " is a folder, not a file to write");
    const fs::path parent = path.parent_path();
    if (!parent.empty() && !fs::is_directory(parent, error)) {
      return fail("cannot write " + *file + ": there is no folder " +
                  showcase::shownPath(tovik::os::textOf(parent)));
    }
  }
  return kExitWritten;
}

// What the folder holds, as the plug-in's own start-up sees it.
int checkFolder(const Runner& runner, const Options& options, json& report) {
  // The check's own messages (its notes on the texture lists among them) stay out of the
  // showcase's: what matters of them is in the report, and the showcase names it.
  const tovik::os::ProgramResult checked = runner.run(
      {options.qvkit, "check", "--json", runner.path(options.qvkit, options.folder)}, true, true);
  report = json::parse(checked.output, nullptr, /*allow_exceptions=*/false);
  if (report.is_discarded() || !report.is_object()) {
    std::cerr << checked.errors;
    return fail(options.qvkit + " check --json " + options.folder + " gave no report (exit " +
                std::to_string(checked.exitCode) + ")");
  }
  // Without model files the plug-in leaves the host's own display alone: nothing of it to show.
  const std::string outcome = report.value("outcome", "");
  if (outcome == "no model files") {
    return fail("the plug-in finds no model files in " + options.folder +
                ", so it draws nothing of its own (qvkit check " + options.folder + " says more)");
  }
  if (outcome == "stopped") {
    std::cerr << "showcase: warning: the plug-in's start-up stopped at an error in "
              << options.folder << "; what it loaded before is drawn, if anything (qvkit check "
              << options.folder << " says where)\n";
  }
  return kExitWritten;
}

std::string entryList(const std::vector<int>& entries) {
  std::string list;
  for (const int entry : entries) list += (list.empty() ? "" : ", ") + std::to_string(entry);
  return list.empty() ? "none" : list;
}

// The scenario to run: the one given, or one made from the report and written into `work`.
// `scenarioName` is how messages name it: a temporary file is gone when the showcase ends.
int prepareScenario(const Options& options, const json& report, const WorkFolder& work,
                    std::string& scenarioPath, std::string& scenarioName) {
  scenarioPath = options.scenario;
  scenarioName = options.scenario;
  if (!options.scenario.empty()) return kExitWritten;
  showcase::Showcase built;
  const std::vector<int> filled = showcase::filledEntriesWithMotion(report);
  if (options.animation) {
    const int entry = *options.animation;
    // An entry without a section of its own copies entry 0: it would show entry 0 under N.
    if (std::find(filled.begin(), filled.end(), entry) == filled.end()) {
      return fail(
          "entry " + std::to_string(entry) + " of the standard table " +
          (showcase::entryHasMotion(report, entry) && entry != 0
               ? "has no section of its own in " + options.folder + " (it is a copy of entry 0)"
               : "has no motion that loaded in " + options.folder) +
          "; the entries with a motion of their own: " + entryList(filled) + " (qvkit check " +
          options.folder + " lists the table)");
    }
    built = showcase::makeEntryShowcase(entry);
    std::cout << "showcase: entry " << entry << " alone: idle for " << showcase::kEntryLeadFrames
              << " frames, then entry " << entry << " and what it goes on to\n";
  } else {
    built = showcase::makeShowcase(showcase::showcaseEntries(report), options.brief);
    std::cout << "showcase: " << built.scenario["frames"].get<int>() << " frames: walk and run "
              << "both ways round, stop, " << filled.size() << " standard entries with a "
              << "motion, the metal table\n";
  }
  const std::string text = built.scenario.dump(1) + "\n";
  if (!options.saveScenario.empty() && !writeText(options.saveScenario, text)) {
    return fail("cannot write " + options.saveScenario);
  }
  scenarioPath = tovik::os::textOf(work.path / "showcase.json");
  scenarioName = options.saveScenario.empty()
                     ? std::string("the showcase's scenario (--save-scenario FILE keeps it)")
                     : options.saveScenario;
  if (!writeText(scenarioPath, text)) return fail("cannot write a temporary file " + scenarioPath);
  return kExitWritten;
}

// `text` with each temporary path in it named as the user knows it.
std::string named(std::string text, const std::string& path, const std::string& name) {
  if (path.empty() || path == name) return text;
  for (std::size_t at = text.find(path); at != std::string::npos;
       at = text.find(path, at + name.size())) {
    text.replace(at, path.size(), name);
  }
  return text;
}

// Runs refhost on the scenario; its report is shown only when it fails, since the files it
// names are removed when the showcase ends.
int runHost(const Runner& runner, const Options& options, const std::string& scenarioPath,
            const std::string& scenarioName, const std::string& tracePath,
            const std::string& traceName) {
  const tovik::os::ProgramResult hosted =
      runner.run({options.refhost, runner.path(options.refhost, options.library),
                  runner.path(options.refhost, options.folder), "--scenario",
                  runner.path(options.refhost, scenarioPath), "--trace",
                  runner.path(options.refhost, tracePath)},
                 true);
  if (hosted.exitCode == 0) return kExitWritten;
  std::string output =
      named(named(hosted.output, runner.path(options.refhost, scenarioPath), scenarioName),
            runner.path(options.refhost, tracePath), traceName);
  std::cout << output;
  return fail(options.refhost + " exited with " + std::to_string(hosted.exitCode) + " on " +
              scenarioName);
}

// The trace, refused when the plug-in drew nothing in it, with the check's first error as the
// likely reason.
int readDrawnTrace(const Options& options, const json& report, const std::string& tracePath,
                   const std::string& traceName, std::optional<json>& trace) {
  std::string error;
  trace = preview::readTrace(tracePath, error);
  if (!trace) return fail(named(error, tracePath, traceName));
  if (pluginDrew(*trace)) return kExitWritten;
  std::string message = "the plug-in drew nothing of " + options.folder + " in " +
                        std::to_string((*trace)["frames"].size()) + " frames";
  const std::vector<std::string> errors = showcase::reportErrors(report);
  if (errors.empty()) {
    message += " (qvkit check " + options.folder + " says more)";
  } else {
    // The report names files with '/'; shown in the system's own style like every other path.
    const std::string& first = errors.front();
    const std::size_t colon = first.find(": ");
    message += ": " + (colon == std::string::npos
                           ? first
                           : showcase::shownPath(first.substr(0, colon)) + first.substr(colon));
    if (errors.size() > 1) {
      message += " (and " + std::to_string(errors.size() - 1) + " more: qvkit check " +
                 options.folder + ")";
    }
  }
  return fail(message);
}

int runShowcase(Options options) {
  if (!options.windowsBuild.empty()) {
    const fs::path build = options.windowsBuild;
    options.refhost = (build / "refhost" / "refhost.exe").string();
    options.library = (build / "plugin" / "tovik.dll").string();
    options.qvkit = (build / "tools" / "qvkit" / "qvkit.exe").string();
  }
  const Runner runner{options};
  WorkFolder work;
  json report;
  if (const int status = checkFolder(runner, options, report); status != kExitWritten) {
    return status;
  }
  std::string scenarioPath, scenarioName;
  if (const int status = prepareScenario(options, report, work, scenarioPath, scenarioName);
      status != kExitWritten) {
    return status;
  }
  const std::string tracePath =
      options.trace.empty() ? tovik::os::textOf(work.path / "showcase.trace.json") : options.trace;
  const std::string traceName = options.trace.empty()
                                    ? std::string("refhost's trace (--trace FILE keeps it)")
                                    : options.trace;
  if (const int status = runHost(runner, options, scenarioPath, scenarioName, tracePath, traceName);
      status != kExitWritten) {
    return status;
  }
  std::optional<json> trace;
  if (const int status = readDrawnTrace(options, report, tracePath, traceName, trace);
      status != kExitWritten) {
    return status;
  }
  if (options.animation) {
    // Up to where the entry and what it leads to have been seen.
    const int end = showcase::entryShowcaseEnd(*trace, *options.animation, options.player);
    json& frames = (*trace)["frames"];
    while (!frames.empty() && frames.back()["frame"].get<int>() > end)
      frames.erase(frames.size() - 1);
  }
  return render(options, *trace, preview::motionNamesOf(report));
}

// Started by a double-click, with nothing to show: what the program is for, and how to use it.
void explainItself() {
  std::cout << "showcase.exe makes an animated GIF of a character as the plug-in draws it.\n\n"
            << "Drop your character's folder (the one that holds system) on showcase.exe: it\n"
            << "writes FOLDER.gif beside that folder. From a command prompt in this folder:\n"
            << "  showcase.exe \"C:\\path\\to\\my character\" --out character.gif\n"
            << "showcase.exe --help lists every option.\n\n";
}

int runCommandLine(const std::vector<std::string>& arguments) {
  CLI::App app{
      "showcase: an animated GIF of a plug-in folder's character as the real plug-in draws it in "
      "the reference host"};
  app.name("showcase");
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", std::string("showcase ") + tovik::kVersion);
  Options options;
  app.add_option("FOLDER", options.folder, "The plug-in folder (the one holding system/)")
      ->check(tovik::os::existingFolder());
  app.add_option("--out", options.out, "The GIF to write")->required();
  app.add_option("--sheet", options.sheet, "Also a PNG of six of its frames, at half size");
  app.add_option("--scenario", options.scenario,
                 "Run this scenario file instead of the built-in showcase")
      ->check(tovik::os::existingFile());
  app.add_option("--trace", options.trace, "Keep the trace refhost writes in this file");
  app.add_option("--save-scenario", options.saveScenario,
                 "Write the built-in showcase's scenario to this file");
  app.add_option("--from-trace", options.fromTrace,
                 "Draw a trace written before instead of running refhost (no FOLDER)")
      ->check(tovik::os::existingFile());
  app.add_option("--check", options.check,
                 "With --from-trace: the folder's qvkit check --json report, for motion names")
      ->check(tovik::os::existingFile());
  app.add_flag(
      "--brief", options.brief,
      "A short showcase (189 frames and 12 a filled entry: 261 for the sample), for tests");
  app.add_option("--animation", options.animation,
                 "Play one entry of the standard table alone: idle, then entry N with its "
                 "transition and what its NextAnimation leads to")
      ->check(CLI::Range(0, 146));
  app.add_option("--every", options.every,
                 "Draw every Nth frame of the trace (default: 2 or 3, keeping 60 frames where "
                 "it can)")
      ->check(CLI::Range(kFewestHostFramesEach, 100));
  app.add_option("--player", options.player, "The player the camera follows")
      ->capture_default_str()
      ->check(CLI::Range(0, tovik::kMaxPlayers - 1));
  app.add_option("--width", options.width, "Picture width in pixels")
      ->capture_default_str()
      ->check(CLI::Range(160, 4096));
  app.add_option("--height", options.height, "Picture height in pixels")
      ->capture_default_str()
      ->check(CLI::Range(120, 4096));
  app.add_option("--windows", options.windowsBuild,
                 "Run the Windows build's refhost.exe, tovik.dll and qvkit.exe from this build "
                 "folder under Wine (build/windows-i686)")
      ->check(tovik::os::existingFolder());
  app.add_option("--refhost", options.refhost, "The refhost program")->capture_default_str();
  app.add_option("--library", options.library, "The plug-in library")->capture_default_str();
  app.add_option("--qvkit", options.qvkit, "The qvkit program")->capture_default_str();
  app.add_option("--wine-run", options.wineRun, "What runs a .exe under Wine")
      ->capture_default_str();
  try {
    tovik::os::parseArguments(app, arguments);
    if (options.fromTrace.empty() == options.folder.empty()) {
      throw CLI::ValidationError("FOLDER", "give a plug-in folder, or --from-trace TRACE");
    }
    if (!options.fromTrace.empty() &&
        (!options.scenario.empty() || options.brief || options.animation)) {
      throw CLI::ValidationError("--from-trace",
                                 "draws a trace: --scenario, --brief and --animation run one");
    }
    if (options.animation && (!options.scenario.empty() || options.brief)) {
      throw CLI::ValidationError("--animation",
                                 "is a scenario of its own: not with --scenario "
                                 "or --brief");
    }
    if (!options.check.empty() && options.fromTrace.empty()) {
      throw CLI::ValidationError("--check", "goes with --from-trace");
    }
    if (!options.scenario.empty() && !options.saveScenario.empty()) {
      throw CLI::ValidationError("--save-scenario", "saves the built-in showcase, not --scenario");
    }
  } catch (const CLI::ParseError& error) {
    const int status = app.exit(error);
    return status == 0 ? kExitWritten : kExitUsage;
  }

  // Every path it prints in one style: the system's own separators.
  for (std::string* path :
       {&options.folder, &options.out, &options.sheet, &options.scenario, &options.trace,
        &options.saveScenario, &options.fromTrace, &options.check}) {
    *path = showcase::shownPath(*path);
  }
  if (const int status = checkOutputs(options); status != kExitWritten) return status;
  if (options.fromTrace.empty()) return runShowcase(options);
  std::string error;
  const std::optional<json> trace = preview::readTrace(options.fromTrace, error);
  if (!trace) {
    std::cerr << error << "\n";
    return kExitFailed;
  }
  json report;
  if (!options.check.empty() && !readJson(options.check, report)) {
    return fail(options.check + " is not the JSON report of qvkit check --json");
  }
  return render(options, *trace, preview::motionNamesOf(report));
}

}  // namespace

int main(int argc, char** argv) {
  return tovik::os::runConsoleProgram(
      argc, argv, explainItself, kExitUsage, [](const std::vector<std::string>& arguments) {
        return runCommandLine(showcase::droppedFolderArguments(arguments));
      });
}
