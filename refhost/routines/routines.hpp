// The reference host's implementations of the host routines. Each has the signature of the
// plug-in's declaration in host/host_routines.hpp and the binding's calling convention; the
// image's routine table jumps to them (routine k at TOVIK_HOST_ROUTINE(k)). Booleans are
// returned as a 32-bit 0 or 1 in eax, as the binding reads them.
//
// Behaviour that the plug-in's interface leaves to the host:
// - A null matrix argument means the current matrix (*hostCurrentMatrix).
// - hostPushMatrix beyond the stack's depth and hostPopMatrix below its bottom are refused and
//   counted (MatrixStack::faults), so a test can see an unbalanced caller.
// - hostApplyMatrix(target, M): target = M * target (M applies in target's local frame).
// - hostDrawSetupFirst keeps the current matrix as hostDrawBaseMatrix; hostDrawSetupSecond
//   starts the draw from identity, so the drawing core must copy the base back.
// - hostDrawNodeTree draws the node and everything below it, unposed, without the node
//   callback; the node's own siblings are not drawn.
// - hostIsSphereVisible: see visibility.hpp.
// - Every call is logged in the recorder (recorder.hpp) with its arguments.
#pragma once

#include <cstdint>

#include "host/host_records.hpp"
#include "host/host_routines.hpp"
#include TOVIK_HOST_BINDING_HEADER

namespace refhost {

using tovik::Action;
using tovik::CharacterRecord;
using tovik::ChunkModel;
using tovik::DrawModelRoutine;
using tovik::EntityRecord;
using tovik::HostObject;
using tovik::HostObjectRoutine;
using tovik::HostTexlist;
using tovik::ObjectNode;
using tovik::Vector3;

// Routine numbers: routine k of the binding's routine table, then the host's own routines that
// the code patches replace (logged under these numbers when they run).
enum class HostRoutine : uint8_t {
  pushMatrix,
  popMatrix,
  applyMatrix,
  translate,
  translateXYZ,
  rotateX,
  rotateY,
  rotateZ,
  scale,
  transformPoint,
  transformDirection,
  drawAction,
  drawChunkModel,
  drawNodeTree,
  drawSetupFirst,
  drawSetupSecond,
  drawBegin,
  drawEnd,
  isSphereVisible,
  setTexlist,
  renderStateBegin,
  renderStateEnd,
  setRenderFlags,
  setDrawFlag,
  setDrawMode,
  setConstantMaterial,
  clearConstantMaterial,
  setBlendFactor,
  effectDrawBegin,
  effectDrawEnd,
  setEffectMode,
  displayFinish,
  spawnObject,
  deleteObject,
  getPlayerObject,
  getCharacterRecord,
  isFrameHeld,
  heldFrameStep,
  drawCharacterAlternate,
  characterStateRefresh,
  sin,
  cos,
  vectorLength,
  ownPlayerDisplay,
  ownAfterImageMain,
  ownJiggleDriverMain,
};
inline constexpr int kTableRoutineCount = TOVIK_HOST_ROUTINE_COUNT;
static_assert(static_cast<int>(HostRoutine::vectorLength) + 1 == kTableRoutineCount);

const char* routineName(HostRoutine routine);

// The implementation that routine k of the table jumps to.
uintptr_t routineImplementation(int k);

// Matrix stack (matrix_stack.cpp).
void TOVIK_HOST_CALL hostPushMatrix(float* matrix);
void TOVIK_HOST_CALL hostPopMatrix(uint32_t levels);
void TOVIK_HOST_CALL hostApplyMatrix(float* target, const float* matrix);

// Transforms (transforms.cpp).
void TOVIK_HOST_CALL hostTranslate(float* matrix, const Vector3* offset);
void TOVIK_HOST_CALL hostTranslateXYZ(float* matrix, float x, float y, float z);
void TOVIK_HOST_CALL hostRotateX(float* matrix, int32_t angle);
void TOVIK_HOST_CALL hostRotateY(float* matrix, int32_t angle);
void TOVIK_HOST_CALL hostRotateZ(float* matrix, int32_t angle);
void TOVIK_HOST_CALL hostScale(float* matrix, const Vector3* factors);
void TOVIK_HOST_CALL hostTransformPoint(const float* matrix, const Vector3* in, Vector3* out);
void TOVIK_HOST_CALL hostTransformDirection(const float* matrix, const Vector3* in, Vector3* out);

// Drawing (drawing.cpp).
void TOVIK_HOST_CALL hostDrawAction(Action* action, float frame, int32_t flag, int32_t reserved,
                                    DrawModelRoutine drawModel);
void TOVIK_HOST_CALL hostDrawChunkModel(void* vertexChunks, void* secondChunks, ChunkModel* model);
void TOVIK_HOST_CALL hostDrawNodeTree(ObjectNode* node);
void TOVIK_HOST_CALL hostDrawSetupFirst();
void TOVIK_HOST_CALL hostDrawSetupSecond();
void TOVIK_HOST_CALL hostDrawBegin();
void TOVIK_HOST_CALL hostDrawEnd();

// Render state (render_state.cpp, visibility.cpp).
int32_t TOVIK_HOST_CALL hostIsSphereVisible(const Vector3* centre, float radius);
void TOVIK_HOST_CALL hostSetTexlist(HostTexlist* list);
void TOVIK_HOST_CALL hostRenderStateBegin();
void TOVIK_HOST_CALL hostRenderStateEnd();
void TOVIK_HOST_CALL hostSetRenderFlags(uint32_t flags, uint32_t mask);
void TOVIK_HOST_CALL hostSetDrawFlag(int32_t flag);
void TOVIK_HOST_CALL hostSetDrawMode(int32_t mode);
void TOVIK_HOST_CALL hostSetConstantMaterial(float a, float r, float g, float b);
void TOVIK_HOST_CALL hostClearConstantMaterial();
void TOVIK_HOST_CALL hostSetBlendFactor(int32_t which, int32_t code);
void TOVIK_HOST_CALL hostEffectDrawBegin();
void TOVIK_HOST_CALL hostEffectDrawEnd();
void TOVIK_HOST_CALL hostSetEffectMode(int32_t mode);
void TOVIK_HOST_CALL hostDisplayFinish();

// Objects (scheduler.cpp, players.cpp).
HostObject* TOVIK_HOST_CALL hostSpawnObject(int32_t list, int32_t priority, HostObjectRoutine main);
void TOVIK_HOST_CALL hostDeleteObject(HostObject* object);
HostObject* TOVIK_HOST_CALL hostGetPlayerObject(int32_t player);
CharacterRecord* TOVIK_HOST_CALL hostGetCharacterRecord(int32_t player);

// Character (character_routines.cpp).
int32_t TOVIK_HOST_CALL hostIsFrameHeld();
void TOVIK_HOST_CALL hostHeldFrameStep(EntityRecord* entity, void* heldFrameField);
void TOVIK_HOST_CALL hostDrawCharacterAlternate(EntityRecord* entity);
void TOVIK_HOST_CALL hostCharacterStateRefresh(EntityRecord* entity, void* auxiliary,
                                               CharacterRecord* character);

// Maths (maths.cpp).
float TOVIK_HOST_CALL hostSin(int32_t angle);
float TOVIK_HOST_CALL hostCos(int32_t angle);
float TOVIK_HOST_CALL hostVectorLength(const Vector3* vector);

}  // namespace refhost
