// The whole start-up (scan, slots, both animation tables; no patches) on a large generated
// plug-in folder (bench/startup_folder.hpp), against opening and reading every file of that
// folder into memory.
//
// The start-up fills process globals and keeps what it loads. Between iterations (untimed) the
// slot map is cleared, the Actions of both tables are deleted and the tables zeroed, and the
// model readers are taken out of the registry and deleted. The motion readers cannot be
// reached from outside the plug-in and stay allocated, about 5 MiB an iteration, so the
// iteration count is bounded. The reference read does the same with its bytes: it releases
// the model files' bytes at the end of each iteration and keeps the motion files' bytes, so
// both sides allocate from the same kind of memory (reused for the models, fresh for the
// motions).
//
// Beside the two figures, the halves of the start-up against reading their files, and the 40
// model files read with 32 labels each against one, show where the start-up's time goes.
//
// BM_StartupManyFiles: the start-up on model folders of small one-node, one-label files (10 and
// 10,000 by default; TOVIK_BENCH_STARTUP_FILES="10,10000,60000" for others), so that its cost
// per file shows whether anything in it grows faster than the folder.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "authoring/model_file_writer.hpp"
#include "authoring/plugin_folder_writer.hpp"
#include "bench/allocation_counter.hpp"
#include "bench/scratch_folder.hpp"
#include "bench/startup_folder.hpp"
#include "catalogue/animation_table.hpp"
#include "catalogue/model_slot_map.hpp"
#include "catalogue/slot_assignment.hpp"
#include "formats/model_file_reader.hpp"
#include "formats/loaded_models.hpp"
#include "plugin/startup.hpp"

namespace tovik_bench {
namespace {

namespace au = tovik::authoring;

constexpr int kModelFiles = kStartupModelFiles;
constexpr int kNodesPerModel = kStartupNodesPerModel;
constexpr int kIterations = 8;

std::string folderPath;  // the plug-in folder, as the host hands it to Init
std::vector<std::string> modelPaths;
std::vector<std::string> otherPaths;  // INI and motion files
std::size_t folderBytes = 0;
// The same 40 model files with one label each instead of 32, beside the folder.
std::vector<std::string> singleLabelPaths;

void writeFolder(const std::filesystem::path& root, const std::filesystem::path& singleLabel) {
  FolderFiles files = writeStartupFolder(root);
  modelPaths = std::move(files.modelPaths);
  otherPaths = std::move(files.otherPaths);
  folderBytes = files.bytes;
  for (int file = 0; file < kModelFiles; ++file) {
    const au::NamedFile model = startupModelFile(file, 1);
    au::writeBytes(singleLabel / model.name, model.bytes);
    singleLabelPaths.push_back(singleLabel / model.name);
  }
}

// Everything the start-up built that can be taken back.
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

// The file's bytes in one allocation (left uninitialised, as a reader's block is) and one read.
std::unique_ptr<uint8_t[]> readWholeFile(const std::string& path, std::size_t& size) {
  FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream == nullptr) return nullptr;
  std::fseek(stream, 0, SEEK_END);
  size = static_cast<std::size_t>(std::ftell(stream));
  std::fseek(stream, 0, SEEK_SET);
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
  size = std::fread(bytes.get(), 1, size, stream);
  std::fclose(stream);
  return bytes;
}

void BM_Startup(benchmark::State& state) {
  uint64_t allocations = 0;
  for (auto _ : state) {
    const uint64_t before = allocationCount();
    const tovik::StartupOutcome outcome = tovik::runStartup(folderPath, nullptr, false);
    allocations += allocationCount() - before;
    state.PauseTiming();
    if (outcome != tovik::StartupOutcome::completed ||
        tovik::loadedModelFiles().size() != kModelFiles ||
        tovik::standardAnimationTable[146].action->motion == nullptr ||
        tovik::metalAnimationTable[146].action->object == nullptr) {
      state.SkipWithError("the start-up did not load the folder");
      break;
    }
    resetStartup();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * folderBytes));
  state.counters["allocations"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Startup)->Unit(benchmark::kMillisecond)->Iterations(kIterations);

void BM_ReadEveryFile(benchmark::State& state) {
  static std::vector<std::unique_ptr<uint8_t[]>> kept;  // the motion files' bytes, as above
  std::size_t total = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<uint8_t[]>> models;
    for (const std::string& path : modelPaths) {
      std::size_t size = 0;
      models.push_back(readWholeFile(path, size));
      total += size;
    }
    for (const std::string& path : otherPaths) {
      std::size_t size = 0;
      kept.push_back(readWholeFile(path, size));
      total += size;
    }
    benchmark::DoNotOptimize(models.data());
  }
  if (total != state.iterations() * folderBytes) state.SkipWithError("a file was not read whole");
  state.SetBytesProcessed(static_cast<int64_t>(total));
}
BENCHMARK(BM_ReadEveryFile)->Unit(benchmark::kMillisecond)->Iterations(kIterations);

// The two halves of the start-up that read files, each against reading the same files: the
// scan of the model folder (the 40 model readers) and the two animation tables (the 294 motion
// readers and both lists). Not figures of their own: they show where a difference lies.
void BM_PhaseScanModelFolder(benchmark::State& state) {
  const std::string modelFolder = folderPath + "\\system\\tovikmdl\\";
  for (auto _ : state) {
    tovik::LabelMap labels;
    tovik::scanModelFolder(modelFolder, labels);
    state.PauseTiming();
    if (labels.size() != static_cast<std::size_t>(kModelFiles * kNodesPerModel)) {
      state.SkipWithError("the scan missed labels");
      break;
    }
    resetStartup();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PhaseScanModelFolder)->Unit(benchmark::kMillisecond)->Iterations(kIterations);

void BM_PhaseReadModelFiles(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::unique_ptr<uint8_t[]>> models;
    for (const std::string& path : modelPaths) {
      std::size_t size = 0;
      models.push_back(readWholeFile(path, size));
    }
    benchmark::DoNotOptimize(models.data());
  }
}
BENCHMARK(BM_PhaseReadModelFiles)->Unit(benchmark::kMillisecond)->Iterations(kIterations);

