// Which node is which slot, and the two slots whose nodes need a particular lay: the lean nodes
// (slots 2 and 419), which the host turns about their own x axis, and the jiggle tail (the first
// child of slot 21's node), which the plug-in bends along its -x axis. Labels last, once every
// node is in place.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "catalogue/model_slots.hpp"
#include "interchange/import_scene.hpp"

namespace tovik::interchange {
namespace {

// The host turns a lean node about its own x axis; the character leans into a bend when the
// node's -x axis points forward (+z), as docs/host-conventions.md says (+x would lean out).
constexpr Vec3 kLeanAxis{-1, 0, 0};

// Names as the default rules compare them: lower case, with "_", "-" and " " read as ".".
std::string comparable(const std::string& name) {
  std::string result;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    result.push_back(c == '_' || c == '-' || c == ' ' ? '.'
                                                      : static_cast<char>(std::tolower(byte)));
  }
  return result;
}

// The default rules, in the order they are tried: the first pattern a name contains decides.
struct DefaultRule {
  const char* pattern;
  int32_t slot;
};
constexpr DefaultRule kDefaultRules[] = {
    {"hand.l", kLeftHandSlot},  {"hand.r", kRightHandSlot},   {"foot.l", kLeftFootSlot},
    {"foot.r", kRightFootSlot}, {"tail", kJiggleSlot},        {"head", kLeanHeadSlot},
    {"back", kBackSlot},        {"hips", kJiggleMeasureSlot}, {"pelvis", kJiggleMeasureSlot},
    {"torso", kLeanTorsoSlot},  {"spine", kLeanTorsoSlot},    {"chest", kLeanTorsoSlot},
};

std::string describe(const Vec3& v) {
  char text[64];
  std::snprintf(text, sizeof text, "(%.2f, %.2f, %.2f)", v[0], v[1], v[2]);
  return text;
}

void rotateMesh(Mesh& mesh, const Quat& rotation) {
  for (refhost::ChunkVertex& vertex : mesh.vertices) {
    const Vec3 p = rotate(rotation, {vertex.position.x, vertex.position.y, vertex.position.z});
    const Vec3 n = rotate(rotation, {vertex.normal.x, vertex.normal.y, vertex.normal.z});
    vertex.position = {static_cast<float>(p[0]), static_cast<float>(p[1]),
                       static_cast<float>(p[2])};
    vertex.normal = {static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])};
  }
}

// Inserts a fixed node as the first child of `parent` and returns it.
std::size_t insertChild(WorkScene& scene, std::size_t parent, std::string name) {
  WorkNode node;
  node.name = std::move(name);
  node.parent = parent;
  const std::size_t at = scene.nodes.size();
  scene.nodes.push_back(std::move(node));
  auto& children = scene.nodes[parent].children;
  children.insert(children.begin(), at);
  return at;
}

// The direction a mesh reaches from its node's origin (its centroid's), and the direction of
// its largest spread across that.
std::pair<Vec3, Vec3> meshAxes(const Mesh& mesh) {
  Vec3 centroid{0, 0, 0};
  for (const refhost::ChunkVertex& v : mesh.vertices) {
    centroid = add(centroid, {v.position.x, v.position.y, v.position.z});
  }
  centroid =
      scaled(centroid, 1.0 / static_cast<double>(std::max<std::size_t>(1, mesh.vertices.size())));
  Vec3 along = normalized(centroid);
  if (length(centroid) < 1e-6) along = {-1, 0, 0};
  // Across: the largest eigenvector of the spread in the plane across `along`.
  double covariance[3][3] = {};
  for (const refhost::ChunkVertex& v : mesh.vertices) {
    Vec3 p = subtract({v.position.x, v.position.y, v.position.z}, centroid);
    p = subtract(p, scaled(along, dot(p, along)));
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j)
        covariance[i][j] += p[static_cast<std::size_t>(i)] * p[static_cast<std::size_t>(j)];
    }
  }
  // Start from the widest column of the spread, so the start is never across the answer.
  Vec3 across = std::fabs(along[2]) < 0.9 ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
  double widest = 0;
  for (int j = 0; j < 3; ++j) {
    const Vec3 column{covariance[0][j], covariance[1][j], covariance[2][j]};
    if (length(column) > widest) {
      widest = length(column);
      across = column;
    }
  }
  across = normalized(subtract(across, scaled(along, dot(across, along))));
  for (int step = 0; step < 64; ++step) {
    Vec3 next{};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j)
        next[static_cast<std::size_t>(i)] += covariance[i][j] * across[static_cast<std::size_t>(j)];
    }
    next = subtract(next, scaled(along, dot(next, along)));
    if (length(next) < 1e-12) break;
    next = normalized(next);
    if (dot(next, across) < 0) next = scaled(next, -1);
    across = next;
  }
  return {along, across};
}

