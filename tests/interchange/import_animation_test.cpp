// Animations: resampling at 60 frames a second for each interpolation, rotation keys kept
// continuous, per-joint animations merged, and the precedence of extras, map and defaults for
// slots and table entries, one motion filling every entry its settings list.
#include <gtest/gtest.h>

#include <cmath>

#include "interchange/geometry.hpp"
#include "interchange/interchange.hpp"
#include "tests/interchange/scene_builder.hpp"

namespace tovik::interchange::testing {
namespace {

ImportResult importUnscaled(const SceneBuilder& scene, MapFile map = {}) {
  ImportOptions options;
  options.scale = 1.0f;
  options.map = std::move(map);
  return importDocument(scene.document, options);
}

const Motion* motionNamed(const Character& character, const std::string& name) {
  for (const Motion& motion : character.motions) {
    if (motion.name == name) return &motion;
  }
  return nullptr;
}

// A cubic that a cubic spline keyed with its own values and slopes follows exactly, whatever
// the keys' spacing: its slopes are per second, so a span shorter than a second scales them.
double cubic(double t) { return 100 * t * t * t - 30 * t * t + 4 * t; }
double cubicSlope(double t) { return 300 * t * t - 60 * t + 4; }

// CUBICSPLINE output for x: in-tangent, value and out-tangent of each key, y and z 0.
std::vector<float> cubicKeys(const std::vector<float>& times) {
  std::vector<float> values;
  for (const float t : times) {
    const auto slope = static_cast<float>(cubicSlope(t));
    values.insert(values.end(), {slope, 0, 0, static_cast<float>(cubic(t)), 0, 0, slope, 0, 0});
  }
  return values;
}

std::vector<float> cubicAtFrames(int frames) {
  std::vector<float> x;
  for (int f = 0; f <= frames; ++f) x.push_back(static_cast<float>(cubic(f / 60.0)));
  return x;
}

// Keys at 0 and 0.1 s (frame 6) moving x from 0 to 6, a key at 0.2 s back to 0: each
// interpolation at whole frames.
TEST(ImportAnimations, ResamplesEachInterpolationAtWholeFrames) {
  const struct {
    const char* interpolation;
    std::vector<float> times;
    std::vector<float> values;
    std::vector<float> expectedX;  // every frame from 0
  } cases[] = {
      {"LINEAR",
       {0, 0.1f, 0.2f},
       {0, 0, 0, 6, 0, 0, 0, 0, 0},
       {0, 1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1, 0}},
      {"STEP",
       {0, 0.1f, 0.2f},
       {0, 0, 0, 6, 0, 0, 0, 0, 0},
       {0, 0, 0, 0, 0, 0, 6, 6, 6, 6, 6, 6, 0}},
      // Flat tangents: the Hermite ease 3s^2 - 2s^3 of the span.
      {"CUBICSPLINE",
       {0, 0.1f, 0.2f},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {0, 0.4444f, 1.5556f, 3, 4.4444f, 5.5556f, 6, 5.5556f, 4.4444f, 3, 1.5556f, 0.4444f, 0}},
      // Sloped tangents over spans of 0.1 and 0.15 s: the cubic itself at every frame.
      {"CUBICSPLINE", {0, 0.1f, 0.25f}, cubicKeys({0, 0.1f, 0.25f}), cubicAtFrames(15)},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.interpolation);
    SceneBuilder scene;
    const int node = scene.node("mover", -1, scene.triangle());
    scene.channel("walk", node, "translation", item.times, item.values, item.interpolation);
    const ImportResult result = importUnscaled(scene);
    ASSERT_FALSE(result.report.refused()) << item.interpolation;
    const Motion* walk = motionNamed(result.character, "walk");
    ASSERT_NE(walk, nullptr);
    const std::size_t frames = item.expectedX.size();
    EXPECT_EQ(walk->frameCount, frames - 1);
    const Track& track = walk->tracks[0];
    ASSERT_TRUE(track.position);
    ASSERT_EQ(track.position->size(), frames);
    for (std::size_t f = 0; f < frames; ++f) {
      EXPECT_EQ((*track.position)[f].frame, f);
      const float tolerance = std::string(item.interpolation) == "CUBICSPLINE" ? 2e-3f : 1e-5f;
      EXPECT_NEAR((*track.position)[f].x, item.expectedX[f], tolerance)
          << item.interpolation << " frame " << f;
    }
  }
}

// A turn of one and a half turns about y in 90 frames, keyed every quarter turn: the y angle
// grows by the same step every frame, never jumping back by a turn.
TEST(ImportAnimations, RotationKeysStayContinuous) {
  SceneBuilder scene;
  const int node = scene.node("spinner", -1, scene.triangle());
  std::vector<float> times;
  std::vector<float> values;
  for (int k = 0; k <= 6; ++k) {
    times.push_back(static_cast<float>(k) * 0.25f);
    const double half = k * 3.14159265358979 / 4;  // a quarter turn per key
    values.insert(values.end(),
                  {0, static_cast<float>(std::sin(half)), 0, static_cast<float>(std::cos(half))});
  }
  scene.channel("spin", node, "rotation", times, values);
  const ImportResult result = importUnscaled(scene);
  ASSERT_FALSE(result.report.refused());
  const Motion* spin = motionNamed(result.character, "spin");
  ASSERT_NE(spin, nullptr);
  EXPECT_EQ(spin->frameCount, 90u);
  const auto& keys = *spin->tracks[0].rotation;
  ASSERT_EQ(keys.size(), 91u);
  for (std::size_t f = 1; f < keys.size(); ++f) {
    const int32_t step = keys[f].y - keys[f - 1].y;
    EXPECT_GE(step, 1000) << "frame " << f;
    EXPECT_LE(step, 1200) << "frame " << f;
  }
  EXPECT_NEAR(keys.back().y, 0x18000, 2);
  // The host's angles pose what the file's quaternion does, at every frame.
  for (const auto& key : keys) {
    const Quat q = quatFromHostAngles({key.x, key.y, key.z});
    const double angle = 2 * std::atan2(q[1], q[3]);
    const double expected = key.frame * (3 * 3.14159265358979 / 90);
    EXPECT_NEAR(std::remainder(angle - expected, 2 * 3.14159265358979), 0.0, 1e-3);
  }
}

TEST(ImportAnimations, PerJointAnimationsAreMergedByName) {
  SceneBuilder scene;
  const int root = scene.node("root", -1, scene.triangle());
  const int hips = scene.node("hips", root, scene.triangle());
  const int torso = scene.node("torso", hips, scene.triangle());
  scene.channel("Walk_hips", hips, "translation", {0, 0.5f}, {0, 0, 0, 0, 1, 0});
  scene.channel("Walk_torso", torso, "translation", {0, 1}, {0, 0, 0, 0, 0, 1});
  scene.channel("Run_hips", hips, "translation", {0, 0.25f}, {0, 0, 0, 1, 0, 0});
  const ImportResult result = importUnscaled(scene);
  ASSERT_FALSE(result.report.refused());
  EXPECT_TRUE(result.report.has("animations-merged"));
  ASSERT_EQ(result.character.motions.size(), 2u);
  const Motion* walk = motionNamed(result.character, "Walk");
  ASSERT_NE(walk, nullptr);
  EXPECT_EQ(walk->frameCount, 60u);
  // hips (node 1) and torso (node 2) both keyed, the shorter held to the end.
  ASSERT_TRUE(walk->tracks[1].position && walk->tracks[2].position);
  EXPECT_EQ(walk->tracks[1].position->size(), 61u);
  EXPECT_FLOAT_EQ(walk->tracks[1].position->back().y, 1.0f);
  // "Run_hips" alone is no group: it keeps its name.
  EXPECT_NE(motionNamed(result.character, "Run_hips"), nullptr);
}

// Slots: node extras, else the map, else the name; an earlier claim keeps a slot.
TEST(ImportSlots, ExtrasWinOverTheMapAndTheMapOverNames) {
  SceneBuilder scene;
  const int root = scene.node("root");
  const int hips = scene.node("hips", root, scene.triangle());     // name: 3
  const int chest = scene.node("chest", hips, scene.triangle());   // map: 40, name would be 2
  const int hand = scene.node("hand_L", chest, scene.triangle());  // extras: [11, 13]
  const int other = scene.node("thing", chest, scene.triangle());  // map: 3, already claimed? no
  scene.at(hand).extras =
      object({{"tovik_slot",
               tinygltf::Value(tinygltf::Value::Array{tinygltf::Value(11), tinygltf::Value(13)})},
              {"tovik_label", tinygltf::Value(std::string("left hand"))}});
  MapFile map;
  map.nodes["chest"].slots = std::vector<int32_t>{40};
  map.nodes["hand_L"].slots = std::vector<int32_t>{99};  // extras win
  map.nodes["thing"].slots = std::vector<int32_t>{2};
  map.nodes["thing"].label = "mapped";
  (void)other;
  const ImportResult result = importUnscaled(scene, map);
  ASSERT_FALSE(result.report.refused());
  std::map<std::string, std::vector<int32_t>> slots;
  for (const Node& node : result.character.models[0].nodes) slots[node.label] = node.slots;
  EXPECT_EQ(slots["root"], (std::vector<int32_t>{0}));
  EXPECT_EQ(slots["hips"], (std::vector<int32_t>{3}));
  EXPECT_EQ(slots["chest"], (std::vector<int32_t>{40}));
  EXPECT_EQ(slots["left_hand"], (std::vector<int32_t>{11, 13}));  // label made printable
  // The map gave "thing" slot 2 (a lean slot): it moved to the node that turns x forward.
  EXPECT_TRUE(slots["mapped"].empty());
  EXPECT_EQ(slots["thing_lean"], (std::vector<int32_t>{2}));
}

// Entries: animation extras, scene extras, map, then defaults by name, then the next free.
TEST(ImportAnimations, TableEntriesFollowExtrasMapAndDefaults) {
  SceneBuilder scene;
  const int root = scene.node("root", -1, scene.triangle());
  for (const char* name : {"Idle", "walk cycle", "Run", "spin", "dance", "wave", "14 taken"}) {
    scene.channel(name, root, "translation", {0, 1}, {0, 0, 0, 1, 0, 0});
  }
  scene.document.animations[1].extras = object({{"entry", tinygltf::Value(9)}});
  scene.document.scenes[0].extras = object(
      {{"tovik_animations", object({{"Run", object({{"entry", tinygltf::Value(5)},
                                                    {"transitionSpeed", tinygltf::Value(0.5)}})},
                                    {"wave", object({{"property", tinygltf::Value(1)}})}})}});
  MapFile map;
  map.animations["Run"].entry = 6;  // scene extras win
  map.animations["Run"].animationSpeed = 2.0f;
  map.animations["dance"].nextAnimation = 0;
  map.animations["dance"].entry = 40;
  const ImportResult result = importUnscaled(scene, map);
  ASSERT_FALSE(result.report.refused());
  std::map<std::string, AnimationEntry> entries;
  for (const AnimationEntry& entry : result.character.standard) entries[entry.motion] = entry;
  EXPECT_EQ(entries["Idle"].index, 0);
  EXPECT_EQ(entries["walk_cycle"].index, 9);
  EXPECT_EQ(entries["Run"].index, 5);
  EXPECT_FLOAT_EQ(entries["Run"].transitionSpeed, 0.5f);
  EXPECT_FLOAT_EQ(entries["Run"].animationSpeed, 2.0f);
  EXPECT_EQ(entries["spin"].index, 14);
  EXPECT_EQ(entries["spin"].property, 1);  // the name says it plays once
  EXPECT_EQ(entries["dance"].index, 40);
  EXPECT_EQ(entries["dance"].property, 4);
  EXPECT_EQ(entries["wave"].index, 3);  // the next free entry from 3
  EXPECT_EQ(entries["wave"].property, 1);
  EXPECT_FLOAT_EQ(entries["wave"].transitionSpeed, 0.25f);
  // "14 taken" names entry 14, which "spin" holds: it takes the next free one instead.
  EXPECT_EQ(entries["taken"].index, 4);
  EXPECT_TRUE(result.report.has("animation-entry"));
  ASSERT_EQ(result.character.metal.size(), result.character.standard.size());
}

tinygltf::Value entryValues(int entry, std::initializer_list<std::pair<const std::string,
                                                                        tinygltf::Value>> more) {
  tinygltf::Value::Object values(more);
  values["entry"] = tinygltf::Value(entry);
  return tinygltf::Value(values);
}

tinygltf::Value list(std::vector<tinygltf::Value> items) {
  return tinygltf::Value(tinygltf::Value::Array(std::move(items)));
}

// One animation whose settings list entries 1 and 5, each with values of its own (what an item
// leaves out comes from beside the list), fills both with its one motion, whichever of the
// animation's extras, the scene's extras or the map file gives the list.
TEST(ImportAnimations, AMotionFillsEveryEntryItsSettingsList) {
  const tinygltf::Value settings =
      object({{"property", tinygltf::Value(1)},
              {"entries",
               list({entryValues(1, {{"animationSpeed", tinygltf::Value(0.5)}}),
                     entryValues(5, {{"property", tinygltf::Value(4)},
                                     {"nextAnimation", tinygltf::Value(2)},
                                     {"transitionSpeed", tinygltf::Value(0.125)},
                                     {"animationSpeed", tinygltf::Value(2.0)}})})}});
  enum class Source { animation, scene, map };
  for (const Source source : {Source::animation, Source::scene, Source::map}) {
    SceneBuilder scene;
    const int root = scene.node("root", -1, scene.triangle());
    scene.channel("idle", root, "translation", {0, 1}, {0, 0, 0, 0, 1, 0});
    scene.channel("1 stride", root, "translation", {0, 0.5f}, {0, 0, 0, 1, 0, 0});
    MapFile map;
    if (source == Source::animation) scene.document.animations[1].extras = settings;
    if (source == Source::scene) {
      scene.document.scenes[0].extras = object({{"tovik_animations", object({{"1 stride", settings}})}});
    }
    if (source == Source::map) {
      Report report;
      map = parseMapFile(R"({"format": 1, "animations": {"1 stride": {"property": 1, "entries": [
                                {"entry": 1, "animationSpeed": 0.5},
                                {"entry": 5, "property": 4, "nextAnimation": 2,
                                 "transitionSpeed": 0.125, "animationSpeed": 2}]}}})",
                         report);
      ASSERT_FALSE(report.refused());
    }
    const int which = static_cast<int>(source);
    const ImportResult result = importUnscaled(scene, map);
    ASSERT_FALSE(result.report.refused()) << which;
    EXPECT_FALSE(result.report.has("animation-entry")) << which;
    ASSERT_EQ(result.character.motions.size(), 2u) << which;
    EXPECT_EQ(result.character.motions[1].name, "stride") << which;
    EXPECT_EQ(result.character.motions[1].frameCount, 30u) << which;
    ASSERT_EQ(result.character.standard.size(), 3u) << which;
    const AnimationEntry& first = result.character.standard[1];
    const AnimationEntry& second = result.character.standard[2];
    EXPECT_EQ(first.index, 1) << which;
    EXPECT_EQ(first.motion, "stride") << which;
    EXPECT_EQ(first.property, 1) << which;
    EXPECT_EQ(first.nextAnimation, 0) << which;
    EXPECT_EQ(first.transitionSpeed, 0.25f) << which;
    EXPECT_EQ(first.animationSpeed, 0.5f) << which;
    EXPECT_EQ(second.index, 5) << which;
    EXPECT_EQ(second.motion, "stride") << which;
    EXPECT_EQ(second.property, 4) << which;
    EXPECT_EQ(second.nextAnimation, 2) << which;
    EXPECT_EQ(second.transitionSpeed, 0.125f) << which;
    EXPECT_EQ(second.animationSpeed, 2.0f) << which;
  }
}

