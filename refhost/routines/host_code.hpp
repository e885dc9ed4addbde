// The host's machine code inside the image: jumps, the player set-up routine and the probes.
#pragma once

#include <cstdint>

namespace refhost {

#pragma pack(push, 1)
struct JumpInstruction {
  uint8_t opcode;        // E9 xxxxxxxx: JMP +5+xxxxxxxx
  int32_t displacement;  // target - (site + 5)
};
#pragma pack(pop)
static_assert(sizeof(JumpInstruction) == 5);

inline constexpr uint8_t kJumpOpcode = 0xE9;

JumpInstruction jumpFrom(uintptr_t site, uintptr_t target);

// Writes the routine table's jumps, the jumps to the host's own routines, the set-up routine
// (storing `hostTable` unless patched) and the probes into the mapped image.
void layHostCode(uintptr_t hostTable);

}  // namespace refhost
