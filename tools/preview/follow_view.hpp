// The showcase's picture of one frame: a camera that follows one player from behind and to its
// side, the path it walked drawn on the ground, its heading as an arrow, the recent path of its
// tail's tip as a trail, a gauge of its lean, a line saying the frame, the animation, its motion
// file, the lean and the jiggle speed, and a footer saying whose posing it is.
//
// Everything a frame's picture shows is worked out from the trace alone (the camera's smoothing
// runs over the frames before it), so a still of frame N and frame N of an animation are the
// same picture.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/preview/picture.hpp"
#include "tools/preview/scene.hpp"

namespace refhost::preview {

// Motion file names by animation number, of the standard and the metal table, from the report
// of `qvkit check --json` (the trace itself does not name them).
struct MotionNames {
  std::map<int, std::string> standard;
  std::map<int, std::string> metal;
};
MotionNames motionNamesOf(const nlohmann::json& checkReport);

struct FollowView {
  int width = 720;
  int height = 400;
  int player = 0;
  MotionNames motions;
  // The trace's images, kept across pictures; null: read for this picture alone.
  TextureFiles* textures = nullptr;
};

// What the camera and the marks need of the followed player, frame by frame.
struct FollowTrack {
  int player = 0;
  std::vector<bool> present;                // the player is in the frame's records
  std::vector<Vec> position;                // on the ground
  std::vector<Vec> facing;                  // unit, horizontal, from the rotation about y
  std::vector<double> cameraYaw;            // degrees, smoothed
  std::vector<std::optional<Vec>> tailTip;  // the tip of the jiggle's working copy, world space
};
FollowTrack followTrack(const nlohmann::json& trace, int player);

Picture renderFollowFrame(const nlohmann::json& trace, const FollowTrack& track,
                          std::size_t frameIndex, const FollowView& view);

}  // namespace refhost::preview
