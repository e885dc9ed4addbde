// What one frame of a trace (docs/scenarios.md) drew, as faces in world space, and the
// orthographic camera that puts them on a canvas.
//
// A model with a face list is drawn as its triangles in each chunk's colour, shaded from the
// vertices' normals: smoothly across a triangle whose corner normals agree, flat (from the
// triangle's own plane) where they disagree. A textured chunk multiplies its colour by the
// image its draw's "faceTextures" names, through the model's texture coordinates ("uvs");
// without the image (no file, or one that cannot be decoded) the colour alone. A skin's face
// chunks are outlined as one surface, so that no line marks its joints. A jiggle's working copy
// takes the faces of the model it was copied from ("facesOf") with its own bent vertices. A model
// without a face list keeps the outline drawing: four consecutive vertices with one normal are a
// quad; the vertices that do not form such runs are taken in runs of sixteen, eight apart, each
// drawn as its convex outline. There colours say what a draw is: each player its own, the jiggle's
// working copy green, the extra models gold. Players after the first tint their face colours
// with their own; after-images are pale and translucent with the opacity their constant
// material gives (alpha + 1).
#pragma once

#include <array>
#include <map>
#include <memory>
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
  // 0: orthographic; else a perspective camera this far in front of the view's origin, whose
  // scale holds at the origin's depth.
  double eyeDistance = 0;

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
  Colour colour;  // sRGB
  int part = -1;
  // A textured chunk's triangle: its corners' texture coordinates, the image (null: the colour
  // alone) and its wrap.
  std::array<std::array<float, 2>, 3> uv{};
  const Texture* texture = nullptr;
  TextureWrap wrapU = TextureWrap::repeat, wrapV = TextureWrap::repeat;
};

// Whether a triangle with these corner normals is shaded smoothly (they agree) or flat.
bool smoothlyShaded(const std::vector<Vec>& normals);
// The same, or smoothly where every corner's normal lies near the normal of the triangle's
// plane (either side): the triangles of a bent joint, whose normals turn across them.
bool smoothlyShaded(const std::vector<Vec>& normals, Vec plane);

// The images that a trace's faces draw with, read from the character's folder (the header's
// "textures.folder", else "folder") as they are first asked for, each decoded once. A file that
// cannot be read or decoded is remembered as missing, with a problem for the user.
class TextureFiles {
 public:
  explicit TextureFiles(const nlohmann::json& trace);
  // The image of `file` ("system/toviktex/standard_0.png"), or null.
  const Texture* find(const std::string& file);
  // One a file that could not be drawn: its path and why ("not a PNG or JPEG image").
  struct Problem {
    std::string path;
    std::string reason;
  };
  const std::vector<Problem>& problems() const { return problems_; }

 private:
  std::string folder_;
  std::map<std::string, std::unique_ptr<Texture>> images_;
  std::vector<Problem> problems_;
};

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
// Textured faces take their images from `textures`, which must outlive the shapes; without it
// (readers of the geometry alone) every face has its colour alone.
std::vector<DrawShape> shapesOf(const nlohmann::json& trace, const nlohmann::json& frame,
                                TextureFiles* textures = nullptr);

// Draws the ground at y = 0 over [low, high] in x and z with a grid of `grid` units.
void drawGround(Canvas& canvas, const Camera& camera, Vec low, Vec high, double grid);

// Opaque shapes first, then each translucent after-image from the farthest to the nearest.
// Lit in linear light by a light from the upper left: a share kAmbientLight everywhere and the
// rest by the cosine towards the light, so that a face turned away keeps the darkest and a face
// towards the light the brightest shade that the pictures had when they were shaded in sRGB.
inline constexpr float kAmbientLight = 0.15f;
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
