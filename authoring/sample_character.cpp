#include "authoring/sample_character.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <optional>
#include <utility>

#include "authoring/model_file_writer.hpp"
#include "authoring/motion_file_writer.hpp"
#include "catalogue/model_slots.hpp"
#include "conventions/texture_lists.hpp"

namespace tovik::authoring {
namespace {

using Vec3 = std::array<float, 3>;

// A length on a grid of 1/64 unit. The skin's nodes stand, and its rings lie, on it, so that
// every sum of them is exact in single precision: a tool that takes the skin into the body's
// space and back (an export, then an import) gets the very same numbers again.
float onGrid(float v) { return std::round(v * 64) / 64; }
Vec3 onGrid(Vec3 v) { return {onGrid(v[0]), onGrid(v[1]), onGrid(v[2])}; }

// What a face chunk draws with: a colour, and a texture of the current list (which the colour
// multiplies) or none.
struct Material {
  Colour colour;
  std::optional<uint16_t> texture;
};

// A part's mesh: its vertices (each with its texture coordinate) and a face chunk for each
// material.
struct FacePart {
  Material material;
  std::vector<Triangle> triangles;
};
struct Mesh {
  std::vector<Vertex> vertices;
  std::vector<TextureCoordinate> coordinates;  // one per vertex
  std::vector<FacePart> parts;

