// preview TRACE --frame N --out PICTURE.png [--width W] [--height H] [--yaw DEG] [--pitch DEG]
//
// Renders one frame of a scenario trace (docs/scenarios.md) as a picture: every draw record's
// vertices through its matrix, seen orthographically from the given yaw and pitch and fitted to
// the picture. Faces come from the vertex lists: four consecutive vertices with one normal are
// a quad (a box face); the vertices of a list that do not form such runs are taken in runs of
// sixteen, eight apart, each drawn as its convex outline (the sample's tail, a ribbon of eight
// vertices a cross-section). Colours say what a draw is: each player its own, the jiggle's
// working copy green, the extra models gold; after-images are pale and translucent with the
// opacity their constant material gives (alpha + 1). Exit status: 0 written, 1 the trace or
// the frame cannot be read or the picture cannot be written, 2 a usage error.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "refhost/preview/canvas.hpp"

namespace {

using nlohmann::json;
using refhost::preview::Canvas;
using refhost::preview::Colour;
using refhost::preview::ScreenPoint;

constexpr double kPi = 3.14159265358979323846;

struct Options {
  std::string trace;
  std::string out;
  // Below zero means not given; parseArguments insists on 0 or more, which makes --frame
  // compulsory.
  int frame = -1;
  int width = 1280;
  int height = 800;
  double yaw = 25;
  double pitch = 14;
};

struct Vec {
  double x = 0, y = 0, z = 0;
};

Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// A zero vector comes back unchanged, which avoids dividing by zero.
Vec normalised(Vec v) {
  const double length = std::sqrt(dot(v, v));
  return length > 0 ? Vec{v.x / length, v.y / length, v.z / length} : v;
}

// Row vectors through a row-major matrix, as the host transforms them.
Vec transformPoint(const std::vector<float>& m, Vec p) {
  // The matrix needs at least 15 elements, with the translation in 12 to 14. The fourth column is
  // ignored, so there is no perspective divide.
  return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12],
          p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
          p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}
// Leaves the translation out, since a normal turns with its model but does not move. A scaling
// matrix changes the length, so the caller normalises the result.
Vec transformDirection(const std::vector<float>& m, Vec d) {
  return {d.x * m[0] + d.y * m[4] + d.z * m[8], d.x * m[1] + d.y * m[5] + d.z * m[9],
          d.x * m[2] + d.y * m[6] + d.z * m[10]};
}

// The camera: turned by yaw about y, then tilted down by pitch; looks along -z of its frame.
struct Camera {
  double yawCos, yawSin, pitchCos, pitchSin;
  // Set by main once it has measured the scene through view(), which does not use them. screen()
  // gives fitted positions only after that.
  double scale = 1, offsetX = 0, offsetY = 0;

  Camera(double yaw, double pitch)
      : yawCos(std::cos(yaw * kPi / 180)),
        yawSin(std::sin(yaw * kPi / 180)),
        pitchCos(std::cos(pitch * kPi / 180)),
        pitchSin(std::sin(pitch * kPi / 180)) {}

  // Gives the position across, the position up and the depth, where a smaller depth is nearer.
  // With yaw and pitch 0 the point (0, 0, 5) has depth -5, in front of the origin. With pitch 90
  // the point (1, 2, 3) becomes (1, -3, -2): seen from above, height is nearness.
  Vec view(Vec p) const {
    const double x = p.x * yawCos - p.z * yawSin;
    const double z = p.x * yawSin + p.z * yawCos;
    const double y = p.y * pitchCos - z * pitchSin;
    const double depth = -(p.y * pitchSin + z * pitchCos);
    return {x, y, depth};
  }
  // Subtracts the upward coordinate because picture rows count downwards. The depth is passed on
  // unscaled.
  ScreenPoint screen(Vec p) const {
    const Vec v = view(p);
    return {static_cast<float>(offsetX + v.x * scale), static_cast<float>(offsetY - v.y * scale),
            static_cast<float>(v.z)};
  }
};

