// Names Windows takes for devices never become file names of an import: the rule as a table,
// and a scene whose trees and animations carry such names.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "interchange/device_names.hpp"
#include "interchange/interchange.hpp"
#include "tests/interchange/scene_builder.hpp"

namespace tovik::interchange::testing {
namespace {

TEST(DeviceNames, WindowsRuleInAnyCaseAndWithAnyExtension) {
  const struct {
    const char* name;
    const char* written;  // what withoutDeviceName makes of it
  } cases[] = {
      {"CON", "CON_"},
      {"con.qv2mdl", "con_.qv2mdl"},
      {"Prn.body.qv2mdl", "Prn_.body.qv2mdl"},
      {"aux", "aux_"},
      {"NUL.qvanim", "NUL_.qvanim"},
      {"nul .txt", "nul_ .txt"},  // trailing spaces before the extension do not count
      {"COM1", "COM1_"},
      {"com9.glb", "com9_.glb"},
      {"LPT1", "LPT1_"},
      {"lPt9.x", "lPt9_.x"},
      // Not devices: other numbers, longer or shorter words, the word inside a name.
      {"COM0", "COM0"},
      {"LPT10", "LPT10"},
      {"COM", "COM"},
      {"CONSOLE", "CONSOLE"},
      {"CON_", "CON_"},
      {"icon.qv2mdl", "icon.qv2mdl"},
      {"x.CON", "x.CON"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(withoutDeviceName(c.name), c.written);
    EXPECT_EQ(isWindowsDeviceName(c.name), std::string(c.name) != c.written);
    EXPECT_FALSE(isWindowsDeviceName(withoutDeviceName(c.name)));
  }
}

TEST(DeviceNames, ImportRenamesModelAndMotionFilesWithAFinding) {
  SceneBuilder scene;
  // Roots name the model files, animations the motion files; "CON_" already taken by a plain
  // name shows that the changed names stay distinct.
  for (const char* root : {"CON", "con_", "PRN.body", "Lpt9", "COM0"}) {
    scene.node(root, -1, scene.triangle());
  }
  const int animated = scene.node("nul", -1, scene.triangle());
  for (const char* animation : {"AUX", "com1", "walk"}) {
    scene.channel(animation, animated, "translation", {0, 1}, {0, 0, 0, 1, 0, 0});
  }
  const ImportResult result = importDocument(scene.document, {});
  ASSERT_FALSE(result.report.refused());
  std::set<std::string> files;
  for (const Model& model : result.character.models) files.insert(model.fileName);
  EXPECT_EQ(files, (std::set<std::string>{"CON_.qv2mdl", "con__2.qv2mdl", "PRN_.body.qv2mdl",
                                          "Lpt9_.qv2mdl", "COM0.qv2mdl", "nul_.qv2mdl"}));
  std::set<std::string> motions;
  for (const Motion& motion : result.character.motions) motions.insert(motion.name);
  EXPECT_TRUE(motions.count("AUX_") && motions.count("com1_") && motions.count("walk"));
  for (const std::string& motion : motions) EXPECT_FALSE(isWindowsDeviceName(motion)) << motion;
  // The entries name the renamed motions, so the plug-in finds their files.
  for (const AnimationEntry& entry : result.character.standard) {
    EXPECT_TRUE(motions.count(entry.motion)) << entry.motion;
  }
  std::size_t findings = 0;
  for (const Diagnostic& finding : result.report.findings) {
    if (finding.code != "device-name") continue;
    ++findings;
    EXPECT_EQ(finding.severity, Severity::warning);
  }
  EXPECT_EQ(findings, 6u);  // CON, PRN.body, Lpt9, nul, AUX, com1
  // The folder's own names: none a device.
  const authoring::PluginFolder folder = pluginFolder(result.character);
  for (const auto& file : folder.modelFiles) EXPECT_FALSE(isWindowsDeviceName(file.name));
  for (const auto& file : folder.standard.motions) EXPECT_FALSE(isWindowsDeviceName(file.name));
}

}  // namespace
}  // namespace tovik::interchange::testing