// Lists a maker got wrong: an entry twice in one list is played once with its first values, one
// an earlier animation holds and one out of range take the next free entries, an "entry" beside
// the list gives way to it, a list that is none leaves the defaults; each said.
TEST(ImportAnimations, EntriesListsThatCannotBeFollowedAsWrittenAreSaid) {
  const struct {
    const char* name;
    tinygltf::Value settings;  // of "walk", after "idle" (entry 0) and "wave" (entry 7)
    const char* code;
    std::map<int, float> speeds;  // the entries "walk" fills, with their animation speeds
  } cases[] = {
      {"TwiceInOneList",
       object({{"entries", list({entryValues(9, {{"animationSpeed", tinygltf::Value(0.5)}}),
                                 entryValues(9, {{"animationSpeed", tinygltf::Value(3.0)}}),
                                 entryValues(10, {})})}}),
       "animation-entry",
       {{9, 0.5f}, {10, 1.0f}}},
      {"TakenByAnEarlierAnimation",
       object({{"entries", list({entryValues(7, {{"animationSpeed", tinygltf::Value(0.5)}}),
                                 entryValues(9, {})})}}),
       "animation-entry",
       {{3, 0.5f}, {9, 1.0f}}},
      {"OutOfRange",
       object({{"entries", list({entryValues(9, {}), entryValues(200, {})})}}),
       "animation-entry",
       {{9, 1.0f}, {1, 1.0f}}},  // 200 falls back to the name's default, walk's 1
      {"EntryBesideTheList",
       object({{"entry", tinygltf::Value(4)}, {"entries", list({entryValues(9, {})})}}),
       "bad-extras",
       {{9, 1.0f}}},
      {"ListThatIsNone",
       object({{"entries", tinygltf::Value(9)}}),
       "bad-extras",
       {{1, 1.0f}}},
      {"ItemThatIsNoObject",
       object({{"entries", list({tinygltf::Value(9), entryValues(10, {})})}}),
       "bad-extras",
       {{10, 1.0f}}},
  };
  for (const auto& item : cases) {
    SceneBuilder scene;
    const int root = scene.node("root", -1, scene.triangle());
    scene.channel("idle", root, "translation", {0, 1}, {0, 0, 0, 0, 1, 0});
    scene.channel("wave", root, "translation", {0, 1}, {0, 0, 0, 0, 0, 1});
    scene.channel("walk", root, "translation", {0, 1}, {0, 0, 0, 1, 0, 0});
    scene.document.animations[1].extras = object({{"entry", tinygltf::Value(7)}});
    scene.document.animations[2].extras = item.settings;
    const ImportResult result = importUnscaled(scene);
    ASSERT_FALSE(result.report.refused()) << item.name;
    EXPECT_TRUE(result.report.has(item.code)) << item.name;
    std::map<int, float> speeds;
    for (const AnimationEntry& entry : result.character.standard) {
      if (entry.motion == "walk") speeds[entry.index] = entry.animationSpeed;
    }
    EXPECT_EQ(speeds, item.speeds) << item.name;
    EXPECT_EQ(result.character.motions.size(), 3u) << item.name;
  }
}

