/*
 * Turns the draws of one traced frame into lit shapes on a canvas. shapesOf finds the vertices of
 * a draw, moves them by its matrix and builds faces, from the model's face list or, without one,
 * by inferring them from the bare vertices. drawShapes projects the faces through a Camera, lights
 * them and paints opaque shapes first, then fading objects from far to near. Faces carry plain
 * pointers to images owned by TextureFiles, so that object must outlive the shapes. A face's part
 * tells the two kinds apart: 0 or more for listed triangles, -1 for inferred faces.
 */
#include "tools/preview/scene.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <utility>

#include "conventions/texture_lists.hpp"
#include "os/paths.hpp"

namespace refhost::preview {

namespace {

using nlohmann::json;

constexpr double kPi = 3.14159265358979323846;

// Infers faces for a model without a face list. Four vertices in a row with the same normal become
// a flat quad; the rest are gathered and cut into two-sided bands. Both lists must have the same
// length.
std::vector<Face> facesOf(const std::vector<Vec>& positions, const std::vector<Vec>& normals) {
  std::vector<Face> faces;
  std::vector<Vec> loose;
  std::vector<Vec> looseNormals;
  std::size_t i = 0;
  auto sameNormal = [&](std::size_t a, std::size_t b) {
    const Vec d = normals[a] - normals[b];
    // Compares the squared length, so normals count as the same when they differ by less than
    // 0.0001.
    return dot(d, d) < 1e-8;
  };
  while (i < positions.size()) {
    if (i + 4 <= positions.size() && sameNormal(i, i + 1) && sameNormal(i, i + 2) &&
        sameNormal(i, i + 3)) {
      // The last two vertices are swapped to walk around the outline: the four come in zigzag
      // order, and taken as they stand they would form a bow tie.
      faces.push_back({{positions[i], positions[i + 1], positions[i + 3], positions[i + 2]},
                       normals[i],
                       false,
                       {},
                       {},
                       -1});
      i += 4;
    } else {
      // Only one vertex is set aside before the test runs again, so a quad can begin at any
      // position after loose vertices.
      loose.push_back(positions[i]);
      looseNormals.push_back(normals[i]);
      ++i;
    }
  }
  // Bands of up to 16 vertices start 8 apart and so overlap by half. With 20 loose vertices they
  // are 0 to 15 and 8 to 19; the break then stops a third band that would only repeat the last
  // four.
  for (std::size_t start = 0; start < loose.size(); start += 8) {
    const std::size_t end = std::min(loose.size(), start + 16);
    faces.push_back({std::vector<Vec>(loose.begin() + static_cast<std::ptrdiff_t>(start),
                                      loose.begin() + static_cast<std::ptrdiff_t>(end)),
                     looseNormals[start],
                     true,
                     {},
                     {},
                     -1});
    if (end == loose.size()) break;
  }
  return faces;
}

TextureWrap wrapNamed(const json& name) {
  if (name == "clampToEdge") return TextureWrap::clampToEdge;
  if (name == "mirroredRepeat") return TextureWrap::mirroredRepeat;
  return TextureWrap::repeat;
}

// What a draw needs to texture a face list: the images its "faceTextures" names, chunk by chunk,
// and the model's texture coordinates.
struct FaceTexturing {
  const json& faceTextures;  // null, or one entry a face chunk
  const json& uvs;           // null, or one [u, v] a drawn vertex
  TextureFiles* files;       // null: no images
};

// The triangles of a face list (the trace's "faces" of a model); a triangle naming a vertex
// the draw lacks is left out. `part` numbers each chunk's triangles, or, with `onePart`, all of
// them together.
std::vector<Face> trianglesOf(const json& faceList, const std::vector<Vec>& positions,
                              const std::vector<Vec>& normals, const FaceTexturing& texturing,
                              bool onePart, int& part) {
  std::vector<Face> faces;
  for (std::size_t c = 0; c < faceList.size(); ++c) {
    const json& chunk = faceList[c];
    const json& colour = member(chunk, "colour");
    Colour chunkColour{0.75f, 0.75f, 0.75f};
    if (colour.is_array() && colour.size() >= 3) {
      chunkColour = {colour[0].get<float>() / 255.0f, colour[1].get<float>() / 255.0f,
                     colour[2].get<float>() / 255.0f};
    }
    const Texture* texture = nullptr;
    // A texture list shorter than the face list leaves the later chunks without an image, in their
    // plain colour.
    const json& drawnWith = texturing.faceTextures.is_array() && c < texturing.faceTextures.size()
                                ? member(texturing.faceTextures[c], "file")
                                : member(json(), "file");
    if (drawnWith.is_string() && texturing.files != nullptr) {
      texture = texturing.files->find(drawnWith.get<std::string>());
    }
    const json& wrap = member(chunk, "wrap");
    const TextureWrap wrapU = wrap.is_array() && !wrap.empty() ? wrapNamed(wrap[0]) : TextureWrap{};
    const TextureWrap wrapV =
        wrap.is_array() && wrap.size() > 1 ? wrapNamed(wrap[1]) : TextureWrap{};
    for (const json& triangle : member(chunk, "triangles")) {
      Face face;
      face.colour = chunkColour;
      face.part = part;
      face.texture = texture;
      face.wrapU = wrapU;
      face.wrapV = wrapV;
      for (const json& corner : triangle) {
        const auto index = corner.get<std::size_t>();
        // Stopping at a bad index leaves fewer than three points, and the test below drops the
        // triangle: with 50 vertices, corners 0, 1, 99 end at two points. Corners after the third
        // are ignored.
        if (index >= positions.size() || face.points.size() == 3) break;
        // A vertex past the last coordinate reads (0, 0), as the host's lists have it.
        if (texturing.uvs.is_array() && index < texturing.uvs.size()) {
          // The number of points so far is the slot of this corner, so the coordinate has to be
          // stored before the point is added.
          face.uv[face.points.size()] = {texturing.uvs[index][0].get<float>(),
                                         texturing.uvs[index][1].get<float>()};
        }
        face.points.push_back(positions[index]);
        face.normals.push_back(normals[index]);
      }
      if (face.points.size() == 3) faces.push_back(std::move(face));
    }
    // The caller's counter runs on through the whole frame, so chunks of different draws do not
    // share a number.
    if (!onePart) ++part;
  }
  if (onePart) ++part;
  return faces;
}

std::vector<Vec> vectors(const json& list) {
  std::vector<Vec> result;
  for (const json& v : list)
    result.push_back({v[0].get<double>(), v[1].get<double>(), v[2].get<double>()});
  return result;
}

// The order of the tests decides: an after-image keeps its colour whatever its model or pass, and
// a jiggle or an extra draw is recognised before the player it belongs to. drawShapes uses this
// colour for inferred faces; listed triangles bring their own.
Colour colourOf(const json& draw) {
  const std::string object = draw["object"].get<std::string>();
  const std::string model = draw["model"].is_string() ? draw["model"].get<std::string>() : "";
  if (object.starts_with("after-image")) return PlayerColours::kAfterImage;
  if (model.starts_with("jiggle/")) return PlayerColours::kJiggle;
  if (draw["pass"] == "extra") return PlayerColours::kExtra;
  if (object == "player 0") return PlayerColours::kPlayer0;
  if (object == "player 1") return PlayerColours::kPlayer1;
  return {0.75f, 0.75f, 0.75f};
}

// Andrew's monotone chain on the screen points.
std::vector<ScreenPoint> convexHull(std::vector<ScreenPoint> points) {
  std::sort(points.begin(), points.end(), [](const ScreenPoint& a, const ScreenPoint& b) {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
  });
  // One or two points have no turn to test and are returned as they are.
  if (points.size() < 3) return points;
  auto cross = [](const ScreenPoint& o, const ScreenPoint& a, const ScreenPoint& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  };
  std::vector<ScreenPoint> hull(2 * points.size());
  std::size_t k = 0;
  for (const ScreenPoint& p : points) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0) --k;
    hull[k++] = p;
  }
  // Walks back from the point before the rightmost, which already ends the lower chain. The bound
  // in lower keeps this pass from removing points of that chain. As in the first pass, a cross
  // product of zero also removes a point, so points along a straight edge disappear.
  for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  // The walk ends on the point it began with, so the repeated last entry is cut off.
  hull.resize(k - 1);
  return hull;
}

}  // namespace

