#include "drawing/node_callbacks.hpp"

#include <cstring>

#include "catalogue/model_slot_map.hpp"
#include "drawing/player_display.hpp"
#include "host/host_routines.hpp"
#include "host/host_variables.hpp"
#include "jiggle/jiggle_driver.hpp"

namespace tovik {
namespace {

constexpr uint8_t kLeaningAction = 2;

// True when `node` is the node the map holds for `slot`. contains() comes first so that an
// absent slot is not inserted (no allocation inside the draw); an absent slot and a slot held
// without a node match nothing.
bool isNodeOfSlot(const ObjectNode* node, int32_t slot) {
  return node != nullptr && ModelSlotMap::contains(slot) && ModelSlotMap::node(slot) == node;
}

bool isLeaningNode(const ObjectNode* node) {
  return isNodeOfSlot(node, 2) || isNodeOfSlot(node, 419);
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

void captureNodeCallback(ObjectNode* node) {
  if (isLeaningNode(node)) {
    applyLean();
  } else if (isNodeOfSlot(node, 23)) {
    capture(kCapturedSlot23);
  } else if (isNodeOfSlot(node, 11)) {
    capture(kCapturedSlot11);
  } else if (isNodeOfSlot(node, 12)) {
    capture(kCapturedSlot12);
  }
}

void trackNodeCallback(ObjectNode* node) {
  if (isLeaningNode(node)) {
    applyLean();
  } else if (isNodeOfSlot(node, 3)) {
    JiggleTracker* tracker = trackerSlots[currentPlayer];
    if (tracker != nullptr && tracker->instance != nullptr) {
      hostTransformPoint(nullptr, &kOrigin, &tracker->currentPosition);
    }
  } else if (isNodeOfSlot(node, 15)) {
    CharacterRecord* character = hostPlayerCharacters[currentPlayer];
    hostTransformPoint(nullptr, &kOrigin, &character->pointSlot15);
    hostTransformDirection(nullptr, &kForward, &character->directionSlot15);
  } else if (isNodeOfSlot(node, 16)) {
    CharacterRecord* character = hostPlayerCharacters[currentPlayer];
    hostTransformPoint(nullptr, &kOrigin, &character->pointSlot16);
    hostTransformDirection(nullptr, &kBackward, &character->directionSlot16);
  }
}

}  // namespace tovik