// What earlier exports wrote: an animation for each entry, named "ENTRY MOTION", the same keys
// under each, the entry's values flat in the scene's extras. They are one motion again.
TEST(ImportAnimations, AnAnimationPerEntryOfOneMotionIsThatMotion) {
  SceneBuilder scene;
  const int root = scene.node("root", -1, scene.triangle());
  scene.channel("0 wave", root, "translation", {0, 0.25f}, {0, 0, 0, 1, 0, 0});
  scene.channel("7 wave", root, "translation", {0, 0.25f}, {0, 0, 0, 1, 0, 0});
  scene.document.scenes[0].extras = object(
      {{"tovik_animations",
        object({{"0 wave", entryValues(0, {{"property", tinygltf::Value(4)}})},
                {"7 wave", entryValues(7, {{"property", tinygltf::Value(1)},
                                           {"nextAnimation", tinygltf::Value(3)}})}})}});
  const ImportResult result = importUnscaled(scene);
  ASSERT_FALSE(result.report.refused());
  ASSERT_EQ(result.character.motions.size(), 1u);
  ASSERT_EQ(result.character.standard.size(), 2u);
  EXPECT_EQ(result.character.standard[0].index, 0);
  EXPECT_EQ(result.character.standard[0].property, 4);
  EXPECT_EQ(result.character.standard[1].index, 7);
  EXPECT_EQ(result.character.standard[1].property, 1);
  EXPECT_EQ(result.character.standard[1].nextAnimation, 3);
  for (const AnimationEntry& entry : result.character.standard) EXPECT_EQ(entry.motion, "wave");
}

}  // namespace
}  // namespace tovik::interchange::testing
