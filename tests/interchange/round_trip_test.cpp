// Export then import: the sample goes out to glTF and back in, and the folder it gives comes
// back byte for byte after one more round; poses agree with the host's at every whole frame;
// and what we write keeps glTF's rules that viewers and validators rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "tests/interchange/round_trip.hpp"
#include "tests/interchange/temporary_folder.hpp"
#include "authoring/sample_character.hpp"
#include "interchange/geometry.hpp"
#include "interchange/gltf_document.hpp"
#include "interchange/interchange.hpp"
#include "conventions/posing.hpp"
#include "conventions/texture_lists.hpp"
#include "scene_builder.hpp"

namespace tovik::interchange::testing {
namespace {

// The character written as a folder and read back, as qvkit import and then export see it.
Character readBack(const Character& character, const std::filesystem::path& folder) {
  writeCharacter(folder, character);
  Report report;
  Character read = readPluginFolder(folder, report);
  EXPECT_FALSE(report.refused());
  return read;
}

TEST(RoundTrip, SampleComesBackByteForByteAfterTheFirstRound) {
  TemporaryFolder sample("tovik-roundtrip-"), first("tovik-roundtrip-"), second("tovik-roundtrip-");
  authoring::writeSampleCharacter(sample.path());
  Report report;
  const Character original = readPluginFolder(sample.path(), report);
  ASSERT_FALSE(report.refused());
  const ImportResult a = throughGlb(original);
  ASSERT_FALSE(a.report.refused());
  EXPECT_FLOAT_EQ(a.scale, 1.0f);
  const ImportResult b = throughGlb(readBack(a.character, first.path()));
  ASSERT_FALSE(b.report.refused());
  expectSameFiles(a.character, b.character);
  // The table of the sample survives the first round as it is.
  ASSERT_EQ(a.character.standard.size(), original.standard.size());
  for (std::size_t i = 0; i < original.standard.size(); ++i) {
    const AnimationEntry& want = original.standard[i];
    const AnimationEntry& got = a.character.standard[i];
    EXPECT_EQ(got.index, want.index);
    EXPECT_EQ(got.motion, want.motion);
    EXPECT_EQ(got.property, want.property);
    EXPECT_EQ(got.nextAnimation, want.nextAnimation);
    EXPECT_EQ(got.transitionSpeed, want.transitionSpeed);
    EXPECT_EQ(got.animationSpeed, want.animationSpeed);
    EXPECT_EQ(got.modelSlot, want.modelSlot);
  }
  (void)second;
}

// A motion that two entries play with playback values of their own goes out as one animation
// (one action for a 3D tool to edit) that lists both entries, and comes back as both entries
// playing its one motion file; the folder that gives comes back byte for byte after one more
// round.
TEST(RoundTrip, AMotionTwoEntriesPlayIsOneAnimationAndComesBackAsBoth) {
  TemporaryFolder sample("tovik-roundtrip-"), first("tovik-roundtrip-");
  authoring::writeSampleCharacter(sample.path());
  {
    std::ofstream list(sample.path() / "system" / "tovikmtn" / "Animation List.ini",
                       std::ios::binary | std::ios::app);
    list << "[20]\r\nAnimation=walk\r\nModel=0\r\nProperty=1\r\nNextAnimation=2\r\n"
            "TransitionSpeed=0.5\r\nAnimationSpeed=2\r\n";
  }
  Report report;
  const Character original = readPluginFolder(sample.path(), report);
  ASSERT_FALSE(report.refused());
  std::map<int, AnimationEntry> want;
  std::set<std::string> played;
  for (const AnimationEntry& entry : original.standard) {
    want[entry.index] = entry;
    played.insert(entry.motion);
  }
  ASSERT_EQ(want.count(20), 1u);
  ASSERT_EQ(want.at(20).motion, want.at(1).motion);

  const tinygltf::Model document = exportDocument(original, report);
  ASSERT_EQ(document.animations.size(), played.size());
  std::size_t walks = 0;
  for (const tinygltf::Animation& animation : document.animations) {
    walks += animation.name.find("walk") != std::string::npos;
  }
  EXPECT_EQ(walks, 1u);
  const tinygltf::Value& settings =
      document.scenes[0].extras.Get("tovik_animations").Get("1 " + want.at(1).motion);
  ASSERT_TRUE(settings.Get("entries").IsArray());
  ASSERT_EQ(settings.Get("entries").ArrayLen(), 2u);
  EXPECT_EQ(settings.Get("entries").Get(0).Get("entry").GetNumberAsInt(), 1);
  EXPECT_EQ(settings.Get("entries").Get(1).Get("entry").GetNumberAsInt(), 20);
  EXPECT_FALSE(settings.Has("entry"));

  const ImportResult a = importBytes(glbBytes(document), {});
  ASSERT_FALSE(a.report.refused());
  EXPECT_EQ(a.character.motions.size(), original.motions.size());
  std::map<int, AnimationEntry> got;
  for (const AnimationEntry& entry : a.character.standard) got[entry.index] = entry;
  ASSERT_EQ(got.size(), want.size());
  for (const auto& [index, entry] : want) {
    ASSERT_TRUE(got.count(index)) << index;
    EXPECT_EQ(got.at(index).motion, entry.motion) << index;
    EXPECT_EQ(got.at(index).property, entry.property) << index;
    EXPECT_EQ(got.at(index).nextAnimation, entry.nextAnimation) << index;
    EXPECT_EQ(got.at(index).transitionSpeed, entry.transitionSpeed) << index;
    EXPECT_EQ(got.at(index).animationSpeed, entry.animationSpeed) << index;
    EXPECT_EQ(got.at(index).modelSlot, entry.modelSlot) << index;
  }
  EXPECT_EQ(got.at(20).property, 1);
  EXPECT_EQ(got.at(20).animationSpeed, 2.0f);

  const ImportResult b = throughGlb(readBack(a.character, first.path()));
  ASSERT_FALSE(b.report.refused());
  expectSameFiles(a.character, b.character);
}

// A skin as a 3D tool weighs it across a jiggle tail's edge, with one textured material: a
// triangle blended on the tail's root and its chain (held to the root, it rests in the root's
// space), one bound wholly to the hips and one that follows the chain (rigid parts of a textured
// skin, which read no coordinates) and a strip blended from the hips to the root (weighted vertices,
// whose floats our export carries). Imported, written, exported and imported again, every model file is the same.
TEST(RoundTrip, ASkinAcrossTheTailsEdgeComesBackByteForByte) {
  SceneBuilder s;
  refhost::Image pixels;
  pixels.width = pixels.height = 2;
  pixels.rgba.assign(16, 180);
  const int textured = s.texturedMaterial(refhost::encodePng(pixels));
  const int root = s.node("figure");
  const int hips = s.node("hips", root);
  s.at(hips).translation = {0.1, 1.3, 0.05};
  const Quat turn = normalizedQuat({0.0871557, 0.1, 0.02, 0.9918});
  s.at(hips).rotation = {turn[0], turn[1], turn[2], turn[3]};
  const int tail = s.node("tovik_tail", hips);
  s.at(tail).translation = {0, 0.1, -0.37};
  s.at(tail).extras = object({{"tovik_slot", tinygltf::Value(21)}});
  const int chain = s.node("tail.001", tail);
  s.at(chain).translation = {0, 0, -0.41};
  // Bound where they rest: each joint's world matrix down the chain, inverted.
  std::vector<Mat4> worlds{matrixFromTrs({0.1, 1.3, 0.05}, turn, {1, 1, 1})};
  for (const Vec3& step : {Vec3{0, 0.1, -0.37}, Vec3{0, 0, -0.41}}) {
    worlds.push_back(multiply(worlds.back(), matrixFromTrs(step, kIdentityQuat, {1, 1, 1})));
  }
  std::vector<float> bind;
  for (const Mat4& world : worlds) {
    for (double v : inverseAffine(world)) bind.push_back(static_cast<float>(v));
  }
  // Per triangle: where it lies and (joint, weight) of each corner's first two influences.
  struct Part {
    std::vector<float> positions;
    std::vector<uint8_t> joints;
    std::vector<float> weights;
    int material;
  };
  std::vector<Part> parts{
      {{0.13f, 1.31f, -0.6f, 0.27f, 1.45f, -0.71f, 0.05f, 1.52f, -0.66f},
       {1, 2, 0, 0, 1, 0, 0, 0, 2, 1, 0, 0},
       {0.6f, 0.4f, 0, 0, 1, 0, 0, 0, 0.55f, 0.45f, 0, 0},
       textured},
      {{0.21f, 1.17f, 0.11f, 0.33f, 1.42f, 0.07f, -0.09f, 1.39f, 0.19f},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0},
       -1},
      {{0.17f, 1.23f, -0.13f, 0.29f, 1.47f, -0.29f, -0.07f, 1.36f, -0.41f},
       {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0},
       {1, 0, 0, 0, 0.7f, 0.3f, 0, 0, 1, 0, 0, 0},
       textured},
      {{0.11f, 1.29f, -1.02f, 0.23f, 1.41f, -1.13f, 0.02f, 1.47f, -1.09f},
       {2, 0, 0, 0, 2, 1, 0, 0, 2, 0, 0, 0},
       {1, 0, 0, 0, 0.8f, 0.2f, 0, 0, 1, 0, 0, 0},
       -1},
  };
  // Weights that no float sum keeps exact, at places that the joints' turn rounds.
  for (int i = 0; i < 12; ++i) {
    Part strip{{}, {}, {}, textured};
    for (int corner = 0; corner < 3; ++corner) {
      const float f = static_cast<float>(3 * i + corner);
      strip.positions.insert(strip.positions.end(),
                             {0.1f + 0.0137f * f, 1.2f + 0.0291f * f, -0.1f - 0.0173f * f});
      const float hipsWeight = 0.31f + 0.0193f * f;
      strip.joints.insert(strip.joints.end(), {0, 1, 0, 0});
      strip.weights.insert(strip.weights.end(), {hipsWeight, 1 - hipsWeight, 0, 0});
    }
    parts.push_back(strip);
  }
  tinygltf::Mesh body;
  for (const auto& part : parts) {
    const int mesh = s.mesh(part.positions, {0, 1, 2}, {}, part.material);
    tinygltf::Primitive primitive = s.document.meshes[static_cast<std::size_t>(mesh)].primitives[0];
    primitive.attributes["TEXCOORD_0"] =
        s.floats({0.1f, 0.2f, 0.9f, 0.3f, 0.4f, 0.8f}, TINYGLTF_TYPE_VEC2);
    primitive.attributes["JOINTS_0"] = s.bytes4(part.joints);
    primitive.attributes["WEIGHTS_0"] = s.floats(part.weights, TINYGLTF_TYPE_VEC4);
    body.primitives.push_back(primitive);
  }
  s.document.meshes.push_back(body);
  tinygltf::Skin skin;
  skin.joints = {hips, tail, chain};
  skin.inverseBindMatrices = s.floats(bind, TINYGLTF_TYPE_MAT4);
  s.document.skins.push_back(skin);
  const int bodyNode = s.node("body", root, static_cast<int>(s.document.meshes.size() - 1));
  s.at(bodyNode).skin = 0;
  s.channel("idle", root, "translation", {0, 1}, {0, 0, 0, 0, 0.1f, 0});

