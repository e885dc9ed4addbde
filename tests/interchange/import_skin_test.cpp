// A skinned glTF scene imported and drawn by the real plug-in in the reference host: every
// vertex of every closed skin, as drawn, against linear-blend skinning computed here from the
// glTF alone (each joint's world matrix at the frame posed, times its inverse bind matrix,
// times the vertex, weighted). The host's placement of the character is taken from the draw of
// the tree's root, which the animation leaves at rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "conventions/texture_lists.hpp"
#include "interchange/geometry.hpp"
#include "interchange/gltf_reading.hpp"
#include "interchange/interchange.hpp"
#include "tests/interchange/scene_builder.hpp"
#include "tests/tools/run_process.hpp"

namespace tovik::interchange::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr double kTurn = 2 * 3.14159265358979323846;
constexpr int kRings = 7;  // rings of four corners at y = 0 .. 6
constexpr int kFiveInfluenceRing = 3;

// The chain: joint j at (0, 1.5, 0) above joint j - 1, each turned by its animation about one
// axis. Angles step by whole binary units per frame (30 x 100 units over 30 frames), so the
// host's keys hold them exactly.
struct Joint {
  const char* name;
  Vec3 translation;
  int axis;      // 0 x, 1 y, 2 z
  double units;  // binary angle at frame 30 (0 at frames 0 and 60)
};
const Joint kJoints[] = {{"rig", {0, 0.5, 0}, 2, 0},
                         {"bone1", {0, 1.5, 0}, 2, 3000},
                         {"bone2", {0, 1.5, 0}, 0, -2400},
                         {"bone3", {0, 1.5, 0}, 2, 4200},
                         {"bone4", {0, 1.5, 0}, 0, 1800}};
constexpr int kJointCount = 5;

Quat axisQuat(int axis, double units) {
  const double half = 0.5 * units * kTurn / 65536;
  Quat q{0, 0, 0, std::cos(half)};
  q[static_cast<std::size_t>(axis)] = std::sin(half);
  return q;
}

// The mesh was bound in a space of its own: turned and moved from where the joints rest.
const Mat4 kBind = matrixFromTrs({0.3, 0, 1}, axisQuat(1, 4000), {1, 1, 1});

struct Skin {
  std::vector<float> positions;
  std::vector<uint8_t> joints0, joints1;
  std::vector<float> weights0, weights1;
  std::vector<uint32_t> triangles;
};

// A square tube along y; ring r weighs on the joints below and above its height, and one ring
// on five joints at once.
Skin tube() {
  Skin skin;
  for (int ring = 0; ring < kRings; ++ring) {
    for (int corner = 0; corner < 4; ++corner) {
      const double x = (corner & 1) ? 0.4 : -0.4;
      const double z = (corner & 2) ? 0.4 : -0.4;
      const Vec3 p{x, double(ring), z};
      for (double value : p) skin.positions.push_back(static_cast<float>(value));
      if (ring == kFiveInfluenceRing) {
        skin.joints0.insert(skin.joints0.end(), {2, 0, 1, 3});
        skin.weights0.insert(skin.weights0.end(), {0.3f, 0.1f, 0.25f, 0.2f});
        skin.joints1.insert(skin.joints1.end(), {4, 0, 0, 0});
        skin.weights1.insert(skin.weights1.end(), {0.15f, 0, 0, 0});
        continue;
      }
      // Joint j rests at height 0.5 + 1.5 j.
      const double place = std::clamp((ring - 0.5) / 1.5, 0.0, 4.0);
      const auto low = static_cast<uint8_t>(std::min(3.0, std::floor(place)));
      const auto high = static_cast<uint8_t>(low + 1);
      const auto share = static_cast<float>(place - low);
      skin.joints0.insert(skin.joints0.end(), {low, high, 0, 0});
      skin.weights0.insert(skin.weights0.end(), {1 - share, share, 0, 0});
      skin.joints1.insert(skin.joints1.end(), {0, 0, 0, 0});
      skin.weights1.insert(skin.weights1.end(), {0, 0, 0, 0});
    }
  }
  const uint32_t order[4] = {0, 1, 3, 2};
  for (uint32_t ring = 0; ring + 1 < kRings; ++ring) {
    for (int k = 0; k < 4; ++k) {
      const uint32_t a = 4 * ring + order[k];
      const uint32_t b = 4 * ring + order[(k + 1) % 4];
      skin.triangles.insert(skin.triangles.end(), {a, b, b + 4, a, b + 4, a + 4});
    }
  }
  return skin;
}

