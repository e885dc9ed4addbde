// Smooth skins drawn by the real plug-in in the reference host: a character whose arm is one
// skin over the root, the arm and the forearm, with the torso (slot 2) that the plug-in leans
// and a tail (slot 21's first child) that the jiggle bends. Every vertex of every closed skin,
// taken through its draw's matrix, is compared with linear-blend skinning computed here from
// the weights written and the matrices the host drew each node with.
//
// The same character is textured: the skin and the tail draw with textures of the three lists
// (some only in the standard list, one missing, one damaged), and a row of small models after
// the tail holds one good or faulty weighted or textured chunk each.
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
#include "conventions/texture_lists.hpp"
#include "tests/scenarios/linear_blend.hpp"
#include "tests/scenarios/scenario_fixture.hpp"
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

// Each skin vertex's (u, v): along the tube, and round it.
std::vector<TextureCoordinate> skinCoordinates() {
  std::vector<TextureCoordinate> uvs;
  for (int ring = 0; ring < kRings; ++ring) {
    for (int corner = 0; corner < 4; ++corner) {
      uvs.push_back({float(ring) / float(kRings - 1), float(corner) / 4.0f});
    }
  }
  return uvs;
}

// The tail strip's coordinates: seven rows along it, four across.
std::vector<TextureCoordinate> tailCoordinates() {
  std::vector<TextureCoordinate> uvs;
  for (int row = 0; row < 7; ++row) {
    for (int column = 0; column < 4; ++column) {
      uvs.push_back({float(row) / 6.0f, float(column) / 3.0f});
    }
  }
  return uvs;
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

// The character's texture files: every list has texture 0; texture 1 only the standard list,
// so the others fall back to it; texture 2 no list; texture 3 only the metal list (so the lists
// reach index 4); texture 4 is damaged.
constexpr uint16_t kPastTheLists = 9;
refhost::Image flatImage(uint32_t width, uint32_t height, uint8_t level) {
  refhost::Image image;
  image.width = width;
  image.height = height;
  image.rgba.assign(std::size_t{width} * height * 4, level);
  return image;
}
std::vector<NamedFile> textureFiles() {
  const std::string folder = "system/toviktex/";
  return {{folder + "standard_0.png", refhost::encodePng(flatImage(4, 2, 200))},
          {folder + "Alternate_0.PNG", refhost::encodePng(flatImage(2, 2, 120))},
          {folder + "metal_0.png", refhost::encodePng(flatImage(1, 3, 240))},
          {folder + "standard_1.png", refhost::encodePng(flatImage(3, 3, 90))},
          {folder + "metal_3.png", refhost::encodePng(flatImage(5, 1, 250))},
          {folder + "standard_4.png", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}}};
}

// One model of the row: its vertex list (a weighted chunk, a skin end of 3 vertices, their
// coordinates) and one face chunk over the 3 skin vertices, with what the host makes of them.
struct ChunkRow {
  const char* name;
  std::vector<VertexChunk> vertexChunks;
  VertexChunk faceChunk;
  uint32_t skippedSkinChunks;
  uint32_t unweightedVertices;
  std::size_t skippedFaceChunks;
  json faceTexture;  // the draw's faceTextures entry in the standard list; null: no entry
};

