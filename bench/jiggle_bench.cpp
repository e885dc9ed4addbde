// deformJiggle on a 4,096-vertex working copy against a loop that only blends each working
// vertex toward its rest position: the same reads and writes (rest and working position in,
// working position out, 24-byte stride) without the bend.
//
// deformJiggle calls hostSin and hostCos at the host's fixed addresses, so the reference host's
// image is laid first; its recorder logs those seven calls a frame, and is kept to one frame.
//
// Both benchmarks read the same rest list and write the same working list, and the two lists
// lie where this program puts them, not where the heap happened to: the blend loop's time was
// seen to change by half with where the lists lay relative to each other, which made the ratio
// a figure of the allocator's history rather than of the code.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "authoring/model_file_writer.hpp"
#include "bench/allocation_counter.hpp"
#include "bench/scratch_folder.hpp"
#include "formats/model_file_reader.hpp"
#include "host/host_records.hpp"
#include "jiggle/jiggle_deformation.hpp"
#include "jiggle/jiggle_instance.hpp"
#include "refhost/game/game.hpp"
#include "refhost/recorder/recorder.hpp"

namespace tovik_bench {
namespace {

namespace au = tovik::authoring;
using tovik::kChunkVertexBytes;
using tovik::kChunkVertexOffset;

constexpr int kAlong = 64;
constexpr int kAcross = 32;
constexpr int kVertices = kAlong * kAcross * 2;
static_assert(kVertices == 4096);
constexpr int kRecorderFrame = 1024;  // deformations between two recorder frames

// The rest list starts on a page, the working list 24 pages and 2 KiB after it: both lists
// 64-byte aligned, and every working vertex half a page away (in its low 12 address bits) from
// the rest vertex of the same index, so no store shares those bits with a nearby load.
constexpr std::size_t kListBytes = kChunkVertexOffset + kChunkVertexBytes * kVertices + 4;
constexpr std::size_t kPageBytes = 4096;
constexpr std::size_t kListDistance = 24 * kPageBytes + kPageBytes / 2;
static_assert(kListDistance >= kListBytes);

tovik::JiggleInstance* instance = nullptr;

// A flat ribbon along the node's -x axis, as a jiggle source is: x from 0 to -3.15, z from
// -1.3 to 1.3 (the outer part in the side zone), both faces; every zone and segment holds
// vertices.
std::vector<au::Vertex> ribbon() {
  std::vector<au::Vertex> vertices;
  for (int a = 0; a < kAlong; ++a) {
    const float x = -0.05f * static_cast<float>(a);
    for (int c = 0; c < kAcross; ++c) {
      const float z = -1.3f + 2.6f * static_cast<float>(c) / (kAcross - 1);
      for (const float y : {0.2f, -0.2f}) {
        vertices.push_back(au::Vertex{{x, y, z}, {0.0f, y > 0 ? 1.0f : -1.0f, 0.0f}});
      }
    }
  }
  return vertices;
}

uint8_t* vertexRun(tovik::ObjectNode* node) {
  return static_cast<uint8_t*>(static_cast<tovik::ChunkModel*>(node->model)->vertexChunks) +
         kChunkVertexOffset;
}

float loadFloat(const uint8_t* at) {
  float value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

void storeFloat(uint8_t* at, float value) { std::memcpy(at, &value, sizeof value); }

// The reference: what deformJiggle's vertex loop reads and writes, with the rest position as
// the target. Each coordinate is moved on its own, so the loop works straight on the vertex
// memory (a 12-byte temporary would go through the stack).
__attribute__((noinline)) void blendTowardRest(const uint8_t* rest, uint8_t* work, int count,
                                               float keep) {
  const float toward = 1.0f - keep;
  for (int i = 0; i < count; ++i) {
    storeFloat(work, loadFloat(work) * keep + loadFloat(rest) * toward);
    storeFloat(work + 4, loadFloat(work + 4) * keep + loadFloat(rest + 4) * toward);
    storeFloat(work + 8, loadFloat(rest + 8));
    rest += kChunkVertexBytes;
    work += kChunkVertexBytes;
  }
}

void BM_DeformJiggle(benchmark::State& state) {
  int sinceFrame = 0;
  for (auto _ : state) {
    // The speed decays every call; holding it keeps the bend large.
    instance->speed = 0.9f;
    tovik::deformJiggle(instance);
    benchmark::ClobberMemory();
    if (++sinceFrame == kRecorderFrame) {
      refhost::recorder().beginFrame();
      sinceFrame = 0;
    }
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_DeformJiggle);

void BM_BlendTowardRest(benchmark::State& state) {
  const uint8_t* rest = vertexRun(instance->sourceNode);
  uint8_t* work = vertexRun(instance->workingNode);
  volatile float keep = 0.1f;  // not a constant the loop could be specialised for
  for (auto _ : state) {
    blendTowardRest(rest, work, instance->vertexTotal, keep);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_BlendTowardRest);

// The ribbon's rest list and the instance's working list, moved into one buffer of the
// program's own at kListDistance apart. The instance keeps its own working list aside, to be put
// back before it is released.
class PlacedLists {
 public:
  explicit PlacedLists(const tovik::ObjectNode& loaded)
      : buffer_(kPageBytes + kListDistance + kListBytes),
        source_(loaded),
        model_(*static_cast<const tovik::ChunkModel*>(loaded.model)) {
    const auto misalignment = reinterpret_cast<uintptr_t>(buffer_.data()) % kPageBytes;
    uint8_t* rest = buffer_.data() + (kPageBytes - misalignment) % kPageBytes;
    std::memcpy(rest, model_.vertexChunks, kListBytes);
    model_.vertexChunks = rest;
    source_.model = &model_;
    working_ = rest + kListDistance;
  }
  PlacedLists(const PlacedLists&) = delete;
  PlacedLists& operator=(const PlacedLists&) = delete;

  // The node to make the instance from: the loaded node, its model's list in the buffer.
  tovik::ObjectNode* source() { return &source_; }

  void placeWorkingList(tovik::JiggleInstance* made) {
    auto* workingModel = static_cast<tovik::ChunkModel*>(made->workingNode->model);
    std::memcpy(working_, workingModel->vertexChunks, kListBytes);
    ownList_ = workingModel->vertexChunks;
    workingModel->vertexChunks = working_;
  }

  void restoreWorkingList(tovik::JiggleInstance* made) {
    static_cast<tovik::ChunkModel*>(made->workingNode->model)->vertexChunks = ownList_;
  }

 private:
  std::vector<uint8_t> buffer_;
  tovik::ObjectNode source_;
  tovik::ChunkModel model_;
  uint8_t* working_ = nullptr;
  void* ownList_ = nullptr;
};

}  // namespace
}  // namespace tovik_bench

int main(int argc, char** argv) {
  tovik_bench::keepFreedMemory();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  std::string error;
  if (!refhost::resetHost(error)) {
    std::fprintf(stderr, "cannot lay the host image: %s\n", error.c_str());
    return 1;
  }
  refhost::recorder().setFrameLimit(1);

  const tovik_bench::ScratchFolder scratch("jiggle");
  tovik::authoring::ModelFile file;
  tovik::authoring::Node node;
  node.model = file.addChunkModel(tovik_bench::ribbon());
  file.root = file.addNode(node);
  const std::string path = (scratch.path() / "ribbon.qv2mdl").string();
  tovik::authoring::writeFile(path, tovik::authoring::writeModelFile(file).bytes);
  const tovik::ModelFileReader reader(path.c_str());
  if (reader.root() == nullptr) {
    std::fprintf(stderr, "the ribbon model did not load\n");
    return 1;
  }
  tovik_bench::PlacedLists lists(*reader.root());
  tovik_bench::instance = tovik::createJiggleInstance(lists.source());
  tovik_bench::instance->type = 18;  // what the driver sets up
  if (tovik_bench::instance->vertexTotal != tovik_bench::kVertices) {
    std::fprintf(stderr, "the working copy has %d vertices\n", tovik_bench::instance->vertexTotal);
    return 1;
  }
  lists.placeWorkingList(tovik_bench::instance);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  lists.restoreWorkingList(tovik_bench::instance);
  tovik::releaseJiggleInstance(tovik_bench::instance);
  return 0;
}
