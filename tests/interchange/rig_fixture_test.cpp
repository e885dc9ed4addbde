// The committed rig (fixtures/make_rig.py): a skinned character as 3D tools lay it out, imported
// whole and checked where it matters to the plug-in: the slots, the lean nodes turned forward, a
// jiggle tail that the plug-in's own check accepts, the table, and the figures the import reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include "authoring/plugin_folder_writer.hpp"
#include "conventions/texture_lists.hpp"
#include "interchange/geometry.hpp"
#include "interchange/gltf_document.hpp"
#include "interchange/interchange.hpp"
#include "tests/interchange/written_jiggle_tail.hpp"

namespace tovik::interchange::testing {
namespace {

const std::filesystem::path kRig = std::filesystem::path(TOVIK_INTERCHANGE_FIXTURES) / "rig.gltf";

TEST(RigFixture, ImportsIntoAFolderThePluginAccepts) {
  const ImportResult result = importFile(kRig, {});
  ASSERT_FALSE(result.report.refused());
  const Character& character = result.character;
  ASSERT_EQ(character.models.size(), 1u);  // the skinned body's own node is in the same tree
  const Model& model = character.models[0];
  std::map<int32_t, std::string> slots;
  for (const Node& node : model.nodes) {
    for (int32_t slot : node.slots) slots[slot] = node.label;
  }
  const std::map<int32_t, std::string> expected{
      {0, "Armature"}, {2, "spine_lean"}, {3, "hips"},  {11, "hand.L"},    {12, "hand.R"},
      {15, "foot.L"},  {16, "foot.R"},    {21, "tail"}, {419, "head_lean"}};
  EXPECT_EQ(slots, expected);
  // 2.55 tall: scaled by 3.9 to the sample's 10. Of the 108 triangles, the 12 on the tail's
  // chain follow the jiggle tail rigidly, 68 bound wholly to one joint are drawn with it, and
  // the 28 that blend keep their 56 vertices weighted.
  EXPECT_FLOAT_EQ(result.scale, 3.9f);
  bool smooth = false;
  for (const Diagnostic& finding : result.report.findings) {
    if (finding.code == "skins") {
      smooth = finding.message.rfind("1 skin(s) of 56 vertices", 0) == 0 &&
               finding.message.find("; 68 triangle(s) bound wholly") != std::string::npos;
    }
  }
  EXPECT_TRUE(smooth);
  EXPECT_FALSE(result.report.has("skin-weights"));
  EXPECT_TRUE(result.report.has("skin-tail"));
  // Every skinned triangle is drawn: 108 in all, none left on the body's node.
  std::size_t triangles = 0;
  for (const Node& node : model.nodes) {
    if (!node.mesh) continue;
    EXPECT_NE(node.label, "Body");
    for (const FaceGroup& group : node.mesh->groups) {
      triangles += group.triangles.size();
      // The fixture's linear factor (0.8, 0.5, 0.3), stored sRGB-encoded.
      EXPECT_EQ(group.colour, (Colour{refhost::linearToSrgb8(0.8f), refhost::linearToSrgb8(0.5f),
                                      refhost::linearToSrgb8(0.3f), 255}));
    }
  }
  EXPECT_EQ(triangles, 108u);

  // Table: walk 1 and idle 0 by name, spin 14 with the scene extras' transition.
  std::map<std::string, AnimationEntry> entries;
  for (const AnimationEntry& entry : character.standard) entries[entry.motion] = entry;
  EXPECT_EQ(entries["Walk"].index, 1);
  EXPECT_EQ(entries["Idle"].index, 0);
  EXPECT_EQ(entries["Spin"].index, 14);
  EXPECT_EQ(entries["Spin"].property, 1);
  EXPECT_FLOAT_EQ(entries["Spin"].transitionSpeed, 0.5f);
  for (const Motion& motion : character.motions) {
    // The walk: 1 s of 24 keys; the spin: 1 s of 8.
    if (motion.name == "Walk" || motion.name == "Spin") {
      EXPECT_EQ(motion.frameCount, 60u) << motion.name;
    }
  }

  // Written and read back by the plug-in's reader, the tail passes the plug-in's own check.
  EXPECT_EQ(writtenJiggleTail(character, model), "tail.001");
}

}  // namespace
}  // namespace tovik::interchange::testing

