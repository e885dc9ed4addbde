// A folder with a smooth skin and textures, read as the host loads it and exported: the reader
// keeps each weighted chunk's entries as stored, the export's glTF skin deforms where the host
// draws in every pose of the motion, and textures, samplers and colours are what glTF wants.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <map>
#include <set>

#include "tests/interchange/temporary_folder.hpp"
#include "conventions/matrix.hpp"
#include "conventions/posing.hpp"
#include "conventions/texture_lists.hpp"
#include "interchange/export_builder.hpp"
#include "interchange/geometry.hpp"
#include "interchange/gltf_document.hpp"
#include "interchange/interchange.hpp"
#include "tests/interchange/round_trip.hpp"
#include "tests/interchange/skinned_figure.hpp"

namespace tovik::interchange::testing {
namespace {

// Both conditions must hold for one and the same finding: the code has to match exactly, while
// `part` may stand anywhere in the message. A code on one finding and the text on another do not
// count.
bool hasFinding(const Report& report, const std::string& code, const std::string& part) {
  return std::any_of(report.findings.begin(), report.findings.end(), [&](const auto& finding) {
    return finding.code == code && finding.message.find(part) != std::string::npos;
  });
}

// An accessor's values as doubles, whatever its component type (tightly packed, as we write).
std::vector<double> values(const tinygltf::Model& document, int index) {
  // `at` turns a wrong accessor, view or buffer index into an exception, which gtest reports as a
  // failure, instead of a read outside the vectors. A negative index becomes a huge size and
  // throws as well.
  const tinygltf::Accessor& accessor = document.accessors.at(static_cast<std::size_t>(index));
  const tinygltf::BufferView& view =
      document.bufferViews.at(static_cast<std::size_t>(accessor.bufferView));
  // The two offsets add up: the view starts inside the buffer and the accessor inside the view. No
  // stride is looked at, so interleaved data would be read wrongly here.
  const uint8_t* data = document.buffers.at(static_cast<std::size_t>(view.buffer)).data.data() +
                        view.byteOffset + accessor.byteOffset;
  // Counts single numbers, not elements: an accessor of 8 VEC3 positions gives 24, one of 3 MAT4
  // matrices gives 48. Callers index the flat result with their own factor of 2, 3, 4 or 16.
  const std::size_t count =
      accessor.count * static_cast<std::size_t>(
                           tinygltf::GetNumComponentsInType(static_cast<uint32_t>(accessor.type)));
  std::vector<double> result;
  for (std::size_t i = 0; i < count; ++i) {
    // Integers come out as their plain stored value and are not scaled to 0..1, which is what
    // joint numbers and face indices need. The copies through memcpy avoid reading a float or a
    // short from an address that may not be aligned for it.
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
      // The component type is the same for each element, so an unknown one ends at the first
      // element with an empty result. ADD_FAILURE marks the test failed but does not stop it; the
      // callers' size checks do that where they exist.
      default:
        ADD_FAILURE() << "component type " << accessor.componentType;
        return result;
    }
  }
  return result;
}

// One figure at each stage of its way out: `figure` holds the values that were written and serves
// as the expected side, `character` is what the reader made of the folder, `document` what the
// export made of that. The two reports stay apart so that a finding can be traced to its stage.
struct Exported {
  SkinnedFigure figure;
  Character character;
  Report readReport;
  Report exportReport;
  tinygltf::Model document;
};

// Each step takes the result of the one before, so the order is fixed. Nothing is asserted here; a
// test that depends on a clean read checks `readReport` itself.
Exported exportFigure(const std::filesystem::path& folder) {
  Exported result;
  result.figure = writeSkinnedFigure(folder);
  result.character = readPluginFolder(folder, result.readReport);
  result.document = exportDocument(result.character, result.exportReport);
  return result;
}

TEST(FolderReader, TakesSkinsCoordinatesTexturedFacesAndTextureListsAsStored) {
  TemporaryFolder folder("tovik-export-skin-");
  const Exported in = exportFigure(folder.path());
  ASSERT_FALSE(in.readReport.refused());
  ASSERT_EQ(in.character.models.size(), 1u);
  // The sizes are asserted, not just expected, because the fixed indices below would otherwise run
  // past the vectors.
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
  // Skin vertices are numbered from 0 on their own here. Among the drawn vertices they follow the
  // mesh's own ones, so skin vertex v is drawn vertex `vertices.size() + v`.
  ASSERT_EQ(head.skin->vertices.size(), in.figure.influences.size());
  for (std::size_t v = 0; v < in.figure.influences.size(); ++v) {
    const auto& influences = head.skin->vertices[v];
    ASSERT_EQ(influences.size(), in.figure.influences[v].size()) << "skin vertex " << v;
    for (std::size_t k = 0; k < influences.size(); ++k) {
      EXPECT_EQ(influences[k].node, in.figure.influences[v][k].first);
      // Weights are compared exactly: the reader has to pass on the stored float, neither
      // normalised nor rounded.
      EXPECT_EQ(influences[k].weight, in.figure.influences[v][k].second);
      // Comparing bytes is stricter than comparing floats: a zero that changed its sign would be
      // equal as a number but fails here.
      EXPECT_EQ(
          std::memcmp(&influences[k].local, &in.figure.locals[v][k], sizeof(refhost::ChunkVertex)),
          0)
          << "skin vertex " << v << " influence " << k;
    }
  }
  // Own and skin vertices together. The untextured triangle {0, 3, 7} below reaches the last of
  // these 8, so a face may join both kinds.
  EXPECT_EQ(head.drawnVertexCount(), 8u);
  ASSERT_EQ(head.textureCoordinates.size(), in.figure.coordinates.size());
  for (std::size_t v = 0; v < head.textureCoordinates.size(); ++v) {
    EXPECT_EQ(head.textureCoordinates[v].u, in.figure.coordinates[v].u);
    EXPECT_EQ(head.textureCoordinates[v].v, in.figure.coordinates[v].v);
  }
  // Faces are grouped by how they are drawn: the first group carries a texture index with its two
  // wrap modes, the second has no texture at all, which is an empty optional and not index 0.
  ASSERT_EQ(head.groups.size(), 2u);
  EXPECT_EQ(head.groups[0].texture, std::optional<uint16_t>(0));
  EXPECT_EQ(head.groups[0].wrapU, TextureWrap::clampToEdge);
  EXPECT_EQ(head.groups[0].wrapV, TextureWrap::mirroredRepeat);
  EXPECT_EQ(head.groups[0].colour, (Colour{255, 200, 128, 255}));
  EXPECT_EQ(head.groups[0].triangles.size(), 4u);
  EXPECT_FALSE(head.groups[1].texture.has_value());
  EXPECT_EQ(head.groups[1].triangles, (std::vector<Triangle>{{0, 3, 7}}));

  const TextureLists& textures = in.character.textures;
  // A list entry is an optional, so the list's length alone does not prove an image is there; each
  // entry is checked before it is dereferenced.
  ASSERT_EQ(textures.standard.size(), 1u);
  ASSERT_TRUE(textures.standard[0].has_value());
  EXPECT_EQ(textures.standard[0]->encoded, in.figure.standardTexture);
  EXPECT_EQ(textures.standard[0]->extension, ".png");
  // Found whatever the letter case, as on Windows; the file that is no image is left out.
  ASSERT_EQ(textures.alternate.size(), 1u);
  ASSERT_TRUE(textures.alternate[0].has_value());
  EXPECT_EQ(textures.alternate[0]->encoded, in.figure.alternateTexture);
  // A JPEG is kept as it is, named .jpg.
  ASSERT_EQ(textures.metal.size(), 1u);
  ASSERT_TRUE(textures.metal[0].has_value());
  EXPECT_EQ(textures.metal[0]->encoded, in.figure.metalTexture);
  EXPECT_EQ(textures.metal[0]->extension, ".jpg");
  // Leaving the file out is not silent: the standard list stays at one entry, and the finding
  // names the file concerned.
  EXPECT_TRUE(hasFinding(in.readReport, "folder-texture", "standard_1.png"));
}

// The host's matrix of each node for a pose (row vectors, floats), and glTF's (columns, doubles)
// from the exported document's own node values.
struct Pose {
  // Both vectors run parallel to `model.nodes`, so one node index serves both sides. The host side
  // stays in float to carry the same rounding as the host's own arithmetic.
  std::vector<std::array<float, 16>> host;
  std::vector<Mat4> gltf;
};

// Needs one transform for each node, in node order. The matrices are global: each holds the whole
// chain from the root down to its node.
Pose poseAt(const Model& model, const std::vector<refhost::NodeTransform>& transforms) {
  Pose pose;
  // SIZE_MAX marks a node without a parent. Nodes only list their children, so the links are
  // turned round first.
  std::vector<std::size_t> parent(model.nodes.size(), SIZE_MAX);
  for (std::size_t i = 0; i < model.nodes.size(); ++i) {
    for (std::size_t child : model.nodes[i].children) parent[child] = i;
  }
  // One pass is enough only because a parent comes before its children in `model.nodes`: the
  // parent's matrix has to be in the vectors already when a child looks it up.
  for (std::size_t i = 0; i < model.nodes.size(); ++i) {
    // The host starts from a copy of the parent's matrix and applies the node's transform to it in
    // place. The glTF side builds the local matrix first and multiplies it on the right of the
    // parent's, since its vectors are columns.
    std::array<float, 16> host =
        parent[i] == SIZE_MAX ? refhost::identityMatrix() : pose.host[parent[i]];
    refhost::applyNodeTransform(host.data(), transforms[i]);
    pose.host.push_back(host);
    const auto& t = transforms[i];
    // The angles go through the same conversion to a quaternion that glTF rotations need, so a
    // wrong order of axes there would show up as a distance between the two sides.
    const Mat4 local =
        matrixFromTrs({t.position.x, t.position.y, t.position.z},
                      quatFromHostAngles({t.rotation[0], t.rotation[1], t.rotation[2]}),
                      {t.scale.x, t.scale.y, t.scale.z});
    pose.gltf.push_back(parent[i] == SIZE_MAX ? local : multiply(pose.gltf[parent[i]], local));
  }
  return pose;
}

// The figure's head mesh as read (a plain triangle joins its own vertices to the skin's), and
// with that triangle on its own vertices alone: then they go out as a rigid mesh of the head.
TEST(Export, SkinDeformsWhereTheHostDrawsInEveryPoseOfTheMotion) {
  TemporaryFolder folder("tovik-export-skin-");
  const Exported in = exportFigure(folder.path());
  // With the triangle joined, the whole drawn mesh goes out as one skinned mesh. Apart, it splits
  // in two, and the checks below have to put the halves together again.
  for (const bool joined : {true, false}) {
    SCOPED_TRACE(joined ? "own vertices joined to the skin" : "own vertices apart");
    Character character = in.character;
    Model& model = character.models[0];
    // The node holds its mesh as shared and const, so the change is made on a copy and a new
    // pointer is put in its place. `in.character` keeps the mesh as read, and the second round
    // starts from it unchanged.
    Mesh changed = *model.nodes[2].mesh;
    // The corners 0, 2 and 1 are all own vertices, so no face links them to the skin any more.
    if (!joined) changed.groups[1].triangles = {{0, 2, 1}};
    model.nodes[2].mesh = std::make_shared<const Mesh>(changed);
    const Mesh& head = *model.nodes[2].mesh;
    Report report;
    // Exported anew from the changed copy; `in.document` would still describe the mesh as read.
    const tinygltf::Model document = exportDocument(character, report);
    ASSERT_EQ(document.skins.size(), 1u);
    const tinygltf::Skin& skin = document.skins[0];
    // Every node of the tree is a joint, in the tree's order.
    ASSERT_EQ(skin.joints.size(), model.nodes.size());
    // This order is what lets a joint number from JOINTS_0 serve directly as an index into
    // `pose.gltf` further down.
    for (std::size_t j = 0; j < skin.joints.size(); ++j) {
      EXPECT_EQ(document.nodes[static_cast<std::size_t>(skin.joints[j])].name,
                model.nodes[j].label);
    }
    const std::vector<double> ibm = values(document, skin.inverseBindMatrices);
    ASSERT_EQ(ibm.size(), 16 * skin.joints.size());
    for (std::size_t j = 0; j < skin.joints.size(); ++j) {
      // Stored column by column, elements 3, 7, 11 and 15 form the bottom row of a matrix. It must
      // be exactly 0, 0, 0, 1, so the test is on equality and not on a tolerance.
      EXPECT_EQ(ibm[16 * j + 3], 0.0);
      EXPECT_EQ(ibm[16 * j + 7], 0.0);
      EXPECT_EQ(ibm[16 * j + 11], 0.0);
      EXPECT_EQ(ibm[16 * j + 15], 1.0);
    }
    // The skinned mesh stands on a scene root without a transform, naming the closing node.
    const auto holder = std::find_if(document.nodes.begin(), document.nodes.end(),
                                     [](const tinygltf::Node& node) { return node.skin == 0; });
    // Has to stop the test when nothing is found: `holder` is dereferenced from here on, and the
    // end iterator must not be.
    ASSERT_NE(holder, document.nodes.end());
    const int holderIndex = static_cast<int>(holder - document.nodes.begin());
    const auto& roots = document.scenes[0].nodes;
    EXPECT_NE(std::find(roots.begin(), roots.end(), holderIndex), roots.end());
    // In tinygltf an empty vector means that the property was not given, which is stronger than an
    // identity transform written out.
    EXPECT_TRUE(holder->translation.empty() && holder->rotation.empty() && holder->scale.empty() &&
                holder->matrix.empty());
    ASSERT_TRUE(holder->extras.Has(kSkinOfExtra));
    EXPECT_EQ(holder->extras.Get(kSkinOfExtra).Get<std::string>(), "head");
    // Joint 2 is model node 2, the head, by the order checked above.
    const tinygltf::Node& closing = document.nodes[static_cast<std::size_t>(skin.joints[2])];
    // `own` is the number of leading drawn vertices that went to the rigid mesh. Joined it is 0,
    // since the skinned mesh then holds the own vertices too; apart it is all of the head's own
    // vertices.
    const std::size_t own = joined ? 0 : head.vertices.size();
    // A negative mesh index means the node draws nothing itself, so the head has a mesh only when
    // the vertices are apart.
    ASSERT_EQ(closing.mesh >= 0, !joined);

    // The closing mesh's drawn vertices as glTF has them: the rigid mesh's, then the skinned.
    struct Part {
      // Flat lists: 3 numbers a vertex for positions, 2 for coordinates, 4 each for joints and
      // weights.
      std::vector<double> positions, uvs, joints, weights;
    };
    Part rigid, skinned;
    if (!joined) {
      const auto& primitive =
          document.meshes.at(static_cast<std::size_t>(closing.mesh)).primitives.at(0);
      rigid.positions = values(document, primitive.attributes.at("POSITION"));
      rigid.uvs = values(document, primitive.attributes.at("TEXCOORD_0"));
    }
    const tinygltf::Mesh& skinnedMesh = document.meshes.at(static_cast<std::size_t>(holder->mesh));
    // The attributes are read from the first primitive alone, while `addFaces` below goes through
    // each primitive with one offset. The test therefore takes the primitives of a mesh to share
    // one vertex list.
    const tinygltf::Primitive& primitive = skinnedMesh.primitives.at(0);
    skinned.positions = values(document, primitive.attributes.at("POSITION"));
    skinned.joints = values(document, primitive.attributes.at("JOINTS_0"));
    skinned.weights = values(document, primitive.attributes.at("WEIGHTS_0"));
    skinned.uvs = values(document, primitive.attributes.at("TEXCOORD_0"));
    const std::size_t count = head.drawnVertexCount();
    // Each drawn vertex must go out once, in one mesh or the other: 8 drawn vertices make 24
    // position numbers in total, however they are divided.
    ASSERT_EQ(rigid.positions.size() + skinned.positions.size(), 3 * count);
    ASSERT_EQ(skinned.weights.size(), 4 * (count - own));
    // Rigid first, then skinned, gives back the drawn order, because own vertices come before skin
    // vertices. Joined, the rigid part is empty and adds nothing.
    std::vector<double> uvs = rigid.uvs;
    uvs.insert(uvs.end(), skinned.uvs.begin(), skinned.uvs.end());
    ASSERT_EQ(uvs.size(), 2 * count);
    for (std::size_t v = 0; v < count; ++v) {
      // Exact equality is fair here: a float turns into a double without loss.
      EXPECT_EQ(uvs[2 * v], in.figure.coordinates[v].u);
      EXPECT_EQ(uvs[2 * v + 1], in.figure.coordinates[v].v);
    }
    for (std::size_t v = 0; v + own < count; ++v) {
      // glTF weights must total 1, whatever the stored weights of the vertex add up to; the
      // tolerance covers float rounding of the four shares.
      const double* w = &skinned.weights[4 * v];
      EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0, 1e-6);
    }
    // Faces keep their vertices: each drawn triangle's corners, as glTF indexes them.
    std::multiset<std::array<std::size_t, 3>> faces;
    // A multiset ignores the order of the faces, which the export may change, but counts repeated
    // ones. The order of corners within a face still matters, so a flipped triangle fails.
    for (const FaceGroup& group : head.groups) {
      for (const Triangle& t : group.triangles) faces.insert({t[0], t[1], t[2]});
    }
    std::multiset<std::array<std::size_t, 3>> written;
    const auto addFaces = [&](const tinygltf::Mesh& mesh, std::size_t offset) {
      for (const tinygltf::Primitive& p : mesh.primitives) {
        const std::vector<double> indices = values(document, p.indices);
        // Written as `i + 2 < size` so that an empty list ends the loop at once; `size - 2` would
        // wrap round to a huge number.
        for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
          // The offset turns an index of one mesh into a drawn vertex number: when the vertices
          // are apart, index 0 of the skinned mesh is drawn vertex `own`.
          written.insert({static_cast<std::size_t>(indices[i]) + offset,
                          static_cast<std::size_t>(indices[i + 1]) + offset,
                          static_cast<std::size_t>(indices[i + 2]) + offset});
        }
      }
    };
    if (!joined) addFaces(document.meshes.at(static_cast<std::size_t>(closing.mesh)), 0);
    addFaces(skinnedMesh, own);
    EXPECT_EQ(written, faces);