  ImportOptions unscaled;
  unscaled.scale = 1.0f;
  const ImportResult first = importDocument(s.document, unscaled);
  ASSERT_FALSE(first.report.refused());
  for (const Node& node : first.character.models.at(0).nodes) {
    if (!node.mesh) continue;
    const bool readsTexels =
        std::any_of(node.mesh->groups.begin(), node.mesh->groups.end(),
                    [](const FaceGroup& group) { return group.texture.has_value(); });
    EXPECT_EQ(node.mesh->textureCoordinates.empty(), !readsTexels) << node.label;
    if (!node.mesh->skin) continue;
    for (const auto& influences : node.mesh->skin->vertices) {
      if (influences.size() < 2) continue;
      std::set<std::size_t> nodes;
      for (const SkinInfluence& influence : influences) nodes.insert(influence.node);
      EXPECT_NE(nodes.size(), 1u) << node.label << ": a weighted vertex held by one node";
    }
  }
  TemporaryFolder folder("tovik-roundtrip-");
  const ImportResult again = throughGlb(readBack(first.character, folder.path()), unscaled);
  ASSERT_FALSE(again.report.refused());
  expectSameFiles(first.character, again.character);
}

// Every keyed node of every sample motion poses, after the round, exactly as the host poses the
// original at each whole frame (angles to one unit of the 16-bit circle).
TEST(RoundTrip, PosesAgreeWithTheHostAtEveryWholeFrame) {
  TemporaryFolder sample("tovik-roundtrip-");
  authoring::writeSampleCharacter(sample.path());
  Report report;
  const Character original = readPluginFolder(sample.path(), report);
  const ImportResult imported = throughGlb(original);
  ASSERT_FALSE(imported.report.refused());
  std::size_t compared = 0;
  for (const Motion& motion : original.motions) {
    const Motion* copy = nullptr;
    for (const Motion& other : imported.character.motions) {
      if (other.name == motion.name) copy = &other;
    }
    ASSERT_NE(copy, nullptr) << motion.name;
    EXPECT_EQ(copy->frameCount, motion.frameCount);
    const Model& before = original.models[motion.model];
    const Model& after = imported.character.models[copy->model];
    std::map<std::string, std::size_t> afterIndex;
    for (std::size_t i = 0; i < after.nodes.size(); ++i) afterIndex[after.nodes[i].label] = i;
    for (std::size_t i = 0; i < motion.tracks.size(); ++i) {
      const Track& track = motion.tracks[i];
      ASSERT_TRUE(afterIndex.count(before.nodes[i].label)) << before.nodes[i].label;
      const Track& other = copy->tracks[afterIndex[before.nodes[i].label]];
      EXPECT_EQ(track.position.has_value(), other.position.has_value());
      EXPECT_EQ(track.rotation.has_value(), other.rotation.has_value());
      for (uint32_t f = 0; f < motion.frameCount; ++f) {
        const auto frame = static_cast<float>(f);
        if (track.position) {
          const Vector3 want = refhost::sampleVectorKeys(
              track.position->data(), static_cast<int32_t>(track.position->size()), frame);
          const Vector3 got = refhost::sampleVectorKeys(
              other.position->data(), static_cast<int32_t>(other.position->size()), frame);
          EXPECT_EQ(want.x, got.x);
          EXPECT_EQ(want.y, got.y);
          EXPECT_EQ(want.z, got.z);
          ++compared;
        }
        if (track.rotation) {
          int32_t want[3];
          int32_t got[3];
          refhost::sampleAngleKeys(track.rotation->data(),
                                   static_cast<int32_t>(track.rotation->size()), frame, want);
          refhost::sampleAngleKeys(other.rotation->data(),
                                   static_cast<int32_t>(other.rotation->size()), frame, got);
          const Quat a = quatFromHostAngles({want[0], want[1], want[2]});
          const Quat b = quatFromHostAngles({got[0], got[1], got[2]});
          const double agreement = std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]);
          EXPECT_GT(agreement, std::cos(radiansFromBinary(1.5) / 2)) << motion.name << " " << f;
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 300u);  // every keyed channel of the sample's six motions
}

// A character made here, with what the sample lacks (faces of two colours, a scale channel, a
// node of two slots), goes out and comes back unchanged.
TEST(RoundTrip, ExportThenImportGivesTheSameCharacter) {
  Character character;
  Model model;
  model.fileName = "figure.qv2mdl";
  Node root;
  root.label = "figure";
  root.slots = {0, 5};
  root.children = {1};
  Node arm;
  arm.label = "arm";
  arm.transform.position = {1.5f, 2.25f, -0.5f};
  arm.transform.rotation[0] = 0x0800;
  arm.transform.rotation[1] = -0x1234;
  arm.transform.rotation[2] = 0x2000;
  arm.transform.scale = {1.0f, 2.0f, 0.5f};
  Mesh mesh;
  for (int i = 0; i < 6; ++i) {
    refhost::ChunkVertex v;
    v.position = {static_cast<float>(i % 2), static_cast<float>(i / 2) * 0.5f, 0.25f};
    v.normal = {0.0f, 0.0f, 1.0f};
    mesh.vertices.push_back(v);
  }
  mesh.groups.push_back(FaceGroup{{200, 10, 30, 255}, {{0, 1, 2}, {1, 3, 2}}});
  mesh.groups.push_back(FaceGroup{{5, 250, 5, 255}, {{2, 3, 4}, {3, 5, 4}}});
  arm.mesh = std::make_shared<const Mesh>(mesh);
  model.nodes = {root, arm};
  character.models.push_back(model);
  Motion wave;
  wave.name = "wave";
  wave.frameCount = 4;
  wave.tracks.resize(2);
  wave.tracks[1].rotation = std::vector<refhost::AngleKeyframe>{
      {0, 0, 0, 0}, {1, 0x100, 0, 0}, {2, 0x400, 0, 0}, {3, 0x100, 0, 0}, {4, 0, 0, 0}};
  wave.tracks[1].scale = std::vector<refhost::VectorKeyframe>{
      {0, 1, 1, 1}, {1, 1, 1.5f, 1}, {2, 1, 2, 1}, {3, 1, 1.5f, 1}, {4, 1, 1, 1}};
  character.motions.push_back(wave);
  AnimationEntry entry;
  entry.index = 7;
  entry.motion = "wave";
  entry.property = 1;
  entry.nextAnimation = 3;
  entry.transitionSpeed = 0.125f;
  entry.animationSpeed = 0.75f;
  character.standard.push_back(entry);

  ImportOptions unscaled;
  unscaled.scale = 1.0f;
  const ImportResult result = throughGlb(character, unscaled);
  ASSERT_FALSE(result.report.refused());
  const Character& back = result.character;
  ASSERT_EQ(back.models.size(), 1u);
  ASSERT_EQ(back.models[0].nodes.size(), 2u);
  const Node& arm2 = back.models[0].nodes[1];
  EXPECT_EQ(back.models[0].nodes[0].slots, (std::vector<int32_t>{0, 5}));
  EXPECT_EQ(arm2.label, "arm");
  EXPECT_EQ(arm2.transform.position.x, 1.5f);
  EXPECT_EQ(arm2.transform.position.y, 2.25f);
  EXPECT_EQ(arm2.transform.rotation[0], 0x0800);
  EXPECT_EQ(arm2.transform.rotation[1], -0x1234);
  EXPECT_EQ(arm2.transform.rotation[2], 0x2000);
  EXPECT_EQ(arm2.transform.scale.y, 2.0f);
  ASSERT_TRUE(arm2.mesh);
  ASSERT_EQ(arm2.mesh->vertices.size(), mesh.vertices.size());
  for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
    EXPECT_EQ(std::memcmp(&arm2.mesh->vertices[i], &mesh.vertices[i], sizeof mesh.vertices[i]), 0);
  }
  ASSERT_EQ(arm2.mesh->groups.size(), 2u);
  for (std::size_t g = 0; g < 2; ++g) {
    EXPECT_EQ(arm2.mesh->groups[g].colour, mesh.groups[g].colour);
    EXPECT_EQ(arm2.mesh->groups[g].triangles, mesh.groups[g].triangles);
  }
  // Entry 7 comes back, and is listed as entry 0 too, which a table must have (every unlisted
  // entry copies it).
  ASSERT_EQ(back.standard.size(), 2u);
  EXPECT_TRUE(result.report.has("no-idle"));
  for (std::size_t e = 0; e < 2; ++e) {
    EXPECT_EQ(back.standard[e].index, e == 0 ? 0 : 7);
    EXPECT_EQ(back.standard[e].motion, "wave");
    EXPECT_EQ(back.standard[e].property, 1);
    EXPECT_EQ(back.standard[e].nextAnimation, 3);
    EXPECT_EQ(back.standard[e].transitionSpeed, 0.125f);
    EXPECT_EQ(back.standard[e].animationSpeed, 0.75f);
  }
  ASSERT_EQ(back.motions.size(), 1u);
  const Track& track = back.motions[0].tracks[1];
  ASSERT_TRUE(track.rotation && track.scale);
  EXPECT_FALSE(track.position);
  ASSERT_EQ(track.rotation->size(), 5u);
  for (std::size_t f = 0; f < 5; ++f) {
    EXPECT_EQ((*track.rotation)[f].x, (*wave.tracks[1].rotation)[f].x);
    EXPECT_EQ((*track.scale)[f].y, (*wave.tracks[1].scale)[f].y);
  }
  EXPECT_TRUE(back.motions[0].tracks[0].empty());
}

// A chunk model that two nodes share stays one through every step: the model file (the plug-in's
// reader gives both nodes one model address), the export's one glTF mesh, and the import of
// that, whose folder comes back byte for byte.
TEST(RoundTrip, ASharedChunkModelStaysShared) {
  Character character;
  Model model;
  model.fileName = "pair.qv2mdl";
  auto mesh = std::make_shared<Mesh>();
  for (int i = 0; i < 4; ++i) {
    refhost::ChunkVertex v;
    v.position = {static_cast<float>(i % 2), static_cast<float>(i / 2), 0.5f};
    v.normal = {0.0f, 0.0f, 1.0f};
    mesh->vertices.push_back(v);
  }
  mesh->groups.push_back(FaceGroup{{90, 120, 200, 255}, {{0, 1, 2}, {1, 3, 2}}});
  Node root;
  root.label = "pair";
  root.slots = {0};
  root.children = {1, 2};
  Node left;
  left.label = "left";
  left.mesh = mesh;
  Node right = left;
  right.label = "right";
  right.transform.position = {3.0f, 0.0f, 0.0f};
  model.nodes = {root, left, right};
  character.models.push_back(model);

  TemporaryFolder first("tovik-roundtrip-"), second("tovik-roundtrip-");
  const Character read = readBack(character, first.path());
  ASSERT_EQ(read.models.size(), 1u);
  ASSERT_EQ(read.models[0].nodes.size(), 3u);
  ASSERT_TRUE(read.models[0].nodes[1].mesh);
  EXPECT_EQ(read.models[0].nodes[2].mesh, read.models[0].nodes[1].mesh);

  Report report;
  const tinygltf::Model document = exportDocument(read, report);
  ASSERT_FALSE(report.refused());
  ASSERT_EQ(document.meshes.size(), 1u);
  int instances = 0;
  for (const tinygltf::Node& node : document.nodes) instances += node.mesh == 0;
  EXPECT_EQ(instances, 2);

  ImportOptions unscaled;
  unscaled.scale = 1.0f;
  const ImportResult back = importBytes(glbBytes(document), unscaled);
  ASSERT_FALSE(back.report.refused());
  ASSERT_EQ(back.character.models.size(), 1u);
  const std::vector<Node>& nodes = back.character.models[0].nodes;
  ASSERT_EQ(nodes.size(), 3u);
  ASSERT_TRUE(nodes[1].mesh);
  EXPECT_EQ(nodes[2].mesh, nodes[1].mesh);
  const auto files = folderFiles(pluginFolder(back.character));
  const ImportResult again = throughGlb(readBack(back.character, second.path()), unscaled);
  ASSERT_FALSE(again.report.refused());
  EXPECT_TRUE(files == folderFiles(pluginFolder(again.character)));
}

// What validators check and viewers rely on, on the export of the sample.
TEST(Export, KeepsTheRulesOfGltf) {
  TemporaryFolder sample("tovik-roundtrip-");
  authoring::writeSampleCharacter(sample.path());
  Report report;
  const Character original = readPluginFolder(sample.path(), report);
  const tinygltf::Model document = exportDocument(original, report);
  ASSERT_EQ(document.buffers.size(), 1u);
  const auto& data = document.buffers[0].data;
  EXPECT_EQ(data.size() % 4, 0u);
  for (const auto& view : document.bufferViews) {
    EXPECT_EQ(view.byteOffset % 4, 0u);
    EXPECT_LE(view.byteOffset + view.byteLength, data.size());
    EXPECT_EQ(view.byteStride, 0u);
  }
  const auto floatsOf = [&](int index) {
    const tinygltf::Accessor& accessor = document.accessors[static_cast<std::size_t>(index)];
    const tinygltf::BufferView& view =
        document.bufferViews[static_cast<std::size_t>(accessor.bufferView)];
    std::vector<float> values(view.byteLength / 4);
    std::memcpy(values.data(), data.data() + view.byteOffset, view.byteLength);
    return values;
  };
  std::size_t positions = 0;
  for (const auto& mesh : document.meshes) {
    for (const auto& primitive : mesh.primitives) {
      const tinygltf::Accessor& position =
          document.accessors[static_cast<std::size_t>(primitive.attributes.at("POSITION"))];
      ASSERT_EQ(position.minValues.size(), 3u);
      ASSERT_EQ(position.maxValues.size(), 3u);
      const std::vector<float> values = floatsOf(primitive.attributes.at("POSITION"));
      for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_GE(values[i], position.minValues[i % 3]);
        EXPECT_LE(values[i], position.maxValues[i % 3]);
      }
      const std::vector<float> normals = floatsOf(primitive.attributes.at("NORMAL"));
      for (std::size_t i = 0; i + 2 < normals.size(); i += 3) {
        const double size = std::sqrt(normals[i] * normals[i] + normals[i + 1] * normals[i + 1] +
                                      normals[i + 2] * normals[i + 2]);
        EXPECT_NEAR(size, 1.0, 1e-5);
      }
      ++positions;
    }
  }
  EXPECT_GT(positions, 0u);
  std::set<std::string> played;  // one animation a motion, however many entries play it
  for (const AnimationEntry& entry : original.standard) played.insert(entry.motion);
  ASSERT_EQ(document.animations.size(), played.size());
  for (const auto& animation : document.animations) {
    for (const auto& channel : animation.channels) {
      const auto& sampler = animation.samplers[static_cast<std::size_t>(channel.sampler)];
      const tinygltf::Accessor& input = document.accessors[static_cast<std::size_t>(sampler.input)];
      EXPECT_EQ(input.minValues.size(), 1u);
      EXPECT_EQ(input.maxValues.size(), 1u);
      if (channel.target_path != "rotation") continue;
      const std::vector<float> values = floatsOf(sampler.output);
      for (std::size_t i = 0; i + 3 < values.size(); i += 4) {
        const double size =
            std::sqrt(values[i] * values[i] + values[i + 1] * values[i + 1] +
                      values[i + 2] * values[i + 2] + values[i + 3] * values[i + 3]);
        EXPECT_NEAR(size, 1.0, 1e-5);
      }
    }
  }
  // The binary container: header, then a JSON and a BIN chunk, each a whole number of words.
  const std::vector<uint8_t> glb = glbBytes(document);
  ASSERT_GE(glb.size(), 28u);
  EXPECT_EQ(std::memcmp(glb.data(), "glTF", 4), 0);
  uint32_t words[5];
  std::memcpy(words, glb.data() + 4, sizeof words);
  EXPECT_EQ(words[0], 2u);
  EXPECT_EQ(words[1], glb.size());
  EXPECT_EQ(words[2] % 4, 0u);
  EXPECT_EQ(words[3], 0x4E4F534Au);  // "JSON"
  uint32_t bin[2];
  ASSERT_GE(glb.size(), 20u + words[2] + 8u);
  std::memcpy(bin, glb.data() + 20 + words[2], sizeof bin);
  EXPECT_EQ(bin[0] % 4, 0u);
  EXPECT_EQ(bin[1], 0x004E4942u);  // "BIN"
}

}  // namespace
}  // namespace tovik::interchange::testing

