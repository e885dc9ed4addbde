// The host's view volume for hostIsSphereVisible. Everything is visible by default; a scenario
// marks regions of the world as out of view. A sphere is invisible exactly when its centre lies
// inside one of those regions (bounds included); the radius is logged but does not decide.
#pragma once

#include <vector>

#include "host/host_records.hpp"

namespace refhost {

struct HiddenRegion {
  tovik::Vector3 minimum;
  tovik::Vector3 maximum;
};

class ViewVolume {
 public:
  void hide(const HiddenRegion& region) { hidden_.push_back(region); }
  void clear() { hidden_.clear(); }
  bool isVisible(const tovik::Vector3& centre) const;

 private:
  std::vector<HiddenRegion> hidden_;
};

ViewVolume& viewVolume();

}  // namespace refhost
