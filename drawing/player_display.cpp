/*
 * Draws a player in two passes over the same action. The visible pass draws the models and
 * captures the back and hand matrices, which then place the shield and gloves; the tracking pass
 * draws nothing and only lets the node callback record points. Before them, the y rotation goes
 * into a per-player ring from which a smoothed lean is derived, and the callbacks read that lean
 * through currentPlayer. Host state such as the node callback, the matrix stack and a swapped
 * model pointer is put back after use.
 */
#include "drawing/player_display.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "catalogue/animation_table.hpp"
#include "catalogue/model_slot_map.hpp"
#include "catalogue/model_slots.hpp"
#include "drawing/entity_transform.hpp"
#include "drawing/node_callbacks.hpp"
#include "host/host_routines.hpp"
#include "host/host_variables.hpp"
#include "jiggle/jiggle_driver.hpp"

namespace tovik {

// 256 entries match the range of the uint8_t index, so the index wraps by itself and needs no
// bounds check.
uint16_t angleHistory[kMaxPlayers][256];
uint8_t angleHistoryIndex[kMaxPlayers];
int16_t smoothedLean[kMaxPlayers];
int8_t currentPlayer;
Matrix capturedMatrices[3];

namespace {

// 7424 of 65536 units to a full turn, about 41 degrees.
constexpr int16_t kLeanLimit = 0x1D00;
constexpr uint32_t kRenderFlagsPlayer = 0x80000;
constexpr uint16_t kAnimationModeAlternate = 2;
constexpr uint32_t kAnimationAdjusted = 14;  // the one animation with a transform adjustment
constexpr uint32_t kAnimationOverride = 32;
constexpr uint32_t kAnimationOverrideExempt = 145;
// Animations 134..145 take the alternate texture list and never show the extra models.
constexpr uint32_t kFirstAlternateAnimation = 134;
constexpr uint32_t kLastAlternateAnimation = 145;
// hostAltDrawValue while the visible pass runs with hostAltDrawSwitch on, and after it: the
// host tells that pass's draws by it.
constexpr float kAlternateDrawMark = -5952.0f;
constexpr float kNoAlternateDrawMark = 0.0f;

bool isAlternateAnimation(uint32_t anim) {
  return anim >= kFirstAlternateAnimation && anim <= kLastAlternateAnimation;
}

// The node of `slot`, or null when the map does not hold the slot. Unlike ModelSlotMap::node it
// never inserts an entry, so the per-frame paths allocate nothing; an absent slot and a slot
// held without a node both give null, which is all the callers distinguish.
ObjectNode* slotNodeOrNull(int32_t slot) {
  return ModelSlotMap::contains(slot) ? ModelSlotMap::node(slot) : nullptr;
}

int16_t leanTarget(const CharacterRecord& character, int player, uint8_t written) {
  // Above the limit the target is upright, and smoothing brings the lean back gradually.
  if (character.comparedValue > character.limit) return 0;
  const uint16_t current = angleHistory[player][written];
  // The cast wraps the index: for written = 1 it reads entry 255.
  const uint16_t earlier = angleHistory[player][static_cast<uint8_t>(written - 2)];
  // Subtraction modulo 65536 keeps a turn across zero small: earlier 0x0010 and current 0xFFF0
  // give 0x0020, not a nearly full turn.
  const uint16_t d = static_cast<uint16_t>(earlier - current);
  // The shift stays within 16 bits: a quarter turn of difference gives no lean at all.
  const auto t = static_cast<int16_t>(static_cast<uint16_t>(d << 2));
  // A difference of 0x100 gives a lean of 0x400; 0x800 gives 0x2000, which is clamped to 0x1D00.
  return std::clamp<int16_t>(t, -kLeanLimit, kLeanLimit);
}

void updateLean(const EntityRecord& entity, const CharacterRecord& character, int player) {
  const uint8_t i = angleHistoryIndex[player];
  angleHistory[player][i] = static_cast<uint16_t>(entity.rotationY);
  angleHistoryIndex[player] = static_cast<uint8_t>(i + 1);

  const int16_t target = leanTarget(character, player, i);
  int16_t s = smoothedLean[player];
  const auto diff = static_cast<int16_t>(static_cast<uint16_t>(target - s));
  // Each update covers a quarter of the remaining difference, rounded down: from 0 towards 1024
  // the lean goes to 256, then by 768 / 4 = 192 to 448.
  const int step = std::abs(static_cast<int>(diff)) >> 2;
  if (diff > step || diff < -step) {
    s = static_cast<int16_t>(static_cast<uint16_t>(diff >= 0 ? s + step : s - step));
  } else {
    s = target;
  }
  smoothedLean[player] = s;
}

int32_t watchedValue() { return hostWatchedRoot->holder->value; }

void refreshCharacterState(EntityRecord* entity, void* auxiliary, CharacterRecord* character) {
  // The cache makes this run only when the watched value has changed, and not at all while the
  // metal flag is set.
  if (hostMetalFlag != 0 || watchedValue() == hostWatchedCache) return;
  character->refreshMode = 2;
  hostCharacterStateRefresh(entity, auxiliary, character);
  // The host's refresh may move the watched value and the target record: read both afresh.
  character->refreshTarget->watchedValue = watchedValue();
  character->refreshMode = 0;
  hostCharacterStateRefresh(entity, auxiliary, character);
  // Read again after both refreshes, so that a change they made themselves does not start another
  // round on the next display.
  hostWatchedCache = watchedValue();
}

// The metal flag outranks the animation number.
HostTexlist* texlistFor(uint32_t anim) {
  if (hostMetalFlag != 0) return &hostTexlistMetal;
  if (isAlternateAnimation(anim)) return &hostTexlistAlternate;
  return &hostTexlistStandard;
}

bool inAlternativeDisplayState(const EntityRecord& entity) {
  return entity.displayState->alternativeDisplay != 0;
}

void buildCharacterTransform(Matrix& m, const EntityRecord& entity, uint32_t anim,
                             bool alternative) {
  std::memcpy(m, hostModelBaseMatrix, kMatrixBytes);
  // The link is followed only in the alternative state, so it need not be valid otherwise.
  const Vector3* position =
      alternative ? &entity.alternatePositionLink->target->position : &entity.position;
  hostTranslate(m, position);
  rotateLikeEntity(m, entity);
  // The tilt of 0x2000 (45 degrees) stands between moves of +5 and -5 along y, so it turns about a
  // point 5 units from the origin instead of the origin itself. The order of these calls matters,
  // as each builds on the matrix left by the one before.
  if (anim == kAnimationAdjusted && (entity.statusBits & kStatusTiltAndSquash) != 0) {
    const Vector3 lowered{0.0f, -1.0f, 0.0f};
    const Vector3 factors{0.7f, 1.1f, 0.8f};
    hostTranslate(m, &lowered);
    hostTranslateXYZ(m, 0.0f, 5.0f, 0.0f);
    hostRotateZ(m, 0x2000);
    hostTranslateXYZ(m, 0.0f, -5.0f, 0.0f);
    hostScale(m, &factors);
  }
}

// `anim` is both input and output: an override changes it to 32 for the caller too. In alternate
// mode the action comes straight from the record, and no override applies. Otherwise `anim` must
// be an index inside the animation table.
Action* chooseAction(const EntityRecord& entity, const CharacterRecord& character, uint32_t& anim) {
  if (character.animationMode == kAnimationModeAlternate) return character.alternateAction;
  if (hostMetalFlag == 0 && (entity.statusBits & kStatusOverrideAllowed) != 0 &&
      anim != kAnimationOverrideExempt && (character.overrideBits & kOverrideRequested) != 0) {
    anim = kAnimationOverride;
  }
  return character.animationTable[anim].action;
}

}  // namespace

void displayPlayer(HostObject* object) {
  EntityRecord* entity = object->entity;
  void* auxiliary = object->auxiliary;
  CharacterRecord* character = static_cast<PlayerAuxiliary*>(auxiliary)->character;
  const int8_t player = entity->playerIndex;

  // Done before the visibility test, so the history and lean keep up while the player is off
  // screen. A held frame adds no entry; repeated equal angles would make the lean die away.
  if (!hostIsFrameHeld()) updateLean(*entity, *character, player);
  currentPlayer = player;

  // Leaves before any render state is set, and so also skips the state refresh and the held-frame
  // step at the end.
  if (!hostIsSphereVisible(&entity->position, kVisibilityRadius)) return;

  hostSetDrawFlag(1);
  hostRenderStateBegin();
  hostSetRenderFlags(0, kRenderFlagsPlayer);
  hostSetDrawMode(hostDrawModeSelect != 0 ? 4 : 2);
  refreshCharacterState(entity, auxiliary, character);

  // Read after the refresh, which is handed this record and may change it.
  uint32_t anim = character->animationMode == kAnimationModeAlternate
                      ? character->alternateAnimationNumber
                      : character->animationNumber;

  // A hidden player skips only the drawing and tracking; the state refresh above and the closing
  // calls below still run.
  if ((entity->moreStatusBits & kMoreStatusHidden) == 0) {
    // Chosen by the number before any override, since chooseAction runs later.
    hostSetTexlist(texlistFor(anim));
    const bool alternative = inAlternativeDisplayState(*entity);
    Matrix m;
    buildCharacterTransform(m, *entity, anim, alternative);
    hostPushMatrix(nullptr);
    hostApplyMatrix(nullptr, m);
    // The host's own routine draws this state, so neither pass runs and no points are recorded.
    if (alternative) {
      hostDrawCharacterAlternate(entity);
    } else {
      // A separate statement, because it may change `anim`, which the next call takes by value.
      Action* action = chooseAction(*entity, *character, anim);
      drawCharacterCore(character, anim, action, trackerSlots[player]);

      lookUpCallbackNodes();
      hostNodeCallback = trackNodeCallback;
      // The tracking pass is given m itself, while the visible pass starts from
      // hostDrawBaseMatrix.
      hostPushMatrix(m);
      hostDrawAction(action, character->animationFrame, 0, 0, skipModelCallback);
      hostPopMatrix(1);
      // Cleared so that later draws by the host do not run the callback.
      hostNodeCallback = nullptr;
    }
    hostPopMatrix(1);
  }

  hostSetDrawMode(0);
  hostClearConstantMaterial();
  hostRenderStateEnd();
  hostDisplayFinish();
  if (hostIsFrameHeld()) hostHeldFrameStep(entity, &character->heldFrameField);
}

void drawCharacterCore(CharacterRecord* character, uint32_t anim, Action* action,
                       JiggleTracker* tracker) {
  hostPushMatrix(nullptr);
  hostDrawSetupFirst();
  hostDrawSetupSecond();
  // Overwrites the current matrix in place; the push above saves the caller's matrix, and the last
  // pop brings it back.
  std::memcpy(hostCurrentMatrix, hostDrawBaseMatrix, kMatrixBytes);
  hostDrawBegin();

  // The driver makes an instance only from the first child of the jiggle slot's node, so both exist
  // whenever an instance does; the null tests keep a tracker made otherwise from crashing.
  ObjectNode* swapped = nullptr;
  void* ownModel = nullptr;
  if (tracker != nullptr && tracker->instance != nullptr) {
    if (ObjectNode* parent = slotNodeOrNull(kJiggleSlot); parent != nullptr) {
      swapped = parent->child;
    }
    if (swapped != nullptr) {
      ownModel = swapped->model;
      // Only the model pointer is exchanged, so the node keeps its place in the tree and its own
      // transform.
      swapped->model = tracker->instance->workingNode->model;
    }
  }

  // Has to precede the draw: captureNodeCallback compares against the nodes found here.
  lookUpCallbackNodes();
  hostNodeCallback = captureNodeCallback;
  const float frame = character->animationFrame;
  if (hostAltDrawSwitch != 0) {
    hostAltDrawValue = kAlternateDrawMark;
    hostDrawAction(action, frame, 1, 0, drawModelCallback);
    hostAltDrawValue = kNoAlternateDrawMark;
  } else {
    hostDrawAction(action, frame, 0, 0, drawModelCallback);
  }
  hostNodeCallback = nullptr;

  // Put back before anything else draws, so the working model is seen by the visible pass alone.
  if (swapped != nullptr) swapped->model = ownModel;

  // Extra models are left out for metal, for the override animation 32 and for 134 to 145.
  if (hostMetalFlag == 0 && anim != kAnimationOverride && !isAlternateAnimation(anim)) {
    const uint16_t bits = character->extraModelBits;
    if ((bits & kExtraModelShield) != 0) {
      if (ObjectNode* node = slotNodeOrNull(kShieldSlot); node != nullptr) {
        // Captured by the pass just run, if it reached the back node.
        std::memcpy(hostCurrentMatrix, capturedMatrices[kCapturedAtBack], kMatrixBytes);
        hostDrawNodeTree(node);
      }
    }
    if ((bits & kExtraModelGloves) != 0) {
      // The right glove's node governs the pair: without it neither glove is drawn, while a
      // missing left node leaves out only the left one.
      if (ObjectNode* node = slotNodeOrNull(kRightGloveSlot); node != nullptr) {
        std::memcpy(hostCurrentMatrix, capturedMatrices[kCapturedAtRightHand], kMatrixBytes);
        hostDrawNodeTree(node);
        std::memcpy(hostCurrentMatrix, capturedMatrices[kCapturedAtLeftHand], kMatrixBytes);
        if (ObjectNode* partner = slotNodeOrNull(kLeftGloveSlot); partner != nullptr) {
          hostDrawNodeTree(partner);
        }
      }
    }
  }

  hostDrawEnd();
  hostPopMatrix(1);
}

void drawModelCallback(ChunkModel* model) {
  hostDrawChunkModel(model->vertexChunks, model->secondChunks, model);
}

// Tracking needs the node transforms only, so the models are passed over.
void skipModelCallback(ChunkModel* model) { (void)model; }

}  // namespace tovik
