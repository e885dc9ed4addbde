// Which trees the import writes and what the host will draw of them: the nodes it puts in take
// no slot by their names when a later import meets them again, a still scene's trees go under
// one root so that a mesh they share stays one model, and a tree that nothing draws is told.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "tests/interchange/temporary_folder.hpp"
#include "tests/interchange/written_jiggle_tail.hpp"
#include "authoring/plugin_folder_writer.hpp"
#include "conventions/texture_lists.hpp"
#include "interchange/interchange.hpp"
#include "tests/interchange/scene_builder.hpp"

namespace tovik::interchange::testing {
namespace {

std::map<std::string, std::vector<uint8_t>> folderFiles(const Character& character) {
  const authoring::PluginFolder folder = pluginFolder(character);
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& file : folder.modelFiles) files[file.name] = file.bytes;
  const std::string slots = authoring::iniText(*folder.slotIni);
  files["tovikmdl.ini"] = std::vector<uint8_t>(slots.begin(), slots.end());
  for (const auto& file : folder.standard.motions) files[file.name] = file.bytes;
  return files;
}

// The character written as a folder, read back, exported and imported again, as `qvkit export`
// then `qvkit import` do it.
ImportResult throughFolder(const Character& character) {
  TemporaryFolder folder("tovik-trees-");
  writeCharacter(folder.path(), character);
  Report read;
  const Character back = readPluginFolder(folder.path(), read);
  EXPECT_FALSE(read.refused());
  Report exported;
  const std::vector<uint8_t> bytes = glbBytes(exportDocument(back, exported));
  EXPECT_FALSE(exported.refused());
  ImportOptions unscaled;
  unscaled.scale = 1.0f;
  return importBytes(bytes, unscaled);
}

std::map<std::string, std::vector<int32_t>> slotsByLabel(const Character& character) {
  std::map<std::string, std::vector<int32_t>> slots;
  for (const Model& model : character.models) {
    for (const Node& node : model.nodes) {
      if (!node.slots.empty()) slots[node.label] = node.slots;
    }
  }
  return slots;
}

std::size_t findings(const Report& report, const std::string& code) {
  return static_cast<std::size_t>(
      std::count_if(report.findings.begin(), report.findings.end(),
                    [&](const Diagnostic& finding) { return finding.code == code; }));
}

// A figure whose torso and head need lean pairs and whose tail needs a fixed jiggle node: the
// nodes the import adds are named "spine_lean_back" (holding "back") and "tail_jiggle".
SceneBuilder leaningFigure() {
  SceneBuilder s;
  const int root = s.node("figure");
  const int spine = s.node("spine", root, s.triangle());
  s.node("head", spine, s.triangle());
  s.node("tail", root, s.mesh({0, 0, 0, 0, 0, 2, 0, 0.2f, 0}, {0, 1, 2}));
  s.channel("idle", spine, "translation", {0, 1}, {0, 0, 0, 0, 0.1f, 0});
  return s;
}

TEST(ImportTrees, TheNodesTheImportAddsTakeNoSlotWhenImportedAgain) {
  ImportOptions unscaled;
  unscaled.scale = 1.0f;
  const ImportResult first = importDocument(leaningFigure().document, unscaled);
  ASSERT_FALSE(first.report.refused());
  std::set<std::string> labels;
  for (const Node& node : first.character.models.at(0).nodes) labels.insert(node.label);
  ASSERT_TRUE(labels.count("spine_lean_back") && labels.count("tail_jiggle"));

  const ImportResult second = throughFolder(first.character);
  ASSERT_FALSE(second.report.refused());
  EXPECT_EQ(slotsByLabel(second.character), slotsByLabel(first.character));
  const auto before = folderFiles(first.character);
  const auto after = folderFiles(second.character);
  for (const auto& [name, bytes] : before) {
    const auto found = after.find(name);
    EXPECT_TRUE(found != after.end() && found->second == bytes) << name;
  }
  EXPECT_EQ(after.size(), before.size());
  for (const auto& [name, bytes] : after) EXPECT_TRUE(before.count(name)) << name;
}

// A tool that orders children by name (Blender) puts an earlier import's "tovik_tail_jiggle"
// after the chain's "tail.001": the laid tail stays the one the plug-in jiggles.
TEST(ImportTrees, ATailAnEarlierImportLaidStaysTheTail) {
  for (const bool laidFirst : {false, true}) {
    SceneBuilder s;
    const int root = s.node("figure");
    const int tail = s.node("tovik_tail", root);
    s.at(tail).extras = object({{"tovik_slot", tinygltf::Value(21)}});
    const int tailMesh = s.mesh({0, 0, 0, -2, 0, 0, 0, 0.2f, 0}, {0, 1, 2});
    if (laidFirst) s.node("tovik_tail_jiggle", tail, tailMesh);
    s.node("tail.001", tail, s.triangle());
    if (!laidFirst) s.node("tovik_tail_jiggle", tail, tailMesh);
    s.channel("idle", root, "translation", {0, 1}, {0, 0, 0, 0, 0.1f, 0});
    const ImportResult result = importDocument(s.document, {});
    ASSERT_FALSE(result.report.refused());
    const std::vector<Node>& nodes = result.character.models.at(0).nodes;
    const auto slot21 = std::find_if(nodes.begin(), nodes.end(), [](const Node& n) {
      return std::count(n.slots.begin(), n.slots.end(), 21) > 0;
    });
    ASSERT_NE(slot21, nodes.end());
    ASSERT_FALSE(slot21->children.empty());
    EXPECT_EQ(nodes[slot21->children.front()].label, "tovik_tail_jiggle") << laidFirst;
  }
}

// A textured tail keeps its texture, and the plug-in still takes the written tail for the jiggle:
// its coordinates must stay out of the one-chunk vertex list that the plug-in bends.
TEST(ImportTrees, ATexturedTailStaysTexturedAndJiggles) {
  refhost::Image pixels;
  pixels.width = pixels.height = 2;
  pixels.rgba.assign(16, 200);
  SceneBuilder s;
  const int material = s.texturedMaterial(refhost::encodePng(pixels));
  const auto texturedMesh = [&](const std::vector<float>& positions) {
    const int mesh = s.mesh(positions, {0, 1, 2}, {}, material);
    s.document.meshes[static_cast<std::size_t>(mesh)].primitives[0].attributes["TEXCOORD_0"] =
        s.floats({0, 0, 1, 0, 0, 1}, TINYGLTF_TYPE_VEC2);
    return mesh;
  };
  const int root = s.node("figure");
  s.node("body", root, texturedMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}));
  const int tail = s.node("tail", root);
  s.node("tail_end", tail, texturedMesh({0, 0, 0, -2, 0, 0, 0, 0.2f, 0}));
  s.channel("idle", root, "translation", {0, 1}, {0, 0, 0, 0, 0.1f, 0});
  const ImportResult result = importDocument(s.document, {});
  ASSERT_FALSE(result.report.refused());
  const Model& model = result.character.models.at(0);
  const auto tailEnd = std::find_if(model.nodes.begin(), model.nodes.end(),
                                    [](const Node& n) { return n.label == "tail_end"; });
  ASSERT_NE(tailEnd, model.nodes.end());
  ASSERT_TRUE(tailEnd->mesh);
  EXPECT_EQ(tailEnd->mesh->textureCoordinates.size(), tailEnd->mesh->drawnVertexCount());
  EXPECT_TRUE(tailEnd->mesh->groups.at(0).texture.has_value());

  EXPECT_EQ(writtenJiggleTail(result.character, model), "tail_end");
}

