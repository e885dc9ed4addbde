// The preview's shading of a face list's triangles: smooth across a triangle whose corner
// normals agree, flat from its own plane where they disagree, in the chunk's colour.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/preview/canvas.hpp"
#include "tools/preview/scene.hpp"

namespace refhost::preview {
namespace {

using nlohmann::json;

TEST(Shading, CornerNormalsThatAgreeAreShadedSmoothlyOthersFlat) {
  const double c20 = std::cos(20 * 3.14159265358979 / 180),
               s20 = std::sin(20 * 3.14159265358979 / 180);
  const struct {
    const char* what;
    std::vector<Vec> normals;
    bool smooth;
  } cases[] = {
      {"one normal", {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}, true},
      {"within 30 degrees of each other", {{0, 0, 1}, {s20, 0, c20}, {0, s20, c20}}, true},
      {"lengths do not count", {{0, 0, 3}, {0, 0, 0.5}, {0, 0, 1}}, true},
      {"a box's corner", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, false},
      {"one corner turned 60 degrees", {{0, 0, 1}, {0, 0, 1}, {0.866, 0, 0.5}}, false},
  };
  for (const auto& one : cases) {
    EXPECT_EQ(smoothlyShaded(one.normals), one.smooth) << one.what;
  }
}

// A trace of one model: a square in the z = 0 plane, two triangles facing the viewer (+z),
// whose corner normals are `normals` (left, then right corners tilted by `tilt` about y).
json squareTrace(double tilt) {
  const double s = std::sin(tilt), c = std::cos(tilt);
  return {{"models",
           {{"square",
             {{"vertices", {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}},
              {"normals", {{-s, 0, c}, {s, 0, c}, {s, 0, c}, {-s, 0, c}}},
              {"faces", {{{"colour", {200, 100, 50, 255}}, {"triangles", {{0, 1, 2}, {0, 2, 3}}}}}},
              {"skippedFaceChunks", 0}}}}}};
}

// Draws the square straight on, filling most of a 64 x 64 canvas, and returns the picture.
Picture drawnSquare(double tilt) {
  const json trace = squareTrace(tilt);
  const json frame = {{"draws",
                       {{{"object", "player 0"},
                         {"pass", "visible"},
                         {"model", "square"},
                         {"matrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}}}}};
  Camera camera(0, 0);
  camera.scale = 28;
  camera.offsetX = 32;
  camera.offsetY = 32;
  Canvas canvas(64, 64, 1);
  canvas.fillBackground({0, 0, 0}, {0, 0, 0});
  TextureFiles textures(trace);
  drawShapes(canvas, camera, shapesOf(trace, frame, &textures));
  return canvas.picture();
}

int red(const Picture& picture, int x, int y) { return picture.rgb[3 * (y * picture.width + x)]; }

// The sRGB curve, written out here so that the test does not lean on the preview's own.
double decoded(double byte) {
  const double c = byte / 255;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double encoded(double linear) {
  const double c = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return 255 * c;
}

TEST(Shading, ASmoothTriangleVariesAcrossItAndAFlatOneDoesNot) {
  // Corners tilted 15 degrees either way agree: the light (from the upper left) makes the left
  // lighter than the right. Tilted 50 degrees they disagree: the square is flat, one colour.
  const Picture smooth = drawnSquare(15 * 3.14159265358979 / 180);
  const Picture flat = drawnSquare(50 * 3.14159265358979 / 180);
  EXPECT_GT(red(smooth, 14, 32), red(smooth, 50, 32) + 8);
  EXPECT_EQ(red(flat, 14, 32), red(flat, 50, 32));
  EXPECT_EQ(red(flat, 32, 14), red(flat, 32, 50));
  // Flat from the plane (+z), in the chunk's colour (200, 100, 50) lit in linear light by
  // 0.15 + 0.85 x light.z: each channel decoded, scaled and encoded again.
  const double lightZ = 0.55 / std::sqrt(0.45 * 0.45 + 0.8 * 0.8 + 0.55 * 0.55);
  const double lit = 0.15 + 0.85 * lightZ;
  EXPECT_NEAR(red(flat, 32, 32), encoded(lit * decoded(200)), 1.0);
  EXPECT_NEAR(flat.rgb[3 * (32 * 64 + 32) + 1], encoded(lit * decoded(100)), 1.0) << "green";
  EXPECT_NEAR(flat.rgb[3 * (32 * 64 + 32) + 2], encoded(lit * decoded(50)), 1.0) << "blue";
  // Outside the square the background stays.
  EXPECT_EQ(red(flat, 1, 1), 0);
}

}  // namespace
}  // namespace refhost::preview