// The points of a one-sided face run round its outline. Those of a two-sided face may be in any
// order, because drawing takes their convex hull.
struct Face {
  std::vector<Vec> points;
  Vec normal;
  bool twoSided = false;
};

// One draw record, with its faces already in world space. An opacity below 1 is what marks it as
// translucent in the later passes.
struct DrawShape {
  std::string object;
  std::vector<Face> faces;
  Colour colour;
  float opacity = 1;
};

// Faces of one vertex list in model space, as the file header comment describes.
std::vector<Face> facesOf(const std::vector<Vec>& positions, const std::vector<Vec>& normals) {
  std::vector<Face> faces;
  std::vector<Vec> loose;
  std::vector<Vec> looseNormals;
  std::size_t i = 0;
  // Compares the squared distance, so normals count as equal when they differ by less than 0.0001
  // in length.
  auto sameNormal = [&](std::size_t a, std::size_t b) {
    const Vec d = normals[a] - normals[b];
    return dot(d, d) < 1e-8;
  };
  while (i < positions.size()) {
    // The window moves by four after a quad and by one otherwise, so quads need not start at a
    // multiple of four. Normals A A A A B C D D D D give a quad, two loose vertices and another
    // quad.
    if (i + 4 <= positions.size() && sameNormal(i, i + 1) && sameNormal(i, i + 2) &&
        sameNormal(i, i + 3)) {
      // The last two vertices are swapped because the list holds them in strip order: (0,0),
      // (1,0), (0,1), (1,1) becomes a walk round the square instead of a crossed outline.
      faces.push_back({{positions[i], positions[i + 1], positions[i + 3], positions[i + 2]},
                       normals[i],
                       false});
      i += 4;
    } else {
      loose.push_back(positions[i]);
      looseNormals.push_back(normals[i]);
      ++i;
    }
  }
  // Neighbouring runs share eight vertices, so the ribbon has no gaps: 24 loose vertices give 0 to
  // 15 and 8 to 23. Each face is lit by the normal of its first vertex.
  for (std::size_t start = 0; start < loose.size(); start += 8) {
    const std::size_t end = std::min(loose.size(), start + 16);
    faces.push_back({std::vector<Vec>(loose.begin() + static_cast<std::ptrdiff_t>(start),
                                      loose.begin() + static_cast<std::ptrdiff_t>(end)),
                     looseNormals[start], true});
    // Stops once a run reaches the end; otherwise 24 vertices would add a third face made of the
    // last cross-section alone.
    if (end == loose.size()) break;
  }
  return faces;
}

std::vector<Vec> vectors(const json& list) {
  std::vector<Vec> result;
  for (const json& v : list)
    result.push_back({v[0].get<double>(), v[1].get<double>(), v[2].get<double>()});
  return result;
}

// The first match wins, so the order counts: a draw of player 0 whose model starts with "jiggle/"
// is green, not blue, and an after-image is pale whatever its model or pass.
Colour colourOf(const json& draw) {
  const std::string object = draw["object"].get<std::string>();
  const std::string model = draw["model"].is_string() ? draw["model"].get<std::string>() : "";
  if (object.starts_with("after-image")) return {0.72f, 0.78f, 1.0f};
  if (model.starts_with("jiggle/")) return {0.30f, 0.85f, 0.35f};
  if (draw["pass"] == "extra") return {0.96f, 0.78f, 0.22f};
  if (object == "player 0") return {0.30f, 0.52f, 0.90f};
  if (object == "player 1") return {0.92f, 0.45f, 0.32f};
  return {0.75f, 0.75f, 0.75f};
}

