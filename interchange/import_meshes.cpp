// Import of meshes: triangles and their vertices into each node's chunk-model mesh, a skinned
// mesh split into rigid parts on its joints, base colours kept as face colours; every other
// part of a material, texture coordinates and vertex colours are dropped and counted.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

#include "conventions/texture_lists.hpp"
#include "interchange/gltf_reading.hpp"
#include "interchange/import_scene.hpp"

namespace tovik::interchange {
namespace {

Colour baseColour(const tinygltf::Model& document, int material) {
  if (material < 0 || static_cast<std::size_t>(material) >= document.materials.size()) {
    return {255, 255, 255, 255};
  }
  const std::vector<double>& factor =
      document.materials[static_cast<std::size_t>(material)].pbrMetallicRoughness.baseColorFactor;
  Colour colour{255, 255, 255, 255};
  for (std::size_t i = 0; i < 3 && i < factor.size(); ++i) {
    const double value = std::isfinite(factor[i]) ? std::clamp(factor[i], 0.0, 1.0) : 1.0;
    // glTF's factor is linear; stored colours are sRGB-encoded.
    colour[i] = refhost::linearToSrgb8(static_cast<float>(value));
  }
  return colour;
}

// Room for `extra` more elements in one step (at least doubling, as growth does), rather than
// through a copy of the whole list at every doubling on the way.
template <typename T>
void makeRoom(std::vector<T>& list, std::size_t extra) {
  if (list.size() + extra > list.capacity()) {
    list.reserve(std::max(list.size() + extra, 2 * list.capacity()));
  }
}

// The mesh's last face group if it is of `colour`, else a new one.
FaceGroup& groupOf(Mesh& mesh, const Colour& colour) {
  if (mesh.groups.empty() || mesh.groups.back().colour != colour) {
    mesh.groups.push_back(FaceGroup{colour, {}});
  }
  return mesh.groups.back();
}

void addTriangles(Mesh& mesh, const Colour& colour, const std::vector<Triangle>& triangles) {
  if (triangles.empty()) return;
  auto& target = groupOf(mesh, colour).triangles;
  target.insert(target.end(), triangles.begin(), triangles.end());
}

// Area-weighted vertex normals of the triangles that use each vertex.
std::vector<double> computedNormals(const std::vector<double>& positions,
                                    const std::vector<uint32_t>& indices) {
  std::vector<double> normals(positions.size(), 0.0);
  for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
    Vec3 corner[3];
    for (int k = 0; k < 3; ++k) {
      const std::size_t v = indices[t + static_cast<std::size_t>(k)];
      corner[k] = {positions[3 * v], positions[3 * v + 1], positions[3 * v + 2]};
    }
    const Vec3 face = cross(subtract(corner[1], corner[0]), subtract(corner[2], corner[0]));
    for (int k = 0; k < 3; ++k) {
      const std::size_t v = indices[t + static_cast<std::size_t>(k)];
      for (int c = 0; c < 3; ++c)
        normals[3 * v + static_cast<std::size_t>(c)] += face[static_cast<std::size_t>(c)];
    }
  }
  for (std::size_t v = 0; v + 2 < normals.size(); v += 3) {
    const Vec3 n = normalized({normals[v], normals[v + 1], normals[v + 2]});
    normals[v] = n[0];
    normals[v + 1] = n[1];
    normals[v + 2] = n[2];
  }
  return normals;
}

// A normal already of unit length in single precision is kept as it is, so normals pass
// through export and import again unchanged. The square root decides only near the bound:
// there |length - 1| is half of |length² - 1|, and elsewhere the squares alone do.
bool ofUnitLength(const Vec3& normal) {
  const double excess = std::fabs(dot(normal, normal) - 1);
  return excess < 1.9e-6 || (excess <= 2.1e-6 && std::fabs(length(normal) - 1) < 1e-6);
}

// Appends the vertex field by field: a whole record built apart and then copied in stalls on
// every vertex (its parts are stored apart and loaded whole).
void addChunkVertex(std::vector<refhost::ChunkVertex>& vertices, const Vec3& position,
                    const Vec3& normal) {
  refhost::ChunkVertex& vertex = vertices.emplace_back();
  vertex.position.x = static_cast<float>(position[0]);
  vertex.position.y = static_cast<float>(position[1]);
  vertex.position.z = static_cast<float>(position[2]);
  const Vec3 unit = ofUnitLength(normal) ? normal : normalized(normal);
  vertex.normal.x = static_cast<float>(unit[0]);
  vertex.normal.y = static_cast<float>(unit[1]);
  vertex.normal.z = static_cast<float>(unit[2]);
}

// addChunkVertex of every plain float vertex, where a finite float passes through a double
// unchanged: the position and a unit normal are copied as they lie.
void addPlainVertices(std::vector<refhost::ChunkVertex>& vertices, const FloatElements& positions,
                      const FloatElements& normals) {
  const std::size_t first = vertices.size();
  vertices.resize(first + positions.count);
  refhost::ChunkVertex* out = vertices.data() + first;
  for (std::size_t v = 0; v < positions.count; ++v) {
    std::memcpy(&out[v].position, positions.first + positions.stride * v, sizeof out[v].position);
    float given[3];
    std::memcpy(given, normals.first + normals.stride * v, sizeof given);
    const Vec3 normal{given[0], given[1], given[2]};
    if (ofUnitLength(normal)) {
      std::memcpy(&out[v].normal, given, sizeof given);
    } else {
      const Vec3 unit = normalized(normal);
      out[v].normal = {static_cast<float>(unit[0]), static_cast<float>(unit[1]),
                       static_cast<float>(unit[2])};
    }
  }
}

Vec3 vec3At(const FloatElements& elements, std::size_t element) {
  return {elements.at(element, 0), elements.at(element, 1), elements.at(element, 2)};
}

bool allFinite(const FloatElements& positions) {
  for (std::size_t v = 0; v < positions.count; ++v) {
    for (std::size_t c = 0; c < 3; ++c) {
      if (!std::isfinite(positions.at(v, c))) return false;
    }
  }
  return true;
}

// No normal that the import would replace: each finite and of some length.
bool allUsableNormals(const FloatElements& normals) {
  for (std::size_t v = 0; v < normals.count; ++v) {
    const Vec3 normal = vec3At(normals, v);
    // dot > 0 is length > 0 for finite components, without the square root.
    if (!std::isfinite(normal[0]) || !std::isfinite(normal[1]) || !std::isfinite(normal[2]) ||
        !(dot(normal, normal) > 0)) {
      return false;
    }
  }
  return true;
}

struct Counts {
  std::size_t uvPrimitives = 0;
  std::size_t colourPrimitives = 0;
  std::size_t computedNormalPrimitives = 0;
  std::size_t lowWeightVertices = 0;
  std::size_t skinnedVertices = 0;
  std::size_t extraInfluencePrimitives = 0;
  std::size_t vertexLists = 0;
  std::size_t replacedNormals = 0;
  std::set<int> materials;
};

// What the stages of buildMeshes share across the scene's nodes.
struct MeshBuild {
  const tinygltf::Model& document;
  WorkScene& scene;
  Report& report;
  Counts counts;
  // A vertex block already copied: (position accessor, normal accessor, node) -> first vertex.
  std::map<std::tuple<int, int, std::size_t>, uint32_t> blocks;
  // The rigid mesh that a glTF mesh became at the first node that holds it alone; the other
  // nodes that instance it share it, as the host's nodes may share one chunk model.
  std::map<int, std::shared_ptr<Mesh>> instanced;
};

// The joints of a node's skin as working nodes, and their inverse bind matrices.
struct SkinJoints {
  std::vector<std::size_t> nodes;
  std::vector<Mat4> inverseBind;
};

// One primitive's geometry as read: plain float vertices where they lie (`direct`), any other
// in doubles, three per vertex.
struct PrimitiveGeometry {
  int positionAccessor = -1;
  int normalAccessor = -1;
  bool vertexList = false;  // points kept as a vertex list without faces
  bool direct = false;
  FloatElements directPositions;
  FloatElements directNormals;
  std::vector<double> positions;
  std::vector<double> normals;
  std::vector<uint32_t> indices;
  std::size_t vertexCount = 0;
};

int attributeOf(const tinygltf::Primitive& primitive, const char* name) {
  const auto found = primitive.attributes.find(name);
  return found == primitive.attributes.end() ? -1 : found->second;
}

// False, reported, when the skin names a joint outside the scene or its matrices are unusable.
bool readSkinJoints(MeshBuild& build, const tinygltf::Skin& skin, const std::string& what,
                    SkinJoints& joints) {
  for (int joint : skin.joints) {
    const auto found = build.scene.ofSource.find(joint);
    if (found == build.scene.ofSource.end()) {
      build.report.error("bad-skin", what + "'s skin names joint node " + std::to_string(joint) +
                                         ", which is not in the scene");
      return false;
    }
    joints.nodes.push_back(found->second);
  }
  joints.inverseBind.assign(joints.nodes.size(), kIdentityMatrix);
  if (skin.inverseBindMatrices < 0) return true;
  std::vector<double> values;
  std::string problem;
  if (!readAccessor(build.document, skin.inverseBindMatrices, 16, values, problem) ||
      values.size() < 16 * joints.nodes.size()) {
    build.report.error("bad-accessor", what + "'s inverse bind matrices: " +
                                           (problem.empty() ? "too few" : problem));
    return false;
  }
  for (std::size_t j = 0; j < joints.nodes.size(); ++j) {
    std::copy(values.begin() + static_cast<std::ptrdiff_t>(16 * j),
              values.begin() + static_cast<std::ptrdiff_t>(16 * j + 16),
              joints.inverseBind[j].begin());
  }
  return true;
}

// Refuses morph targets and every mode but triangle lists, except the points that this tool's
// export wrote for a chunk model without faces: those come back as that vertex list.
bool readPrimitiveMode(MeshBuild& build, const tinygltf::Mesh& mesh,
                       const tinygltf::Primitive& primitive, bool skinned, const std::string& where,
                       PrimitiveGeometry& geometry) {
  if (!primitive.targets.empty()) {
    build.report.error("morph-targets", where +
                                            " has morph targets, which the host's rigid "
                                            "chunk models cannot hold");
    return false;
  }
  geometry.vertexList = primitive.mode == TINYGLTF_MODE_POINTS && !skinned &&
                        mesh.extras.IsObject() && mesh.extras.Has("tovik_vertex_list") &&
                        mesh.extras.Get("tovik_vertex_list").IsBool() &&
                        mesh.extras.Get("tovik_vertex_list").Get<bool>();
  if (primitive.mode != TINYGLTF_MODE_TRIANGLES && !geometry.vertexList) {
    build.report.error("not-triangles", where + " is drawn in mode " +
                                            std::to_string(primitive.mode) +
                                            "; only triangle lists (mode 4) are imported");
    return false;
  }
  return true;
}

// Plain float positions and normals, all of them usable, are read where they lie; any other
// primitive goes the long way, which also finds and reports what is wrong.
bool readPositions(MeshBuild& build, bool skinned, const std::string& where,
                   PrimitiveGeometry& geometry) {
  const tinygltf::Model& document = build.document;
  geometry.direct =
      !skinned && geometry.normalAccessor >= 0 &&
      floatElements(document, geometry.positionAccessor, 3, geometry.directPositions) &&
      floatElements(document, geometry.normalAccessor, 3, geometry.directNormals) &&
      geometry.directNormals.count == geometry.directPositions.count &&
      allFinite(geometry.directPositions) && allUsableNormals(geometry.directNormals);
  std::string problem;
  if (!geometry.direct &&
      !readAccessor(document, geometry.positionAccessor, 3, geometry.positions, problem)) {
    build.report.error("bad-accessor", where + ": " + problem);
    return false;
  }
  for (double value : geometry.positions) {
    if (!std::isfinite(value)) {
      build.report.error("bad-accessor", where + " has a vertex position that is not finite");
      return false;
    }
  }
  geometry.vertexCount =
      geometry.direct ? geometry.directPositions.count : geometry.positions.size() / 3;
  return true;
}

// The primitive's indices (its vertices in order when it has none), whole triangles only.
bool readTriangleIndices(MeshBuild& build, const tinygltf::Primitive& primitive,
                         const std::string& where, PrimitiveGeometry& geometry) {
  std::vector<uint32_t>& indices = geometry.indices;
  const std::size_t vertexCount = geometry.vertexCount;
  if (geometry.vertexList) {
    // No triangles: the indices stay empty.
  } else if (primitive.indices >= 0) {
    std::string problem;
    if (!readIndices(build.document, primitive.indices, indices, problem)) {
      build.report.error("bad-accessor", where + ": " + problem);
      return false;
    }
  } else {
    indices.resize(vertexCount);
    for (std::size_t i = 0; i < vertexCount; ++i) indices[i] = static_cast<uint32_t>(i);
  }
  indices.resize(indices.size() - indices.size() % 3);
  for (uint32_t index : indices) {
    if (index >= vertexCount) {
      build.report.error("bad-accessor", where + " has an index (" + std::to_string(index) +
                                             ") past its " + std::to_string(vertexCount) +
                                             " vertices");
      return false;
    }
  }
  return true;
}

// The long way's normals: as given where usable, else computed from the triangles.
bool readNormals(MeshBuild& build, const std::string& where, PrimitiveGeometry& geometry) {
  if (geometry.direct) return true;  // read where they lie, vertex by vertex
  std::vector<double>& normals = geometry.normals;
  if (geometry.normalAccessor < 0) {
    normals = computedNormals(geometry.positions, geometry.indices);
    ++build.counts.computedNormalPrimitives;
    return true;
  }
  std::string problem;
  if (!readAccessor(build.document, geometry.normalAccessor, 3, normals, problem) ||
      normals.size() != geometry.positions.size()) {
    build.report.error("bad-accessor",
                       where + " normals: " + (problem.empty() ? "not one per vertex" : problem));
    return false;
  }
  // A normal that is not finite, or of no length, is computed from the triangles.
  std::vector<double> computed;
  for (std::size_t v = 0; v < geometry.vertexCount; ++v) {
    const Vec3 normal{normals[3 * v], normals[3 * v + 1], normals[3 * v + 2]};
    if (std::isfinite(normal[0]) && std::isfinite(normal[1]) && std::isfinite(normal[2]) &&
        length(normal) > 0) {
      continue;
    }
    if (computed.empty()) computed = computedNormals(geometry.positions, geometry.indices);
    for (std::size_t c = 0; c < 3; ++c) normals[3 * v + c] = computed[3 * v + c];
    ++build.counts.replacedNormals;
  }
  return true;
}

// What the primitive carries that the host's chunk models drop, counted for the report.
void countDropped(Counts& counts, const tinygltf::Primitive& primitive,
                  const PrimitiveGeometry& geometry) {
  if (geometry.vertexList) ++counts.vertexLists;
  for (const auto& [name, index] : primitive.attributes) {
    (void)index;
    if (name.rfind("TEXCOORD_", 0) == 0) {
      ++counts.uvPrimitives;
      break;
    }
  }
  if (attributeOf(primitive, "COLOR_0") >= 0) ++counts.colourPrimitives;
  if (primitive.material >= 0) counts.materials.insert(primitive.material);
}

// The primitive's vertices into the node's own mesh (once per vertex block: a node whose
// primitives share their accessors shares their vertices) and its triangles after them.
void addRigidPrimitive(MeshBuild& build, std::size_t at, const PrimitiveGeometry& geometry,
                       const Colour& colour) {
  Mesh& target = ownMesh(build.scene.nodes[at]);
  const auto key = std::make_tuple(geometry.positionAccessor, geometry.normalAccessor, at);
  auto block = build.blocks.find(key);
  if (block == build.blocks.end() || geometry.normalAccessor < 0) {
    std::vector<refhost::ChunkVertex>& vertices = target.vertices;
    const auto first = static_cast<uint32_t>(vertices.size());
    makeRoom(vertices, geometry.vertexCount);
    if (geometry.direct) {
      addPlainVertices(vertices, geometry.directPositions, geometry.directNormals);
    } else {
      const std::vector<double>& positions = geometry.positions;
      const std::vector<double>& normals = geometry.normals;
      for (std::size_t v = 0; v < geometry.vertexCount; ++v) {
        addChunkVertex(vertices, {positions[3 * v], positions[3 * v + 1], positions[3 * v + 2]},
                       {normals[3 * v], normals[3 * v + 1], normals[3 * v + 2]});
      }
    }
    block = build.blocks.insert_or_assign(key, first).first;
  }
  const std::vector<uint32_t>& indices = geometry.indices;
  if (indices.empty()) return;
  std::vector<Triangle>& triangles = groupOf(target, colour).triangles;
  const uint32_t base = block->second;
  const std::size_t firstTriangle = triangles.size();
  triangles.resize(firstTriangle + indices.size() / 3);  // grows as makeRoom does
  Triangle* out = triangles.data() + firstTriangle;
  for (std::size_t t = 0; t < indices.size(); t += 3, ++out) {
    (*out)[0] = base + indices[t];  // field by field, as addChunkVertex
    (*out)[1] = base + indices[t + 1];
    (*out)[2] = base + indices[t + 2];
  }
}

// The primitive's four joints and weights per vertex, each joint one of the skin's; the
// vertices whose largest weight is below 0.9 are counted.
bool readSkinWeights(MeshBuild& build, const tinygltf::Primitive& primitive, const SkinJoints& skin,
                     const std::string& where, std::size_t vertexCount, std::vector<double>& joints,
                     std::vector<double>& weights) {
  const int jointAccessor = attributeOf(primitive, "JOINTS_0");
  const int weightAccessor = attributeOf(primitive, "WEIGHTS_0");
  std::string problem;
  if (jointAccessor < 0 || weightAccessor < 0 ||
      !readAccessor(build.document, jointAccessor, 4, joints, problem) ||
      !readAccessor(build.document, weightAccessor, 4, weights, problem) ||
      joints.size() != 4 * vertexCount || weights.size() != 4 * vertexCount) {
    build.report.error("bad-skin", where + " is skinned without usable JOINTS_0 and WEIGHTS_0" +
                                       (problem.empty() ? "" : ": " + problem));
    return false;
  }
  if (attributeOf(primitive, "JOINTS_1") >= 0) ++build.counts.extraInfluencePrimitives;
  for (double joint : joints) {
    if (!(joint >= 0) || joint >= static_cast<double>(skin.nodes.size())) {
      build.report.error("bad-skin", where + " names a joint past its skin's " +
                                         std::to_string(skin.nodes.size()));
      return false;
    }
  }
  for (std::size_t v = 0; v < vertexCount; ++v) {
    double largest = 0;
    double sum = 0;
    for (int k = 0; k < 4; ++k) {
      largest = std::max(largest, weights[4 * v + static_cast<std::size_t>(k)]);
      sum += weights[4 * v + static_cast<std::size_t>(k)];
    }
    ++build.counts.skinnedVertices;
    if (!(sum > 0) || largest / sum < 0.9) ++build.counts.lowWeightVertices;
  }
  return true;
}

// The joint that weighs most on the triangle's three vertices.
std::size_t heaviestJoint(const std::vector<uint32_t>& indices, std::size_t t,
                          const std::vector<double>& joints, const std::vector<double>& weights) {
  std::map<std::size_t, double> weight;
  for (int k = 0; k < 3; ++k) {
    const std::size_t v = indices[t + static_cast<std::size_t>(k)];
    for (int i = 0; i < 4; ++i) {
      weight[static_cast<std::size_t>(joints[4 * v + static_cast<std::size_t>(i)])] +=
          weights[4 * v + static_cast<std::size_t>(i)];
    }
  }
  std::size_t joint = 0;
  double best = -1;
  for (const auto& [candidate, total] : weight) {
    if (total > best) {
      best = total;
      joint = candidate;
    }
  }
  return joint;
}

// Skinned: each triangle goes whole to the joint that weighs most on its three vertices, its
// vertices into that joint's space.
bool addSkinnedPrimitive(MeshBuild& build, const tinygltf::Primitive& primitive,
                         const PrimitiveGeometry& geometry, const SkinJoints& skin,
                         const std::string& where, const Colour& colour) {
  std::vector<double> joints;
  std::vector<double> weights;
  if (!readSkinWeights(build, primitive, skin, where, geometry.vertexCount, joints, weights)) {
    return false;
  }
  const std::vector<double>& positions = geometry.positions;
  const std::vector<double>& normals = geometry.normals;
  const std::vector<uint32_t>& indices = geometry.indices;
  // Per joint: source vertex -> vertex of that joint's mesh.
  std::map<std::size_t, std::map<uint32_t, uint32_t>> copied;
  std::map<std::size_t, std::vector<Triangle>> byJoint;
  for (std::size_t t = 0; t < indices.size(); t += 3) {
    const std::size_t joint = heaviestJoint(indices, t, joints, weights);
    const std::size_t target = skin.nodes[joint];
    Mesh& part = ownMesh(build.scene.nodes[target]);
    Triangle triangle;
    for (int k = 0; k < 3; ++k) {
      const uint32_t v = indices[t + static_cast<std::size_t>(k)];
      auto [entry, inserted] =
          copied[joint].try_emplace(v, static_cast<uint32_t>(part.vertices.size()));
      if (inserted) {
        const Mat4& inverseBind = skin.inverseBind[joint];
        const Vec3 position = transformPoint(
            inverseBind, {positions[3 * v], positions[3 * v + 1], positions[3 * v + 2]});
        const Vec3 normal =
            transformNormal(inverseBind, {normals[3 * v], normals[3 * v + 1], normals[3 * v + 2]});
        addChunkVertex(part.vertices, position, normal);
      }
      triangle[static_cast<std::size_t>(k)] = entry->second;
    }
    byJoint[target].push_back(triangle);
  }
  for (auto& [target, triangles] : byJoint) {
    addTriangles(ownMesh(build.scene.nodes[target]), colour, std::move(triangles));
  }
  return true;
}

// One primitive of node `at`'s mesh, read, checked and added. False when refused.
bool addPrimitive(MeshBuild& build, std::size_t at, const tinygltf::Mesh& mesh, std::size_t p,
                  const SkinJoints* skin, const std::string& what) {
  const tinygltf::Primitive& primitive = mesh.primitives[p];
  const std::string where =
      what + " (mesh \"" + mesh.name + "\", primitive " + std::to_string(p) + ")";
  const bool skinned = skin != nullptr;
  PrimitiveGeometry geometry;
  if (!readPrimitiveMode(build, mesh, primitive, skinned, where, geometry)) return false;
  geometry.positionAccessor = attributeOf(primitive, "POSITION");
  if (geometry.positionAccessor < 0) {
    build.report.warning("no-positions", where + " has no POSITION attribute; skipped");
    return true;
  }
  geometry.normalAccessor = attributeOf(primitive, "NORMAL");
  if (!readPositions(build, skinned, where, geometry) ||
      !readTriangleIndices(build, primitive, where, geometry) ||
      !readNormals(build, where, geometry)) {
    return false;
  }
  countDropped(build.counts, primitive, geometry);
  const Colour colour = baseColour(build.document, primitive.material);
  if (!skinned) {
    addRigidPrimitive(build, at, geometry, colour);
    return true;
  }
  return addSkinnedPrimitive(build, primitive, geometry, *skin, where, colour);
}

// Node `at`'s glTF mesh into the scene: shared with the nodes that instance the same mesh, or
// built primitive by primitive (a skinned one into its joints' meshes). False when refused.
bool addNodeMesh(MeshBuild& build, std::size_t at) {
  const tinygltf::Model& document = build.document;
  WorkNode& node = build.scene.nodes[at];
  const tinygltf::Node& source = document.nodes[static_cast<std::size_t>(node.source)];
  const std::string what = "node \"" + node.name + "\"";
  if (static_cast<std::size_t>(source.mesh) >= document.meshes.size()) {
    build.report.error(
        "bad-mesh", what + " names mesh " + std::to_string(source.mesh) + ", which does not exist");
    return false;
  }
  // Only a node without skin parts of its own so far holds exactly its glTF mesh.
  const bool alone = source.skin < 0 && !node.mesh;
  if (alone) {
    const auto built = build.instanced.find(source.mesh);
    if (built != build.instanced.end()) {
      node.mesh = built->second;
      return true;
    }
  }
  const tinygltf::Mesh& mesh = document.meshes[static_cast<std::size_t>(source.mesh)];
  // glTF requires at least one primitive; the parser leaves none where the member was damaged.
  if (mesh.primitives.empty()) {
    build.report.error("bad-mesh", what + "'s mesh \"" + mesh.name +
                                       "\" has no primitives (glTF 2.0 asks for a list of at "
                                       "least one)");
    return false;
  }
  SkinJoints joints;
  const SkinJoints* skin = nullptr;
  if (source.skin >= 0 && static_cast<std::size_t>(source.skin) < document.skins.size()) {
    if (!readSkinJoints(build, document.skins[static_cast<std::size_t>(source.skin)], what,
                        joints)) {
      return false;
    }
    if (!joints.nodes.empty()) skin = &joints;
  }
  for (std::size_t p = 0; p < mesh.primitives.size(); ++p) {
    if (!addPrimitive(build, at, mesh, p, skin, what)) return false;
  }
  if (alone && node.mesh) build.instanced.emplace(source.mesh, node.mesh);
  return true;
}

// The number of the used materials that name a texture.
std::size_t texturedMaterialCount(const tinygltf::Model& document, const std::set<int>& used) {
  std::size_t textured = 0;
  for (int index : used) {
    if (static_cast<std::size_t>(index) >= document.materials.size()) continue;
    const tinygltf::Material& material = document.materials[static_cast<std::size_t>(index)];
    if (material.pbrMetallicRoughness.baseColorTexture.index >= 0 ||
        material.normalTexture.index >= 0 || material.emissiveTexture.index >= 0 ||
        material.occlusionTexture.index >= 0 ||
        material.pbrMetallicRoughness.metallicRoughnessTexture.index >= 0) {
      ++textured;
    }
  }
  return textured;
}

// Every loss of the meshes, counted once for the whole scene.
void reportMeshLosses(const tinygltf::Model& document, const Counts& counts, Report& report) {
  if (counts.lowWeightVertices > 0) {
    report.warning("skin-weights",
                   std::to_string(counts.lowWeightVertices) + " of " +
                       std::to_string(counts.skinnedVertices) +
                       " skinned vertices have a largest weight below 0.9; each triangle "
                       "follows the one joint that weighs most on it");
  }
  if (counts.extraInfluencePrimitives > 0) {
    report.warning("skin-influences", std::to_string(counts.extraInfluencePrimitives) +
                                          " primitive(s) have more than four influences per "
                                          "vertex; JOINTS_1 and WEIGHTS_1 are ignored");
  }
  const std::size_t texturedMaterials = texturedMaterialCount(document, counts.materials);
  if (!document.textures.empty() || texturedMaterials > 0) {
    report.warning("textures-dropped",
                   std::to_string(document.textures.size()) + " texture(s) dropped (" +
                       std::to_string(texturedMaterials) +
                       " material(s) used them): the host draws one colour per face chunk");
  }
  if (counts.uvPrimitives > 0) {
    report.warning("uvs-dropped", std::to_string(counts.uvPrimitives) +
                                      " primitive(s) carry texture coordinates, dropped");
  }
  if (counts.colourPrimitives > 0) {
    report.warning("vertex-colours-dropped",
                   std::to_string(counts.colourPrimitives) +
                       " primitive(s) carry vertex colours, dropped (the material's base colour "
                       "is kept)");
  }
  if (!counts.materials.empty()) {
    report.warning("materials-dropped",
                   std::to_string(counts.materials.size()) +
                       " material(s) reduced to their base colour, kept as the face colour");
  }
  if (counts.replacedNormals > 0) {
    report.warning("normals-replaced", std::to_string(counts.replacedNormals) +
                                           " normal(s) not finite or of no length; computed from "
                                           "the triangles instead");
  }
  if (counts.vertexLists > 0) {
    report.note("vertex-lists", std::to_string(counts.vertexLists) +
                                    " primitive(s) of points are vertex lists without faces, "
                                    "kept as they are");
  }
  if (counts.computedNormalPrimitives > 0) {
    report.note("normals-computed", std::to_string(counts.computedNormalPrimitives) +
                                        " primitive(s) have no normals; computed from the "
                                        "triangles");
  }
}

}  // namespace

Mesh& ownMesh(WorkNode& node) {
  if (!node.mesh) {
    node.mesh = std::make_shared<Mesh>();
  } else if (node.mesh.use_count() > 1) {
    node.mesh = std::make_shared<Mesh>(*node.mesh);
  }
  return *node.mesh;
}

bool buildMeshes(const tinygltf::Model& document, WorkScene& scene, Report& report) {
  MeshBuild build{document, scene, report, {}, {}, {}};
  const std::size_t nodeCount = scene.nodes.size();
  for (std::size_t at = 0; at < nodeCount; ++at) {
    const int source = scene.nodes[at].source;
    if (source < 0 || document.nodes[static_cast<std::size_t>(source)].mesh < 0) continue;
    if (!addNodeMesh(build, at)) return false;
  }
  reportMeshLosses(document, build.counts, report);
  return true;
}

}  // namespace tovik::interchange
