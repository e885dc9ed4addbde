// qvkit check against the plug-in's own start-up on a large folder: 1,000 copies of the sample
// character side by side (4,000 model files, every label renamed per copy so that none collide),
// with the sample's slot file and animation lists. The check runs that same start-up and then
// derives its report and diagnostics, so the ratio shows what the report costs on top; it must
// grow with the folder as the start-up does, not faster.
//
// Between iterations (untimed) what the start-up built is taken back as in startup_bench: the
// slot map is cleared, the Actions deleted, the tables zeroed and the model readers deleted.
// The motion readers stay allocated (a few per iteration, small).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/sample_character.hpp"
#include "bench/allocation_counter.hpp"
#include "bench/scratch_folder.hpp"
#include "catalogue/animation_table.hpp"
#include "catalogue/model_slot_map.hpp"
#include "formats/loaded_models.hpp"
#include "formats/model_file_reader.hpp"
#include "plugin/startup.hpp"
#include "tools/qvkit/check_observer.hpp"
#include "tools/qvkit/commands.hpp"

namespace tovik_bench {
namespace {

namespace fs = std::filesystem;

constexpr int kCopies = 1000;
constexpr int kIterations = 2;

std::string folderPath;
std::size_t modelFiles = 0;

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// The sample, then 999 more copies of its model files. Every label and file name of the sample
// begins with "tovik_"; a copy puts "qNNNN_" in its place, as long, so no offset in the file
// moves.
void writeFolder(const fs::path& root) {
  tovik::authoring::writeSampleCharacter(root);
  const fs::path models = root / "system" / "tovikmdl";
  std::vector<fs::path> originals;
  for (const auto& entry : fs::directory_iterator(models)) {
    if (entry.path().extension() == ".qv2mdl") originals.push_back(entry.path());
  }
  for (const fs::path& original : originals) {
    std::ifstream in(original, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (int copy = 1; copy < kCopies; ++copy) {
      char prefix[8];
      std::snprintf(prefix, sizeof prefix, "q%04d_", copy);
      std::ofstream out(models / replaced(original.filename().string(), "tovik_", prefix),
                        std::ios::binary);
      out << replaced(bytes, "tovik_", prefix);
    }
  }
  modelFiles = originals.size() * kCopies;
}

void resetStartup() {
  tovik::ModelSlotMap::clear();
  std::set<tovik::Action*> actions;
  for (const auto& entry : tovik::standardAnimationTable) actions.insert(entry.action);
  for (const auto& entry : tovik::metalAnimationTable) actions.insert(entry.action);
  for (tovik::Action* action : actions) delete action;
  std::memset(tovik::standardAnimationTable, 0, sizeof tovik::standardAnimationTable);
  std::memset(tovik::metalAnimationTable, 0, sizeof tovik::metalAnimationTable);
  const std::vector<const tovik::ModelFileReader*> readers = tovik::loadedModelFiles();
  tovik::clearLoadedModelFiles();
  for (const tovik::ModelFileReader* reader : readers) delete reader;
}

void BM_PluginStartup(benchmark::State& state) {
  for (auto _ : state) {
    const tovik::StartupOutcome outcome = tovik::runStartup(folderPath, nullptr, false);
    benchmark::DoNotOptimize(outcome);
    state.PauseTiming();
    resetStartup();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PluginStartup)->Unit(benchmark::kMillisecond)->Iterations(kIterations);

// The whole command as a maker runs it: start-up, facts, diagnostics and the text report.
void BM_CheckCommand(benchmark::State& state) {
  std::size_t reported = 0;
  for (auto _ : state) {
    qvkit::CheckObserver observer(folderPath);
    std::ostringstream out;
    std::ostringstream err;
    const int status = qvkit::checkWithObserver(observer, false, false, out, err);
    if (status != qvkit::kExitOk) state.SkipWithError("the check did not complete");
    reported = out.str().size();
    state.PauseTiming();
    resetStartup();
    state.ResumeTiming();
  }
  state.counters["report_bytes"] = static_cast<double>(reported);
}
BENCHMARK(BM_CheckCommand)->Unit(benchmark::kMillisecond)->Iterations(kIterations);

}  // namespace
}  // namespace tovik_bench

int main(int argc, char** argv) {
  tovik_bench::keepFreedMemory();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const tovik_bench::ScratchFolder scratch("check-scale");
  tovik_bench::writeFolder(scratch.path());
  tovik_bench::folderPath = scratch.path().string();
  std::fprintf(stderr, "generated folder: %d copies of the sample, %zu model files\n",
               tovik_bench::kCopies, tovik_bench::modelFiles);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
