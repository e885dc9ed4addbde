// The sample character as the real plug-in draws it in the reference host: its skin bends at
// the knees and elbows exactly as linear-blend skinning of its weights says, and the shield of
// slot 26 hangs on its back, behind the torso.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/scenarios/linear_blend.hpp"
#include "tests/scenarios/scenario_fixture.hpp"

namespace tovik::scenarios {
namespace {

// A body node's id in the trace: its label, or FILE@0xOFFSET.
std::string nodeId(const authoring::SampleCharacter& sample, const std::string& node) {
  const auto label = sample.labelOfNode.find(node);
  if (label != sample.labelOfNode.end()) return label->second;
  char offset[16];
  std::snprintf(offset, sizeof offset, "0x%X", sample.bodyNodeOffsets.at(node));
  return sample.bodyFile + "@" + offset;
}

// p in the space of a draw's matrix (orthonormal rows, as the host's rigid turns give).
Vec into(const json& matrix, const Vec& world) {
  Vec local{};
  for (int k = 0; k < 3; ++k) {
    for (int c = 0; c < 3; ++c) {
      local[k] += (world[c] - matrix[12 + c].get<double>()) * matrix[4 * k + c].get<double>();
    }
  }
  return local;
}

// The angle in degrees between the y axes (the bone) of two draws' matrices.
double boneAngle(const json& a, const json& b) {
  double cosine = 0;
  for (int c = 0; c < 3; ++c) cosine += a[4 + c].get<double>() * b[4 + c].get<double>();
  return std::acos(std::clamp(cosine, -1.0, 1.0)) * 180 / 3.14159265358979323846;
}

struct SkinCheck {
  int skins = 0;
  double largestError = 0;  // as a fraction of the skin's height
  double knee = 0, elbow = 0;  // the largest bends seen, in degrees
};

// Every closed skin of the sample in `trace`, each vertex against the blend of its influences
// through the matrices that the same object drew their nodes with in the same pass.
SkinCheck checkSampleSkin(const json& trace) {
  const authoring::SampleCharacter& sample = ScenarioTraces::sample();
  std::vector<std::vector<Influence>> skin;
  for (const auto& influences : sample.skin.vertices) {
    std::vector<Influence>& vertex = skin.emplace_back();
    for (const authoring::SampleInfluence& influence : influences) {
      vertex.push_back({nodeId(sample, influence.node), influence.weight,
                        {influence.local[0], influence.local[1], influence.local[2]}});
    }
  }
  const std::string closing = nodeId(sample, sample.skin.closingNode);
  SkinCheck check;
  for (const json& frame : trace["frames"]) {
    std::map<std::string, json> matrixOf;
    for (const json& draw : frame["draws"]) {
      if (!draw["node"].is_string()) continue;
      const std::string where =
          draw["object"].get<std::string>() + "|" + draw["pass"].get<std::string>() + "|";
      matrixOf[where + draw["node"].get<std::string>()] = draw["matrix"];
      if (draw["node"] != closing || !draw.contains("skin")) continue;
      EXPECT_TRUE(draw["skin"]["closed"].get<bool>()) << "frame " << frame["frame"];
      EXPECT_EQ(draw["skin"]["skippedChunks"], 0);
      EXPECT_EQ(draw["skin"]["droppedInfluences"], 0);
      EXPECT_EQ(draw["skin"]["unweightedVertices"], 0);
      const json& vertices = draw["vertices"];
      if (vertices.size() != skin.size()) {
        ADD_FAILURE() << "frame " << frame["frame"] << ": " << vertices.size() << " vertices";
        return check;
      }
      double low = std::numeric_limits<double>::max(), high = -low;
      std::vector<Vec> drawn;
      for (const json& v : vertices) {
        drawn.push_back(through(draw["matrix"],
                                {v[0].get<double>(), v[1].get<double>(), v[2].get<double>()}));
        low = std::min(low, drawn.back()[1]);
        high = std::max(high, drawn.back()[1]);
      }
      std::vector<double> errors;
      for (std::size_t i = 0; i < skin.size(); ++i) {
        Vec expected{};
        if (!linearBlend(skin[i], matrixOf, where, expected)) {
          ADD_FAILURE() << "frame " << frame["frame"] << ": a node of skin vertex " << i
                        << " was not drawn before the skin closed";
          return check;
        }
        errors.push_back(distance(drawn[i], expected));
      }
      const double size = std::max(high - low, 1.0);
      check.largestError =
          std::max(check.largestError, *std::max_element(errors.begin(), errors.end()) / size);
      auto matrix = [&](const std::string& node) -> const json& {
        return matrixOf[where + nodeId(sample, node)];
      };
      for (const std::string side : {"_l", "_r"}) {
        check.knee = std::max(check.knee, boneAngle(matrix("thigh" + side), matrix("shin" + side)));
        check.elbow =
            std::max(check.elbow, boneAngle(matrix("upper_arm" + side), matrix("forearm" + side)));
      }
      ++check.skins;
    }
  }
  return check;
}

// The demo runs and walks round curves with after-images (each blends its own pose); extras
// crouches (entry 134) with the lean and the jiggle on.
TEST(SampleLook, TheSkinBendsAtTheKneesAndElbowsAsItsWeightsSay) {
  for (const char* scenario : {"demo", "extras"}) {
    SCOPED_TRACE(scenario);
    const json& trace = ScenarioTraces::of(scenario);
    ASSERT_TRUE(trace.is_object());
    const SkinCheck check = checkSampleSkin(trace);
    RecordProperty(std::string(scenario) + "Skins", check.skins);
    RecordProperty(std::string(scenario) + "LargestErrorPerMillion",
                   static_cast<int>(check.largestError * 1e6));
    EXPECT_GT(check.skins, 40);
    EXPECT_LT(check.largestError, 1e-4);
    // Frames where a knee and an elbow are well bent were among those compared.
    EXPECT_GT(check.knee, 30.0);
    EXPECT_GT(check.elbow, 30.0);
  }
}

struct FormStretch {
  int first, last;
  const char* list;  // the texture list the plug-in chooses
  const char* what;
};

// Each textured face chunk draws with the list of the character's form: standard, alternate
// for the entries 134 to 145, metal with the metal flag; and with that list's file of its
// texture, or standard's where that list has none of its own.
TEST(SampleLook, TexturedFacesDrawWithTheListOfTheirForm) {
  const json& trace = ScenarioTraces::of("extras");
  ASSERT_TRUE(trace.is_object());
  const authoring::SampleCharacter& sample = ScenarioTraces::sample();
  auto fileOf = [&](const std::string& list, int texture) {
    const std::string own = "system/toviktex/" + list + "_" + std::to_string(texture) + ".png";
    const bool held =
        std::find(sample.textureFiles.begin(), sample.textureFiles.end(), own) !=
        sample.textureFiles.end();
    return held ? own : "system/toviktex/standard_" + std::to_string(texture) + ".png";
  };
  const FormStretch stretches[] = {
      {1, 5, "standard", "animation 1"},     {11, 15, "alternate", "animation 134"},
      {16, 20, "alternate", "animation 145"}, {21, 25, "standard", "animations 133 and 146"},
      {26, 30, "metal", "metal flag set"},   {31, 35, "standard", "metal flag clear again"},
  };
  std::map<std::string, std::set<std::string>> filesOf;  // list -> files drawn
  for (const FormStretch& stretch : stretches) {
    SCOPED_TRACE(stretch.what);
    for (int frame = stretch.first; frame <= stretch.last; ++frame) {
      int textured = 0;
      for (const json& draw : drawsOf(frameOf(trace, frame), "player 0")) {
        if (draw["pass"] != "visible" || !draw.contains("faceTextures")) continue;
        for (const json& face : draw["faceTextures"]) {
          if (face.is_null()) continue;
          ++textured;
          EXPECT_EQ(face["list"], stretch.list) << "frame " << frame << " " << draw["node"];
          EXPECT_EQ(face["file"], fileOf(stretch.list, face["texture"].get<int>()))
              << "frame " << frame << " " << draw["node"];
          filesOf[stretch.list].insert(face["file"].is_string() ? face["file"].get<std::string>()
                                                                : "none");
        }
      }
      // The skin's three materials, the head's three and each hand's.
      EXPECT_EQ(textured, 8) << "frame " << frame;
    }
  }
  // The alternate form shows its own shirt and standard's trousers and skin; metal is all its own.
  EXPECT_EQ(filesOf["alternate"],
            (std::set<std::string>{fileOf("alternate", 0), fileOf("standard", 1),
                                   fileOf("standard", 2), fileOf("standard", 3)}));
  EXPECT_EQ(filesOf["metal"].size(), 4u);
  for (const std::string& file : filesOf["metal"]) {
    EXPECT_EQ(file.rfind("system/toviktex/metal_", 0), 0u) << file;
  }
}

// Slot 26's shield, drawn at the matrix captured at slot 23, stands behind the torso: every
// corner of it further back than the torso's back reaches, and centred between the shoulders.
TEST(SampleLook, TheShieldHangsOnTheBackBehindTheTorso) {
  const json& trace = ScenarioTraces::of("extras");
  ASSERT_TRUE(trace.is_object());
  const authoring::SampleCharacter& sample = ScenarioTraces::sample();
  // How far back the torso's part of the skin reaches, in the torso's space (its +x is the
  // body's back).
  double back = -std::numeric_limits<double>::max();
  for (const auto& influences : sample.skin.vertices) {
    for (const authoring::SampleInfluence& influence : influences) {
      if (influence.node == "torso") back = std::max(back, double(influence.local[0]));
    }
  }
  ASSERT_GT(back, 0.5);
  const json& corners = trace["models"]["tovik_shield/model"]["vertices"];
  ASSERT_TRUE(corners.is_array());
  ASSERT_FALSE(corners.empty());
  int frames = 0;
  for (int frame = 1; frame <= 5; ++frame) {
    const json& record = frameOf(trace, frame);
    const json shield = drawOfNode(record, "player 0", "tovik_shield", "extra");
    const json torso = drawOfNode(record, "player 0", "tovik_torso");
    ASSERT_FALSE(shield.is_null()) << "frame " << frame;
    ASSERT_FALSE(torso.is_null()) << "frame " << frame;
    double nearest = std::numeric_limits<double>::max();
    Vec centre{};
    for (const json& corner : corners) {
      const Vec world =
          through(shield["matrix"],
                  {corner[0].get<double>(), corner[1].get<double>(), corner[2].get<double>()});
      const Vec local = into(torso["matrix"], world);
      nearest = std::min(nearest, local[0]);
      for (int c = 0; c < 3; ++c) centre[c] += local[c] / double(corners.size());
    }
    EXPECT_GT(nearest, back) << "frame " << frame << ": the shield reaches into the torso";
    EXPECT_LT(nearest, back + 0.5) << "frame " << frame << ": the shield floats off the back";
    EXPECT_NEAR(centre[2], 0.0, 0.05) << "frame " << frame << ": off the middle of the back";
    EXPECT_GT(centre[1], 1.0) << "frame " << frame << ": below the shoulder blades";
    ++frames;
  }
  EXPECT_EQ(frames, 5);
}

}  // namespace
}  // namespace tovik::scenarios
