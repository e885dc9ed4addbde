// Smooth skins drawn by the real plug-in in the reference host: a character whose arm is one
// skin over the root, the arm and the forearm, with the torso (slot 2) that the plug-in leans
// and a tail (slot 21's first child) that the jiggle bends. Every vertex of every closed skin,
// taken through its draw's matrix, is compared with linear-blend skinning computed here from
// the weights written and the matrices the host drew each node with.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "authoring/model_file_writer.hpp"
#include "authoring/motion_file_writer.hpp"
#include "authoring/plugin_folder_writer.hpp"
#include "tests/scenarios/linear_blend.hpp"
#include "tests/tools/run_process.hpp"
#include "tools/preview/scene.hpp"

namespace tovik::scenarios {
namespace {

namespace fs = std::filesystem;
using namespace tovik::authoring;
using nlohmann::json;

// The skin: a square tube along the arm's +x, rings of four corners at x = 0 to 4. Ring 0 is
// shared with the root, ring 2 spans the elbow (the forearm starts at x = 2).
constexpr int kRings = 5;
constexpr float kHalf = 0.5f;
const Vec kArmInRoot = {1.0, 6.0, 0.0};  // the torso at y = 5, the arm 1 up and 1 to the side
const Vec kForearmInArm = {2.0, 0.0, 0.0};
constexpr double kModelSize = 5.0;  // about the skin's diagonal

struct SkinVertex {
  Vec position;  // in the arm's space, laid out straight
  std::vector<Influence> influences;
};

Vec minus(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec plus(const Vec& a, const Vec& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

std::vector<SkinVertex> skinVertices() {
  // Weights of root, arm and forearm per ring; ring 2 has three influences.
  const double weights[kRings][3] = {
      {0.5, 0.5, 0}, {0, 1, 0}, {0.1, 0.4, 0.5}, {0, 0, 1}, {0, 0.25, 0.75}};
  std::vector<SkinVertex> vertices;
  for (int ring = 0; ring < kRings; ++ring) {
    for (int corner = 0; corner < 4; ++corner) {
      SkinVertex vertex;
      vertex.position = {double(ring), (corner & 1) ? kHalf : -kHalf,
                         (corner & 2) ? kHalf : -kHalf};
      const Vec locals[3] = {plus(vertex.position, kArmInRoot), vertex.position,
                             minus(vertex.position, kForearmInArm)};
      const char* nodes[3] = {"skin_root", "skin_arm", "skin_forearm"};
      for (int j = 0; j < 3; ++j) {
        if (weights[ring][j] > 0)
          vertex.influences.push_back({nodes[j], weights[ring][j], locals[j]});
      }
      vertices.push_back(vertex);
    }
  }
  return vertices;
}

std::vector<Triangle> skinTriangles() {
  std::vector<Triangle> triangles;
  for (uint16_t ring = 0; ring + 1 < kRings; ++ring) {
    const uint16_t order[4] = {0, 1, 3, 2};  // the corners round the tube
    for (int k = 0; k < 4; ++k) {
      const auto a = static_cast<uint16_t>(4 * ring + order[k]);
      const auto b = static_cast<uint16_t>(4 * ring + order[(k + 1) % 4]);
      triangles.push_back({a, b, static_cast<uint16_t>(b + 4)});
      triangles.push_back({a, static_cast<uint16_t>(b + 4), static_cast<uint16_t>(a + 4)});
    }
  }
  return triangles;
}

// The weighted chunk of one node: its share of every vertex it moves, the normal straight out.
VertexChunk chunkOf(const std::string& node, const std::vector<SkinVertex>& vertices) {
  std::vector<WeightedVertex> entries;
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    for (const Influence& influence : vertices[i].influences) {
      if (influence.node != node) continue;
      const Vec& p = vertices[i].position;
      entries.push_back(
          {static_cast<uint16_t>(i),
           0,
           static_cast<float>(influence.weight),
           {float(influence.local[0]), float(influence.local[1]), float(influence.local[2])},
           {0.0f, float(p[1] / std::abs(p[1])) * 0.7071068f,
            float(p[2] / std::abs(p[2])) * 0.7071068f}});
    }
  }
  return weightedChunk(entries);
}

std::array<uint8_t, 36> block(Vec position, std::array<int32_t, 3> rotation) {
  const float p[3] = {float(position[0]), float(position[1]), float(position[2])};
  const float s[3] = {1, 1, 1};
  return transformBlock(p, rotation.data(), s);
}

NamedFile bodyFile() {
  const std::vector<SkinVertex> skin = skinVertices();
  ModelFile file;
  auto node = [&](const std::string& label, Vec position, std::array<int32_t, 3> rotation,
                  int model) {
    Node n;
    n.model = model;
    n.hostBlock = block(position, rotation);
    const int index = file.addNode(n);
    file.label(label, Target::node(index));
    return index;
  };
  auto skinModel = [&](std::vector<VertexChunk> chunks, std::optional<ChunkList> faces) {
    ChunkList list;
    list.chunks = std::move(chunks);
    ChunkModelDef model;
    model.vertexChunks = file.addChunkList(list);
    if (faces) model.secondChunks = file.addChunkList(*faces);
    return file.addChunkModel(model);
  };
  ChunkList faces;
  faces.chunks.push_back(faceChunk({200, 120, 60, 255}, 0, skinTriangles()));
  const int root =
      node("skin_root", {0, 0, 0}, {0, 0, 0}, skinModel({chunkOf("skin_root", skin)}, {}));
  // The torso is laid with -x forward, so that the lean turns it into a turn; the arm turns
  // back to the body's axes.
  const int torso = node("skin_torso", {0, 5, 0}, {0, 0x4000, 0}, kNone);
  const int arm =
      node("skin_arm", {0, 1, 1}, {0, -0x4000, 0}, skinModel({chunkOf("skin_arm", skin)}, {}));
  const int forearm = node(
      "skin_forearm", kForearmInArm, {0, 0, 0},
      skinModel({chunkOf("skin_forearm", skin), skinEndChunk(static_cast<uint16_t>(skin.size()))},
                faces));
  // The tail: a flat strip along -x whose outer vertices (|z| > 1) fall in the jiggle's side
  // zone, drawn from ordinary vertices.
  std::vector<Vertex> strip;
  std::vector<Triangle> stripFaces;
  const float along[] = {0.0f, -1.0f, -1.5f, -1.6f, -2.2f, -2.5f, -3.0f};
  const float across[] = {-1.3f, -0.45f, 0.45f, 1.3f};
  for (float x : along) {
    for (float z : across) strip.push_back(Vertex{{x, 0, z}, {0, 1, 0}});
  }
  for (uint16_t s = 0; s + 1u < std::size(along); ++s) {
    for (uint16_t c = 0; c + 1u < std::size(across); ++c) {
      const auto a = static_cast<uint16_t>(4 * s + c);
      stripFaces.push_back({a, static_cast<uint16_t>(a + 4), static_cast<uint16_t>(a + 5)});
      stripFaces.push_back({a, static_cast<uint16_t>(a + 5), static_cast<uint16_t>(a + 1)});
    }
  }
  ChunkList tailFaces;
  tailFaces.chunks.push_back(faceChunk({90, 60, 40, 255}, 0, stripFaces));
  const int tailRoot = node("skin_tail_root", {0, 4, -0.5}, {0, 0x4000, 0}, kNone);
  const int tail =
      node("skin_tail", {0, 0, 0}, {0, 0, 0x0C00}, file.addChunkModel(strip, tailFaces));
  file.root = root;
  file.nodes[root].child = torso;
  file.nodes[torso].child = arm;
  file.nodes[arm].child = forearm;
  file.nodes[torso].sibling = tailRoot;
  file.nodes[tailRoot].child = tail;
  return {"skin_body.qv2mdl", writeModelFile(file).bytes};
}

// Raises the arm and bends the elbow and back, in the depth-first order of the tree.
NamedFile bendMotion() {
  MotionFile file;
  file.frameCount = 40;
  file.typeFlags = 0x0003;
  file.channelCount = 2;
  file.label = "skin_bend";
  const std::vector<std::string> order = {"root", "torso", "arm", "forearm", "tail_root", "tail"};
  for (const std::string& node : order) {
    MotionEntry entry{{Channel{}, Channel{}}};
    if (node == "arm")
      entry.channels[1] = angleKeys({{0, 0, 0, 0}, {20, 0x0400, 0, 0x1800}, {40, 0, 0, 0}});
    if (node == "forearm")
      entry.channels[1] = angleKeys({{0, 0, 0, 0}, {20, 0, 0x0800, 0x3800}, {40, 0, 0, 0}});
    file.entries.push_back(entry);
  }
  return {"skin_bend.qvanim", writeMotionFile(file).bytes};
}

MotionFolder motionFolder() {
  MotionFolder folder;
  IniDocument list;
  for (int index : {0, 1, 2, 32}) {
    list.sections.push_back(animationSection({index, "skin_bend", 0, 4, index, 0.25f, 1.0f}));
  }
  folder.animationList = list;
  folder.motions.push_back(bendMotion());
  return folder;
}

class SkinTraces {
 public:
  static const json& of(const std::string& scenario) {
    static SkinTraces traces;
    auto found = traces.traces_.find(scenario);
    if (found == traces.traces_.end()) {
      found = traces.traces_.emplace(scenario, traces.run(scenario)).first;
    }
    return found->second;
  }

 private:
  SkinTraces()
      : root_(fs::temp_directory_path() /
              ("tovik-skins-" + std::to_string(std::random_device{}()))) {
    PluginFolder folder;
    folder.modelFiles.push_back(bodyFile());
    IniDocument slots;
    slots.rootEntries = {{"0", "skin_root"}, {"2", "skin_torso"}, {"21", "skin_tail_root"}};
    folder.slotIni = slots;
    folder.standard = motionFolder();
    folder.metal = motionFolder();
    writePluginFolder(root_ / "plugin", folder);
  }
  ~SkinTraces() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  json run(const std::string& scenario) const {
    const fs::path trace = root_ / (scenario + ".trace.json");
    const testing::ProcessResult result = testing::runProcess(
        {REFHOST_PROGRAM, TOVIK_PLUGIN_LIBRARY, (root_ / "plugin").string(), "--scenario",
         std::string(SCENARIO_FOLDER) + "/" + scenario + ".json", "--trace", trace.string()});
    EXPECT_EQ(result.exitCode, 0) << scenario << ": " << result.output;
    std::ifstream in(trace, std::ios::binary);
    json document = json::parse(in, nullptr, /*allow_exceptions=*/false);
    EXPECT_FALSE(document.is_discarded()) << scenario << ": the trace is not JSON";
    return document.is_discarded() ? json() : document;
  }

  fs::path root_;
  std::map<std::string, json> traces_;
};

struct Checked {
  int skins = 0;            // closed skins compared
  double largestError = 0;  // as a fraction of the model's size
  double largestBend = 0;   // how far the forearm turned from the arm (matrix difference)
  std::map<std::string, int> skinsBy;  // closed skins per object
};

// Every closed skin of the trace against its blend computed from the weights written and the
// matrices of the draws of its nodes made before it by the same object in the same pass.
Checked checkSkins(const json& trace) {
  Checked checked;
  const std::vector<SkinVertex> skin = skinVertices();
  for (const json& frame : trace["frames"]) {
    std::map<std::string, json> matrixOf;  // "object|pass|node" -> the node's latest matrix
    for (const json& draw : frame["draws"]) {
      if (!draw["node"].is_string()) continue;
      const std::string where =
          draw["object"].get<std::string>() + "|" + draw["pass"].get<std::string>() + "|";
      matrixOf[where + draw["node"].get<std::string>()] = draw["matrix"];
      if (!draw.contains("skin") || !draw["skin"]["closed"].get<bool>()) continue;
      EXPECT_EQ(draw["skin"]["skippedChunks"], 0);
      EXPECT_EQ(draw["skin"]["droppedInfluences"], 0);
      EXPECT_EQ(draw["skin"]["unweightedVertices"], 0);
      const json& vertices = draw["vertices"];
      if (vertices.size() != skin.size()) {
        ADD_FAILURE() << "frame " << frame["frame"] << ": " << vertices.size() << " vertices";
        continue;
      }
      for (const char* node : {"skin_root", "skin_arm"}) {
        if (matrixOf.count(where + node) == 0) {
          ADD_FAILURE() << "frame " << frame["frame"] << ": no draw of " << node << " before";
          return checked;
        }
      }
      for (std::size_t i = 0; i < skin.size(); ++i) {
        Vec expected{};
        if (!linearBlend(skin[i].influences, matrixOf, where, expected)) {
          ADD_FAILURE() << "frame " << frame["frame"] << ": a node of vertex " << i << " undrawn";
          return checked;
        }
        const Vec drawn =
            through(draw["matrix"], {vertices[i][0].get<double>(), vertices[i][1].get<double>(),
                                     vertices[i][2].get<double>()});
        checked.largestError =
            std::max(checked.largestError, distance(drawn, expected) / kModelSize);
      }
      const json& arm = matrixOf[where + "skin_arm"];
      const json& forearm = draw["matrix"];
      double bend = 0;
      for (int k = 0; k < 9; ++k) {
        bend = std::max(bend, std::abs(arm[k / 3 * 4 + k % 3].get<double>() -
                                       forearm[k / 3 * 4 + k % 3].get<double>()));
      }
      checked.largestBend = std::max(checked.largestBend, bend);
      ++checked.skins;
      ++checked.skinsBy[draw["object"].get<std::string>()];
    }
  }
  return checked;
}

TEST(SkinScenario, EveryDrawnVertexIsTheBlendOfItsNodes) {
  const json& trace = SkinTraces::of("playback");
  ASSERT_TRUE(trace.is_object());
  const Checked checked = checkSkins(trace);
  RecordProperty("skins", checked.skins);
  RecordProperty("largestErrorPerMillion", static_cast<int>(checked.largestError * 1e6));
  EXPECT_GT(checked.skins, 20);
  EXPECT_LT(checked.largestError, 1e-4);
  // The elbow bends: the forearm's frame turns well away from the arm's.
  EXPECT_GT(checked.largestBend, 0.5);
  // The header's faces name the skin's vertices, which only the closing draw gives.
  const json& faces = trace["models"]["skin_forearm/model"]["faces"];
  ASSERT_TRUE(faces.is_array());
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0]["triangles"].size(), skinTriangles().size());
  EXPECT_EQ(trace["models"]["skin_forearm/model"]["skippedFaceChunks"], 0);
}

// The preview draws a closed skin's faces from the vertices on its draw, where the trace says.
TEST(SkinScenario, ThePreviewDrawsTheSkinsFacesFromItsDraw) {
  const json& trace = SkinTraces::of("playback");
  ASSERT_TRUE(trace.is_object());
  const json& frame = trace["frames"][21];
  json closing;
  for (const json& draw : frame["draws"]) {
    if (draw["object"] == "player 0" && draw.contains("skin")) closing = draw;
  }
  ASSERT_TRUE(closing.is_object());
  int found = 0;
  for (const refhost::preview::DrawShape& shape : refhost::preview::shapesOf(trace, frame)) {
    if (shape.object != "player 0" || shape.model != "skin_forearm/model") continue;
    ++found;
    ASSERT_EQ(shape.faces.size(), skinTriangles().size());
    ASSERT_EQ(shape.vertices.size(), closing["vertices"].size());
    for (std::size_t i = 0; i < shape.vertices.size(); ++i) {
      const json& v = closing["vertices"][i];
      const Vec world =
          through(closing["matrix"], {v[0].get<double>(), v[1].get<double>(), v[2].get<double>()});
      EXPECT_NEAR(shape.vertices[i].x, world[0], 1e-4);
      EXPECT_NEAR(shape.vertices[i].y, world[1], 1e-4);
      EXPECT_NEAR(shape.vertices[i].z, world[2], 1e-4);
    }
  }
  EXPECT_GT(found, 0);
}

TEST(SkinScenario, TheLeanAndTheJiggleRunBesideTheSkin) {
  const json& trace = SkinTraces::of("jiggle");
  ASSERT_TRUE(trace.is_object());
  const Checked checked = checkSkins(trace);
  EXPECT_LT(checked.largestError, 1e-4);
  EXPECT_GT(checked.skinsBy.count("player 0"), 0u);
  int jiggleDraws = 0;
  for (const json& frame : trace["frames"]) {
    for (const json& draw : frame["draws"]) {
      if (draw.contains("facesOf") && draw["facesOf"] == "skin_tail/model") ++jiggleDraws;
    }
  }
  EXPECT_GT(jiggleDraws, 0);
  const json& leanTrace = SkinTraces::of("lean");
  ASSERT_TRUE(leanTrace.is_object());
  const Checked leaning = checkSkins(leanTrace);
  EXPECT_GT(leaning.skins, 0);
  EXPECT_LT(leaning.largestError, 1e-4);
  // Frames where player 0 both leans and draws its jiggle's bent tail, beside its skin.
  int both = 0;
  for (const json& frame : leanTrace["frames"]) {
    bool leans = false, jiggles = false;
    for (const json& player : frame["players"]) {
      if (player["index"] == 0 && player["lean"]["visible"].is_number() &&
          player["lean"]["visible"] != 0) {
        leans = true;
      }
    }
    for (const json& draw : frame["draws"]) {
      if (draw["object"] == "player 0" && draw.contains("facesOf") &&
          draw["facesOf"] == "skin_tail/model") {
        jiggles = true;
      }
    }
    if (leans && jiggles) ++both;
  }
  EXPECT_GT(both, 10);
}

TEST(SkinScenario, AfterImagesDrawTheSkinBlendedAgain) {
  const json& trace = SkinTraces::of("after_images");
  ASSERT_TRUE(trace.is_object());
  const Checked checked = checkSkins(trace);
  EXPECT_LT(checked.largestError, 1e-4);
  int afterImageSkins = 0;
  for (const auto& [object, count] : checked.skinsBy) {
    if (object.rfind("after-image ", 0) == 0) afterImageSkins += count;
  }
  EXPECT_GT(afterImageSkins, 0);
}

}  // namespace
}  // namespace tovik::scenarios
