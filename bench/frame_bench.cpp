// Frames of eight players in the reference host with the plug-in in the same process, running
// through its real code patches: the start-up (with patches) on the sample character (its skin
// blended and its textures loaded, as the host draws them), then the host's own frame loop,
// which reaches the plug-in's player display (visible and tracking passes), its jiggle drivers
// and, for player 0, its after-image spawner and after-images.
//
// Two measurements:
//  - BM_EightPlayerFrame: the time of a whole frame (host and plug-in, with the host recording
//    every call and draw, its recorder kept to one frame); scripts/bench divides it by eight for
//    the time per player-frame;
//  - BM_FrameAllocations: every heap allocation during exactly 1,000 frames after the warm-up,
//    with the host's recorder off, so that the whole frame, host and plug-in, should allocate
//    nothing; each allocation is attributed by its call stack to the plug-in or to the host
//    (allocation_counter.hpp).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "authoring/sample_character.hpp"
#include "bench/allocation_counter.hpp"
#include "bench/scratch_folder.hpp"
#include "jiggle/jiggle_driver.hpp"
#include "jiggle/jiggle_instance.hpp"
#include "plugin/startup.hpp"
#include "refhost/game/game.hpp"
#include "refhost/game/players.hpp"
#include "refhost/recorder/recorder.hpp"
#include "refhost/routines/texture_store.hpp"