    // The rest pose and every whole frame of the motion.
    const Motion& motion = character.motions.at(0);
    // Both ends of the motion count, so there are `motionFrames + 2` poses: the rest pose and the
    // frames 0 to `motionFrames`.
    std::vector<std::vector<refhost::NodeTransform>> poses;
    std::vector<refhost::NodeTransform> rest;
    for (const Node& node : model.nodes) rest.push_back(node.transform);
    poses.push_back(rest);
    for (uint32_t f = 0; f <= in.figure.motionFrames; ++f) {
      // Starts from the rest pose each time, so a node without rotation keys keeps its rest
      // rotation and nothing carries over from the frame before. Position and scale stay at rest
      // throughout.
      std::vector<refhost::NodeTransform> posed = rest;
      for (std::size_t i = 0; i < posed.size(); ++i) {
        const auto& keys = motion.tracks[i].rotation;
        if (!keys) continue;
        // Writes the sampled angles straight into the pose, using the host's own way of
        // interpolating between keys.
        refhost::sampleAngleKeys(keys->data(), static_cast<int32_t>(keys->size()),
                                 static_cast<float>(f), posed[i].rotation);
      }
      poses.push_back(posed);
    }
    // One maximum over both all poses and all vertices, checked once at the end, instead of a
    // failure for each vertex.
    double worst = 0;
    for (const auto& transforms : poses) {
      const Pose pose = poseAt(model, transforms);
      for (std::size_t v = 0; v < count; ++v) {
        Vec3 gltf{0, 0, 0};
        // Rigid vertices are stored in the head's own space, so the head's global matrix alone
        // places them.
        if (v < own) {
          gltf = transformPoint(pose.gltf[2], {rigid.positions[3 * v], rigid.positions[3 * v + 1],
                                               rigid.positions[3 * v + 2]});
        } else {
          // The weighted sum of joint x inverse bind x the bind position.
          const std::size_t s = v - own;
          // Each vertex has four slots, used or not. An unused slot has weight 0 and adds nothing,
          // but its joint number must still be a valid one, since the matrices are looked up
          // before the weight is applied.
          for (std::size_t k = 0; k < 4; ++k) {
            const auto j = static_cast<std::size_t>(skinned.joints[4 * s + k]);
            Mat4 inverse;
            // Cuts one matrix out of the flat list: joint 2 takes the elements 32 to 47.
            std::copy(ibm.begin() + static_cast<std::ptrdiff_t>(16 * j),
                      ibm.begin() + static_cast<std::ptrdiff_t>(16 * j + 16), inverse.begin());
            // Read from right to left: the inverse bind matrix takes the bind position into the
            // joint's space, then the joint's posed matrix takes it to where it is drawn.
            const Vec3 p = transformPoint(multiply(pose.gltf[j], inverse),
                                          {skinned.positions[3 * s], skinned.positions[3 * s + 1],
                                           skinned.positions[3 * s + 2]});
            gltf = add(gltf, scaled(p, skinned.weights[4 * s + k]));
          }
        }
        // The host: its own vertices through the head's matrix, a skin vertex as its weighted
        // sum.
        Vector3 host{0, 0, 0};
        // The limit is the head's own vertex count and not `own`: the host draws these vertices
        // rigidly in both rounds, even when the export has put them into the skinned mesh and
        // `own` is 0.
        if (v < head.vertices.size()) {
          host = refhost::transformPoint(pose.host[2].data(), head.vertices[v].position);
        } else {
          float sum = 0;
          // Each influence brings its own position, already in the space of its node, so the host
          // side needs no inverse bind matrix.
          for (const SkinInfluence& influence : head.skin->vertices[v - head.vertices.size()]) {
            const Vector3 p =
                refhost::transformPoint(pose.host[influence.node].data(), influence.local.position);
            host = {host.x + p.x * influence.weight, host.y + p.y * influence.weight,
                    host.z + p.z * influence.weight};
            sum += influence.weight;
          }
          // Stored weights need not total 1, so the sum is divided out. Weights 0.5 and 0.25 at x
          // = 1 and x = 4 give 0.5 + 1 = 1.5, and 1.5 / 0.75 = 2. On the glTF side the weights
          // already total 1.
          host = {host.x / sum, host.y / sum, host.z / sum};
        }
        worst = std::max(worst, length(subtract(gltf, {host.x, host.y, host.z})));
      }
    }
    // The figure stands about 4 units tall; float matrices give a few millionths.
    EXPECT_LT(worst, 1e-4);
  }
}

