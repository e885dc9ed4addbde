// The import's geometry: node transforms (matrices split), meshes split into the host's chunks,
// normals, and skinned meshes made rigid; each checked through the plug-in's own reader and the
// reference host's face reader where the bytes matter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>

#include "formats/model_file_reader.hpp"
#include "interchange/geometry.hpp"
#include "interchange/interchange.hpp"
#include "conventions/face_chunks.hpp"
#include "tests/interchange/scene_builder.hpp"

namespace tovik::interchange::testing {
namespace {

const Node* nodeLabelled(const Character& character, const std::string& label) {
  for (const Model& model : character.models) {
    for (const Node& node : model.nodes) {
      if (node.label == label) return &node;
    }
  }
  return nullptr;
}

// The import at the document's own size, so the tests can compare lengths with the file's.
ImportResult importUnscaled(const tinygltf::Model& document) {
  ImportOptions options;
  options.scale = 1.0f;
  return importDocument(document, options);
}

// The point `p` through a host transform (scale, x, y, z, then the move).
Vec3 throughHost(const refhost::NodeTransform& t, const Vec3& p) {
  const Vec3 scaledPoint{p[0] * t.scale.x, p[1] * t.scale.y, p[2] * t.scale.z};
  const Vec3 turned =
      rotate(quatFromHostAngles({t.rotation[0], t.rotation[1], t.rotation[2]}), scaledPoint);
  return add(turned, {t.position.x, t.position.y, t.position.z});
}

TEST(ImportNodes, MatrixNodesAreSplitIntoTheHostTransform) {
  const struct {
    const char* name;
    Vec3 translation;
    Quat rotation;
    Vec3 scale;
  } cases[] = {
      {"Identity", {0, 0, 0}, kIdentityQuat, {1, 1, 1}},
      {"Moved", {1, -2, 3.5}, kIdentityQuat, {1, 1, 1}},
      {"Turned", {0, 1, 0}, normalizedQuat({0.2, 0.7, -0.1, 0.6}), {1, 1, 1}},
      {"Scaled", {0.5, 0, 0}, normalizedQuat({0, 0, 0.38, 0.92}), {2, 0.5, 3}},
      {"Mirrored", {0, 0, 0}, kIdentityQuat, {-1, 1, 1}},
      {"NearPole", {0, 0, 0}, normalizedQuat({0, 0.7071, 0, 0.7071}), {1, 1, 1}},
  };
  for (const auto& item : cases) {
    SceneBuilder scene;
    const int node = scene.node("node", -1, scene.triangle());
    const Mat4 matrix = matrixFromTrs(item.translation, item.rotation, item.scale);
    scene.at(node).matrix.assign(matrix.begin(), matrix.end());
    const ImportResult result = importUnscaled(scene.document);
    ASSERT_FALSE(result.report.refused()) << item.name;
    const Node* imported = nodeLabelled(result.character, "node");
    ASSERT_NE(imported, nullptr);
    // The host transform takes points where the matrix does (to within the angles' rounding).
    for (const Vec3& p : {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}, Vec3{1, 2, 3}}) {
      const Vec3 expected = transformPoint(matrix, p);
      const Vec3 actual = throughHost(imported->transform, p);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(actual[c], expected[c], 2e-3) << item.name;
    }
  }
}

// 70,000 vertices and as many triangles need several chunks of each kind; read back through the
// plug-in's reader and the host's face reader, every triangle names the same corners.
TEST(ImportMeshes, LargeMeshesAreSplitIntoChunksTheHostDraws) {
  constexpr uint32_t kVertices = 70000;
  std::vector<float> positions;
  std::vector<uint32_t> indices;
  std::mt19937 random(7);
  for (uint32_t v = 0; v < kVertices; ++v) {
    positions.insert(positions.end(), {static_cast<float>(v % 100) * 0.01f,
                                       static_cast<float>(v / 100) * 0.01f, 0.0f});
  }
  for (uint32_t t = 0; t + 2 < kVertices; t += 1) {
    indices.insert(indices.end(), {t, t + 1, t + 2});
  }
  // A few triangles join vertices far apart, past any one 16-bit reach.
  indices.insert(indices.end(), {0, 69999, 35000, 5, 66000, 10});
  SceneBuilder scene;
  scene.node("big", -1, scene.mesh(positions, indices));
  const ImportResult result = importUnscaled(scene.document);
  ASSERT_FALSE(result.report.refused());

  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tovik-interchange-" + std::to_string(random()));
  writeCharacter(folder, result.character);
  const std::string file =
      (folder / "system/tovikmdl" / result.character.models[0].fileName).string();
  const ModelFileReader reader(file.c_str());
  ASSERT_NE(reader.root(), nullptr);
  ChunkModel model;
  std::memcpy(&model, reader.root()->model, sizeof model);

  // The vertex list: type-41 chunks, none over its 16-bit size.
  std::vector<Vector3> read;
  const auto* list = static_cast<const uint8_t*>(model.vertexChunks);
  std::size_t at = 0;
  std::size_t vertexChunks = 0;
  for (;;) {
    uint32_t word;
    std::memcpy(&word, list + at, 4);
    if (word == kChunkListEndWord) break;
    VertexChunkHeader header;
    std::memcpy(&header, list + at, sizeof header);
    ASSERT_EQ(header.type, 41);
    ASSERT_EQ(header.sizeInWords, 1 + 6 * header.vertexCount);
    for (std::size_t v = 0; v < header.vertexCount; ++v) {
      refhost::ChunkVertex vertex;
      std::memcpy(&vertex, list + at + 8 + 24 * v, sizeof vertex);
      read.push_back(vertex.position);
    }
    at += 4 + 4 * std::size_t{header.sizeInWords};
    ++vertexChunks;
  }
  EXPECT_GE(vertexChunks, 7u);
  ASSERT_GE(read.size(), kVertices);

  const refhost::FaceList faces =
      refhost::readFaceList(model.secondChunks, reader.bytesFrom(model.secondChunks), read.size());
  EXPECT_TRUE(faces.ended);
  EXPECT_EQ(faces.skippedChunks, 0u);
  EXPECT_GE(faces.chunks.size(), 2u);
  std::size_t triangle = 0;
  for (const refhost::FaceChunk& chunk : faces.chunks) {
    for (const auto& corners : chunk.triangles) {
      ASSERT_LT(triangle * 3 + 2, indices.size());
      for (int k = 0; k < 3; ++k) {
        const uint32_t source = indices[triangle * 3 + static_cast<std::size_t>(k)];
        EXPECT_FLOAT_EQ(read[corners[static_cast<std::size_t>(k)]].x, positions[3 * source]);
        EXPECT_FLOAT_EQ(read[corners[static_cast<std::size_t>(k)]].y, positions[3 * source + 1]);
      }
      ++triangle;
    }
  }
  EXPECT_EQ(triangle, indices.size() / 3);
  std::filesystem::remove_all(folder);
}

TEST(ImportMeshes, NormalsComeFromTheFileOrFromTheTriangles) {
  SceneBuilder scene;
  // Counter-clockwise seen from +z: the computed normal is +z.
  scene.node("computed", -1, scene.mesh({0, 0, 0, 2, 0, 0, 0, 2, 0}, {0, 1, 2}));
  // Normals of the file, not of unit length: kept in direction, made unit.
  scene.node("given", -1,
             scene.mesh({0, 0, 0, 2, 0, 0, 0, 2, 0}, {0, 1, 2}, {0, 3, 0, 0, 3, 0, 4, 0, 0}));
  // Normals of no length or not finite: computed from the triangles, the good one kept.
  scene.node("repaired", -1,
             scene.mesh({0, 0, 0, 2, 0, 0, 0, 2, 0}, {0, 1, 2}, {0, 0, 0, NAN, 0, 0, 1, 0, 0}));
  const ImportResult result = importUnscaled(scene.document);
  ASSERT_FALSE(result.report.refused());
  const Node* repaired = nodeLabelled(result.character, "repaired");
  ASSERT_TRUE(repaired && repaired->mesh);
  EXPECT_FLOAT_EQ(repaired->mesh->vertices[0].normal.z, 1.0f);
  EXPECT_FLOAT_EQ(repaired->mesh->vertices[1].normal.z, 1.0f);
  EXPECT_FLOAT_EQ(repaired->mesh->vertices[2].normal.x, 1.0f);
  EXPECT_TRUE(result.report.has("normals-replaced"));
  const Node* computed = nodeLabelled(result.character, "computed");
  const Node* given = nodeLabelled(result.character, "given");
  ASSERT_TRUE(computed && computed->mesh && given && given->mesh);
  for (const auto& v : computed->mesh->vertices) {
    EXPECT_FLOAT_EQ(v.normal.z, 1.0f);
    EXPECT_FLOAT_EQ(v.normal.x, 0.0f);
  }
  EXPECT_FLOAT_EQ(given->mesh->vertices[0].normal.y, 1.0f);
  EXPECT_FLOAT_EQ(given->mesh->vertices[2].normal.x, 1.0f);
  EXPECT_TRUE(result.report.has("normals-computed"));
}

// Plain positions and normals are checked several at a time: a value that is not finite is seen
// in every component of every vertex, the last one (read in parts) included.
TEST(ImportMeshes, AValueThatIsNotFiniteIsSeenWhereverItLies) {
  const std::vector<float> positions{0, 0, 0, 2, 0, 0, 0, 2, 0};
  const std::vector<float> normals{0, 0, 1, 0, 0, 1, 0, 0, 1};
  for (const float bad : {NAN, INFINITY, -INFINITY}) {
    for (std::size_t at = 0; at < positions.size(); ++at) {
      SCOPED_TRACE("value " + std::to_string(bad) + " at component " + std::to_string(at));
      {
        SceneBuilder scene;
        std::vector<float> spoilt = positions;
        spoilt[at] = bad;
        scene.node("part", -1, scene.mesh(spoilt, {0, 1, 2}, normals));
        const ImportResult result = importUnscaled(scene.document);
        EXPECT_TRUE(result.report.refused());
        EXPECT_TRUE(result.report.has("bad-accessor"));
      }
      SceneBuilder scene;
      std::vector<float> spoilt = normals;
      spoilt[at] = bad;
      scene.node("part", -1, scene.mesh(positions, {0, 1, 2}, spoilt));
      const ImportResult result = importUnscaled(scene.document);
      ASSERT_FALSE(result.report.refused());
      EXPECT_TRUE(result.report.has("normals-replaced"));
      const Node* part = nodeLabelled(result.character, "part");
      ASSERT_TRUE(part && part->mesh);
      // The bad one computed from the triangle (+z), as the good ones are given.
      for (const refhost::ChunkVertex& vertex : part->mesh->vertices) {
        EXPECT_FLOAT_EQ(vertex.normal.z, 1.0f);
      }
    }
  }
}

// Plain float attributes are read where they lie in the buffer; interleaved ones (a stride) and
// sparse ones take other ways through the reader. All three must give the same vertices.
TEST(ImportMeshes, InterleavedAndSparseAttributesGiveThePlainOnesVertices) {
  const std::vector<float> positions{0, 0, 0, 2, 0, 0, 0, 2, 0, 2, 2, 0.5f};
  const std::vector<float> normals{0, 3, 0, 0, 0, 1, 0.6f, 0.8f, 0, 1e-3f, 0, 0};
  const std::vector<uint32_t> triangles{0, 1, 2, 2, 1, 3};
  SceneBuilder scene;
  scene.node("plain", -1, scene.mesh(positions, triangles, normals));

  // Interleaved: position and normal of each vertex side by side, 24 bytes apart, after 8
  // bytes that belong to neither.
  const int interleavedMesh = scene.mesh(positions, triangles, normals);
  {
    std::vector<float> interleaved{-7, -7};
    for (std::size_t v = 0; v < 4; ++v) {
      interleaved.insert(interleaved.end(), positions.begin() + 3 * v,
                         positions.begin() + 3 * v + 3);
      interleaved.insert(interleaved.end(), normals.begin() + 3 * v, normals.begin() + 3 * v + 3);
    }
    const int view =
        scene.document
            .accessors[static_cast<std::size_t>(scene.floats(interleaved, TINYGLTF_TYPE_SCALAR))]
            .bufferView;
    scene.document.bufferViews[static_cast<std::size_t>(view)].byteStride = 24;
    auto& primitive =
        scene.document.meshes[static_cast<std::size_t>(interleavedMesh)].primitives[0];
    for (const auto& [name, offset] : {std::pair<std::string, std::size_t>{"POSITION", 8},
                                       std::pair<std::string, std::size_t>{"NORMAL", 20}}) {
      auto& accessor =
          scene.document.accessors[static_cast<std::size_t>(primitive.attributes[name])];
      accessor.bufferView = view;
      accessor.byteOffset = offset;
    }
  }
  scene.node("interleaved", -1, interleavedMesh);

  // Sparse: vertex 3's position and vertex 1's normal are wrong in the dense data and put right
  // by the substitutions.
  std::vector<float> wrongPositions = positions;
  wrongPositions[9] = 99;
  std::vector<float> wrongNormals = normals;
  wrongNormals[5] = -5;
  const int sparseMesh = scene.mesh(wrongPositions, triangles, wrongNormals);
  {
    auto& primitive = scene.document.meshes[static_cast<std::size_t>(sparseMesh)].primitives[0];
    const auto substitute = [&](const std::string& name, const std::vector<float>& right,
                                uint32_t vertex) {
      const int where = scene.indices({vertex});
      const int value = scene.floats({right.begin() + 3 * vertex, right.begin() + 3 * vertex + 3},
                                     TINYGLTF_TYPE_VEC3);
      auto& accessor =
          scene.document.accessors[static_cast<std::size_t>(primitive.attributes[name])];
      accessor.sparse.isSparse = true;
      accessor.sparse.count = 1;
      accessor.sparse.indices.bufferView =
          scene.document.accessors[static_cast<std::size_t>(where)].bufferView;
      accessor.sparse.indices.byteOffset = 0;  // tinygltf leaves both offsets unset
      accessor.sparse.indices.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
      accessor.sparse.values.byteOffset = 0;
      accessor.sparse.values.bufferView =
          scene.document.accessors[static_cast<std::size_t>(value)].bufferView;
    };
    substitute("POSITION", positions, 3);
    substitute("NORMAL", normals, 1);
  }
  scene.node("sparse", -1, sparseMesh);

  const ImportResult result = importUnscaled(scene.document);
  ASSERT_FALSE(result.report.refused());
  const Node* plain = nodeLabelled(result.character, "plain");
  ASSERT_TRUE(plain && plain->mesh);
  ASSERT_EQ(plain->mesh->vertices.size(), 4u);
  EXPECT_FLOAT_EQ(plain->mesh->vertices[3].position.z, 0.5f);
  EXPECT_FLOAT_EQ(plain->mesh->vertices[0].normal.y, 1.0f);
  EXPECT_FLOAT_EQ(plain->mesh->vertices[3].normal.x, 1.0f);
  for (const char* label : {"interleaved", "sparse"}) {
    SCOPED_TRACE(label);
    const Node* other = nodeLabelled(result.character, label);
    ASSERT_TRUE(other && other->mesh);
    ASSERT_EQ(other->mesh->vertices.size(), plain->mesh->vertices.size());
    EXPECT_EQ(std::memcmp(other->mesh->vertices.data(), plain->mesh->vertices.data(),
                          plain->mesh->vertices.size() * sizeof(refhost::ChunkVertex)),
              0);
    ASSERT_EQ(other->mesh->groups.size(), 1u);
    EXPECT_EQ(other->mesh->groups[0].triangles, plain->mesh->groups[0].triangles);
  }
}

// Two joints in two trees, which no skin of the host spans: each triangle goes whole to the
// joint that weighs most on it, its vertices taken into that joint's space by the inverse bind
// matrix.
TEST(ImportMeshes, SkinsAcrossTreesBecomeRigidPartsOfTheirJoints) {
  SceneBuilder scene;
  const int armature = scene.node("armature");
  const int lower = scene.node("lower", armature);
  const int upper = scene.node("upper");
  scene.at(upper).translation = {0, 2, 0};
  // Two triangles: one low (y 0..1), one high (y 2..3).
  const std::vector<float> positions{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 2, 0, 1, 2, 0, 0, 3, 0};
  const int meshIndex = scene.mesh(positions, {0, 1, 2, 3, 4, 5});
  auto& primitive = scene.document.meshes[static_cast<std::size_t>(meshIndex)].primitives[0];
  primitive.attributes["JOINTS_0"] =
      scene.bytes4({0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
  // Vertex 2 is shared out 0.6 / 0.4 (below 0.9); vertex 5 0.85 / 0.15; the others 1 / 0.
  primitive.attributes["WEIGHTS_0"] = scene.floats(
      {1, 0, 0, 0, 1, 0, 0, 0, 0.6f, 0.4f, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0.85f, 0.15f, 0, 0},
      TINYGLTF_TYPE_VEC4);
  tinygltf::Skin skin;
  skin.joints = {lower, upper};
  const Mat4 bindLower = kIdentityMatrix;
  const Mat4 bindUpper = inverseAffine(matrixFromTrs({0, 2, 0}, kIdentityQuat, {1, 1, 1}));
  std::vector<float> bind;
  for (const Mat4* m : {&bindLower, &bindUpper}) {
    for (double v : *m) bind.push_back(static_cast<float>(v));
  }
  skin.inverseBindMatrices = scene.floats(bind, TINYGLTF_TYPE_MAT4);
  scene.document.skins.push_back(skin);
  const int body = scene.node("body", armature, meshIndex);
  scene.at(body).skin = 0;

  const ImportResult result = importUnscaled(scene.document);
  ASSERT_FALSE(result.report.refused());
  const Node* lowerNode = nodeLabelled(result.character, "lower");
  const Node* upperNode = nodeLabelled(result.character, "upper");
  const Node* bodyNode = nodeLabelled(result.character, "body");
  ASSERT_TRUE(lowerNode && lowerNode->mesh && upperNode && upperNode->mesh && bodyNode);
  EXPECT_FALSE(bodyNode->mesh);
  ASSERT_EQ(lowerNode->mesh->groups.size(), 1u);
  ASSERT_EQ(upperNode->mesh->groups.size(), 1u);
  EXPECT_EQ(lowerNode->mesh->groups[0].triangles.size(), 1u);
  EXPECT_EQ(upperNode->mesh->groups[0].triangles.size(), 1u);
  // The high triangle in the upper joint's space: moved down by 2.
  const auto& high = upperNode->mesh->vertices;
  ASSERT_EQ(high.size(), 3u);
  EXPECT_FLOAT_EQ(high[0].position.y, 0.0f);
  EXPECT_FLOAT_EQ(high[2].position.y, 1.0f);
  EXPECT_FLOAT_EQ(lowerNode->mesh->vertices[2].position.y, 1.0f);
  bool warned = false;
  for (const Diagnostic& finding : result.report.findings) {
    if (finding.code == "skin-weights") {
      warned = true;
      EXPECT_NE(finding.message.find("2 of 6"), std::string::npos) << finding.message;
    }
  }
  EXPECT_TRUE(warned);
  EXPECT_TRUE(result.report.has("skin-rigid"));
  EXPECT_FALSE(result.report.has("skins"));
}

// Joints that weigh the same on a triangle of a rigid split: the one listed first in the skin
// takes it, whatever order the vertices name them in. One triangle weighted half and half at
// every vertex, its joints named upper first; one whose sums tie (1 on each joint, a vertex
// shared half and half).
TEST(ImportMeshes, AJointTieGoesToTheJointListedFirstInTheSkin) {
  SceneBuilder scene;
  const int armature = scene.node("armature");
  const int lower = scene.node("lower", armature);
  const int upper = scene.node("upper");
  scene.node("upper_part", upper, scene.triangle());  // keeps the upper tree written
  const std::vector<float> positions{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 2, 0, 1, 2, 0, 0, 3, 0};
  const int meshIndex = scene.mesh(positions, {0, 1, 2, 3, 4, 5});
  auto& primitive = scene.document.meshes[static_cast<std::size_t>(meshIndex)].primitives[0];
  primitive.attributes["JOINTS_0"] =
      scene.bytes4({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0});
  primitive.attributes["WEIGHTS_0"] =
      scene.floats({0.5f, 0.5f, 0, 0, 0.5f, 0.5f, 0, 0, 0.5f, 0.5f, 0, 0,
                    1, 0, 0, 0, 1, 0, 0, 0, 0.5f, 0.5f, 0, 0},
                   TINYGLTF_TYPE_VEC4);
  tinygltf::Skin skin;
  skin.joints = {lower, upper};
  scene.document.skins.push_back(skin);
  scene.at(scene.node("body", armature, meshIndex)).skin = 0;

  const ImportResult result = importUnscaled(scene.document);
  ASSERT_FALSE(result.report.refused());
  const Node* lowerNode = nodeLabelled(result.character, "lower");
  const Node* upperNode = nodeLabelled(result.character, "upper");
  ASSERT_TRUE(lowerNode && lowerNode->mesh && upperNode);
  ASSERT_EQ(lowerNode->mesh->groups.size(), 1u);
  EXPECT_EQ(lowerNode->mesh->groups[0].triangles.size(), 2u);
  EXPECT_FALSE(upperNode->mesh);
}

// The host's skins hold 4,096 vertices: a blended skin of one more is split rigidly, said in
// skin-rigid; one of exactly that many stays weighted and closes at the last joint.
TEST(ImportMeshes, ASkinPastTheHostsBufferIsSplitRigidly) {
  for (const std::size_t vertices : {std::size_t{4095}, std::size_t{4098}}) {
    SCOPED_TRACE(vertices);
    SceneBuilder scene;
    const int armature = scene.node("armature");
    const int lower = scene.node("lower", armature);
    const int upper = scene.node("upper", lower);
    scene.at(upper).translation = {0, 1, 0};
    std::vector<float> positions;
    std::vector<uint32_t> indices;
    std::vector<uint8_t> joints;
    std::vector<float> weights;
    for (std::size_t v = 0; v < vertices; ++v) {
      const float x = static_cast<float>(v / 3);
      const float corner = static_cast<float>(v % 3);
      positions.insert(positions.end(), {x, corner == 1 ? 1.0f : 0.0f, corner == 2 ? 1.0f : 0.0f});
      indices.push_back(static_cast<uint32_t>(v));
      joints.insert(joints.end(), {0, 1, 0, 0});
      weights.insert(weights.end(), {0.5f, 0.5f, 0, 0});
    }
    const int meshIndex = scene.mesh(positions, indices);
    auto& primitive = scene.document.meshes[static_cast<std::size_t>(meshIndex)].primitives[0];
    primitive.attributes["JOINTS_0"] = scene.bytes4(joints);
    primitive.attributes["WEIGHTS_0"] = scene.floats(weights, TINYGLTF_TYPE_VEC4);
    tinygltf::Skin skin;
    skin.joints = {lower, upper};
    scene.document.skins.push_back(skin);
    scene.at(scene.node("body", armature, meshIndex)).skin = 0;

    const ImportResult result = importUnscaled(scene.document);
    ASSERT_FALSE(result.report.refused());
    const bool fits = vertices <= refhost::kMaxSkinVertices;
    EXPECT_EQ(result.report.has("skin-rigid"), !fits);
    EXPECT_EQ(result.report.has("skins"), fits);
    const Node* lowerNode = nodeLabelled(result.character, "lower");
    const Node* upperNode = nodeLabelled(result.character, "upper");
    ASSERT_TRUE(lowerNode && upperNode);
    if (fits) {
      ASSERT_TRUE(upperNode->mesh && upperNode->mesh->skin);
      EXPECT_EQ(upperNode->mesh->skin->vertices.size(), vertices);
      EXPECT_TRUE(upperNode->mesh->vertices.empty());
    } else {
      // Half and half: every triangle goes to the joint the skin lists first.
      ASSERT_TRUE(lowerNode->mesh);
      EXPECT_FALSE(lowerNode->mesh->skin);
      EXPECT_EQ(lowerNode->mesh->vertices.size(), vertices);
      EXPECT_FALSE(upperNode->mesh);
      EXPECT_TRUE(result.report.has("skin-weights"));  // every vertex shares its weight
    }
  }
}

TEST(ImportScale, DefaultFitsTheSampleHeightAndScaleOptionWins) {
  const struct {
    float height;
    std::optional<float> option;
    float expected;
  } cases[] = {{1.8f, std::nullopt, 5.6f},   // a 1.8 m figure: 10 / 1.8 = 5.56 -> 5.6
               {10.0f, std::nullopt, 1.0f},  // the sample's size is kept
               {11.0f, std::nullopt, 1.0f},  // near it too
               {100.0f, std::nullopt, 0.1f},
               {1.8f, 2.0f, 2.0f}};
  for (const auto& item : cases) {
    SceneBuilder scene;
    scene.node("figure", -1, scene.mesh({0, 0, 0, 1, 0, 0, 0, item.height, 0}, {0, 1, 2}));
    ImportOptions options;
    options.scale = item.option;
    const ImportResult result = importDocument(scene.document, options);
    ASSERT_FALSE(result.report.refused());
    EXPECT_FLOAT_EQ(result.scale, item.expected) << item.height;
    EXPECT_TRUE(result.report.has("scale"));
    const Node* figure = nodeLabelled(result.character, "figure");
    ASSERT_TRUE(figure && figure->mesh);
    EXPECT_NEAR(figure->mesh->vertices[2].position.y, item.height * item.expected, 1e-4);
  }
}

// The lean nodes get a fixed pair whose first node's -x axis points forward (the host's turn about
// x then leans into the bend); the rest pose of everything below stays where it was.
TEST(ImportSlots, LeanNodesAreTurnedSoTheirMinusXAxisPointsForward) {
  SceneBuilder scene;
  const int root = scene.node("root");
  const int spine = scene.node("spine", root, scene.triangle());
  scene.at(spine).rotation = {0, 0, 0.7071068, 0.7071068};  // x turned to +y
  scene.node("arm", spine, scene.triangle());
  const ImportResult result = importUnscaled(scene.document);
  ASSERT_FALSE(result.report.refused());
  EXPECT_TRUE(result.report.has("lean-node"));
  const Model& model = result.character.models[0];
  // World rotation of each node by composing host transforms down the tree.
  std::vector<Quat> world(model.nodes.size(), kIdentityQuat);
  std::vector<std::size_t> parentOf(model.nodes.size(), SIZE_MAX);
  for (std::size_t i = 0; i < model.nodes.size(); ++i) {
    for (std::size_t child : model.nodes[i].children) parentOf[child] = i;
  }
  const Node* lean = nullptr;
  for (std::size_t i = 0; i < model.nodes.size(); ++i) {
    const auto& r = model.nodes[i].transform.rotation;
    const Quat own = quatFromHostAngles({r[0], r[1], r[2]});
    world[i] = parentOf[i] == SIZE_MAX ? own : multiply(world[parentOf[i]], own);
    for (int32_t slot : model.nodes[i].slots) {
      if (slot == 2) {
        lean = &model.nodes[i];
        const Vec3 minusX = rotate(world[i], {-1, 0, 0});
        EXPECT_NEAR(minusX[2], 1.0, 1e-3) << "the lean node's -x axis points forward";
      }
    }
    if (model.nodes[i].label == "arm") {
      const Vec3 x = rotate(world[i], {1, 0, 0});
      EXPECT_NEAR(x[1], 1.0, 1e-3) << "the arm keeps its pose";
    }
  }
  ASSERT_NE(lean, nullptr);
  EXPECT_EQ(lean->label, "spine_lean");
}

// Nodes that instance one glTF mesh share one chunk model, in the character and in the file;
// a node whose mesh changes alone (a joint given skin parts, the tail laid along -x) takes its
// own copy and leaves the others as they were.
TEST(ImportMeshes, NodesThatInstanceOneMeshShareOneChunkModel) {
  SceneBuilder scene;
  const std::vector<float> ribbon{-0.5f, 0, 0, 0.5f, 0, 0, -0.5f, 3, 0, 0.5f, 3, 0};
  const int shared = scene.mesh(ribbon, {0, 1, 2, 1, 3, 2});
  const int figure = scene.node("figure");
  scene.node("left", figure, shared);
  scene.at(scene.node("right", figure, shared)).translation = {2, 0, 0};
  const int hand = scene.node("hand", figure, shared);
  scene.at(hand).translation = {-2, 0, 0};
  scene.at(scene.node("tail", figure, shared)).translation = {0, 0, -1};
  // A skinned triangle wholly on the hand.
  const int part = scene.mesh({0, 0, 1, 1, 0, 1, 0, 1, 1}, {0, 1, 2});
  auto& primitive = scene.document.meshes[static_cast<std::size_t>(part)].primitives[0];
  primitive.attributes["JOINTS_0"] = scene.bytes4(std::vector<uint8_t>(12, 0));
  primitive.attributes["WEIGHTS_0"] =
      scene.floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, TINYGLTF_TYPE_VEC4);
  tinygltf::Skin skin;
  skin.joints = {hand};
  scene.document.skins.push_back(skin);
  scene.at(scene.node("body", figure, part)).skin = 0;

  const ImportResult result = importUnscaled(scene.document);
  ASSERT_FALSE(result.report.refused());
  const Node* left = nodeLabelled(result.character, "left");
  const Node* right = nodeLabelled(result.character, "right");
  const Node* handNode = nodeLabelled(result.character, "hand");
  const Node* tailNode = nodeLabelled(result.character, "tail");
  ASSERT_TRUE(left && left->mesh && right && handNode && handNode->mesh && tailNode);
  ASSERT_FALSE(tailNode->children.empty());
  const Node& jiggle = result.character.models[0].nodes[tailNode->children.front()];
  ASSERT_TRUE(jiggle.mesh);
  EXPECT_EQ(right->mesh, left->mesh);
  EXPECT_NE(handNode->mesh, left->mesh);
  EXPECT_NE(jiggle.mesh, left->mesh);
  // The shared mesh is as the file has it: neither the skin part nor the tail's turn reached it.
  ASSERT_EQ(left->mesh->vertices.size(), 4u);
  for (std::size_t v = 0; v < 4; ++v) {
    EXPECT_FLOAT_EQ(left->mesh->vertices[v].position.x, ribbon[3 * v]);
    EXPECT_FLOAT_EQ(left->mesh->vertices[v].position.y, ribbon[3 * v + 1]);
  }
  ASSERT_EQ(handNode->mesh->drawnVertexCount(), 7u);
  std::size_t handTriangles = 0;
  for (const FaceGroup& group : handNode->mesh->groups) handTriangles += group.triangles.size();
  EXPECT_EQ(handTriangles, 3u);
  for (const auto& v : jiggle.mesh->vertices) EXPECT_LE(v.position.x, 1e-5f);
  // The summary counts what the file holds: the shared mesh once, the hand's, the tail's.
  bool summarised = false;
  for (const Diagnostic& finding : result.report.findings) {
    if (finding.code != "imported") continue;
    summarised = true;
    EXPECT_NE(finding.message.find(" 15 vertices, 7 triangles"), std::string::npos)
        << finding.message;
  }
  EXPECT_TRUE(summarised);

  // In the file: one chunk model that both nodes point at, read by the plug-in's reader.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tovik-interchange-" + std::to_string(std::random_device{}()));
  writeCharacter(folder, result.character);
  const std::string file =
      (folder / "system/tovikmdl" / result.character.models[0].fileName).string();
  const ModelFileReader reader(file.c_str());
  ASSERT_NE(reader.root(), nullptr);
  const auto nodeOf = [&](const char* label) {
    const auto found = reader.labelsByName().find(label);
    return found == reader.labelsByName().end() ? nullptr : static_cast<ObjectNode*>(found->second);
  };
  ASSERT_TRUE(nodeOf("left") && nodeOf("right") && nodeOf("hand"));
  EXPECT_NE(nodeOf("left")->model, nullptr);
  EXPECT_EQ(nodeOf("right")->model, nodeOf("left")->model);
  EXPECT_NE(nodeOf("hand")->model, nodeOf("left")->model);
  std::filesystem::remove_all(folder);
}

// The jiggle tail is laid along -x of the plug-in's jiggle node, width along z, in one chunk.
TEST(ImportSlots, JiggleTailIsLaidAlongMinusX) {
  SceneBuilder scene;
  const int root = scene.node("root");
  // A ribbon reaching +y from the tail node, 1 wide along x.
  const int tail = scene.node(
      "tail", root,
      scene.mesh({-0.5f, 0, 0, 0.5f, 0, 0, -0.5f, 3, 0, 0.5f, 3, 0}, {0, 1, 2, 1, 3, 2}));
  (void)tail;
  const ImportResult result = importUnscaled(scene.document);
  ASSERT_FALSE(result.report.refused());
  const Node* tailRoot = nodeLabelled(result.character, "tail");
  ASSERT_NE(tailRoot, nullptr);
  ASSERT_EQ(tailRoot->slots, std::vector<int32_t>{21});
  ASSERT_FALSE(tailRoot->children.empty());
  const Node& jiggle = result.character.models[0].nodes[tailRoot->children.front()];
  ASSERT_TRUE(jiggle.mesh);
  EXPECT_LE(jiggle.mesh->vertices.size(), kMaxChunkVertices);
  for (const auto& v : jiggle.mesh->vertices) {
    EXPECT_LE(v.position.x, 1e-5f);
    EXPECT_NEAR(std::fabs(v.position.z), 0.5f, 1e-5f) << "width along z";
    EXPECT_NEAR(v.position.y, 0.0f, 1e-5f);
  }
  // Drawn where it was: the far end at y = 3.
  const Vec3 far = throughHost(jiggle.transform, {-3, 0, 0});
  EXPECT_NEAR(far[1], 3.0, 1e-3);
}

// Packed unsigned indices of every width are read where they lie; spread-out ones are copied.
// Each way must give the same triangles, offset past the vertices of the primitive before, and
// an index past the vertices must be refused and named whichever way it would have been read.
TEST(ImportMeshes, IndicesOfEveryWidthGiveTheSameTriangles) {
  const std::vector<float> positions{0, 0, 0, 2, 0, 0, 0, 2, 0, 2, 2, 0.5f};
  const std::vector<float> normals{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  const std::vector<uint32_t> order{0, 1, 2, 2, 1, 3, 3, 0};  // the last two make no triangle
  struct Case {
    const char* name;
    int componentType;
    std::size_t size;
    uint32_t stride;  // 0: packed
  };
  const Case cases[] = {{"bytes", TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, 1, 0},
                        {"shorts", TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, 2, 0},
                        {"ints", TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, 4, 0},
                        {"spread shorts", TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, 2, 4}};
  for (const Case& item : cases) {
    for (const uint32_t past : {0u, 7u}) {
      SCOPED_TRACE(std::string(item.name) + (past != 0 ? ", an index past the vertices" : ""));
      SceneBuilder scene;
      const int mesh = scene.mesh(positions, {0, 1, 2}, normals);
      std::vector<uint32_t> indices = order;
      if (past != 0) indices[4] = past;
      const std::size_t step = item.stride != 0 ? item.stride : item.size;
      std::vector<uint8_t> bytes(indices.size() * step, 0xEE);
      for (std::size_t i = 0; i < indices.size(); ++i) {
        std::memcpy(bytes.data() + i * step, &indices[i], item.size);  // little-endian
      }
      tinygltf::Accessor accessor;
      auto& data = scene.document.buffers[0].data;
      while (data.size() % 4 != 0) data.push_back(0);
      tinygltf::BufferView view;
      view.buffer = 0;
      view.byteOffset = data.size();
      view.byteLength = bytes.size();
      view.byteStride = item.stride;
      data.insert(data.end(), bytes.begin(), bytes.end());
      scene.document.bufferViews.push_back(view);
      accessor.bufferView = static_cast<int>(scene.document.bufferViews.size() - 1);
      accessor.componentType = item.componentType;
      accessor.type = TINYGLTF_TYPE_SCALAR;
      accessor.count = indices.size();
      scene.document.accessors.push_back(accessor);
      auto& primitives = scene.document.meshes[static_cast<std::size_t>(mesh)].primitives;
      tinygltf::Primitive second = primitives[0];
      second.indices = static_cast<int>(scene.document.accessors.size() - 1);
      second.attributes["POSITION"] = scene.floats(positions, TINYGLTF_TYPE_VEC3, true);
      second.attributes["NORMAL"] = scene.floats(normals, TINYGLTF_TYPE_VEC3);
      primitives.push_back(second);
      scene.node("part", -1, mesh);

      const ImportResult result = importUnscaled(scene.document);
      if (past != 0) {
        ASSERT_TRUE(result.report.refused());
        bool named = false;
        for (const auto& finding : result.report.findings) {
          named =
              named || (finding.code == "bad-accessor" &&
                        finding.message.find("index (7) past its 4 vertices") != std::string::npos);
        }
        EXPECT_TRUE(named);
        continue;
      }
      ASSERT_FALSE(result.report.refused());
      const Node* part = nodeLabelled(result.character, "part");
      ASSERT_TRUE(part && part->mesh);
      ASSERT_EQ(part->mesh->vertices.size(), 8u);
      ASSERT_EQ(part->mesh->groups.size(), 1u);
      const std::vector<Triangle> expected{{0, 1, 2}, {4, 5, 6}, {6, 5, 7}};
      EXPECT_EQ(part->mesh->groups[0].triangles, expected);
    }
  }
}

}  // namespace
}  // namespace tovik::interchange::testing
