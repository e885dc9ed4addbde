// The glTF importer over arbitrary bytes, text or binary (binary when they start with "glTF").
// Beyond crashes, sanitizer reports and escaping exceptions, an import that is not refused must
// hand the folder writer a character it can write: every triangle names a vertex of its mesh,
// every child index a later node of its model (the trees are held depth-first), the trees keep
// the host's part count and depth, and every motion poses a model it names with one track per
// node and keys inside its frames. The folder is then built in memory (no files).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "interchange/interchange.hpp"

namespace {

using tovik::interchange::Character;
using tovik::interchange::Model;

// The depth of node 0's tree, or 0 when a child index does not point past its parent.
std::size_t treeDepth(const Model& model) {
  std::vector<std::size_t> depth(model.nodes.size(), 0);
  std::size_t deepest = 0;
  for (std::size_t i = 0; i < model.nodes.size(); ++i) {
    if (i == 0) depth[0] = 1;
    for (std::size_t child : model.nodes[i].children) {
      if (child <= i || child >= model.nodes.size()) return 0;
      depth[child] = depth[i] + 1;
    }
    if (depth[i] > deepest) deepest = depth[i];
  }
  return deepest;
}

template <typename Keys>
bool keysInside(const std::optional<Keys>& keys, uint32_t frameCount) {
  if (!keys) return true;
  for (const auto& key : *keys)
    if (key.frame > frameCount) return false;
  return true;
}

void checkCharacter(const Character& character) {
  for (const Model& model : character.models) {
    if (model.nodes.empty()) std::abort();
    const std::size_t depth = treeDepth(model);
    if (depth == 0 || depth > tovik::interchange::kMaxTreeDepth) std::abort();
    for (const auto& node : model.nodes) {
      if (!node.mesh) continue;
      // Faces index the drawn vertices: the mesh's own, then a skin it closes.
      const std::size_t drawn = node.mesh->drawnVertexCount();
      for (const auto& group : node.mesh->groups)
        for (const auto& triangle : group.triangles)
          for (uint32_t index : triangle)
            if (index >= drawn) std::abort();
      if (!node.mesh->textureCoordinates.empty() && node.mesh->textureCoordinates.size() != drawn)
        std::abort();
      if (node.mesh->skin) {
        for (const auto& influences : node.mesh->skin->vertices) {
          if (influences.empty() || influences.size() > refhost::kMaxInfluences) std::abort();
          for (const auto& influence : influences)
            if (influence.node >= model.nodes.size()) std::abort();
        }
      }
    }
  }
  for (const auto& motion : character.motions) {
    if (motion.model >= character.models.size()) std::abort();
    const Model& model = character.models[motion.model];
    if (motion.tracks.size() != model.nodes.size()) std::abort();
    if (model.nodes.size() > tovik::interchange::kMaxPartCount) std::abort();
    for (const auto& track : motion.tracks)
      if (!keysInside(track.position, motion.frameCount) ||
          !keysInside(track.rotation, motion.frameCount) ||
          !keysInside(track.scale, motion.frameCount))
        std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  const tovik::interchange::ImportOptions options;
  const tovik::interchange::ImportResult result = tovik::interchange::importBytes(bytes, options);
  if (result.report.refused()) return 0;
  checkCharacter(result.character);
  const tovik::authoring::PluginFolder folder = tovik::interchange::pluginFolder(result.character);
  if (folder.modelFiles.size() != result.character.models.size()) std::abort();
  return 0;
}