// A tail root that draws a mesh of its own (an exported skin that closes there) keeps it: its
// first child, which has a mesh, is the tail, as the plug-in reads it; no fixed node is added.
TEST(ImportTrees, ATailRootsOwnMeshStaysWhenItsFirstChildIsTheTail) {
  SceneBuilder s;
  const int root = s.node("figure");
  const int tail = s.node("tovik_tail", root, s.triangle());
  s.at(tail).extras = object({{"tovik_slot", tinygltf::Value(21)}});
  s.node("tail.001", tail, s.mesh({0, 0, 0, -2, 0, 0, 0, 0.2f, 0}, {0, 1, 2}));
  s.channel("idle", root, "translation", {0, 1}, {0, 0, 0, 0, 0.1f, 0});
  const ImportResult result = importDocument(s.document, {});
  ASSERT_FALSE(result.report.refused());
  const std::vector<Node>& nodes = result.character.models.at(0).nodes;
  std::vector<std::string> labels;
  for (const Node& node : nodes) labels.push_back(node.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"figure", "tovik_tail", "tail.001"}));
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_TRUE(nodes[1].mesh);
}

// Only the names of the nodes the import makes lose the default rules, not every name that
// merely looks like one.
TEST(ImportTrees, OnlyTheImportsOwnNodePatternsLoseTheDefaultRules) {
  struct Case {
    const char* parent;
    const char* name;
    const char* child;  // or null
    int32_t slot;       // the slot its name would give it
    bool slotted;
  };
  const Case cases[] = {
      {"spine_lean", "spine_lean_back", nullptr, 23, false},
      {"root", "spine_lean", "spine_lean_back", 2, false},  // the first node of a lean pair
      {"backpack", "backpack_jiggle", nullptr, 23, false},
      {"root", "back", nullptr, 23, true},
      {"root", "back_lean_back", nullptr, 23, true},  // its parent is no lean node
      {"pack_lean", "backpack", nullptr, 23, true},
      {"root", "spine_lean", "other", 2, true},
  };
  for (const Case& c : cases) {
    SceneBuilder s;
    const int root = s.node("root");
    const int parent = std::string(c.parent) == "root" ? root : s.node(c.parent, root);
    const int node = s.node(c.name, parent, s.triangle());
    if (c.child) s.node(c.child, node, s.triangle());
    const ImportResult result = importDocument(s.document, {});
    ASSERT_FALSE(result.report.refused()) << c.name;
    // As the slots were given, before a lean pair takes over a lean slot.
    std::string given;
    for (const Diagnostic& finding : result.report.findings) {
      if (finding.code == "slots") given = finding.message;
    }
    const std::string entry = std::to_string(c.slot) + " \"" + c.name + "\"";
    EXPECT_EQ(given.find(entry) != std::string::npos, c.slotted)
        << c.name << " under " << c.parent << ": " << given;
  }
}