// The joints' rest worlds: translations only, up the chain.
std::array<Mat4, kJointCount> restWorlds() {
  std::array<Mat4, kJointCount> worlds;
  Mat4 parent = kIdentityMatrix;
  for (int j = 0; j < kJointCount; ++j) {
    parent = multiply(parent, matrixFromTrs(kJoints[j].translation, kIdentityQuat, {1, 1, 1}));
    worlds[static_cast<std::size_t>(j)] = parent;
  }
  return worlds;
}

// The joints' worlds at a motion frame, from the animation's keys (0 at frames 0 and 60, the
// joint's angle at 30, linear between).
std::array<Mat4, kJointCount> posedWorlds(double frame) {
  const double phase = std::fmod(frame, 60.0);
  const double share = phase <= 30 ? phase / 30 : (60 - phase) / 30;
  std::array<Mat4, kJointCount> worlds;
  Mat4 parent = kIdentityMatrix;
  for (int j = 0; j < kJointCount; ++j) {
    const Quat q = axisQuat(kJoints[j].axis, kJoints[j].units * share);
    parent = multiply(parent, matrixFromTrs(kJoints[j].translation, q, {1, 1, 1}));
    worlds[static_cast<std::size_t>(j)] = parent;
  }
  return worlds;
}

tinygltf::Model skinnedScene(const Skin& skin) {
  SceneBuilder scene;
  int parent = -1;
  std::vector<int> joints;
  for (const Joint& joint : kJoints) {
    parent = scene.node(joint.name, parent);
    scene.at(parent).translation = {joint.translation[0], joint.translation[1],
                                    joint.translation[2]};
    joints.push_back(parent);
  }
  // The skinned mesh hangs from a moved and turned node, which glTF says does not apply.
  const int holder = scene.node("holder", joints[0]);
  scene.at(holder).translation = {5, 0, 0};
  scene.at(holder).rotation = {0, 0, 0.3826834, 0.9238795};
  std::vector<float> positions;
  for (std::size_t v = 0; v < skin.positions.size(); v += 3) {
    // Stored in the bind space: the inverse bind matrices take it back to the joints.
    const Vec3 p = transformPoint(
        inverseAffine(kBind), {skin.positions[v], skin.positions[v + 1], skin.positions[v + 2]});
    for (double value : p) positions.push_back(static_cast<float>(value));
  }
  const int mesh = scene.mesh(positions, skin.triangles, {}, 0);
  auto& primitive = scene.document.meshes[static_cast<std::size_t>(mesh)].primitives[0];
  // Textured: u around the tube, v along it; the image in the buffer, the sampler clamping v.
  std::vector<float> coordinates;
  for (std::size_t v = 0; v < skin.positions.size() / 3; ++v) {
    coordinates.push_back(static_cast<float>(v % 4) / 4);
    coordinates.push_back(static_cast<float>(v / 4) / (kRings - 1));
  }
  primitive.attributes["TEXCOORD_0"] = scene.floats(coordinates, TINYGLTF_TYPE_VEC2);
  {
    refhost::Image image;
    image.width = 4;
    image.height = 2;
    image.rgba.assign(4 * 2 * 4, 200);
    const std::vector<uint8_t> png = refhost::encodePng(image);
    const int view = scene.bytes4(png);
    tinygltf::Image gltfImage;
    gltfImage.bufferView = scene.document.accessors[static_cast<std::size_t>(view)].bufferView;
    gltfImage.mimeType = "image/png";
    scene.document.accessors.pop_back();
    scene.document.images.push_back(gltfImage);
    tinygltf::Sampler sampler;
    sampler.wrapT = TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE;
    scene.document.samplers.push_back(sampler);
    tinygltf::Texture texture;
    texture.source = 0;
    texture.sampler = 0;
    scene.document.textures.push_back(texture);
    tinygltf::Material material;
    material.pbrMetallicRoughness.baseColorTexture.index = 0;
    material.pbrMetallicRoughness.baseColorFactor = {0.5, 0.5, 0.5, 1};
    scene.document.materials.push_back(material);
  }
  primitive.attributes["JOINTS_0"] = scene.bytes4(skin.joints0);
  primitive.attributes["WEIGHTS_0"] = scene.floats(skin.weights0, TINYGLTF_TYPE_VEC4);
  primitive.attributes["JOINTS_1"] = scene.bytes4(skin.joints1);
  primitive.attributes["WEIGHTS_1"] = scene.floats(skin.weights1, TINYGLTF_TYPE_VEC4);
  tinygltf::Skin gltfSkin;
  gltfSkin.joints = joints;
  std::vector<float> bind;
  const auto rest = restWorlds();
  for (const Mat4& world : rest) {
    for (double value : multiply(inverseAffine(world), kBind)) {
      bind.push_back(static_cast<float>(value));
    }
  }
  gltfSkin.inverseBindMatrices = scene.floats(bind, TINYGLTF_TYPE_MAT4);
  scene.document.skins.push_back(gltfSkin);
  scene.at(scene.node("skin", holder, mesh)).skin = 0;
  for (int j = 1; j < kJointCount; ++j) {
    std::vector<float> values;
    for (double share : {0.0, 1.0, 0.0}) {
      for (double c : axisQuat(kJoints[j].axis, kJoints[j].units * share)) {
        values.push_back(static_cast<float>(c));
      }
    }
    scene.channel("idle", joints[static_cast<std::size_t>(j)], "rotation", {0, 0.5f, 1.0f}, values);
  }
  return scene.document;
}

