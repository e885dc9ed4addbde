// Import of the document's node trees: what is refused outright, and each node's transform.
#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "interchange/import_scene.hpp"

namespace tovik::interchange {
namespace {

// Extensions the import can ignore without misreading the file: every one of them only adds
// to materials or textures, which are dropped, or quantizes attributes, which are read through
// their accessors' component types anyway.
bool ignorable(const std::string& extension) {
  // rfind with start position 0 can match only at the beginning, so this is a prefix test:
  // "KHR_materials_unlit" passes, while a name that merely contains the prefix further in does
  // not.
  return extension.rfind("KHR_materials_", 0) == 0 || extension == "KHR_texture_transform" ||
         extension == "KHR_mesh_quantization" || extension == "KHR_texture_basisu";
}

// Any count other than three, including the empty vector of an absent property, gives the
// fallback.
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

namespace {

// The glTF nodes a motion or a skin names, which keep a node of their own.
std::set<int> namedByMotionsOrSkins(const tinygltf::Model& document) {
  std::set<int> named;
  for (const tinygltf::Animation& animation : document.animations) {
    for (const tinygltf::AnimationChannel& channel : animation.channels) {
      named.insert(channel.target_node);
    }
  }
  for (const tinygltf::Skin& skin : document.skins) {
    named.insert(skin.joints.begin(), skin.joints.end());
    named.insert(skin.skeleton);
  }
  return named;
}

bool isIdentity(const Trs& t) {
  return t.translation == Vec3{0, 0, 0} && t.rotation == kIdentityQuat && t.scale == Vec3{1, 1, 1};
}

// A tool that keeps meshes apart from its bones (Blender) exports a bone's mesh as a child node
// of the bone's name. Such a child, which nothing else tells apart from its parent (a leaf
// without a skin, a camera, a setting or a motion of its own), draws the parent's mesh; as a
// node apart it would add a part of its own to every model that holds it. Returns the count.
std::size_t foldBoneMeshes(const tinygltf::Model& document, const std::set<int>& named,
                           WorkScene& scene, std::vector<bool>& removed) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < scene.nodes.size(); ++at) {
    WorkNode& node = scene.nodes[at];
    if (!node.parent || !node.mesh || !node.children.empty() || named.count(node.source)) {
      continue;
    }
    const tinygltf::Node& source = document.nodes[static_cast<std::size_t>(node.source)];
    WorkNode& parent = scene.nodes[*node.parent];
    if (source.skin >= 0 || source.camera >= 0 || node.extras.slots || node.extras.label ||
        parent.mesh || parent.name != node.name) {
      continue;
    }
    if (isIdentity(node.transform)) {
      parent.mesh = node.mesh;
    } else {
      auto mesh = std::make_shared<Mesh>(*node.mesh);
      const Trs& t = node.transform;
      const Mat4 matrix = matrixFromTrs(t.translation, t.rotation, t.scale);
      for (refhost::ChunkVertex& v : mesh->vertices) {
        const Vec3 p = transformPoint(matrix, {v.position.x, v.position.y, v.position.z});
        const Vec3 n = transformNormal(matrix, {v.normal.x, v.normal.y, v.normal.z});
        v.position = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
        v.normal = {static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])};
      }
      parent.mesh = std::move(mesh);
    }
    removed[at] = true;
    ++count;
  }
  return count;
}

// A node that draws nothing, names no slot and stands still: a mere place in the tree.
bool holdsNothing(const WorkNode& node, const std::set<int>& named) {
  // A label alone comes with an empty list of slots (our export labels every node).
  const bool slotted = node.extras.slots && !node.extras.slots->empty();
  return !node.mesh && !slotted && !named.count(node.source) && isIdentity(node.transform);
}