// SimpleMeshes' shape: one mesh instanced by two root nodes.
SceneBuilder twoInstances() {
  SceneBuilder s;
  const int mesh = s.triangle();
  s.node("left", -1, mesh);
  const int right = s.node("right", -1, mesh);
  s.at(right).translation = {2, 0, 0};
  return s;
}

TEST(ImportTrees, AStillScenesTreesShareOneRootAndTheirMesh) {
  const ImportResult result = importDocument(twoInstances().document, {});
  ASSERT_FALSE(result.report.refused());
  ASSERT_EQ(result.character.models.size(), 1u);
  const std::vector<Node>& nodes = result.character.models[0].nodes;
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0].slots, std::vector<int32_t>{0});
  ASSERT_TRUE(nodes[1].mesh);
  EXPECT_EQ(nodes[1].mesh, nodes[2].mesh);
  EXPECT_EQ(findings(result.report, "trees-joined"), 1u);
  EXPECT_EQ(findings(result.report, "tree-not-drawn"), 0u);

  const ImportResult again = throughFolder(result.character);
  ASSERT_FALSE(again.report.refused());
  ASSERT_EQ(again.character.models.size(), 1u);
  EXPECT_EQ(again.character.models[0].nodes[1].mesh, again.character.models[0].nodes[2].mesh);
  EXPECT_EQ(findings(again.report, "trees-joined"), 0u);
  EXPECT_TRUE(folderFiles(again.character) == folderFiles(result.character));
}

