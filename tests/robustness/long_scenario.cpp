// A long run of the reference host over the real plug-in library, for memory checkers:
//   long_scenario PLUGIN_LIBRARY PLUGIN_FOLDER [FRAMES]     (default 10,000 frames)
// Eight players walk in circles through four animations; every cycle of 100 frames starts two
// after-image spawners (frames 10 and 40), and deletes one player's jiggle driver object at
// frame 70 and creates a new one at frame 80 (a different player each cycle). Everything a cycle
// makes is gone by its end, so the heap in use must be the same at every cycle's end.
//
// The host runs with its recorder off, as `refhost --scenario` does without a trace. The heap is
// measured by counting the bytes of every live operator new allocation (the host's, the plug-in
// library's and the standard library's all come here). Prints the figures and exits 1 when a
// later cycle ends with more bytes in use than the first one.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "refhost/game/game.hpp"
#include "conventions/host_definitions.hpp"
#include "refhost/loader/loader.hpp"
#include "refhost/game/players.hpp"
#include "refhost/recorder/recorder.hpp"
#include "refhost/game/scheduler.hpp"

namespace {

// Each block carries its size in front of it, so that unsized deletes can count too.
constexpr std::size_t kHeader = 16;
std::size_t liveBytes = 0;
std::size_t liveBlocks = 0;
std::size_t allocations = 0;  // every operator new since the start

void* allocate(std::size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (block == nullptr) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(block) = size;
  liveBytes += size;
  ++liveBlocks;
  ++allocations;
  return block + kHeader;
}

void release(void* pointer) noexcept {
  if (pointer == nullptr) return;
  unsigned char* block = static_cast<unsigned char*>(pointer) - kHeader;
  liveBytes -= *reinterpret_cast<std::size_t*>(block);
  --liveBlocks;
  std::free(block);
}

constexpr int kCycle = 100;

void deleteDriver(int index) {
  if (refhost::Player* player = refhost::players().find(index)) {
    refhost::scheduler().remove(player->jiggleDriver);
    player->jiggleDriver = nullptr;
  }
}

// What the host does when it makes a player's driver object.
void createDriver(int index) {
  refhost::Player* player = refhost::players().find(index);
  if (player == nullptr || player->jiggleDriver != nullptr) return;
  tovik::HostObject* driver = refhost::scheduler().spawn(
      1, 1, reinterpret_cast<tovik::HostObjectRoutine>(TOVIK_HOST_JIGGLE_DRIVER_MAIN),
      refhost::kJiggleDriverAuxiliaryBytes);
  if (driver == nullptr) return;
  driver->entity->action = 0;
  driver->entity->playerIndex = static_cast<int8_t>(index);
  player->jiggleDriver = driver;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { release(pointer); }

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: %s PLUGIN_LIBRARY PLUGIN_FOLDER [FRAMES]\n", argv[0]);
    return 2;
  }
  const int frames = argc == 4 ? std::atoi(argv[3]) : 10000;
  std::string error;
  if (!refhost::resetHost(error)) {
    std::fprintf(stderr, "long_scenario: %s\n", error.c_str());
    return 1;
  }
  refhost::recorder().setRecording(false);
  const std::size_t beforeStartup = liveBytes;
  refhost::PluginLibrary plugin;
  if (!plugin.load(argv[1], argv[2]).initCalled) {
    std::fprintf(stderr, "long_scenario: the plug-in did not start\n");
    return 1;
  }
  std::printf("start-up: %zu bytes in use (%zu loaded by the plug-in's start-up)\n", liveBytes,
              liveBytes - beforeStartup);

  static constexpr uint16_t kAnimations[] = {0, 1, 2, 14};
  for (int i = 0; i < refhost::kMaxPlayers; ++i) {
    refhost::Player* player = refhost::players().add(i);
    if (player == nullptr) {
      std::fprintf(stderr, "long_scenario: player %d cannot be made\n", i);
      return 1;
    }
    player->character->animationNumber = kAnimations[i % 4];
  }

  // About ten reports of the heap whatever the length, each at a cycle's end.
  const int reportEvery = frames / kCycle / 10 > 10 ? frames / kCycle / 10 : 10;
  std::size_t baseline = 0;
  std::size_t highest = 0;
  std::size_t lastCycle = 0;
  std::size_t mostObjects = 0;
  std::size_t driverBlocks[3] = {};
  // Allocations within each cycle after the first (which makes every player's jiggle).
  std::size_t cycleStart = allocations;
  std::size_t fewestInACycle = SIZE_MAX;
  std::size_t mostInACycle = 0;
  for (int frame = 1; frame <= frames; ++frame) {
    const int step = frame % kCycle;
    const int cycle = frame / kCycle;
    if (step == 10) refhost::startAfterImages(12);
    if (step == 40) refhost::startAfterImages(5);
    if (step == 70) deleteDriver(cycle % refhost::kMaxPlayers);
    if (step == 80) createDriver(cycle % refhost::kMaxPlayers);
    for (int i = 0; i < refhost::kMaxPlayers; ++i) {
      tovik::EntityRecord& entity = *refhost::players().find(i)->entity;
      entity.rotationY = static_cast<int32_t>((entity.rotationY + 0x200 * (i + 1)) & 0xFFFF);
      entity.position.x += 0.3f * static_cast<float>(i % 3);
      entity.position.z += 0.2f;
    }
    refhost::runFrame();
    const std::size_t objects = refhost::scheduler().liveCount();
    if (objects > mostObjects) mostObjects = objects;
    // In the first cycle, show that the deleted driver gave back its jiggle and the new one made
    // another (blocks in use before the deletion, after it and after the re-creation).
    if (cycle == 1 && (step == 69 || step == 79 || step == 89)) {
      driverBlocks[(step - 69) / 10] = liveBlocks;
    }
    if (step == 0) {
      const std::size_t bytes = liveBytes;
      const std::size_t blocks = liveBlocks;
      if (cycle >= 2) {
        const std::size_t made = allocations - cycleStart;
        if (made < fewestInACycle) fewestInACycle = made;
        if (made > mostInACycle) mostInACycle = made;
      }
      cycleStart = allocations;
      if (baseline == 0) baseline = bytes;
      if (bytes > highest) highest = bytes;
      lastCycle = bytes;
      if (cycle % reportEvery == 0 || frame == frames) {
        std::printf("frame %d: %zu bytes in %zu blocks, %zu objects live\n", frame, bytes, blocks,
                    objects);
      }
    }
  }
  refhost::endGame();

  std::printf("most objects live at once: %zu\n", mostObjects);
  std::printf("blocks in use around a driver's deletion and re-creation: %zu, %zu, %zu\n",
              driverBlocks[0], driverBlocks[1], driverBlocks[2]);
  if (mostInACycle != 0 || fewestInACycle != SIZE_MAX) {
    std::printf("allocations in a cycle of %d frames, after the first: fewest %zu, most %zu\n",
                kCycle, fewestInACycle, mostInACycle);
  }
  std::printf("cycle ends: first %zu bytes, highest %zu, last %zu; growth %zd bytes\n", baseline,
              highest, lastCycle, static_cast<std::ptrdiff_t>(highest - baseline));
  return highest > baseline ? 1 : 0;
}
