// Import of meshes: triangles and their vertices into each node's chunk-model mesh, a skinned
// mesh read as a smooth skin (attachSkins gives it a closing node, or splits it rigidly), base
// colours kept as face colours; every other part of a material is dropped and counted.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

#include "conventions/texture_lists.hpp"
#include "interchange/gltf_reading.hpp"
#include "interchange/import_scene.hpp"
#include "interchange/scene_limits.hpp"

namespace tovik::interchange {
namespace {

// Room for `extra` more elements in one step (at least doubling, as growth does), rather than
// through a copy of the whole list at every doubling on the way.
template <typename T>
void makeRoom(std::vector<T>& list, std::size_t extra) {
  // With 100 elements in a capacity of 100 and 10 more to come, 200 are reserved and not 110.
  // Reserving the exact size each time would copy the whole list again for every primitive added.
  if (list.size() + extra > list.capacity()) {
    list.reserve(std::max(list.size() + extra, 2 * list.capacity()));
  }
}

// The mesh's last face group if it draws as `look` does, else a new one.
FaceGroup& groupOf(Mesh& mesh, const FaceGroup& look) {
  if (mesh.groups.empty() || mesh.groups.back().colour != look.colour ||
      mesh.groups.back().texture != look.texture || mesh.groups.back().wrapU != look.wrapU ||
      mesh.groups.back().wrapV != look.wrapV) {
    FaceGroup group = look;
    group.triangles.clear();
    mesh.groups.push_back(std::move(group));
  }
  return mesh.groups.back();
}

void addTriangles(Mesh& mesh, const FaceGroup& look, const std::vector<Triangle>& triangles) {
  if (triangles.empty()) return;
  auto& target = groupOf(mesh, look).triangles;
  target.insert(target.end(), triangles.begin(), triangles.end());
}

// Area-weighted vertex normals of the triangles that use each vertex.
std::vector<double> computedNormals(const std::vector<double>& positions,
                                    const std::vector<uint32_t>& indices) {
  // Positions and normals are flat lists of three numbers per vertex. The indices are used
  // unchecked, so the caller must have tested them against the vertex count.
  std::vector<double> normals(positions.size(), 0.0);
  for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
    Vec3 corner[3];
    for (int k = 0; k < 3; ++k) {
      const std::size_t v = indices[t + static_cast<std::size_t>(k)];
      corner[k] = {positions[3 * v], positions[3 * v + 1], positions[3 * v + 2]};
    }
    // The cross product's length is twice the triangle's area. Adding it without normalizing is
    // what gives large faces more weight. The corners (0,0,0), (1,0,0), (0,1,0) give (0,0,1), so
    // the order of the corners decides the side.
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
  // A length off by 1e-6 has a square off by about 2e-6. Below 1.9e-6 the normal is accepted and
  // above 2.1e-6 refused without a root; only the narrow band between is measured exactly. NaN
  // fails both comparisons and is refused.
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
  // A normal of any other length is brought to unit length first, as happens to those turned by a
  // joint's matrix that also scales.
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
  const std::size_t count = positions.count;
  vertices.resize(first + count);
  refhost::ChunkVertex* out = vertices.data() + first;
  // In locals: a vertex written could otherwise be where the views lie, to be read again each
  // time.
  const unsigned char* const positionAt = positions.first;
  const unsigned char* const normalAt = normals.first;
  const std::size_t positionStride = positions.stride;
  const std::size_t normalStride = normals.stride;
  for (std::size_t v = 0; v < count; ++v) {
    std::memcpy(&out[v].position, positionAt + positionStride * v, sizeof out[v].position);
    float given[3];
    std::memcpy(given, normalAt + normalStride * v, sizeof given);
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

// Element `v`'s three floats in a vector's first three lanes. Every element but the last is
// loaded 16 bytes at once (its fourth float is the start of the next element, at least 12 bytes
// on); the last one in two parts, never past its own bytes.
__m128 elementLanes(const FloatElements& elements, std::size_t v) {
  const auto* at = reinterpret_cast<const float*>(elements.first + elements.stride * v);
  if (v + 1 < elements.count) return _mm_loadu_ps(at);
  const __m128 xy = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(at));
  return _mm_movelh_ps(xy, _mm_load_ss(at + 2));
}

// True when every position is finite, with their extremes per component, in one pass over
// the elements where they lie. In vector registers: 32-bit x86 has eight, too few for nine
// scalar sums and extremes, which then go through the stack at every vertex.
bool finiteExtremes(const FloatElements& positions, float low[3], float high[3]) {
  __m128 least = _mm_set1_ps(INFINITY);
  __m128 greatest = _mm_set1_ps(-INFINITY);
  // x - x is 0 for a finite x and NaN for a NaN or an infinity, and a NaN stays in the sum:
  // no branch in the loop. The fourth lane holds whatever follows each element, and is not read.
  __m128 sum = _mm_setzero_ps();
  for (std::size_t v = 0; v < positions.count; ++v) {
    const __m128 p = elementLanes(positions, v);
    sum = _mm_add_ps(sum, _mm_sub_ps(p, p));
    least = _mm_min_ps(p, least);        // p < least ? p : least, lane by lane
    greatest = _mm_max_ps(p, greatest);  // p > greatest ? p : greatest
  }
  float lanes[4];
  _mm_storeu_ps(lanes, least);
  std::copy(lanes, lanes + 3, low);
  _mm_storeu_ps(lanes, greatest);
  std::copy(lanes, lanes + 3, high);
  _mm_storeu_ps(lanes, sum);
  return lanes[0] == 0 && lanes[1] == 0 && lanes[2] == 0;
}

// No normal that the import would replace: each finite and of some length. For finite floats,
// a length above 0 is a component other than 0 (the least square of one, in double, is 2e-90).
bool allUsableNormals(const FloatElements& normals) {
  const __m128 zero = _mm_setzero_ps();
  for (std::size_t v = 0; v < normals.count; ++v) {
    const __m128 n = elementLanes(normals, v);
    const int finite = _mm_movemask_ps(_mm_cmpeq_ps(_mm_sub_ps(n, n), zero)) & 7;
    const int zeros = _mm_movemask_ps(_mm_cmpeq_ps(n, zero)) & 7;
    if (finite != 7 || zeros == 7) return false;
  }
  return true;
}

struct Counts {
  std::size_t uvPrimitives = 0;
  std::size_t colourPrimitives = 0;
  std::size_t untexturedPrimitives = 0;
  std::size_t wrongBounds = 0;
  std::string firstWrongBounds;
  std::size_t computedNormalPrimitives = 0;
  std::size_t extraInfluenceVertices = 0;
  std::size_t unweightedVertices = 0;
  std::size_t vertexLists = 0;
  std::size_t replacedNormals = 0;
  // A set, so a material used by several primitives counts once.
  std::set<int> materials;
};

// What the stages of buildMeshes share across the scene's nodes.
struct MeshBuild {
  const tinygltf::Model& document;
  WorkScene& scene;
  Report& report;
  MaterialLooks looks;
  Counts counts;
  // A vertex block already copied: (position accessor, normal accessor, texture coordinate
  // accessor, node) -> first vertex.
  std::map<std::tuple<int, int, int, std::size_t>, uint32_t> blocks;
  // The rigid mesh that a glTF mesh became at the first node that holds it alone; the other
  // nodes that instance it share it, as the host's nodes may share one chunk model.
  std::map<int, std::shared_ptr<Mesh>> instanced;
  std::set<int> boundsChecked;  // position accessors whose declared bounds were compared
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
  // A plain primitive's indices where they lie, every one checked to name a vertex: then
  // `indices` stays empty.
  bool directTriangles = false;
  IndexElements directIndices;
  std::size_t vertexCount = 0;
  int coordinateAccessor = -1;
  std::vector<TextureCoordinate> coordinates;  // empty, or one per vertex when textured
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
  float low[3];
  float high[3];
  const bool plain =
      floatElements(document, geometry.positionAccessor, 3, geometry.directPositions);
  const bool finite = plain && finiteExtremes(geometry.directPositions, low, high);
  // The declared bounds, once per accessor, against the extremes just found (an accessor of
  // other than plain floats has none that could disagree at float precision).
  if (build.boundsChecked.insert(geometry.positionAccessor).second) {
    const std::string problem =
        finite && geometry.directPositions.count > 0
            ? declaredBoundsProblem(document, geometry.positionAccessor, low, high, 3)
            : "";
    if (!problem.empty() && build.counts.wrongBounds++ == 0)
      build.counts.firstWrongBounds = problem;
  }
  geometry.direct = !skinned && geometry.normalAccessor >= 0 && finite &&
                    floatElements(document, geometry.normalAccessor, 3, geometry.directNormals) &&
                    geometry.directNormals.count == geometry.directPositions.count &&
                    allUsableNormals(geometry.directNormals);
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

// The largest of the indices (0 for none), over tightly packed ones in a loop the compiler
// puts in vector registers.
template <typename Index>
uint32_t largestIndexOf(const IndexElements& indices) {
  if (indices.stride == sizeof(Index)) {
    Index largest = 0;
    for (std::size_t i = 0; i < indices.count; ++i) {
      Index index;
      std::memcpy(&index, indices.first + sizeof(Index) * i, sizeof index);
      largest = std::max(largest, index);
    }
    return largest;
  }
  uint32_t largest = 0;
  for (std::size_t i = 0; i < indices.count; ++i) {
    Index index;
    std::memcpy(&index, indices.first + indices.stride * i, sizeof index);
    largest = std::max<uint32_t>(largest, index);
  }
  return largest;
}

uint32_t largestIndex(const IndexElements& indices) {
  return indices.size == 1   ? largestIndexOf<uint8_t>(indices)
         : indices.size == 2 ? largestIndexOf<uint16_t>(indices)
                             : largestIndexOf<uint32_t>(indices);
}

// The triangles of indices where they lie, each index past `base`: as one run of corners, which
// for tightly packed indices the compiler puts in vector registers.
static_assert(sizeof(Triangle) == 3 * sizeof(uint32_t));
template <typename Index>
void addIndexedTriangles(const IndexElements& indices, uint32_t base, Triangle* out) {
  uint32_t* corner = out->data();
  // In locals: the corners written could otherwise be the count, to be read again each time.
  const unsigned char* const first = indices.first;
  const std::size_t count = indices.count;
  const std::size_t stride = indices.stride;
  if (stride == sizeof(Index)) {
    for (std::size_t i = 0; i < count; ++i) {
      Index index;
      std::memcpy(&index, first + sizeof(Index) * i, sizeof index);
      corner[i] = base + index;
    }
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    Index index;
    std::memcpy(&index, first + stride * i, sizeof index);
    corner[i] = base + index;
  }
}

// The primitive's indices (its vertices in order when it has none), whole triangles only.
bool readTriangleIndices(MeshBuild& build, const tinygltf::Primitive& primitive,
                         const std::string& where, PrimitiveGeometry& geometry) {
  std::vector<uint32_t>& indices = geometry.indices;
  const std::size_t vertexCount = geometry.vertexCount;
  if (geometry.vertexList) {
    // No triangles: the indices stay empty.
  } else if (primitive.indices >= 0 && geometry.direct &&
             indexElements(build.document, primitive.indices, geometry.directIndices) &&
             (geometry.directIndices.count < 3 ||
              largestIndex(geometry.directIndices) < vertexCount)) {
    // A plain primitive's, as its vertices: read where they lie, without a list between.
    // (One past the vertices takes the long way below, which reports it.)
    geometry.directIndices.count -= geometry.directIndices.count % 3;
    geometry.directTriangles = true;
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
    if (name.rfind("TEXCOORD_", 0) == 0 && geometry.coordinates.empty()) {
      ++counts.uvPrimitives;
      break;
    }
  }
  if (primitive.material >= 0) counts.materials.insert(primitive.material);
}

// The texture coordinates a textured look reads, through its transform; false (the primitive
// drawn untextured, counted) when the primitive has none usable.
bool readCoordinates(MeshBuild& build, const tinygltf::Primitive& primitive,
                     const MaterialLook& look, PrimitiveGeometry& geometry) {
  geometry.coordinateAccessor =
      attributeOf(primitive, ("TEXCOORD_" + std::to_string(look.texCoord)).c_str());
  std::vector<double> values;
  std::string problem;
  if (geometry.coordinateAccessor < 0 ||
      !readAccessor(build.document, geometry.coordinateAccessor, 2, values, problem) ||
      values.size() != 2 * geometry.vertexCount) {
    ++build.counts.untexturedPrimitives;
    geometry.coordinateAccessor = -1;
    return false;
  }
  const auto& m = look.uvTransform;
  geometry.coordinates.resize(geometry.vertexCount);
  for (std::size_t v = 0; v < geometry.vertexCount; ++v) {
    const double u = values[2 * v];
    const double w = values[2 * v + 1];
    const double tu = m[0] * u + m[1] * w + m[2];
    const double tv = m[3] * u + m[4] * w + m[5];
    geometry.coordinates[v] = {static_cast<float>(std::isfinite(tu) ? tu : 0),
                               static_cast<float>(std::isfinite(tv) ? tv : 0)};
  }
  return true;
}

// The primitive's vertex colours (COLOR_0) averaged in linear light: the host has no colour per
// vertex, so they multiply into the face colour. (1, 1, 1) without them.
Vec3 averageVertexColour(MeshBuild& build, const tinygltf::Primitive& primitive) {
  const int accessor = attributeOf(primitive, "COLOR_0");
  if (accessor < 0 || static_cast<std::size_t>(accessor) >= build.document.accessors.size()) {
    return {1, 1, 1};
  }
  const int components =
      componentsOf(build.document.accessors[static_cast<std::size_t>(accessor)].type);
  std::vector<double> values;
  std::string problem;
  if ((components != 3 && components != 4) ||
      !readAccessor(build.document, accessor, components, values, problem) || values.empty()) {
    return {1, 1, 1};
  }
  Vec3 sum{0, 0, 0};
  const std::size_t count = values.size() / static_cast<std::size_t>(components);
  for (std::size_t v = 0; v < count; ++v) {
    for (std::size_t c = 0; c < 3; ++c) {
      const double value = values[v * static_cast<std::size_t>(components) + c];
      sum[c] += std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 1.0;
    }
  }
  ++build.counts.colourPrimitives;
  return scaled(sum, 1.0 / static_cast<double>(count));
}

// The primitive's vertices into the node's own mesh (once per vertex block: a node whose
// primitives share their accessors shares their vertices) and its triangles after them.
void addRigidPrimitive(MeshBuild& build, std::size_t at, const PrimitiveGeometry& geometry,
                       const FaceGroup& look) {
  Mesh& target = ownMesh(build.scene.nodes[at]);
  const auto key = std::make_tuple(geometry.positionAccessor, geometry.normalAccessor,
                                   geometry.coordinateAccessor, at);
  auto block = build.blocks.find(key);
  if (block == build.blocks.end() || geometry.normalAccessor < 0) {
    std::vector<refhost::ChunkVertex>& vertices = target.vertices;
    const auto first = static_cast<uint32_t>(vertices.size());
    // Texture coordinates, once any primitive of the mesh has them, for every vertex.
    if (!geometry.coordinates.empty() || !target.textureCoordinates.empty()) {
      target.textureCoordinates.resize(first, TextureCoordinate{0, 0});
      if (geometry.coordinates.empty()) {
        target.textureCoordinates.resize(first + geometry.vertexCount, TextureCoordinate{0, 0});
      } else {
        target.textureCoordinates.insert(target.textureCoordinates.end(),
                                         geometry.coordinates.begin(), geometry.coordinates.end());
      }
    }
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
  const std::size_t count = geometry.directTriangles ? geometry.directIndices.count : indices.size();
  if (count == 0) return;
  std::vector<Triangle>& triangles = groupOf(target, look).triangles;
  const uint32_t base = block->second;
  const std::size_t firstTriangle = triangles.size();
  triangles.resize(firstTriangle + count / 3);  // grows as makeRoom does
  Triangle* out = triangles.data() + firstTriangle;
  if (geometry.directTriangles) {
    const IndexElements& direct = geometry.directIndices;
    if (direct.size == 1) addIndexedTriangles<uint8_t>(direct, base, out);
    if (direct.size == 2) addIndexedTriangles<uint16_t>(direct, base, out);
    if (direct.size == 4) addIndexedTriangles<uint32_t>(direct, base, out);
    return;
  }
  for (std::size_t t = 0; t < indices.size(); t += 3, ++out) {
    (*out)[0] = base + indices[t];  // field by field, as addChunkVertex
    (*out)[1] = base + indices[t + 1];
    (*out)[2] = base + indices[t + 2];
  }
}

// The primitive's joints and weights (JOINTS_0/WEIGHTS_0 and, where given, JOINTS_1/WEIGHTS_1)
// as the four largest influences per vertex, renormalised; each joint one of the skin's.
bool readSkinWeights(MeshBuild& build, const tinygltf::Primitive& primitive, const SkinJoints& skin,
                     const std::string& where, std::size_t vertexCount, WorkSkin& out) {
  std::vector<double> joints[2];
  std::vector<double> weights[2];
  std::size_t sets = 0;
  for (; sets < 2; ++sets) {
    const std::string number = std::to_string(sets);
    const int jointAccessor = attributeOf(primitive, ("JOINTS_" + number).c_str());
    const int weightAccessor = attributeOf(primitive, ("WEIGHTS_" + number).c_str());
    if (sets > 0 && jointAccessor < 0 && weightAccessor < 0) break;
    std::string problem;
    if (jointAccessor < 0 || weightAccessor < 0 ||
        !readAccessor(build.document, jointAccessor, 4, joints[sets], problem) ||
        !readAccessor(build.document, weightAccessor, 4, weights[sets], problem) ||
        joints[sets].size() != 4 * vertexCount || weights[sets].size() != 4 * vertexCount) {
      build.report.error("bad-skin", where + " is skinned without usable JOINTS_" + number +
                                         " and WEIGHTS_" + number +
                                         (problem.empty() ? "" : ": " + problem));
      return false;
    }
    for (double joint : joints[sets]) {
      if (!(joint >= 0) || joint >= static_cast<double>(skin.nodes.size())) {
        build.report.error("bad-skin", where + " names a joint past its skin's " +
                                           std::to_string(skin.nodes.size()));
        return false;
      }
    }
  }
  for (std::size_t v = 0; v < vertexCount; ++v) {
    // (weight, joint) pairs, a joint named twice taken once with its weights summed.
    std::array<std::pair<double, int>, 8> pairs{};
    std::size_t used = 0;
    for (std::size_t set = 0; set < sets; ++set) {
      for (std::size_t k = 0; k < 4; ++k) {
        const double weight = weights[set][4 * v + k];
        if (!(weight > 0) || !std::isfinite(weight)) continue;
        const int joint = static_cast<int>(joints[set][4 * v + k]);
        std::size_t i = 0;
        while (i < used && pairs[i].second != joint) ++i;
        if (i == used) pairs[used++] = {0.0, joint};
        pairs[i].first += weight;
      }
    }
    // Largest first, by insertion (at most eight): equal weights keep the order given.
    for (std::size_t i = 1; i < used; ++i) {
      for (std::size_t j = i; j > 0 && pairs[j].first > pairs[j - 1].first; --j) {
        std::swap(pairs[j], pairs[j - 1]);
      }
    }
    if (used > refhost::kMaxInfluences) ++build.counts.extraInfluenceVertices;
    used = std::min<std::size_t>(used, refhost::kMaxInfluences);
    double sum = 0;
    for (std::size_t i = 0; i < used; ++i) sum += pairs[i].first;
    std::array<int, 4> vertexJoints{-1, -1, -1, -1};
    std::array<double, 4> vertexWeights{0, 0, 0, 0};
    if (used == 0) {
      // No weight at all: held by the first joint it names, as if fully weighted to it.
      ++build.counts.unweightedVertices;
      vertexJoints[0] = static_cast<int>(joints[0][4 * v]);
      vertexWeights[0] = 1;
    }
    for (std::size_t i = 0; i < used; ++i) {
      vertexJoints[i] = pairs[i].second;
      vertexWeights[i] = pairs[i].first / sum;
    }
    out.influenceJoints.push_back(vertexJoints);
    out.influenceWeights.push_back(vertexWeights);
  }
  return true;
}

// Skinned: the primitive's vertices and faces join the node's smooth skin.
// The primitive's triangles into the skin's groups, its vertices from skin vertex `first` on.
bool addSkinnedTriangles(const PrimitiveGeometry& geometry, const FaceGroup& look, uint32_t first,
                         WorkSkin& out) {
  std::vector<Triangle> triangles;
  for (std::size_t t = 0; t + 2 < geometry.indices.size(); t += 3) {
    triangles.push_back({first + geometry.indices[t], first + geometry.indices[t + 1],
                         first + geometry.indices[t + 2]});
  }
  Mesh groups;
  groups.groups = std::move(out.groups);
  addTriangles(groups, look, triangles);
  out.groups = std::move(groups.groups);
  return true;
}

bool addSkinnedPrimitive(MeshBuild& build, const tinygltf::Primitive& primitive,
                         const PrimitiveGeometry& geometry, const SkinJoints& skin,
                         const std::string& where, const FaceGroup& look, WorkSkin& out) {
  // Primitives that share their vertex attributes share their skin vertices, unless both read
  // texture coordinates and differ in them (through their textures' transforms).
  std::vector<int> attributes;
  for (const auto& [name, accessor] : primitive.attributes) attributes.push_back(accessor);
  if (const auto shared = out.firstOfAttributes.find(attributes);
      shared != out.firstOfAttributes.end()) {
    const uint32_t at = shared->second.first;
    bool& read = shared->second.second;
    const auto same = [](const TextureCoordinate& a, const TextureCoordinate& b) {
      return a.u == b.u && a.v == b.v;
    };
    if (!geometry.coordinates.empty() && !read) {
      out.coordinates.resize(out.positions.size(), TextureCoordinate{0, 0});
      std::copy(geometry.coordinates.begin(), geometry.coordinates.end(),
                out.coordinates.begin() + at);
      read = true;
    }
    if (geometry.coordinates.empty() ||
        std::equal(geometry.coordinates.begin(), geometry.coordinates.end(),
                   out.coordinates.begin() + at, same)) {
      return addSkinnedTriangles(geometry, look, at, out);
    }
  }
  const auto first = static_cast<uint32_t>(out.positions.size());
  if (!geometry.coordinates.empty() || !out.coordinates.empty()) {
    out.coordinates.resize(first, TextureCoordinate{0, 0});
    if (geometry.coordinates.empty()) {
      out.coordinates.resize(first + geometry.vertexCount, TextureCoordinate{0, 0});
    } else {
      out.coordinates.insert(out.coordinates.end(), geometry.coordinates.begin(),
                             geometry.coordinates.end());
    }
  }
  if (!readSkinWeights(build, primitive, skin, where, geometry.vertexCount, out)) return false;
  for (std::size_t v = 0; v < geometry.vertexCount; ++v) {
    out.positions.push_back(
        {geometry.positions[3 * v], geometry.positions[3 * v + 1], geometry.positions[3 * v + 2]});
    out.normals.push_back(
        {geometry.normals[3 * v], geometry.normals[3 * v + 1], geometry.normals[3 * v + 2]});
  }
  out.firstOfAttributes.emplace(attributes, std::make_pair(first, !geometry.coordinates.empty()));
  const auto from = static_cast<std::ptrdiff_t>(first);
  const std::vector<std::vector<ExactInfluence>> exact = readExactInfluences(
      build.document, primitive, {out.influenceJoints.begin() + from, out.influenceJoints.end()},
      {out.influenceWeights.begin() + from, out.influenceWeights.end()},
      {out.positions.begin() + from, out.positions.end()}, skin.inverseBind);
  if (!exact.empty() || !out.exact.empty()) {
    out.exact.resize(first);
    out.exact.resize(first + geometry.vertexCount);
    for (std::size_t v = 0; v < exact.size(); ++v) out.exact[first + v] = exact[v];
  }
  return addSkinnedTriangles(geometry, look, first, out);
}

// One primitive of node `at`'s mesh, read, checked and added. False when refused.
bool addPrimitive(MeshBuild& build, std::size_t at, const tinygltf::Mesh& mesh, std::size_t p,
                  const SkinJoints* skin, const std::string& what, WorkSkin* skinOut) {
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
  const MaterialLook& material = build.looks.of(primitive.material);
  FaceGroup look = material.face;
  if (look.texture && !geometry.vertexList &&
      !readCoordinates(build, primitive, material, geometry)) {
    look.texture.reset();
  }
  if (attributeOf(primitive, "COLOR_0") >= 0) {
    look.colour = MaterialLooks::colourOf(material, averageVertexColour(build, primitive));
  }
  countDropped(build.counts, primitive, geometry);
  if (!skinned) {
    addRigidPrimitive(build, at, geometry, look);
    return true;
  }
  return addSkinnedPrimitive(build, primitive, geometry, *skin, where, look, *skinOut);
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
  WorkSkin smooth;
  for (std::size_t p = 0; p < mesh.primitives.size(); ++p) {
    if (!addPrimitive(build, at, mesh, p, skin, what, &smooth)) return false;
  }
  if (skin != nullptr && !smooth.positions.empty()) {
    smooth.what = what;
    smooth.joints = joints.nodes;
    smooth.inverseBind = joints.inverseBind;
    build.scene.skins.push_back(std::move(smooth));
  }
  if (alone && node.mesh) build.instanced.emplace(source.mesh, node.mesh);
  return true;
}

// Every loss of the meshes, counted once for the whole scene.
void reportMeshLosses(const Counts& counts, Report& report) {
  // Declared bounds are never used (the import reads the values), but a file whose bounds its
  // values do not keep is damaged, and a maker is told so.
  if (counts.wrongBounds > 0) {
    report.warning("accessor-bounds", std::to_string(counts.wrongBounds) +
                                          " accessor(s) declare a min or max that their values "
                                          "do not keep (" +
                                          counts.firstWrongBounds + "); the values are used");
  }
  if (counts.extraInfluenceVertices > 0) {
    report.warning("skin-influences",
                   std::to_string(counts.extraInfluenceVertices) +
                       " skinned vertices have more than four influences; each keeps its four "
                       "largest, renormalised");
  }
  if (counts.unweightedVertices > 0) {
    report.warning("skin-unweighted", std::to_string(counts.unweightedVertices) +
                                          " skinned vertices have no weight; each follows the "
                                          "first joint it names");
  }
  if (counts.untexturedPrimitives > 0) {
    report.warning("textures-dropped", std::to_string(counts.untexturedPrimitives) +
                                           " primitive(s) of textured materials have no usable "
                                           "texture coordinates; drawn in their colour");
  }
  if (counts.uvPrimitives > 0) {
    report.warning("uvs-dropped", std::to_string(counts.uvPrimitives) +
                                      " primitive(s) carry texture coordinates that no base "
                                      "colour texture reads, dropped");
  }
  if (counts.colourPrimitives > 0) {
    report.warning("vertex-colours-averaged",
                   std::to_string(counts.colourPrimitives) +
                       " primitive(s) carry vertex colours; each primitive's average multiplies "
                       "its face colour (the host has no colour per vertex)");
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

// Gives a node a mesh that it may change: a new one if it has none, a copy if others hold the same
// one. Without the copy, skin parts laid on a joint that shares an instanced mesh would appear on
// every node with that mesh. Call it before changing a node's mesh, and do not keep the reference
// past a later replacement of the node's mesh pointer.
Mesh& ownMesh(WorkNode& node) {
  if (!node.mesh) {
    node.mesh = std::make_shared<Mesh>();
  } else if (node.mesh.use_count() > 1) {
    node.mesh = std::make_shared<Mesh>(*node.mesh);
  }
  return *node.mesh;
}

bool buildMeshes(const tinygltf::Model& document, WorkScene& scene, Report& report) {
  MeshBuild build{document, scene, report, MaterialLooks(document, report), {}, {}, {}, {}};
  const std::size_t nodeCount = scene.nodes.size();
  for (std::size_t at = 0; at < nodeCount; ++at) {
    const int source = scene.nodes[at].source;
    if (source < 0 || document.nodes[static_cast<std::size_t>(source)].mesh < 0) continue;
    if (!addNodeMesh(build, at)) return false;
  }
  reportMeshLosses(build.counts, report);
  build.looks.reportLosses(build.counts.materials);
  scene.textures = std::move(build.looks.lists);
  return true;
}

}  // namespace tovik::interchange