// A camera's tree first (the engine sample's shape): slot 0 goes to the tree with the mesh, which
// the rest motion then draws, and the empty tree is dropped.
TEST(ImportTrees, AStillScenesSlotZeroGoesToATreeWithAMesh) {
  SceneBuilder s;
  s.node("camera");
  const int engine = s.node("engine");
  s.node("cylinder", engine, s.triangle());
  const ImportResult result = importDocument(s.document, {});
  ASSERT_FALSE(result.report.refused());
  ASSERT_EQ(result.character.models.size(), 1u);
  EXPECT_EQ(result.character.models[0].nodes[0].label, "engine");
  EXPECT_EQ(result.character.models[0].nodes[0].slots, std::vector<int32_t>{0});
  EXPECT_EQ(findings(result.report, "tree-not-drawn"), 0u);
}

// With an animation, or with slots named, the trees stay apart: the second tree is its own file,
// drawn only through an extra-model slot.
TEST(ImportTrees, ATreeThatNothingDrawsIsWarnedOf) {
  struct Case {
    const char* name;
    std::optional<std::vector<int32_t>> secondSlots;  // of the second root, by its extras
    bool animated;
    std::size_t warnings;
  };
  const Case cases[] = {
      {"animated first tree, plain second", std::nullopt, true, 1},
      {"second tree the shield", std::vector<int32_t>{26}, true, 0},
      {"second tree the right glove", std::vector<int32_t>{14}, false, 0},
      {"second tree the left glove alone", std::vector<int32_t>{13}, false, 1},
      {"second tree the back, no model drawn there", std::vector<int32_t>{23}, true, 1},
  };
  for (const Case& c : cases) {
    SceneBuilder s = twoInstances();
    if (c.animated) s.channel("walk", 0, "translation", {0, 1}, {0, 0, 0, 0, 1, 0});
    if (c.secondSlots) {
      tinygltf::Value::Array slots;
      for (int32_t slot : *c.secondSlots) slots.emplace_back(slot);
      s.at(1).extras = object({{"tovik_slot", tinygltf::Value(slots)}});
    }
    const ImportResult result = importDocument(s.document, {});
    ASSERT_FALSE(result.report.refused()) << c.name;
    EXPECT_EQ(result.character.models.size(), 2u) << c.name;
    EXPECT_EQ(findings(result.report, "tree-not-drawn"), c.warnings) << c.name;
  }
}

// Blender exports a bone's mesh as a child node of the bone's name: the bone draws it, where
// the child put it, unless something tells the child apart.
TEST(ImportTrees, ABonesMeshExportedApartIsDrawnByTheBone) {
  struct Case {
    const char* name;
    const char* childName;
    bool childAnimated, childSlotted, parentMesh, childHasChild;
    bool folded;
  };
  const Case cases[] = {
      {"the bone's mesh", "arm", false, false, false, false, true},
      {"another name", "arm_mesh", false, false, false, false, false},
      {"a motion of its own", "arm", true, false, false, false, false},
      {"a slot of its own", "arm", false, true, false, false, false},
      {"the bone has a mesh", "arm", false, false, true, false, false},
      {"a child below it", "arm", false, false, false, true, false},
  };
  for (const Case& c : cases) {
    SceneBuilder s;
    const int root = s.node("figure");
    const int arm = s.node("arm", root, c.parentMesh ? s.triangle() : -1);
    s.at(arm).translation = {1, 0, 0};
    const int child = s.node(c.childName, arm, s.triangle());
    s.at(child).translation = {0, 0.5, 0};
    s.at(child).rotation = {0, 0, 0.70710678, 0.70710678};  // a quarter turn about z
    if (c.childSlotted) s.at(child).extras = object({{"tovik_slot", tinygltf::Value(23)}});
    if (c.childHasChild) s.node("hand", child);
    s.channel("idle", c.childAnimated ? child : root, "translation", {0, 1}, {0, 0, 0, 0, 0.1f, 0});
    ImportOptions unscaled;
    unscaled.scale = 1.0f;
    const ImportResult result = importDocument(s.document, unscaled);
    ASSERT_FALSE(result.report.refused()) << c.name;
    const std::vector<Node>& nodes = result.character.models.at(0).nodes;
    EXPECT_EQ(findings(result.report, "bone-meshes"), c.folded ? 1u : 0u) << c.name;
    ASSERT_EQ(nodes.size(), c.folded ? 2u : 3u + c.childHasChild) << c.name;
    if (!c.folded) continue;
    EXPECT_EQ(findings(result.report, "labels-renamed"), 0u) << c.name;
    EXPECT_EQ(nodes[1].label, "arm");
    ASSERT_TRUE(nodes[1].mesh);
    // The triangle (0,0,0), (1,0,0), (0,1,0) turned a quarter about z, then raised by 0.5.
    const std::vector<refhost::ChunkVertex>& v = nodes[1].mesh->vertices;
    ASSERT_EQ(v.size(), 3u);
    const float expected[3][3] = {{0, 0.5f, 0}, {0, 1.5f, 0}, {-1, 0.5f, 0}};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(v[i].position.x, expected[i][0], 1e-6) << i;
      EXPECT_NEAR(v[i].position.y, expected[i][1], 1e-6) << i;
      EXPECT_NEAR(v[i].position.z, expected[i][2], 1e-6) << i;
      EXPECT_NEAR(v[i].normal.z, 1, 1e-6) << i;  // still facing +z
    }
  }
}