// A node an earlier import of this tool put in (found again in a file exported from its folder,
// which names nodes by their labels): a lean pair "X_lean" / "X_lean_back" or a tail "X_jiggle".
// Its name says what it is, not which slot it stands for: "spine_lean_back" is no back.
bool madeByImport(const WorkScene& scene, std::size_t index) {
  const WorkNode& node = scene.nodes[index];
  const auto endsWith = [](const std::string& text, const std::string& end) {
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
  };
  if (node.source < 0) return true;
  const std::string parent = node.parent ? scene.nodes[*node.parent].name : std::string();
  if (node.parent && (node.name == parent + "_lean" || node.name == parent + "_jiggle")) {
    return true;
  }
  if (node.parent && endsWith(parent, "_lean") && node.name == parent + "_back") return true;
  if (endsWith(node.name, "_lean")) {
    for (std::size_t child : node.children) {
      if (scene.nodes[child].name == node.name + "_back") return true;
    }
  }
  return false;
}

bool holdsMesh(const WorkScene& scene, std::size_t root) {
  std::vector<std::size_t> pending{root};
  while (!pending.empty()) {
    const WorkNode& node = scene.nodes[pending.back()];
    pending.pop_back();
    if (node.mesh) return true;
    pending.insert(pending.end(), node.children.begin(), node.children.end());
  }
  return false;
}

}  // namespace

void assignSlots(WorkScene& scene, const MapFile& map, std::optional<std::size_t> animatedRoot,
                 Report& report) {
  std::set<int32_t> claimed;
  std::vector<bool> explicitSlots(scene.nodes.size(), false);
  for (std::size_t i = 0; i < scene.nodes.size(); ++i) {
    WorkNode& node = scene.nodes[i];
    std::optional<std::vector<int32_t>> slots = node.extras.slots;
    if (!slots) {
      if (const auto found = map.nodes.find(node.name); found != map.nodes.end()) {
        slots = found->second.slots;
      }
    }
    if (slots) {
      explicitSlots[i] = true;
      for (int32_t slot : *slots) {
        if (claimed.insert(slot).second) {
          node.slots.push_back(slot);
        } else {
          report.warning("slot-twice", "slot " + std::to_string(slot) + " is claimed by node \"" +
                                           node.name +
                                           "\" and an earlier node; the earlier keeps it");
        }
      }
    }
  }
  for (std::size_t i = 0; i < scene.nodes.size(); ++i) {
    if (explicitSlots[i] || madeByImport(scene, i)) continue;
    const std::string name = comparable(scene.nodes[i].name);
    for (const DefaultRule& rule : kDefaultRules) {
      if (name.find(rule.pattern) == std::string::npos) continue;
      if (claimed.insert(rule.slot).second) scene.nodes[i].slots.push_back(rule.slot);
      break;
    }
  }
  if (!claimed.count(kDefaultModelSlot)) {
    // Unanimated, the first tree that holds a mesh: a camera's or a light's tree draws nothing.
    std::size_t root = scene.roots.front();
    for (auto it = scene.roots.rbegin(); it != scene.roots.rend(); ++it) {
      if (holdsMesh(scene, *it)) root = *it;
    }
    if (animatedRoot) root = *animatedRoot;
    scene.nodes[root].slots.insert(scene.nodes[root].slots.begin(), kDefaultModelSlot);
  }
  std::string list;
  for (const WorkNode& node : scene.nodes) {
    for (int32_t slot : node.slots) {
      list += (list.empty() ? "" : ", ") + std::to_string(slot) + " \"" + node.name + "\"";
    }
  }
  report.note("slots", "slots: " + list);
}

