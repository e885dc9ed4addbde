// A folder with a smooth skin and textures, read as the host loads it and exported: the reader
// keeps each weighted chunk's entries as stored, the export's glTF skin deforms where the host
// draws in every pose of the motion, and textures, samplers and colours are what glTF wants.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>

#include "conventions/matrix.hpp"
#include "conventions/posing.hpp"
#include "conventions/texture_lists.hpp"
#include "interchange/export_builder.hpp"
#include "interchange/geometry.hpp"
#include "interchange/gltf_document.hpp"
#include "interchange/interchange.hpp"
#include "tests/interchange/skinned_figure.hpp"

namespace tovik::interchange::testing {
namespace {

class TemporaryFolder {
 public:
  TemporaryFolder()
      : path_(std::filesystem::temp_directory_path() /
              ("tovik-export-skin-" + std::to_string(std::random_device{}()))) {}
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

bool hasFinding(const Report& report, const std::string& code, const std::string& part) {
  return std::any_of(report.findings.begin(), report.findings.end(), [&](const auto& finding) {
    return finding.code == code && finding.message.find(part) != std::string::npos;
  });
}

// An accessor's values as doubles, whatever its component type (tightly packed, as we write).
std::vector<double> values(const tinygltf::Model& document, int index) {
  const tinygltf::Accessor& accessor = document.accessors.at(static_cast<std::size_t>(index));
  const tinygltf::BufferView& view =
      document.bufferViews.at(static_cast<std::size_t>(accessor.bufferView));
  const uint8_t* data = document.buffers.at(static_cast<std::size_t>(view.buffer)).data.data() +
                        view.byteOffset + accessor.byteOffset;
  const std::size_t count =
      accessor.count * static_cast<std::size_t>(
                           tinygltf::GetNumComponentsInType(static_cast<uint32_t>(accessor.type)));
  std::vector<double> result;
  for (std::size_t i = 0; i < count; ++i) {
    switch (accessor.componentType) {
      case TINYGLTF_COMPONENT_TYPE_FLOAT: {
        float value;
        std::memcpy(&value, data + 4 * i, 4);
        result.push_back(value);
        break;
      }
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        result.push_back(data[i]);
        break;
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        uint16_t value;
        std::memcpy(&value, data + 2 * i, 2);
        result.push_back(value);
        break;
      }
      default:
        ADD_FAILURE() << "component type " << accessor.componentType;
        return result;
    }
  }
  return result;
}

struct Exported {
  SkinnedFigure figure;
  Character character;
  Report readReport;
  Report exportReport;
  tinygltf::Model document;
};

Exported exportFigure(const std::filesystem::path& folder) {
  Exported result;
  result.figure = writeSkinnedFigure(folder);
  result.character = readPluginFolder(folder, result.readReport);
  result.document = exportDocument(result.character, result.exportReport);
  return result;
}

TEST(FolderReader, TakesSkinsCoordinatesTexturedFacesAndTextureListsAsStored) {
  TemporaryFolder folder;
  const Exported in = exportFigure(folder.path());
  ASSERT_FALSE(in.readReport.refused());
  ASSERT_EQ(in.character.models.size(), 1u);
  const Model& model = in.character.models[0];
  ASSERT_EQ(model.nodes.size(), 3u);
  // The hips hold weights only: no mesh. The spine's own plate is a rigid mesh.
  EXPECT_EQ(model.nodes[0].mesh, nullptr);
  ASSERT_NE(model.nodes[1].mesh, nullptr);
  EXPECT_FALSE(model.nodes[1].mesh->skin.has_value());
  EXPECT_EQ(model.nodes[1].mesh->vertices.size(), 3u);
  EXPECT_TRUE(model.nodes[1].mesh->textureCoordinates.empty());
  ASSERT_NE(model.nodes[2].mesh, nullptr);
  const Mesh& head = *model.nodes[2].mesh;
  ASSERT_TRUE(head.skin.has_value());
  ASSERT_EQ(head.skin->vertices.size(), in.figure.influences.size());
  for (std::size_t v = 0; v < in.figure.influences.size(); ++v) {
    const auto& influences = head.skin->vertices[v];
    ASSERT_EQ(influences.size(), in.figure.influences[v].size()) << "skin vertex " << v;
    for (std::size_t k = 0; k < influences.size(); ++k) {
      EXPECT_EQ(influences[k].node, in.figure.influences[v][k].first);
      EXPECT_EQ(influences[k].weight, in.figure.influences[v][k].second);
      EXPECT_EQ(
          std::memcmp(&influences[k].local, &in.figure.locals[v][k], sizeof(refhost::ChunkVertex)),
          0)
          << "skin vertex " << v << " influence " << k;
    }
  }
  EXPECT_EQ(head.drawnVertexCount(), 8u);
  ASSERT_EQ(head.textureCoordinates.size(), in.figure.coordinates.size());
  for (std::size_t v = 0; v < head.textureCoordinates.size(); ++v) {
    EXPECT_EQ(head.textureCoordinates[v].u, in.figure.coordinates[v].u);
    EXPECT_EQ(head.textureCoordinates[v].v, in.figure.coordinates[v].v);
  }
  ASSERT_EQ(head.groups.size(), 2u);
  EXPECT_EQ(head.groups[0].texture, std::optional<uint16_t>(0));
  EXPECT_EQ(head.groups[0].wrapU, TextureWrap::clampToEdge);
  EXPECT_EQ(head.groups[0].wrapV, TextureWrap::mirroredRepeat);
  EXPECT_EQ(head.groups[0].colour, (Colour{255, 200, 128, 255}));
  EXPECT_EQ(head.groups[0].triangles.size(), 4u);
  EXPECT_FALSE(head.groups[1].texture.has_value());
  EXPECT_EQ(head.groups[1].triangles, (std::vector<Triangle>{{0, 3, 7}}));

  const TextureLists& textures = in.character.textures;
  ASSERT_EQ(textures.standard.size(), 1u);
  ASSERT_TRUE(textures.standard[0].has_value());
  EXPECT_EQ(textures.standard[0]->encoded, in.figure.standardTexture);
  EXPECT_EQ(textures.standard[0]->extension, ".png");
  // Found whatever the letter case, as on Windows; the file that is no image is left out.
  ASSERT_EQ(textures.alternate.size(), 1u);
  ASSERT_TRUE(textures.alternate[0].has_value());
  EXPECT_EQ(textures.alternate[0]->encoded, in.figure.alternateTexture);
  EXPECT_TRUE(textures.metal.empty());
  EXPECT_TRUE(hasFinding(in.readReport, "folder-texture", "standard_1.png"));
}

// The host's matrix of each node for a pose (row vectors, floats), and glTF's (columns, doubles)
// from the exported document's own node values.
struct Pose {
  std::vector<std::array<float, 16>> host;
  std::vector<Mat4> gltf;
};

Pose poseAt(const Model& model, const std::vector<refhost::NodeTransform>& transforms) {
  Pose pose;
  std::vector<std::size_t> parent(model.nodes.size(), SIZE_MAX);
  for (std::size_t i = 0; i < model.nodes.size(); ++i) {
    for (std::size_t child : model.nodes[i].children) parent[child] = i;
  }
  for (std::size_t i = 0; i < model.nodes.size(); ++i) {
    std::array<float, 16> host =
        parent[i] == SIZE_MAX ? refhost::identityMatrix() : pose.host[parent[i]];
    refhost::applyNodeTransform(host.data(), transforms[i]);
    pose.host.push_back(host);
    const auto& t = transforms[i];
    const Mat4 local =
        matrixFromTrs({t.position.x, t.position.y, t.position.z},
                      quatFromHostAngles({t.rotation[0], t.rotation[1], t.rotation[2]}),
                      {t.scale.x, t.scale.y, t.scale.z});
    pose.gltf.push_back(parent[i] == SIZE_MAX ? local : multiply(pose.gltf[parent[i]], local));
  }
  return pose;
}

TEST(Export, SkinDeformsWhereTheHostDrawsInEveryPoseOfTheMotion) {
  TemporaryFolder folder;
  const Exported out = exportFigure(folder.path());
  const tinygltf::Model& document = out.document;
  const Model& model = out.character.models[0];
  ASSERT_EQ(document.skins.size(), 1u);
  const tinygltf::Skin& skin = document.skins[0];
  // Every node of the tree is a joint, in the tree's order.
  ASSERT_EQ(skin.joints.size(), model.nodes.size());
  for (std::size_t j = 0; j < skin.joints.size(); ++j) {
    EXPECT_EQ(document.nodes[static_cast<std::size_t>(skin.joints[j])].name, model.nodes[j].label);
  }
  const std::vector<double> ibm = values(document, skin.inverseBindMatrices);
  ASSERT_EQ(ibm.size(), 16 * skin.joints.size());
  for (std::size_t j = 0; j < skin.joints.size(); ++j) {
    EXPECT_EQ(ibm[16 * j + 3], 0.0);
    EXPECT_EQ(ibm[16 * j + 7], 0.0);
    EXPECT_EQ(ibm[16 * j + 11], 0.0);
    EXPECT_EQ(ibm[16 * j + 15], 1.0);
  }
  // The skinned mesh stands on a scene root without a transform, naming the closing node.
  const auto holder = std::find_if(document.nodes.begin(), document.nodes.end(),
                                   [](const tinygltf::Node& node) { return node.skin == 0; });
  ASSERT_NE(holder, document.nodes.end());
  const int holderIndex = static_cast<int>(holder - document.nodes.begin());
  const auto& roots = document.scenes[0].nodes;
  EXPECT_NE(std::find(roots.begin(), roots.end(), holderIndex), roots.end());
  EXPECT_TRUE(holder->translation.empty() && holder->rotation.empty() && holder->scale.empty() &&
              holder->matrix.empty());
  ASSERT_TRUE(holder->extras.Has(kSkinOfExtra));
  EXPECT_EQ(holder->extras.Get(kSkinOfExtra).Get<std::string>(), "head");
  // The closing node itself draws nothing rigid: its vertices are the skinned mesh's.
  EXPECT_EQ(document.nodes[static_cast<std::size_t>(skin.joints[2])].mesh, -1);

  const tinygltf::Primitive& primitive =
      document.meshes.at(static_cast<std::size_t>(holder->mesh)).primitives.at(0);
  const std::vector<double> positions = values(document, primitive.attributes.at("POSITION"));
  const std::vector<double> joints = values(document, primitive.attributes.at("JOINTS_0"));
  const std::vector<double> weights = values(document, primitive.attributes.at("WEIGHTS_0"));
  const std::vector<double> uvs = values(document, primitive.attributes.at("TEXCOORD_0"));
  const Mesh& head = *model.nodes[2].mesh;
  const std::size_t count = head.drawnVertexCount();
  ASSERT_EQ(positions.size(), 3 * count);
  ASSERT_EQ(weights.size(), 4 * count);
  ASSERT_EQ(uvs.size(), 2 * count);
  for (std::size_t v = 0; v < count; ++v) {
    EXPECT_NEAR(weights[4 * v] + weights[4 * v + 1] + weights[4 * v + 2] + weights[4 * v + 3], 1.0,
                1e-6);
    EXPECT_EQ(uvs[2 * v], out.figure.coordinates[v].u);
    EXPECT_EQ(uvs[2 * v + 1], out.figure.coordinates[v].v);
  }

  // The rest pose and every whole frame of the motion.
  const Motion& motion = out.character.motions.at(0);
  std::vector<std::vector<refhost::NodeTransform>> poses;
  std::vector<refhost::NodeTransform> rest;
  for (const Node& node : model.nodes) rest.push_back(node.transform);
  poses.push_back(rest);
  for (uint32_t f = 0; f <= out.figure.motionFrames; ++f) {
    std::vector<refhost::NodeTransform> posed = rest;
    for (std::size_t i = 0; i < posed.size(); ++i) {
      const auto& keys = motion.tracks[i].rotation;
      if (!keys) continue;
      refhost::sampleAngleKeys(keys->data(), static_cast<int32_t>(keys->size()),
                               static_cast<float>(f), posed[i].rotation);
    }
    poses.push_back(posed);
  }
  double worst = 0;
  for (const auto& transforms : poses) {
    const Pose pose = poseAt(model, transforms);
    for (std::size_t v = 0; v < count; ++v) {
      // glTF: the weighted sum of joint x inverse bind x the bind position.
      Vec3 gltf{0, 0, 0};
      for (std::size_t k = 0; k < 4; ++k) {
        const auto j = static_cast<std::size_t>(joints[4 * v + k]);
        Mat4 inverse;
        std::copy(ibm.begin() + static_cast<std::ptrdiff_t>(16 * j),
                  ibm.begin() + static_cast<std::ptrdiff_t>(16 * j + 16), inverse.begin());
        const Vec3 p =
            transformPoint(multiply(pose.gltf[j], inverse),
                           {positions[3 * v], positions[3 * v + 1], positions[3 * v + 2]});
        gltf = add(gltf, scaled(p, weights[4 * v + k]));
      }
      // The host: its own vertices through the head's matrix, a skin vertex as its weighted sum.
      Vector3 host{0, 0, 0};
      if (v < head.vertices.size()) {
        host = refhost::transformPoint(pose.host[2].data(), head.vertices[v].position);
      } else {
        float sum = 0;
        for (const SkinInfluence& influence : head.skin->vertices[v - head.vertices.size()]) {
          const Vector3 p =
              refhost::transformPoint(pose.host[influence.node].data(), influence.local.position);
          host = {host.x + p.x * influence.weight, host.y + p.y * influence.weight,
                  host.z + p.z * influence.weight};
          sum += influence.weight;
        }
        host = {host.x / sum, host.y / sum, host.z / sum};
      }
      worst = std::max(worst, length(subtract(gltf, {host.x, host.y, host.z})));
    }
  }
  // The figure stands about 4 units tall; float matrices give a few millionths.
  EXPECT_LT(worst, 1e-4);
}

TEST(Export, TexturesSamplersAndLinearColoursAsGltfWantsThem) {
  TemporaryFolder folder;
  const Exported out = exportFigure(folder.path());
  const tinygltf::Model& document = out.document;
  const auto materialNamed = [&](const Colour& colour) -> const tinygltf::Material* {
    for (const tinygltf::Material& material : document.materials) {
      const auto& factor = material.pbrMetallicRoughness.baseColorFactor;
      bool same = true;
      for (std::size_t i = 0; i < 3; ++i) {
        same = same && factor[i] == static_cast<double>(refhost::srgbToLinear(colour[i] / 255.0f));
      }
      if (same) return &material;
    }
    return nullptr;
  };
  const tinygltf::Material* textured = materialNamed({255, 200, 128, 255});
  const tinygltf::Material* plain = materialNamed({200, 30, 30, 255});
  ASSERT_NE(textured, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_LT(plain->pbrMetallicRoughness.baseColorTexture.index, 0);
  const int textureIndex = textured->pbrMetallicRoughness.baseColorTexture.index;
  ASSERT_GE(textureIndex, 0);
  const tinygltf::Texture& texture = document.textures.at(static_cast<std::size_t>(textureIndex));
  const tinygltf::Sampler& sampler =
      document.samplers.at(static_cast<std::size_t>(texture.sampler));
  EXPECT_EQ(sampler.wrapS, TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE);
  EXPECT_EQ(sampler.wrapT, TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT);
  const tinygltf::Image& image = document.images.at(static_cast<std::size_t>(texture.source));
  EXPECT_EQ(image.mimeType, "image/png");
  const tinygltf::BufferView& view =
      document.bufferViews.at(static_cast<std::size_t>(image.bufferView));
  const auto* first = document.buffers[0].data.data() + view.byteOffset;
  EXPECT_EQ(std::vector<uint8_t>(first, first + view.byteLength), out.figure.standardTexture);
  EXPECT_EQ(view.target, 0);
  // The lists by index in the scene's extras: the alternate list's image too.
  const tinygltf::Value& lists = document.scenes[0].extras.Get(kTextureListsExtra);
  ASSERT_TRUE(lists.IsObject());
  ASSERT_EQ(lists.Get("standard").ArrayLen(), 1u);
  EXPECT_EQ(lists.Get("standard").Get(0).Get<int>(), texture.source);
  ASSERT_EQ(lists.Get("alternate").ArrayLen(), 1u);
  const int alternate = lists.Get("alternate").Get(0).Get<int>();
  ASSERT_GE(alternate, 0);
  const tinygltf::BufferView& alternateView = document.bufferViews.at(
      static_cast<std::size_t>(document.images.at(static_cast<std::size_t>(alternate)).bufferView));
  const auto* alternateFirst = document.buffers[0].data.data() + alternateView.byteOffset;
  EXPECT_EQ(std::vector<uint8_t>(alternateFirst, alternateFirst + alternateView.byteLength),
            out.figure.alternateTexture);
  EXPECT_EQ(lists.Get("metal").ArrayLen(), 0u);
  // The animations' settings still share the scene's extras.
  EXPECT_TRUE(document.scenes[0].extras.Has("tovik_animations"));
}

// Each of the 256 values of every channel goes out as a linear factor and comes back as itself.
TEST(Export, EveryStoredColourComesBackThroughItsLinearFactor) {
  Character character;
  Model model;
  model.fileName = "colours.qv2mdl";
  Node node;
  node.label = "colours";
  node.slots = {0};
  Mesh mesh;
  for (int c = 0; c < 256; ++c) {
    mesh.vertices.push_back({{static_cast<float>(c), 0, 0}, {0, 0, 1}});
    mesh.vertices.push_back({{static_cast<float>(c), 1, 0}, {0, 0, 1}});
    mesh.vertices.push_back({{static_cast<float>(c) + 0.5f, 1, 0}, {0, 0, 1}});
    FaceGroup group;
    group.colour = {static_cast<uint8_t>(c), static_cast<uint8_t>(255 - c),
                    static_cast<uint8_t>((c * 7) % 256), 255};
    const auto base = static_cast<uint32_t>(3 * c);
    group.triangles = {{base, base + 1, base + 2}};
    mesh.groups.push_back(group);
  }
  node.mesh = std::make_shared<const Mesh>(mesh);
  model.nodes.push_back(node);
  character.models.push_back(model);
  Report report;
  const ImportResult again = importBytes(glbBytes(exportDocument(character, report)), {});
  ASSERT_FALSE(again.report.refused());
  std::set<Colour> want, got;
  for (const FaceGroup& group : mesh.groups) want.insert(group.colour);
  for (const Model& m : again.character.models) {
    for (const Node& n : m.nodes) {
      if (!n.mesh) continue;
      for (const FaceGroup& group : n.mesh->groups) got.insert(group.colour);
    }
  }
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace tovik::interchange::testing