// The skinning of vertex v at a frame, from the glTF's own data: the four largest weights of
// its eight, renormalised (the host holds four).
Vec3 blended(const Skin& skin, std::size_t v, const std::array<Mat4, kJointCount>& worlds) {
  const auto rest = restWorlds();
  std::vector<std::pair<double, int>> influences;
  for (std::size_t k = 0; k < 4; ++k) {
    if (skin.weights0[4 * v + k] > 0)
      influences.push_back({skin.weights0[4 * v + k], skin.joints0[4 * v + k]});
    if (skin.weights1[4 * v + k] > 0)
      influences.push_back({skin.weights1[4 * v + k], skin.joints1[4 * v + k]});
  }
  std::sort(influences.rbegin(), influences.rend());
  influences.resize(std::min<std::size_t>(influences.size(), 4));
  double sum = 0;
  for (const auto& influence : influences) sum += influence.first;
  const Vec3 bound =
      transformPoint(inverseAffine(kBind),
                     {skin.positions[3 * v], skin.positions[3 * v + 1], skin.positions[3 * v + 2]});
  Vec3 out{0, 0, 0};
  for (const auto& [weight, joint] : influences) {
    const auto j = static_cast<std::size_t>(joint);
    const Mat4 inverseBind = multiply(inverseAffine(rest[j]), kBind);
    out = add(out, scaled(transformPoint(multiply(worlds[j], inverseBind), bound), weight / sum));
  }
  return out;
}

Mat4 matrixOf(const json& values) {
  Mat4 m;
  for (std::size_t i = 0; i < 16; ++i) m[i] = values[i].get<double>();
  return m;
}