bool smoothlyShaded(const std::vector<Vec>& normals) {
  // Corners more than about 37 degrees apart belong to different surfaces (a box's edge).
  constexpr double kAgreement = 0.8;
  for (std::size_t i = 0; i < normals.size(); ++i) {
    for (std::size_t j = i + 1; j < normals.size(); ++j) {
      if (dot(normalised(normals[i]), normalised(normals[j])) < kAgreement) return false;
    }
  }
  return true;
}

// Also accepts normals that disagree with one another as long as each stays near the triangle's
// plane normal. Two normals tilted 30 degrees to opposite sides are 60 degrees apart and fail the
// first test (0.5), but each gives 0.87 against the plane and passes. The absolute value lets
// normals point against the winding.
bool smoothlyShaded(const std::vector<Vec>& normals, Vec plane) {
  if (smoothlyShaded(normals)) return true;
  constexpr double kNearPlane = 0.8;
  plane = normalised(plane);
  for (const Vec& n : normals) {
    if (std::fabs(dot(normalised(n), plane)) < kNearPlane) return false;
  }
  return true;
}

namespace {

// A file's bytes, or nothing with `error` set.
std::optional<std::vector<uint8_t>> bytesOf(const std::string& path, std::string& error) {
  std::error_code failed;
  const std::filesystem::path file = tovik::os::pathOf(path);
  const auto size = std::filesystem::file_size(file, failed);
  if (failed) {
    error = "cannot be read";
    return std::nullopt;
  }
  // Checked before reading, so that an oversized file is never loaded into memory.
  if (size > refhost::kMaxTextureFileBytes) {
    error = "larger than " + std::to_string(refhost::kMaxTextureFileBytes >> 20) + " MiB";
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A file that could not be opened sets the fail bit without the end-of-file bit, which is what
  // this test catches.
  if (!in && !in.eof()) {
    error = "cannot be read";
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

// A folder named under "textures" takes precedence over the trace's own. With neither, folder_
// stays empty and find uses the file names as they stand.
TextureFiles::TextureFiles(const json& trace) {
  const json& folder = member(member(trace, "textures"), "folder");
  const json& traced = folder.is_string() ? folder : member(trace, "folder");
  if (traced.is_string()) folder_ = traced.get<std::string>();
}

// Loads an image on its first request and answers later ones from images_, failures included, so a
// bad file is tried and reported once. The returned pointer stays owned by this object.
const Texture* TextureFiles::find(const std::string& file) {
  const auto known = images_.find(file);
  if (known != images_.end()) return known->second.get();
  // The entry is created empty before loading; if anything below fails, that null is what later
  // calls find.
  std::unique_ptr<Texture>& image = images_[file];
  std::string path = folder_.empty() ? file : folder_ + "/" + file;
  std::string error;
  std::optional<std::vector<uint8_t>> bytes = bytesOf(path, error);
  // A trace of the Windows programs under Wine names the folder on drive Z:, the root.
  if (!bytes && path.size() > 2 && (path[0] == 'Z' || path[0] == 'z') && path[1] == ':') {
    // Drops the drive and turns the separators: Z:\home\a.png becomes /home/a.png.
    std::string rooted = path.substr(2);
    std::replace(rooted.begin(), rooted.end(), '\\', '/');
    // A separate message, so that if this attempt fails too, the report keeps the path and reason
    // of the first.
    std::string rootedError;
    bytes = bytesOf(rooted, rootedError);
    if (bytes) path = rooted;
  }
  if (bytes) {
    std::optional<refhost::Image> decoded =
        refhost::decodeImage(bytes->data(), bytes->size(), error);
    if (decoded) {
      image = std::make_unique<Texture>(decoded->width, decoded->height, std::move(decoded->rgba));
      return image.get();
    }
  }
  problems_.push_back({path, error});
  return nullptr;
}

// A zero vector is returned unchanged, since dividing by its length would give NaN.
Vec normalised(Vec v) {
  const double length = std::sqrt(dot(v, v));
  return length > 0 ? Vec{v.x / length, v.y / length, v.z / length} : v;
}

// The matrix is column-major with the translation in entries 12 to 14, and must hold 16 values.
// The fourth row is not read, so there is no perspective divide.
Vec transformPoint(const std::vector<float>& m, Vec p) {
  return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12],
          p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
          p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}

// Leaves out the translation, which must not move a direction. A scaling matrix changes the
// length, so shapesOf normalises the result.
Vec transformDirection(const std::vector<float>& m, Vec d) {
  return {d.x * m[0] + d.y * m[4] + d.z * m[8], d.x * m[1] + d.y * m[5] + d.z * m[9],
          d.x * m[2] + d.y * m[6] + d.z * m[10]};
}

Camera::Camera(double yaw, double pitch)
    : yawCos(std::cos(yaw * kPi / 180)),
      yawSin(std::sin(yaw * kPi / 180)),
      pitchCos(std::cos(pitch * kPi / 180)),
      pitchSin(std::sin(pitch * kPi / 180)) {}

// Turns by yaw about the vertical axis, then by pitch about the sideways one. Depth is negated so
// that it grows away from the viewer: with both angles 0, the point (1, 2, 3) becomes (1, 2, -3),
// nearer than the origin.
Vec Camera::view(Vec p) const {
  const double x = p.x * yawCos - p.z * yawSin;
  const double z = p.x * yawSin + p.z * yawCos;
  const double y = p.y * pitchCos - z * pitchSin;
  const double depth = -(p.y * pitchSin + z * pitchCos);
  return {x, y, depth};
}

// Without an eye distance w is 1 and size does not depend on depth. With one of 10, a point at
// depth 10 has w = 2 and is drawn at half size. Points must lie in front of the eye, at a depth
// above -eyeDistance, for w to be positive. The y term is subtracted because picture rows run
// downwards.
ScreenPoint Camera::screen(Vec p) const {
  const Vec v = view(p);
  const double w = eyeDistance > 0 ? (eyeDistance + v.z) / eyeDistance : 1.0;
  return {static_cast<float>(offsetX + v.x * scale / w),
          static_cast<float>(offsetY - v.y * scale / w), static_cast<float>(v.z),
          static_cast<float>(w)};
}

std::vector<DrawShape> shapesOf(const json& trace, const json& frame, TextureFiles* textures) {
  const json& models = trace["models"];
  auto modelOf = [&models](const json& id) -> const json& {
    // Static, because the lambda returns a reference that has to outlive the call.
    static const json none;
    if (!id.is_string()) return none;
    const std::string text = id.get<std::string>();
    // Only the part before a bar names the model, so "a|b" looks up "a"; without a bar the whole
    // text is used.
    return member(models, text.substr(0, text.find('|')).c_str());
  };
  std::vector<DrawShape> shapes;
  int part = 0;
  for (const json& draw : frame["draws"]) {
    std::vector<Vec> positions, normals;
    const json& model = modelOf(draw["model"]);
    // Vertices stored with the draw itself win over those of its model; a draw with neither is
    // skipped.
    if (draw.contains("vertices")) {
      positions = vectors(draw["vertices"]);
      normals = vectors(draw["normals"]);
    } else if (model.is_object()) {
      positions = vectors(model["vertices"]);
      normals = vectors(model["normals"]);
    } else {
      continue;
    }
    // A jiggle's copy draws the faces, and so the texture coordinates, of its model.
    const json& faceModel = draw.contains("facesOf") ? modelOf(draw["facesOf"]) : model;
    const json& faceList = member(faceModel, "faces");
    // Both face builders read normals by vertex index, so lists of unequal length would be read
    // past their end.
    if (positions.empty() || positions.size() != normals.size()) continue;
    std::vector<float> matrix;
    for (const json& value : draw["matrix"]) matrix.push_back(value.get<float>());
    if (matrix.size() != 16) continue;
    DrawShape shape;
    shape.object = draw["object"].get<std::string>();
    shape.model = draw["model"].is_string() ? draw["model"].get<std::string>() : "";
    shape.colour = colourOf(draw);
    if (member(draw, "constantMaterial").is_array()) {
      // The first value is an offset from full opacity: -0.4 gives 0.6, and 0 or more gives an
      // opaque shape.
      shape.opacity = std::clamp(draw["constantMaterial"][0].get<float>() + 1.0f, 0.0f, 1.0f);
    }
    for (const Vec& p : positions) shape.vertices.push_back(transformPoint(matrix, p));
    const FaceTexturing texturing{member(draw, "faceTextures"), member(faceModel, "uvs"), textures};
    // A closed skin gets one part number for all its chunks, so they reach the canvas as one
    // surface.
    const bool skin = member(member(draw, "skin"), "closed") == true;
    std::vector<Face> faces = faceList.is_array()
                                  ? trianglesOf(faceList, positions, normals, texturing, skin, part)
                                  : facesOf(positions, normals);
    for (Face& face : faces) {
      for (Vec& p : face.points) p = transformPoint(matrix, p);
      for (Vec& n : face.normals) n = normalised(transformDirection(matrix, n));
      face.normal = normalised(transformDirection(matrix, face.normal));
      shape.faces.push_back(std::move(face));
    }
    shapes.push_back(std::move(shape));
  }
  std::vector<DrawShape> kept;
  std::map<std::string, float> opacity;
  for (DrawShape& shape : shapes) {
    // Keeps one opacity for each fading object, the first one met, since drawShapes blends an
    // object as a single layer. Of shapes at 0.6, 0.6 and 0.3 under one name, the third is
    // dropped. Opaque shapes pass untouched.
    if (shape.opacity < 1.0f) {
      const auto first = opacity.emplace(shape.object, shape.opacity).first;
      if (shape.opacity != first->second) continue;
    }
    kept.push_back(std::move(shape));
  }
  return kept;
}

// Draws the rectangle between low and high at height 0, whatever their y. The grid step must be
// positive for the loops to end. Lines are counted from the low edge: from 0 to 10 in steps of 4
// they fall at 0, 4 and 8.
void drawGround(Canvas& canvas, const Camera& camera, Vec low, Vec high, double grid) {
  canvas.backgroundPolygon({camera.screen({low.x, 0, low.z}), camera.screen({high.x, 0, low.z}),
                            camera.screen({high.x, 0, high.z}), camera.screen({low.x, 0, high.z})},
                           {0.86f, 0.88f, 0.84f});
  const Colour line{0.74f, 0.76f, 0.72f};
  for (double x = low.x; x <= high.x; x += grid) {
    canvas.backgroundLine(camera.screen({x, 0, low.z}), camera.screen({x, 0, high.z}), line, 1);
  }
  for (double z = low.z; z <= high.z; z += grid) {
    canvas.backgroundLine(camera.screen({low.x, 0, z}), camera.screen({high.x, 0, z}), line, 1);
  }
}

void drawShapes(Canvas& canvas, const Camera& camera, const std::vector<DrawShape>& shapes) {
  const Vec light = normalised({-0.45, 0.8, 0.55});
  int faceNumber = 0;
  // A surface turned away from the light keeps the ambient share; one facing it squarely gets 1.
  auto lightOf = [&light](double towards) {
    return static_cast<float>(kAmbientLight + (1 - kAmbientLight) * std::max(0.0, towards));
  };
  const Colour grey = linearOf({0.75f, 0.75f, 0.75f});
  const Colour afterImage = linearOf(PlayerColours::kAfterImage);
  const Colour player1 = linearOf(PlayerColours::kPlayer1);
  auto drawTriangle = [&](const DrawShape& shape, const Face& face) {
    // The constant material of an after-image and the other players' colours tint the
    // surface's own colour, textured or not.
    Surface surface;
    surface.colour = linearOf(face.colour);
    surface.texture = face.texture;
    surface.wrapU = face.wrapU;
    surface.wrapV = face.wrapV;
    if (shape.object.starts_with("after-image")) {
      surface.tint = afterImage, surface.tintAmount = 0.6f;
    } else if (shape.object == "player 1") {
      surface.tint = player1, surface.tintAmount = 0.5f;
    } else if (shape.object.starts_with("player ") && shape.object != "player 0") {
      surface.tint = grey, surface.tintAmount = 0.5f;
    }
    std::array<ScreenPoint, 3> points;
    std::array<float, 3> lit;
    // Counter-clockwise corners: the plane's normal is the front's.
    const Vec plane =
        normalised(cross(face.points[1] - face.points[0], face.points[2] - face.points[0]));
    // Where the corner normals do not describe one surface, the plane's normal lights all three
    // corners alike and the triangle comes out flat.
    const bool smooth = smoothlyShaded(face.normals, plane);
    for (std::size_t i = 0; i < 3; ++i) {
      points[i] = camera.screen(face.points[i]);
      lit[i] = lightOf(dot(smooth ? face.normals[i] : plane, light));
    }
    // The offset keeps part numbers apart from faceNumber, which counts the inferred faces from 0.
    canvas.shadedTriangle(points, lit, face.uv, surface, 1'000'000 + face.part);
  };
  auto drawShape = [&](const DrawShape& shape) {
    for (const Face& face : shape.faces) {
      if (face.part >= 0) {
        drawTriangle(shape, face);
        continue;
      }
      std::vector<ScreenPoint> points;
      for (const Vec& p : face.points) points.push_back(camera.screen(p));
      double towards = dot(face.normal, light);
      // A band has the normal of its first vertex alone and no front, so light from either side
      // counts.
      if (face.twoSided) towards = std::fabs(towards);
      const float lit = lightOf(towards);
      const Colour base = linearOf(shape.colour);
      const Colour colour = srgbOf({base.r * lit, base.g * lit, base.b * lit});
      // The vertices of a band are not in outline order; the hull of their screen points gives a
      // polygon that can be filled.
      canvas.polygon(face.twoSided ? convexHull(points) : points, colour, faceNumber++);
    }
  };
  canvas.beginLayer();
  for (const DrawShape& shape : shapes) {
    if (shape.opacity >= 1.0f) drawShape(shape);
  }
  canvas.endLayer(1.0f);
  // Sums the depth of an object's face points over its fading shapes, to be divided by ghostPoints
  // for the mean.
  std::map<std::string, std::pair<double, float>> ghosts;  // object -> (depth sum, opacity)
  std::map<std::string, int> ghostPoints;
  for (const DrawShape& shape : shapes) {
    if (shape.opacity >= 1.0f) continue;
    for (const Face& face : shape.faces) {
      for (const Vec& p : face.points) {
        ghosts[shape.object].first += camera.view(p).z;
        ++ghostPoints[shape.object];
      }
    }
    ghosts[shape.object].second = shape.opacity;
  }
  std::vector<std::pair<double, std::string>> order;
  for (auto& [object, ghost] : ghosts) {
    // Negated so that the ascending sort puts the farthest first: mean depths 3 and 7 become -3
    // and -7, and the object at 7 is painted before the nearer one. The lower limit of 1 covers an
    // object without any points.
    order.emplace_back(-ghost.first / std::max(1, ghostPoints[object]), object);
  }
  std::sort(order.begin(), order.end());
  for (const auto& [depth, object] : order) {
    // One layer holds the whole object, so its opacity is applied once and not face by face.
    canvas.beginLayer();
    for (const DrawShape& shape : shapes) {
      if (shape.object == object) drawShape(shape);
    }
    canvas.endLayer(ghosts[object].second);
  }
}

// A full turn is 65536 units, so 16384 gives 90 degrees. When the lean is not a number, degrees is
// left as it was.
bool leanDegrees(const json& player, double& degrees) {
  const json& lean = player["lean"]["visible"];
  if (!lean.is_number()) return false;
  degrees = lean.get<double>() * 360.0 / 65536.0;
  return true;
}

}  // namespace refhost::preview
