#include "drawing/node_callbacks.hpp"

#include <cstring>
#include <iterator>

#include "catalogue/model_slot_map.hpp"
#include "catalogue/model_slots.hpp"
#include "drawing/player_display.hpp"
#include "host/host_routines.hpp"
#include "host/host_variables.hpp"
#include "jiggle/jiggle_driver.hpp"

namespace tovik {
namespace {

constexpr uint8_t kLeaningAction = 2;

// The slots the callbacks compare nodes with, and their nodes as the last lookUpCallbackNodes
// found them. A null node (the slot absent, or held without a node) matches no node.
// The order is the order of comparison: a node in two slots acts as the first.
enum CallbackSlot {
  kLeanTorso,
  kLeanHead,
  kBack,
  kLeftHand,
  kRightHand,
  kJiggleMeasure,
  kLeftFoot,
  kRightFoot,
};
constexpr int32_t kCallbackSlotNumbers[] = {
    kLeanTorsoSlot, kLeanHeadSlot,      kBackSlot,     kLeftHandSlot,
    kRightHandSlot, kJiggleMeasureSlot, kLeftFootSlot, kRightFootSlot,
};
constexpr int kCallbackSlotCount = static_cast<int>(std::size(kCallbackSlotNumbers));
static_assert(kRightFoot + 1 == kCallbackSlotCount);
ObjectNode* callbackNodes[kCallbackSlotCount];

bool isNodeOfSlot(const ObjectNode* node, CallbackSlot slot) {
  return node != nullptr && callbackNodes[slot] == node;
}

bool isLeaningNode(const ObjectNode* node) {
  return isNodeOfSlot(node, kLeanTorso) || isNodeOfSlot(node, kLeanHead);
}

// The transform routines get no matrix, the host's way of naming the current one, which at
// this point holds the node's transform.
void applyLean() {
  if (hostPlayerEntities[currentPlayer]->action == kLeaningAction) {
    hostRotateX(nullptr, smoothedLean[currentPlayer]);
  }
}

void capture(int index) { std::memcpy(capturedMatrices[index], hostCurrentMatrix, kMatrixBytes); }

const Vector3 kOrigin{0.0f, 0.0f, 0.0f};
const Vector3 kForward{0.0f, 0.0f, 1.0f};
const Vector3 kBackward{0.0f, 0.0f, -1.0f};

}  // namespace

void lookUpCallbackNodes() {
  for (int i = 0; i < kCallbackSlotCount; ++i) {
    // contains() first, so that an absent slot is not inserted (no allocation in a draw).
    const int32_t slot = kCallbackSlotNumbers[i];
    callbackNodes[i] = ModelSlotMap::contains(slot) ? ModelSlotMap::node(slot) : nullptr;
  }
}

void captureNodeCallback(ObjectNode* node) {
  if (isLeaningNode(node)) {
    applyLean();
  } else if (isNodeOfSlot(node, kBack)) {
    capture(kCapturedAtBack);
  } else if (isNodeOfSlot(node, kLeftHand)) {
    capture(kCapturedAtLeftHand);
  } else if (isNodeOfSlot(node, kRightHand)) {
    capture(kCapturedAtRightHand);
  }
}

void trackNodeCallback(ObjectNode* node) {
  if (isLeaningNode(node)) {
    applyLean();
  } else if (isNodeOfSlot(node, kJiggleMeasure)) {
    JiggleTracker* tracker = trackerSlots[currentPlayer];
    if (tracker != nullptr && tracker->instance != nullptr) {
      hostTransformPoint(nullptr, &kOrigin, &tracker->currentPosition);
    }
  } else if (isNodeOfSlot(node, kLeftFoot)) {
    CharacterRecord* character = hostPlayerCharacters[currentPlayer];
    hostTransformPoint(nullptr, &kOrigin, &character->leftFootPoint);
    hostTransformDirection(nullptr, &kForward, &character->leftFootDirection);
  } else if (isNodeOfSlot(node, kRightFoot)) {
    CharacterRecord* character = hostPlayerCharacters[currentPlayer];
    hostTransformPoint(nullptr, &kOrigin, &character->rightFootPoint);
    hostTransformDirection(nullptr, &kBackward, &character->rightFootDirection);
  }
}

}  // namespace tovik
