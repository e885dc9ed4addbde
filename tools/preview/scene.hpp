// What one frame of a trace (docs/scenarios.md) drew, as faces in world space, and the
// orthographic camera that puts them on a canvas.
//
// A model with a face list is drawn as its triangles in each chunk's colour, shaded from the
// vertices' normals: smoothly across a triangle whose corner normals agree, flat (from the
// triangle's own plane) where they disagree. A jiggle's working copy takes the faces of the
// model it was copied from ("facesOf") with its own bent vertices. A model without a face
// list keeps the outline drawing: four consecutive vertices with one normal are a quad; the
// vertices that do not form such runs are taken in runs of sixteen, eight apart, each drawn as
// its convex outline. There colours say what a draw is: each player its own, the jiggle's
// working copy green, the extra models gold. Players after the first tint their face colours
// with their own; after-images are pale and translucent with the opacity their constant
// material gives (alpha + 1).
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/preview/canvas.hpp"

namespace refhost::preview {

struct Vec {
  double x = 0, y = 0, z = 0;
};

inline Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec cross(Vec a, Vec b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec normalised(Vec v);

// Row vectors through a row-major matrix, as the host transforms them.
Vec transformPoint(const std::vector<float>& matrix, Vec p);
Vec transformDirection(const std::vector<float>& matrix, Vec d);

// Turned by yaw about y, then tilted down by pitch (degrees); looks along -z of its frame.
struct Camera {
  double yawCos, yawSin, pitchCos, pitchSin;
  double scale = 1, offsetX = 0, offsetY = 0;

  Camera(double yaw, double pitch);
  Vec view(Vec p) const;  // x right, y up, z the depth away from the viewer
  ScreenPoint screen(Vec p) const;
};

struct Face {
  std::vector<Vec> points;
  Vec normal;
  bool twoSided = false;
  // A triangle of a face list: its corners' normals and its chunk's colour; `part` groups the
  // triangles that are outlined together (one chunk of one draw).
  std::vector<Vec> normals;
  Colour colour;
  int part = -1;
};

// Whether a triangle with these corner normals is shaded smoothly (they agree) or flat.
bool smoothlyShaded(const std::vector<Vec>& normals);

struct DrawShape {
  std::string object;
  std::string model;  // the draw's model id, or empty
  std::vector<Face> faces;
  Colour colour;
  float opacity = 1;
  std::vector<Vec> vertices;  // the draw's vertices in world space
};

struct PlayerColours {
  static constexpr Colour kPlayer0{0.30f, 0.52f, 0.90f};
  static constexpr Colour kPlayer1{0.92f, 0.45f, 0.32f};
  static constexpr Colour kJiggle{0.30f, 0.85f, 0.35f};
  static constexpr Colour kExtra{0.96f, 0.78f, 0.22f};
  static constexpr Colour kAfterImage{0.72f, 0.78f, 1.0f};
};

// Every draw of `frame` as faces in world space. An after-image drawn by its main and its
// display routine (faded one step between them) is kept at the opacity of its first draw.
std::vector<DrawShape> shapesOf(const nlohmann::json& trace, const nlohmann::json& frame);

// Draws the ground at y = 0 over [low, high] in x and z with a grid of `grid` units.
void drawGround(Canvas& canvas, const Camera& camera, Vec low, Vec high, double grid);

// Opaque shapes first, then each translucent after-image from the farthest to the nearest.
void drawShapes(Canvas& canvas, const Camera& camera, const std::vector<DrawShape>& shapes);

// `value[key]`, or null when `value` is no object or has no such member (a const json's own
// operator[] must not be asked for a member it lacks).
inline const nlohmann::json& member(const nlohmann::json& value, const char* key) {
  static const nlohmann::json none;
  if (!value.is_object()) return none;
  const auto found = value.find(key);
  return found == value.end() ? none : *found;
}

// The lean the host saw at a player ("lean.visible"), in degrees; false when none was applied.
bool leanDegrees(const nlohmann::json& player, double& degrees);

}  // namespace refhost::preview