namespace tovik::interchange::testing {
namespace {

// Cut short or with bytes changed, the rig (as text and as binary) is imported or refused with a
// finding; under the sanitizers nothing reads outside what was loaded.
TEST(RigFixture, DamagedCopiesAreImportedOrRefusedCleanly) {
  std::ifstream stream(kRig, std::ios::binary);
  const std::vector<uint8_t> text((std::istreambuf_iterator<char>(stream)),
                                  std::istreambuf_iterator<char>());
  const ImportResult whole = importBytes(text, {});
  ASSERT_FALSE(whole.report.refused());
  Report report;
  const std::vector<uint8_t> binary = glbBytes(exportDocument(whole.character, report));
  std::mt19937 random(1234);
  std::size_t refused = 0;
  for (const std::vector<uint8_t>* original : {&text, &binary}) {
    for (std::size_t cut = 0; cut < original->size(); cut += original->size() / 40 + 1) {
      const ImportResult result =
          importBytes(std::vector<uint8_t>(original->begin(), original->begin() + cut), {});
      EXPECT_TRUE(result.report.refused()) << "cut at " << cut;
    }
    for (int trial = 0; trial < 150; ++trial) {
      std::vector<uint8_t> damaged = *original;
      for (int flips = 0; flips < 4; ++flips) {
        damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
      }
      const ImportResult result = importBytes(damaged, {});
      if (result.report.refused()) {
        ++refused;
        EXPECT_FALSE(result.report.findings.empty());
      } else {
        EXPECT_FALSE(result.character.models.empty());
      }
    }
  }
  EXPECT_GT(refused, 0u);
}

}  // namespace
}  // namespace tovik::interchange::testing

namespace tovik::interchange::testing {
namespace {

// A .gltf whose buffer is a file beside it (as 3D tools write "glTF separate"), its name with a
// space written as %20: read from the scene's folder, the same character as the embedded one.
TEST(RigFixture, ExternalBuffersAreReadBesideTheScene) {
  tinygltf::TinyGLTF loader;
  tinygltf::Model document;
  std::string error;
  std::string warning;
  ASSERT_TRUE(loader.LoadASCIIFromFile(&document, &error, &warning, kRig.string())) << error;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("tovik-rig-separate-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder);
  std::vector<uint8_t> data(document.buffers[0].data.begin(), document.buffers[0].data.end());
  authoring::writeBytes(folder / "rig data.bin", data);
  document.buffers[0].uri = "rig%20data.bin";
  const std::filesystem::path scene = folder / "rig.gltf";
  ASSERT_TRUE(loader.WriteGltfSceneToFile(&document, scene.string(), false, false, true, false));
  // The writer put the buffer where its uri says; make sure it is the file written above.
  authoring::writeBytes(folder / "rig data.bin", data);

  const ImportResult separate = importFile(scene, {});
  const ImportResult embedded = importFile(kRig, {});
  ASSERT_FALSE(separate.report.refused());
  const authoring::PluginFolder a = pluginFolder(separate.character);
  const authoring::PluginFolder b = pluginFolder(embedded.character);
  ASSERT_EQ(a.modelFiles.size(), b.modelFiles.size());
  for (std::size_t i = 0; i < a.modelFiles.size(); ++i) {
    EXPECT_TRUE(a.modelFiles[i].bytes == b.modelFiles[i].bytes);
  }
  ASSERT_EQ(a.standard.motions.size(), b.standard.motions.size());
  for (std::size_t i = 0; i < a.standard.motions.size(); ++i) {
    EXPECT_TRUE(a.standard.motions[i].bytes == b.standard.motions[i].bytes);
  }
  // Without its buffer the scene is refused, saying so.
  std::filesystem::remove(folder / "rig data.bin");
  const ImportResult missing = importFile(scene, {});
  EXPECT_TRUE(missing.report.has("unreadable"));
  // Under Wine the writer's own copy of the buffer ("rig%20data.bin") may refuse removal.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace
}  // namespace tovik::interchange::testing