// Andrew's monotone chain on the screen points.
std::vector<ScreenPoint> convexHull(std::vector<ScreenPoint> points) {
  // The chain needs the points sorted by x, then y; both passes below walk this order.
  std::sort(points.begin(), points.end(), [](const ScreenPoint& a, const ScreenPoint& b) {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
  });
  if (points.size() < 3) return points;
  auto cross = [](const ScreenPoint& o, const ScreenPoint& a, const ScreenPoint& b) {
    // Twice the signed area of the triangle. Popping at zero as well as below drops repeated
    // points and those along an edge: (1,0) goes when (2,0) follows (0,0) and (1,0).
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  };
  std::vector<ScreenPoint> hull(2 * points.size());
  std::size_t k = 0;
  for (const ScreenPoint& p : points) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0) --k;
    hull[k++] = p;
  }
  // Walks back from the last point but one to close the other side. The bound `lower` protects the
  // finished first chain, including its end point, from being popped.
  for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  // The return walk ends on the starting point, so the last entry repeats the first and is
  // dropped.
  hull.resize(k - 1);
  return hull;
}

// Takes one bare word, the trace, and options that each consume the following word. False means a
// usage error; fields set before the failure keep their new values.
bool parseArguments(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (!word.starts_with("--")) {
      if (!options.trace.empty()) return false;
      options.trace = word;
      continue;
    }
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    // Parses by the type of the target field, and the whole word must be used: "12x" is refused,
    // and so is "+12", because from_chars takes no plus sign.
    auto number = [&value](auto& into) {
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), into);
      return error == std::errc() && end == value.data() + value.size();
    };
    bool valid = true;
    if (word == "--frame")
      valid = number(options.frame);
    else if (word == "--out")
      options.out = value;
    else if (word == "--width")
      valid = number(options.width) && options.width >= 64;
    else if (word == "--height")
      valid = number(options.height) && options.height >= 64;
    else if (word == "--yaw")
      valid = number(options.yaw);
    else if (word == "--pitch")
      valid = number(options.pitch);
    else
      return false;
    if (!valid) return false;
  }
  return !options.trace.empty() && !options.out.empty() && options.frame >= 0;
}

// The lean counts 65536 to a full turn, so 8192 reads "LEAN +45.0 DEG". A null lean is reported as
// none rather than as zero.
std::string leanText(const json& player) {
  const json& lean = player["lean"]["visible"];
  if (lean.is_null()) return "NO LEAN";
  char text[32];
  std::snprintf(text, sizeof text, "LEAN %+.1f DEG", lean.get<double>() * 360.0 / 65536.0);
  return text;
}

}  // namespace

