// Import of the document's node trees: what is refused outright, and each node's transform.
#include <algorithm>
#include <cmath>
#include <set>

#include "interchange/import_scene.hpp"

namespace tovik::interchange {
namespace {

// Extensions the import can ignore without misreading the file: every one of them only adds
// to materials or textures, which are dropped, or quantizes attributes, which are read through
// their accessors' component types anyway.
bool ignorable(const std::string& extension) {
  return extension.rfind("KHR_materials_", 0) == 0 || extension == "KHR_texture_transform" ||
         extension == "KHR_mesh_quantization" || extension == "KHR_texture_basisu";
}

Vec3 vec3(const std::vector<double>& values, const Vec3& fallback) {
  if (values.size() != 3) return fallback;
  return {values[0], values[1], values[2]};
}

// The scene to import, once the file's version and required extensions allow it; none when
// refused.
std::optional<std::size_t> importedScene(const tinygltf::Model& document, Report& report) {
  if (!document.asset.version.empty() && document.asset.version[0] != '2') {
    report.error("gltf-version", "the file is glTF " + document.asset.version +
                                     "; only glTF 2.0 is read (re-export it as glTF 2.0)");
    return std::nullopt;
  }
  std::vector<std::string> refused;
  for (const std::string& extension : document.extensionsRequired) {
    if (!ignorable(extension)) refused.push_back(extension);
  }
  if (!refused.empty()) {
    std::string list;
    for (const std::string& name : refused) list += (list.empty() ? "" : ", ") + name;
    report.error("required-extension",
                 "the file requires extensions this import cannot read: " + list);
    return std::nullopt;
  }
  if (document.scenes.empty()) {
    report.error("no-scene", "the file holds no scene, so there is no node tree to import");
    return std::nullopt;
  }
  const std::size_t sceneIndex =
      document.defaultScene >= 0 &&
              static_cast<std::size_t>(document.defaultScene) < document.scenes.size()
          ? static_cast<std::size_t>(document.defaultScene)
          : 0;
  if (document.scenes.size() > 1) {
    report.warning("scenes-ignored", std::to_string(document.scenes.size() - 1) +
                                         " scenes besides scene " + std::to_string(sceneIndex) +
                                         " are ignored");
  }
  if (document.scenes[sceneIndex].nodes.empty()) {
    report.error("no-scene", "scene " + std::to_string(sceneIndex) + " holds no node");
    return std::nullopt;
  }
  return sceneIndex;
}

// The node's matrix, or its translation, rotation and scale, all finite; none when refused.
std::optional<Trs> nodeTransform(const tinygltf::Node& node, const std::string& name,
                                 Report& report) {
  Trs transform;
  if (node.matrix.size() == 16) {
    Mat4 matrix;
    std::copy(node.matrix.begin(), node.matrix.end(), matrix.begin());
    const std::optional<Trs> trs = decompose(matrix);
    if (!trs) {
      report.error("matrix-shear", "node \"" + name +
                                       "\" has a matrix that shears or is singular; the host's "
                                       "node transform holds only translation, rotation and "
                                       "scale");
      return std::nullopt;
    }
    transform = *trs;
  } else {
    transform.translation = vec3(node.translation, {0, 0, 0});
    if (node.rotation.size() == 4) {
      transform.rotation =
          normalizedQuat({node.rotation[0], node.rotation[1], node.rotation[2], node.rotation[3]});
    }
    transform.scale = vec3(node.scale, {1, 1, 1});
  }
  for (double value : {transform.translation[0], transform.translation[1], transform.translation[2],
                       transform.scale[0], transform.scale[1], transform.scale[2]}) {
    if (!std::isfinite(value)) {
      report.error("bad-node", "node \"" + name + "\" has a transform that is not finite");
      return std::nullopt;
    }
  }
  return transform;
}

// Depth-first from the scene's roots into working nodes; a node reached twice (a loop, or a
// node with two parents) has no single place in a tree.
class TreeWalk {
 public:
  TreeWalk(const tinygltf::Model& document, WorkScene& scene, Report& report)
      : document_(document), scene_(scene), report_(report), state_(document.nodes.size(), 0) {}