class ImportedSkinHost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = fs::temp_directory_path() /
            ("tovik-imported-skin-" + std::to_string(std::random_device{}()));
    ImportOptions options;
    options.scale = 1.0f;
    result_ = new ImportResult(importDocument(skinnedScene(tube()), options));
    if (result_->report.refused()) return;
    writeCharacter(root_ / "plugin", result_->character);
    const fs::path scenario = root_ / "stand.json";
    std::ofstream(scenario) << R"({"description": "player 0 plays entry 0 throughout",
                                   "frames": 75, "players": [{"index": 0}]})";
    const fs::path trace = root_ / "stand.trace.json";
    const tovik::testing::ProcessResult run = tovik::testing::runProcess(
        {REFHOST_PROGRAM, TOVIK_PLUGIN_LIBRARY, (root_ / "plugin").string(), "--scenario",
         scenario.string(), "--trace", trace.string()});
    output_ = run.output;
    exitCode_ = run.exitCode;
    std::ifstream in(trace, std::ios::binary);
    trace_ = new json(json::parse(in, nullptr, false));
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    delete result_;
    delete trace_;
  }

  static fs::path root_;
  static ImportResult* result_;
  static json* trace_;
  static std::string output_;
  static int exitCode_;
};
fs::path ImportedSkinHost::root_;
ImportResult* ImportedSkinHost::result_ = nullptr;
json* ImportedSkinHost::trace_ = nullptr;
std::string ImportedSkinHost::output_;
int ImportedSkinHost::exitCode_ = -1;

TEST_F(ImportedSkinHost, TheImportKeepsTheSkinAndCountsTheFifthInfluence) {
  ASSERT_FALSE(result_->report.refused());
  EXPECT_TRUE(result_->report.has("skins"));
  EXPECT_FALSE(result_->report.has("skin-rigid"));
  EXPECT_FALSE(result_->report.has("skin-weights"));
  bool counted = false;
  for (const Diagnostic& finding : result_->report.findings) {
    if (finding.code == "skin-influences") {
      counted = finding.message.rfind("4 skinned vertices", 0) == 0;
    }
  }
  EXPECT_TRUE(counted) << "the five-influence ring's 4 vertices";
  // Every influence weight as stored: the fifth dropped, the four renormalised.
  const Skin skin = tube();
  const Node* closing = nullptr;
  for (const Node& node : result_->character.models.at(0).nodes) {
    if (node.mesh && node.mesh->skin) closing = &node;
  }
  ASSERT_NE(closing, nullptr);
  EXPECT_EQ(closing->label, "bone4");  // the last joint of the walk that the skin weighs on
  ASSERT_EQ(closing->mesh->skin->vertices.size(), skin.positions.size() / 3);
  const auto& ring = closing->mesh->skin->vertices[4 * kFiveInfluenceRing];
  ASSERT_EQ(ring.size(), 4u);
  EXPECT_NEAR(ring[0].weight, 0.3 / 0.9, 1e-6);
  EXPECT_NEAR(ring[3].weight, 0.15 / 0.9, 1e-6);
}

