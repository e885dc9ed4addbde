// Init of the shipped tovik.dll on the start-up benchmark's folder (bench/startup_folder.hpp)
// against reading the same files with fopen and fread, both through the Windows C run-time.
//
// Init patches the host's code and fills process-wide tables, so it can run once per process:
// every sample is a process of its own (this program with --sample), started by the program
// itself. The two kinds alternate, each kind first in every other pair, after one pair that is
// not counted (it warms the file cache and the loader). Every sample process lays the host's
// image and loads the library before it takes the time of its one measurement, so both kinds
// start from the same state. Times are wall-clock: under Wine part of a file's cost is spent in
// the server process, outside the sample's own CPU time.
//
// Standard output: one "sample KIND MICROSECONDS" line per counted sample, then
//   median startup_us VALUE
//   median read_us VALUE
//   ratio startup_vs_read_windows VALUE
// Diagnostics go to standard error; the exit status is 0 when every sample succeeded.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "bench/startup_folder.hpp"
#include "refhost/game/game.hpp"
#include "refhost/routines/image.hpp"
#include "tovik/version.hpp"

namespace tovik_bench {
namespace {

namespace fs = std::filesystem;

constexpr int kDefaultSamples = 9;

void usage(FILE* to) {
  std::fputs(
      "usage: startup_windows_bench DLL [--samples N]\n"
      "  Writes the start-up benchmark's folder under the temporary folder, then runs N samples\n"
      "  of Init(folder) of DLL and N samples of reading the folder's files with fopen/fread,\n"
      "  each in a process of its own, and prints every sample, both medians and\n"
      "  \"ratio startup_vs_read_windows VALUE\".\n"
      "  --samples N  samples of each kind (default 9)\n"
      "  --help       show this and exit\n"
      "  --version    show the version and exit\n",
      to);
}

int fail(const std::string& message) {
  std::fprintf(stderr, "startup_windows_bench: error: %s\n", message.c_str());
  return 1;
}

using Clock = std::chrono::steady_clock;

double microsecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// The file's bytes in one allocation and one read, as bench/startup_bench.cpp reads them.
std::size_t readWholeFile(const std::string& path, std::vector<std::unique_ptr<uint8_t[]>>& kept) {
  FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream == nullptr) return 0;
  std::fseek(stream, 0, SEEK_END);
  const auto size = static_cast<std::size_t>(std::ftell(stream));
  std::fseek(stream, 0, SEEK_SET);
  kept.emplace_back(new uint8_t[size]);
  const std::size_t got = std::fread(kept.back().get(), 1, size, stream);
  std::fclose(stream);
  return got;
}

using InitRoutine = void(__cdecl*)(const char*);

// One sample in this process: the host's image laid and the library loaded, then the time of
// Init, or of reading every file, written to `resultPath` in microseconds.
int runSample(const std::string& kind, const std::string& dllPath, const std::string& folder,
              const std::string& resultPath) {
  if (kind != "startup" && kind != "read") return fail("unknown sample kind: " + kind);
  std::string error;
  if (!refhost::resetHost(error)) return fail("the host's image: " + error);
  HMODULE library = LoadLibraryA(dllPath.c_str());
  if (library == nullptr) {
    return fail("LoadLibraryA(" + dllPath + ") failed with error " +
                std::to_string(GetLastError()));
  }
  // Through void*: a FARPROC is the type of no routine in particular.
  const auto init =
      reinterpret_cast<InitRoutine>(reinterpret_cast<void*>(GetProcAddress(library, "Init")));
  if (init == nullptr) return fail(dllPath + " has no Init export");

  double elapsed = 0;
  if (kind == "startup") {
    const Clock::time_point start = Clock::now();
    init(folder.c_str());
    elapsed = microsecondsSince(start);
    // The code patches are the start-up's last step: all in place means it ran to its end.
    for (const refhost::PatchSiteState& state : refhost::inspectPatchSites()) {
      if (!state.changed) {
        return fail("Init did not complete: patch " + std::to_string(state.site.number) +
                    " is not in place");
      }
    }
  } else {
    const FolderFiles files = filesOf(folder);
    std::vector<std::unique_ptr<uint8_t[]>> kept;
    kept.reserve(files.modelPaths.size() + files.otherPaths.size());
    std::size_t total = 0;
    const Clock::time_point start = Clock::now();
    for (const std::string& path : files.modelPaths) total += readWholeFile(path, kept);
    for (const std::string& path : files.otherPaths) total += readWholeFile(path, kept);
    elapsed = microsecondsSince(start);
    if (total != files.bytes) return fail("a file of " + folder + " was not read whole");
  }
  std::ofstream result(resultPath, std::ios::trunc);
  result << elapsed << "\n";
  return result.good() ? 0 : fail("cannot write " + resultPath);
}

std::string quoted(const std::string& argument) { return "\"" + argument + "\""; }

// Runs this program with --sample in a new process and returns its measurement; negative when
// the sample failed.
double sampleInNewProcess(const std::string& self, const std::string& kind,
                          const std::string& dllPath, const std::string& folder,
                          const std::string& resultPath) {
  std::error_code ignored;
  fs::remove(resultPath, ignored);
  std::string commandLine = quoted(self) + " --sample " + kind + " " + quoted(dllPath) + " " +
                            quoted(folder) + " " + quoted(resultPath);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(self.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    fail("CreateProcessA failed with error " + std::to_string(GetLastError()));
    return -1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (status != 0) return -1;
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

// Removes the generated folder however the run ends.
class GeneratedFolder {
 public:
  GeneratedFolder() {
    char temporary[MAX_PATH + 1] = {};
    GetTempPathA(sizeof temporary, temporary);
    path_ = fs::path(temporary) /
            ("tovik-bench-startup-windows-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  GeneratedFolder(const GeneratedFolder&) = delete;
  GeneratedFolder& operator=(const GeneratedFolder&) = delete;
  ~GeneratedFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

int runBenchmark(const std::string& dllPath, int samples) {
  char self[MAX_PATH + 1] = {};
  if (GetModuleFileNameA(nullptr, self, MAX_PATH) == 0) return fail("GetModuleFileNameA failed");
  const std::string library = fs::absolute(dllPath).string();
  if (!fs::is_regular_file(library)) return fail("no library at " + library);

  const GeneratedFolder generated;
  const fs::path root = generated.path() / "plugin";
  fs::create_directories(root);
  const FolderFiles files = writeStartupFolder(root);
  std::fprintf(stderr, "generated folder: %zu model files, %zu other files, %zu bytes\n",
               files.modelPaths.size(), files.otherPaths.size(), files.bytes);
  const std::string resultPath = (generated.path() / "sample.txt").string();

  std::vector<double> startups;
  std::vector<double> reads;
  for (int pair = 0; pair <= samples; ++pair) {
    const bool startupFirst = pair % 2 == 0;
    for (const char* kind :
         {startupFirst ? "startup" : "read", startupFirst ? "read" : "startup"}) {
      const double microseconds =
          sampleInNewProcess(self, kind, library, root.string(), resultPath);
      if (microseconds < 0) return fail(std::string("a ") + kind + " sample failed");
      if (pair == 0) continue;  // the warm-up pair
      (std::strcmp(kind, "startup") == 0 ? startups : reads).push_back(microseconds);
      std::printf("sample %s %.0f\n", kind, microseconds);
    }
  }
  const double startup = median(startups);
  const double read = median(reads);
  std::printf("median startup_us %.0f\nmedian read_us %.0f\nratio startup_vs_read_windows %.3f\n",
              startup, read, startup / read);
  return 0;
}

}  // namespace
}  // namespace tovik_bench

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h")) {
    tovik_bench::usage(stdout);
    return 0;
  }
  if (!arguments.empty() && arguments[0] == "--version") {
    std::printf("startup_windows_bench %s\n", tovik::kVersion);
    return 0;
  }
  if (!arguments.empty() && arguments[0] == "--sample") {
    if (arguments.size() != 5) return tovik_bench::fail("--sample KIND DLL FOLDER RESULT_FILE");
    return tovik_bench::runSample(arguments[1], arguments[2], arguments[3], arguments[4]);
  }
  std::string dll;
  int samples = tovik_bench::kDefaultSamples;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--samples" && i + 1 < arguments.size()) {
      samples = std::atoi(arguments[++i].c_str());
      if (samples < 1) return tovik_bench::fail("--samples needs a count of at least 1");
    } else if (dll.empty() && arguments[i].rfind("--", 0) != 0) {
      dll = arguments[i];
    } else {
      std::fprintf(stderr, "startup_windows_bench: error: unknown argument: %s\n",
                   arguments[i].c_str());
      tovik_bench::usage(stderr);
      return 2;
    }
  }
  if (dll.empty()) {
    tovik_bench::usage(stderr);
    return 2;
  }
  try {
    return tovik_bench::runBenchmark(dll, samples);
  } catch (const std::exception& error) {
    return tovik_bench::fail(error.what());
  }
}