// The host plays a motion from slot 0's node, track by track down its tree, so a node that
// names slot 0 below its tree's root would take every track some nodes off. Where all above
// it are empty places at rest (as the armature object Blender adds above the bones, and the
// trees it takes in beside them), the places go: that node becomes a root, and so does every
// other tree they held (an empty leaf, as the skinned mesh's node, goes with them). Only the
// first node to name slot 0 keeps it, so only that one is looked at. True when it became a
// root.
bool rootAtSlotZero(const std::set<int>& named, WorkScene& scene, std::vector<bool>& removed) {
  const auto namesSlotZero = [](const WorkNode& node) {
    const auto& slots = node.extras.slots;
    return slots && std::find(slots->begin(), slots->end(), 0) != slots->end();
  };
  const auto found = std::find_if(scene.nodes.begin(), scene.nodes.end(), namesSlotZero);
  if (found == scene.nodes.end() || !found->parent) return false;
  const auto at = static_cast<std::size_t>(found - scene.nodes.begin());
  std::vector<std::size_t> above;
  for (std::optional<std::size_t> up = found->parent; up; up = scene.nodes[*up].parent) {
    const WorkNode& place = scene.nodes[*up];
    if (!holdsNothing(place, named) || place.extras.label) return false;
    above.push_back(*up);
  }
  // The places stand at rest where the scene's origin is, so each tree keeps its place as a
  // root: slot 0's first, then the others in the order the places held them.
  std::vector<std::size_t> roots{at};
  for (auto place = above.rbegin(); place != above.rend(); ++place) {
    removed[*place] = true;
    for (std::size_t child : scene.nodes[*place].children) {
      if (child == at || std::find(above.begin(), above.end(), child) != above.end()) continue;
      const WorkNode& tree = scene.nodes[child];
      if (holdsNothing(tree, named) && tree.children.empty()) {
        removed[child] = true;
      } else {
        roots.push_back(child);
      }
    }
  }
  for (std::size_t root : roots) scene.nodes[root].parent.reset();
  const auto old = std::find(scene.roots.begin(), scene.roots.end(), above.back());
  const auto next = scene.roots.erase(old);
  scene.roots.insert(next, roots.begin(), roots.end());
  return true;
}

// Takes the removed nodes out of the scene; every index into it moves up past them.
void removeNodes(WorkScene& scene, const std::vector<bool>& removed) {
  std::vector<std::size_t> moved(scene.nodes.size());
  std::vector<WorkNode> kept;
  for (std::size_t at = 0; at < scene.nodes.size(); ++at) {
    moved[at] = kept.size();
    if (removed[at]) {
      scene.ofSource.erase(scene.nodes[at].source);
    } else {
      kept.push_back(std::move(scene.nodes[at]));
    }
  }
  for (WorkNode& node : kept) {
    if (node.parent) node.parent = moved[*node.parent];
    std::vector<std::size_t> children;
    for (std::size_t child : node.children) {
      if (!removed[child]) children.push_back(moved[child]);
    }
    node.children = std::move(children);
  }
  for (std::size_t& root : scene.roots) root = moved[root];
  for (auto& [source, at] : scene.ofSource) at = moved[at];
  for (WorkSkin& skin : scene.skins) {
    for (std::size_t& joint : skin.joints) joint = moved[joint];
  }
  scene.nodes = std::move(kept);
}

}  // namespace

void foldToolNodes(const tinygltf::Model& document, WorkScene& scene, Report& report) {
  const std::set<int> named = namedByMotionsOrSkins(document);
  std::vector<bool> removed(scene.nodes.size(), false);
  const std::size_t folded = foldBoneMeshes(document, named, scene, removed);
  const bool rerooted = rootAtSlotZero(named, scene, removed);
  if (folded == 0 && !rerooted) return;
  removeNodes(scene, removed);
  if (folded > 0) {
    report.note("bone-meshes", std::to_string(folded) +
                                   " mesh node(s) named as their parent, holding only its mesh (as "
                                   "a bone's mesh is exported apart from the bone), drawn by the "
                                   "parent");
  }
  if (rerooted) {
    report.note("slot-zero-root",
                "the node naming slot 0 lay below empty nodes at rest (as an armature object "
                "above the bones): it is made the root of its tree, from which the host plays "
                "each motion");
  }
}

// Climbs from the node to its root, putting each ancestor's matrix on the left: for node N under P
// under root R the product grows as N, P*N, R*P*N. Nothing is cached, so the result follows the
// current transforms and parent links. `node` must be a valid index and the parent chain must end,
// or the loop would not.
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
