#include "authoring/sample_character.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "authoring/model_file_writer.hpp"
#include "authoring/motion_file_writer.hpp"
#include "catalogue/number_parsing.hpp"
#include "config/ini_file.hpp"
#include "formats/loaded_models.hpp"
#include "formats/model_file_reader.hpp"
#include "formats/motion_file_reader.hpp"
#include "jiggle/jiggle_instance.hpp"
#include "conventions/face_chunks.hpp"
#include "conventions/matrix.hpp"
#include "conventions/posing.hpp"
#include "conventions/skin_chunks.hpp"
#include "conventions/texture_chunks.hpp"
#include "conventions/texture_lists.hpp"
#include "conventions/vertex_chunks.hpp"

namespace tovik::authoring {
namespace {

namespace fs = std::filesystem;

// Everything below reads the written folder back through the plug-in's own readers.
class SampleCharacterFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        fs::temp_directory_path() / ("tovik-sample-" + std::to_string(std::random_device{}()));
    sample_ = writeSampleCharacter(folder_);
    for (const std::string& name : sample_.modelFiles) {
      readers_[name] = std::make_unique<ModelFileReader>(modelPath(name).c_str());
    }
  }
  void TearDown() override {
    clearLoadedModelFiles();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  std::string modelPath(const std::string& name) const {
    return folder_.string() + "\\system\\tovikmdl\\" + name;
  }
  const ModelFileReader& reader(const std::string& file) { return *readers_.at(file); }
  ObjectNode* labelled(const std::string& label) {
    const ModelFileReader& owner = reader(sample_.fileOfLabel.at(label));
    const auto found = owner.labelsByName().find(label);
    return found == owner.labelsByName().end() ? nullptr : static_cast<ObjectNode*>(found->second);
  }

  // The tree's nodes as the host poses them: depth first, child before sibling.
  static std::vector<const ObjectNode*> depthFirst(const ObjectNode* root) {
    std::vector<const ObjectNode*> order;
    std::vector<const ObjectNode*> pending{root};
    while (!pending.empty()) {
      const ObjectNode* node = pending.back();
      pending.pop_back();
      if (node == nullptr) continue;
      order.push_back(node);
      pending.push_back(node->sibling);
      pending.push_back(node->child);
    }
    return order;
  }

  fs::path folder_;
  SampleCharacter sample_;
  std::map<std::string, std::unique_ptr<ModelFileReader>> readers_;
};

TEST_F(SampleCharacterFolder, EverySlotLineNamesANodeOfItsFilesTree) {
  for (const std::string& name : sample_.modelFiles) {
    EXPECT_EQ(reader(name).format(), 2)
        << name << ": " << ModelFileReader::describe(reader(name).problem());
  }

  IniFile slots;
  ASSERT_TRUE(loadIniFile(modelPath("tovikmdl.ini"), slots));
  const IniGroup* root = slots.findGroup("");
  ASSERT_NE(root, nullptr);
  std::set<int32_t> assigned;
  for (const auto& [key, stored] : *root) {
    const std::string label(stored);
    const int32_t slot = parseSlotNumber(key);
    assigned.insert(slot);
    EXPECT_EQ(sample_.slotOfLabel.at(label), slot);
    const ObjectNode* node = labelled(label);
    ASSERT_NE(node, nullptr) << label;
    const auto tree = depthFirst(reader(sample_.fileOfLabel.at(label)).root());
    EXPECT_NE(std::find(tree.begin(), tree.end(), node), tree.end())
        << label << " is not in its tree";
  }
  // The slots the plug-in's display, callbacks and jiggle look up.
  EXPECT_EQ(assigned, (std::set<int32_t>{0, 2, 3, 11, 12, 13, 14, 15, 16, 21, 23, 26, 419}));

  // The animated tree is the one of slot 0; the nodes of the drawing slots are in it, the extra
  // models (13, 14, 26) are trees of their own.
  const auto body = depthFirst(labelled("tovik_root"));
  ASSERT_EQ(body.size(), sample_.bodyNodes.size());
  const ModelFileReader& bodyReader = reader(sample_.bodyFile);
  for (std::size_t i = 0; i < body.size(); ++i) {
    const uint32_t offset = sample_.bodyNodeOffsets.at(sample_.bodyNodes[i]);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(body[i]), bodyReader.dataBlock() + offset - 16)
        << sample_.bodyNodes[i];
  }
  for (const char* label :
       {"tovik_torso", "tovik_hips", "tovik_hand_l", "tovik_hand_r", "tovik_foot_l", "tovik_foot_r",
        "tovik_tail_root", "tovik_back", "tovik_head"}) {
    EXPECT_NE(std::find(body.begin(), body.end(), labelled(label)), body.end()) << label;
  }
  for (const char* label : {"tovik_glove_l", "tovik_glove_r", "tovik_shield"}) {
    const ObjectNode* extra = labelled(label);
    ASSERT_NE(extra, nullptr) << label;
    EXPECT_NE(sample_.fileOfLabel.at(label), sample_.bodyFile);
    EXPECT_TRUE(reader(sample_.fileOfLabel.at(label)).isChunkModel(extra->model)) << label;
  }
}

