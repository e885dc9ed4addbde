/*
 * Leaves a trail of fading copies of player 0. The spawner copies the player's place and turn into
 * a new object, which then runs its own main routine: draw, fade, delete. The pose is not copied:
 * each draw reads it afresh from player 0's character record, so all live images share the
 * player's current pose.
 */
#include "drawing/after_images.hpp"

#include "catalogue/animation_table.hpp"
#include "drawing/entity_transform.hpp"
#include "drawing/player_display.hpp"
#include "host/host_routines.hpp"
#include "host/host_variables.hpp"

namespace tovik {
namespace {

constexpr float kStartOpacity = 0.5f;
constexpr float kFadePerStep = 0.1f;
constexpr int32_t kSpawnList = 2;
constexpr int32_t kSpawnPriority = 4;
constexpr uint32_t kRenderFlagsAfterImage = 0x100000;
constexpr int32_t kEffectMode = 32;

}  // namespace

void afterImageSpawner(HostObject* object) {
  EntityRecord* spawner = object->entity;
  // Counting comes before the test, so a count of 3 gives three spawning steps (2, 1, 0) and the
  // fourth deletes the spawner. A step that returns early below has still used up its count.
  spawner->remainingCount -= 1;
  if (spawner->remainingCount < 0) {
    hostDeleteObject(object);
    return;
  }
  const HostObject* player = hostGetPlayerObject(0);
  if (player == nullptr) return;
  const CharacterRecord* character = hostGetCharacterRecord(0);
  if (character == nullptr) return;
  HostObject* image = hostSpawnObject(kSpawnList, kSpawnPriority, afterImageMain);
  if (image == nullptr) return;

  const EntityRecord& source = *player->entity;
  EntityRecord& target = *image->entity;
  target.position = source.position;
  target.rotationX = source.rotationX;
  target.rotationY = source.rotationY;
  target.rotationZ = source.rotationZ;
  target.spawnFrame = character->animationFrame;
  target.opacity = kStartOpacity;
  image->displayRoutine = afterImageDisplay;
}

void afterImageMain(HostObject* object) {
  afterImageDisplay(object);
  float& opacity = object->entity->opacity;
  opacity = opacity - kFadePerStep;
  // Starting at 0.5, single-precision rounding leaves a tiny positive value after five fades, so
  // the sixth call deletes the image. The negated test also deletes on NaN. The opacity lives in
  // the object's record, so nothing may touch it after this.
  if (!(opacity > 0.0f)) hostDeleteObject(object);
}

void afterImageDisplay(HostObject* object) {
  CharacterRecord* character = hostGetCharacterRecord(0);
  if (character == nullptr) return;
  const EntityRecord& image = *object->entity;
  // Both early returns stand before the render state is opened, so they have nothing to close.
  if (!hostIsSphereVisible(&image.position, kVisibilityRadius)) return;

  hostRenderStateBegin();
  hostSetRenderFlags(0, kRenderFlagsAfterImage);
  hostSetBlendFactor(0, 8);
  hostSetBlendFactor(1, 10);
  hostEffectDrawBegin();
  hostSetEffectMode(kEffectMode);
  // The first value is an offset from full opacity: 0.5 is passed as -0.5.
  hostSetConstantMaterial(image.opacity - 1.0f, 0.0f, 0.0f, 0.0f);
  hostSetTexlist(&hostTexlistMetal);

  hostPushMatrix(nullptr);
  hostTranslate(nullptr, &image.position);
  rotateLikeEntity(nullptr, image);
  // The host keeps the animation number inside the table; one outside it (negative as read,
  // or past the last entry) names no entry, so the character is left out of this draw while
  // the state around it stays balanced.
  const auto anim = static_cast<int16_t>(character->animationNumber);
  if (anim >= 0 && anim < kAnimationCount) {
    // The null tracker keeps the jiggle's working model out of the copy.
    drawCharacterCore(character, static_cast<uint32_t>(anim),
                      character->animationTable[anim].action, nullptr);
  }
  hostPopMatrix(1);
  hostEffectDrawEnd();
  hostSetBlendFactor(0, 8);
  hostSetBlendFactor(1, 6);
  hostClearConstantMaterial();
  hostRenderStateEnd();
}

}  // namespace tovik