std::vector<ChunkRow> chunkRows() {
  auto weighted = [](uint16_t first, float weight) {
    std::vector<WeightedVertex> entries;
    for (uint16_t i = 0; i < 3; ++i) {
      entries.push_back({static_cast<uint16_t>(first + i), 0, weight,
                         {float(i), float(i % 2), 0}, {0, 0, 1}});
    }
    return weightedChunk(entries);
  };
  const std::vector<TextureCoordinate> uvs = {{0, 0}, {1, 0}, {0, 1}};
  auto vertexList = [&](VertexChunk chunk) {
    return std::vector<VertexChunk>{chunk, skinEndChunk(3), textureCoordinateChunk(uvs)};
  };
  const Colour colour{180, 180, 180, 255};
  auto textured = [&](uint16_t texture) { return texturedFaceChunk(colour, texture, 0, {{0, 1, 2}}); };
  VertexChunk pastTheBlock = textured(0);
  pastTheBlock.sizeInWords = 0xFFFF;
  auto use = [](int texture, const char* file) {
    return json{{"list", "standard"},
                {"texture", texture},
                {"file", file != nullptr ? json(std::string("system/toviktex/") + file) : json()}};
  };
  return {
      {"row_good", vertexList(weighted(0, 1.0f)), textured(0), 0, 0, 0, use(0, "standard_0.png")},
      {"row_index_past_the_buffer", vertexList(weighted(4094, 1.0f)), textured(0), 1, 3, 0,
       use(0, "standard_0.png")},
      {"row_weight_out_of_range", vertexList(weighted(0, 1.5f)), textured(0), 1, 3, 0,
       use(0, "standard_0.png")},
      {"row_texture_past_the_lists", vertexList(weighted(0, 1.0f)), textured(kPastTheLists), 0, 0,
       0, use(kPastTheLists, nullptr)},
      {"row_missing_texture_file", vertexList(weighted(0, 1.0f)), textured(2), 0, 0, 0,
       use(2, nullptr)},
      {"row_damaged_texture_file", vertexList(weighted(0, 1.0f)), textured(4), 0, 0, 0,
       use(4, nullptr)},
      {"row_face_chunk_past_the_block", vertexList(weighted(0, 1.0f)), pastTheBlock, 0, 0, 1,
       nullptr},
  };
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
  faces.chunks.push_back(texturedFaceChunk({200, 120, 60, 255}, 0, 0, skinTriangles(),
                                           TextureWrap::repeat, TextureWrap::clampToEdge));
  const int root =
      node("skin_root", {0, 0, 0}, {0, 0, 0}, skinModel({chunkOf("skin_root", skin)}, {}));
  // The torso is laid with -x forward, so that the lean turns it into a turn; the arm turns
  // back to the body's axes.
  const int torso = node("skin_torso", {0, 5, 0}, {0, 0x4000, 0}, kNone);
  const int arm =
      node("skin_arm", {0, 1, 1}, {0, -0x4000, 0}, skinModel({chunkOf("skin_arm", skin)}, {}));
  const int forearm = node(
      "skin_forearm", kForearmInArm, {0, 0, 0},
      skinModel({chunkOf("skin_forearm", skin), skinEndChunk(static_cast<uint16_t>(skin.size())),
                 textureCoordinateChunk(skinCoordinates())},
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
  // Three chunks: a texture only the standard list has, plain, and an index no list holds.
  ChunkList tailFaces;
  const auto third = static_cast<std::ptrdiff_t>(stripFaces.size() / 3);
  tailFaces.chunks.push_back(texturedFaceChunk({90, 60, 40, 255}, 1, 0,
                                               {stripFaces.begin(), stripFaces.begin() + third}));
  tailFaces.chunks.push_back(
      faceChunk({90, 60, 40, 255}, 0, {stripFaces.begin() + third, stripFaces.begin() + 2 * third}));
  tailFaces.chunks.push_back(texturedFaceChunk({90, 60, 40, 255}, kPastTheLists, 0,
                                               {stripFaces.begin() + 2 * third, stripFaces.end()}));
  // The jiggle takes a source whose one type-41 chunk is followed by the end word, so the tail
  // carries its coordinates in its face list, which the jiggle's copy shares.
  tailFaces.chunks.push_back(textureCoordinateChunk(tailCoordinates()));
  ChunkModelDef tailModel;
  tailModel.vertexChunks = file.addChunkList(vertexChunkList(strip));
  tailModel.secondChunks = file.addChunkList(tailFaces);
  const int tailRoot = node("skin_tail_root", {0, 4, -0.5}, {0, 0x4000, 0}, kNone);
  const int tail = node("skin_tail", {0, 0, 0}, {0, 0, 0x0C00}, file.addChunkModel(tailModel));
  file.root = root;
  file.nodes[root].child = torso;
  file.nodes[torso].child = arm;
  file.nodes[arm].child = forearm;
  file.nodes[torso].sibling = tailRoot;
  file.nodes[tailRoot].child = tail;
  // The rows come after the tail in the walk, each closing a little skin of its own.
  int previous = tailRoot;
  for (const ChunkRow& row : chunkRows()) {
    ChunkList vertices;
    vertices.chunks = row.vertexChunks;
    ChunkList rowFaces;
    rowFaces.chunks = {row.faceChunk};
    const int index = node(row.name, {4, 0, 3}, {0, 0, 0},
                           skinModel(row.vertexChunks, rowFaces));
    file.nodes[previous].sibling = index;
    previous = index;
  }
  return {"skin_body.qv2mdl", writeModelFile(file).bytes};
}

// Raises the arm and bends the elbow and back, in the depth-first order of the tree.
NamedFile bendMotion() {
  MotionFile file;
  file.frameCount = 40;
  file.typeFlags = 0x0003;
  file.channelCount = 2;
  file.label = "skin_bend";
  std::vector<std::string> order = {"root", "torso", "arm", "forearm", "tail_root", "tail"};
  for (const ChunkRow& row : chunkRows()) order.push_back(row.name);  // one entry a node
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
  for (int index : {0, 1, 2, 32, 133, 134, 145, 146}) {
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
    folder.extraFiles = textureFiles();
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
      if (draw["model"] != "skin_forearm/model") continue;  // the rows close skins of their own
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
    if (draw["object"] == "player 0" && draw["model"] == "skin_forearm/model") closing = draw;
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

// The lists the plug-in chooses for a player's draw: metal while the metal flag is set, the
// alternate list for animations 134 to 145, else the standard list.
std::string expectedList(const json& frame) {
  if (frame["host"]["metalFlag"] != 0) return "metal";
  const int animation = playerIn(frame, 0)["animation"].get<int>();
  return animation >= 134 && animation <= 145 ? "alternate" : "standard";
}

json textureUse(const std::string& list, int texture, const json& file) {
  return {{"list", list}, {"texture", texture}, {"file", file}};
}

// Texture 0 is in every list; texture 1 only in the standard one, which the others fall back to.
json skinTextures(const std::string& list) {
  const std::string file = list == "alternate" ? "Alternate_0.PNG" : list + "_0.png";
  return json::array({textureUse(list, 0, "system/toviktex/" + file)});
}
json tailTextures(const std::string& list) {
  return json::array({textureUse(list, 1, "system/toviktex/standard_1.png"), nullptr,
                      textureUse(list, kPastTheLists, nullptr)});
}

TEST(TextureScenario, TheHeaderListsEveryTextureAfterTheFallback) {
  const json& trace = SkinTraces::of("extras");
  ASSERT_TRUE(trace.is_object());
  const json& textures = trace["textures"];
  EXPECT_EQ(textures["folder"], trace["folder"]);
  auto file = [](const char* name, int width, int height) {
    return json{{"file", std::string("system/toviktex/") + name}, {"width", width}, {"height", height}};
  };
  const json damaged = {{"file", "system/toviktex/standard_4.png"}, {"error", "not a PNG or JPEG image"}};
  EXPECT_EQ(textures["standard"],
            json::array({file("standard_0.png", 4, 2), file("standard_1.png", 3, 3), nullptr,
                         nullptr, damaged}));
  EXPECT_EQ(textures["alternate"],
            json::array({file("Alternate_0.PNG", 2, 2), file("standard_1.png", 3, 3), nullptr,
                         nullptr, damaged}));
  EXPECT_EQ(textures["metal"],
            json::array({file("metal_0.png", 1, 3), file("standard_1.png", 3, 3), nullptr,
                         file("metal_3.png", 5, 1), damaged}));
  // The models' coordinates and textured faces.
  const json& forearm = trace["models"]["skin_forearm/model"];
  ASSERT_EQ(forearm["uvs"].size(), skinCoordinates().size());
  for (std::size_t i = 0; i < skinCoordinates().size(); ++i) {
    EXPECT_EQ(forearm["uvs"][i], json::array({skinCoordinates()[i].u, skinCoordinates()[i].v}));
  }
  EXPECT_EQ(forearm["faces"][0]["texture"], 0);
  EXPECT_EQ(forearm["faces"][0]["wrap"], json::array({"repeat", "clampToEdge"}));
  const json& tail = trace["models"]["skin_tail/model"];
  ASSERT_EQ(tail["uvs"].size(), tailCoordinates().size());
  for (std::size_t i = 0; i < tailCoordinates().size(); ++i) {
    EXPECT_EQ(tail["uvs"][i][0].get<float>(), tailCoordinates()[i].u);
    EXPECT_EQ(tail["uvs"][i][1].get<float>(), tailCoordinates()[i].v);
  }
  ASSERT_EQ(tail["faces"].size(), 3u);
  EXPECT_EQ(tail["faces"][1]["texture"], nullptr);
  EXPECT_FALSE(tail["faces"][1].contains("wrap"));
  EXPECT_EQ(tail["faces"][2]["texture"], kPastTheLists);
  EXPECT_EQ(trace["models"]["skin_root/model"]["uvs"], nullptr);
}

// Player 0 plays 134 and 145 (alternate), 133, 146 and 1 (standard), then the metal flag is
// set: every draw of the skin and the tail, the jiggle's bent copy among them, names the list
// of its form and the file that list gives.
TEST(TextureScenario, EachFormDrawsWithItsListsTextures) {
  const json& trace = SkinTraces::of("extras");
  ASSERT_TRUE(trace.is_object());
  std::map<std::string, int> skinDraws, tailDraws;
  for (const json& frame : trace["frames"]) {
    if (frame["frame"] == 0) continue;
    const std::string list = expectedList(frame);
    for (const json& draw : drawsOf(frame, "player 0")) {
      if (draw["pass"] != "visible") continue;
      const bool tail = draw["model"] == "skin_tail/model" ||
                        (draw.contains("facesOf") && draw["facesOf"] == "skin_tail/model");
      if (draw["model"] != "skin_forearm/model" && !tail) continue;
      SCOPED_TRACE("frame " + frame["frame"].dump() + " " + draw["model"].dump());
      EXPECT_EQ(draw["texlist"], list);
      EXPECT_EQ(draw["faceTextures"], tail ? tailTextures(list) : skinTextures(list));
      ++(tail ? tailDraws : skinDraws)[list];
    }
  }
  for (const char* list : {"standard", "alternate", "metal"}) {
    EXPECT_GT(skinDraws[list], 0) << list;
    EXPECT_GT(tailDraws[list], 0) << list;
  }
  // The jiggle's bent copy of the tail draws with its source's face list, textures and all.
  const json& jiggle = SkinTraces::of("jiggle");
  ASSERT_TRUE(jiggle.is_object());
  std::map<std::string, int> copies;
  for (const json& frame : jiggle["frames"]) {
    for (const json& draw : frame["draws"]) {
      if (!draw.contains("facesOf") || draw["facesOf"] != "skin_tail/model") continue;
      SCOPED_TRACE("jiggle frame " + frame["frame"].dump());
      EXPECT_EQ(draw["faceTextures"], tailTextures(draw["texlist"].get<std::string>()));
      ++copies[draw["texlist"].get<std::string>()];
    }
  }
  EXPECT_GT(copies["standard"], 0);
  // An untextured model's draw has no faceTextures.
  for (const json& draw : drawsOf(frameOf(trace, 5), "player 0")) {
    if (draw["model"] == "skin_root/model") {
      EXPECT_FALSE(draw.contains("faceTextures"));
    }
  }
}

// Each row's model through the host's drawing: the skin it closes and counts, the faces the
// header keeps, and the texture the face chunk drew with.
TEST(TextureScenario, EachFaultyChunkIsSkippedOrDrawnPlainAndCounted) {
  const json& trace = SkinTraces::of("playback");
  ASSERT_TRUE(trace.is_object());
  const json& frame = frameOf(trace, 3);
  // A draw's skin counts are those of its tree's drawing so far: each row adds its own.
  uint32_t skippedSkinChunks = 0, unweightedVertices = 0;
  for (const ChunkRow& row : chunkRows()) {
    SCOPED_TRACE(row.name);
    skippedSkinChunks += row.skippedSkinChunks;
    unweightedVertices += row.unweightedVertices;
    const std::string model = std::string(row.name) + "/model";
    const json& header = trace["models"][model];
    ASSERT_TRUE(header.is_object());
    EXPECT_EQ(header["skippedFaceChunks"], row.skippedFaceChunks);
    EXPECT_EQ(header["faces"].size(), 1 - row.skippedFaceChunks);
    EXPECT_EQ(header["uvs"], json::parse("[[0,0],[1,0],[0,1]]"));
    json draw = drawOfNode(frame, "player 0", row.name);
    ASSERT_TRUE(draw.is_object());
    ASSERT_TRUE(draw.contains("skin"));
    EXPECT_EQ(draw["skin"]["closed"], true);
    EXPECT_EQ(draw["skin"]["skippedChunks"], skippedSkinChunks);
    EXPECT_EQ(draw["skin"]["unweightedVertices"], unweightedVertices);
    ASSERT_EQ(draw["vertices"].size(), 3u);
    if (row.unweightedVertices == 0) {
      // Weight 1 to this node: the vertices as written, in the draw's own space.
      EXPECT_NEAR(draw["vertices"][1][0].get<double>(), 1.0, 1e-5);
      EXPECT_NEAR(draw["vertices"][1][1].get<double>(), 1.0, 1e-5);
    } else {
      EXPECT_EQ(draw["vertices"][1], json::array({0.0, 0.0, 0.0}));
    }
    if (row.faceTexture.is_null()) {
      EXPECT_FALSE(draw.contains("faceTextures"));
    } else {
      EXPECT_EQ(draw["faceTextures"], json::array({row.faceTexture}));
    }
  }
}

// The after-image draws the skinned, textured character again through the metal list, its
// skin blended from the after-image's own pose.
TEST(TextureScenario, AfterImagesDrawTheTexturedSkinWithTheMetalList) {
  const json& trace = SkinTraces::of("after_images");
  ASSERT_TRUE(trace.is_object());
  int skins = 0, tails = 0;
  for (const json& frame : trace["frames"]) {
    for (const json& draw : frame["draws"]) {
      const std::string object = draw["object"].get<std::string>();
      if (object.rfind("after-image ", 0) != 0 || object.find("spawner") != std::string::npos) {
        continue;
      }
      EXPECT_EQ(draw["texlist"], "metal");
      if (draw["model"] == "skin_forearm/model") {
        EXPECT_EQ(draw["faceTextures"], skinTextures("metal"));
        EXPECT_EQ(draw["skin"]["closed"], true);
        EXPECT_EQ(draw["vertices"].size(), skinVertices().size());
        ++skins;
      } else if (draw["model"] == "skin_tail/model") {
        EXPECT_EQ(draw["faceTextures"], tailTextures("metal"));
        ++tails;
      }
    }
  }
  EXPECT_GT(skins, 0);
  EXPECT_GT(tails, 0);
  // Their blended vertices are those of each after-image's own pose.
  const Checked checked = checkSkins(trace);
  EXPECT_LT(checked.largestError, 1e-4);
}

}  // namespace
}  // namespace tovik::scenarios
