// Routine k of the binding's table and the implementation its jump leads to.
#include <array>

#include "refhost/routines/routines.hpp"

namespace refhost {

namespace {

// Turns a function pointer of any signature into a plain number, so that routines with different
// parameters fit into one array.
template <typename Function>
uintptr_t addressOf(Function* function) {
  return reinterpret_cast<uintptr_t>(function);
}

// One row gives both the jump's target and the name shown for it, so the two stay together when
// rows move.
struct TableEntry {
  uintptr_t implementation;
  const char* name;
};

// In the order of the binding's numbering (static_asserts below pin a few anchors).
const std::array<TableEntry, kTableRoutineCount>& table() {
  // Position is the only link between a row and its number: row 0 is pushMatrix, row 11
  // drawAction, row 42 vectorLength. A new routine needs the same place here, in HostRoutine and
  // in the binding. Two swapped rows would still compile and send callers to a routine with other
  // parameters; a missing row would compile too and leave a last entry of address 0 and null name.
  static const std::array<TableEntry, kTableRoutineCount> entries{{
      {addressOf(hostPushMatrix), "hostPushMatrix"},
      {addressOf(hostPopMatrix), "hostPopMatrix"},
      {addressOf(hostApplyMatrix), "hostApplyMatrix"},
      {addressOf(hostTranslate), "hostTranslate"},
      {addressOf(hostTranslateXYZ), "hostTranslateXYZ"},
      {addressOf(hostRotateX), "hostRotateX"},
      {addressOf(hostRotateY), "hostRotateY"},
      {addressOf(hostRotateZ), "hostRotateZ"},
      {addressOf(hostScale), "hostScale"},
      {addressOf(hostTransformPoint), "hostTransformPoint"},
      {addressOf(hostTransformDirection), "hostTransformDirection"},
      {addressOf(hostDrawAction), "hostDrawAction"},
      {addressOf(hostDrawChunkModel), "hostDrawChunkModel"},
      {addressOf(hostDrawNodeTree), "hostDrawNodeTree"},
      {addressOf(hostDrawSetupFirst), "hostDrawSetupFirst"},
      {addressOf(hostDrawSetupSecond), "hostDrawSetupSecond"},
      {addressOf(hostDrawBegin), "hostDrawBegin"},
      {addressOf(hostDrawEnd), "hostDrawEnd"},
      {addressOf(hostIsSphereVisible), "hostIsSphereVisible"},
      {addressOf(hostSetTexlist), "hostSetTexlist"},
      {addressOf(hostRenderStateBegin), "hostRenderStateBegin"},
      {addressOf(hostRenderStateEnd), "hostRenderStateEnd"},
      {addressOf(hostSetRenderFlags), "hostSetRenderFlags"},
      {addressOf(hostSetDrawFlag), "hostSetDrawFlag"},
      {addressOf(hostSetDrawMode), "hostSetDrawMode"},
      {addressOf(hostSetConstantMaterial), "hostSetConstantMaterial"},
      {addressOf(hostClearConstantMaterial), "hostClearConstantMaterial"},
      {addressOf(hostSetBlendFactor), "hostSetBlendFactor"},
      {addressOf(hostEffectDrawBegin), "hostEffectDrawBegin"},
      {addressOf(hostEffectDrawEnd), "hostEffectDrawEnd"},
      {addressOf(hostSetEffectMode), "hostSetEffectMode"},
      {addressOf(hostDisplayFinish), "hostDisplayFinish"},
      {addressOf(hostSpawnObject), "hostSpawnObject"},
      {addressOf(hostDeleteObject), "hostDeleteObject"},
      {addressOf(hostGetPlayerObject), "hostGetPlayerObject"},
      {addressOf(hostGetCharacterRecord), "hostGetCharacterRecord"},
      {addressOf(hostIsFrameHeld), "hostIsFrameHeld"},
      {addressOf(hostHeldFrameStep), "hostHeldFrameStep"},
      {addressOf(hostDrawCharacterAlternate), "hostDrawCharacterAlternate"},
      {addressOf(hostCharacterStateRefresh), "hostCharacterStateRefresh"},
      {addressOf(hostSin), "hostSin"},
      {addressOf(hostCos), "hostCos"},
      {addressOf(hostVectorLength), "hostVectorLength"},
  }};
  return entries;
}

// The enumeration follows the binding's numbering.
static_assert(TOVIK_HOST_ROUTINE(static_cast<int>(HostRoutine::drawAction)) ==
              TOVIK_HOST_DRAW_ACTION);
// The pinned numbers are 11, 18, 32, 39 and 42, so an entry added to or dropped from HostRoutine
// ahead of one of them stops the build. The asserts compare the enumeration with the binding only;
// they do not look at the rows of table().
static_assert(TOVIK_HOST_ROUTINE(static_cast<int>(HostRoutine::isSphereVisible)) ==
              TOVIK_HOST_IS_SPHERE_VISIBLE);
static_assert(TOVIK_HOST_ROUTINE(static_cast<int>(HostRoutine::spawnObject)) ==
              TOVIK_HOST_SPAWN_OBJECT);
static_assert(TOVIK_HOST_ROUTINE(static_cast<int>(HostRoutine::characterStateRefresh)) ==
              TOVIK_HOST_CHARACTER_STATE_REFRESH);
static_assert(TOVIK_HOST_ROUTINE(static_cast<int>(HostRoutine::vectorLength)) ==
              TOVIK_HOST_VECTOR_LENGTH);

}  // namespace

// at() checks the range: 43 or more throws std::out_of_range, and so does a negative k, which the
// cast turns into a huge index. The host's own routines have no row, so their numbers throw as
// well.
uintptr_t routineImplementation(int k) {
  return table().at(static_cast<std::size_t>(k)).implementation;
}

// Numbers 0 to 42 take their name from the table; the host's own routines, 43 to 45, have no row
// and are named by the switch.
const char* routineName(HostRoutine routine) {
  const int k = static_cast<int>(routine);
  // No test for a negative k is needed, since HostRoutine is stored as uint8_t.
  if (k < kTableRoutineCount) {
    return table()[static_cast<std::size_t>(k)].name;
  }
  switch (routine) {
    case HostRoutine::ownPlayerDisplay:
      return "host player display";
    case HostRoutine::ownAfterImageMain:
      return "host after-image spawner";
    case HostRoutine::ownJiggleDriverMain:
      return "host jiggle driver";
    // A value past the enumeration, such as 46, still gets printable text instead of a null
    // pointer.
    default:
      return "?";
  }
}

}  // namespace refhost