void layLeanNodes(WorkScene& scene, Report& report) {
  const std::size_t count = scene.nodes.size();
  for (std::size_t i = 0; i < count; ++i) {
    std::vector<int32_t> lean;
    for (int32_t slot : scene.nodes[i].slots) {
      if (slot == kLeanTorsoSlot || slot == kLeanHeadSlot) lean.push_back(slot);
    }
    if (lean.empty()) continue;
    const Mat4 world = worldMatrix(scene, i);
    const Vec3 forward = normalized(transformDirection(inverseAffine(world), {0, 0, 1}));
    if (dot(forward, kLeanAxis) > std::cos(0.5 * 3.14159265358979 / 180)) continue;
    const Quat turn = rotationBetween(kLeanAxis, forward);
    // The first node of the pair turns -x forward and carries the lean slots; the second turns
    // back, so the mesh and the children keep their pose.
    const std::string name = scene.nodes[i].name;
    const std::size_t front = insertChild(scene, i, name + "_lean");
    const std::size_t back = insertChild(scene, front, name + "_lean_back");
    scene.nodes[front].transform.rotation = turn;
    scene.nodes[back].transform.rotation = conjugate(turn);
    WorkNode& node = scene.nodes[i];
    scene.nodes[back].mesh = std::move(node.mesh);
    node.mesh.reset();
    // A skin follows the node its mesh hangs from, so the lean bends it too.
    for (WorkSkin& skin : scene.skins) std::replace(skin.joints.begin(), skin.joints.end(), i, back);
    for (auto it = node.children.begin() + 1; it != node.children.end(); ++it) {
      scene.nodes[*it].parent = back;
      scene.nodes[back].children.push_back(*it);
    }
    node.children.resize(1);
    std::erase_if(node.slots,
                  [](int32_t slot) { return slot == kLeanTorsoSlot || slot == kLeanHeadSlot; });
    scene.nodes[front].slots = lean;
    report.note("lean-node", "node \"" + name + "\" (slot " + std::to_string(lean.front()) +
                                 "): its -x axis is not forward (forward is " + describe(forward) +
                                 " in its axes); fixed nodes \"" + name + "_lean\" and \"" + name +
                                 "_lean_back\" turn the lean's -x axis forward and back");
  }
}