  // False when refused.
  bool visit(int index, std::optional<std::size_t> parent, std::size_t depth) {
    const tinygltf::Node* node = reachable(index, depth);
    if (node == nullptr) return false;
    state_[static_cast<std::size_t>(index)] = kOnPath;
    WorkNode work;
    work.name = node->name.empty() ? "node_" + std::to_string(index) : node->name;
    work.source = index;
    work.parent = parent;
    if (node->camera >= 0) ++cameras_;
    const std::optional<Trs> transform = nodeTransform(*node, work.name, report_);
    if (!transform) return false;
    work.transform = *transform;
    work.extras = nodeSettingsFrom(node->extras, "node \"" + work.name + "\"", report_);
    const std::size_t at = scene_.nodes.size();
    scene_.nodes.push_back(std::move(work));
    scene_.ofSource[index] = at;
    if (parent) {
      scene_.nodes[*parent].children.push_back(at);
    } else {
      scene_.roots.push_back(at);
    }
    for (int child : node->children) {
      if (!visit(child, at, depth + 1)) return false;
    }
    state_[static_cast<std::size_t>(index)] = kDone;
    return true;
  }

  // The nodes that name a camera, among those reached.
  std::size_t cameras() const { return cameras_; }

 private:
  enum : char { kUnseen, kOnPath, kDone };

  // The node `index` names, when it exists, lies within the host's depth and is not reached
  // again; else null, reported.
  const tinygltf::Node* reachable(int index, std::size_t depth) {
    if (depth > kMaxTreeDepth) {
      report_.error("tree-depth", "a node tree is deeper than " + std::to_string(kMaxTreeDepth) +
                                      " levels, more than the host's matrix stack holds");
      return nullptr;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= document_.nodes.size()) {
      report_.error("bad-node",
                    "a node list names node " + std::to_string(index) + ", which does not exist");
      return nullptr;
    }
    const char state = state_[static_cast<std::size_t>(index)];
    if (state != kUnseen) {
      report_.error("node-loop", "node " + std::to_string(index) + " (\"" +
                                     document_.nodes[static_cast<std::size_t>(index)].name +
                                     "\") is reached " +
                                     (state == kOnPath ? "from its own subtree" : "twice") +
                                     "; a node tree cannot hold it");
      return nullptr;
    }
    return &document_.nodes[static_cast<std::size_t>(index)];
  }

  const tinygltf::Model& document_;
  WorkScene& scene_;
  Report& report_;
  std::vector<char> state_;  // by glTF node
  std::size_t cameras_ = 0;
};

// A loop among nodes the scene does not reach is still a broken file.
bool refusedSelfChild(const tinygltf::Model& document, Report& report) {
  for (std::size_t i = 0; i < document.nodes.size(); ++i) {
    for (int child : document.nodes[i].children) {
      if (child == static_cast<int>(i)) {
        report.error("node-loop", "node " + std::to_string(i) + " is its own child");
        return true;
      }
    }
  }
  return false;
}

// Cameras and lights, which the host has its own of.
void reportIgnored(const tinygltf::Model& document, std::size_t cameras, Report& report) {
  if (cameras > 0 || !document.cameras.empty()) {
    report.warning("cameras-ignored", std::to_string(std::max(cameras, document.cameras.size())) +
                                          " camera(s) ignored: the host has its own");
  }
  std::size_t lights = 0;
  if (auto found = document.extensions.find("KHR_lights_punctual");
      found != document.extensions.end() && found->second.Has("lights")) {
    lights = found->second.Get("lights").ArrayLen();
  }
  if (lights > 0) {
    report.warning("lights-ignored",
                   std::to_string(lights) + " light(s) ignored: the host lights the character");
  }
}

}  // namespace

bool buildNodes(const tinygltf::Model& document, WorkScene& scene, Report& report) {
  const std::optional<std::size_t> sceneIndex = importedScene(document, report);
  if (!sceneIndex) return false;
  TreeWalk walk(document, scene, report);
  for (int root : document.scenes[*sceneIndex].nodes) {
    if (!walk.visit(root, std::nullopt, 1)) return false;
  }
  if (refusedSelfChild(document, report)) return false;
  reportIgnored(document, walk.cameras(), report);
  return true;
}

Mat4 worldMatrix(const WorkScene& scene, std::size_t node) {
  Mat4 matrix = kIdentityMatrix;
  std::optional<std::size_t> at = node;
  while (at) {
    const Trs& t = scene.nodes[*at].transform;
    matrix = multiply(matrixFromTrs(t.translation, t.rotation, t.scale), matrix);
    at = scene.nodes[*at].parent;
  }
  return matrix;
}

}  // namespace tovik::interchange
