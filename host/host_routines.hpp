// The host routines the plug-in calls. Each calls the routine at its address in the host build
// with the build's calling convention. Angles are 16-bit binary angles (0x10000 a full turn)
// in an int32; the host uses only their low 16 bits. A null matrix means the current one.
#pragma once

#include <cstdint>

#include "host/host_records.hpp"

namespace tovik {

using DrawModelRoutine = void (*)(ChunkModel*);

// Matrix stack.
void hostPushMatrix(float* matrix);
void hostPopMatrix(uint32_t levels);
void hostApplyMatrix(float* target, const float* matrix);

// Transforms.
void hostTranslate(float* matrix, const Vector3* offset);
void hostTranslateXYZ(float* matrix, float x, float y, float z);
void hostRotateX(float* matrix, int32_t angle);
void hostRotateY(float* matrix, int32_t angle);
void hostRotateZ(float* matrix, int32_t angle);
void hostScale(float* matrix, const Vector3* factors);
void hostTransformPoint(const float* matrix, const Vector3* in, Vector3* out);
void hostTransformDirection(const float* matrix, const Vector3* in, Vector3* out);

// Drawing.
void hostDrawAction(Action* action, float frame, int32_t flag, int32_t reserved,
                    DrawModelRoutine drawModel);
void hostDrawChunkModel(void* vertexChunks, void* secondChunks, ChunkModel* model);
void hostDrawNodeTree(ObjectNode* node);
void hostDrawSetupFirst();
void hostDrawSetupSecond();
void hostDrawBegin();
void hostDrawEnd();

// Render state.
bool hostIsSphereVisible(const Vector3* centre, float radius);
void hostSetTexlist(HostTexlist* list);
void hostRenderStateBegin();
void hostRenderStateEnd();
void hostSetRenderFlags(uint32_t flags, uint32_t mask);
void hostSetDrawFlag(int32_t flag);
void hostSetDrawMode(int32_t mode);
void hostSetConstantMaterial(float a, float r, float g, float b);
void hostClearConstantMaterial();
void hostSetBlendFactor(int32_t which, int32_t code);
void hostEffectDrawBegin();
void hostEffectDrawEnd();
void hostSetEffectMode(int32_t mode);
void hostDisplayFinish();

// Objects.
HostObject* hostSpawnObject(int32_t list, int32_t priority, HostObjectRoutine main);
void hostDeleteObject(HostObject* object);
HostObject* hostGetPlayerObject(int32_t player);
CharacterRecord* hostGetCharacterRecord(int32_t player);

// Character.
bool hostIsFrameHeld();
void hostHeldFrameStep(EntityRecord* entity, void* heldFrameField);
void hostDrawCharacterAlternate(EntityRecord* entity);
void hostCharacterStateRefresh(EntityRecord* entity, void* auxiliary, CharacterRecord* character);

// Maths.
float hostSin(int32_t angle);
float hostCos(int32_t angle);
float hostVectorLength(const Vector3* vector);

}  // namespace tovik