namespace tovik_bench {
namespace {

constexpr int kPlayers = 8;
constexpr int kWarmUpFrames = 240;
constexpr int kCountedFrames = 1000;
constexpr int kSpawnerPeriod = 16;     // a new after-image spawner every 16 frames...
constexpr int32_t kSpawnerCount = 16;  // ...for 16 steps, so after-images never stop
// The sample's animations the players cycle through: run, walk, idle, spin.
constexpr uint16_t kAnimations[] = {2, 1, 0, 14};

uint64_t frameNumber = 0;

// One host frame, with what the game around the players would do: a spawner now and then,
// and the players turning (so that the display's lean has something to follow).
void playFrame() {
  if (frameNumber % kSpawnerPeriod == 0) refhost::startAfterImages(kSpawnerCount);
  for (int index = 0; index < kPlayers; ++index) {
    refhost::Player* player = refhost::players().find(index);
    player->entity->rotationY =
        static_cast<int32_t>((0x8000 + frameNumber * (64 + 16 * index)) & 0xFFFF);
  }
  refhost::runFrame();
  ++frameNumber;
}

bool setUpGame(const std::string& folder, std::string& error) {
  tovik::authoring::writeSampleCharacter(folder);
  if (!refhost::resetHost(error)) return false;
  // The sample's textures, as the host loads them before it starts the plug-in.
  refhost::textureStore().load(folder);
  if (refhost::textureStore().span() == 0) {
    error = "the host found none of the sample's textures";
    return false;
  }
  if (tovik::runStartup(folder, nullptr, true) != tovik::StartupOutcome::completed) {
    error = "the start-up found no model file";
    return false;
  }
  refhost::recorder().setFrameLimit(1);
  for (int index = 0; index < kPlayers; ++index) {
    refhost::Player* player = refhost::players().add(index);
    if (player == nullptr) {
      error = "the host refused a player";
      return false;
    }
    player->character->animationNumber = kAnimations[index % 4];
    player->character->extraModelBits = tovik::kExtraModelShield | tovik::kExtraModelGloves;
    player->entity->action = index % 2 == 0 ? 2 : 1;  // half of them lean
  }
  for (int frame = 0; frame < kWarmUpFrames; ++frame) playFrame();

  // The frames must reach the plug-in, or nothing here measures it.
  for (int index = 0; index < kPlayers; ++index) {
    if (tovik::trackerSlots[index] == nullptr || tovik::trackerSlots[index]->instance == nullptr) {
      error = "player " + std::to_string(index) + " has no jiggle";
      return false;
    }
  }
  const refhost::FrameRecord& last = refhost::recorder().current();
  if (last.callCount(refhost::HostRoutine::ownPlayerDisplay) != 0 ||
      last.callCount(refhost::HostRoutine::ownJiggleDriverMain) != 0 ||
      last.callCount(refhost::HostRoutine::ownAfterImageMain) != 0 ||
      last.drawCount(refhost::DrawSource::chunkModel) == 0) {
    error = "the host ran its own routines: the patches are not in place";
    return false;
  }
  // Each player's skin (and each after-image's) is blended and closed every frame.
  std::size_t skins = 0;
  for (const refhost::DrawRecord& draw : last.draws) skins += draw.closedSkin ? 1 : 0;
  if (skins < kPlayers) {
    error = "the sample's skin was closed " + std::to_string(skins) + " times in a frame";
    return false;
  }
  std::fprintf(stderr, "frame %u: %zu host calls, %zu chunk-model draws, %zu skins closed\n",
               last.number, last.calls.size(), last.drawCount(refhost::DrawSource::chunkModel),
               skins);
  return true;
}

// The attribution must see an allocation the plug-in makes: a jiggle instance made and
// released (its working copy is allocated).
bool attributionSeesThePlugin(std::string& error) {
  prepareStackCapture();
  beginStackCapture();
  tovik::JiggleInstance* probe =
      tovik::createJiggleInstance(tovik::trackerSlots[0]->instance->sourceNode);
  tovik::releaseJiggleInstance(probe);
  endStackCapture();
  const Attribution attribution = attributeCapturedStacks();
  std::fprintf(stderr, "attribution check: a jiggle instance made %llu plug-in allocations\n",
               static_cast<unsigned long long>(attribution.plugin));
  if (attribution.plugin == 0 || attribution.host != 0) {
    error = "the stack attribution does not see the plug-in's allocations";
    return false;
  }
  return true;
}

void BM_EightPlayerFrame(benchmark::State& state) {
  refhost::recorder().setRecording(true);
  const uint64_t before = allocationCount();
  for (auto _ : state) playFrame();
  state.counters["allocations"] = benchmark::Counter(
      static_cast<double>(allocationCount() - before), benchmark::Counter::kAvgIterations);
  state.counters["players"] = kPlayers;
}
BENCHMARK(BM_EightPlayerFrame)->Unit(benchmark::kMicrosecond);

// The project's functions on a stack, innermost first, up to four: where the allocation is
// made and by whom that was reached.
std::string siteOf(const AttributedStack& stack) {
  std::string site;
  int depth = 0;
  for (const std::string& function : stack.functions) {
    const bool ours = function.rfind("tovik::", 0) == 0 || function.rfind("refhost::", 0) == 0;
    if (!ours || depth == 4) continue;
    std::string name = function;
    for (std::size_t at; (at = name.find("(anonymous namespace)")) != std::string::npos;) {
      name.replace(at, 21, "{anonymous}");
    }
    site += (depth == 0 ? "" : " < ") + name.substr(0, name.find('('));
    ++depth;
  }
  return site.empty() ? "(no function of this project)" : site;
}

void printStacks(const Attribution& attribution) {
  std::fprintf(stderr, "allocations in %d frames: %llu plug-in, %llu host, %llu unknown\n",
               kCountedFrames, static_cast<unsigned long long>(attribution.plugin),
               static_cast<unsigned long long>(attribution.host),
               static_cast<unsigned long long>(attribution.unknown));
  std::map<std::pair<std::string, Owner>, uint64_t> sites;
  for (const AttributedStack& stack : attribution.stacks)
    sites[{siteOf(stack), stack.owner}] += stack.count;
  std::vector<std::pair<uint64_t, std::pair<std::string, Owner>>> sorted;
  for (const auto& [site, count] : sites) sorted.push_back({count, site});
  std::sort(sorted.rbegin(), sorted.rend());
  for (const auto& [count, site] : sorted) {
    std::fprintf(stderr, "  %8llu  %-7s  %s\n", static_cast<unsigned long long>(count),
                 ownerName(site.second), site.first.c_str());
  }
}

void BM_FrameAllocations(benchmark::State& state) {
  refhost::recorder().setRecording(false);
  prepareStackCapture();
  const uint64_t before = allocationCount();
  beginStackCapture();
  for (auto _ : state) playFrame();
  endStackCapture();
  const uint64_t total = allocationCount() - before;
  refhost::recorder().setRecording(true);
  const Attribution attribution = attributeCapturedStacks();
  printStacks(attribution);
  state.counters["allocations"] = static_cast<double>(total);
  state.counters["plugin_allocations"] = static_cast<double>(attribution.plugin);
  state.counters["host_allocations"] = static_cast<double>(attribution.host);
  state.counters["unknown_allocations"] = static_cast<double>(attribution.unknown);
}
BENCHMARK(BM_FrameAllocations)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(kCountedFrames)
    ->Repetitions(1);

}  // namespace
}  // namespace tovik_bench

int main(int argc, char** argv) {
  tovik_bench::keepFreedMemory();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const tovik_bench::ScratchFolder scratch("frame");
  std::string error;
  if (!tovik_bench::setUpGame(scratch.path().string(), error) ||
      !tovik_bench::attributionSeesThePlugin(error)) {
    std::fprintf(stderr, "cannot set the game up: %s\n", error.c_str());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