// A chunk model's vertex list as written: its own vertices, the weighted entries it adds to a
// skin and the vertex count of the skin it closes (0: none), decoded here from the chunks.
struct VertexList {
  std::vector<refhost::ChunkVertex> own;
  std::vector<refhost::WeightedVertex> weighted;
  std::size_t skinEnd = 0;
  std::size_t coordinates = 0;  // texture coordinates of its type-45 chunks
};

VertexList readVertexList(const void* list) {
  VertexList read;
  read.own = refhost::readChunkVertices(list);
  const auto* bytes = static_cast<const uint8_t*>(list);
  for (std::size_t at = 0;;) {
    uint32_t word;
    std::memcpy(&word, bytes + at, sizeof word);
    if (word == kChunkListEndWord) break;
    VertexChunkHeader header;
    std::memcpy(&header, bytes + at, sizeof header);
    if (header.type == refhost::kWeightedChunkType) {
      for (uint16_t i = 0; i < header.vertexCount; ++i) {
        refhost::WeightedVertex entry;
        std::memcpy(&entry, bytes + at + 8 + sizeof entry * i, sizeof entry);
        read.weighted.push_back(entry);
      }
    } else if (header.type == refhost::kSkinEndChunkType) {
      read.skinEnd = header.vertexCount;
    } else if (header.type == refhost::kTextureCoordinateChunkType) {
      uint16_t count;
      std::memcpy(&count, bytes + at + 4, sizeof count);
      read.coordinates += count;
    }
    at += 4 + 4 * std::size_t{header.sizeInWords};
  }
  return read;
}

// Every node of `root`'s tree with its matrix at rest, as the host composes them.
void restMatrices(const ObjectNode* node, const refhost::Matrix4& parent,
                  std::map<const ObjectNode*, refhost::Matrix4>& out) {
  for (; node != nullptr; node = node->sibling) {
    refhost::Matrix4 matrix = parent;
    refhost::applyNodeTransform(matrix.data(), refhost::readNodeTransform(*node));
    out[node] = matrix;
    restMatrices(node->child, matrix, out);
  }
}

// The skin at rest, in the body's space: each vertex where its weighted entries, each through
// its node's rest matrix, put it. They must all put it in one place (else the entries were
// taken into the wrong node's space and the skin would tear as soon as it moves).
struct RestSkin {
  std::vector<refhost::ChunkVertex> vertices;
  std::vector<std::map<const ObjectNode*, float>> weights;
};

