// The host variables, each a reference to its fixed place in the host's memory.
#pragma once

#include <cstdint>

#include "host/host_records.hpp"
#include TOVIK_HOST_BINDING_HEADER

namespace tovik {

using NodeCallback = void (*)(ObjectNode*);
using PlayerEntityTable = EntityRecord* [kMaxPlayers];
using PlayerCharacterTable = CharacterRecord* [kMaxPlayers];

// The result is a reference to host memory, not a copy: reading it sees the host's present value
// and assigning to it changes the host. T must match the host's type in size and layout, as
// nothing checks it.
template <typename T>
T& hostVariableAt(uintptr_t address) {
  return *reinterpret_cast<T*>(address);
}

// This refers to the host's pointer, so assigning to it selects another matrix, while writing
// through it alters the floats of the present one.
inline float*& hostCurrentMatrix = hostVariableAt<float*>(TOVIK_HOST_CURRENT_MATRIX);
inline Matrix& hostDrawBaseMatrix = hostVariableAt<Matrix>(TOVIK_HOST_DRAW_BASE_MATRIX);
inline Matrix& hostModelBaseMatrix = hostVariableAt<Matrix>(TOVIK_HOST_MODEL_BASE_MATRIX);
inline NodeCallback& hostNodeCallback = hostVariableAt<NodeCallback>(TOVIK_HOST_NODE_CALLBACK);
inline int32_t& hostAltDrawSwitch = hostVariableAt<int32_t>(TOVIK_HOST_ALT_DRAW_SWITCH);
inline float& hostAltDrawValue = hostVariableAt<float>(TOVIK_HOST_ALT_DRAW_VALUE);
inline uint8_t& hostMetalFlag = hostVariableAt<uint8_t>(TOVIK_HOST_METAL_FLAG);
// The table has eight entries, so valid indices are 0 to 7; indexing does not check them.
inline PlayerEntityTable& hostPlayerEntities =
    hostVariableAt<PlayerEntityTable>(TOVIK_HOST_PLAYER_ENTITIES);
inline PlayerCharacterTable& hostPlayerCharacters =
    hostVariableAt<PlayerCharacterTable>(TOVIK_HOST_PLAYER_CHARACTERS);
inline uint8_t& hostDrawModeSelect = hostVariableAt<uint8_t>(TOVIK_HOST_DRAW_MODE_SELECT);
inline WatchedRootRecord*& hostWatchedRoot =
    hostVariableAt<WatchedRootRecord*>(TOVIK_HOST_WATCHED_ROOT);
inline int32_t& hostWatchedCache = hostVariableAt<int32_t>(TOVIK_HOST_WATCHED_CACHE);
inline HostTexlist& hostTexlistStandard = hostVariableAt<HostTexlist>(TOVIK_HOST_TEXLIST_STANDARD);
inline HostTexlist& hostTexlistAlternate =
    hostVariableAt<HostTexlist>(TOVIK_HOST_TEXLIST_ALTERNATE);
inline HostTexlist& hostTexlistMetal = hostVariableAt<HostTexlist>(TOVIK_HOST_TEXLIST_METAL);
// This stays a plain number and no reference is made to it, which is why it can be constexpr.
inline constexpr uintptr_t hostTableStoreResume = TOVIK_HOST_TABLE_STORE_RESUME;

}  // namespace tovik
