// How the start-up and `qvkit check` grow with the model folder: the sample character with its
// model files copied 1, 10 and 100 times (every copy's labels renamed, so that no two files
// share a label), each measured once per process as the game and the tool run them, in
// processes of their own (this program with --sample), the two kinds alternating.
//
// Standard output: one line per folder size,
//   scale COPIES FILES MODEL_FILES STARTUP_US CHECK_US
// with the median wall-clock time of each over the samples; FILES counts every regular file of
// the folder (the start-up opens each once). Diagnostics go to standard error.
//
// Then the same two on the sample with one INI file grown large, three kinds at two sizes (the
// second four times the first), each in processes of their own as above, with their peak
// resident memory as well:
//   ini KIND LINES STARTUP_US CHECK_US STARTUP_KB CHECK_KB
// slot-lines: LINES more slot lines, each a slot of its own; sections: LINES sections of one
// key appended to the standard animation list; keys: LINES keys of 30 bytes that nothing reads,
// at the end of the list. `qvkit check` must grow with them as the start-up does (linearly) and
// stay within a small multiple of the start-up's memory.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/plugin_folder_writer.hpp"
#include "authoring/sample_character.hpp"
#include "bench/scratch_folder.hpp"
#include "catalogue/label_map.hpp"
#include "plugin/startup.hpp"
#include "tools/qvkit/commands.hpp"
#include "tovik/version.hpp"