TEST_F(ImportedSkinHost, EveryDrawnVertexIsTheGltfsOwnSkinning) {
  ASSERT_FALSE(result_->report.refused());
  ASSERT_EQ(exitCode_, 0) << output_;
  ASSERT_TRUE(trace_->is_object());
  const Skin skin = tube();
  const std::size_t count = skin.positions.size() / 3;
  int compared = 0;
  double largest = 0;
  double turned = 0;  // how far the tip moved from rest, to show the pose bends
  for (const json& frame : (*trace_)["frames"]) {
    double motionFrame = -1;
    for (const json& player : frame["players"]) {
      if (player["index"] == 0) motionFrame = player["motionFrame"].get<double>();
    }
    std::map<std::string, Mat4> rootOf;  // by pass: the draw of the tree's root
    for (const json& draw : frame["draws"]) {
      if (draw["object"] != "player 0" || !draw["node"].is_string()) continue;
      const std::string pass = draw["pass"].get<std::string>();
      if (draw["node"] == "rig") rootOf[pass] = matrixOf(draw["matrix"]);
      if (!draw.contains("skin") || !draw["skin"]["closed"].get<bool>()) continue;
      EXPECT_EQ(draw["skin"]["skippedChunks"], 0);
      EXPECT_EQ(draw["skin"]["droppedInfluences"], 0);
      ASSERT_EQ(rootOf.count(pass), 1u) << "the root is drawn before the skin closes";
      ASSERT_EQ(draw["vertices"].size(), count);
      // The host's placement: its root draw over the root's glTF world (at rest).
      const Mat4 placement = multiply(rootOf[pass], inverseAffine(restWorlds()[0]));
      const auto worlds = posedWorlds(motionFrame);
      const Mat4 drawMatrix = matrixOf(draw["matrix"]);
      Vec3 low{1e30, 1e30, 1e30}, high{-1e30, -1e30, -1e30};
      std::vector<Vec3> expected(count);
      for (std::size_t v = 0; v < count; ++v) {
        expected[v] = transformPoint(placement, blended(skin, v, worlds));
        for (std::size_t c = 0; c < 3; ++c) {
          low[c] = std::min(low[c], expected[v][c]);
          high[c] = std::max(high[c], expected[v][c]);
        }
      }
      const double size = length(subtract(high, low));
      for (std::size_t v = 0; v < count; ++v) {
        const json& d = draw["vertices"][v];
        const Vec3 drawn = transformPoint(
            drawMatrix, {d[0].get<double>(), d[1].get<double>(), d[2].get<double>()});
        largest = std::max(largest, length(subtract(drawn, expected[v])) / size);
      }
      const Vec3 restTip = transformPoint(placement, blended(skin, count - 1, restWorlds()));
      turned = std::max(turned, length(subtract(expected[count - 1], restTip)) / size);
      ++compared;
    }
  }
  RecordProperty("compared", compared);
  RecordProperty("largestErrorPerMillion", static_cast<int>(largest * 1e6));
  EXPECT_GT(compared, 60);
  EXPECT_LT(largest, 1e-4);
  EXPECT_GT(turned, 0.05);
}

// The skin's texture as the host loaded and drew it: the file in the standard list, the closing
// model's coordinates one per skin vertex as the glTF gives them, its faces textured with the
// sampler's wraps, and every draw of it naming the file.
TEST_F(ImportedSkinHost, TheHostDrawsTheSkinWithItsTexture) {
  ASSERT_FALSE(result_->report.refused());
  ASSERT_TRUE(trace_->is_object());
  const json& textures = (*trace_)["textures"];
  ASSERT_EQ(textures["standard"].size(), 1u);
  EXPECT_EQ(textures["standard"][0]["file"], "system/toviktex/standard_0.png");
  EXPECT_EQ(textures["standard"][0]["width"], 4);
  EXPECT_EQ(textures["standard"][0]["height"], 2);
  const json& model = (*trace_)["models"]["bone4/model"];
  ASSERT_TRUE(model.is_object());
  const std::size_t count = tube().positions.size() / 3;
  ASSERT_EQ(model["uvs"].size(), count);
  for (std::size_t v = 0; v < count; ++v) {
    EXPECT_NEAR(model["uvs"][v][0].get<double>(), static_cast<double>(v % 4) / 4, 1e-6);
    EXPECT_NEAR(model["uvs"][v][1].get<double>(), static_cast<double>(v / 4) / (kRings - 1), 1e-6);
  }
  ASSERT_EQ(model["faces"].size(), 1u);
  EXPECT_EQ(model["faces"][0]["texture"], 0);
  EXPECT_EQ(model["faces"][0]["wrap"], json::array({"repeat", "clampToEdge"}));
  // The factor 0.5, linear, stored sRGB-encoded.
  EXPECT_EQ(model["faces"][0]["colour"][0], 188);
  int textured = 0;
  for (const json& frame : (*trace_)["frames"]) {
    for (const json& draw : frame["draws"]) {
      if (draw["model"] != "bone4/model" || !draw.contains("faceTextures")) continue;
      EXPECT_EQ(draw["faceTextures"][0]["file"], "system/toviktex/standard_0.png");
      ++textured;
    }
  }
  EXPECT_GT(textured, 60);
}

