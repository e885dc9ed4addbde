/*
 * Reads back the exact per-joint influences stored in extra attributes of a primitive, and accepts
 * them only while they still agree with glTF's own joints, weights, positions and bind matrices.
 * The answer is all or nothing: a missing attribute or one vertex that disagrees gives an empty
 * result for the whole primitive. Otherwise there is one list per vertex, which may be empty.
 */
#include "interchange/skin_channel.hpp"

#include <cmath>
#include <map>

#include "interchange/export_builder.hpp"
#include "interchange/gltf_reading.hpp"

namespace tovik::interchange {
namespace {

// The size test is what lets the caller index by vertex and component without further checks; an
// attribute of another length counts as absent.
bool readAttribute(const tinygltf::Model& document, const tinygltf::Primitive& primitive,
                   const std::string& name, int components, std::size_t count,
                   std::vector<double>& values) {
  const auto found = primitive.attributes.find(name);
  if (found == primitive.attributes.end()) return false;
  std::string problem;
  return readAccessor(document, found->second, components, values, problem) &&
         values.size() == count * static_cast<std::size_t>(components);
}

// Agreement of a float written and a value computed from glTF's own data in doubles.
bool near(double a, double b, double size) { return std::fabs(a - b) <= 1e-4 * (1 + size); }

}  // namespace

std::vector<std::vector<ExactInfluence>> readExactInfluences(
    const tinygltf::Model& document, const tinygltf::Primitive& primitive,
    const std::vector<std::array<int, 4>>& joints,
    const std::vector<std::array<double, 4>>& weights, const std::vector<Vec3>& positions,
    const std::vector<Mat4>& inverseBind) {
  const std::size_t count = positions.size();
  std::vector<std::vector<ExactInfluence>> none;
  if (joints.size() != count || weights.size() != count) return none;
  std::vector<double> exactJoints, exactWeights;
  if (!readAttribute(document, primitive, kExactJointsAttribute, 4, count, exactJoints) ||
      !readAttribute(document, primitive, kExactWeightsAttribute, 4, count, exactWeights)) {
    return none;
  }
  std::vector<std::vector<double>> locals, normals;
  for (std::size_t k = 0; k < 4; ++k) {
    std::vector<double> local, normal;
    if (!readAttribute(document, primitive, numbered(kExactLocalAttribute, k), 3, count, local) ||
        !readAttribute(document, primitive, numbered(kExactLocalNormalAttribute, k), 3, count,
                       normal)) {
      // Slots must be complete and without gaps, so locals.size() is the number of usable ones.
      break;
    }
    locals.push_back(std::move(local));
    normals.push_back(std::move(normal));
  }
  std::vector<std::vector<ExactInfluence>> exact(count);
  for (std::size_t v = 0; v < count; ++v) {
    std::map<int, double> written;  // joint -> the exact weights' share
    double sum = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const double weight = exactWeights[4 * v + k];
      // Negated so that a NaN weight is skipped along with zero and negative ones.
      if (!(weight > 0)) continue;
      const double joint = exactJoints[4 * v + k];
      // A weighted slot without a local vertex, or with a joint past the last bind matrix, voids
      // the whole result.
      if (k >= locals.size() || joint >= static_cast<double>(inverseBind.size())) return none;
      ExactInfluence influence;
      influence.joint = static_cast<int>(joint);
      influence.weight = static_cast<float>(weight);
      influence.local.position = {static_cast<float>(locals[k][3 * v]),
                                  static_cast<float>(locals[k][3 * v + 1]),
                                  static_cast<float>(locals[k][3 * v + 2])};
      influence.local.normal = {static_cast<float>(normals[k][3 * v]),
                                static_cast<float>(normals[k][3 * v + 1]),
                                static_cast<float>(normals[k][3 * v + 2])};
      // The local vertex is the bind position in the joint's space.
      const Vec3 local = transformPoint(inverseBind[static_cast<std::size_t>(joint)], positions[v]);
      // The rounding of a float grows with its magnitude, so the distance from the joint's origin
      // scales the tolerance.
      const double size = length(local);
      for (std::size_t c = 0; c < 3; ++c) {
        if (!near(local[c], locals[k][3 * v + c], size)) return none;
      }
      // Slots naming the same joint are summed for the comparison only; `exact` keeps them apart.
      written[influence.joint] += weight;
      sum += weight;
      exact[v].push_back(influence);
    }
    // A vertex without weight: glTF holds it by one joint, the host leaves it unweighted.
    if (written.empty()) continue;
    // The same joints with the same shares as glTF's weights.
    std::map<int, double> gltf;
    for (std::size_t k = 0; k < 4; ++k) {
      if (joints[v][k] >= 0 && weights[v][k] > 0) gltf[joints[v][k]] += weights[v][k];
    }
    // With equal sizes, finding each glTF joint in `written` proves that both name the same
    // joints.
    if (gltf.size() != written.size()) return none;
    for (const auto& [joint, share] : gltf) {
      const auto found = written.find(joint);
      // The exact weights need not sum to 1, so they are divided by their sum: 2 and 6 compare as
      // 0.25 and 0.75.
      if (found == written.end() || !near(found->second / sum, share, 0)) return none;
    }
  }
  return exact;
}

}  // namespace tovik::interchange