namespace tovik_bench {
namespace {

namespace fs = std::filesystem;
namespace au = tovik::authoring;

constexpr int kCopies[] = {1, 10, 100};
constexpr int kDefaultSamples = 5;

int fail(const std::string& message) {
  std::fprintf(stderr, "scaling_bench: error: %s\n", message.c_str());
  return 1;
}

// Copy `copy` of a label: its n-th letter moved on, within its case, by the n-th base-26 digit
// of the copy number. Letter by letter a bijection, so the labels of one copy stay distinct;
// copy 0 is the label itself.
std::string renamedLabel(const std::string& label, int copy) {
  std::string renamed = label;
  int rest = copy;
  for (char& c : renamed) {
    if (rest == 0) break;
    const bool lower = c >= 'a' && c <= 'z';
    if (!lower && !(c >= 'A' && c <= 'Z')) continue;
    const char base = lower ? 'a' : 'A';
    c = static_cast<char>(base + (c - base + rest % 26) % 26);
    rest /= 26;
  }
  if (rest != 0) throw std::runtime_error("the label " + label + " has too few letters");
  return renamed;
}

bool isNameByte(uint8_t byte) { return byte >= 0x20 && byte < 0x7F; }

// Renames, in place, the one stored name of `label` (its bytes and a 0 byte, not the end of a
// longer name) in a model file's bytes. The length stays, so nothing else moves.
void renameInFile(std::vector<uint8_t>& bytes, const std::string& label, const std::string& to) {
  std::string needle = label;
  needle.push_back('\0');
  std::size_t found = std::string::npos;
  for (std::size_t at = 0; at + needle.size() <= bytes.size(); ++at) {
    if (std::memcmp(bytes.data() + at, needle.data(), needle.size()) != 0) continue;
    if (at > 0 && isNameByte(bytes[at - 1])) continue;
    if (found != std::string::npos)
      throw std::runtime_error("the label " + label + " is stored twice");
    found = at;
  }
  if (found == std::string::npos) throw std::runtime_error("the label " + label + " is not stored");
  std::memcpy(bytes.data() + found, to.data(), to.size());
}

// The sample in `root` with every model file there `copies` times in all; returns the number of
// labels the model folder then defines.
std::size_t writeCopies(const fs::path& root, int copies) {
  const au::SampleCharacter sample = au::writeSampleCharacter(root);
  const fs::path modelFolder = root / "system" / "tovikmdl";
  for (int copy = 1; copy < copies; ++copy) {
    for (const au::NamedFile& file : sample.folder.modelFiles) {
      std::vector<uint8_t> bytes = file.bytes;
      for (const auto& [label, owner] : sample.fileOfLabel) {
        if (owner == file.name) renameInFile(bytes, label, renamedLabel(label, copy));
      }
      const fs::path name(file.name);
      au::writeBytes(modelFolder / (name.stem().string() + "_copy" + std::to_string(copy) +
                                    name.extension().string()),
                     bytes);
    }
  }
  return sample.fileOfLabel.size() * static_cast<std::size_t>(copies);
}

using Clock = std::chrono::steady_clock;

int runSample(const std::string& kind, const std::string& folder, const std::string& resultPath) {
  double elapsed = 0;
  if (kind == "startup") {
    const Clock::time_point start = Clock::now();
    const tovik::StartupOutcome outcome = tovik::runStartup(folder, nullptr, false);
    elapsed = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    if (outcome != tovik::StartupOutcome::completed) return fail("the start-up did not complete");
  } else if (kind == "check") {
    // Written as the command writes to a terminal or a file, not gathered in memory.
    std::ofstream out("/dev/null");
    std::ofstream err("/dev/null");
    const Clock::time_point start = Clock::now();
    const int status = qvkit::checkCommand(folder, false, false, out, err);
    elapsed = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    if (status != qvkit::kExitOk) return fail("qvkit check failed with " + std::to_string(status));
  } else {
    return fail("unknown sample kind: " + kind);
  }
  std::ofstream result(resultPath, std::ios::trunc);
  result << elapsed << "\n";
  return result.good() ? 0 : fail("cannot write " + resultPath);
}

double sampleInNewProcess(const std::string& kind, const std::string& folder,
                          const std::string& resultPath, long* peakKb = nullptr) {
  std::error_code ignored;
  fs::remove(resultPath, ignored);
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    execl("/proc/self/exe", "scaling_bench", "--sample", kind.c_str(), folder.c_str(),
          resultPath.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return -1;
  }
  if (peakKb != nullptr) *peakKb = usage.ru_maxrss;
  std::ifstream result(resultPath);
  double microseconds = -1;
  if (!(result >> microseconds)) return -1;
  return microseconds;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The sample with `lines` lines of one kind added to one of its INI files.
void writeIniFolder(const fs::path& root, const std::string& kind, int lines) {
  au::writeSampleCharacter(root);
  const bool slotFile = kind == "slot-lines";
  const fs::path file = slotFile ? root / au::kModelFolder / au::kSlotIniName
                                 : root / au::kStandardMotionFolder / au::kAnimationListName;
  std::ofstream out(file, std::ios::binary | std::ios::app);
  char line[64];
  for (int i = 0; i < lines; ++i) {
    if (slotFile) {
      std::snprintf(line, sizeof line, "%d=tovik_head\n", 1000 + i);
    } else if (kind == "sections") {
      std::snprintf(line, sizeof line, "[s%d]\nAnimation=idle\n", i);
    } else {
      std::snprintf(line, sizeof line, "UnreadKey%08d_padding_pad=1\n", i);
    }
    out << line;
  }
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

int runIniBenchmark(const ScratchFolder& scratch, const std::string& resultPath, int samples) {
  for (const char* kind : {"slot-lines", "sections", "keys"}) {
    for (const int lines : {50000, 200000}) {
      const fs::path root = scratch.path() / (std::string(kind) + "-" + std::to_string(lines));
      writeIniFolder(root, kind, lines);
      std::vector<double> startups;
      std::vector<double> checks;
      long startupKb = 0;
      long checkKb = 0;
      for (int sample = 0; sample <= samples; ++sample) {
        for (const char* what : {"startup", "check"}) {
          long peak = 0;
          const double microseconds = sampleInNewProcess(what, root.string(), resultPath, &peak);
          if (microseconds < 0) return fail(std::string("a ") + what + " sample failed");
          if (sample == 0) continue;
          const bool startup = std::strcmp(what, "startup") == 0;
          (startup ? startups : checks).push_back(microseconds);
          long& most = startup ? startupKb : checkKb;
          most = std::max(most, peak);
        }
      }
      std::printf("ini %s %d %.0f %.0f %ld %ld\n", kind, lines, median(startups), median(checks),
                  startupKb, checkKb);
      std::fflush(stdout);
      fs::remove_all(root);
    }
  }
  return 0;
}

int runBenchmark(int samples) {
  const ScratchFolder scratch("scaling");
  const std::string resultPath = (scratch.path() / "sample.txt").string();
  for (const int copies : kCopies) {
    const fs::path root = scratch.path() / ("copies-" + std::to_string(copies));
    const std::size_t labels = writeCopies(root, copies);
    std::size_t files = 0;
    std::size_t modelFiles = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      ++files;
      if (entry.path().extension() == ".qv2mdl") ++modelFiles;
    }
    // Every copy's labels must reach the label map, or the copies would not be read as made.
    tovik::LabelMap found;
    tovik::scanModelFolder(root.string() + "\\system\\tovikmdl\\", found);
    if (found.size() != labels) {
      return fail("the model folder of " + std::to_string(copies) + " copies defines " +
                  std::to_string(found.size()) + " labels, not " + std::to_string(labels));
    }
    std::vector<double> startups;
    std::vector<double> checks;
    for (int sample = 0; sample <= samples; ++sample) {
      const bool startupFirst = sample % 2 == 0;
      for (const char* kind :
           {startupFirst ? "startup" : "check", startupFirst ? "check" : "startup"}) {
        const double microseconds = sampleInNewProcess(kind, root.string(), resultPath);
        if (microseconds < 0) return fail(std::string("a ") + kind + " sample failed");
        if (sample == 0) continue;  // the first pair warms the file cache
        (std::strcmp(kind, "startup") == 0 ? startups : checks).push_back(microseconds);
      }
    }
    std::printf("scale %d %zu %zu %.0f %.0f\n", copies, files, modelFiles, median(startups),
                median(checks));
    std::fflush(stdout);
  }
  // Each of these samples takes up to a few seconds: three are enough for a median.
  return runIniBenchmark(scratch, resultPath, std::min(samples, 3));
}

}  // namespace
}  // namespace tovik_bench

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h")) {
    std::puts(
        "usage: scaling_bench [--samples N]\n"
        "  The start-up and qvkit check on the sample with its model files copied 1, 10 and\n"
        "  100 times, each sample in a process of its own; prints\n"
        "  \"scale COPIES FILES MODEL_FILES STARTUP_US CHECK_US\" per size (medians), then\n"
        "  \"ini KIND LINES STARTUP_US CHECK_US STARTUP_KB CHECK_KB\" for the sample with one\n"
        "  INI file grown by LINES lines (slot-lines, sections, keys; peak resident memory).\n"
        "  --samples N  samples of each kind per size (default 5)");
    return 0;
  }
  if (!arguments.empty() && arguments[0] == "--version") {
    std::printf("scaling_bench %s\n", tovik::kVersion);
    return 0;
  }
  if (!arguments.empty() && arguments[0] == "--sample") {
    if (arguments.size() != 4) return tovik_bench::fail("--sample KIND FOLDER RESULT_FILE");
    return tovik_bench::runSample(arguments[1], arguments[2], arguments[3]);
  }
  int samples = tovik_bench::kDefaultSamples;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--samples" && i + 1 < arguments.size() &&
        std::atoi(arguments[i + 1].c_str()) > 0) {
      samples = std::atoi(arguments[++i].c_str());
    } else {
      std::fprintf(stderr, "scaling_bench: error: unknown argument: %s\n", arguments[i].c_str());
      return 2;
    }
  }
  try {
    return tovik_bench::runBenchmark(samples);
  } catch (const std::exception& error) {
    return tovik_bench::fail(error.what());
  }
}
