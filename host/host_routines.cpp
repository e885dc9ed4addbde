// Each host routine as a call to its address in the host build.
#include "host/host_routines.hpp"

#include TOVIK_HOST_BINDING_HEADER

namespace tovik {
namespace {

// The calling convention is part of Signature, so every use spells it out with TOVIK_HOST_CALL.
// Nothing compares the type with the routine at the address: a wrong parameter list or convention
// still compiles, and then the arguments land in the wrong registers or stack slots.
template <typename Signature>
Signature* routineAt(uintptr_t address) {
  // The cast turns the integer into a function pointer without a look at what lies there, so the
  // address has to come from the binding header of the very host build that is running.
  return reinterpret_cast<Signature*>(address);
}

}  // namespace

void hostPushMatrix(float* matrix) {
  routineAt<void TOVIK_HOST_CALL(float*)>(TOVIK_HOST_PUSH_MATRIX)(matrix);
}

// The count goes to the host unchecked and unsigned, so a negative int passed by mistake becomes
// huge: -1 arrives as 4294967295.
void hostPopMatrix(uint32_t levels) {
  routineAt<void TOVIK_HOST_CALL(uint32_t)>(TOVIK_HOST_POP_MATRIX)(levels);
}

void hostApplyMatrix(float* target, const float* matrix) {
  routineAt<void TOVIK_HOST_CALL(float*, const float*)>(TOVIK_HOST_APPLY_MATRIX)(target, matrix);
}

void hostTranslate(float* matrix, const Vector3* offset) {
  routineAt<void TOVIK_HOST_CALL(float*, const Vector3*)>(TOVIK_HOST_TRANSLATE)(matrix, offset);
}

// The three floats travel by value, not through a Vector3 pointer as in hostTranslate, so the two
// signatures cannot stand in for each other.
void hostTranslateXYZ(float* matrix, float x, float y, float z) {
  routineAt<void TOVIK_HOST_CALL(float*, float, float, float)>(TOVIK_HOST_TRANSLATE_XYZ)(matrix, x,
                                                                                         y, z);
}

// With 0x10000 to a turn, 0x4000 is a quarter turn, and 0x14000 has the same low 16 bits and turns
// just as far. A negative angle works the same way: -0x4000 has the low bits 0xC000, three
// quarters of a turn forward.
void hostRotateX(float* matrix, int32_t angle) {
  routineAt<void TOVIK_HOST_CALL(float*, int32_t)>(TOVIK_HOST_ROTATE_X)(matrix, angle);
}

void hostRotateY(float* matrix, int32_t angle) {
  routineAt<void TOVIK_HOST_CALL(float*, int32_t)>(TOVIK_HOST_ROTATE_Y)(matrix, angle);
}

void hostRotateZ(float* matrix, int32_t angle) {
  routineAt<void TOVIK_HOST_CALL(float*, int32_t)>(TOVIK_HOST_ROTATE_Z)(matrix, angle);
}

void hostScale(float* matrix, const Vector3* factors) {
  routineAt<void TOVIK_HOST_CALL(float*, const Vector3*)>(TOVIK_HOST_SCALE)(matrix, factors);
}

void hostTransformPoint(const float* matrix, const Vector3* in, Vector3* out) {
  routineAt<void TOVIK_HOST_CALL(const float*, const Vector3*, Vector3*)>(
      TOVIK_HOST_TRANSFORM_POINT)(matrix, in, out);
}

void hostTransformDirection(const float* matrix, const Vector3* in, Vector3* out) {
  routineAt<void TOVIK_HOST_CALL(const float*, const Vector3*, Vector3*)>(
      TOVIK_HOST_TRANSFORM_DIRECTION)(matrix, in, out);
}

// DrawModelRoutine is declared without TOVIK_HOST_CALL, so a function passed as drawModel has to
// use the compiler's default calling convention, unlike the host routine that receives it.
void hostDrawAction(Action* action, float frame, int32_t flag, int32_t reserved,
                    DrawModelRoutine drawModel) {
  routineAt<void TOVIK_HOST_CALL(Action*, float, int32_t, int32_t, DrawModelRoutine)>(
      TOVIK_HOST_DRAW_ACTION)(action, frame, flag, reserved, drawModel);
}

void hostDrawChunkModel(void* vertexChunks, void* secondChunks, ChunkModel* model) {
  routineAt<void TOVIK_HOST_CALL(void*, void*, ChunkModel*)>(TOVIK_HOST_DRAW_CHUNK_MODEL)(
      vertexChunks, secondChunks, model);
}

void hostDrawNodeTree(ObjectNode* node) {
  routineAt<void TOVIK_HOST_CALL(ObjectNode*)>(TOVIK_HOST_DRAW_NODE_TREE)(node);
}

void hostDrawSetupFirst() { routineAt<void TOVIK_HOST_CALL()>(TOVIK_HOST_DRAW_SETUP_FIRST)(); }

void hostDrawSetupSecond() { routineAt<void TOVIK_HOST_CALL()>(TOVIK_HOST_DRAW_SETUP_SECOND)(); }

void hostDrawBegin() { routineAt<void TOVIK_HOST_CALL()>(TOVIK_HOST_DRAW_BEGIN)(); }

void hostDrawEnd() { routineAt<void TOVIK_HOST_CALL()>(TOVIK_HOST_DRAW_END)(); }

// The routine is typed as returning int32_t and the result is compared with 0. If it were typed as
// bool, the compiler could look at the low byte alone and take 0x100 for false.
bool hostIsSphereVisible(const Vector3* centre, float radius) {
  return routineAt<int32_t TOVIK_HOST_CALL(const Vector3*, float)>(TOVIK_HOST_IS_SPHERE_VISIBLE)(
             centre, radius) != 0;
}

void hostSetTexlist(HostTexlist* list) {
  routineAt<void TOVIK_HOST_CALL(HostTexlist*)>(TOVIK_HOST_SET_TEXLIST)(list);
}

void hostRenderStateBegin() { routineAt<void TOVIK_HOST_CALL()>(TOVIK_HOST_RENDER_STATE_BEGIN)(); }

void hostRenderStateEnd() { routineAt<void TOVIK_HOST_CALL()>(TOVIK_HOST_RENDER_STATE_END)(); }

// Both arguments have the same type, so the compiler accepts them in either order; flags come
// first, then mask.
void hostSetRenderFlags(uint32_t flags, uint32_t mask) {
  routineAt<void TOVIK_HOST_CALL(uint32_t, uint32_t)>(TOVIK_HOST_SET_RENDER_FLAGS)(flags, mask);
}

void hostSetDrawFlag(int32_t flag) {
  routineAt<void TOVIK_HOST_CALL(int32_t)>(TOVIK_HOST_SET_DRAW_FLAG)(flag);
}

void hostSetDrawMode(int32_t mode) {
  routineAt<void TOVIK_HOST_CALL(int32_t)>(TOVIK_HOST_SET_DRAW_MODE)(mode);
}

// The order is a, r, g, b. All four are floats, so a call in another order compiles without
// complaint.
void hostSetConstantMaterial(float a, float r, float g, float b) {
  routineAt<void TOVIK_HOST_CALL(float, float, float, float)>(TOVIK_HOST_SET_CONSTANT_MATERIAL)(
      a, r, g, b);
}

void hostClearConstantMaterial() {
  routineAt<void TOVIK_HOST_CALL()>(TOVIK_HOST_CLEAR_CONSTANT_MATERIAL)();
}

void hostSetBlendFactor(int32_t which, int32_t code) {
  routineAt<void TOVIK_HOST_CALL(int32_t, int32_t)>(TOVIK_HOST_SET_BLEND_FACTOR)(which, code);
}

void hostEffectDrawBegin() { routineAt<void TOVIK_HOST_CALL()>(TOVIK_HOST_EFFECT_DRAW_BEGIN)(); }

void hostEffectDrawEnd() { routineAt<void TOVIK_HOST_CALL()>(TOVIK_HOST_EFFECT_DRAW_END)(); }

void hostSetEffectMode(int32_t mode) {
  routineAt<void TOVIK_HOST_CALL(int32_t)>(TOVIK_HOST_SET_EFFECT_MODE)(mode);
}

void hostDisplayFinish() { routineAt<void TOVIK_HOST_CALL()>(TOVIK_HOST_DISPLAY_FINISH)(); }

// The pointer comes back just as the host returned it, with no null test here, so a caller that
// needs one has to make it.
HostObject* hostSpawnObject(int32_t list, int32_t priority, HostObjectRoutine main) {
  // The star belongs to the return type and the convention follows it, so this reads as a function
  // type that returns a pointer; routineAt then adds the pointer to the function itself.
  return routineAt<HostObject * TOVIK_HOST_CALL(int32_t, int32_t, HostObjectRoutine)>(
      TOVIK_HOST_SPAWN_OBJECT)(list, priority, main);
}

void hostDeleteObject(HostObject* object) {
  routineAt<void TOVIK_HOST_CALL(HostObject*)>(TOVIK_HOST_DELETE_OBJECT)(object);
}

HostObject* hostGetPlayerObject(int32_t player) {
  return routineAt<HostObject * TOVIK_HOST_CALL(int32_t)>(TOVIK_HOST_GET_PLAYER_OBJECT)(player);
}

CharacterRecord* hostGetCharacterRecord(int32_t player) {
  return routineAt<CharacterRecord * TOVIK_HOST_CALL(int32_t)>(TOVIK_HOST_GET_CHARACTER_RECORD)(
      player);
}

// Nothing is cached: the host is asked again on each call, so two calls may give different answers
// if its state changes between them.
bool hostIsFrameHeld() {
  return routineAt<int32_t TOVIK_HOST_CALL()>(TOVIK_HOST_IS_FRAME_HELD)() != 0;
}

void hostHeldFrameStep(EntityRecord* entity, void* heldFrameField) {
  routineAt<void TOVIK_HOST_CALL(EntityRecord*, void*)>(TOVIK_HOST_HELD_FRAME_STEP)(entity,
                                                                                    heldFrameField);
}

void hostDrawCharacterAlternate(EntityRecord* entity) {
  routineAt<void TOVIK_HOST_CALL(EntityRecord*)>(TOVIK_HOST_DRAW_CHARACTER_ALTERNATE)(entity);
}

void hostCharacterStateRefresh(EntityRecord* entity, void* auxiliary, CharacterRecord* character) {
  routineAt<void TOVIK_HOST_CALL(EntityRecord*, void*, CharacterRecord*)>(
      TOVIK_HOST_CHARACTER_STATE_REFRESH)(entity, auxiliary, character);
}

// The argument is a binary angle, not radians. At 0x4000 the sine is that of 90 degrees, while
// pi/2 passed by mistake would be cut to the integer 1, a 65536th of a turn.
float hostSin(int32_t angle) {
  return routineAt<float TOVIK_HOST_CALL(int32_t)>(TOVIK_HOST_SIN)(angle);
}

float hostCos(int32_t angle) {
  return routineAt<float TOVIK_HOST_CALL(int32_t)>(TOVIK_HOST_COS)(angle);
}

float hostVectorLength(const Vector3* vector) {
  return routineAt<float TOVIK_HOST_CALL(const Vector3*)>(TOVIK_HOST_VECTOR_LENGTH)(vector);
}

}  // namespace tovik
