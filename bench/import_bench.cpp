// The whole of `qvkit import` on the largest real file at hand, the 82-node engine of
// Debian's assimp test models (55,843 vertices, 75,730 triangles): load, import and write the
// plug-in folder; against tinygltf's bare load of the same file, the part of the work that no
// importer can skip.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/allocation_counter.hpp"
#include "bench/scratch_folder.hpp"
#include "interchange/gltf_document.hpp"
#include "interchange/interchange.hpp"

namespace tovik_bench {
namespace {

const char* const kEngine = TOVIK_ENGINE_GLB;

void BM_ImportEngine(benchmark::State& state) {
  const ScratchFolder scratch("import");
  const tovik::interchange::ImportOptions options;
  for (auto _ : state) {
    tovik::interchange::ImportResult result = tovik::interchange::importFile(kEngine, options);
    if (result.report.refused()) {
      state.SkipWithError("the engine was refused");
      break;
    }
    // `qvkit import` writes into a new folder: the last one's removal is not its work.
    state.PauseTiming();
    std::filesystem::remove_all(scratch.path() / "folder");
    state.ResumeTiming();
    tovik::interchange::writeCharacter(scratch.path() / "folder", result.character);
    benchmark::DoNotOptimize(result.scale);
  }
}
BENCHMARK(BM_ImportEngine)->Unit(benchmark::kMillisecond);

// The import's parts, each alone, to tell where its time goes: the document into the character
// model (tinygltf's load done once, outside the loop), the character into the folder's bytes,
// and those bytes onto the disk.
tinygltf::Model loadedEngine() {
  tinygltf::TinyGLTF loader;
  tinygltf::Model model;
  std::string error;
  std::string warning;
  if (!loader.LoadBinaryFromFile(&model, &error, &warning, kEngine)) model = {};
  return model;
}

void BM_ImportEngineDocument(benchmark::State& state) {
  const tinygltf::Model document = loadedEngine();
  const tovik::interchange::ImportOptions options;
  for (auto _ : state) {
    tovik::interchange::ImportResult result =
        tovik::interchange::importDocument(document, options);
    benchmark::DoNotOptimize(result.scale);
  }
}
BENCHMARK(BM_ImportEngineDocument)->Unit(benchmark::kMillisecond);

void BM_ImportEngineFolderBytes(benchmark::State& state) {
  const tovik::interchange::ImportResult result =
      tovik::interchange::importDocument(loadedEngine(), {});
  for (auto _ : state) {
    tovik::authoring::PluginFolder folder = tovik::interchange::pluginFolder(result.character);
    benchmark::DoNotOptimize(folder.modelFiles.data());
  }
}
BENCHMARK(BM_ImportEngineFolderBytes)->Unit(benchmark::kMillisecond);

void BM_ImportEngineFolderWrite(benchmark::State& state) {
  const ScratchFolder scratch("import-write");
  const tovik::authoring::PluginFolder folder = tovik::interchange::pluginFolder(
      tovik::interchange::importDocument(loadedEngine(), {}).character);
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(scratch.path() / "folder");
    state.ResumeTiming();
    tovik::authoring::writePluginFolder(scratch.path() / "folder", folder);
  }
}
BENCHMARK(BM_ImportEngineFolderWrite)->Unit(benchmark::kMillisecond);

void BM_TinygltfLoad(benchmark::State& state) {
  for (auto _ : state) {
    tinygltf::TinyGLTF loader;
    tinygltf::Model model;
    std::string error;
    std::string warning;
    if (!loader.LoadBinaryFromFile(&model, &error, &warning, kEngine)) {
      state.SkipWithError(("tinygltf did not load the engine: " + error).c_str());
      break;
    }
    benchmark::DoNotOptimize(model.accessors.data());
  }
}
BENCHMARK(BM_TinygltfLoad)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovik_bench

int main(int argc, char** argv) {
  // As every benchmark here: without it, the bare load's large blocks are mapped afresh (and
  // page-faulted) in some repetitions and reused in others, by where the import left the heap.
  tovik_bench::keepFreedMemory();
  if (!std::filesystem::exists(tovik_bench::kEngine)) {
    std::fprintf(stderr,
                 "import_bench: %s is missing (Debian's assimp-testmodels; "
                 "scripts/bootstrap installs it)\n",
                 tovik_bench::kEngine);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