  bool empty() const { return vertices.empty(); }
  bool textured() const {
    return std::any_of(parts.begin(), parts.end(),
                       [](const FacePart& part) { return part.material.texture.has_value(); });
  }
  // Adds `other`'s vertices and faces after this mesh's own.
  Mesh& add(const Mesh& other) {
    const auto base = static_cast<uint16_t>(vertices.size());
    vertices.insert(vertices.end(), other.vertices.begin(), other.vertices.end());
    coordinates.insert(coordinates.end(), other.coordinates.begin(), other.coordinates.end());
    for (FacePart part : other.parts) {
      for (Triangle& triangle : part.triangles) {
        for (uint16_t& corner : triangle) corner = static_cast<uint16_t>(corner + base);
      }
      parts.push_back(std::move(part));
    }
    return *this;
  }
};

constexpr Colour kBoots{112, 72, 40, 255};
constexpr Colour kFur{232, 128, 40, 255};
constexpr Colour kGloves{245, 245, 240, 255};
constexpr Colour kShield{170, 176, 190, 255};
// Textured faces draw their texture's own colours: white multiplies them by 1.
constexpr Colour kWhite{255, 255, 255, 255};

// The textures of every list: shirt, trousers, skin, hair.
constexpr uint16_t kShirtTexture = 0;
constexpr uint16_t kTrousersTexture = 1;
constexpr uint16_t kSkinTexture = 2;
constexpr uint16_t kHairTexture = 3;
const Material kShirtCloth{kWhite, kShirtTexture};
const Material kTrousersCloth{kWhite, kTrousersTexture};
const Material kSkinSurface{kWhite, kSkinTexture};
const Material kHairSurface{kWhite, kHairTexture};

Vec3 minus(Vec3 a, Vec3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

Vec3 unitCross(Vec3 a, Vec3 b) {
  const Vec3 c{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  const float length = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
  return {c[0] / length, c[1] / length, c[2] / length};
}

// Appends the flat quad a b c d (counter-clockwise seen from its front) as two triangles with
// four vertices of their own, so that each face keeps its own normal; the quad takes the whole
// texture, a at its top left.
void addQuad(Mesh& mesh, Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
  const Vec3 normal = unitCross(minus(b, a), minus(d, a));
  const auto first = static_cast<uint16_t>(mesh.vertices.size());
  for (const Vec3& p : {a, b, c, d}) {
    mesh.vertices.push_back(Vertex{{p[0], p[1], p[2]}, {normal[0], normal[1], normal[2]}});
  }
  mesh.coordinates.insert(mesh.coordinates.end(), {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  std::vector<Triangle>& triangles = mesh.parts.back().triangles;
  triangles.push_back({first, static_cast<uint16_t>(first + 1), static_cast<uint16_t>(first + 2)});
  triangles.push_back({first, static_cast<uint16_t>(first + 2), static_cast<uint16_t>(first + 3)});
}

// A closed six-sided solid from its bottom rectangle (y = low[1], x and z over low..high) and a
// top rectangle (y = high[1]) scaled about the centre by `topScale` in x and z: a box when the
// scale is 1, a tapered box otherwise.
Mesh taperedBox(Vec3 low, Vec3 high, Material material, float topScaleX = 1,
                float topScaleZ = 1) {
  const float cx = (low[0] + high[0]) / 2, cz = (low[2] + high[2]) / 2;
  auto corner = [&](int x, int y, int z) -> Vec3 {
    float px = x ? high[0] : low[0];
    float pz = z ? high[2] : low[2];
    if (y) {
      px = cx + (px - cx) * topScaleX;
      pz = cz + (pz - cz) * topScaleZ;
    }
    return {px, y ? high[1] : low[1], pz};
  };
  Mesh mesh;
  mesh.parts.push_back({material, {}});
  addQuad(mesh, corner(0, 1, 0), corner(0, 1, 1), corner(1, 1, 1), corner(1, 1, 0));  // top
  addQuad(mesh, corner(0, 0, 0), corner(1, 0, 0), corner(1, 0, 1), corner(0, 0, 1));  // bottom
  addQuad(mesh, corner(0, 0, 1), corner(1, 0, 1), corner(1, 1, 1), corner(0, 1, 1));  // +z
  addQuad(mesh, corner(1, 0, 0), corner(0, 0, 0), corner(0, 1, 0), corner(1, 1, 0));  // -z
  addQuad(mesh, corner(1, 0, 1), corner(1, 0, 0), corner(1, 1, 0), corner(1, 1, 1));  // +x
  addQuad(mesh, corner(0, 0, 0), corner(0, 0, 1), corner(0, 1, 1), corner(0, 1, 0));  // -x
  return mesh;
}

Mesh box(Vec3 low, Vec3 high, Material material) { return taperedBox(low, high, material); }

// The tail: a flat slab from x = 0 to x = -3 along the node's own -x axis, 2.6 wide in z and
// thinning toward its tip, closed by its sides and both ends. Its top and bottom are laid on
// cross-sections so that its outer vertices (|z| > 1) fall in the jiggle's side zone and the
// inner ones in its centre zone, and cross-sections sit on both sides of each zone's joints
// (-1.5 and -1.6, -2.2 and -2.5), so every segment of the bend holds vertices.
Mesh tail() {
  static constexpr float kAlong[] = {0.0f,  -0.5f, -1.0f,  -1.45f, -1.55f, -1.65f,
                                     -2.1f, -2.3f, -2.45f, -2.6f,  -3.0f};
  static constexpr float kAcross[] = {-1.3f, -0.45f, 0.45f, 1.3f};
  auto half = [](float x) { return 0.25f + 0.05f * x; };  // 0.25 at the root, 0.1 at the tip
  Mesh mesh;
  mesh.parts.push_back({{kFur, {}}, {}});
  constexpr std::size_t kSections = std::size(kAlong);
  constexpr std::size_t kColumns = std::size(kAcross);
  // Top and bottom: one shared vertex per cross-section and column, normal +y or -y.
  for (const float side : {1.0f, -1.0f}) {
    const auto first = static_cast<uint16_t>(mesh.vertices.size());
    for (const float x : kAlong) {
      for (const float z : kAcross) {
        mesh.vertices.push_back(Vertex{{x, side * half(x), z}, {0.0f, side, 0.0f}});
        mesh.coordinates.push_back({-x / 3, (z + 1.3f) / 2.6f});
      }
    }
    auto at = [&](std::size_t s, std::size_t c) {
      return static_cast<uint16_t>(first + s * kColumns + c);
    };
    for (std::size_t s = 0; s + 1 < kSections; ++s) {
      for (std::size_t c = 0; c + 1 < kColumns; ++c) {
        // Seen from +y, going toward -x and +z turns counter-clockwise.
        const uint16_t a = at(s, c), b = at(s, c + 1), d = at(s + 1, c), e = at(s + 1, c + 1);
        if (side > 0) {
          mesh.parts.back().triangles.push_back({a, d, e});
          mesh.parts.back().triangles.push_back({a, e, b});
        } else {
          mesh.parts.back().triangles.push_back({a, e, d});
          mesh.parts.back().triangles.push_back({a, b, e});
        }
      }
    }
  }
  for (std::size_t s = 0; s + 1 < kSections; ++s) {
    const float x0 = kAlong[s], x1 = kAlong[s + 1];
    addQuad(mesh, {x1, -half(x1), 1.3f}, {x0, -half(x0), 1.3f}, {x0, half(x0), 1.3f},
            {x1, half(x1), 1.3f});
    addQuad(mesh, {x0, -half(x0), -1.3f}, {x1, -half(x1), -1.3f}, {x1, half(x1), -1.3f},
            {x0, half(x0), -1.3f});
  }
  // Both ends, cut at the columns so that their edges meet the top's and the bottom's.
  const float tip = kAlong[kSections - 1];
  for (std::size_t c = 0; c + 1 < kColumns; ++c) {
    const float z0 = kAcross[c], z1 = kAcross[c + 1];
    addQuad(mesh, {0.0f, -half(0), z1}, {0.0f, -half(0), z0}, {0.0f, half(0), z0},
            {0.0f, half(0), z1});
    addQuad(mesh, {tip, -half(tip), z0}, {tip, -half(tip), z1}, {tip, half(tip), z1},
            {tip, half(tip), z0});
  }
  return mesh;
}

// One node of the description: placement in its parent, an optional mesh, children.
struct Part {
  std::string name;
  std::string label;  // empty: not labelled
  Vec3 position{};
  std::array<int32_t, 3> rotation{};
  Mesh model;  // empty: no model of its own
  std::vector<Part> children;
};

// The plug-in leans the torso and the head by turning them about their own x axis; a turn
// of the torso's frame whose -x axis points forward reads as a lean into the turn (one whose
// +x points forward leans out of it). So the torso is laid turned a quarter about y, which
// takes the body's -z to the torso's +x, and everything below it is laid in that turned
// frame, where a point (x, y, z) of the body is (-z, y, x).
constexpr std::array<int32_t, 3> kTorsoTurn{0, 0x4000, 0};
Vec3 inTorsoFrame(Vec3 p) { return {-p[2], p[1], p[0]}; }

// Rotation matrices of binary angles in the host's order (about x, then y, then z), column
// vectors: rotate(angles) * p.
using Rotation = std::array<std::array<double, 3>, 3>;
using Point = std::array<double, 3>;

Rotation product(const Rotation& a, const Rotation& b) {
  Rotation r{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
    }
  }
  return r;
}

Rotation transposed(const Rotation& a) {
  Rotation r{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r[i][j] = a[j][i];
  }
  return r;
}

Point rotated(const Rotation& r, const Point& p) {
  return {r[0][0] * p[0] + r[0][1] * p[1] + r[0][2] * p[2],
          r[1][0] * p[0] + r[1][1] * p[1] + r[1][2] * p[2],
          r[2][0] * p[0] + r[2][1] * p[1] + r[2][2] * p[2]};
}

constexpr double kPi = 3.14159265358979323846;

// Exact at whole quarter turns, so that the skin's vertices in the space of each node are the
// same bytes whichever C library computes them.
std::pair<double, double> sineAndCosine(int32_t angle) {
  switch (angle & 0xFFFF) {
    case 0x0000: return {0, 1};
    case 0x4000: return {1, 0};
    case 0x8000: return {0, -1};
    case 0xC000: return {-1, 0};
    default: break;
  }
  const double radians = angle * 2 * kPi / 65536;
  return {std::sin(radians), std::cos(radians)};
}

Rotation rotationOf(const std::array<int32_t, 3>& angles) {
  const auto [sx, cx] = sineAndCosine(angles[0]);
  const auto [sy, cy] = sineAndCosine(angles[1]);
  const auto [sz, cz] = sineAndCosine(angles[2]);
  const Rotation rx{{{1, 0, 0}, {0, cx, -sx}, {0, sx, cx}}};
  const Rotation ry{{{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}}};
  const Rotation rz{{{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 1}}};
  return product(rz, product(ry, rx));
}

int32_t binaryAngle(double radians) {
  return static_cast<int32_t>(std::lround(radians * 65536 / (2 * kPi)));
}

// The binary angles about x, y and z (in that order of turning) of a rotation; at a quarter
// turn about y, where only x - z is defined, x takes it all.
std::array<int32_t, 3> anglesOf(const Rotation& r) {
  const double y = std::asin(std::clamp(-r[2][0], -1.0, 1.0));
  if (std::fabs(r[2][0]) > 1 - 1e-12) {
    return {binaryAngle(std::atan2(-r[1][2], r[1][1])), binaryAngle(y), 0};
  }
  return {binaryAngle(std::atan2(r[2][1], r[2][2])), binaryAngle(y),
          binaryAngle(std::atan2(r[1][0], r[0][0]))};
}

// A turn of the torso given as the body sees it, as the torso node's own rotation.
std::array<int32_t, 3> torsoAngles(const std::array<int32_t, 3>& body) {
  return anglesOf(product(rotationOf(body), rotationOf(kTorsoTurn)));
}

// A turn of a node below the torso given as the body sees it, in the torso's turned frame.
std::array<int32_t, 3> belowTorsoAngles(const std::array<int32_t, 3>& body) {
  const Rotation turn = rotationOf(kTorsoTurn);
  return anglesOf(product(transposed(turn), product(rotationOf(body), turn)));
}

// The arms and legs are nodes without models of their own: the skin (skinTubes()) covers
// them. The hands and the feet are rigid models at their nodes.
Part arm(const std::string& side, float x, const std::string& handLabel) {
  return Part{
      "upper_arm_" + side,
      "",
      inTorsoFrame({x, 3.0f, 0.0f}),
      {},
      {},
      {Part{"forearm_" + side,
            "",
            {0.0f, -1.8f, 0.0f},
            {},
            {},
            {Part{"hand_" + side,
                  handLabel,
                  {0.0f, -1.6f, 0.0f},
                  {},
                  taperedBox({-0.34f, -0.7f, -0.22f}, {0.34f, 0.0f, 0.22f}, kSkinSurface, 0.8f,
                             0.9f),
                  {}}}}}};
}

Part leg(const std::string& side, float x, const std::string& footLabel) {
  return Part{
      "thigh_" + side,
      "",
      {x, -0.6f, 0.0f},
      {},
      {},
      {Part{"shin_" + side,
            "",
            {0.0f, -2.2f, 0.0f},
            {},
            {},
            {Part{"foot_" + side,
                  footLabel,
                  {0.0f, -2.0f, 0.0f},
                  {},
                  taperedBox({-0.4f, -0.4f, -0.3f}, {0.4f, 0.0f, 1.0f}, {kBoots, {}}, 0.8f, 0.6f),
                  {}}}}}};
}

// The head, in the torso's turned frame (forward is -x): a skull with a cap of hair and a
// nose, which shows the way the figure faces.
Mesh head() {
  Mesh skull = taperedBox({-0.85f, 0.0f, -0.9f}, {0.85f, 1.8f, 0.9f}, kSkinSurface, 0.9f, 0.9f);
  skull.add(taperedBox({-0.8f, 1.8f, -0.85f}, {0.8f, 2.1f, 0.85f}, kHairSurface, 0.8f, 0.8f));
  skull.add(box({-1.1f, 0.7f, -0.15f}, {-0.75f, 1.05f, 0.15f}, kSkinSurface));
  return skull;
}

// root (slot 0)
//   hips (slot 3)
//     torso (slot 2): head (slot 419), back (slot 23), both arms (hands: slots 11, 12)
//     both legs (feet: slots 15, 16)
//     tail root (slot 21): tail, the jiggle's node
Part body() {
  Part torso{"torso",
             "tovik_torso",
             {0.0f, 0.6f, 0.0f},
             torsoAngles({0, 0, 0}),
             {},
             {Part{"head", "tovik_head", {0.0f, 3.4f, 0.0f}, {}, head(), {}},
              // The back turns back to the body's frame, where the shield is laid: just behind
              // the torso's back (0.79 behind its axis at this height).
              Part{"back",
                   "tovik_back",
                   inTorsoFrame({0.0f, 2.0f, -0.85f}),
                   {0, -0x4000, 0},
                   {},
                   {}},
              arm("l", 1.65f, "tovik_hand_l"), arm("r", -1.65f, "tovik_hand_r")}};
  // The tail root turns the tail's -x axis to the back; the tail itself tilts it down a little.
  Part tailRoot{"tail_root",
                "tovik_tail_root",
                {0.0f, 0.0f, -0.7f},
                {0, -0x4000, 0},
                {},
                {Part{"tail", "tovik_tail", {}, {0, 0, 0x0C00}, tail(), {}}}};
  Part hips{"hips",
            "tovik_hips",
            {0.0f, 5.0f, 0.0f},
            {},
            {},
            {std::move(torso), leg("l", 0.7f, "tovik_foot_l"), leg("r", -0.7f, "tovik_foot_r"),
             std::move(tailRoot)}};
  return Part{"root", "tovik_root", {}, {}, {}, {std::move(hips)}};
}

// Where each node of the tree stands in the body at rest: body point = rotation * p + origin.
struct Placement {
  Rotation rotation;
  Point origin;
};

void placeParts(const Part& part, const Placement& parent, std::map<std::string, Placement>& out) {
  const Vec3 at = onGrid(part.position);
  const Point position{at[0], at[1], at[2]};
  const Point moved = rotated(parent.rotation, position);
  const Placement placed{product(parent.rotation, rotationOf(part.rotation)),
                         {moved[0] + parent.origin[0], moved[1] + parent.origin[1],
                          moved[2] + parent.origin[2]}};
  out[part.name] = placed;
  for (const Part& child : part.children) placeParts(child, placed, out);
}

// The skin: square tubes along the y axis of a node's rest space, one ring of four corners at
// each `along`, every corner of a ring weighted alike. The torso's tube runs up from the hips
// over the waist (hips and torso blended), each leg's from inside the hips over the hip joint
// and the knee, each arm's from the shoulder over the elbow; the arms hang free of the torso,
// so the shoulders turn rigidly.
struct Ring {
  float along;
  float halfX, halfZ;
  std::vector<std::pair<std::string, float>> weights;  // node name, weight
};
struct Tube {
  std::string frame;  // the node in whose rest space the rings stand
  std::vector<Ring> rings;
  std::vector<Material> segments;  // from ring i to i + 1; the end caps take the end segments'
};

// The closing node: the last of the tree's depth-first walk that moves part of the skin.
constexpr const char* kSkinClosingNode = "shin_r";
// Texture coordinates run one texture per this many units, round a tube and along it.
constexpr double kTextureSpan = 2.0;

std::vector<Tube> skinTubes() {
  using W = std::vector<std::pair<std::string, float>>;
  std::vector<Tube> tubes;
  tubes.push_back(Tube{"hips",
                       {{-0.6f, 1.2f, 0.7f, W{{"hips", 1.0f}}},
                        {0.2f, 1.16f, 0.68f, W{{"hips", 1.0f}}},
                        {0.6f, 1.13f, 0.7f, W{{"hips", 1.0f}}},
                        {0.95f, 1.12f, 0.74f, W{{"hips", 0.5f}, {"torso", 0.5f}}},
                        {1.5f, 1.17f, 0.76f, W{{"torso", 1.0f}}},
                        {2.6f, 1.25f, 0.79f, W{{"torso", 1.0f}}},
                        {3.8f, 1.32f, 0.825f, W{{"torso", 1.0f}}}},
                       {kTrousersCloth, kTrousersCloth, kShirtCloth, kShirtCloth, kShirtCloth,
                        kShirtCloth}});
  for (const std::string side : {"l", "r"}) {
    const std::string upper = "upper_arm_" + side, fore = "forearm_" + side;
    tubes.push_back(Tube{upper,
                         {{0.3f, 0.36f, 0.36f, W{{upper, 1.0f}}},
                          {-0.2f, 0.375f, 0.375f, W{{upper, 1.0f}}},
                          {-1.5f, 0.34f, 0.34f, W{{upper, 1.0f}}},
                          {-1.65f, 0.33f, 0.33f, W{{upper, 0.75f}, {fore, 0.25f}}},
                          {-1.8f, 0.32f, 0.32f, W{{upper, 0.5f}, {fore, 0.5f}}},
                          {-1.95f, 0.31f, 0.31f, W{{upper, 0.25f}, {fore, 0.75f}}},
                          {-2.1f, 0.305f, 0.305f, W{{fore, 1.0f}}},
                          {-3.4f, 0.26f, 0.26f, W{{fore, 1.0f}}}},
                         {kShirtCloth, kShirtCloth, kShirtCloth, kShirtCloth, kSkinSurface,
                          kSkinSurface, kSkinSurface}});
  }
  for (const std::string side : {"l", "r"}) {
    const std::string thigh = "thigh_" + side, shin = "shin_" + side;
    tubes.push_back(Tube{thigh,
                         {{0.5f, 0.42f, 0.42f, W{{"hips", 1.0f}}},
                          {0.0f, 0.415f, 0.415f, W{{"hips", 0.5f}, {thigh, 0.5f}}},
                          {-0.5f, 0.4f, 0.4f, W{{thigh, 1.0f}}},
                          {-1.9f, 0.345f, 0.345f, W{{thigh, 1.0f}}},
                          {-2.05f, 0.34f, 0.34f, W{{thigh, 0.75f}, {shin, 0.25f}}},
                          {-2.2f, 0.335f, 0.335f, W{{thigh, 0.5f}, {shin, 0.5f}}},
                          {-2.35f, 0.33f, 0.33f, W{{thigh, 0.25f}, {shin, 0.75f}}},
                          {-2.5f, 0.325f, 0.325f, W{{shin, 1.0f}}},
                          {-4.2f, 0.27f, 0.27f, W{{shin, 1.0f}}}},
                         std::vector<Material>(8, kTrousersCloth)});
  }
  return tubes;
}

struct SkinVertexDef {
  Point position;  // in the body at rest
  Point normal;
  std::vector<std::pair<std::string, float>> weights;
  TextureCoordinate coordinate;
};
struct BuiltSkin {
  std::vector<SkinVertexDef> vertices;
  std::vector<FacePart> parts;  // a face chunk per material, in order of first use
  std::map<std::string, std::vector<WeightedVertex>> entries;  // by node
};

Point sum(const Point& a, const Point& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Point difference(const Point& a, const Point& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double dot(const Point& a, const Point& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Point cross(const Point& a, const Point& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Point unit(const Point& a) {
  const double length = std::sqrt(dot(a, a));
  return {a[0] / length, a[1] / length, a[2] / length};
}

std::vector<Triangle>& trianglesFor(BuiltSkin& skin, const Material& material) {
  for (FacePart& part : skin.parts) {
    if (part.material.colour == material.colour && part.material.texture == material.texture) {
      return part.triangles;
    }
  }
  skin.parts.push_back({material, {}});
  return skin.parts.back().triangles;
}

// The quad a b c d of skin vertices as two triangles wound to face `outward` (tube space).
void addSkinQuad(std::vector<Triangle>& triangles, const std::vector<Point>& local,
                 std::array<uint16_t, 4> q, const Point& outward) {
  const Point n = cross(difference(local[q[1]], local[q[0]]), difference(local[q[3]], local[q[0]]));
  if (dot(n, outward) < 0) std::swap(q[1], q[3]);
  triangles.push_back({q[0], q[1], q[2]});
  triangles.push_back({q[0], q[2], q[3]});
}

void addTube(BuiltSkin& skin, std::vector<Point>& local, const Tube& tube,
             const std::map<std::string, Placement>& placements) {
  const Placement& frame = placements.at(tube.frame);
  auto add = [&](const Point& p, const Point& n, const Ring& ring, TextureCoordinate uv) {
    local.push_back(p);
    skin.vertices.push_back({sum(rotated(frame.rotation, p), frame.origin),
                             rotated(frame.rotation, n), ring.weights, uv});
    return static_cast<uint16_t>(skin.vertices.size() - 1);
  };
  // Corners round a ring, and the side from corner s to s + 1 facing outward[s].
  static constexpr int kSignX[4] = {-1, 1, 1, -1};
  static constexpr int kSignZ[4] = {-1, -1, 1, 1};
  static const Point kOutward[4] = {{0, 0, -1}, {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}};
  auto corner = [](const Ring& ring, int c) -> Point {
    return {kSignX[c % 4] * double(onGrid(ring.halfX)), onGrid(ring.along),
            kSignZ[c % 4] * double(onGrid(ring.halfZ))};
  };
  const std::size_t rings = tube.rings.size();
  for (int s = 0; s < 4; ++s) {
    std::vector<Point> segmentNormals;
    for (std::size_t i = 0; i + 1 < rings; ++i) {
      const Point a = corner(tube.rings[i], s), b = corner(tube.rings[i], s + 1),
                  c = corner(tube.rings[i + 1], s);
      Point n = unit(cross(difference(b, a), difference(c, a)));
      if (dot(n, kOutward[s]) < 0) n = {-n[0], -n[1], -n[2]};
      segmentNormals.push_back(n);
    }
    std::vector<std::array<uint16_t, 2>> edges;
    for (std::size_t i = 0; i < rings; ++i) {
      const Ring& ring = tube.rings[i];
      // Both neighbouring segments' normals, so the side shades smoothly along the tube.
      const Point n = unit(sum(segmentNormals[i == 0 ? 0 : i - 1],
                               segmentNormals[i + 1 == rings ? i - 1 : i]));
      const double sides[4] = {2.0 * ring.halfX, 2.0 * ring.halfZ, 2.0 * ring.halfX,
                               2.0 * ring.halfZ};
      double start = 0;
      for (int k = 0; k < s; ++k) start += sides[k];
      const auto v = static_cast<float>(std::fabs(ring.along - tube.rings[0].along) / kTextureSpan);
      edges.push_back({add(corner(ring, s), n, ring, {static_cast<float>(start / kTextureSpan), v}),
                       add(corner(ring, s + 1), n, ring,
                           {static_cast<float>((start + sides[s]) / kTextureSpan), v})});
    }
    for (std::size_t i = 0; i + 1 < rings; ++i) {
      addSkinQuad(trianglesFor(skin, tube.segments[i]), local,
                  {edges[i][0], edges[i][1], edges[i + 1][1], edges[i + 1][0]}, kOutward[s]);
    }
  }
  // The end caps, facing away from the tube.
  for (const bool first : {true, false}) {
    const Ring& ring = first ? tube.rings.front() : tube.rings.back();
    const Ring& next = first ? tube.rings[1] : tube.rings[rings - 2];
    const Point outward{0, ring.along > next.along ? 1.0 : -1.0, 0};
    std::array<uint16_t, 4> q{};
    for (int c = 0; c < 4; ++c) {
      const Point p = corner(ring, c);
      q[static_cast<std::size_t>(c)] =
          add(p, outward, ring,
              {static_cast<float>((p[0] + ring.halfX) / kTextureSpan),
               static_cast<float>((p[2] + ring.halfZ) / kTextureSpan)});
    }
    addSkinQuad(trianglesFor(skin, first ? tube.segments.front() : tube.segments.back()), local,
                q, outward);
  }
}

BuiltSkin buildSkin(const std::map<std::string, Placement>& placements) {
  BuiltSkin skin;
  std::vector<Point> local;
  for (const Tube& tube : skinTubes()) addTube(skin, local, tube, placements);
  // Each node's share of each vertex, in the node's own rest space.
  for (std::size_t i = 0; i < skin.vertices.size(); ++i) {
    const SkinVertexDef& vertex = skin.vertices[i];
    for (const auto& [node, weight] : vertex.weights) {
      const Placement& at = placements.at(node);
      const Rotation back = transposed(at.rotation);
      const Point p = rotated(back, difference(vertex.position, at.origin));
      const Point n = rotated(back, vertex.normal);
      skin.entries[node].push_back(
          WeightedVertex{static_cast<uint16_t>(i),
                         0,
                         weight,
                         {float(p[0]), float(p[1]), float(p[2])},
                         {float(n[0]), float(n[1]), float(n[2])}});
    }
  }
  return skin;
}

VertexChunk faceChunkOf(const FacePart& part, uint32_t baseVertex) {
  if (part.material.texture) {
    return texturedFaceChunk(part.material.colour, *part.material.texture, baseVertex,
                             part.triangles);
  }
  return faceChunk(part.material.colour, baseVertex, part.triangles);
}

// A node's model: its own vertices, its share of the skin, and for the closing node the skin's
// end and faces; texture coordinates when any of its faces is textured. kNone for none.
int addModel(ModelFile& file, const Mesh& mesh, const BuiltSkin* skin, const std::string& node) {
  ChunkList vertices;
  ChunkList faces;
  std::vector<TextureCoordinate> coordinates;
  bool textured = mesh.textured();
  if (!mesh.empty()) {
    vertices.chunks.push_back(vertexChunk(mesh.vertices));
    coordinates = mesh.coordinates;
    for (const FacePart& part : mesh.parts) faces.chunks.push_back(faceChunkOf(part, 0));
  }
  if (skin != nullptr) {
    const auto entries = skin->entries.find(node);
    if (entries != skin->entries.end()) vertices.chunks.push_back(weightedChunk(entries->second));
    if (node == kSkinClosingNode) {
      vertices.chunks.push_back(skinEndChunk(static_cast<uint16_t>(skin->vertices.size())));
      for (const SkinVertexDef& vertex : skin->vertices) coordinates.push_back(vertex.coordinate);
      for (const FacePart& part : skin->parts) {
        faces.chunks.push_back(faceChunkOf(part, static_cast<uint32_t>(mesh.vertices.size())));
        textured = textured || part.material.texture.has_value();
      }
    }
  }
  if (vertices.chunks.empty()) return kNone;
  if (textured) vertices.chunks.push_back(textureCoordinateChunk(coordinates));
  ChunkModelDef model;
  model.vertexChunks = file.addChunkList(std::move(vertices));
  if (!faces.chunks.empty()) model.secondChunks = file.addChunkList(std::move(faces));
  return file.addChunkModel(model);
}

// Appends `part` and its subtree in depth-first order, so node indices are the order in which
// a motion's channel-table entries pose them. Returns the part's node index.
int addParts(ModelFile& file, const Part& part, const BuiltSkin& skin,
             std::vector<const Part*>& order) {
  Node node;
  const Vec3 at = onGrid(part.position);
  node.position(at[0], at[1], at[2]);
  node.rotation(part.rotation[0], part.rotation[1], part.rotation[2]);
  node.model = addModel(file, part.model, &skin, part.name);
  const int index = file.addNode(node);
  order.push_back(&part);
  if (!part.label.empty()) file.label(part.label, Target::node(index));
  int previous = kNone;
  for (const Part& child : part.children) {
    const int childIndex = addParts(file, child, skin, order);
    if (previous == kNone) {
      file.nodes[static_cast<std::size_t>(index)].child = childIndex;
    } else {
      file.nodes[static_cast<std::size_t>(previous)].sibling = childIndex;
    }
    previous = childIndex;
  }
  return index;
}

// A model file holding one labelled node with a box: the extra models drawn at the hands and
// on the back.
NamedFile extraModel(const std::string& fileName, const std::string& label, Vec3 low, Vec3 high,
                     Colour colour) {
  ModelFile file;
  Node node;
  node.model = addModel(file, box(low, high, {colour, {}}), nullptr, label);
  file.root = file.addNode(node);
  file.label(label, Target::node(file.root));
  file.chunks.push_back(textChunk(kTagTool, "qvkit sample"));
  return NamedFile{fileName, writeModelFile(file).bytes};
}

// The textures, 64 texels a side, drawn with integer arithmetic alone so that their files are
// the same bytes on every platform. Each list's texture n dresses the same faces: 0 the shirt,
// 1 the trousers, 2 the skin of the face and the hands, 3 the hair. A model's faces are all
// textured or all plain.
constexpr uint32_t kTextureSide = 64;
using Texel = std::array<int, 3>;

// A value in [0, range) that looks random, from a texel's place.
int scatter(uint32_t x, uint32_t y, uint32_t salt, int range) {
  uint32_t h = x * 73856093u ^ y * 19349663u ^ salt * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return static_cast<int>(h % static_cast<uint32_t>(range));
}

Texel shade(Texel texel, int by) { return {texel[0] + by, texel[1] + by, texel[2] + by}; }

// Blue cloth with lighter bands round the body and a stitch line between them.
Texel shirtTexel(uint32_t x, uint32_t y) {
  if (y % 16 == 0) return {196, 212, 240};
  const Texel base = (y / 8) % 2 == 0 ? Texel{58, 110, 196} : Texel{84, 138, 216};
  return shade(base, ((x ^ y) & 1) ? -5 : 5);
}

// Slate twill: diagonal ribs, a seam every half texture.
Texel trousersTexel(uint32_t x, uint32_t y) {
  if (x % 32 == 0) return {44, 44, 58};
  return (x + y) % 6 < 2 ? Texel{84, 84, 108} : Texel{62, 62, 82};
}

Texel skinTexel(uint32_t x, uint32_t y) {
  return shade({236, 188, 150}, scatter(x, y, 1, 11) - 5);
}

// Brown hair in strands along v.
Texel hairTexel(uint32_t x, uint32_t y) {
  return shade({92, 60, 36}, (x % 4 == 0 ? -14 : 0) + scatter(x, y / 8, 5, 13) - 6);
}

// The alternate shirt: a red and yellow chequer of 16 texels.
Texel alternateShirtTexel(uint32_t x, uint32_t y) {
  const Texel base = ((x / 16) + (y / 16)) % 2 == 0 ? Texel{196, 52, 40} : Texel{236, 184, 52};
  return shade(base, ((x ^ y) & 1) ? -4 : 4);
}

// Metal: grey-blue, brushed along u, with bright bands across v (a band every `period`
// texels) and, when `panels`, dark panel lines every half texture.
Texel metalTexel(uint32_t x, uint32_t y, uint32_t period, bool panels) {
  if (panels && x % 32 == 0) return {58, 64, 78};
  const int distance = std::abs(static_cast<int>(y % period) - static_cast<int>(period / 2));
  const int brushed = scatter(0, y, 7, 9) - 4 + scatter(x, y, 3, 5) - 2;
  if (distance <= 1) return shade({232, 238, 250}, brushed);
  const int lift = 60 - 60 * distance / static_cast<int>(period / 2);
  return shade({112 + lift, 124 + lift, 146 + lift}, brushed);
}

NamedFile textureFile(refhost::TextureListKind list, std::size_t index,
                      Texel (*texel)(uint32_t, uint32_t)) {
  refhost::Image image;
  image.width = image.height = kTextureSide;
  image.rgba.reserve(kTextureSide * kTextureSide * 4);
  for (uint32_t y = 0; y < kTextureSide; ++y) {
    for (uint32_t x = 0; x < kTextureSide; ++x) {
      for (const int channel : texel(x, y)) {
        image.rgba.push_back(static_cast<uint8_t>(std::clamp(channel, 0, 255)));
      }
      image.rgba.push_back(255);
    }
  }
  return NamedFile{std::string(refhost::kTextureFolder) + "/" +
                       refhost::textureFileStem(list, index) + ".png",
                   refhost::encodePng(image)};
}

// Standard: the four textures. Alternate: another shirt only (the others fall back to
// standard's). Metal: all four.
std::vector<NamedFile> textureFiles() {
  using refhost::TextureListKind;
  return {
      textureFile(TextureListKind::standard, kShirtTexture, shirtTexel),
      textureFile(TextureListKind::standard, kTrousersTexture, trousersTexel),
      textureFile(TextureListKind::standard, kSkinTexture, skinTexel),
      textureFile(TextureListKind::standard, kHairTexture, hairTexel),
      textureFile(TextureListKind::alternate, kShirtTexture, alternateShirtTexel),
      textureFile(TextureListKind::metal, kShirtTexture,
                  [](uint32_t x, uint32_t y) { return metalTexel(x, y, 16, true); }),
      textureFile(TextureListKind::metal, kTrousersTexture,
                  [](uint32_t x, uint32_t y) { return metalTexel(x, y, 24, true); }),
      textureFile(TextureListKind::metal, kSkinTexture,
                  [](uint32_t x, uint32_t y) { return metalTexel(x, y, 32, false); }),
      textureFile(TextureListKind::metal, kHairTexture,
                  [](uint32_t x, uint32_t y) { return metalTexel(x, y, 8, false); }),
  };
}

// Keyframes of the body tree's nodes for one motion, turns by node name as the body sees them;
// nodes without keys keep their own values.
struct MotionKeys {
  uint32_t frames = 0;
  std::vector<VectorKey> hips;
  std::map<std::string, std::vector<AngleKey>> turns;
};

// How a turn that the body sees is written for a node: the torso is laid turned, and so is
// everything below it.
using Laid = std::array<int32_t, 3> (*)(const std::array<int32_t, 3>&);
Laid laidOf(const std::string& node) {
  if (node == "torso") return torsoAngles;
  for (const char* below : {"head", "back", "upper_arm_", "forearm_", "hand_"}) {
    if (node.rfind(below, 0) == 0) return belowTorsoAngles;
  }
  return nullptr;
}

NamedFile motion(const std::string& fileName, const std::vector<const Part*>& order,
                 const MotionKeys& keys) {
  MotionFile file;
  file.frameCount = keys.frames;
  file.typeFlags = 0x0003;  // position, rotation
  file.channelCount = 2;
  file.label = fileName.substr(0, fileName.find('.'));
  for (const Part* part : order) {
    MotionEntry entry{{Channel{}, Channel{}}};
    if (part->name == "hips" && !keys.hips.empty()) entry.channels[0] = vectorKeys(keys.hips);
    const auto turn = keys.turns.find(part->name);
    if (turn != keys.turns.end() && !turn->second.empty()) {
      std::vector<AngleKey> angles = turn->second;
      if (const Laid laid = laidOf(part->name)) {
        for (AngleKey& key : angles) {
          const std::array<int32_t, 3> turned = laid({key.x, key.y, key.z});
          key.x = turned[0], key.y = turned[1], key.z = turned[2];
        }
      }
      entry.channels[1] = angleKeys(angles);
    }
    file.entries.push_back(std::move(entry));
  }
  return NamedFile{fileName, writeMotionFile(file).bytes};
}

std::vector<AngleKey> swing(uint32_t quarter, int32_t angle) {
  return {{0, 0, 0, 0},
          {quarter, angle, 0, 0},
          {2 * quarter, 0, 0, 0},
          {3 * quarter, -angle, 0, 0},
          {4 * quarter, 0, 0, 0}};
}

// A knee bent `first` a quarter into the loop and `third` three quarters in, half way between
// in between (a positive turn about x takes the shin back).
std::vector<AngleKey> knee(uint32_t quarter, int32_t first, int32_t third) {
  const int32_t passing = (first + third) / 2;
  return {{0, passing, 0, 0},
          {quarter, first, 0, 0},
          {2 * quarter, passing, 0, 0},
          {3 * quarter, third, 0, 0},
          {4 * quarter, passing, 0, 0}};
}

// An elbow held bent (a negative turn about x takes the forearm forward).
std::vector<AngleKey> elbow(int32_t bend) { return {{0, -bend, 0, 0}}; }

// A loop of four steps of the hips: up to one side, down, up to the other side, down.
std::vector<VectorKey> bounce(uint32_t quarter, float sideways, float up) {
  return {{0, 0.0f, 5.0f, 0.0f},
          {quarter, sideways, 5.0f + up, 0.0f},
          {2 * quarter, 0.0f, 5.0f, 0.0f},
          {3 * quarter, -sideways, 5.0f + up, 0.0f},
          {4 * quarter, 0.0f, 5.0f, 0.0f}};
}

MotionKeys idle(float bob) {
  MotionKeys keys;
  keys.frames = 64;
  keys.hips = {{0, 0.0f, 5.0f, 0.0f}, {32, 0.0f, 5.0f - bob, 0.0f}, {64, 0.0f, 5.0f, 0.0f}};
  keys.turns["torso"] = {{0, 0, 0, 0}, {32, 0, 0x0400, 0}, {64, 0, 0, 0}};
  return keys;
}

// A gait: arms and legs swing in opposition, the knee of the leg behind bends most and the
// elbows stay bent.
MotionKeys gait(uint32_t quarter, int32_t swingAngle, int32_t kneeMost, int32_t elbowBend) {
  MotionKeys keys;
  keys.frames = 4 * quarter;
  keys.turns["upper_arm_l"] = swing(quarter, swingAngle);
  keys.turns["upper_arm_r"] = swing(quarter, -swingAngle);
  keys.turns["thigh_l"] = swing(quarter, -swingAngle);
  keys.turns["thigh_r"] = swing(quarter, swingAngle);
  keys.turns["shin_l"] = knee(quarter, 0x0400, kneeMost);
  // The right leg is behind when the left is forward.
  keys.turns["shin_r"] = knee(quarter, kneeMost, 0x0400);
  keys.turns["forearm_l"] = elbow(elbowBend);
  keys.turns["forearm_r"] = elbow(elbowBend);
  return keys;
}

// The hips move about 1.7 units per frame (a frame movement of about 0.42).
MotionKeys walk() {
  MotionKeys keys = gait(2, 0x1800, 0x2400, 0x1000);
  keys.hips = bounce(2, 2.4f, 2.4f);
  return keys;
}

// The hips move about 3.9 units per frame (a frame movement of about 0.98).
MotionKeys run(float sideways) {
  MotionKeys keys = gait(1, 0x2800, 0x3800, 0x3000);
  keys.hips = bounce(1, sideways, 2.5f);
  keys.turns["torso"] = {{0, 0x0600, 0, 0}};
  return keys;
}

// A jump with a full turn of the hips.
MotionKeys spin() {
  MotionKeys keys;
  keys.frames = 32;
  keys.hips = {{0, 0.0f, 5.0f, 0.0f}, {16, 0.0f, 8.0f, 0.0f}, {32, 0.0f, 5.0f, 0.0f}};
  keys.turns["hips"] = {
      {0, 0, 0, 0}, {8, 0, 0x4000, 0}, {16, 0, 0x8000, 0}, {24, 0, 0xC000, 0}, {32, 0, 0x10000, 0}};
  return keys;
}

// Arms raised, elbows bent, standing still.
MotionKeys hold() {
  MotionKeys keys;
  keys.frames = 16;
  keys.turns["upper_arm_l"] = {{0, -0x6000, 0, -0x1000}};
  keys.turns["upper_arm_r"] = {{0, -0x6000, 0, 0x1000}};
  keys.turns["forearm_l"] = elbow(0x2000);
  keys.turns["forearm_r"] = elbow(0x2000);
  return keys;
}

// A crouch and back up: the thighs forward, the knees bent back further, the feet kept flat,
// so that the hips come down about as far as the legs fold.
MotionKeys crouch() {
  MotionKeys keys;
  keys.frames = 20;
  keys.hips = {{0, 0.0f, 5.0f, 0.0f}, {10, 0.0f, 3.5f, 0.0f}, {20, 0.0f, 5.0f, 0.0f}};
  const std::vector<AngleKey> thigh = {{0, 0, 0, 0}, {10, -0x2800, 0, 0}, {20, 0, 0, 0}};
  const std::vector<AngleKey> shin = {{0, 0, 0, 0}, {10, 0x4800, 0, 0}, {20, 0, 0, 0}};
  const std::vector<AngleKey> foot = {{0, 0, 0, 0}, {10, -0x2000, 0, 0}, {20, 0, 0, 0}};
  for (const char* side : {"_l", "_r"}) {
    keys.turns[std::string("thigh") + side] = thigh;
    keys.turns[std::string("shin") + side] = shin;
    keys.turns[std::string("foot") + side] = foot;
    keys.turns[std::string("forearm") + side] = elbow(0x1800);
  }
  return keys;
}

// A section of the sample's lists; every animation poses the tree of slot 0.
AnimationSpec spec(int index, const char* motion, int64_t property, int64_t next,
                   float transitionSpeed, float animationSpeed) {
  AnimationSpec result;
  result.index = index;
  result.animation = motion;
  result.model = 0;
  result.property = property;
  result.nextAnimation = next;
  result.transitionSpeed = transitionSpeed;
  result.animationSpeed = animationSpeed;
  return result;
}

struct ListedMotion {
  AnimationSpec spec;
  MotionKeys keys;
};

void addList(MotionFolder& folder, std::vector<SampleAnimation>& listed,
             const std::vector<const Part*>& order, const std::vector<ListedMotion>& motions) {
  IniDocument list;
  for (const ListedMotion& entry : motions) {
    list.sections.push_back(animationSection(entry.spec));
    const std::string fileName = entry.spec.animation + ".qvanim";
    bool written = false;
    for (const NamedFile& existing : folder.motions) written = written || existing.name == fileName;
    if (!written) folder.motions.push_back(motion(fileName, order, entry.keys));
    listed.push_back(SampleAnimation{entry.spec.index, fileName,
                                     static_cast<int32_t>(entry.spec.model), entry.keys.frames});
  }
  folder.animationList = std::move(list);
}

}  // namespace

SampleCharacter sampleCharacter() {
  SampleCharacter sample;
  sample.bodyFile = "tovik_body.qv2mdl";
  sample.movingLabel = "tovik_hips";
  sample.tailLabel = "tovik_tail";

  const Part tree = body();
  std::map<std::string, Placement> placements;
  placeParts(tree, Placement{rotationOf({0, 0, 0}), {0, 0, 0}}, placements);
  const BuiltSkin skin = buildSkin(placements);
  sample.skin.closingNode = kSkinClosingNode;
  sample.skin.vertices.resize(skin.vertices.size());
  for (const auto& [node, entries] : skin.entries) {
    for (const WeightedVertex& entry : entries) {
      sample.skin.vertices[entry.skinVertex].push_back(
          {node, entry.weight, {entry.position[0], entry.position[1], entry.position[2]}});
    }
  }

  ModelFile bodyFile;
  std::vector<const Part*> order;
  bodyFile.root = addParts(bodyFile, tree, skin, order);
  bodyFile.chunks.push_back(textChunk(kTagTool, "qvkit sample"));
  bodyFile.chunks.push_back(textChunk(kTagAuthor, "tovik"));
  bodyFile.chunks.push_back(textChunk(
      kTagDescription,
      "Sample character: a boxy, textured figure with a smooth skin and a flat, jiggling tail"));
  bodyFile.chunks.push_back(
      stringListChunk(kTagAnimations, {"idle", "walk", "run", "spin", "hold", "crouch"}));
  const WrittenModelFile writtenBody = writeModelFile(bodyFile);
  sample.folder.modelFiles.push_back(NamedFile{sample.bodyFile, writtenBody.bytes});
  for (std::size_t i = 0; i < order.size(); ++i) {
    sample.bodyNodes.push_back(order[i]->name);
    sample.bodyNodeOffsets[order[i]->name] = writtenBody.nodes[i];
    if (!order[i]->label.empty()) {
      sample.fileOfLabel[order[i]->label] = sample.bodyFile;
      sample.labelOfNode[order[i]->name] = order[i]->label;
    }
  }

  const struct {
    const char* file;
    const char* label;
    Vec3 low, high;
    Colour colour;
  } extras[] = {
      {"tovik_glove_l.qv2mdl", "tovik_glove_l", {-0.4f, -0.8f, -0.4f}, {0.4f, 0.1f, 0.4f}, kGloves},
      {"tovik_glove_r.qv2mdl", "tovik_glove_r", {-0.4f, -0.8f, -0.4f}, {0.4f, 0.1f, 0.4f}, kGloves},
      {"tovik_shield.qv2mdl",
       "tovik_shield",
       {-1.0f, -1.2f, -0.35f},
       {1.0f, 1.2f, -0.05f},
       kShield},
  };
  for (const auto& extra : extras) {
    sample.folder.modelFiles.push_back(
        extraModel(extra.file, extra.label, extra.low, extra.high, extra.colour));
    sample.fileOfLabel[extra.label] = extra.file;
  }
  for (const NamedFile& file : sample.folder.modelFiles) sample.modelFiles.push_back(file.name);
  for (NamedFile& texture : textureFiles()) {
    sample.textureFiles.push_back(texture.name);
    sample.folder.extraFiles.push_back(std::move(texture));
  }

  sample.slotOfLabel = {{"tovik_root", kDefaultModelSlot},  {"tovik_torso", kLeanTorsoSlot},
                        {"tovik_hips", kJiggleMeasureSlot}, {"tovik_hand_l", kLeftHandSlot},
                        {"tovik_hand_r", kRightHandSlot},   {"tovik_glove_l", kLeftGloveSlot},
                        {"tovik_glove_r", kRightGloveSlot}, {"tovik_foot_l", kLeftFootSlot},
                        {"tovik_foot_r", kRightFootSlot},   {"tovik_tail_root", kJiggleSlot},
                        {"tovik_back", kBackSlot},          {"tovik_shield", kShieldSlot},
                        {"tovik_head", kLeanHeadSlot}};
  IniDocument slots;
  for (const auto& [label, slot] : sample.slotOfLabel) {
    slots.rootEntries.emplace_back(std::to_string(slot), label);
  }
  sample.folder.slotIni = std::move(slots);

  std::vector<ListedMotion> standard;
  standard.push_back({spec(0, "idle", 4, 0, 0.25f, 0.5f), idle(0.3f)});
  standard.push_back({spec(1, "walk", 4, 1, 0.25f, 1.0f), walk()});
  standard.push_back({spec(2, "run", 4, 2, 0.125f, 1.0f), run(3.0f)});
  standard.push_back({spec(14, "spin", 1, 0, 0.5f, 1.0f), spin()});
  standard.push_back({spec(32, "hold", 4, 32, 0.25f, 0.5f), hold()});
  standard.push_back({spec(134, "crouch", 4, 0, 0.25f, 0.75f), crouch()});
  addList(sample.folder.standard, sample.standard, order, standard);

  // The metal character is heavier: a stiffer idle, a narrower run, slower playback, and no
  // crouch (section 134 is absent, so its entry is a copy of entry 0).
  std::vector<ListedMotion> metal;
  metal.push_back({spec(0, "metal_idle", 4, 0, 0.25f, 0.5f), idle(0.1f)});
  metal.push_back({spec(1, "walk", 4, 1, 0.25f, 0.75f), walk()});
  metal.push_back({spec(2, "metal_run", 4, 2, 0.125f, 0.75f), run(2.6f)});
  metal.push_back({spec(14, "spin", 1, 0, 0.5f, 0.75f), spin()});
  metal.push_back({spec(32, "hold", 4, 32, 0.25f, 0.5f), hold()});
  addList(sample.folder.metal, sample.metal, order, metal);
  return sample;
}

SampleCharacter writeSampleCharacter(const std::filesystem::path& folder) {
  SampleCharacter sample = sampleCharacter();
  writePluginFolder(folder, sample.folder);
  return sample;
}

}  // namespace tovik::authoring