// Works in passes that depend on each other: collect the draws in world space, drop the repeated
// after-image draws, fit the camera to what is left, then paint the ground, figures and labels.
// Nothing may call camera.screen() before the fit.
int main(int argc, char** argv) {
  Options options;
  if (!parseArguments(argc, argv, options)) {
    std::cerr << "usage: preview TRACE --frame N --out PICTURE.png [--width W] [--height H] "
                 "[--yaw DEG] [--pitch DEG]\n";
    return 2;
  }
  std::ifstream in(options.trace, std::ios::binary);
  // With exceptions off a syntax error yields a discarded value. A file that did not open ends up
  // there too, since an empty stream is no JSON document.
  const json trace = json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (trace.is_discarded() || !trace.contains("frames")) {
    std::cerr << "preview: " << options.trace << " is not a trace\n";
    return 1;
  }
  const json* frame = nullptr;
  for (const json& candidate : trace["frames"]) {
    // The search runs on to the end, so the last of several frames with the same number is used.
    if (candidate["frame"] == options.frame) frame = &candidate;
  }
  if (frame == nullptr) {
    std::cerr << "preview: the trace has no frame " << options.frame << "\n";
    return 1;
  }
  const json& models = trace["models"];

  // Every draw as faces in world space.
  std::vector<DrawShape> shapes;
  for (const json& draw : (*frame)["draws"]) {
    std::vector<Vec> positions, normals;
    // Vertices recorded with the draw itself take precedence over those of its model.
    if (draw.contains("vertices")) {
      positions = vectors(draw["vertices"]);
      normals = vectors(draw["normals"]);
    } else if (draw["model"].is_string()) {
      const std::string id = draw["model"].get<std::string>();
      // Models are keyed by the part of the id before any '|': "a|b" looks up "a", and an id
      // without one is used whole.
      const auto model = models.find(id.substr(0, id.find('|')));
      if (model == models.end()) continue;
      positions = vectors((*model)["vertices"]);
      normals = vectors((*model)["normals"]);
    }
    // facesOf indexes the normals by vertex position, so the two lists must have equal length.
    // This also guarantees that each kept shape has at least one point.
    if (positions.empty() || positions.size() != normals.size()) continue;
    std::vector<float> matrix;
    for (const json& value : draw["matrix"]) matrix.push_back(value.get<float>());
    DrawShape shape;
    shape.object = draw["object"].get<std::string>();
    shape.colour = colourOf(draw);
    if (draw["constantMaterial"].is_array()) {
      // An alpha of -0.4 gives 0.6, while 0 or more gives an opaque draw.
      shape.opacity = std::clamp(draw["constantMaterial"][0].get<float>() + 1.0f, 0.0f, 1.0f);
    }
    for (Face face : facesOf(positions, normals)) {
      for (Vec& p : face.points) p = transformPoint(matrix, p);
      face.normal = normalised(transformDirection(matrix, face.normal));
      shape.faces.push_back(std::move(face));
    }
    shapes.push_back(std::move(shape));
  }
  // An after-image is drawn by its main routine and by its display routine, faded one step
  // between them; the picture keeps the draws at the opacity of its first.
  {
    std::vector<DrawShape> kept;
    std::map<std::string, float> opacity;
    for (DrawShape& shape : shapes) {
      if (shape.opacity < 1.0f) {
        // emplace leaves an existing entry alone, so the map holds the opacity of each object's
        // first translucent draw. Opacities 0.6, 0.6 and 0.5 for one object keep the first two
        // draws.
        const auto first = opacity.emplace(shape.object, shape.opacity).first;
        if (shape.opacity != first->second) continue;
      }
      kept.push_back(std::move(shape));
    }
    shapes = std::move(kept);
  }

  // Fit the picture to everything drawn, leaving room for the labels.
  Camera camera(options.yaw, options.pitch);
  // The limits start inverted so that the first point replaces them all.
  double minX = 1e30, maxX = -1e30, minY = 1e30, maxY = -1e30;
  Vec worldMin{1e30, 1e30, 1e30}, worldMax{-1e30, -1e30, -1e30};
  for (const DrawShape& shape : shapes) {
    for (const Face& face : shape.faces) {
      for (const Vec& p : face.points) {
        // Measured with view(), as the scale and offsets that screen() needs come from these
        // limits.
        const Vec v = camera.view(p);
        minX = std::min(minX, v.x), maxX = std::max(maxX, v.x);
        minY = std::min(minY, v.y), maxY = std::max(maxY, v.y);
        worldMin = {std::min(worldMin.x, p.x), std::min(worldMin.y, p.y),
                    std::min(worldMin.z, p.z)};
        worldMax = {std::max(worldMax.x, p.x), std::max(worldMax.y, p.y),
                    std::max(worldMax.z, p.z)};
      }
    }
  }
  Canvas canvas(options.width, options.height, 2);
  canvas.fillBackground({0.80f, 0.86f, 0.94f}, {0.97f, 0.97f, 0.95f});
  // With nothing drawn the limits are still inverted, so a fixed box stands in and the ground is
  // still painted.
  if (shapes.empty()) {
    minX = minY = -10;
    maxX = maxY = 10;
    worldMin = {-10, 0, -10};
    worldMax = {10, 10, 10};
  }
  const double top = 70, bottom = 40, side = 40;
  // The tighter direction decides, which keeps the proportions. At 1280 by 800 the room is 1200 by
  // 690, so a 20 by 20 scene gets min(60, 34.5) = 34.5. The floor of 1e-6 avoids dividing by zero
  // for a flat scene.
  camera.scale = std::min((options.width - 2 * side) / std::max(1e-6, maxX - minX),
                          (options.height - top - bottom) / std::max(1e-6, maxY - minY));
  // Puts the middle of the scene in the middle of the free area. The y term is added because
  // screen() subtracts the scaled coordinate.
  camera.offsetX = options.width / 2.0 - camera.scale * (minX + maxX) / 2;
  camera.offsetY = top + (options.height - top - bottom) / 2.0 + camera.scale * (minY + maxY) / 2;

  // The ground (y = 0) with a grid of 5 units under the figures.
  const double margin = 12;
  // Rounded outwards to multiples of 5, so the grid lines keep their world positions whatever is
  // drawn: a minimum of -10 gives floor(-22 / 5) * 5 = -25.
  const double gx0 = std::floor((worldMin.x - margin) / 5) * 5,
               gx1 = std::ceil((worldMax.x + margin) / 5) * 5;
  const double gz0 = std::floor((worldMin.z - margin) / 5) * 5,
               gz1 = std::ceil((worldMax.z + margin) / 5) * 5;
  canvas.backgroundPolygon({camera.screen({gx0, 0, gz0}), camera.screen({gx1, 0, gz0}),
                            camera.screen({gx1, 0, gz1}), camera.screen({gx0, 0, gz1})},
                           {0.86f, 0.88f, 0.84f});
  for (double x = gx0; x <= gx1; x += 5) {
    canvas.backgroundLine(camera.screen({x, 0, gz0}), camera.screen({x, 0, gz1}),
                          {0.74f, 0.76f, 0.72f}, 1);
  }
  for (double z = gz0; z <= gz1; z += 5) {
    canvas.backgroundLine(camera.screen({gx0, 0, z}), camera.screen({gx1, 0, z}),
                          {0.74f, 0.76f, 0.72f}, 1);
  }

  // Points from the scene towards the light, so a face turned to it has a positive dot product.
  const Vec light = normalised({-0.45, 0.8, 0.55});
  // Runs on across all shapes and layers, so no two polygons share a number.
  int faceNumber = 0;
  auto drawShape = [&](const DrawShape& shape) {
    for (const Face& face : shape.faces) {
      std::vector<ScreenPoint> points;
      for (const Vec& p : face.points) points.push_back(camera.screen(p));
      double lit = dot(face.normal, light);
      // A ribbon is seen from either side, so the sign of its normal must not darken it.
      if (face.twoSided) lit = std::fabs(lit);
      // Shade runs from 0.42 for faces turned away from the light to 1 for those facing it.
      const float shade = static_cast<float>(0.42 + 0.58 * std::max(0.0, lit));
      const Colour colour{shape.colour.r * shade, shape.colour.g * shade, shape.colour.b * shade};
      // The hull is taken after projection, because the outline of a ribbon depends on the view.
      canvas.polygon(face.twoSided ? convexHull(points) : points, colour, faceNumber++);
    }
  };
  // Opaque figures first, then each translucent after-image from the farthest to the nearest.
  canvas.beginLayer();
  for (const DrawShape& shape : shapes) {
    if (shape.opacity >= 1.0f) drawShape(shape);
  }
  canvas.endLayer(1.0f);
  std::map<std::string, std::pair<double, float>> ghosts;  // object -> (mean depth, opacity)
  std::map<std::string, int> ghostPoints;
  for (const DrawShape& shape : shapes) {
    if (shape.opacity >= 1.0f) continue;
    for (const Face& face : shape.faces) {
      for (const Vec& p : face.points) {
        // Sums the depths here; the division by the point count follows when the order is built.
        ghosts[shape.object].first += camera.view(p).z;
        ++ghostPoints[shape.object];
      }
    }
    ghosts[shape.object].second = shape.opacity;
  }
  std::vector<std::pair<double, std::string>> order;
  // The mean depth is negated so that an ascending sort puts the farthest first: depths 30 and 10
  // sort as -30, -10.
  for (auto& [object, ghost] : ghosts)
    order.emplace_back(-ghost.first / ghostPoints[object], object);
  std::sort(order.begin(), order.end());
  // Each after-image has a layer of its own, closed with the one opacity that its translucent
  // draws share after the filtering above.
  for (const auto& [depth, object] : order) {
    canvas.beginLayer();
    for (const DrawShape& shape : shapes) {
      if (shape.object == object) drawShape(shape);
    }
    canvas.endLayer(ghosts[object].second);
  }

  // Labels: the frame, each player's lean above its head, a legend.
  const Colour ink{0.1f, 0.1f, 0.16f};
  canvas.text(static_cast<int>(side), 18,
              "FRAME " + std::to_string(options.frame) + "   " +
                  std::to_string((*frame)["afterImages"].size()) + " LIVE AFTER-IMAGES",
              ink, 3);
  for (const json& player : (*frame)["players"]) {
    const std::string name = "player " + std::to_string(player["index"].get<int>());
    // Looks for the highest point on the picture, which is the smallest y.
    double headX = 0, headY = 1e30;
    bool found = false;
    for (const DrawShape& shape : shapes) {
      if (shape.object != name) continue;
      for (const Face& face : shape.faces) {
        for (const Vec& p : face.points) {
          const ScreenPoint s = camera.screen(p);
          if (s.y < headY) headX = s.x, headY = s.y;
          found = true;
        }
      }
    }
    // A player without a shape of exactly its name in this frame gets no label.
    if (!found) continue;
    std::string label = name + "  " + leanText(player);
    if (player["jiggle"].is_object()) {
      char jiggle[48];
      std::snprintf(jiggle, sizeof jiggle, "  JIGGLE SPEED %.2f",
                    player["jiggle"]["speed"].get<double>());
      label += jiggle;
    }
    const int width = Canvas::textWidth(label, 2);
    // Centred over the head but kept 4 pixels inside the picture: at width 1280 a label 200 wide
    // starts between 4 and 1076.
    const int x = std::clamp(static_cast<int>(headX) - width / 2, 4, options.width - width - 4);
    // Never above row 60, which leaves the frame line at the top uncovered.
    const int y = std::max(60, static_cast<int>(headY) - 30);
    canvas.swatch(x - 6, y - 5, width + 10, 24, {1, 1, 1}, 0.8f);
    canvas.text(x, y, label, ink, 2);
  }
  // These colours repeat the ones in colourOf and must change together with them.
  const struct {
    const char* text;
    Colour colour;
    float opacity;
  } legend[] = {{"PLAYER 0", {0.30f, 0.52f, 0.90f}, 1},
                {"PLAYER 1", {0.92f, 0.45f, 0.32f}, 1},
                {"JIGGLE COPY (BENT TAIL)", {0.30f, 0.85f, 0.35f}, 1},
                {"EXTRA MODELS", {0.96f, 0.78f, 0.22f}, 1},
                {"AFTER-IMAGES (FADING)", {0.72f, 0.78f, 1.0f}, 0.5f}};
  int y = options.height - 30;
  int x = static_cast<int>(side);
  for (const auto& entry : legend) {
    canvas.swatch(x, y, 18, 18, entry.colour, entry.opacity);
    canvas.text(x + 26, y + 2, entry.text, ink, 2);
    x += 26 + Canvas::textWidth(entry.text, 2) + 28;
  }

  if (!canvas.writePng(options.out)) {
    std::cerr << "preview: cannot write " << options.out << "\n";
    return 1;
  }
  std::cout << "preview: frame " << options.frame << " of " << options.trace << " -> "
            << options.out << "\n";
  return 0;
}
