// The reference host's skinning: a 4,096-vertex skin over three nodes, two influences a vertex
// on average, added chunk by chunk at each node's matrix and closed in the last node's space,
// as the host does for every drawing of a skinned tree. Also checks that, once the buffer has
// been made, a drawing allocates nothing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/allocation_counter.hpp"
#include "conventions/skin_chunks.hpp"

namespace {

constexpr uint16_t kSkinVertices = 4096;

// A type-42 chunk of the given entries, or a type-43 skin end, then the end word.
std::vector<uint8_t> chunkList(uint8_t type, const std::vector<refhost::WeightedVertex>& entries,
                               uint16_t count) {
  const std::size_t body = entries.size() * sizeof(refhost::WeightedVertex);
  std::vector<uint8_t> bytes(8 + body + 4);
  const uint16_t sizeInWords = static_cast<uint16_t>(1 + body / 4);
  bytes[0] = type;
  std::memcpy(&bytes[2], &sizeInWords, 2);
  std::memcpy(&bytes[6], &count, 2);
  if (body != 0) std::memcpy(&bytes[8], entries.data(), body);
  const uint32_t end = 255;
  std::memcpy(&bytes[8 + body], &end, 4);
  return bytes;
}

struct Skin {
  std::vector<std::vector<uint8_t>> lists;  // the three nodes' vertex lists
  float matrices[3][16];
};

Skin makeSkin() {
  Skin skin;
  std::vector<refhost::WeightedVertex> entries[3];
  for (uint16_t v = 0; v < kSkinVertices; ++v) {
    const float t = static_cast<float>(v) / kSkinVertices;
    const float x = 4.0f * t, y = 0.5f * static_cast<float>(v % 7), z = 0.3f;
    // Vertices along the skin move from node 0 through node 1 to node 2, two at a time.
    const int first = t < 0.5f ? 0 : 1;
    const float share = t < 0.5f ? 2 * t : 2 * t - 1;
    entries[first].push_back({v, 0, 1 - share, {x, y, z}, {0, 1, 0}});
    entries[first + 1].push_back({v, 0, share, {x - 2, y, z}, {0, 1, 0}});
  }
  for (int node = 0; node < 3; ++node) {
    std::vector<uint8_t> list = chunkList(refhost::kWeightedChunkType, entries[node],
                                          static_cast<uint16_t>(entries[node].size()));
    if (node == 2) {
      const std::vector<uint8_t> end = chunkList(refhost::kSkinEndChunkType, {}, kSkinVertices);
      list.insert(list.end() - 4, end.begin(), end.end() - 4);
    }
    skin.lists.push_back(std::move(list));
    const float c = 0.8f, s = 0.6f * static_cast<float>(node);
    const float m[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 1.0f * node, 2, 0.5f, 1};
    std::memcpy(skin.matrices[node], m, sizeof m);
  }
  return skin;
}

void BM_SkinVertices(benchmark::State& state) {
  static refhost::SkinBuffer buffer;
  const Skin skin = makeSkin();
  auto drawSkin = [&] {
    buffer.reset();
    bool closed = false;
    for (int node = 0; node < 3; ++node) {
      closed = buffer.addList(skin.lists[node].data(), skin.lists[node].size(), skin.matrices[node])
                   .closed;
    }
    return closed;
  };
  if (!drawSkin() || buffer.resolvedCount() != kSkinVertices ||
      buffer.counts().skippedChunks != 0) {
    state.SkipWithError("the skin did not close whole");
    return;
  }
  const uint64_t before = tovik_bench::allocationCount();
  for (auto _ : state) {
    benchmark::DoNotOptimize(drawSkin());
    benchmark::ClobberMemory();
  }
  const uint64_t allocations = tovik_bench::allocationCount() - before;
  state.counters["allocations"] = static_cast<double>(allocations);
  if (allocations != 0) state.SkipWithError("drawing a skin allocated");
  state.SetItemsProcessed(state.iterations() * kSkinVertices);
}
BENCHMARK(BM_SkinVertices);

}  // namespace

int main(int argc, char** argv) {
  tovik_bench::keepFreedMemory();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
