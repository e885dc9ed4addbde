// The host's records as the plug-in touches them. The layouts are the host's: every named
// field sits at the host's offset with the host's width. The records are larger in the host;
// bytes the plug-in never touches are opaque padding, and only the host allocates or frees a
// record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/scene_records.hpp"

namespace tovik {

struct AnimationEntry;
struct EntityRecord;
struct HostObject;

// Player indices run from 0 to kMaxPlayers - 1, and every per-player table has kMaxPlayers
// entries.
inline constexpr int kMaxPlayers = 8;

struct Vector3 {
  float x, y, z;
};
static_assert(sizeof(Vector3) == 12);

// A 4x4 row-major matrix of floats, copied whole.
using Matrix = float[16];
inline constexpr std::size_t kMatrixBytes = 64;

using HostObjectRoutine = void (*)(HostObject*);

struct HostObject {
  uint8_t hostBytes0[20];
  HostObjectRoutine displayRoutine;  // written for each after-image
  HostObjectRoutine deleteRoutine;   // called by the host when it deletes the object
  uint8_t hostBytes28[4];
  EntityRecord* entity;
  void* auxiliary;  // player: PlayerAuxiliary; jiggle driver: its tracker
};
static_assert(offsetof(HostObject, displayRoutine) == 20);
static_assert(offsetof(HostObject, deleteRoutine) == 24);
static_assert(offsetof(HostObject, entity) == 32);
static_assert(offsetof(HostObject, auxiliary) == 36);
static_assert(sizeof(HostObject) == 40);

// The record the pointer at EntityRecord offset 56 leads to: the pointer at its offset 12
// leads to a record whose position stands 8 bytes in.
struct AlternatePositionRecord {
  uint8_t hostBytes0[8];
  Vector3 position;
};
static_assert(offsetof(AlternatePositionRecord, position) == 8);

struct AlternatePositionLink {
  uint8_t hostBytes0[12];
  AlternatePositionRecord* target;
};
static_assert(offsetof(AlternatePositionLink, target) == 12);

// The record the pointer at EntityRecord offset 60 leads to.
struct DisplayStateRecord {
  uint8_t hostBytes0[64];
  int32_t alternativeDisplay;  // nonzero: the alternative display state
};
static_assert(offsetof(DisplayStateRecord, alternativeDisplay) == 64);

struct EntityRecord {
  uint8_t action;  // state number
  uint8_t hostBytes1[3];
  uint16_t statusBits;     // players: kStatusTiltAndSquash, kStatusOverrideAllowed
  uint8_t moreStatusBits;  // players: kMoreStatusHidden
  uint8_t hostBytes7;
  union {
    int8_t playerIndex;  // players and jiggle drivers: 0 to kMaxPlayers - 1
    float opacity;       // after-images
  };
  int32_t remainingCount;  // after-image spawner
  float spawnFrame;        // after-images: animation frame at spawning
  int32_t rotationX;       // 16-bit binary angles in the low half
  int32_t rotationY;
  int32_t rotationZ;
  Vector3 position;
  uint8_t hostBytes44[12];
  AlternatePositionLink* alternatePositionLink;
  DisplayStateRecord* displayState;
};
static_assert(offsetof(EntityRecord, action) == 0);
static_assert(offsetof(EntityRecord, statusBits) == 4);
static_assert(offsetof(EntityRecord, moreStatusBits) == 6);
static_assert(offsetof(EntityRecord, playerIndex) == 8);
static_assert(offsetof(EntityRecord, opacity) == 8);
static_assert(offsetof(EntityRecord, remainingCount) == 12);
static_assert(offsetof(EntityRecord, spawnFrame) == 16);
static_assert(offsetof(EntityRecord, rotationX) == 20);
static_assert(offsetof(EntityRecord, rotationY) == 24);
static_assert(offsetof(EntityRecord, rotationZ) == 28);
static_assert(offsetof(EntityRecord, position) == 32);
static_assert(offsetof(EntityRecord, alternatePositionLink) == 56);
static_assert(offsetof(EntityRecord, displayState) == 60);
static_assert(sizeof(EntityRecord) == 64);

// Bits of a player's EntityRecord::statusBits and moreStatusBits. Either bit of
// kStatusTiltAndSquash draws animation 14 tilted and squashed; kStatusOverrideAllowed lets the
// character's override bits turn the animation into 32; kMoreStatusHidden leaves it undrawn.
inline constexpr uint16_t kStatusTiltAndSquash = 0x0003;
inline constexpr uint16_t kStatusOverrideAllowed = 0x0100;
inline constexpr uint8_t kMoreStatusHidden = 0x02;

// The record the pointer at CharacterRecord offset 324 leads to.
struct RefreshTargetRecord {
  uint8_t hostBytes0[272];
  int32_t watchedValue;  // receives the watched value at each refresh
};
static_assert(offsetof(RefreshTargetRecord, watchedValue) == 272);

struct CharacterRecord {
  uint8_t hostBytes0[4];
  uint16_t extraModelBits;  // kExtraModelShield, kExtraModelGloves
  uint8_t hostBytes6[50];
  float limit;
  uint8_t hostBytes60[66];
  uint8_t overrideBits;  // kOverrideRequested
  uint8_t hostBytes127[69];
  float comparedValue;  // lean target is 0 while this exceeds limit
  uint8_t hostBytes200[88];
  uint16_t animationMode;  // 2: the alternate animation is shown
  uint16_t refreshMode;
  uint16_t animationNumber;
  uint16_t alternateAnimationNumber;
  uint8_t hostBytes296[8];
  float animationFrame;
  uint8_t hostBytes308[12];
  AnimationEntry* animationTable;  // stored by the table landing
  RefreshTargetRecord* refreshTarget;
  Action* alternateAction;
  Vector3 leftFootPoint;  // origin of the node of the left foot's slot
  Vector3 rightFootPoint;
  uint8_t hostBytes356[48];
  Vector3 leftFootDirection;   // local +z of the left foot's node
  Vector3 rightFootDirection;  // local -z of the right foot's node
  uint8_t hostBytes428[48];
  uint32_t heldFrameField;  // handed on by address to the held-frame step
};
static_assert(offsetof(CharacterRecord, extraModelBits) == 4);
static_assert(offsetof(CharacterRecord, limit) == 56);
static_assert(offsetof(CharacterRecord, overrideBits) == 126);
static_assert(offsetof(CharacterRecord, comparedValue) == 196);
static_assert(offsetof(CharacterRecord, animationMode) == 288);
static_assert(offsetof(CharacterRecord, refreshMode) == 290);
static_assert(offsetof(CharacterRecord, animationNumber) == 292);
static_assert(offsetof(CharacterRecord, alternateAnimationNumber) == 294);
static_assert(offsetof(CharacterRecord, animationFrame) == 304);
static_assert(offsetof(CharacterRecord, animationTable) == 320);
static_assert(offsetof(CharacterRecord, refreshTarget) == 324);
static_assert(offsetof(CharacterRecord, alternateAction) == 328);
static_assert(offsetof(CharacterRecord, leftFootPoint) == 332);
static_assert(offsetof(CharacterRecord, rightFootPoint) == 344);
static_assert(offsetof(CharacterRecord, leftFootDirection) == 404);
static_assert(offsetof(CharacterRecord, rightFootDirection) == 416);
static_assert(offsetof(CharacterRecord, heldFrameField) == 476);
static_assert(sizeof(CharacterRecord) == 480);

// Bits of CharacterRecord::extraModelBits: which extra models are drawn at the captured matrices.
inline constexpr uint16_t kExtraModelShield = 0x0001;  // the shield at the back
inline constexpr uint16_t kExtraModelGloves = 0x0002;  // the gloves at the hands
// Bits of CharacterRecord::overrideBits: either asks for animation 32 instead of the current one.
inline constexpr uint8_t kOverrideRequested = 0x11;

// A player object's auxiliary record: its first field leads to the player's CharacterRecord.
struct PlayerAuxiliary {
  CharacterRecord* character;
};
static_assert(offsetof(PlayerAuxiliary, character) == 0);

// The record the pointer at offset 24 of the watched root leads to.
struct WatchedValueRecord {
  uint8_t hostBytes0[48];
  int32_t value;
};
static_assert(offsetof(WatchedValueRecord, value) == 48);

struct WatchedRootRecord {
  uint8_t hostBytes0[24];
  WatchedValueRecord* holder;
};
static_assert(offsetof(WatchedRootRecord, holder) == 24);

// Host texture lists are opaque: the plug-in only hands their addresses on.
struct HostTexlist;

}  // namespace tovik
