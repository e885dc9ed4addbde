// The export as a whole: one scene holding every model's tree (and after it the nodes of its
// skinned meshes), then the animations and the texture lists, written as binary glTF with the
// one buffer in its binary chunk.
#include <sstream>

#include "interchange/export_builder.hpp"
#include "interchange/interchange.hpp"
#include "tovik/version.hpp"

namespace tovik::interchange {

tinygltf::Model exportDocument(const Character& character, Report& report) {
  tinygltf::Model document;
  document.asset.version = "2.0";
  document.asset.generator = std::string("qvkit ") + tovik::kVersion;
  document.scenes.resize(1);
  document.defaultScene = 0;
  GltfBuilder builder(document, &character.textures);
  std::vector<std::vector<int>> nodesOf;
  for (const Model& model : character.models) {
    builder.extraRoots.clear();
    nodesOf.push_back(exportModel(model, builder, report));
    if (!nodesOf.back().empty()) document.scenes[0].nodes.push_back(nodesOf.back().front());
    for (int root : builder.extraRoots) document.scenes[0].nodes.push_back(root);
  }
  exportAnimations(character, nodesOf, builder, report);
  exportTextureLists(character, builder);
  if (document.buffers[0].data.empty()) {
    document.buffers.clear();
  } else {
    while (document.buffers[0].data.size() % 4 != 0) document.buffers[0].data.push_back(0);
  }
  return document;
}

std::vector<uint8_t> glbBytes(const tinygltf::Model& document) {
  tinygltf::TinyGLTF writer;
  std::ostringstream stream;
  writer.WriteGltfSceneToStream(&document, stream, false, true);
  const std::string text = stream.str();
  return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace tovik::interchange