void BM_PhaseAnimationTables(benchmark::State& state) {
  // The slots the lists name must exist, as after the slot assignment.
  tovik::LabelMap labels;
  tovik::scanModelFolder(folderPath + "\\system\\tovikmdl\\", labels);
  tovik::assignModelSlots(folderPath + "\\system\\tovikmdl\\", labels);
  for (auto _ : state) {
    tovik::buildAnimationTable(tovik::standardAnimationTable, folderPath + "\\system\\tovikmtn\\");
    tovik::buildAnimationTable(tovik::metalAnimationTable,
                               folderPath + "\\system\\metaltovikmtn\\");
    state.PauseTiming();
    std::set<tovik::Action*> actions;
    for (const auto& entry : tovik::standardAnimationTable) actions.insert(entry.action);
    for (const auto& entry : tovik::metalAnimationTable) actions.insert(entry.action);
    for (tovik::Action* action : actions) delete action;
    std::memset(tovik::standardAnimationTable, 0, sizeof tovik::standardAnimationTable);
    std::memset(tovik::metalAnimationTable, 0, sizeof tovik::metalAnimationTable);
    state.ResumeTiming();
  }
  resetStartup();
}
BENCHMARK(BM_PhaseAnimationTables)->Unit(benchmark::kMillisecond)->Iterations(kIterations);

void BM_PhaseReadMotionFiles(benchmark::State& state) {
  static std::vector<std::unique_ptr<uint8_t[]>> kept;
  for (auto _ : state) {
    for (const std::string& path : otherPaths) {
      std::size_t size = 0;
      kept.push_back(readWholeFile(path, size));
    }
  }
}
BENCHMARK(BM_PhaseReadMotionFiles)->Unit(benchmark::kMillisecond)->Iterations(kIterations);

// The cost of the labels: the 40 model files read by ModelFileReader (each reader destroyed at
// once) with 32 labels a file, as in the folder, and with one.
void BM_ModelReaders(benchmark::State& state) {
  const std::vector<std::string>& paths = state.range(0) == 1 ? singleLabelPaths : modelPaths;
  for (auto _ : state) {
    for (const std::string& path : paths) {
      const tovik::ModelFileReader reader(path.c_str());
      benchmark::DoNotOptimize(reader.root());
    }
  }
  state.counters["labels_per_file"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ModelReaders)->Arg(kNodesPerModel)->Arg(1)->Unit(benchmark::kMillisecond);

// A folder of `count` model files of one labelled node each, and nothing else.
std::string writeManyFileFolder(const std::filesystem::path& root, int count) {
  const std::filesystem::path models = root / "system" / "tovikmdl";
  std::filesystem::create_directories(models);
  for (int file = 0; file < count; ++file) {
    au::ModelFile model;
    au::Node node;
    node.model = model.addChunkModel({au::Vertex{{0, 0, 0}, {0, 1, 0}}});
    model.addNode(node);
    char name[32];
    std::snprintf(name, sizeof name, "one_%05d", file);
    model.label(name, au::Target::node(0));
    au::writeBytes(models / (std::string(name) + ".qv2mdl"), au::writeModelFile(model).bytes);
  }
  return root.string();
}

void BM_StartupManyFiles(benchmark::State& state, std::string folder, int files) {
  for (auto _ : state) {
    const tovik::StartupOutcome outcome = tovik::runStartup(folder, nullptr, false);
    state.PauseTiming();
    if (outcome != tovik::StartupOutcome::completed ||
        tovik::loadedModelFiles().size() != static_cast<std::size_t>(files)) {
      state.SkipWithError("the start-up did not load every file");
      break;
    }
    resetStartup();
    state.ResumeTiming();
  }
  state.counters["files"] = files;
}

std::vector<int> manyFileCounts() {
  const char* text = std::getenv("TOVIK_BENCH_STARTUP_FILES");
  std::vector<int> counts;
  std::istringstream list(text != nullptr && *text != '\0' ? text : "10,10000");
  for (std::string item; std::getline(list, item, ',');) {
    const int count = std::atoi(item.c_str());
    if (count > 0) counts.push_back(count);
  }
  return counts;
}

}  // namespace
}  // namespace tovik_bench

int main(int argc, char** argv) {
  tovik_bench::keepFreedMemory();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const tovik_bench::ScratchFolder scratch("startup");
  const tovik_bench::ScratchFolder singleLabelScratch("startup-one-label");
  tovik_bench::writeFolder(scratch.path(), singleLabelScratch.path());
  tovik_bench::folderPath = scratch.path().string();
  std::fprintf(stderr, "generated folder: %zu model files, %zu other files, %zu bytes\n",
               tovik_bench::modelPaths.size(), tovik_bench::otherPaths.size(),
               tovik_bench::folderBytes);
  const tovik_bench::ScratchFolder manyScratch("startup-many");
  for (const int files : tovik_bench::manyFileCounts()) {
    const std::string folder = tovik_bench::writeManyFileFolder(
        manyScratch.path() / std::to_string(files), files);
    benchmark::RegisterBenchmark(("BM_StartupManyFiles/" + std::to_string(files)).c_str(),
                                 tovik_bench::BM_StartupManyFiles, folder, files)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(files >= 1000 ? 2 : 200);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
