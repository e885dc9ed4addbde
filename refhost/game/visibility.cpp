/*
 * Answers visibility queries by testing a sphere's centre against a shared list of hidden boxes,
 * which lasts until resetHost clears it.
 */
#include "refhost/game/visibility.hpp"

#include "refhost/recorder/recorder.hpp"
#include "refhost/routines/routines.hpp"

namespace refhost {

namespace {

// A box with equal bounds hides exactly that point; one whose minimum exceeds its maximum on some
// axis hides nothing.
bool inside(const HiddenRegion& region, const tovik::Vector3& p) {
  return region.minimum.x <= p.x && p.x <= region.maximum.x && region.minimum.y <= p.y &&
         p.y <= region.maximum.y && region.minimum.z <= p.z && p.z <= region.maximum.z;
}

}  // namespace

bool ViewVolume::isVisible(const tovik::Vector3& centre) const {
  for (const HiddenRegion& region : hidden_) {
    if (inside(region, centre)) {
      return false;
    }
  }
  return true;
}

ViewVolume& viewVolume() {
  static ViewVolume volume;
  return volume;
}

int32_t TOVIK_HOST_CALL hostIsSphereVisible(const Vector3* centre, float radius) {
  logCall(HostRoutine::isSphereVisible, {callWord(centre), callWord(radius)}, centre);
  return viewVolume().isVisible(*centre) ? 1 : 0;
}

}  // namespace refhost