// The public skinned sample of Debian's assimp-testmodels: its own nodes, skin and animation
// evaluated here from the loaded file (glTF's rules: LINEAR keys, rotations by slerp), against
// every vertex the host draws, within the same 1e-4 of its size (its keys resampled at whole
// frames and its angles rounded to binary units by the import stay well inside it).
#ifdef _WIN32
// Wine reaches the build machine's paths through drive Z:.
constexpr const char* kPublicSkin = "Z:/usr/share/assimp/models/glTF2/simple_skin/simple_skin.gltf";
#else
constexpr const char* kPublicSkin = "/usr/share/assimp/models/glTF2/simple_skin/simple_skin.gltf";
#endif

struct Sampled {
  std::vector<double> times;
  std::vector<double> values;
  int components = 0;
  std::string path;
  int node = -1;
};

std::vector<double> sampleAt(const Sampled& s, double t) {
  const auto n = static_cast<std::size_t>(s.components);
  std::size_t k = 0;
  while (k + 1 < s.times.size() && s.times[k + 1] <= t) ++k;
  if (t <= s.times.front() || k + 1 >= s.times.size()) {
    const std::size_t at = t <= s.times.front() ? 0 : s.times.size() - 1;
    return {s.values.begin() + static_cast<std::ptrdiff_t>(at * n),
            s.values.begin() + static_cast<std::ptrdiff_t>(at * n + n)};
  }
  const double share = (t - s.times[k]) / (s.times[k + 1] - s.times[k]);
  std::vector<double> out(n);
  if (s.path == "rotation") {
    const Quat a{s.values[k * 4], s.values[k * 4 + 1], s.values[k * 4 + 2], s.values[k * 4 + 3]};
    const Quat b{s.values[k * 4 + 4], s.values[k * 4 + 5], s.values[k * 4 + 6],
                 s.values[k * 4 + 7]};
    const Quat q = slerp(a, b, share);
    return {q[0], q[1], q[2], q[3]};
  }
  for (std::size_t c = 0; c < n; ++c) {
    out[c] = s.values[k * n + c] * (1 - share) + s.values[(k + 1) * n + c] * share;
  }
  return out;
}

// Every node's world at time t.
std::vector<Mat4> worldsAt(const tinygltf::Model& document, const std::vector<Sampled>& channels,
                           double t) {
  std::vector<Mat4> local(document.nodes.size());
  for (std::size_t i = 0; i < document.nodes.size(); ++i) {
    const tinygltf::Node& node = document.nodes[i];
    Vec3 translation{0, 0, 0}, scale{1, 1, 1};
    Quat rotation = kIdentityQuat;
    if (node.translation.size() == 3)
      translation = {node.translation[0], node.translation[1], node.translation[2]};
    if (node.scale.size() == 3) scale = {node.scale[0], node.scale[1], node.scale[2]};
    if (node.rotation.size() == 4)
      rotation = {node.rotation[0], node.rotation[1], node.rotation[2], node.rotation[3]};
    for (const Sampled& channel : channels) {
      if (channel.node != static_cast<int>(i)) continue;
      const std::vector<double> v = sampleAt(channel, t);
      if (channel.path == "translation") translation = {v[0], v[1], v[2]};
      if (channel.path == "scale") scale = {v[0], v[1], v[2]};
      if (channel.path == "rotation") rotation = normalizedQuat({v[0], v[1], v[2], v[3]});
    }
    local[i] = matrixFromTrs(translation, rotation, scale);
  }
  std::vector<Mat4> world(document.nodes.size(), kIdentityMatrix);
  std::vector<int> parent(document.nodes.size(), -1);
  for (std::size_t i = 0; i < document.nodes.size(); ++i) {
    for (int child : document.nodes[i].children)
      parent[static_cast<std::size_t>(child)] = static_cast<int>(i);
  }
  for (std::size_t i = 0; i < document.nodes.size(); ++i) {
    Mat4 m = local[i];
    for (int at = parent[i]; at >= 0; at = parent[static_cast<std::size_t>(at)]) {
      m = multiply(local[static_cast<std::size_t>(at)], m);
    }
    world[i] = m;
  }
  return world;
}

