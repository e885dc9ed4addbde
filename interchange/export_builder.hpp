// Writing a glTF document's one buffer: views 4-byte aligned and tightly packed (no byteStride),
// accessors with the min and max that positions and animation inputs must carry.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "interchange/character.hpp"
#include "interchange/gltf_document.hpp"
#include "interchange/report.hpp"

namespace tovik::interchange {

class GltfBuilder {
 public:
  explicit GltfBuilder(tinygltf::Model& document);

  // `values` holds `count` elements of `components` floats; min and max are written when asked.
  int floatAccessor(const std::vector<float>& values, int components, bool bounds, int target);
  // Unsigned 16-bit indices when every index fits, else 32-bit.
  int indexAccessor(const std::vector<uint32_t>& indices);
  // The material of a face colour (one per colour).
  int material(const Colour& colour);

  tinygltf::Model& document;

 private:
  int view(const void* bytes, std::size_t size, int target);
  std::map<Colour, int> materials_;
};

// A model's node tree, its meshes and the nodes' extras; returns the glTF node of each node.
std::vector<int> exportModel(const Model& model, GltfBuilder& builder, Report& report);

// One animation per entry of the standard list, keyed at every whole frame.
void exportAnimations(const Character& character, const std::vector<std::vector<int>>& nodesOf,
                      GltfBuilder& builder, Report& report);

}  // namespace tovik::interchange
