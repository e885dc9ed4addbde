// The jiggle driver object's main and delete routines.
#include "jiggle/jiggle_driver.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "catalogue/model_slot_map.hpp"
#include "catalogue/model_slots.hpp"
#include "host/host_routines.hpp"
#include "host/host_variables.hpp"
#include "jiggle/jiggle_deformation.hpp"

namespace tovik {

JiggleTracker* trackerSlots[kMaxPlayers] = {};

namespace {

constexpr uint8_t kActionNew = 0;
constexpr uint8_t kActionRunning = 1;
constexpr int32_t kQuarterTurn = 0x4000;

bool hasTrackerSlot(int8_t player) { return player >= 0 && player < kMaxPlayers; }

JiggleInstance* makeInstance() {
  // The slot is tested before its node is fetched, and the node before its child is read; either
  // failure leaves the player without a jiggle.
  if (!ModelSlotMap::contains(kJiggleSlot)) return nullptr;
  ObjectNode* node = ModelSlotMap::node(kJiggleSlot);
  if (node == nullptr || !isJiggleSource(node->child)) return nullptr;
  return createJiggleInstance(node->child);
}

void setUp(HostObject* object, EntityRecord* entity, JiggleTracker* tracker, int8_t player) {
  if (hostMetalFlag == 0) {
    if (JiggleInstance* instance = makeInstance()) {
      tracker->instance = instance;
      instance->type = kRuleChainBend;
      // Replaces the creation values of 0.9 and 4096 frames, so the very first deformation already
      // blends with the fast weight, keeping 0.1 of the working position.
      instance->speed = 0.4f;
      instance->slowBlendFrames = 0;
      tracker->previousPosition = hostPlayerEntities[player]->position;
    }
  }
  // Set even when no instance was made, so creation is tried once only; later calls then find a
  // null instance and do nothing.
  entity->action = kActionRunning;
  trackerSlots[player] = tracker;
  object->deleteRoutine = jiggleDriverDelete;
}

// The integer part of phase + 8192 + 8192 * r / 32768, formed exactly in double precision
// and wrapped modulo 2^32 like every other phase change.
int32_t randomPhaseStep(int32_t phase, int r) {
  // Double holds any int32 phase plus quarter steps exactly. Phase 0 with r = 32767 gives
  // 16383.75, cut to 16383; phase 2147483647 with r = 0 gives 2147491839, which fits the int64 and
  // wraps to -2147475457.
  const double raised = static_cast<double>(phase) + 8192.0 + 8192.0 * r / 32768.0;
  const auto whole = static_cast<int64_t>(std::trunc(raised));
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(whole)));
}

void update(JiggleTracker* tracker, JiggleInstance* instance) {
  // RAND_MAX is 32767 in the Windows runtime but larger elsewhere: keep the draw to 0..32767
  // so the random step stays below 16384 on every build.
  const int r = std::rand() % 32768;
  const Vector3 difference{tracker->currentPosition.x - tracker->previousPosition.x,
                           tracker->currentPosition.y - tracker->previousPosition.y,
                           tracker->currentPosition.z - tracker->previousPosition.z};
  const float movement = hostVectorLength(&difference) * 0.25f;
  // Follows the subtraction, which still needs the old position, and runs on every update so that
  // movement covers one update only.
  tracker->previousPosition = tracker->currentPosition;
  // Only raises the speed; deformJiggle lets it decay. A distance of 2 gives movement 0.5, which
  // lifts a speed of 0.3 to 0.5 and sets the phase to 16384 below.
  if (std::fabs(instance->speed) < std::fabs(movement)) instance->speed = movement;
  if (movement < 0.8f && movement > 0.4f) {
    instance->phase = kQuarterTurn;
  } else if (movement >= 0.8f) {
    instance->phase = randomPhaseStep(instance->phase, r);
  }
  // Comes last because it bends with the speed and phase just set, then advances both for the next
  // update.
  deformJiggle(instance);
}

}  // namespace

void jiggleDriverMain(HostObject* object) {
  EntityRecord* entity = object->entity;
  const int8_t player = entity->playerIndex;
  if (!hasTrackerSlot(player)) return;
  auto* tracker = static_cast<JiggleTracker*>(object->auxiliary);
  if (entity->action == kActionNew) {
    setUp(object, entity, tracker, player);
  } else if (entity->action == kActionRunning && tracker->instance != nullptr) {
    update(tracker, tracker->instance);
  }
}

void jiggleDriverDelete(HostObject* object) {
  auto* tracker = static_cast<JiggleTracker*>(object->auxiliary);
  if (tracker->instance != nullptr) {
    releaseJiggleInstance(tracker->instance);
    // Cleared after the release so that a second delete call cannot release the same instance
    // again.
    tracker->instance = nullptr;
  }
  const int8_t player = object->entity->playerIndex;
  if (hasTrackerSlot(player)) trackerSlots[player] = nullptr;
}

}  // namespace tovik