namespace tovik::interchange::testing {
namespace {

// What the plug-in skips, the export skips, and says so: a damaged motion, a missing one, a
// damaged model file beside good ones.
TEST(Export, LeavesOutWhatThePluginSkips) {
  const struct {
    const char* name;
    const char* file;  // below system/
    bool truncate;     // else removed
    const char* code;
    std::size_t animations;
    std::size_t models;
  } cases[] = {
      {"DamagedMotion", "tovikmtn/walk.qvanim", true, "folder-motion", 5, 4},
      {"MissingMotion", "tovikmtn/run.qvanim", false, "folder-motion", 5, 4},
      {"DamagedModel", "tovikmdl/tovik_shield.qv2mdl", true, "folder-model", 6, 3},
      {"NoSlotIni", "tovikmdl/tovikmdl.ini", false, "folder-slot", 0, 4},
  };
  for (const auto& item : cases) {
    TemporaryFolder sample("tovik-roundtrip-");
    authoring::writeSampleCharacter(sample.path());
    const std::filesystem::path target = sample.path() / "system" / item.file;
    if (item.truncate) {
      std::filesystem::resize_file(target, 12);
    } else {
      std::filesystem::remove(target);
    }
    Report report;
    const Character character = readPluginFolder(sample.path(), report);
    EXPECT_FALSE(report.refused()) << item.name;
    EXPECT_TRUE(report.has(item.code)) << item.name;
    EXPECT_EQ(character.standard.size(), item.animations) << item.name;
    EXPECT_EQ(character.models.size(), item.models) << item.name;
    const tinygltf::Model document = exportDocument(character, report);
    EXPECT_EQ(document.animations.size(), item.animations) << item.name;
  }
}

}  // namespace
}  // namespace tovik::interchange::testing