TEST(Export, TexturesSamplersAndLinearColoursAsGltfWantsThem) {
  TemporaryFolder folder("tovik-export-skin-");
  const Exported out = exportFigure(folder.path());
  const tinygltf::Model& document = out.document;
  // Finds a material by its colour, not by its name, and returns a pointer into `out.document`, or
  // null if no material has that colour. Alpha is not compared.
  const auto materialNamed = [&](const Colour& colour) -> const tinygltf::Material* {
    for (const tinygltf::Material& material : document.materials) {
      const auto& factor = material.pbrMetallicRoughness.baseColorFactor;
      bool same = true;
      for (std::size_t i = 0; i < 3; ++i) {
        // The expected factor is computed in float by the host's own function and then widened, so
        // that it can be compared exactly. An export that computed in double would miss by the
        // last digits.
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
  // tinygltf uses a negative index for a texture that is not there.
  EXPECT_LT(plain->pbrMetallicRoughness.baseColorTexture.index, 0);
  const int textureIndex = textured->pbrMetallicRoughness.baseColorTexture.index;
  ASSERT_GE(textureIndex, 0);
  const tinygltf::Texture& texture = document.textures.at(static_cast<std::size_t>(textureIndex));
  const tinygltf::Sampler& sampler =
      document.samplers.at(static_cast<std::size_t>(texture.sampler));
  // The same two modes that the reader found on the head's first group: U becomes S and V becomes
  // T.
  EXPECT_EQ(sampler.wrapS, TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE);
  EXPECT_EQ(sampler.wrapT, TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT);
  const tinygltf::Image& image = document.images.at(static_cast<std::size_t>(texture.source));
  EXPECT_EQ(image.mimeType, "image/png");
  const tinygltf::BufferView& view =
      document.bufferViews.at(static_cast<std::size_t>(image.bufferView));
  const auto* first = document.buffers[0].data.data() + view.byteOffset;
  // The view's length takes part in the comparison, so padding after the image must not be counted
  // in `byteLength`.
  EXPECT_EQ(std::vector<uint8_t>(first, first + view.byteLength), out.figure.standardTexture);
  // A target names vertex or index data; an image's view is neither and leaves it at 0.
  EXPECT_EQ(view.target, 0);
  // The lists by index in the scene's extras: the alternate list's image too.
  const tinygltf::Value& lists = document.scenes[0].extras.Get(kTextureListsExtra);
  ASSERT_TRUE(lists.IsObject());
  ASSERT_EQ(lists.Get("standard").ArrayLen(), 1u);
  // The list and the texture must share one image. A second copy of the same bytes under another
  // index would fail here.
  EXPECT_EQ(lists.Get("standard").Get(0).Get<int>(), texture.source);
  ASSERT_EQ(lists.Get("alternate").ArrayLen(), 1u);
  const int alternate = lists.Get("alternate").Get(0).Get<int>();
  // Stops before a negative index could be cast to a huge size for the lookup below.
  ASSERT_GE(alternate, 0);
  const tinygltf::BufferView& alternateView = document.bufferViews.at(
      static_cast<std::size_t>(document.images.at(static_cast<std::size_t>(alternate)).bufferView));
  const auto* alternateFirst = document.buffers[0].data.data() + alternateView.byteOffset;
  EXPECT_EQ(std::vector<uint8_t>(alternateFirst, alternateFirst + alternateView.byteLength),
            out.figure.alternateTexture);
  // The JPEG as it is, declared as one: converting it would change the bytes an import writes.
  ASSERT_EQ(lists.Get("metal").ArrayLen(), 1u);
  const tinygltf::Image& metal =
      document.images.at(static_cast<std::size_t>(lists.Get("metal").Get(0).Get<int>()));
  EXPECT_EQ(metal.mimeType, "image/jpeg");
  const tinygltf::BufferView& metalView =
      document.bufferViews.at(static_cast<std::size_t>(metal.bufferView));
  const auto* metalFirst = document.buffers[0].data.data() + metalView.byteOffset;
  EXPECT_EQ(std::vector<uint8_t>(metalFirst, metalFirst + metalView.byteLength),
            out.figure.metalTexture);
  // The textured material names the other lists' images of its index.
  EXPECT_EQ(textured->extras.Get("tovik_alternate").Get<int>(), alternate);
  EXPECT_EQ(textured->extras.Get("tovik_metal").Get<int>(), lists.Get("metal").Get(0).Get<int>());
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
  // Three new vertices for each colour, placed by `c` along x, so no two triangles share a
  // position and none can be merged with another.
  for (int c = 0; c < 256; ++c) {
    mesh.vertices.push_back({{static_cast<float>(c), 0, 0}, {0, 0, 1}});
    mesh.vertices.push_back({{static_cast<float>(c), 1, 0}, {0, 0, 1}});
    mesh.vertices.push_back({{static_cast<float>(c) + 0.5f, 1, 0}, {0, 0, 1}});
    FaceGroup group;
    // Each channel runs through all 256 values, in a different order: red up, green down, blue in
    // steps of 7, which reaches every value once because 7 is odd. For c = 40 the colour is 40,
    // 215 and 280 % 256 = 24.
    group.colour = {static_cast<uint8_t>(c), static_cast<uint8_t>(255 - c),
                    static_cast<uint8_t>((c * 7) % 256), 255};
    // The first of this colour's three vertices: c = 2 uses 6, 7 and 8.
    const auto base = static_cast<uint32_t>(3 * c);
    group.triangles = {{base, base + 1, base + 2}};
    mesh.groups.push_back(group);
  }
  node.mesh = std::make_shared<const Mesh>(mesh);
  model.nodes.push_back(node);
  character.models.push_back(model);
  Report report;
  // Goes through real GLB bytes, so the factors also pass the writing and parsing of JSON numbers.
  const ImportResult again = importBytes(glbBytes(exportDocument(character, report)), {});
  ASSERT_FALSE(again.report.refused());
  // Sets, because the import may spread the faces over other groups, nodes and models. Red differs
  // in each colour, so `want` holds 256 entries, and one value that came back off by one would
  // show on both sides.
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

namespace tovik::interchange::testing {
namespace {

// Import, export, import: the second folder is the first byte for byte, skins, coordinates,
// textured faces and texture files included.
TEST(RoundTrip, SkinnedTexturedFolderComesBackByteForByte) {
  TemporaryFolder folder("tovik-export-skin-"), first("tovik-export-skin-");
  const Exported in = exportFigure(folder.path());
  // The first import is the reference, not the figure's folder: the comparison asks that a second
  // round changes nothing more.
  const ImportResult a = throughGlb(in.character);
  ASSERT_FALSE(a.report.refused());
  writeCharacter(first.path(), a.character);
  Report report;
  // Read back from disk, so the second round starts from the written files and not from the
  // character in memory.
  const Character read = readPluginFolder(first.path(), report);
  ASSERT_FALSE(report.refused());
  const ImportResult b = throughGlb(read);
  ASSERT_FALSE(b.report.refused());
  // Both characters come from an import and are compared as the files they would make.
  expectSameFiles(a.character, b.character);
  // The first round keeps the skin smooth, its coordinates and its texture.
  const Mesh* closing = nullptr;
  for (const Model& model : a.character.models) {
    for (const Node& node : model.nodes) {
      // Points into `a.character`, which outlives it. If several nodes had a skin, the last one
      // would be taken.
      if (node.mesh && node.mesh->skin) closing = node.mesh.get();
    }
  }
  ASSERT_NE(closing, nullptr);
  // At least one vertex with two influences shows that the skin is still blended and has not been
  // broken up into rigid pieces.
  EXPECT_TRUE(std::any_of(closing->skin->vertices.begin(), closing->skin->vertices.end(),
                          [](const auto& influences) { return influences.size() >= 2; }));
  EXPECT_EQ(closing->textureCoordinates.size(), closing->drawnVertexCount());
  EXPECT_TRUE(closing->groups.front().texture.has_value());
  // The bytes are held against those the figure wrote, so an image that was decoded and encoded
  // again on the way would fail even if it looked the same.
  ASSERT_EQ(a.character.textures.standard.size(), 1u);
  EXPECT_EQ(a.character.textures.standard[0]->encoded, in.figure.standardTexture);
  ASSERT_EQ(a.character.textures.alternate.size(), 1u);
  ASSERT_TRUE(a.character.textures.alternate[0].has_value());
  EXPECT_EQ(a.character.textures.alternate[0]->encoded, in.figure.alternateTexture);
  ASSERT_EQ(a.character.textures.metal.size(), 1u);
  ASSERT_TRUE(a.character.textures.metal[0].has_value());
  EXPECT_EQ(a.character.textures.metal[0]->encoded, in.figure.metalTexture);
}

}  // namespace
}  // namespace tovik::interchange::testing

namespace tovik::interchange::testing {
namespace {

// A one-file folder of a root and a child, each with the given vertex list (the child also
// draws one triangle over its first three drawn vertices), read back.
Character readTwoNodes(const std::filesystem::path& folder, authoring::ChunkList root,
                       authoring::ChunkList child, std::vector<authoring::VertexChunk> childFaces,
                       Report& report) {
  // The root is node 0 and the child node 1, and those are the node numbers expected in the
  // influences. The root's list comes first, so its weights are waiting when the child's list
  // closes the skin.
  authoring::ModelFile file;
  file.addNode();
  file.addNode();
  file.nodes[0].child = 1;
  file.nodes[1].position(0.0f, 1.0f, 0.0f);
  authoring::ChunkModelDef rootModel;
  rootModel.vertexChunks = file.addChunkList(std::move(root));
  file.nodes[0].model = file.addChunkModel(rootModel);
  authoring::ChunkList faces;
  // The triangle over 0, 1 and 2 gives the child something to draw. The extra chunks follow it in
  // the same list, which is how a case puts texture coordinates among the faces.
  faces.chunks.push_back(authoring::faceChunk({9, 9, 9, 255}, 0, {{0, 1, 2}}));
  faces.chunks.insert(faces.chunks.end(), childFaces.begin(), childFaces.end());
  authoring::ChunkModelDef childModel;
  childModel.vertexChunks = file.addChunkList(std::move(child));
  childModel.secondChunks = file.addChunkList(std::move(faces));
  file.nodes[1].model = file.addChunkModel(childModel);
  file.label("root", authoring::Target::node(0));
  file.label("child", authoring::Target::node(1));
  authoring::PluginFolder plugin;
  plugin.modelFiles.push_back({"two.qv2mdl", authoring::writeModelFile(file).bytes});
  // The slot entry names the root by its label, so the labels set above have to match it.
  plugin.slotIni = authoring::IniDocument{{{"0", "root"}}, {}, {}};
  authoring::writePluginFolder(folder, plugin);
  return readPluginFolder(folder, report);
}

// Only x differs between entries.
authoring::WeightedVertex entry(uint16_t vertex, float weight, float x) {
  return {vertex, 0, weight, {x, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
}

// What the host does with odd weighted chunks is what the reader keeps: the skin's influences
// per vertex as (node, weight), its texture coordinates, and the finding that says what went.
TEST(FolderReader, KeepsOfOddSkinChunksWhatTheHostDraws) {
  struct Case {
    const char* name;
    // Chunks for the root's vertex list, the child's vertex list and the end of the child's face
    // list, in stored order.
    std::vector<authoring::VertexChunk> root, child, childFaces;
    std::vector<std::vector<std::pair<std::size_t, float>>> influences;  // of the child's skin
    std::size_t coordinates;                                             // the child's, 0 for none
    const char* finding;  // a code the read reports, or ""
  };
  // Three own vertices for the child. With one skin vertex after them the child draws 4, which is
  // the number of coordinates expected in the cases that use this chunk.
  const authoring::VertexChunk three = authoring::vertexChunk(
      {{{0, 0, 0}, {0, 0, 1}}, {{1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {0, 0, 1}}});
  // The number given to `skinEndChunk` sets how many vertices the skin has; one that no entry
  // reaches stays in place with an empty list, like the third of the first case. A dropped chunk
  // takes its valid entries along: in the second case vertex 0 loses the root's 0.5 and keeps the
  // child's. Dropping a fifth influence does not rescale the others, so 0.1, 0.2, 0.3 and 0.15
  // stay as stored and total 0.75.
  const std::vector<Case> cases = {
      {"a plain skin over both nodes",
       {authoring::weightedChunk({entry(0, 0.5f, 1), entry(1, 1.0f, 2)})},
       {authoring::weightedChunk({entry(0, 0.5f, 3)}), authoring::skinEndChunk(3)},
       {},
       {{{0, 0.5f}, {1, 0.5f}}, {{0, 1.0f}}, {}},
       0,
       ""},
      {"a weight past 1 drops its whole chunk",
       {authoring::weightedChunk({entry(0, 0.5f, 1), entry(1, 1.5f, 2)})},
       {authoring::weightedChunk({entry(0, 0.5f, 3)}), authoring::skinEndChunk(2)},
       {},
       {{{1, 0.5f}}, {}},
       0,
       "folder-skin"},
      {"a fifth influence is dropped",
       {authoring::weightedChunk(
           {entry(0, 0.1f, 1), entry(0, 0.2f, 2), entry(0, 0.3f, 3), entry(0, 0.15f, 4)})},
       {authoring::weightedChunk({entry(0, 0.25f, 5)}), authoring::skinEndChunk(1)},
       {},
       {{{0, 0.1f}, {0, 0.2f}, {0, 0.3f}, {0, 0.15f}}},
       0,
       "folder-skin"},
      {"weights after the skin end start the next skin; a second end is skipped",
       {authoring::weightedChunk({entry(0, 1.0f, 1)})},
       {authoring::skinEndChunk(1), authoring::weightedChunk({entry(0, 1.0f, 2)}),
        authoring::skinEndChunk(1)},
       {},
       {{{0, 1.0f}}},
       0,
       "folder-skin"},
      {"own vertices first, coordinates padded to every drawn vertex",
       {authoring::weightedChunk({entry(0, 1.0f, 1)})},
       {three, authoring::textureCoordinateChunk({{0.5f, 0.5f}}), authoring::skinEndChunk(1)},
       {},
       {{{0, 1.0f}}},
       4,
       ""},
      {"a jiggle model's coordinates in its face list",
       {authoring::weightedChunk({entry(0, 1.0f, 1)})},
       {three, authoring::skinEndChunk(1)},
       {authoring::textureCoordinateChunk({{0.5f, 0.5f}})},
       {{{0, 1.0f}}},
       4,
       ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    TemporaryFolder folder("tovik-export-skin-");
    Report report;
    const Character character =
        readTwoNodes(folder.path(), {test.root, true}, {test.child, true}, test.childFaces, report);
    ASSERT_EQ(character.models.size(), 1u);
    const Model& model = character.models[0];
    ASSERT_EQ(model.nodes.size(), 2u);
    ASSERT_NE(model.nodes[1].mesh, nullptr);
    const Mesh& mesh = *model.nodes[1].mesh;
    ASSERT_TRUE(mesh.skin.has_value());
    std::vector<std::vector<std::pair<std::size_t, float>>> influences;
    for (const auto& vertex : mesh.skin->vertices) {
      // Adds a list for each vertex, even one without influences, so that the empty entries of the
      // table are compared too.
      auto& list = influences.emplace_back();
      for (const SkinInfluence& influence : vertex)
        list.emplace_back(influence.node, influence.weight);
    }
    EXPECT_EQ(influences, test.influences);
    EXPECT_EQ(mesh.textureCoordinates.size(), test.coordinates);
    // One coordinate is stored for 4 drawn vertices: the first keeps its 0.5 and the last shows
    // the padding, which is 0.
    if (test.coordinates > 0) {
      EXPECT_EQ(mesh.textureCoordinates[0].u, 0.5f);
      EXPECT_EQ(mesh.textureCoordinates.back().u, 0.0f);
    }
    // Works both ways: a case with an empty code fails if the reader reports a skin finding
    // without cause.
    EXPECT_EQ(report.has("folder-skin"), std::string(test.finding) == "folder-skin");
  }
}

// The exact influences are taken only while they agree with the glTF skin: moved by a tool
// that kept them but changed the mesh, they give way to what glTF says.
TEST(Export, ExactInfluencesGiveWayWhenTheyNoLongerAgreeWithTheSkin) {
  TemporaryFolder folder("tovik-export-skin-");
  const Exported in = exportFigure(folder.path());
  // Every influence of every skin the import closed (it may close parts of one at several
  // nodes).
  const auto influencesOf = [](const Character& character) {
    // One flat list, because the checks below only ask which influences exist, not at which node
    // or vertex they ended up.
    std::vector<SkinInfluence> all;
    for (const Model& model : character.models) {
      for (const Node& node : model.nodes) {
        if (!node.mesh || !node.mesh->skin) continue;
        for (const auto& vertex : node.mesh->skin->vertices) {
          all.insert(all.end(), vertex.begin(), vertex.end());
        }
      }
    }
    return all;
  };
  // As exported, every influence comes back bit for bit.
  ImportOptions options;
  // A fixed scale of 1 keeps imported lengths equal to the document's; any other would change the
  // positions and with them the bytes compared below.
  options.scale = 1.0f;
  const ImportResult same = importBytes(glbBytes(in.document), options);
  ASSERT_FALSE(same.report.refused());
  const std::vector<SkinInfluence> kept = influencesOf(same.character);

  std::size_t matched = 0;
  for (std::size_t v = 0; v < in.figure.locals.size(); ++v) {
    for (const auto& local : in.figure.locals[v]) {
      for (const SkinInfluence& influence : kept) {
        // The comparison yields 0 or 1, so this counts matching pairs of a written and an imported
        // influence. The total equals the number written when each one is found once.
        matched += std::memcmp(&influence.local, &local, sizeof local) == 0;
      }
    }
  }
  std::size_t influences = 0;
  for (const auto& vertex : in.figure.locals) influences += vertex.size();
  EXPECT_EQ(matched, influences);
  // Each skinned position moved by a tenth of a unit: the locals follow glTF's bind positions.
  tinygltf::Model moved = in.document;
  const auto holder = std::find_if(moved.nodes.begin(), moved.nodes.end(),
                                   [](const tinygltf::Node& node) { return node.skin == 0; });
  ASSERT_NE(holder, moved.nodes.end());
  const tinygltf::Primitive& primitive =
      moved.meshes.at(static_cast<std::size_t>(holder->mesh)).primitives.at(0);
  const tinygltf::Accessor& positions =
      moved.accessors.at(static_cast<std::size_t>(primitive.attributes.at("POSITION")));
  const tinygltf::BufferView& view =
      moved.bufferViews.at(static_cast<std::size_t>(positions.bufferView));
  // Each position takes 12 bytes, three floats, so vertex 2 starts at 24. Only the first four
  // bytes, x, are changed; joints, weights and whatever else the document carries stay as
  // exported.
  for (std::size_t i = 0; i < positions.count; ++i) {
    float x;
    uint8_t* at = moved.buffers[0].data.data() + view.byteOffset + 12 * i;
    std::memcpy(&x, at, 4);
    x += 0.1f;
    std::memcpy(at, &x, 4);
  }
  const ImportResult changed = importBytes(glbBytes(moved), options);
  ASSERT_FALSE(changed.report.refused());
  const std::vector<SkinInfluence> computed = influencesOf(changed.character);
  // The same number of influences must come back: only their local values are computed anew, none
  // is lost or added.
  EXPECT_EQ(computed.size(), kept.size());
  std::size_t still = 0;
  for (const SkinInfluence& influence : computed) {
    for (const auto& locals : in.figure.locals) {
      for (const auto& local : locals) {
        // Only positions are compared. The normals were not moved, so they may well still agree
        // with the written ones.
        still +=
            std::memcmp(&influence.local.position, &local.position, sizeof local.position) == 0;
      }
    }
  }
  EXPECT_EQ(still, 0u);
}

}  // namespace
}  // namespace tovik::interchange::testing
