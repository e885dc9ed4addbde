#include "plugin/code_patches.hpp"

#include "drawing/after_images.hpp"
#include "drawing/player_display.hpp"
#include "drawing/select_animation_table.hpp"
#include "jiggle/jiggle_driver.hpp"
#include "platform/process_memory.hpp"

#include TOVIK_HOST_BINDING_HEADER

namespace tovik {
namespace {

struct __attribute__((packed)) JumpInstruction {
  uint8_t opcode;        // E9 xxxxxxxx: JMP to (address of the next instruction) + xxxxxxxx
  int32_t displacement;  // relative to the site + 5, little-endian
};
static_assert(sizeof(JumpInstruction) == 5);

constexpr uint8_t kJumpOpcode = 0xE9;
constexpr uint8_t kTwoNoOperations[] = {0x90, 0x90};  // 90 90: NOP; NOP
constexpr uint8_t kShortJumpOpcode[] = {0xEB};        // EB xx: JMP short; xx stays the host's

// The patcher's state for the rest of the process: the handle every write uses.
struct PatcherState {
  platform::ProcessHandle process = 0;
  bool processObtained = false;
  HostCodeWriteObserver observer = nullptr;  // tests only
};
constinit PatcherState patcher;

template <typename Routine>
uintptr_t addressOf(Routine* routine) {
  return reinterpret_cast<uintptr_t>(routine);
}

void writeJump(uintptr_t site, uintptr_t target) {
  // The library may sit at any base, so the displacement comes from the run-time address; the
  // subtraction wraps modulo 2^32 as the processor's does.
  const JumpInstruction jump{kJumpOpcode, static_cast<int32_t>(target - (site + sizeof jump))};
  writeHostCode(site, reinterpret_cast<const uint8_t*>(&jump), sizeof jump);
}

}  // namespace

void writeHostCode(uintptr_t site, const uint8_t* bytes, std::size_t length) {
  if (!patcher.processObtained) {
    patcher.process = platform::obtainProcessHandle();
    patcher.processObtained = true;
  }
  platform::writeProcessMemory(patcher.process, site, bytes, length);
  if (patcher.observer != nullptr) patcher.observer(site, length);
}

void observeHostCodeWrites(HostCodeWriteObserver observer) { patcher.observer = observer; }

void writeCodePatches() {
  writeJump(TOVIK_HOST_TABLE_STORE_SITE, addressOf(&selectAnimationTable));
  writeHostCode(TOVIK_HOST_DOUBLING_SITE, kTwoNoOperations, sizeof kTwoNoOperations);
  writeJump(TOVIK_HOST_PLAYER_DISPLAY, addressOf(&displayPlayer));
  writeJump(TOVIK_HOST_AFTER_IMAGE_MAIN, addressOf(&afterImageSpawner));
  writeHostCode(TOVIK_HOST_NEGATION_SITE, kTwoNoOperations, sizeof kTwoNoOperations);
  writeHostCode(TOVIK_HOST_FORCED_BRANCH_SITE, kShortJumpOpcode, sizeof kShortJumpOpcode);
  writeJump(TOVIK_HOST_JIGGLE_DRIVER_MAIN, addressOf(&jiggleDriverMain));
}

}  // namespace tovik
