// The plug-in's behaviour end to end: the reference host runs the real library on the sample
// character through a scenario of scenarios/ and the tests read the trace it wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/model_file_reader.hpp"
#include "conventions/host_definitions.hpp"
#include "conventions/posing.hpp"
#include "tools/preview/scene.hpp"
#include "tests/scenarios/scenario_fixture.hpp"

namespace tovik::scenarios {
namespace {

constexpr int kLeanLimit = 7424;

int leanOf(const json& player, const char* pass = "visible") {
  return player["lean"][pass].get<int>();
}

// A stretch of frames in which a player's lean has one target: it must move toward it every
// frame without passing it, in both passes alike, and when `settles`, end within the 1 to 3
// units that the smoothing's step of 0 leaves.
struct LeanStretch {
  int player;
  int first, last;
  int target;
  bool settles;
  const char* what;
};

TEST(Scenario, LeanFollowsTheTurnInAction2AndIsNotAppliedOtherwise) {
  const json& trace = ScenarioTraces::of("lean");
  ASSERT_TRUE(trace.is_object());
  const LeanStretch stretches[] = {
      {0, 2, 40, -6144, true, "turning left by 768 a frame: target (-2 * 768) << 2"},
      {0, 43, 80, 0, true, "turn stopped"},
      {0, 82, 90, 6144, false, "turning right by 768 a frame"},
      {2, 2, 40, -kLeanLimit, true, "turning by 4096 a frame: the target is clamped"},
      {2, 41, 80, 0, true, "still turning, compared value above the limit: target 0"},
  };
  for (const LeanStretch& stretch : stretches) {
    SCOPED_TRACE(stretch.what);
    const json& before = playerIn(frameOf(trace, stretch.first - 1), stretch.player);
    int previous = before["lean"]["visible"].is_null() ? 0 : leanOf(before);
    for (int frame = stretch.first; frame <= stretch.last; ++frame) {
      const json& player = playerIn(frameOf(trace, frame), stretch.player);
      ASSERT_TRUE(player["lean"]["visible"].is_number()) << "frame " << frame;
      const int lean = leanOf(player);
      EXPECT_EQ(player["lean"]["tracking"], lean) << "frame " << frame;
      EXPECT_LE(std::abs(stretch.target - lean), std::abs(stretch.target - previous))
          << "frame " << frame << ": moves away from the target";
      EXPECT_GE((stretch.target - lean) * (stretch.target - previous), 0)
          << "frame " << frame << ": passes the target";
      EXPECT_LE(std::abs(lean), kLeanLimit) << "frame " << frame;
      previous = lean;
    }
    if (stretch.settles) {
      EXPECT_LE(std::abs(stretch.target - previous), 3);
    } else {
      EXPECT_NE(previous, 0);
    }
  }

  // Player 1 turns like player 0 in action 1, player 0 turns on in action 1 from frame 91:
  // neither pass turns the node of slot 2.
  const std::pair<int, int> withoutLean[] = {{1, 1}, {0, 91}};  // player, from frame
  for (int frame = 1; frame <= 100; ++frame) {
    for (const auto& [player, from] : withoutLean) {
      if (frame < from) continue;
      const json& lean = playerIn(frameOf(trace, frame), player)["lean"];
      EXPECT_TRUE(lean["visible"].is_null() && lean["tracking"].is_null())
          << "player " << player << " frame " << frame << ": " << lean.dump();
    }
  }
  EXPECT_FALSE(drawOfNode(frameOf(trace, 95), "player 0", "tovik_torso").is_null());
}

// The matrix of the node of slot 23 (the back, which has no model of its own) as the host
// poses it below the torso, from the torso's draw.
std::vector<float> backMatrix(const json& torsoDraw) {
  const std::filesystem::path body = std::filesystem::path(ScenarioTraces::pluginFolder()) /
                                     "system" / "tovikmdl" / ScenarioTraces::sample().bodyFile;
  const ModelFileReader reader(body.string().c_str());
  const auto* back = static_cast<const ObjectNode*>(reader.labelsByName().at("tovik_back"));
  std::vector<float> matrix = floats(torsoDraw["matrix"]);
  refhost::applyNodeTransform(matrix.data(), refhost::readNodeTransform(*back));
  return matrix;
}

struct ExtraModelsStretch {
  int first, last;
  bool shield, gloves;
  const char* what;
};

TEST(Scenario, ExtraModelsAreDrawnAtTheCapturedMatricesUnlessMetalOrExcludedAnimation) {
  const json& trace = ScenarioTraces::of("extras");
  ASSERT_TRUE(trace.is_object());
  const ExtraModelsStretch stretches[] = {
      {1, 5, true, true, "animation 1, both bits"},
      {6, 10, false, false, "animation 32"},
      {11, 15, false, false, "animation 134"},
      {16, 20, false, false, "animation 145"},
      {21, 25, true, true, "animations 133 and 146"},
      {26, 30, false, false, "metal flag set"},
      {31, 35, true, true, "metal flag clear again"},
      {36, 40, true, false, "bit 0 only"},
      {41, 45, false, true, "bit 1 only"},
      {46, 50, false, false, "override to animation 32"},
  };
  for (const ExtraModelsStretch& stretch : stretches) {
    SCOPED_TRACE(stretch.what);
    for (int frame = stretch.first; frame <= stretch.last; ++frame) {
      const json& record = frameOf(trace, frame);
      std::vector<json> extras;
      for (const json& draw : drawsOf(record, "player 0")) {
        if (draw["pass"] == "extra") extras.push_back(draw);
      }
      const std::size_t expected = (stretch.shield ? 1u : 0u) + (stretch.gloves ? 2u : 0u);
      ASSERT_EQ(extras.size(), expected) << "frame " << frame;
      std::size_t next = 0;
      if (stretch.shield) {
        const json& shield = extras[next++];
        EXPECT_EQ(shield["node"], "tovik_shield");
        const json torso = drawOfNode(record, "player 0", "tovik_torso");
        ASSERT_FALSE(torso.is_null()) << "frame " << frame;
        expectNearAll(floats(shield["matrix"]), backMatrix(torso), 1e-4f,
                      "shield at the back, frame " + std::to_string(frame));
      }
      if (stretch.gloves) {
        // Slot 14 at the matrix captured at slot 12, then slot 13 at that of slot 11. The two
        // glove files hold the same box, so the trace names both for each.
        const char* hands[] = {"tovik_hand_r", "tovik_hand_l"};
        for (const char* hand : hands) {
          const json& glove = extras[next++];
          EXPECT_NE(glove["node"].get<std::string>().find("tovik_glove"), std::string::npos);
          const json handDraw = drawOfNode(record, "player 0", hand);
          ASSERT_FALSE(handDraw.is_null()) << hand << ", frame " << frame;
          EXPECT_EQ(glove["matrix"], handDraw["matrix"]) << hand << ", frame " << frame;
        }
      }
    }
  }
}

std::vector<std::vector<float>> positionsOf(const json& vertices) {
  std::vector<std::vector<float>> positions;
  for (const json& vertex : vertices) positions.push_back(floats(vertex));
  return positions;
}

float largestDisplacement(const json& vertices, const json& rest) {
  const auto bent = positionsOf(vertices);
  const auto still = positionsOf(rest);
  float largest = 0;
  for (std::size_t i = 0; i < std::min(bent.size(), still.size()); ++i) {
    for (int axis = 0; axis < 3; ++axis) {
      largest = std::max(largest, std::fabs(bent[i][axis] - still[i][axis]));
    }
  }
  return bent.size() == still.size() ? largest : -1.0f;
}

TEST(Scenario, JiggleCopyIsDrawnInTheVisiblePassAndTheOwnModelInAfterImages) {
  const json& trace = ScenarioTraces::of("jiggle");
  ASSERT_TRUE(trace.is_object());
  const json& rest = trace["models"]["tovik_tail/model"]["vertices"];
  ASSERT_FALSE(rest.empty());
  std::size_t afterImageTails = 0;
  for (int frame = 1; frame <= 60; ++frame) {
    const json& record = frameOf(trace, frame);
    // Player 0 keeps its jiggle throughout.
    const json tail = drawOfNode(record, "player 0", "tovik_tail");
    ASSERT_FALSE(tail.is_null()) << "frame " << frame;
    EXPECT_EQ(tail["model"], "jiggle/0") << "frame " << frame;
    if (frame >= 3) {
      EXPECT_GT(largestDisplacement(tail["vertices"], rest), 0.01f)
          << "frame " << frame << ": the copy is not bent";
    }
    // Player 1 draws its tail's own model while it has no driver (frames 20 to 24) and while
    // its driver, made with the metal flag set, has no instance (25 to 29).
    const bool ownModel = frame >= 20 && frame < 30;
    const json& player1 = playerIn(record, 1);
    EXPECT_EQ(drawOfNode(record, "player 1", "tovik_tail")["model"],
              ownModel ? "tovik_tail/model" : "jiggle/1")
        << "frame " << frame;
    EXPECT_EQ(player1["jiggle"].is_null(), ownModel) << "frame " << frame;
    EXPECT_EQ(player1["driver"], frame < 20 || frame >= 25) << "frame " << frame;

    for (const json& draw : record["draws"]) {
      if (draw["object"].get<std::string>().starts_with("after-image") &&
          draw["node"] == "tovik_tail") {
        EXPECT_EQ(draw["model"], "tovik_tail/model") << "frame " << frame;
        EXPECT_EQ(draw["pass"], "visible");
        ++afterImageTails;
      }
    }
  }
  EXPECT_GT(afterImageTails, 0u);

  // The driver made at frame 30 starts a new instance on its first call.
  const json& fresh = playerIn(frameOf(trace, 30), 1)["jiggle"];
  ASSERT_FALSE(fresh.is_null());
  EXPECT_EQ(fresh["type"], 18);
  EXPECT_EQ(fresh["speed"].get<float>(), 0.4f);
  EXPECT_EQ(fresh["phase"], 0);
}

// The jiggle's copy shares its source's face list and keeps its vertex order, so the picture
// draws the source's triangles through the copy's bent vertices.
TEST(Scenario, JiggleCopyIsDrawnWithTheFacesOfItsSource) {
  const json& trace = ScenarioTraces::of("jiggle");
  ASSERT_TRUE(trace.is_object());
  const json& source = trace["models"]["tovik_tail/model"];
  ASSERT_TRUE(source["faces"].is_array());
  std::vector<std::array<std::size_t, 3>> triangles;
  for (const json& chunk : source["faces"]) {
    for (const json& triangle : chunk["triangles"]) {
      triangles.push_back({triangle[0], triangle[1], triangle[2]});
    }
  }
  ASSERT_FALSE(triangles.empty());
  EXPECT_EQ(source["skippedFaceChunks"], 0);
  std::size_t bentFrames = 0;
  for (int frame = 3; frame <= 60; ++frame) {
    const json& record = frameOf(trace, frame);
    const json tail = drawOfNode(record, "player 0", "tovik_tail");
    ASSERT_FALSE(tail.is_null()) << "frame " << frame;
    ASSERT_EQ(tail["model"], "jiggle/0");
    EXPECT_EQ(tail["facesOf"], "tovik_tail/model") << "frame " << frame;
    ASSERT_EQ(tail["vertices"].size(), source["vertices"].size()) << "frame " << frame;

    const json one = {{"draws", json::array({tail})}};
    const auto shapes = refhost::preview::shapesOf(trace, one);
    ASSERT_EQ(shapes.size(), 1u) << "frame " << frame;
    ASSERT_EQ(shapes[0].faces.size(), triangles.size()) << "frame " << frame;
    const std::vector<float> matrix = floats(tail["matrix"]);
    bool bent = false;
    for (std::size_t t = 0; t < triangles.size(); ++t) {
      for (std::size_t corner = 0; corner < 3; ++corner) {
        const json& vertex = tail["vertices"][triangles[t][corner]];
        const json& rest = source["vertices"][triangles[t][corner]];
        const refhost::preview::Vec drawn = refhost::preview::transformPoint(
            matrix, {vertex[0].get<double>(), vertex[1].get<double>(), vertex[2].get<double>()});
        const refhost::preview::Vec& point = shapes[0].faces[t].points[corner];
        EXPECT_NEAR(point.x, drawn.x, 1e-9);
        EXPECT_NEAR(point.y, drawn.y, 1e-9);
        EXPECT_NEAR(point.z, drawn.z, 1e-9);
        for (int axis = 0; axis < 3; ++axis) {
          bent = bent || std::fabs(vertex[axis].get<float>() - rest[axis].get<float>()) > 0.01f;
        }
      }
    }
    if (bent) ++bentFrames;
  }
  EXPECT_GT(bentFrames, 0u) << "the faces follow bent vertices, not the rest positions";
}

double distance(const json& a, const json& b) {
  double sum = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const double d = a[i].get<double>() - b[i].get<double>();
    sum += d * d;
  }
  return std::sqrt(sum);
}

TEST(Scenario, TrackingPassFeedsTheJiggleDriver) {
  const json& trace = ScenarioTraces::of("jiggle");
  ASSERT_TRUE(trace.is_object());
  struct Regimes {
    int fast = 0, medium = 0, still = 0;
  };
  std::map<int, Regimes> seen;
  for (int player = 0; player < 2; ++player) {
    for (int frame = 2; frame <= 60; ++frame) {
      const json& earlier = playerIn(frameOf(trace, frame - 1), player)["jiggle"];
      const json& now = playerIn(frameOf(trace, frame), player)["jiggle"];
      if (earlier.is_null() || now.is_null()) continue;
      SCOPED_TRACE("player " + std::to_string(player) + " frame " + std::to_string(frame));
      // Where the tracking pass found the node of slot 3: the hips' origin.
      const json hips =
          drawOfNode(frameOf(trace, frame), "player " + std::to_string(player), "tovik_hips");
      ASSERT_FALSE(hips.is_null());
      const std::vector<float> matrix = floats(hips["matrix"]);
      expectNearAll(floats(now["currentPosition"]), {matrix[12], matrix[13], matrix[14]}, 1e-4f,
                    "slot 3 point");
      // The update measured from the point it kept to the one the last tracking pass wrote.
      EXPECT_EQ(now["previousPosition"], earlier["currentPosition"]);
      const double movement =
          0.25 * distance(earlier["currentPosition"], earlier["previousPosition"]);
      const int64_t step = now["phase"].get<int64_t>() - earlier["phase"].get<int64_t>();
      if (std::fabs(movement - 0.8) < 1e-3 || std::fabs(movement - 0.4) < 1e-3) continue;
      if (movement >= 0.8) {
        EXPECT_GE(step, 8192 + 1024);
        EXPECT_LT(step, 16384 + 1024);
        ++seen[player].fast;
      } else if (movement > 0.4) {
        EXPECT_EQ(now["phase"], 16384 + 1024);
        ++seen[player].medium;
      } else {
        EXPECT_EQ(step, 1024);
        if (movement == 0) ++seen[player].still;
      }
      // Raised to the movement when below it, then decayed by the deformation.
      const double raised = std::max(earlier["speed"].get<double>(), movement);
      const double decayed = raised * 0.99 < 0.001 ? 0.0 : raised * 0.99;
      EXPECT_NEAR(now["speed"].get<double>(), decayed, 1e-5 + 1e-5 * decayed);
    }
  }
  // Player 0 runs (frames 2 to 30), then holds still; player 1 walks.
  EXPECT_GT(seen[0].fast, 20);
  EXPECT_GT(seen[0].still, 20);
  EXPECT_GT(seen[1].medium, 20);
}

float opacityAfter(int steps) {
  float opacity = 0.5f;
  for (int i = 0; i < steps; ++i) opacity -= 0.1f;
  return opacity;
}

std::optional<json> afterImageIn(const json& frame, int id) {
  for (const json& image : frame["afterImages"]) {
    if (image["id"] == id) return image;
  }
  return std::nullopt;
}

TEST(Scenario, SpawnerWithCountThreeMakesThreeFadingAfterImages) {
  const json& trace = ScenarioTraces::of("after_images");
  ASSERT_TRUE(trace.is_object());
  const int lastFrame = 36;
  // Spawned on the spawners' first three steps; the one left at x = 21 is out of view.
  const struct {
    int id, spawnFrame;
    bool visible;
  } images[] = {{1, 5, true},  {2, 6, true},   {3, 7, true},
                {4, 21, true}, {5, 22, false}, {6, 23, true}};
  for (const auto& image : images) {
    SCOPED_TRACE("after-image " + std::to_string(image.id));
    const std::string name = "after-image " + std::to_string(image.id);
    const json& player = playerIn(frameOf(trace, image.spawnFrame), 0);
    for (int frame = 1; frame <= lastFrame; ++frame) {
      const json& record = frameOf(trace, frame);
      const int age = frame - image.spawnFrame;
      const std::optional<json> live = afterImageIn(record, image.id);
      // Live, at the place and turn of player 0 at spawning, for six frames: the fade takes
      // 0.1 a step from 0.5 in single precision.
      ASSERT_EQ(live.has_value(), age >= 0 && age <= 5) << "frame " << frame;
      if (live) {
        EXPECT_EQ((*live)["opacity"].get<float>(), opacityAfter(age)) << "frame " << frame;
        EXPECT_EQ((*live)["position"], player["position"]);
        EXPECT_EQ((*live)["rotation"], player["rotation"]);
      }
      // Its main routine draws it at the opacity it had, six times, then deletes it.
      const std::vector<json> mainDraws = drawsOf(record, name, "main");
      const bool drawn = image.visible && age >= 1 && age <= 6;
      ASSERT_EQ(!mainDraws.empty(), drawn) << "frame " << frame;
      if (!image.visible) {
        EXPECT_TRUE(drawsOf(record, name).empty()) << "frame " << frame;
      }
      for (const json& draw : drawsOf(record, name)) {
        const int steps = draw["phase"] == "main" ? age - 1 : age;
        EXPECT_EQ(draw["constantMaterial"][0].get<float>(), opacityAfter(steps) - 1.0f);
        EXPECT_EQ(draw["texlist"], "metal");
        EXPECT_EQ(draw["blend"], json::array({8, 10}));
        EXPECT_EQ(draw["effectMode"], 32);
        EXPECT_EQ(draw["effectDepth"], 1);
        EXPECT_EQ(draw["renderFlags"], json::array({0, 0x100000}));
      }
    }
  }

  // The first spawner counts down and deletes itself on its fourth step; a spawner started with
  // 0 deletes itself on its first step; no other after-image is made.
  const int remaining[] = {2, 1, 0};
  for (int frame = 5; frame <= 8; ++frame) {
    const json& spawners = frameOf(trace, frame)["spawners"];
    if (frame == 8) {
      EXPECT_TRUE(spawners.empty());
    } else {
      ASSERT_EQ(spawners.size(), 1u) << "frame " << frame;
      EXPECT_EQ(spawners[0]["remainingCount"], remaining[frame - 5]);
    }
  }
  EXPECT_TRUE(frameOf(trace, 30)["spawners"].empty());
  for (int frame = 1; frame <= lastFrame; ++frame) {
    for (const json& image : frameOf(trace, frame)["afterImages"]) {
      EXPECT_LE(image["id"].get<int>(), 6) << "frame " << frame;
    }
  }
}

TEST(Scenario, LandingStoresTheTableOfTheMetalFlagAndKeepsTheHostRegisters) {
  const json& trace = ScenarioTraces::of("landing");
  ASSERT_TRUE(trace.is_object());
  std::map<int, std::string> tableOf;
  uint32_t completions = 0;
  int setUps = 0;
  for (const json& frame : trace["frames"]) {
    for (const json& setUp : frame["setUps"]) {
      SCOPED_TRACE("frame " + frame["frame"].dump() + ", player " + setUp["player"].dump());
      ++setUps;
      const bool metal = setUp["metalFlag"].get<int>() != 0;
      EXPECT_EQ(setUp["animationTable"], metal ? "metal" : "standard");
      const json& registers = setUp["registers"];
      EXPECT_EQ(registers["ecx"], refhost::kSetupEcx);
      EXPECT_EQ(registers["edx"], refhost::kSetupEdx);
      EXPECT_EQ(registers["esi"], refhost::kSetupEsi);
      EXPECT_EQ(registers["edi"], refhost::kSetupEdi);
      EXPECT_EQ(registers["ebp"], refhost::kSetupEbp);
      EXPECT_EQ(registers["ebx"], setUp["character"]);
      EXPECT_EQ(registers["argumentThroughEsp"], setUp["character"]);
      EXPECT_EQ(setUp["completions"], ++completions) << "the set-up did not run to its end";
      tableOf[setUp["player"].get<int>()] = setUp["animationTable"].get<std::string>();
    }
    // A change of the flag alone changes no table: only the next set-up does.
    for (const json& player : frame["players"]) {
      EXPECT_EQ(player["animationTable"], tableOf[player["index"].get<int>()])
          << "frame " << frame["frame"] << ", player " << player["index"];
    }
  }
  EXPECT_EQ(setUps, 7);
  EXPECT_EQ(tableOf[0], "standard");
}

// The figure runs along the way it faces, and leans into the curve of its path: the torso's
// up axis tilts toward the path's centre, never along the facing (a bow).
TEST(Scenario, DemoRunsForwardAndLeansIntoTheCurveOfItsPath) {
  const json& trace = ScenarioTraces::of("demo");
  ASSERT_TRUE(trace.is_object());
  constexpr int kFrames = 300;
  std::vector<std::vector<float>> position(kFrames + 1);
  std::vector<int64_t> yaw(kFrames + 1);
  for (int frame = 1; frame <= kFrames; ++frame) {
    const json& player = playerIn(frameOf(trace, frame), 0);
    ASSERT_TRUE(player.is_object()) << "frame " << frame;
    position[frame] = floats(player["position"]);
    yaw[frame] = player["rotation"][1].get<int64_t>();
  }
  int leaning = 0;
  for (int frame = 10; frame + 4 <= kFrames; ++frame) {
    const json& record = frameOf(trace, frame);
    const json& lean = playerIn(record, 0)["lean"]["visible"];
    if (!lean.is_number() || std::abs(lean.get<int>()) < 2000) continue;
    // Only a steady curve: the lean follows the turn a few frames late, so frames near a change
    // of the turn or a stop are left out.
    bool steady = true;
    for (int k = -8; k < 4 && steady; ++k) {
      const int64_t step = yaw[frame + k + 1] - yaw[frame + k];
      const std::vector<float>& a = position[frame + k];
      const std::vector<float>& b = position[frame + k + 1];
      steady = step != 0 && (step > 0) == (yaw[frame + 1] > yaw[frame]) &&
               std::hypot(b[0] - a[0], b[2] - a[2]) > 0.3f;
    }
    if (!steady) continue;
    std::array<float, 3> velocity{}, turn{};
    for (int axis = 0; axis < 3; ++axis) {
      velocity[axis] = position[frame + 4][axis] - position[frame][axis];
      turn[axis] = velocity[axis] - (position[frame][axis] - position[frame - 4][axis]);
    }
    const float speed = std::hypot(velocity[0], velocity[2]);
    const float turning = std::hypot(turn[0], turn[2]);
    const json torso = drawOfNode(record, "player 0", "tovik_torso");
    const json hips = drawOfNode(record, "player 0", "tovik_hips");
    ASSERT_FALSE(torso.is_null() || hips.is_null()) << "frame " << frame;
    const std::vector<float> t = floats(torso["matrix"]), h = floats(hips["matrix"]);
    // Rows of a node's matrix: 1 is where its +y points, 2 its +z (the body's forward).
    const float forward = (h[8] * velocity[0] + h[10] * velocity[2]) / speed;
    EXPECT_GT(forward, 0.9f) << "frame " << frame << ": not running the way it faces";
    const float into = (t[4] * turn[0] + t[6] * turn[2]) / turning;
    EXPECT_GT(into, 0.25f) << "frame " << frame << ": leans out of the curve";
    // The run's own forward tilt of 8.4 degrees gives 0.15; a lean of 26 degrees as a bow 0.44.
    const float bow = t[4] * h[8] + t[5] * h[9] + t[6] * h[10];
    EXPECT_LT(std::fabs(bow), 0.2f) << "frame " << frame << ": a bow, not a lean";
    ++leaning;
  }
  EXPECT_GT(leaning, 100);
}

TEST(Scenario, DemoShowsTheLeanChangingSideWithTheTurnsTheTrailsAndTheBentTail) {
  const json& trace = ScenarioTraces::of("demo");
  ASSERT_TRUE(trace.is_object());
  int leaningOneWay = 0, leaningTheOther = 0, bent = 0;
  const json& rest = trace["models"]["tovik_tail/model"]["vertices"];
  for (int frame = 1; frame <= 300; ++frame) {
    const json& record = frameOf(trace, frame);
    const json tail = drawOfNode(record, "player 0", "tovik_tail");
    ASSERT_FALSE(tail.is_null()) << "frame " << frame;
    if (largestDisplacement(tail["vertices"], rest) > 0.1f) ++bent;
    const int lean = playerIn(record, 0)["lean"]["visible"].get<int>();
    if (lean > 2000) ++leaningOneWay;
    if (lean < -2000) ++leaningTheOther;
    // Two trails: one after-image more each frame from frame 10 and from frame 211 until six
    // are live, none between them once the first has faded.
    if ((frame >= 15 && frame <= 129) || (frame >= 216 && frame <= 270)) {
      EXPECT_EQ(record["afterImages"].size(), 6u) << "frame " << frame;
    }
    if (frame >= 140 && frame <= 210) {
      EXPECT_TRUE(record["afterImages"].empty()) << "frame " << frame;
    }
  }
  // Each curve leans its own way; the stop at frame 151 lets the lean go.
  EXPECT_GT(leaningOneWay, 60);
  EXPECT_GT(leaningTheOther, 60);
  EXPECT_LT(std::abs(playerIn(frameOf(trace, 200), 0)["lean"]["visible"].get<int>()), 100);
  EXPECT_GT(bent, 200);
  // The frame the demo's still shows: leaning, with its trail.
  EXPECT_GT(std::abs(playerIn(frameOf(trace, 100), 0)["lean"]["visible"].get<int>()), 2000);
  EXPECT_FALSE(frameOf(trace, 100)["afterImages"].empty());
}

}  // namespace
}  // namespace tovik::scenarios
