// The still picture of one frame: everything drawn, fitted to the picture and seen from a fixed
// yaw and pitch, with each player's lean and jiggle speed above its head and a legend.
#pragma once

#include <nlohmann/json.hpp>

#include "tools/preview/picture.hpp"

namespace refhost::preview {

class TextureFiles;

struct FittedView {
  int width = 1280;
  int height = 800;
  double yaw = 25;
  double pitch = 14;
  // The trace's images, kept across pictures; null: read for this picture alone.
  TextureFiles* textures = nullptr;
};

Picture renderFittedFrame(const nlohmann::json& trace, const nlohmann::json& frame,
                          const FittedView& view);

}  // namespace refhost::preview
