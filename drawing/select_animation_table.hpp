// The landing inside the host's player set-up that stores the plug-in's standard or metal
// animation table in the CharacterRecord being set up. Included by the assembly landing too,
// so everything outside the C++ guard is plain preprocessor text.
#pragma once

// Offset of CharacterRecord::animationTable, the field the landing writes.
#define TOVIK_ANIMATION_TABLE_FIELD 320

#ifndef __ASSEMBLER__
#include <cstddef>

#include "host/host_records.hpp"

namespace tovik {

static_assert(offsetof(CharacterRecord, animationTable) == TOVIK_ANIMATION_TABLE_FIELD);

// Not a routine to call: the host reaches it by a jump from the table-store site of its player
// set-up, with the CharacterRecord in the binding's record register, and it leaves by a jump to
// the binding's resume address. It changes only the binding's scratch register and the flags.
// Both tables must have been built first.
extern "C" void selectAnimationTable();

}  // namespace tovik
#endif
