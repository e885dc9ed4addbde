// Writing a glTF document's one buffer: views 4-byte aligned and tightly packed (no byteStride),
// accessors with the min and max that positions and animation inputs must carry; materials,
// textures and images made once each.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "conventions/texture_lists.hpp"
#include "interchange/character.hpp"
#include "interchange/gltf_document.hpp"
#include "interchange/report.hpp"

namespace tovik::interchange {

// The attributes beside glTF's own that carry a skin exactly as its weighted chunks hold it
// (glTF's one bind position per vertex cannot): per influence k of a vertex, the influencing
// node's index in its tree and the raw weight (_TOVIK_JOINTS, _TOVIK_WEIGHTS: 4 per vertex, 0
// past the vertex's influences), and its local position and normal (_TOVIK_LOCAL_k,
// _TOVIK_LOCAL_NORMAL_k); a reader takes these only while they agree with the skin. The closing
// node's own vertices are a rigid mesh on that node, unless a triangle joins them to the skin's:
// then they lead the skinned mesh, weighted to that node alone, and its extras count them
// (kOwnVerticesExtra).
inline constexpr const char* kExactJointsAttribute = "_TOVIK_JOINTS";
inline constexpr const char* kExactWeightsAttribute = "_TOVIK_WEIGHTS";
inline constexpr const char* kExactLocalAttribute = "_TOVIK_LOCAL_";
inline constexpr const char* kExactLocalNormalAttribute = "_TOVIK_LOCAL_NORMAL_";
inline constexpr const char* kOwnVerticesExtra = "tovik_own_vertices";
// "_TOVIK_LOCAL_2" of (kExactLocalAttribute, 2); built by appending, which MinGW's restrict
// warning accepts.
inline std::string numbered(const char* semantic, std::size_t k) {
  std::string name = semantic;
  name += std::to_string(k);
  return name;
}
// The node that holds a skinned mesh (a scene root, as glTF wants it) names the node of the
// tree whose model closes the skin, by its label.
inline constexpr const char* kSkinOfExtra = "tovik_skin_of";
// A material of a textured face group names the texture index and wraps, which hold even where
// no list has that texture's file.
inline constexpr const char* kTextureExtra = "tovik_texture";
// The scene's extras give every image of each texture list: {"standard": [IMAGE, ...],
// "alternate": [...], "metal": [...]}, IMAGE an index into the document's images, -1 for none.
inline constexpr const char* kTextureListsExtra = "tovik_textures";

class GltfBuilder {
 public:
  explicit GltfBuilder(tinygltf::Model& document, const TextureLists* textures = nullptr);

  // `values` holds `count` elements of `components` floats; min and max are written when asked.
  int floatAccessor(const std::vector<float>& values, int components, bool bounds, int target);
  // Four unsigned values per element, 8-bit when every value fits, else 16-bit.
  int unsignedVec4Accessor(const std::vector<uint16_t>& values);
  // Unsigned 16-bit indices when every index fits, else 32-bit.
  int indexAccessor(const std::vector<uint32_t>& indices);
  // The material of a face group (one per colour, texture and wraps).
  int material(const FaceGroup& group);
  // The image of entry `index` of a list, or -1 when the list has none.
  int image(refhost::TextureListKind kind, std::size_t index);

  tinygltf::Model& document;
  // Nodes beside the model trees that are scene roots of their own (skinned meshes).
  std::vector<int> extraRoots;

 private:
  int view(const void* bytes, std::size_t size, int target);
  int texture(int image, TextureWrap wrapU, TextureWrap wrapV);
  const TextureLists* textures_;
  std::map<std::tuple<Colour, std::optional<uint16_t>, TextureWrap, TextureWrap>, int> materials_;
  std::map<std::pair<refhost::TextureListKind, std::size_t>, int> images_;
  std::map<std::pair<TextureWrap, TextureWrap>, int> samplers_;
  std::map<std::tuple<int, TextureWrap, TextureWrap>, int> textureObjects_;
};

// A model's node tree, its meshes and the nodes' extras; returns the glTF node of each node.
// A model whose meshes close skins gets one glTF skin whose joints are all its nodes.
std::vector<int> exportModel(const Model& model, GltfBuilder& builder, Report& report);

// One animation per entry of the standard list, keyed at every whole frame.
void exportAnimations(const Character& character, const std::vector<std::vector<int>>& nodesOf,
                      GltfBuilder& builder, Report& report);

// Every texture of the lists as an image, recorded in the scene's extras.
void exportTextureLists(const Character& character, GltfBuilder& builder);

}  // namespace tovik::interchange
