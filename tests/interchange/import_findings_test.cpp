// Every refusal and every warning of the import, each from a small scene that holds exactly the
// one thing it is about, with its stable code.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "interchange/interchange.hpp"
#include "tests/interchange/scene_builder.hpp"

namespace tovik::interchange::testing {
namespace {

// A valid scene: a root with a one-triangle child, and a walk of the child.
SceneBuilder baseScene() {
  SceneBuilder scene;
  // The order of the nodes matters: root becomes node 0 and part node 1, and the cases reach them
  // by those numbers. The triangle is mesh 0, with one primitive.
  const int root = scene.node("root");
  const int child = scene.node("part", root, scene.triangle());
  scene.channel("walk", child, "translation", {0, 1}, {0, 0, 0, 1, 0, 0});
  return scene;
}

// One change to a fresh base scene and the finding it must bring. The severity also says whether
// the import as a whole has to be refused.
struct FindingCase {
  const char* name;
  std::function<void(SceneBuilder&)> change;
  const char* code;
  Severity severity;
};

class ImportFindings : public ::testing::TestWithParam<FindingCase> {};

// Other findings may stand beside the expected one: the base scene alone already brings the note
// "normals-computed", as the case that changes nothing shows. So the test searches by code and
// doesn't compare the whole list.
TEST_P(ImportFindings, ReportsTheFindingWithItsCode) {
  SceneBuilder scene = baseScene();
  GetParam().change(scene);
  const ImportResult result = importDocument(scene.document, {});
  bool found = false;
  for (const Diagnostic& finding : result.report.findings) {
    // No break after a match, so when a code is reported more than once each of its findings must
    // have the right severity and a message.
    if (finding.code == GetParam().code) {
      found = true;
      EXPECT_EQ(finding.severity, GetParam().severity) << finding.message;
      EXPECT_FALSE(finding.message.empty());
    }
  }
  EXPECT_TRUE(found) << "no finding " << GetParam().code;
  // This works both ways: an error case must refuse the import, and a warning or note case fails
  // if something else in its scene gets it refused.
  EXPECT_EQ(result.report.refused(), GetParam().severity == Severity::error);
  if (GetParam().severity != Severity::error) {
    EXPECT_FALSE(result.character.models.empty());
  }
}

// Stores a real, not an integer, so the slot 21 built with it also needs the import to take a
// whole number written as a double.
tinygltf::Value number(double value) { return tinygltf::Value(value); }

// The triangle's positions made sparse: `count` substitutions of one (valid) vertex.
void sparsen(SceneBuilder& s, int count) {
  // The helpers build whole accessors, but a sparse block refers to buffer views, so only the
  // views of these two are used below.
  const int where = s.indices({0});
  const int values = s.floats({0, 0, 1}, TINYGLTF_TYPE_VEC3);
  const int position = s.document.meshes[0].primitives[0].attributes["POSITION"];
  tinygltf::Accessor& accessor = s.document.accessors[static_cast<std::size_t>(position)];
  accessor.sparse.isSparse = true;
  // The count is set apart from the data, which holds a single substitution. Of the triangle's
  // three vertices at most three can be replaced, so -1 and 4 both fall outside.
  accessor.sparse.count = count;
  accessor.sparse.indices.bufferView =
      s.document.accessors[static_cast<std::size_t>(where)].bufferView;
  // Sparse indices are read from a bare view, so their component type has to be given here; the
  // accessor made for them is not consulted.
  accessor.sparse.indices.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
  accessor.sparse.values.bufferView =
      s.document.accessors[static_cast<std::size_t>(values)].bufferView;
}

// Each change should break one rule only and stay within the others, or the wrong finding could
// decide the outcome.
const FindingCase kCases[] = {
    {"Version1", [](SceneBuilder& s) { s.document.asset.version = "1.0"; }, "gltf-version",
     Severity::error},
    {"NoScene", [](SceneBuilder& s) { s.document.scenes.clear(); }, "no-scene", Severity::error},
    {"EmptyScene", [](SceneBuilder& s) { s.document.scenes[0].nodes.clear(); }, "no-scene",
     Severity::error},
    {"NodeLoop", [](SceneBuilder& s) { s.at(1).children.push_back(0); }, "node-loop",
     Severity::error},
    {"TwoParents",
     [](SceneBuilder& s) {
       // Node 1 is already a child of root. A second parent makes no cycle, but the nodes are no
       // longer a tree, and it is refused under the same code as a loop.
       const int other = s.node("other");
       s.at(other).children.push_back(1);
     },
     "node-loop", Severity::error},
    {"MorphTargets",
     [](SceneBuilder& s) {
       // The target reuses the base positions, so its accessor is valid and the presence of a
       // target is all there is to refuse.
       s.document.meshes[0].primitives[0].targets.push_back(
           {{"POSITION", s.document.meshes[0].primitives[0].attributes["POSITION"]}});
     },
     "morph-targets", Severity::error},
    {"MorphWeightsAnimated",
     [](SceneBuilder& s) {
       // The mesh gets no targets here: a channel that animates weights is refused by itself.
       s.channel("blink", 1, "weights", {0, 1}, {0, 0, 0, 1, 1, 1});
     },
     "morph-targets", Severity::error},
    {"RequiredExtension",
     [](SceneBuilder& s) { s.document.extensionsRequired.push_back("KHR_draco_mesh_compression"); },
     "required-extension", Severity::error},
    {"TriangleStrip", [](SceneBuilder& s) { s.document.meshes[0].primitives[0].mode = 5; },
     "not-triangles", Severity::error},
    {"Lines", [](SceneBuilder& s) { s.document.meshes[0].primitives[0].mode = 1; }, "not-triangles",
     Severity::error},
    {"PartCount",
     [](SceneBuilder& s) {
       // With root and part this makes 257 nodes. All hang directly from root, so the tree stays
       // shallow and its depth is not what is refused.
       for (int i = 0; i < 255; ++i) s.node("extra" + std::to_string(i), 0);
     },
     "part-count", Severity::error},
    {"TreeDepth",
     [](SceneBuilder& s) {
       // Each link is the child of the one before, so the chain is 62 nodes deep counting root and
       // part, far fewer nodes than in the case above.
       int parent = 1;
       for (int i = 0; i < 60; ++i) parent = s.node("link" + std::to_string(i), parent);
     },
     "tree-depth", Severity::error},
    {"ShearedMatrix",
     [](SceneBuilder& s) { s.at(1).matrix = {1, 0, 0, 0, 0.5, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; },
     "matrix-shear", Severity::error},
    {"IndexPastVertices",
     [](SceneBuilder& s) {
       // Three vertices allow indices 0 to 2. There are still three indices, so the count is right
       // and only the 7 is wrong.
       s.document.meshes[0].primitives[0].indices = s.indices({0, 1, 7});
     },
     "bad-accessor", Severity::error},
    {"Textures",
     [](SceneBuilder& s) {
       // The primitive names the material, the material the texture and the texture the image,
       // each by index 0, so the texture is really in use.
       s.document.images.emplace_back();
       s.document.textures.emplace_back();
       s.document.textures[0].source = 0;
       tinygltf::Material material;
       material.pbrMetallicRoughness.baseColorTexture.index = 0;
       s.document.materials.push_back(material);
       s.document.meshes[0].primitives[0].material = 0;
     },
     "textures-dropped", Severity::warning},
    {"TextureCoordinates",
     [](SceneBuilder& s) {
       s.document.meshes[0].primitives[0].attributes["TEXCOORD_0"] =
           s.floats({0, 0, 1, 0, 0, 1}, TINYGLTF_TYPE_VEC2);
     },
     "uvs-dropped", Severity::warning},
    {"Materials",
     [](SceneBuilder& s) {
       // A default material without a texture, so that the warning is about the material alone.
       s.document.materials.emplace_back();
       s.document.meshes[0].primitives[0].material = 0;
     },
     "materials-dropped", Severity::warning},
    {"Cameras",
     [](SceneBuilder& s) {
       s.document.cameras.emplace_back();
       s.at(0).camera = 0;
     },
     "cameras-ignored", Severity::warning},
    {"Lights",
     [](SceneBuilder& s) {
       // The extension is used but not listed as required, which is why it brings a warning and
       // not the refusal of a required extension.
       tinygltf::Value::Array lights{tinygltf::Value(tinygltf::Value::Object{})};
       s.document.extensions["KHR_lights_punctual"] = object({{"lights", tinygltf::Value(lights)}});
     },
     "lights-ignored", Severity::warning},
    {"LabelsRenamed", [](SceneBuilder& s) { s.at(1).name = "root"; }, "labels-renamed",
     Severity::warning},
    {"NonAsciiLabel", [](SceneBuilder& s) { s.at(1).name = "t\xC3\xAAte"; }, "labels-renamed",
     Severity::warning},
    {"MissingNormals", [](SceneBuilder&) {}, "normals-computed", Severity::note},
    {"InfinitePosition",
     [](SceneBuilder& s) {
       s.document.meshes[0].primitives[0].attributes["POSITION"] =
           s.floats({0, 0, 0, 1, 0, 0, 0, INFINITY, 0}, TINYGLTF_TYPE_VEC3);
     },
     "bad-accessor", Severity::error},
    {"ZeroAndNanNormals",
     [](SceneBuilder& s) {
       // The first normal has no length, the second is not a number and the third is good. Bad
       // normals can be replaced, so unlike a bad position they don't refuse the file.
       s.document.meshes[0].primitives[0].attributes["NORMAL"] =
           s.floats({0, 0, 0, NAN, 0, 0, 0, 0, 1}, TINYGLTF_TYPE_VEC3);
     },
     "normals-replaced", Severity::warning},
    {"AccessorPastItsView",
     [](SceneBuilder& s) {
       const int position = s.document.meshes[0].primitives[0].attributes["POSITION"];
       // The view still holds three positions, 36 bytes, while the count asks for 1.2 GB. The
       // count has to be checked against the view before memory is set aside for it.
       s.document.accessors[static_cast<std::size_t>(position)].count = 100000000;
     },
     "bad-accessor", Severity::error},
    {"AnimationOfAnHour",
     [](SceneBuilder& s) {
       // An hour is 216000 frames at 60 a second, against 36000 for the ten minutes a motion may
       // last.
       s.channel("long", 1, "translation", {0, 3600}, {0, 0, 0, 1, 0, 0});
     },
     "bad-animation", Severity::error},
    // glTF's own rules, which the import would otherwise pass over.
    {"SparseCountNegative", [](SceneBuilder& s) { sparsen(s, -1); }, "sparse-count",
     Severity::error},
    {"SparseCountPastTheElements", [](SceneBuilder& s) { sparsen(s, 4); }, "sparse-count",
     Severity::error},
    {"IndexCountNotAMultipleOfThree",
     [](SceneBuilder& s) {
       // One triangle and one index left over, which is no reason to refuse the rest.
       s.document.meshes[0].primitives[0].indices = s.indices({0, 1, 2, 0});
     },
     "index-count", Severity::warning},
    {"PositionBoundsTheValuesDoNotKeep",
     [](SceneBuilder& s) {
       const int position = s.document.meshes[0].primitives[0].attributes["POSITION"];
       // Only the declared maximum of y changes, not the data. The builder must already have
       // filled in the bounds, since this writes to an existing element.
       s.document.accessors[static_cast<std::size_t>(position)].maxValues[1] = 2;
     },
     "accessor-bounds", Severity::warning},
    {"PositionOfAnAccessorThatDoesNotExist",
     [](SceneBuilder& s) { s.document.meshes[0].primitives[0].attributes["POSITION"] = 99; },
     "bad-accessor", Severity::error},
    {"AnimationTimeBelowZero",
     [](SceneBuilder& s) {
       s.channel("early", 1, "scale", {-0.5f, 1}, {1, 1, 1, 2, 2, 2});
     },
     "animation-times", Severity::error},
    {"AnimationTimesThatStandStill",
     [](SceneBuilder& s) {
       // No time is below zero, so what is refused is that the times don't increase.
       s.channel("still", 1, "scale", {1, 1, 1}, {1, 1, 1, 2, 2, 2, 3, 3, 3});
     },
     "animation-times", Severity::error},
    {"WeightsThatAreNotNumbers",
     [](SceneBuilder& s) {
       // The change adds neither joints nor a skin: the weights are checked all the same.
       s.document.meshes[0].primitives[0].attributes["WEIGHTS_0"] =
           s.floats({1, 0, 0, 0, NAN, 0, 0, 0, 1, 0, 0, 0}, TINYGLTF_TYPE_VEC4);
     },
     "weights-not-finite", Severity::error},
    // Bounds on the work a small file may ask for.
    {"VerticesPastTheLimit",
     [](SceneBuilder& s) {
       // An accessor without a view holds zeros: 2^20 vertices for a few bytes of JSON.
       tinygltf::Accessor zeros;
       zeros.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
       zeros.type = TINYGLTF_TYPE_VEC3;
       // That is 1048576 vertices, and the primitive is added beside the triangle, so the mesh
       // holds three more.
       zeros.count = std::size_t{1} << 20;
       s.document.accessors.push_back(zeros);
       tinygltf::Primitive primitive;
       primitive.mode = TINYGLTF_MODE_TRIANGLES;
       primitive.attributes["POSITION"] = static_cast<int>(s.document.accessors.size() - 1);
       s.document.meshes[0].primitives.push_back(primitive);
     },
     "vertex-limit", Severity::error},
    {"NodeFramesPastTheLimit",
     [](SceneBuilder& s) {
       // Under the ten minutes a motion may last, on more nodes than the limit allows for it.
       for (int n = 0; n < 60; ++n) {
         // 599 seconds are 35940 frames, just under the limit for one motion; over sixty nodes
         // they come to 2156400.
         s.channel("long", s.node("part" + std::to_string(n), 0), "translation", {0, 599},
                   {0, 0, 0, 1, 0, 0});
       }
     },
     "animation-limit", Severity::error},
    {"MergedAnimationsPastTheLimit",
     [](SceneBuilder& s) {
       // Each short on its own; merged by name, every node keeps the longest one's length.
       for (int n = 0; n < 60; ++n) {
         // Unmerged, the channels need 35940 frames and 59 times 6, together 36294. Merged, all
         // sixty nodes run for 35940, so the limit has to be applied to the merged length.
         const float end = n == 0 ? 599.0f : 0.1f;
         const std::string name = "joint" + std::to_string(n);
         // The part after the underscore must be the node's own name, since that is what lets the
         // animations merge into one "spin".
         s.channel("spin_" + name, s.node(name, 0), "translation", {0, end}, {0, 0, 0, 1, 0, 0});
       }
     },
     "animation-limit", Severity::error},
    {"FilesPastTheLimit",
     [](SceneBuilder& s) {
       // One shared mesh keeps the geometry small, and separate roots keep each tree far below the
       // part limit, so only the amount of output is too much.
       const int shared = s.triangle();
       for (int n = 0; n < 4096; ++n) s.node("tree" + std::to_string(n), -1, shared);
     },
     "output-limit", Severity::error},
    {"NoAnimation", [](SceneBuilder& s) { s.document.animations.clear(); }, "rest-motion",
     Severity::note},
    {"BadExtras",
     [](SceneBuilder& s) {
       s.at(1).extras = object({{"tovik_slot", tinygltf::Value(std::string("two"))}});
     },
     "bad-extras", Severity::warning},
    {"JiggleTailWithoutMesh",
     [](SceneBuilder& s) {
       const int stub = s.node("stub", 0);
       s.at(stub).extras = object({{"tovik_slot", number(21)}});
     },
     "jiggle-tail", Severity::warning},
};

// The case names become test names, so they must be unique and hold only letters, digits and
// underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Cases, ImportFindings, ::testing::ValuesIn(kCases),
                         [](const auto& item) { return std::string(item.param.name); });

// The bytes path refuses what tinygltf cannot load, and files of glTF 1.0 by their version.
TEST(ImportBytes, RefusesUnreadableAndOldFiles) {
  const struct {
    // A std::string and not a char pointer, because the binary header contains zero bytes that
    // would end a C string early.
    std::string text;
    const char* code;
  } cases[] = {
      {"not json at all", "unreadable"},
      {R"({"asset": {"version": "1.0"}, "scenes": []})", "gltf-version"},
      {R"({"scenes": []})", "gltf-version"},
      {std::string("glTF\x01\0\0\0", 8) + std::string(12, '\0'), "gltf-version"},
      {R"({"asset": {"version": "2.0"}, "buffers": [{"uri": "outside.bin", "byteLength": 4}]})",
       "unreadable"},
  };
  for (const auto& item : cases) {
    const ImportResult result =
        importBytes(std::vector<uint8_t>(item.text.begin(), item.text.end()), {});
    EXPECT_TRUE(result.report.refused()) << item.text;
    EXPECT_TRUE(result.report.has(item.code)) << item.text;
  }
}

TEST(MapFile, RefusesMalformedMapsAndReadsGoodOnes) {
  // All are valid JSON with a wrong shape or type. An "entry" beside "entries" is an error here,
  // while in a file's extras it is only warned about.
  const char* bad[] = {
      "[]",
      R"({"format": 2})",
      R"({"format": 1, "nodes": []})",
      R"({"format": 1, "nodes": {"hips": {"slot": "three"}}})",
      R"({"format": 1, "animations": {"walk": {"entry": "one"}}})",
      R"({"format": 1, "animations": {"walk": {"entries": 1}}})",
      R"({"format": 1, "animations": {"walk": {"entries": []}}})",
      R"({"format": 1, "animations": {"walk": {"entries": [1, {"entry": 2}]}}})",
      R"({"format": 1, "animations": {"walk": {"entries": [{"entry": "two"}]}}})",
      R"({"format": 1, "animations": {"walk": {"entry": 1, "entries": [{"entry": 2}]}}})",
      R"({"format": 1, "animations": {"walk": {"entries": [{"entries": [{"entry": 2}]}]}}})",
  };
  for (const char* text : bad) {
    // A new report for each text, so that a finding from one can't make the next one pass.
    Report report;
    parseMapFile(text, report);
    EXPECT_TRUE(report.has("map-file")) << text;
  }
  // Both good maps below share this report, so the second check of refused() covers them together.
  Report report;
  const MapFile map = parseMapFile(
      R"({"format": 1, "nodes": {"hips": {"slot": [3, 5], "label": "h"}},
          "animations": {"walk": {"entry": 7, "property": 1, "animationSpeed": 0.5}}})",
      report);
  EXPECT_FALSE(report.refused());
  ASSERT_TRUE(map.nodes.at("hips").slots);
  EXPECT_EQ(*map.nodes.at("hips").slots, (std::vector<int32_t>{3, 5}));
  EXPECT_EQ(*map.nodes.at("hips").label, "h");
  EXPECT_EQ(*map.animations.at("walk").entry, 7);
  EXPECT_EQ(*map.animations.at("walk").property, 1);
  EXPECT_FLOAT_EQ(*map.animations.at("walk").animationSpeed, 0.5f);
  // A setting the map leaves out stays unset and gets no default here, so the import can still
  // tell it from one that was given.
  EXPECT_FALSE(map.animations.at("walk").transitionSpeed);
  EXPECT_TRUE(map.animations.at("walk").entries.empty());

  const MapFile listed = parseMapFile(
      R"({"format": 1, "animations": {"walk": {"property": 1, "entries": [
            {"entry": 1}, {"entry": 20, "property": 4, "transitionSpeed": 0.5}]}}})",
      report);
  EXPECT_FALSE(report.refused());
  const AnimationSettings& walk = listed.animations.at("walk");
  EXPECT_FALSE(walk.entry);
  EXPECT_EQ(*walk.property, 1);
  ASSERT_EQ(walk.entries.size(), 2u);
  EXPECT_EQ(*walk.entries[0].entry, 1);
  // The property beside the list is not copied into the items by the parser; the import fills it
  // in later.
  EXPECT_FALSE(walk.entries[0].property);
  EXPECT_EQ(*walk.entries[1].entry, 20);
  EXPECT_EQ(*walk.entries[1].property, 4);
  EXPECT_FLOAT_EQ(*walk.entries[1].transitionSpeed, 0.5f);
}

}  // namespace
}  // namespace tovik::interchange::testing
