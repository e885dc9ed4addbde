// The host image: the one region at the binding's base address that holds the host's code and
// variables where the plug-in expects them.
//
// Layout (addresses from the binding, host/builds/reference.hpp):
// - TOVIK_HOST_ROUTINE(k): a 5-byte jump to the implementation of routine k (routines.hpp).
// - TOVIK_HOST_PLAYER_DISPLAY, TOVIK_HOST_AFTER_IMAGE_MAIN, TOVIK_HOST_JIGGLE_DRIVER_MAIN:
//   a 5-byte jump to the host's own version of that routine (host_own_routines.hpp); patches
//   3, 4 and 7 overwrite these jumps.
// - TOVIK_HOST_PLAYER_SETUP: the player set-up routine, hand-assembled (host_code.cpp), with the
//   animation-table store at TOVIK_HOST_TABLE_STORE_SITE (patch 1).
// - TOVIK_HOST_DOUBLING_PROBE, _NEGATION_PROBE, _FORCED_BRANCH_PROBE: the probe routines with
//   patch sites 2, 5 and 6 (host_definitions.hpp gives their values).
// - The host variables at their addresses; then, from TOVIK_HOST_DATA_END, the host's own
//   records that the variables and the set-up routine lead to (below).
// Every other code byte is int3 (CC), so a jump to a wrong address traps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/host_records.hpp"
#include "conventions/host_definitions.hpp"
#include TOVIK_HOST_BINDING_HEADER

namespace refhost {

// What the set-up routine finds in the registers after its table store, written in place.
// A landing that keeps every register but eax leaves each field at its kSetup* value, ebx at the
// CharacterRecord, and argumentThroughEsp equal to ebx (the argument read again through esp).
struct RegisterCheck {
  uint32_t ecx, edx, ebx, esi, edi, ebp, esp;
  uint32_t argumentThroughEsp;
  uint32_t completions;  // times the routine ran to its end
};
static_assert(sizeof(RegisterCheck) == 36);

// The host's own records inside the image, past the binding's variables.
inline constexpr uintptr_t kRegisterCheckAddress = TOVIK_HOST_DATA_END;
inline constexpr uintptr_t kWatchedRootAddress = TOVIK_HOST_DATA_END + 0x100;
inline constexpr uintptr_t kWatchedValueAddress = kWatchedRootAddress + 0x40;
inline constexpr uintptr_t kHostAnimationTableAddress = TOVIK_HOST_DATA_END + 0xD00;
static_assert(kHostAnimationTableAddress + sizeof(HostAnimationEntry) * kHostAnimationCount <=
              TOVIK_HOST_IMAGE_BASE + TOVIK_HOST_IMAGE_SIZE);

// Maps the region on first use (an earlier scenario's mapping is reused) and lays every byte
// afresh: the code, the host's records and the host variables' start values: identity base
// matrices, no node callback, every flag and player entry 0, the watched root leading to a
// watched value of 0, and hostCurrentMatrix at the matrix stack's one identity level. Objects,
// players and the recorder are not touched (resetHost in game.hpp resets those too). False,
// with a message, when the region cannot be mapped.
bool layImage(std::string& error);
bool imageMapped();

RegisterCheck& registerCheck();
HostAnimationEntry* hostAnimationTable();
tovik::WatchedValueRecord& watchedValueRecord();

// The seven patch sites, in the order of the patches, with the number of bytes each patch
// writes.
struct PatchSite {
  int number;
  uintptr_t address;
  std::size_t length;
};
const std::array<PatchSite, 7>& patchSites();

// A site as it stands now against the bytes that layImage put there.
struct PatchSiteState {
  PatchSite site;
  bool changed = false;
  std::array<uint8_t, 5> laid{};
  std::array<uint8_t, 5> current{};
  uintptr_t jumpTarget = 0;  // where a 5-byte jump now at the site leads, 0 otherwise
};
std::array<PatchSiteState, 7> inspectPatchSites();

// Runs the set-up routine at TOVIK_HOST_PLAYER_SETUP for `character`.
void callPlayerSetup(tovik::CharacterRecord* character);

}  // namespace refhost