TEST(ImportedPublicSkin, TheHostDrawsItAsItsOwnSkinningDoes) {
  if (!fs::exists(kPublicSkin)) GTEST_SKIP() << kPublicSkin << " is not installed";
  tinygltf::TinyGLTF loader;
  tinygltf::Model document;
  std::string error, warning;
  ASSERT_TRUE(loader.LoadASCIIFromFile(&document, &error, &warning, kPublicSkin)) << error;
  // The skinned primitive, its joints and inverse bind matrices, the animation's channels.
  const tinygltf::Node* skinned = nullptr;
  for (const tinygltf::Node& node : document.nodes) {
    if (node.skin >= 0 && node.mesh >= 0) skinned = &node;
  }
  ASSERT_NE(skinned, nullptr);
  const tinygltf::Primitive& primitive =
      document.meshes[static_cast<std::size_t>(skinned->mesh)].primitives.at(0);
  const tinygltf::Skin& skin = document.skins[static_cast<std::size_t>(skinned->skin)];
  std::vector<double> positions, joints, weights, bind;
  std::string problem;
  ASSERT_TRUE(readAccessor(document, primitive.attributes.at("POSITION"), 3, positions, problem));
  ASSERT_TRUE(readAccessor(document, primitive.attributes.at("JOINTS_0"), 4, joints, problem));
  ASSERT_TRUE(readAccessor(document, primitive.attributes.at("WEIGHTS_0"), 4, weights, problem));
  ASSERT_TRUE(readAccessor(document, skin.inverseBindMatrices, 16, bind, problem));
  std::vector<Sampled> channels;
  for (const tinygltf::AnimationChannel& channel : document.animations.at(0).channels) {
    const tinygltf::AnimationSampler& sampler =
        document.animations[0].samplers[static_cast<std::size_t>(channel.sampler)];
    Sampled s;
    s.path = channel.target_path;
    s.node = channel.target_node;
    s.components = s.path == "rotation" ? 4 : 3;
    ASSERT_TRUE(readAccessor(document, sampler.input, 1, s.times, problem));
    ASSERT_TRUE(readAccessor(document, sampler.output, s.components, s.values, problem));
    channels.push_back(s);
  }
  const std::size_t count = positions.size() / 3;

  const fs::path root =
      fs::temp_directory_path() / ("tovik-public-skin-" + std::to_string(std::random_device{}()));
  ImportOptions options;
  options.scale = 1.0f;
  const ImportResult result = importFile(kPublicSkin, options);
  ASSERT_FALSE(result.report.refused());
  EXPECT_TRUE(result.report.has("skins"));
  EXPECT_FALSE(result.report.has("skin-rigid"));
  writeCharacter(root / "plugin", result.character);
  std::ofstream(root / "stand.json") << R"({"description": "player 0 plays entry 0",
                                           "frames": 150, "players": [{"index": 0}]})";
  const tovik::testing::ProcessResult run = tovik::testing::runProcess(
      {REFHOST_PROGRAM, TOVIK_PLUGIN_LIBRARY, (root / "plugin").string(), "--scenario",
       (root / "stand.json").string(), "--trace", (root / "trace.json").string()});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::ifstream in(root / "trace.json", std::ios::binary);
  const json trace = json::parse(in, nullptr, false);
  std::error_code ignored;
  fs::remove_all(root, ignored);
  ASSERT_TRUE(trace.is_object());

  int compared = 0;
  double largest = 0;
  double moved = 0;  // how far a vertex gets from where the first draw had it
  std::vector<Vec3> first;
  for (const json& frame : trace["frames"]) {
    double motionFrame = -1;
    for (const json& player : frame["players"]) {
      if (player["index"] == 0) motionFrame = player["motionFrame"].get<double>();
    }
    const double t = motionFrame / 60;
    const std::vector<Mat4> worlds = worldsAt(document, channels, t);
    std::map<std::string, Mat4> placementOf;  // by pass, from a draw of one of the file's nodes
    for (const json& draw : frame["draws"]) {
      if (draw["object"] != "player 0" || !draw["node"].is_string()) continue;
      const std::string pass = draw["pass"].get<std::string>();
      const std::string label = draw["node"].get<std::string>();
      // Unnamed nodes are labelled by their index.
      if (label.rfind("node_", 0) == 0 && !placementOf.count(pass)) {
        const auto node = static_cast<std::size_t>(std::stoi(label.substr(5)));
        placementOf[pass] = multiply(matrixOf(draw["matrix"]), inverseAffine(worlds.at(node)));
      }
      if (!draw.contains("skin") || !draw["skin"]["closed"].get<bool>()) continue;
      ASSERT_EQ(placementOf.count(pass), 1u);
      ASSERT_EQ(draw["vertices"].size(), count);
      std::vector<Vec3> expected(count);
      Vec3 low{1e30, 1e30, 1e30}, high{-1e30, -1e30, -1e30};
      for (std::size_t v = 0; v < count; ++v) {
        const Vec3 p{positions[3 * v], positions[3 * v + 1], positions[3 * v + 2]};
        Vec3 sum{0, 0, 0};
        double total = 0;
        for (std::size_t k = 0; k < 4; ++k) total += weights[4 * v + k];
        for (std::size_t k = 0; k < 4; ++k) {
          const double w = weights[4 * v + k] / total;
          if (w <= 0) continue;
          const auto j = static_cast<std::size_t>(joints[4 * v + k]);
          Mat4 inverseBind;
          std::copy(bind.begin() + static_cast<std::ptrdiff_t>(16 * j),
                    bind.begin() + static_cast<std::ptrdiff_t>(16 * j + 16), inverseBind.begin());
          const Mat4 jointWorld = worlds[static_cast<std::size_t>(skin.joints[j])];
          sum = add(sum, scaled(transformPoint(multiply(jointWorld, inverseBind), p), w));
        }
        expected[v] = transformPoint(placementOf[pass], sum);
        for (std::size_t c = 0; c < 3; ++c) {
          low[c] = std::min(low[c], expected[v][c]);
          high[c] = std::max(high[c], expected[v][c]);
        }
      }
      const double size = length(subtract(high, low));
      const Mat4 drawMatrix = matrixOf(draw["matrix"]);
      for (std::size_t v = 0; v < count; ++v) {
        const json& d = draw["vertices"][v];
        const Vec3 drawn = transformPoint(
            drawMatrix, {d[0].get<double>(), d[1].get<double>(), d[2].get<double>()});
        largest = std::max(largest, length(subtract(drawn, expected[v])) / size);
        if (compared == 0)
          first.push_back(drawn);
        else
          moved = std::max(moved, length(subtract(drawn, first[v])) / size);
      }
      ++compared;
    }
  }
  RecordProperty("compared", compared);
  RecordProperty("largestErrorPerMillion", static_cast<int>(largest * 1e6));
  EXPECT_GT(compared, 100);
  EXPECT_LT(largest, 1e-4);
  EXPECT_GT(moved, 0.05) << "the animation bends the skin";
}

}  // namespace
}  // namespace tovik::interchange::testing
