// Linear-blend skinning computed from a trace, apart from the host's code: a skin vertex is
// the weighted mean of its influences' rest-space positions, each taken through the matrix its
// node was drawn with. Skin tests compare the vertices the host drew with this.
#pragma once

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tovik::scenarios {

using Vec = std::array<double, 3>;

// One influence on a skin vertex: the node's id in the trace, its weight and the vertex in the
// node's space.
struct Influence {
  std::string node;
  double weight;
  Vec local;
};

// p through a trace's matrix (16 numbers, row vectors: p * matrix).
inline Vec through(const nlohmann::json& matrix, const Vec& p) {
  Vec out;
  for (int c = 0; c < 3; ++c) {
    out[c] = p[0] * matrix[c].get<double>() + p[1] * matrix[4 + c].get<double>() +
             p[2] * matrix[8 + c].get<double>() + matrix[12 + c].get<double>();
  }
  return out;
}

// The blend of `influences`, each node's matrix looked up as matrixOf[prefix + node]; false
// when a node has no matrix there.
inline bool linearBlend(const std::vector<Influence>& influences,
                        const std::map<std::string, nlohmann::json>& matrixOf,
                        const std::string& prefix, Vec& blended) {
  Vec sum{};
  double weights = 0;
  for (const Influence& influence : influences) {
    const auto matrix = matrixOf.find(prefix + influence.node);
    if (matrix == matrixOf.end()) return false;
    const Vec p = through(matrix->second, influence.local);
    for (int c = 0; c < 3; ++c) sum[c] += influence.weight * p[c];
    weights += influence.weight;
  }
  for (int c = 0; c < 3; ++c) blended[c] = sum[c] / weights;
  return true;
}

inline double distance(const Vec& a, const Vec& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

}  // namespace tovik::scenarios
