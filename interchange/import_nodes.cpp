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

}  // namespace

// The refusals ahead of the walk leave the scene untouched, but a later one returns false with the
// nodes visited so far already in it, so a caller must not use the scene after false.
bool buildNodes(const tinygltf::Model& document, WorkScene& scene, Report& report) {
  // Only the first character is compared, so "2.0" and "2.1" pass and "1.0" is refused; an empty
  // version is let through.
  if (!document.asset.version.empty() && document.asset.version[0] != '2') {
    report.error("gltf-version", "the file is glTF " + document.asset.version +
                                     "; only glTF 2.0 is read (re-export it as glTF 2.0)");
    return false;
  }
  // All the refused names are gathered before reporting, so one error lists every extension that
  // stands in the way.
  std::vector<std::string> refused;
  for (const std::string& extension : document.extensionsRequired) {
    if (!ignorable(extension)) refused.push_back(extension);
  }
  if (!refused.empty()) {
    std::string list;
    for (const std::string& name : refused) list += (list.empty() ? "" : ", ") + name;
    report.error("required-extension",
                 "the file requires extensions this import cannot read: " + list);
    return false;
  }
  if (document.scenes.empty()) {
    report.error("no-scene", "the file holds no scene, so there is no node tree to import");
    return false;
  }
  // A default scene that is unset (negative) or out of range falls back to scene 0, which exists
  // because an empty scene list was refused above.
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
  const tinygltf::Scene& source = document.scenes[sceneIndex];
  if (source.nodes.empty()) {
    report.error("no-scene", "scene " + std::to_string(sceneIndex) + " holds no node");
    return false;
  }

  // Depth-first from the scene's roots; a node reached twice (a loop, or a node with two
  // parents) has no single place in a tree.
  std::vector<int> state(document.nodes.size(), 0);  // 0 unseen, 1 on the path, 2 done
  std::size_t cameras = 0;
  bool ok = true;
  // The lambda receives itself as `self` because it cannot call itself by name.
  auto visit = [&](auto&& self, int index, std::optional<std::size_t> parent,
                   std::size_t depth) -> void {
    // After a failure the calls still pending for siblings and further roots return here, so the
    // walk reports a single error.
    if (!ok) return;
    // Roots start at depth 1, so a tree of exactly kMaxTreeDepth levels passes. Testing before
    // descending also bounds this function's own recursion.
    if (depth > kMaxTreeDepth) {
      report.error("tree-depth", "a node tree is deeper than " + std::to_string(kMaxTreeDepth) +
                                     " levels, more than the host's matrix stack holds");
      ok = false;
      return;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= document.nodes.size()) {
      report.error("bad-node",
                   "a node list names node " + std::to_string(index) + ", which does not exist");
      ok = false;
      return;
    }
    // With A -> B -> A, A is still 1 when met again, hence "from its own subtree"; with A -> C and
    // B -> C, C is already 2, hence "twice". A node listed twice among the roots or in one child
    // list is refused the same way.
    if (state[static_cast<std::size_t>(index)] != 0) {
      report.error(
          "node-loop",
          "node " + std::to_string(index) + " (\"" +
              document.nodes[static_cast<std::size_t>(index)].name + "\") is reached " +
              (state[static_cast<std::size_t>(index)] == 1 ? "from its own subtree" : "twice") +
              "; a node tree cannot hold it");
      ok = false;
      return;
    }
    state[static_cast<std::size_t>(index)] = 1;
    const tinygltf::Node& node = document.nodes[static_cast<std::size_t>(index)];
    WorkNode work;
    work.name = node.name.empty() ? "node_" + std::to_string(index) : node.name;
    work.source = index;
    work.parent = parent;
    if (node.camera >= 0) ++cameras;
    // A full matrix takes precedence over separate translation, rotation and scale; a matrix of
    // any other size counts as absent.
    if (node.matrix.size() == 16) {
      Mat4 matrix;
      std::copy(node.matrix.begin(), node.matrix.end(), matrix.begin());
      const std::optional<Trs> trs = decompose(matrix);
      if (!trs) {
        report.error("matrix-shear", "node \"" + work.name +
                                         "\" has a matrix that shears or is singular; the host's "
                                         "node transform holds only translation, rotation and "
                                         "scale");
        ok = false;
        return;
      }
      work.transform = *trs;
    } else {
      work.transform.translation = vec3(node.translation, {0, 0, 0});
      if (node.rotation.size() == 4) {
        work.transform.rotation = normalizedQuat(
            {node.rotation[0], node.rotation[1], node.rotation[2], node.rotation[3]});
      }
      work.transform.scale = vec3(node.scale, {1, 1, 1});
    }
    // Covers both branches above and runs before the node is stored, so a NaN or infinity in these
    // values never enters the scene.
    for (double value : {work.transform.translation[0], work.transform.translation[1],
                         work.transform.translation[2], work.transform.scale[0],
                         work.transform.scale[1], work.transform.scale[2]}) {
      if (!std::isfinite(value)) {
        report.error("bad-node", "node \"" + work.name + "\" has a transform that is not finite");
        ok = false;
        return;
      }
    }
    work.extras = nodeSettingsFrom(node.extras, "node \"" + work.name + "\"", report);
    // Links are kept as indices because the recursion below grows scene.nodes, which can
    // reallocate and would invalidate a reference or pointer to this node.
    const std::size_t at = scene.nodes.size();
    scene.nodes.push_back(std::move(work));
    scene.ofSource[index] = at;
    if (parent) {
      scene.nodes[*parent].children.push_back(at);
    } else {
      scene.roots.push_back(at);
    }
    // The node is stored before its children, so every parent precedes its descendants: A with
    // children B and C, where B has child D, is stored as A 0, B 1, D 2, C 3.
    for (int child : node.children) self(self, child, at, depth + 1);
    state[static_cast<std::size_t>(index)] = 2;
  };
  for (int root : source.nodes) visit(visit, root, std::nullopt, 1);
  if (!ok) return false;

  // A loop among nodes the scene does not reach is still a broken file.
  for (std::size_t i = 0; i < document.nodes.size(); ++i) {
    for (int child : document.nodes[i].children) {
      if (child == static_cast<int>(i)) {
        report.error("node-loop", "node " + std::to_string(i) + " is its own child");
        return false;
      }
    }
  }
  // The larger count is reported: two visited nodes sharing one camera give 2, while three cameras
  // that no visited node uses give 3.
  if (cameras > 0 || !document.cameras.empty()) {
    report.warning("cameras-ignored", std::to_string(std::max(cameras, document.cameras.size())) +
                                          " camera(s) ignored: the host has its own");
  }
  std::size_t lights = 0;
  // Reached only when the file uses this extension optionally; if it were required, the check at
  // the top would have refused the file.
  if (auto found = document.extensions.find("KHR_lights_punctual");
      found != document.extensions.end() && found->second.Has("lights")) {
    lights = found->second.Get("lights").ArrayLen();
  }
  if (lights > 0) {
    report.warning("lights-ignored",
                   std::to_string(lights) + " light(s) ignored: the host lights the character");
  }
  return true;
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
