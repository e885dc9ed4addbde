#include "authoring/sample_character.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <utility>

#include "authoring/model_file_writer.hpp"
#include "authoring/motion_file_writer.hpp"
#include "catalogue/model_slots.hpp"

namespace tovik::authoring {
namespace {

using Vec3 = std::array<float, 3>;

// A part's mesh: its vertices and a face chunk for each colour.
struct FacePart {
  Colour colour;
  std::vector<Triangle> triangles;
};
struct Mesh {
  std::vector<Vertex> vertices;
  std::vector<FacePart> parts;

  bool empty() const { return vertices.empty(); }
  // Adds `other`'s vertices and faces after this mesh's own.
  Mesh& add(const Mesh& other) {
    const auto base = static_cast<uint16_t>(vertices.size());
    vertices.insert(vertices.end(), other.vertices.begin(), other.vertices.end());
    for (FacePart part : other.parts) {
      for (Triangle& triangle : part.triangles) {
        for (uint16_t& corner : triangle) corner = static_cast<uint16_t>(corner + base);
      }
      parts.push_back(std::move(part));
    }
    return *this;
  }
};

constexpr Colour kSkin{236, 188, 150, 255};
constexpr Colour kShirt{58, 110, 196, 255};
constexpr Colour kTrousers{64, 64, 84, 255};
constexpr Colour kBoots{112, 72, 40, 255};
constexpr Colour kHair{92, 60, 36, 255};
constexpr Colour kFur{232, 128, 40, 255};
constexpr Colour kGloves{245, 245, 240, 255};
constexpr Colour kShield{170, 176, 190, 255};

Vec3 minus(Vec3 a, Vec3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

Vec3 unitCross(Vec3 a, Vec3 b) {
  const Vec3 c{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  const float length = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
  return {c[0] / length, c[1] / length, c[2] / length};
}

// Appends the flat quad a b c d (counter-clockwise seen from its front) as two triangles with
// four vertices of their own, so that each face keeps its own normal.
void addQuad(Mesh& mesh, Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
  const Vec3 normal = unitCross(minus(b, a), minus(d, a));
  const auto first = static_cast<uint16_t>(mesh.vertices.size());
  for (const Vec3& p : {a, b, c, d}) {
    mesh.vertices.push_back(Vertex{{p[0], p[1], p[2]}, {normal[0], normal[1], normal[2]}});
  }
  std::vector<Triangle>& triangles = mesh.parts.back().triangles;
  triangles.push_back({first, static_cast<uint16_t>(first + 1), static_cast<uint16_t>(first + 2)});
  triangles.push_back({first, static_cast<uint16_t>(first + 2), static_cast<uint16_t>(first + 3)});
}

// A closed six-sided solid from its bottom rectangle (y = low[1], x and z over low..high) and a
// top rectangle (y = high[1]) scaled about the centre by `topScale` in x and z: a box when the
// scale is 1, a tapered box otherwise.
Mesh taperedBox(Vec3 low, Vec3 high, Colour colour, float topScaleX = 1, float topScaleZ = 1) {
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
  mesh.parts.push_back({colour, {}});
  addQuad(mesh, corner(0, 1, 0), corner(0, 1, 1), corner(1, 1, 1), corner(1, 1, 0));  // top
  addQuad(mesh, corner(0, 0, 0), corner(1, 0, 0), corner(1, 0, 1), corner(0, 0, 1));  // bottom
  addQuad(mesh, corner(0, 0, 1), corner(1, 0, 1), corner(1, 1, 1), corner(0, 1, 1));  // +z
  addQuad(mesh, corner(1, 0, 0), corner(0, 0, 0), corner(0, 1, 0), corner(1, 1, 0));  // -z
  addQuad(mesh, corner(1, 0, 1), corner(1, 0, 0), corner(1, 1, 0), corner(1, 1, 1));  // +x
  addQuad(mesh, corner(0, 0, 0), corner(0, 0, 1), corner(0, 1, 1), corner(0, 1, 0));  // -x
  return mesh;
}

Mesh box(Vec3 low, Vec3 high, Colour colour) { return taperedBox(low, high, colour); }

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
  mesh.parts.push_back({kFur, {}});
  constexpr std::size_t kSections = std::size(kAlong);
  constexpr std::size_t kColumns = std::size(kAcross);
  // Top and bottom: one shared vertex per cross-section and column, normal +y or -y.
  for (const float side : {1.0f, -1.0f}) {
    const auto first = static_cast<uint16_t>(mesh.vertices.size());
    for (const float x : kAlong) {
      for (const float z : kAcross) {
        mesh.vertices.push_back(Vertex{{x, side * half(x), z}, {0.0f, side, 0.0f}});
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
  Mesh model;  // empty: no model
  std::vector<Part> children;
};

int addMesh(ModelFile& file, const Mesh& mesh) {
  ChunkList faces;
  for (const FacePart& part : mesh.parts)
    faces.chunks.push_back(faceChunk(part.colour, 0, part.triangles));
  return file.addChunkModel(mesh.vertices, std::move(faces));
}

// Appends `part` and its subtree in depth-first order, so node indices are the order in which
// a motion's channel-table entries pose them. Returns the part's node index.
int addParts(ModelFile& file, const Part& part, std::vector<const Part*>& order) {
  Node node;
  node.position(part.position[0], part.position[1], part.position[2]);
  node.rotation(part.rotation[0], part.rotation[1], part.rotation[2]);
  if (!part.model.empty()) node.model = addMesh(file, part.model);
  const int index = file.addNode(node);
  order.push_back(&part);
  if (!part.label.empty()) file.label(part.label, Target::node(index));
  int previous = kNone;
  for (const Part& child : part.children) {
    const int childIndex = addParts(file, child, order);
    if (previous == kNone) {
      file.nodes[static_cast<std::size_t>(index)].child = childIndex;
    } else {
      file.nodes[static_cast<std::size_t>(previous)].sibling = childIndex;
    }
    previous = childIndex;
  }
  return index;
}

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

constexpr double kPi = 3.14159265358979323846;

Rotation rotationOf(const std::array<int32_t, 3>& angles) {
  const double x = angles[0] * 2 * kPi / 65536, y = angles[1] * 2 * kPi / 65536,
               z = angles[2] * 2 * kPi / 65536;
  const Rotation rx{{{1, 0, 0}, {0, std::cos(x), -std::sin(x)}, {0, std::sin(x), std::cos(x)}}};
  const Rotation ry{{{std::cos(y), 0, std::sin(y)}, {0, 1, 0}, {-std::sin(y), 0, std::cos(y)}}};
  const Rotation rz{{{std::cos(z), -std::sin(z), 0}, {std::sin(z), std::cos(z), 0}, {0, 0, 1}}};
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

Part arm(const std::string& side, float x, const std::string& handLabel) {
  return Part{
      "upper_arm_" + side,
      "",
      inTorsoFrame({x, 3.0f, 0.0f}),
      {},
      taperedBox({-0.33f, -1.8f, -0.33f}, {0.33f, 0.0f, 0.33f}, kShirt, 1.15f, 1.15f),
      {Part{"forearm_" + side,
            "",
            {0.0f, -1.8f, 0.0f},
            {},
            taperedBox({-0.26f, -1.6f, -0.26f}, {0.26f, 0.0f, 0.26f}, kSkin, 1.2f, 1.2f),
            {Part{"hand_" + side,
                  handLabel,
                  {0.0f, -1.6f, 0.0f},
                  {},
                  taperedBox({-0.34f, -0.7f, -0.22f}, {0.34f, 0.0f, 0.22f}, kSkin, 0.8f, 0.9f),
                  {}}}}}};
}

Part leg(const std::string& side, float x, const std::string& footLabel) {
  return Part{
      "thigh_" + side,
      "",
      {x, -0.6f, 0.0f},
      {},
      taperedBox({-0.32f, -2.2f, -0.32f}, {0.32f, 0.0f, 0.32f}, kTrousers, 1.3f, 1.3f),
      {Part{"shin_" + side,
            "",
            {0.0f, -2.2f, 0.0f},
            {},
            taperedBox({-0.27f, -2.0f, -0.27f}, {0.27f, 0.0f, 0.27f}, kTrousers, 1.25f, 1.25f),
            {Part{"foot_" + side,
                  footLabel,
                  {0.0f, -2.0f, 0.0f},
                  {},
                  taperedBox({-0.4f, -0.4f, -0.3f}, {0.4f, 0.0f, 1.0f}, kBoots, 0.8f, 0.6f),
                  {}}}}}};
}

// The head, in the torso's turned frame (forward is -x): a skull with a cap of hair and a
// nose, which shows the way the figure faces.
Mesh head() {
  Mesh skull = taperedBox({-0.85f, 0.0f, -0.9f}, {0.85f, 1.8f, 0.9f}, kSkin, 0.9f, 0.9f);
  skull.add(taperedBox({-0.8f, 1.8f, -0.85f}, {0.8f, 2.1f, 0.85f}, kHair, 0.8f, 0.8f));
  skull.add(box({-1.1f, 0.7f, -0.15f}, {-0.75f, 1.05f, 0.15f}, kSkin));
  return skull;
}

// root (slot 0)
//   hips (slot 3)
//     torso (slot 2): head (slot 419), back (slot 23), both arms (hands: slots 11, 12)
//     both legs (feet: slots 15, 16)
//     tail root (slot 21): tail, the jiggle's node
Part body() {
  // The torso's mesh in its turned frame: broad at the shoulders (the body's x, the frame's z).
  Part torso{"torso",
             "tovik_torso",
             {0.0f, 0.6f, 0.0f},
             torsoAngles({0, 0, 0}),
             taperedBox({-0.75f, 0.0f, -1.1f}, {0.75f, 3.2f, 1.1f}, kShirt, 1.1f, 1.2f),
             {Part{"head", "tovik_head", {0.0f, 3.4f, 0.0f}, {}, head(), {}},
              // The back turns back to the body's frame, where the shield is laid.
              Part{"back", "tovik_back", inTorsoFrame({0.0f, 2.0f, -0.8f}), {0, 0x4000, 0}, {}, {}},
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
            taperedBox({-1.2f, -0.6f, -0.7f}, {1.2f, 0.6f, 0.7f}, kTrousers, 0.95f, 0.95f),
            {std::move(torso), leg("l", 0.7f, "tovik_foot_l"), leg("r", -0.7f, "tovik_foot_r"),
             std::move(tailRoot)}};
  return Part{"root", "tovik_root", {}, {}, {}, {std::move(hips)}};
}

// A model file holding one labelled node with a box: the extra models drawn at the hands and
// on the back.
NamedFile extraModel(const std::string& fileName, const std::string& label, Vec3 low, Vec3 high,
                     Colour colour) {
  ModelFile file;
  Node node;
  node.model = addMesh(file, box(low, high, colour));
  file.root = file.addNode(node);
  file.label(label, Target::node(file.root));
  file.chunks.push_back(textChunk(kTagTool, "qvkit sample"));
  return NamedFile{fileName, writeModelFile(file).bytes};
}

// Keyframes of the body tree's nodes for one motion; nodes without keys keep their own values.
struct MotionKeys {
  uint32_t frames = 0;
  std::vector<VectorKey> hips;
  std::vector<AngleKey> torso, upperArmL, upperArmR, thighL, thighR, hipsTurn;
};

NamedFile motion(const std::string& fileName, const std::vector<const Part*>& order,
                 const MotionKeys& keys) {
  MotionFile file;
  file.frameCount = keys.frames;
  file.typeFlags = 0x0003;  // position, rotation
  file.channelCount = 2;
  file.label = fileName.substr(0, fileName.find('.'));
  for (const Part* part : order) {
    MotionEntry entry{{Channel{}, Channel{}}};
    // Keys are written as the body sees the turn; the torso and its arms are laid turned.
    auto rotation = [&](std::vector<AngleKey> angles,
                        std::array<int32_t, 3> (*laid)(const std::array<int32_t, 3>&) = nullptr) {
      if (angles.empty()) return;
      if (laid != nullptr) {
        for (AngleKey& key : angles) {
          const std::array<int32_t, 3> turned = laid({key.x, key.y, key.z});
          key.x = turned[0], key.y = turned[1], key.z = turned[2];
        }
      }
      entry.channels[1] = angleKeys(angles);
    };
    if (part->name == "hips") {
      if (!keys.hips.empty()) entry.channels[0] = vectorKeys(keys.hips);
      rotation(keys.hipsTurn);
    } else if (part->name == "torso") {
      rotation(keys.torso, torsoAngles);
    } else if (part->name == "upper_arm_l") {
      rotation(keys.upperArmL, belowTorsoAngles);
    } else if (part->name == "upper_arm_r") {
      rotation(keys.upperArmR, belowTorsoAngles);
    } else if (part->name == "thigh_l") {
      rotation(keys.thighL);
    } else if (part->name == "thigh_r") {
      rotation(keys.thighR);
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
  keys.torso = {{0, 0, 0, 0}, {32, 0, 0x0400, 0}, {64, 0, 0, 0}};
  return keys;
}

// The hips move about 1.7 units per frame (a frame movement of about 0.42).
MotionKeys walk() {
  MotionKeys keys;
  keys.frames = 8;
  keys.hips = bounce(2, 2.4f, 2.4f);
  keys.upperArmL = swing(2, 0x1800);
  keys.upperArmR = swing(2, -0x1800);
  keys.thighL = swing(2, -0x1800);
  keys.thighR = swing(2, 0x1800);
  return keys;
}

// The hips move about 3.9 units per frame (a frame movement of about 0.98).
MotionKeys run(float sideways) {
  MotionKeys keys;
  keys.frames = 4;
  keys.hips = bounce(1, sideways, 2.5f);
  keys.upperArmL = swing(1, 0x2800);
  keys.upperArmR = swing(1, -0x2800);
  keys.thighL = swing(1, -0x2800);
  keys.thighR = swing(1, 0x2800);
  keys.torso = {{0, 0x0600, 0, 0}};
  return keys;
}

// A jump with a full turn of the hips.
MotionKeys spin() {
  MotionKeys keys;
  keys.frames = 32;
  keys.hips = {{0, 0.0f, 5.0f, 0.0f}, {16, 0.0f, 8.0f, 0.0f}, {32, 0.0f, 5.0f, 0.0f}};
  keys.hipsTurn = {
      {0, 0, 0, 0}, {8, 0, 0x4000, 0}, {16, 0, 0x8000, 0}, {24, 0, 0xC000, 0}, {32, 0, 0x10000, 0}};
  return keys;
}

// Arms raised, standing still.
MotionKeys hold() {
  MotionKeys keys;
  keys.frames = 16;
  keys.upperArmL = {{0, -0x6000, 0, -0x1000}};
  keys.upperArmR = {{0, -0x6000, 0, 0x1000}};
  return keys;
}

// A crouch and back up.
MotionKeys crouch() {
  MotionKeys keys;
  keys.frames = 20;
  keys.hips = {{0, 0.0f, 5.0f, 0.0f}, {10, 0.0f, 3.5f, 0.0f}, {20, 0.0f, 5.0f, 0.0f}};
  keys.thighL = {{0, 0, 0, 0}, {10, -0x2000, 0, 0}, {20, 0, 0, 0}};
  keys.thighR = keys.thighL;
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
  ModelFile bodyFile;
  std::vector<const Part*> order;
  bodyFile.root = addParts(bodyFile, tree, order);
  bodyFile.chunks.push_back(textChunk(kTagTool, "qvkit sample"));
  bodyFile.chunks.push_back(textChunk(kTagAuthor, "tovik"));
  bodyFile.chunks.push_back(
      textChunk(kTagDescription, "Sample character: a boxy figure with a flat, jiggling tail"));
  bodyFile.chunks.push_back(
      stringListChunk(kTagAnimations, {"idle", "walk", "run", "spin", "hold", "crouch"}));
  const WrittenModelFile writtenBody = writeModelFile(bodyFile);
  sample.folder.modelFiles.push_back(NamedFile{sample.bodyFile, writtenBody.bytes});
  for (std::size_t i = 0; i < order.size(); ++i) {
    sample.bodyNodes.push_back(order[i]->name);
    sample.bodyNodeOffsets[order[i]->name] = writtenBody.nodes[i];
    if (!order[i]->label.empty()) sample.fileOfLabel[order[i]->label] = sample.bodyFile;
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
