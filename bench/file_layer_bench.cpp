// Opening a file through the POSIX file layer in a folder of 10,000 files, by its exact name and
// by a name whose letter case differs from the file's (which needs the folder's listing), each
// read whole as the readers read it. The case-mismatched open should cost about what the exact
// one does: the listing is made once and kept while the folder is unchanged.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/allocation_counter.hpp"
#include "bench/scratch_folder.hpp"
#include "platform/file_system.hpp"

namespace tovik_bench {
namespace {

constexpr int kFilesInFolder = 10000;
constexpr int kFilesOpened = 100;  // per iteration, spread over the folder

std::string folderPath;
std::vector<std::string> exactNames;
std::vector<std::string> otherCaseNames;

void writeFolder(const std::filesystem::path& folder) {
  for (int i = 0; i < kFilesInFolder; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "model_%05d.qv2mdl", i);
    std::ofstream(folder / name, std::ios::binary) << std::string(512, static_cast<char>(i));
    if (i % (kFilesInFolder / kFilesOpened) == 0) {
      exactNames.push_back(name);
      std::snprintf(name, sizeof name, "MODEL_%05d.QV2MDL", i);
      otherCaseNames.push_back(name);
    }
  }
}

std::size_t readThroughLayer(const std::string& path) {
  FILE* stream = tovik::platform::openFile(path, "rb");
  if (stream == nullptr) return 0;
  char bytes[1024];
  const std::size_t got = std::fread(bytes, 1, sizeof bytes, stream);
  std::fclose(stream);
  return got;
}

void openEach(benchmark::State& state, const std::vector<std::string>& names) {
  for (auto _ : state) {
    std::size_t total = 0;
    for (const std::string& name : names) total += readThroughLayer(folderPath + "\\" + name);
    if (total != names.size() * 512) {
      state.SkipWithError("a file was not read whole");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.size()));
}

void BM_OpenExactName(benchmark::State& state) { openEach(state, exactNames); }
BENCHMARK(BM_OpenExactName)->Unit(benchmark::kMicrosecond);

void BM_OpenOtherCaseName(benchmark::State& state) { openEach(state, otherCaseNames); }
BENCHMARK(BM_OpenOtherCaseName)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tovik_bench

int main(int argc, char** argv) {
  tovik_bench::keepFreedMemory();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const tovik_bench::ScratchFolder scratch("file-layer");
  tovik_bench::writeFolder(scratch.path());
  tovik_bench::folderPath = scratch.path().string();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