void layJiggleTail(WorkScene& scene, Report& report) {
  std::optional<std::size_t> tailRoot;
  for (std::size_t i = 0; i < scene.nodes.size(); ++i) {
    for (int32_t slot : scene.nodes[i].slots) {
      if (slot == kJiggleSlot) tailRoot = i;
    }
  }
  if (!tailRoot) return;
  const std::string rootName = scene.nodes[*tailRoot].name;
  // A tail an earlier import laid ("X_jiggle") stays the tail where a tool put it after its
  // siblings (Blender orders children by name).
  auto& rootChildren = scene.nodes[*tailRoot].children;
  const auto laidBefore = std::find_if(rootChildren.begin(), rootChildren.end(), [&](std::size_t c) {
    const std::string& name = scene.nodes[c].name;
    return name.size() > 7 && name.compare(name.size() - 7, 7, "_jiggle") == 0 &&
           scene.nodes[c].mesh != nullptr;
  });
  if (!scene.nodes[*tailRoot].mesh && laidBefore != rootChildren.end()) {
    std::rotate(rootChildren.begin(), laidBefore, laidBefore + 1);
  }
  std::size_t tail;
  bool inserted = false;
  // A first child with a mesh is the tail the plug-in bends, whatever the root draws itself (an
  // export of a skin that closes at the root gives it a mesh of its own).
  const bool childTail = !rootChildren.empty() && scene.nodes[rootChildren.front()].mesh;
  if (scene.nodes[*tailRoot].mesh && !childTail) {
    // The node's own mesh goes to a fixed first child, which the plug-in takes as the tail.
    tail = insertChild(scene, *tailRoot, rootName + "_jiggle");
    scene.nodes[tail].mesh = std::move(scene.nodes[*tailRoot].mesh);
    scene.nodes[*tailRoot].mesh.reset();
    inserted = true;
  } else if (!scene.nodes[*tailRoot].children.empty() &&
             scene.nodes[scene.nodes[*tailRoot].children.front()].mesh) {
    tail = scene.nodes[*tailRoot].children.front();
  } else {
    report.warning("jiggle-tail", "slot 21's node \"" + rootName +
                                      "\" has no mesh, nor has its first child: the plug-in "
                                      "finds no tail to jiggle");
    return;
  }
  WorkNode& node = scene.nodes[tail];
  const auto [along, across] = meshAxes(*node.mesh);
  const bool laid = dot(along, {-1, 0, 0}) > std::cos(2 * 3.14159265358979 / 180);
  if (!laid && (inserted || node.children.empty())) {
    // The tail's axes: -x along the mesh, z across it (the bend's side zones), y the thickness.
    const Vec3 x = scaled(along, -1);
    const Vec3 z = across;
    const Vec3 y = cross(z, x);
    const Quat lay = rotationFromAxes(x, y, z);
    // Turned for this node alone: the other nodes that share the mesh keep it as it was.
    rotateMesh(ownMesh(node), conjugate(lay));
    node.transform.rotation = normalizedQuat(multiply(node.transform.rotation, lay));
    node.keyCorrection = lay;
    report.note("jiggle-tail", "the tail \"" + node.name + "\" reached " + describe(along) +
                                   " in its axes; laid along its -x axis (the axis the plug-in "
                                   "bends), its width along z");
  } else if (!laid) {
    report.warning("jiggle-tail", "the tail \"" + node.name + "\" does not lie along its -x axis " +
                                      "and has children, so it is left as it is: it bends about "
                                      "another axis than it lies along");
  }
  if (node.mesh->vertices.size() > kMaxChunkVertices) {
    report.warning("jiggle-tail", "the tail \"" + node.name + "\" has " +
                                      std::to_string(node.mesh->vertices.size()) +
                       " vertices, more than one vertex chunk holds (" +
                       std::to_string(kMaxChunkVertices) +
                       "); the plug-in accepts only a tail of one chunk, so it will not jiggle");
  }
}

void assignLabels(WorkScene& scene, const MapFile& map, Report& report) {
  std::set<std::string> taken;
  std::size_t renamed = 0;
  std::string examples;
  for (WorkNode& node : scene.nodes) {
    std::string wanted = node.name;
    if (node.extras.label) {
      wanted = *node.extras.label;
    } else if (const auto found = map.nodes.find(node.name);
               found != map.nodes.end() && found->second.label) {
      wanted = *found->second.label;
    }
    std::string label;
    for (char c : wanted) {
      const auto byte = static_cast<unsigned char>(c);
      // Printable ASCII without the bytes the INI grammar treats as special.
      const bool plain =
          byte > 0x20 && byte < 0x7F && c != '=' && c != ';' && c != '\\' && c != '[' && c != ']';
      label.push_back(plain ? c : '_');
    }
    if (label.empty()) label = "node";
    if (taken.count(label)) {
      const std::string base = label;
      for (int n = 2; taken.count(label); ++n) label = base + "." + std::to_string(n);
    }
    taken.insert(label);
    if (label != wanted) {
      ++renamed;
      if (renamed <= 5)
        examples += (examples.empty() ? "" : ", ") + ("\"" + wanted + "\" -> \"" + label + "\"");
    }
    node.label = label;
  }
  if (renamed > 0) {
    report.warning("labels-renamed", std::to_string(renamed) +
                                         " label(s) renamed to be unique printable ASCII: " +
                                         examples + (renamed > 5 ? ", ..." : ""));
  }
}

}  // namespace tovik::interchange