// The host plays a motion from slot 0's node down: below an empty place at rest (Blender's
// armature object, holding the skinned mesh's node and the trees it took in beside the bones)
// that node becomes a root, so the motion's first track is its own, and the other trees roots
// of their own; a place that holds anything keeps the tree as it is.
TEST(ImportTrees, SlotZeroBelowAnEmptyPlaceBecomesTheRoot) {
  struct Case {
    const char* name;
    bool placeMoved, treeBeside, placeSlotted;
    std::vector<std::string> roots;  // the model files' roots, in order
  };
  const Case cases[] = {
      {"an armature object", false, false, false, {"hips"}},
      {"a tree beside the bones", false, true, false, {"hips", "shield"}},
      {"the place moved at rest", true, false, false, {"Armature"}},
      {"the place names a slot", false, false, true, {"Armature"}},
  };
  for (const Case& c : cases) {
    SceneBuilder s;
    const int place = s.node("Armature");
    if (c.placeMoved) s.at(place).translation = {0, 1, 0};
    if (c.placeSlotted) s.at(place).extras = object({{"tovik_slot", tinygltf::Value(26)}});
    const int skin = s.node("body.skin", place);
    s.at(skin).extras = object({{"tovik_label", tinygltf::Value(std::string("body.skin"))}});
    if (c.treeBeside) {
      const int shield = s.node("shield", place, s.triangle());
      s.at(shield).extras = object({{"tovik_slot", tinygltf::Value(26)}});
    }
    const int hips = s.node("hips", place);
    s.at(hips).extras = object({{"tovik_slot", tinygltf::Value(0)}});
    s.node("leg", hips, s.triangle());
    s.channel("walk", hips, "translation", {0, 1}, {0, 0, 0, 0, 0.5f, 0});
    ImportOptions unscaled;
    unscaled.scale = 1.0f;
    const ImportResult result = importDocument(s.document, unscaled);
    ASSERT_FALSE(result.report.refused()) << c.name;
    const bool rerooted = c.roots.front() == "hips";
    EXPECT_EQ(findings(result.report, "slot-zero-root"), rerooted ? 1u : 0u) << c.name;
    std::vector<std::string> roots;
    for (const Model& model : result.character.models) roots.push_back(model.nodes.at(0).label);
    EXPECT_EQ(roots, c.roots) << c.name;
    if (!rerooted) continue;
    const Model& model = result.character.models.at(0);
    ASSERT_EQ(model.nodes.size(), 2u);
    EXPECT_EQ(model.nodes[0].slots, std::vector<int32_t>{0});
    EXPECT_EQ(model.fileName, "hips.qv2mdl");
    EXPECT_EQ(findings(result.report, "tree-not-drawn"), 0u) << c.name;
    ASSERT_EQ(result.character.motions.size(), 1u);
    const std::vector<Track>& tracks = result.character.motions[0].tracks;
    ASSERT_EQ(tracks.size(), 2u);
    ASSERT_TRUE(tracks[0].position);
    EXPECT_NEAR(tracks[0].position->back().y, 0.5f, 1e-6);
    EXPECT_FALSE(tracks[1].position);
  }
}

}  // namespace
}  // namespace tovik::interchange::testing
