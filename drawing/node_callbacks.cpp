#include "drawing/node_callbacks.hpp"

#include <cstring>
#include <iterator>

#include "catalogue/model_slot_map.hpp"
#include "drawing/player_display.hpp"
#include "host/host_routines.hpp"
#include "host/host_variables.hpp"
#include "jiggle/jiggle_driver.hpp"

namespace tovik {
namespace {

constexpr uint8_t kLeaningAction = 2;

// The slots the callbacks compare nodes with, and their nodes as the last lookUpCallbackNodes
// found them. A null node (the slot absent, or held without a node) matches no node.
enum CallbackSlot { kSlot2, kSlot419, kSlot23, kSlot11, kSlot12, kSlot3, kSlot15, kSlot16 };
constexpr int32_t kCallbackSlotNumbers[] = {2, 419, 23, 11, 12, 3, 15, 16};
constexpr int kCallbackSlotCount = static_cast<int>(std::size(kCallbackSlotNumbers));
static_assert(kSlot16 + 1 == kCallbackSlotCount);
ObjectNode* callbackNodes[kCallbackSlotCount];

bool isNodeOfSlot(const ObjectNode* node, CallbackSlot slot) {
  return node != nullptr && callbackNodes[slot] == node;
}

bool isLeaningNode(const ObjectNode* node) {
  return isNodeOfSlot(node, kSlot2) || isNodeOfSlot(node, kSlot419);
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
  } else if (isNodeOfSlot(node, kSlot23)) {
    capture(kCapturedSlot23);
  } else if (isNodeOfSlot(node, kSlot11)) {
    capture(kCapturedSlot11);
  } else if (isNodeOfSlot(node, kSlot12)) {
    capture(kCapturedSlot12);
  }
}

void trackNodeCallback(ObjectNode* node) {
  if (isLeaningNode(node)) {
    applyLean();
  } else if (isNodeOfSlot(node, kSlot3)) {
    JiggleTracker* tracker = trackerSlots[currentPlayer];
    if (tracker != nullptr && tracker->instance != nullptr) {
      hostTransformPoint(nullptr, &kOrigin, &tracker->currentPosition);
    }
  } else if (isNodeOfSlot(node, kSlot15)) {
    CharacterRecord* character = hostPlayerCharacters[currentPlayer];
    hostTransformPoint(nullptr, &kOrigin, &character->pointSlot15);
    hostTransformDirection(nullptr, &kForward, &character->directionSlot15);
  } else if (isNodeOfSlot(node, kSlot16)) {
    CharacterRecord* character = hostPlayerCharacters[currentPlayer];
    hostTransformPoint(nullptr, &kOrigin, &character->pointSlot16);
    hostTransformDirection(nullptr, &kBackward, &character->directionSlot16);
  }
}

}  // namespace tovik