RestSkin restSkin(const std::map<const ObjectNode*, refhost::Matrix4>& matrices,
                  std::size_t count) {
  RestSkin skin;
  skin.vertices.resize(count);
  skin.weights.resize(count);
  std::vector<std::vector<Vector3>> placed(count), turned(count);
  for (const auto& [node, matrix] : matrices) {
    if (node->model == nullptr) continue;
    const auto* model = static_cast<const ChunkModel*>(node->model);
    for (const refhost::WeightedVertex& entry : readVertexList(model->vertexChunks).weighted) {
      if (entry.skinVertex >= count) {
        ADD_FAILURE() << "skin vertex " << entry.skinVertex << " past the skin's " << count;
        continue;
      }
      placed[entry.skinVertex].push_back(refhost::transformPoint(matrix.data(), entry.position));
      turned[entry.skinVertex].push_back(
          refhost::transformDirection(matrix.data(), entry.normal));
      skin.weights[entry.skinVertex][node] += entry.weight;
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (placed[i].empty()) {
      ADD_FAILURE() << "skin vertex " << i << " has no weight";
      continue;
    }
    for (std::size_t k = 1; k < placed[i].size(); ++k) {
      EXPECT_NEAR(placed[i][k].x, placed[i][0].x, 1e-4f) << "skin vertex " << i;
      EXPECT_NEAR(placed[i][k].y, placed[i][0].y, 1e-4f) << "skin vertex " << i;
      EXPECT_NEAR(placed[i][k].z, placed[i][0].z, 1e-4f) << "skin vertex " << i;
      EXPECT_NEAR(turned[i][k].x * turned[i][0].x + turned[i][k].y * turned[i][0].y +
                      turned[i][k].z * turned[i][0].z,
                  1.0f, 1e-4f)
          << "skin vertex " << i << ": its normals disagree";
    }
    skin.vertices[i] = refhost::ChunkVertex{placed[i][0], turned[i][0]};
  }
  return skin;
}

// Every model of the sample is drawn from its faces: each face chunk is drawn (none skipped)
// and together they make closed solids whose faces point outward and agree with their
// vertices' normals. The skin is checked at rest, where its weights put it, with the faces of
// the model that closes it.
TEST_F(SampleCharacterFolder, EveryModelIsClosedSolidsOfColouredOutwardFaces) {
  using Point = std::array<float, 3>;
  std::size_t models = 0, skins = 0;
  for (const std::string& file : sample_.modelFiles) {
    const ModelFileReader& owner = reader(file);
    std::map<const ObjectNode*, refhost::Matrix4> matrices;
    restMatrices(owner.root(), refhost::identityMatrix(), matrices);
    for (const ObjectNode* node : depthFirst(owner.root())) {
      if (node->model == nullptr) continue;
      SCOPED_TRACE(file + " node at " + std::to_string(reinterpret_cast<uintptr_t>(node)));
      ASSERT_TRUE(owner.isChunkModel(node->model));
      const auto* model = static_cast<const ChunkModel*>(node->model);
      const VertexList list = readVertexList(model->vertexChunks);
      // A node that only moves part of the skin has no faces of its own.
      if (list.own.empty() && list.skinEnd == 0) {
        EXPECT_FALSE(list.weighted.empty());
        EXPECT_EQ(model->secondChunks, nullptr);
        continue;
      }
      // Everything in the body's space at rest: the own vertices through the node's matrix,
      // then the skin's.
      std::vector<refhost::ChunkVertex> vertices;
      for (const refhost::ChunkVertex& v : list.own) {
        vertices.push_back({refhost::transformPoint(matrices.at(node).data(), v.position),
                            refhost::transformDirection(matrices.at(node).data(), v.normal)});
      }
      if (list.skinEnd != 0) {
        const RestSkin skin = restSkin(matrices, list.skinEnd);
        vertices.insert(vertices.end(), skin.vertices.begin(), skin.vertices.end());
        ++skins;
      }
      ASSERT_NE(model->secondChunks, nullptr) << "no face list";
      const refhost::FaceList faces = refhost::readFaceList(
          model->secondChunks, owner.bytesFrom(model->secondChunks), vertices.size());
      EXPECT_TRUE(faces.ended);
      EXPECT_EQ(faces.skippedChunks, 0u);
      ASSERT_FALSE(faces.chunks.empty());
      ++models;

      // Edges by their corners' positions: in a closed, consistently wound surface each edge
      // is walked once each way.
      std::map<std::pair<Point, Point>, int> edges;
      double volume = 0;
      for (const refhost::FaceChunk& chunk : faces.chunks) {
        EXPECT_EQ(chunk.colour[3], 255);
        for (const auto& triangle : chunk.triangles) {
          Point p[3];
          for (int i = 0; i < 3; ++i) {
            const Vector3& v = vertices[triangle[static_cast<std::size_t>(i)]].position;
            // Rounded, so that corners that the matrices put in one place compare equal.
            p[i] = {std::round(v.x * 1e4f) / 1e4f, std::round(v.y * 1e4f) / 1e4f,
                    std::round(v.z * 1e4f) / 1e4f};
          }
          for (int i = 0; i < 3; ++i) ++edges[{p[i], p[(i + 1) % 3]}];
          const Point u{p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
          const Point w{p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
          const Point n{u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                        u[0] * w[1] - u[1] * w[0]};
          const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
          ASSERT_GT(length, 1e-9) << "a degenerate triangle";
          volume += (p[0][0] * n[0] + p[0][1] * n[1] + p[0][2] * n[2]) / 6;
          for (const uint32_t corner : triangle) {
            const Vector3& normal = vertices[corner].normal;
            EXPECT_GT((n[0] * normal.x + n[1] * normal.y + n[2] * normal.z) / length, 0.99)
                << "a vertex normal that disagrees with its face";
          }
        }
      }
      for (const auto& [edge, count] : edges) {
        EXPECT_EQ(count, 1) << "an edge walked twice the same way";
        const auto reverse = edges.find({edge.second, edge.first});
        EXPECT_TRUE(reverse != edges.end() && reverse->second == 1) << "an open edge";
      }
      EXPECT_GT(volume, 0) << "the faces point inward";
    }
  }
  // The skin (closed by the right shin), the head, both hands and feet, the tail, both gloves
  // and the shield.
  EXPECT_EQ(skins, 1u);
  EXPECT_EQ(models, 10u);
}

// The skin bends without tearing: vertices at one place at rest (the corners that neighbouring
// faces share) carry the same weights, so they move together; each vertex's weights add to 1
// over at most four nodes; and across each joint the weights pass from one node to the next.
TEST_F(SampleCharacterFolder, TheSkinsWeightsBlendAcrossEveryJointWithoutASeam) {
  const ModelFileReader& body = reader(sample_.bodyFile);
  std::map<const ObjectNode*, refhost::Matrix4> matrices;
  restMatrices(body.root(), refhost::identityMatrix(), matrices);
  const auto* closing = static_cast<const ChunkModel*>(
      depthFirst(body.root()).at(static_cast<std::size_t>(
          std::find(sample_.bodyNodes.begin(), sample_.bodyNodes.end(), sample_.skin.closingNode) -
          sample_.bodyNodes.begin()))->model);
  ASSERT_NE(closing, nullptr);
  const std::size_t count = readVertexList(closing->vertexChunks).skinEnd;
  ASSERT_GT(count, 0u);
  ASSERT_LE(count, refhost::kMaxSkinVertices);
  const RestSkin skin = restSkin(matrices, count);

  std::map<std::array<float, 3>, std::map<const ObjectNode*, float>> weightsAt;
  std::map<std::pair<const ObjectNode*, const ObjectNode*>, int> blended;  // pairs of nodes
  for (std::size_t i = 0; i < count; ++i) {
    const Vector3& p = skin.vertices[i].position;
    const std::array<float, 3> place{std::round(p.x * 1e4f) / 1e4f, std::round(p.y * 1e4f) / 1e4f,
                                     std::round(p.z * 1e4f) / 1e4f};
    const auto [found, added] = weightsAt.emplace(place, skin.weights[i]);
    EXPECT_TRUE(added || found->second == skin.weights[i])
        << "skin vertex " << i << " at (" << p.x << ", " << p.y << ", " << p.z
        << ") moves apart from another vertex there: a seam";
    float total = 0;
    for (const auto& [node, weight] : skin.weights[i]) total += weight;
    EXPECT_NEAR(total, 1.0f, 1e-6f) << "skin vertex " << i;
    EXPECT_LE(skin.weights[i].size(), refhost::kMaxInfluences) << "skin vertex " << i;
    for (const auto& [a, wa] : skin.weights[i]) {
      for (const auto& [b, wb] : skin.weights[i]) {
        if (a < b) ++blended[{a, b}];
      }
    }
  }
  // Every joint of the skin blends its two nodes: the waist, both hips, elbows and knees.
  auto node = [&](const std::string& name) {
    return depthFirst(body.root())
        .at(static_cast<std::size_t>(
            std::find(sample_.bodyNodes.begin(), sample_.bodyNodes.end(), name) -
            sample_.bodyNodes.begin()));
  };
  const std::pair<std::string, std::string> joints[] = {
      {"hips", "torso"},         {"hips", "thigh_l"},       {"hips", "thigh_r"},
      {"thigh_l", "shin_l"},     {"thigh_r", "shin_r"},     {"upper_arm_l", "forearm_l"},
      {"upper_arm_r", "forearm_r"}};
  for (const auto& [a, b] : joints) {
    const ObjectNode* first = node(a);
    const ObjectNode* second = node(b);
    const std::pair<const ObjectNode*, const ObjectNode*> pair{std::min(first, second),
                                                                std::max(first, second)};
    EXPECT_GT(blended[pair], 0) << a << " and " << b << " share no vertex";
  }
}

// Mean colour (0 to 1 a channel, as stored), the share of bright texels and the spread of
// brightness of an image.
struct Look {
  double red = 0, green = 0, blue = 0;
  double bright = 0;  // share of texels whose every channel is 215 or more
  double spread = 0;  // standard deviation of brightness, 0 to 1
  double saturation() const {
    const double high = std::max({red, green, blue}), low = std::min({red, green, blue});
    return high > 0 ? (high - low) / high : 0;
  }
};

Look lookOf(const refhost::Image& image) {
  Look look;
  double sum = 0, squares = 0;
  const std::size_t texels = std::size_t{image.width} * image.height;
  for (std::size_t i = 0; i < texels; ++i) {
    const uint8_t* t = &image.rgba[4 * i];
    look.red += t[0] / 255.0 / double(texels);
    look.green += t[1] / 255.0 / double(texels);
    look.blue += t[2] / 255.0 / double(texels);
    if (t[0] >= 215 && t[1] >= 215 && t[2] >= 215) look.bright += 1.0 / double(texels);
    const double brightness = (t[0] + t[1] + t[2]) / 765.0;
    sum += brightness;
    squares += brightness * brightness;
  }
  look.spread = std::sqrt(std::max(0.0, squares / double(texels) - (sum / double(texels)) *
                                                                      (sum / double(texels))));
  return look;
}

// The texture files decode as the host decodes them; each list dresses every textured face;
// the metal list reads as metal (grey-blue, far less saturated than the cloth, with bright
// bands) and the alternate shirt is plainly another one.
TEST_F(SampleCharacterFolder, TexturesDressEveryTexturedFaceAndMetalLooksLikeMetal) {
  std::map<std::string, refhost::Image> images;
  for (const std::string& name : sample_.textureFiles) {
    const std::vector<uint8_t> bytes = [&] {
      std::ifstream in(folder_ / name, std::ios::binary);
      return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }();
    std::string error;
    const std::optional<refhost::Image> image =
        refhost::decodeImage(bytes.data(), bytes.size(), error);
    ASSERT_TRUE(image.has_value()) << name << ": " << error;
    EXPECT_EQ(image->width, image->height) << name;
    images[fs::path(name).stem().string()] = *image;
  }
  // Standard holds every texture a face names; metal overrides them all, alternate the shirt.
  for (const char* stem : {"standard_0", "standard_1", "standard_2", "standard_3", "metal_0",
                           "metal_1", "metal_2", "metal_3", "alternate_0"}) {
    EXPECT_EQ(images.count(stem), 1u) << stem;
  }
  EXPECT_EQ(images.size(), 9u);

  const Look shirt = lookOf(images.at("standard_0"));
  for (const char* stem : {"metal_0", "metal_1", "metal_2", "metal_3"}) {
    SCOPED_TRACE(stem);
    const Look metal = lookOf(images.at(stem));
    EXPECT_GE(metal.blue, metal.red);
    EXPECT_GE(metal.blue, metal.green);
    EXPECT_LT(metal.saturation(), 0.25);
    EXPECT_LT(metal.saturation(), shirt.saturation() / 2);
    EXPECT_GT(metal.bright, 0.05) << "no highlights";
    EXPECT_GT(metal.spread, 0.1) << "flat, not banded";
  }
  const Look alternate = lookOf(images.at("alternate_0"));
  EXPECT_GT(std::hypot(alternate.red - shirt.red, alternate.green - shirt.green,
                       alternate.blue - shirt.blue),
            0.3);

  // Every textured face chunk names a texture of the standard list, and its model gives a
  // texture coordinate to every vertex it draws; a model's faces are all textured or all plain.
  std::set<uint16_t> named;
  for (const std::string& file : sample_.modelFiles) {
    const ModelFileReader& owner = reader(file);
    for (const ObjectNode* node : depthFirst(owner.root())) {
      if (node->model == nullptr) continue;
      const auto* model = static_cast<const ChunkModel*>(node->model);
      if (model->secondChunks == nullptr) continue;
      const VertexList list = readVertexList(model->vertexChunks);
      const auto* bytes = static_cast<const uint8_t*>(model->secondChunks);
      bool textured = false, plain = false;
      for (std::size_t at = 0;;) {
        uint32_t word;
        std::memcpy(&word, bytes + at, sizeof word);
        if (word == kChunkListEndWord) break;
        refhost::TexturedFaceChunkHeader header;
        std::memcpy(&header, bytes + at, sizeof header);
        if (header.type == refhost::kTexturedFaceChunkType) {
          textured = true;
          named.insert(header.texture);
          EXPECT_EQ(header.wrap, 0) << "repeat in both axes";
        } else if (header.type == kFaceChunkType) {
          plain = true;
        }
        at += 4 + 4 * std::size_t{header.sizeInWords};
      }
      EXPECT_FALSE(textured && plain) << file << ": textured and plain faces in one model";
      if (textured) {
        EXPECT_EQ(list.coordinates, list.own.size() + list.skinEnd) << file;
      } else {
        EXPECT_EQ(list.coordinates, 0u) << file;
      }
    }
  }
  EXPECT_EQ(named, (std::set<uint16_t>{0, 1, 2, 3}));
}

// The plug-in leans by turning the nodes of slots 2 and 419 about their own x axis; laid with
// their -x axis pointing forward (+z of the body), that turn is a lean into the turn.
TEST_F(SampleCharacterFolder, TheLeanNodesPointTheirNegativeXAxisForward) {
  const std::vector<std::string> chain = {"tovik_root", "tovik_hips", "tovik_torso"};
  refhost::Matrix4 matrix = refhost::identityMatrix();
  for (const std::string& label : chain) {
    const ObjectNode* node = labelled(label);
    ASSERT_NE(node, nullptr) << label;
    refhost::applyNodeTransform(matrix.data(), refhost::readNodeTransform(*node));
  }
  const ObjectNode* head = labelled("tovik_head");
  ASSERT_NE(head, nullptr);
  refhost::Matrix4 headMatrix = matrix;
  refhost::applyNodeTransform(headMatrix.data(), refhost::readNodeTransform(*head));
  for (const refhost::Matrix4* m : {&matrix, &headMatrix}) {
    // Row 0 is where the node's +x axis points; row 1 its +y.
    EXPECT_NEAR((*m)[0], 0.0f, 1e-6f);
    EXPECT_NEAR((*m)[1], 0.0f, 1e-6f);
    EXPECT_NEAR((*m)[2], -1.0f, 1e-6f);
    EXPECT_NEAR((*m)[5], 1.0f, 1e-6f);
  }
}

TEST_F(SampleCharacterFolder, TailIsOneChunkOfVerticesAlongNegativeXAcrossBothZones) {
  const ObjectNode* tailRoot = labelled("tovik_tail_root");
  ASSERT_NE(tailRoot, nullptr);
  const ObjectNode* tail = tailRoot->child;
  ASSERT_NE(tail, nullptr);
  EXPECT_EQ(tail, labelled(sample_.tailLabel));
  const ModelFileReader& body = reader(sample_.bodyFile);
  ASSERT_TRUE(body.isChunkModel(tail->model));

  // The plug-in's own test of a node that can carry the jiggle.
  registerLoadedModelFile(&body);
  EXPECT_TRUE(isJiggleSource(tail));

  const auto* model = static_cast<const ChunkModel*>(tail->model);
  const auto* list = static_cast<const uint8_t*>(model->vertexChunks);
  VertexChunkHeader header;
  std::memcpy(&header, list, sizeof header);
  EXPECT_EQ(header.type, kVertexChunkType);
  EXPECT_EQ(header.sizeInWords, 1 + 6 * header.vertexCount);
  uint32_t endWord;
  std::memcpy(&endWord, list + 4 + 4 * header.sizeInWords, sizeof endWord);
  EXPECT_EQ(endWord, kChunkListEndWord);

  // Which segment of the bend each vertex falls in, per zone, as the deformation decides.
  std::set<std::string> segments;
  float lowest = 0.0f;
  for (uint16_t i = 0; i < header.vertexCount; ++i) {
    Vertex vertex;
    std::memcpy(&vertex, list + 8 + sizeof(Vertex) * i, sizeof vertex);
    const float x = vertex.position[0];
    const float z = vertex.position[2];
    EXPECT_LE(x, 0.0f);
    lowest = std::min(lowest, x);
    const bool side = x < -1.0f && std::fabs(z) > 1.0f;
    const float joint1 = side ? -1.6f : -1.5f;
    const float joint2 = side ? -2.2f : -2.5f;
    if (!side && x >= -0.1f) continue;  // not bent
    const char* segment = x >= joint1 ? "1" : x >= joint2 ? "2" : "3";
    segments.insert(std::string(side ? "side " : "centre ") + segment);
  }
  EXPECT_NEAR(lowest, -3.0f, 1e-6f);
  EXPECT_EQ(segments, (std::set<std::string>{"centre 1", "centre 2", "centre 3", "side 1", "side 2",
                                             "side 3"}));
}

// The hips' position at frame f, posed as the reference host poses it: the frame wraps, keys
// are interpolated linearly, the first and last keys hold outside them.
std::array<float, 3> positionAt(const std::vector<VectorKey>& keys, uint32_t frames, float f) {
  f = std::fmod(f, static_cast<float>(frames));
  if (f <= static_cast<float>(keys.front().frame))
    return {keys.front().x, keys.front().y, keys.front().z};
  for (std::size_t i = 1; i < keys.size(); ++i) {
    const VectorKey& a = keys[i - 1];
    const VectorKey& b = keys[i];
    if (f <= static_cast<float>(b.frame)) {
      const float t = (f - static_cast<float>(a.frame)) / static_cast<float>(b.frame - a.frame);
      return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
    }
  }
  return {keys.back().x, keys.back().y, keys.back().z};
}

TEST_F(SampleCharacterFolder, MotionsPoseEveryNodeAndMoveTheHipsFastestInTheRun) {
  const std::size_t hips = static_cast<std::size_t>(
      std::find(sample_.bodyNodes.begin(), sample_.bodyNodes.end(), "hips") -
      sample_.bodyNodes.begin());
  ASSERT_LT(hips, sample_.bodyNodes.size());
  // Entry `hips` of every motion poses the node of slot 3.
  EXPECT_EQ(depthFirst(labelled("tovik_root")).at(hips), labelled(sample_.movingLabel));
  ASSERT_EQ(sample_.slotOfLabel.at(sample_.movingLabel), 3);

  // Least movement per frame of the hips over the loop: the jiggle's frame movement is a
  // quarter of it, and above 0.4 (walk) and 0.8 (run) it drives the bend's phase.
  const std::map<std::string, float> leastStep = {
      {"walk.qvanim", 1.6f}, {"run.qvanim", 3.2f}, {"metal_run.qvanim", 3.2f}};
  const struct {
    const char* folder;
    const std::vector<SampleAnimation>& animations;
  } lists[] = {{"\\system\\tovikmtn\\", sample_.standard},
               {"\\system\\metaltovikmtn\\", sample_.metal}};
  std::set<int> standardIndices;
  for (const SampleAnimation& animation : sample_.standard) standardIndices.insert(animation.index);
  EXPECT_TRUE(standardIndices.count(0) && standardIndices.count(1) && standardIndices.count(2));

  for (const auto& list : lists) {
    IniFile listFile;
    ASSERT_TRUE(loadIniFile(folder_.string() + list.folder + "Animation List.ini", listFile));
    for (const SampleAnimation& animation : list.animations) {
      SCOPED_TRACE(list.folder + animation.motionFile);
      const IniGroup* section = listFile.findGroup(std::to_string(animation.index));
      ASSERT_NE(section, nullptr);
      EXPECT_EQ(std::string(*section->find("Animation")) + ".qvanim", animation.motionFile);
      EXPECT_EQ(parseInteger(*section->find("Model")), 0);

      const MotionFileReader motion(folder_.string() + list.folder + animation.motionFile);
      ASSERT_NE(motion.motion, nullptr) << MotionFileReader::describe(motion.problem);
      EXPECT_EQ(motion.partCount, static_cast<int32_t>(sample_.bodyNodes.size()));
      EXPECT_EQ(motion.motion->frameCount, animation.frameCount);
      ASSERT_EQ(motion.motion->typeFlags, 0x0003);  // position, rotation
      ASSERT_EQ(motion.motion->channelCount & 0xF, 2);

      const auto* entry = static_cast<const uint8_t*>(motion.motion->channelTable) + 16 * hips;
      const VectorKey* keyData;
      int32_t count;
      std::memcpy(&keyData, entry, sizeof keyData);
      std::memcpy(&count, entry + 8, sizeof count);
      const auto known = leastStep.find(animation.motionFile);
      if (keyData == nullptr) {
        EXPECT_EQ(known, leastStep.end()) << "the hips do not move";
        continue;
      }
      ASSERT_GT(count, 0);
      std::vector<VectorKey> keys(static_cast<std::size_t>(count));
      std::memcpy(keys.data(), keyData, sizeof(VectorKey) * keys.size());
      float least = 1e9f;
      for (uint32_t f = 0; f < animation.frameCount; ++f) {
        const auto a = positionAt(keys, animation.frameCount, static_cast<float>(f));
        const auto b = positionAt(keys, animation.frameCount, static_cast<float>(f + 1));
        least = std::min(least, std::hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]));
      }
      if (known != leastStep.end()) {
        EXPECT_GT(least, known->second);
      }
    }
  }
  // The metal list leaves a section out, so that its entry is a copy of entry 0.
  EXPECT_LT(sample_.metal.size(), sample_.standard.size());
}

}  // namespace
}  // namespace tovik::authoring
