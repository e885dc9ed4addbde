// The exact influences our export writes beside a glTF skin (export_builder.hpp, the _TOVIK_
// attributes), read back so that an import of our own export writes the weighted chunks it
// came from, float for float, where glTF's one bind position per vertex and renormalised
// weights would round them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "conventions/host_definitions.hpp"
#include "interchange/geometry.hpp"
#include "interchange/gltf_document.hpp"

namespace tovik::interchange {

// One influence as its weighted chunk holds it: a joint of the skin (index into its joints),
// the weight and the vertex in that joint's rest space.
struct ExactInfluence {
  int joint = 0;
  float weight = 0;
  refhost::ChunkVertex local{};
};

// The primitive's exact influences, one list per vertex (empty for a vertex the host leaves
// without weight), or none (an empty result) when it has no such
// attributes or they disagree with its glTF skin (`joints`, `weights`: four per vertex, joint
// -1 unused, weights summing to 1; `positions`: three per vertex; `inverseBind` by joint): a
// file changed by another tool keeps what glTF says.
std::vector<std::vector<ExactInfluence>> readExactInfluences(
    const tinygltf::Model& document, const tinygltf::Primitive& primitive,
    const std::vector<std::array<int, 4>>& joints,
    const std::vector<std::array<double, 4>>& weights, const std::vector<Vec3>& positions,
    const std::vector<Mat4>& inverseBind);

}  // namespace tovik::interchange
