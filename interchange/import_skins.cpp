// Smooth skins into the host's weighted vertices: each skin goes to the node that closes it
// (the last node of the walk it weighs on), its influences in their joints' rest spaces. Where
// the host's skins cannot hold one (joints in several trees, more vertices than the skin buffer)
// it is split rigidly on its joints, as every skin was before. The jiggle tail's chain is
// folded into the one model the plug-in bends.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include "catalogue/model_slots.hpp"
#include "interchange/import_scene.hpp"

namespace tovik::interchange {
namespace {

refhost::ChunkVertex chunkVertex(const Vec3& position, const Vec3& normal) {
  const Vec3 unit = normalized(normal);
  refhost::ChunkVertex vertex{};
  vertex.position = {static_cast<float>(position[0]), static_cast<float>(position[1]),
                     static_cast<float>(position[2])};
  vertex.normal = {static_cast<float>(unit[0]), static_cast<float>(unit[1]),
                   static_cast<float>(unit[2])};
  return vertex;
}

std::size_t rootOf(const WorkScene& scene, std::size_t node) {
  while (scene.nodes[node].parent) node = *scene.nodes[node].parent;
  return node;
}

// Every node of the scene's trees numbered in the host's walk (depth-first, child before
// sibling), tree after tree.
std::map<std::size_t, std::size_t> walkOrder(const WorkScene& scene) {
  std::map<std::size_t, std::size_t> order;
  for (std::size_t root : scene.roots) {
    std::vector<std::size_t> stack{root};
    while (!stack.empty()) {
      const std::size_t node = stack.back();
      stack.pop_back();
      order.emplace(node, order.size());
      const auto& children = scene.nodes[node].children;
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
  }
  return order;
}

// The groups with `offset` added to their indices, after the mesh's own.
void appendGroups(Mesh& mesh, const std::vector<FaceGroup>& groups, uint32_t offset,
                  const std::map<uint32_t, uint32_t>* renumbered = nullptr) {
  for (const FaceGroup& group : groups) {
    if (group.triangles.empty()) continue;
    FaceGroup copy = group;
    for (Triangle& triangle : copy.triangles) {
      for (uint32_t& index : triangle) {
        index = renumbered != nullptr ? renumbered->at(index) : index + offset;
      }
    }
    const bool same = !mesh.groups.empty() && mesh.groups.back().colour == copy.colour &&
                      mesh.groups.back().texture == copy.texture &&
                      mesh.groups.back().wrapU == copy.wrapU &&
                      mesh.groups.back().wrapV == copy.wrapV;
    if (same) {
      auto& target = mesh.groups.back().triangles;
      target.insert(target.end(), copy.triangles.begin(), copy.triangles.end());
    } else {
      mesh.groups.push_back(std::move(copy));
    }
  }
}

// The joint (index into skin.joints) that weighs most on the triangle's three vertices.
int heaviestJoint(const WorkSkin& skin, const Triangle& triangle) {
  std::map<int, double> weight;
  for (uint32_t v : triangle) {
    for (std::size_t k = 0; k < 4; ++k) {
      const int joint = skin.influenceJoints[v][k];
      if (joint >= 0) weight[joint] += skin.influenceWeights[v][k];
    }
  }
  int joint = skin.influenceJoints[triangle[0]][0];
  double best = -1;
  for (const auto& [candidate, total] : weight) {
    if (total > best) {
      best = total;
      joint = candidate;
    }
  }
  return joint;
}

// The skin's vertices whose largest weight is below 0.9: where a rigid split bends less
// smoothly than the tool.
std::size_t lowWeightVertices(const WorkSkin& skin) {
  std::set<uint32_t> used;
  for (const FaceGroup& group : skin.groups) {
    for (const Triangle& triangle : group.triangles) used.insert(triangle.begin(), triangle.end());
  }
  std::size_t low = 0;
  for (uint32_t v : used) {
    if (skin.influenceWeights[v][0] < 0.9) ++low;
  }
  return low;
}

std::size_t usedVertexCount(const WorkSkin& skin) {
  std::set<uint32_t> used;
  for (const FaceGroup& group : skin.groups) {
    for (const Triangle& triangle : group.triangles) used.insert(triangle.begin(), triangle.end());
  }
  return used.size();
}

// Why the host's skins cannot hold this one as it stands; empty when they can.
std::string whyRigid(const WorkScene& scene, const WorkSkin& skin) {
  std::set<std::size_t> roots;
  for (const auto& joints : skin.influenceJoints) {
    for (int joint : joints) {
      if (joint >= 0) roots.insert(rootOf(scene, skin.joints[static_cast<std::size_t>(joint)]));
    }
  }
  if (roots.size() > 1) {
    return "its joints lie in " + std::to_string(roots.size()) +
           " node trees, and a skin is drawn within one tree";
  }
  if (skin.positions.size() > refhost::kMaxSkinVertices) {
    return "it has " + std::to_string(skin.positions.size()) + " vertices, more than the " +
           std::to_string(refhost::kMaxSkinVertices) + " a skin holds";
  }
  return "";
}

// The skin into the mesh of the node that closes it: its influences in their joints' rest
// spaces, its faces after the mesh's own.
void attachSmooth(WorkScene& scene, const WorkSkin& skin, std::size_t closing) {
  Mesh& mesh = ownMesh(scene.nodes[closing]);
  const std::size_t drawnBefore = mesh.drawnVertexCount();
  if (!mesh.skin) mesh.skin = Skin{};
  // Only the vertices that faces use, in their order: a part split off rigidly (the tail's)
  // leaves its vertices behind.
  std::vector<uint32_t> kept;
  std::map<uint32_t, uint32_t> renumbered;
  {
    std::vector<bool> used(skin.positions.size(), false);
    for (const FaceGroup& group : skin.groups) {
      for (const Triangle& triangle : group.triangles) {
        for (uint32_t v : triangle) used[v] = true;
      }
    }
    for (uint32_t v = 0; v < used.size(); ++v) {
      if (!used[v]) continue;
      renumbered[v] = static_cast<uint32_t>(drawnBefore + kept.size());
      kept.push_back(v);
    }
  }
  for (uint32_t v : kept) {
    std::vector<SkinInfluence> influences;
    if (v < skin.exact.size() && skin.exact[v]) {
      // As our export wrote them: the weighted chunks this skin came from, float for float.
      for (const ExactInfluence& exact : *skin.exact[v]) {
        influences.push_back(
            {skin.joints[static_cast<std::size_t>(exact.joint)], exact.weight, exact.local});
      }
      mesh.skin->vertices.push_back(std::move(influences));
      continue;
    }
    for (std::size_t k = 0; k < 4; ++k) {
      const int joint = skin.influenceJoints[v][k];
      if (joint < 0) continue;
      const Mat4& inverseBind = skin.inverseBind[static_cast<std::size_t>(joint)];
      SkinInfluence influence;
      influence.node = skin.joints[static_cast<std::size_t>(joint)];
      influence.weight = static_cast<float>(skin.influenceWeights[v][k]);
      influence.local = chunkVertex(transformPoint(inverseBind, skin.positions[v]),
                                    transformNormal(inverseBind, skin.normals[v]));
      influences.push_back(influence);
    }
    mesh.skin->vertices.push_back(std::move(influences));
  }
  // Coordinates once either part has them, for every drawn vertex.
  if (!skin.coordinates.empty() || !mesh.textureCoordinates.empty()) {
    mesh.textureCoordinates.resize(drawnBefore, TextureCoordinate{0, 0});
    for (uint32_t v : kept) {
      mesh.textureCoordinates.push_back(skin.coordinates.empty() ? TextureCoordinate{0, 0}
                                                                 : skin.coordinates[v]);
    }
  }
  appendGroups(mesh, skin.groups, 0, &renumbered);
}

// Drops the vertices that no face uses (a part split off rigidly leaves its own behind).
void compact(WorkSkin& skin) {
  std::vector<int64_t> renumbered(skin.positions.size(), -1);
  for (const FaceGroup& group : skin.groups) {
    for (const Triangle& triangle : group.triangles) {
      for (uint32_t v : triangle) renumbered[v] = 0;
    }
  }
  std::size_t next = 0;
  for (std::size_t v = 0; v < renumbered.size(); ++v) {
    if (renumbered[v] < 0) continue;
    renumbered[v] = static_cast<int64_t>(next);
    skin.positions[next] = skin.positions[v];
    skin.normals[next] = skin.normals[v];
    skin.influenceJoints[next] = skin.influenceJoints[v];
    skin.influenceWeights[next] = skin.influenceWeights[v];
    if (!skin.coordinates.empty()) skin.coordinates[next] = skin.coordinates[v];
    if (!skin.exact.empty()) skin.exact[next] = skin.exact[v];
    ++next;
  }
  skin.positions.resize(next);
  skin.normals.resize(next);
  skin.influenceJoints.resize(next);
  skin.influenceWeights.resize(next);
  if (!skin.coordinates.empty()) skin.coordinates.resize(next);
  if (!skin.exact.empty()) skin.exact.resize(next);
  for (FaceGroup& group : skin.groups) {
    for (Triangle& triangle : group.triangles) {
      for (uint32_t& v : triangle) v = static_cast<uint32_t>(renumbered[v]);
    }
  }
}

// A vertex whose influences all name one node (the tail's root holds the chain's weights
// through joints of its own) rests in that node's space wherever its joints bind it: it becomes
// that node's vertex, once, so that it is drawn rigidly with it as our export writes it back.
void holdOneNodeVertices(WorkSkin& skin) {
  for (std::size_t v = 0; v < skin.positions.size(); ++v) {
    auto& joints = skin.influenceJoints[v];
    if (joints[1] < 0) continue;
    const std::size_t node = skin.joints[static_cast<std::size_t>(joints[0])];
    bool one = true;
    for (int joint : joints) {
      one = one && (joint < 0 || skin.joints[static_cast<std::size_t>(joint)] == node);
    }
    if (!one) continue;
    Vec3 position{0, 0, 0};
    Vec3 normal{0, 0, 0};
    for (std::size_t k = 0; k < 4 && joints[k] >= 0; ++k) {
      const Mat4& inverseBind = skin.inverseBind[static_cast<std::size_t>(joints[k])];
      const double weight = skin.influenceWeights[v][k];
      position = add(position, scaled(transformPoint(inverseBind, skin.positions[v]), weight));
      normal = add(normal, scaled(transformNormal(inverseBind, skin.normals[v]), weight));
    }
    // The node's first joint, so that the vertices of one triangle name it alike.
    const auto first = std::find(skin.joints.begin(), skin.joints.end(), node);
    const int joint = static_cast<int>(first - skin.joints.begin());
    const Mat4 bind = inverseAffine(skin.inverseBind[static_cast<std::size_t>(joint)]);
    skin.positions[v] = transformPoint(bind, position);
    skin.normals[v] = transformNormal(bind, normal);
    joints = {joint, -1, -1, -1};
    skin.influenceWeights[v] = {1, 0, 0, 0};
    if (v < skin.exact.size()) skin.exact[v].reset();
  }
}

}  // namespace

void splitSkinRigidly(WorkScene& scene, const WorkSkin& skin) {
  // Per joint: the triangles that follow it, and skin vertex -> vertex of that joint's mesh.
  std::map<int, std::vector<FaceGroup>> byJoint;
  for (const FaceGroup& group : skin.groups) {
    std::map<int, FaceGroup*> current;
    for (const Triangle& triangle : group.triangles) {
      const int joint = heaviestJoint(skin, triangle);
      auto& groups = byJoint[joint];
      if (!current.count(joint)) {
        FaceGroup empty = group;
        empty.triangles.clear();
        groups.push_back(std::move(empty));
        current[joint] = &groups.back();
      }
      current[joint]->triangles.push_back(triangle);
    }
  }
  for (const auto& [joint, groups] : byJoint) {
    const std::size_t target = skin.joints[static_cast<std::size_t>(joint)];
    const Mat4& inverseBind = skin.inverseBind[static_cast<std::size_t>(joint)];
    Mesh& part = ownMesh(scene.nodes[target]);
    const std::size_t drawnBefore = part.drawnVertexCount();
    std::map<uint32_t, uint32_t> renumbered;
    std::vector<uint32_t> copied;
    for (const FaceGroup& group : groups) {
      for (const Triangle& triangle : group.triangles) {
        for (uint32_t v : triangle) {
          if (renumbered.try_emplace(v, 0).second) copied.push_back(v);
        }
      }
    }
    // A mesh that already closes a skin keeps its own vertices first: the split goes in
    // before any skin is attached (attachSkins), so none is there yet.
    std::vector<refhost::ChunkVertex> added;
    for (uint32_t v : copied) {
      renumbered[v] = static_cast<uint32_t>(part.vertices.size() + added.size());
      added.push_back(chunkVertex(transformPoint(inverseBind, skin.positions[v]),
                                  transformNormal(inverseBind, skin.normals[v])));
    }
    part.vertices.insert(part.vertices.end(), added.begin(), added.end());
    const bool coordinates = !skin.coordinates.empty() || !part.textureCoordinates.empty();
    if (coordinates) {
      part.textureCoordinates.resize(drawnBefore, TextureCoordinate{0, 0});
      for (uint32_t v : copied) {
        part.textureCoordinates.push_back(skin.coordinates.empty() ? TextureCoordinate{0, 0}
                                                                   : skin.coordinates[v]);
      }
    }
    appendGroups(part, groups, 0, &renumbered);
  }
}

void attachSkins(WorkScene& scene, Report& report) {
  if (scene.skins.empty()) return;
  const std::map<std::size_t, std::size_t> order = walkOrder(scene);
  std::size_t rigidVertices = 0;
  std::size_t lowWeight = 0;
  std::size_t smoothVertices = 0;
  std::size_t smoothSkins = 0;
  // Rigid parts first: they add vertices of the joints' own, which come before a skin's.
  std::vector<std::pair<const WorkSkin*, std::size_t>> smooth;
  std::map<std::size_t, std::size_t> closedAt;  // closing node -> skin vertices so far
  // A triangle bound wholly to one joint moves with it exactly: it is drawn with that joint's
  // own vertices, as a rigid part, and only the triangles that blend stay in the skin.
  std::size_t boundTriangles = 0;
  for (WorkSkin& skin : scene.skins) {
    holdOneNodeVertices(skin);
    WorkSkin bound = skin;
    for (std::size_t g = 0; g < skin.groups.size(); ++g) {
      std::vector<Triangle> blended;
      auto& whole = bound.groups[g].triangles;
      whole.clear();
      for (const Triangle& triangle : skin.groups[g].triangles) {
        const int joint = skin.influenceJoints[triangle[0]][0];
        bool one = true;
        for (uint32_t v : triangle) {
          one = one && skin.influenceJoints[v][0] == joint && skin.influenceJoints[v][1] < 0;
        }
        (one ? whole : blended).push_back(triangle);
      }
      boundTriangles += whole.size();
      skin.groups[g].triangles = std::move(blended);
    }
    splitSkinRigidly(scene, bound);
    compact(skin);
  }
  for (const WorkSkin& skin : scene.skins) {
    if (skin.positions.empty()) continue;
    std::string why = whyRigid(scene, skin);
    std::size_t closing = 0;
    std::size_t latest = 0;
    for (const auto& joints : skin.influenceJoints) {
      for (int joint : joints) {
        if (joint < 0) continue;
        const std::size_t node = skin.joints[static_cast<std::size_t>(joint)];
        const auto found = order.find(node);
        const std::size_t place = found == order.end() ? 0 : found->second;
        if (found == order.end() && why.empty()) why = "a joint lies outside the scene's trees";
        if (place >= latest) {
          latest = place;
          closing = node;
        }
      }
    }
    if (why.empty() && closedAt[closing] + skin.positions.size() > refhost::kMaxSkinVertices) {
      why = "with the skins closed before it at node \"" + scene.nodes[closing].name +
            "\" it passes the " + std::to_string(refhost::kMaxSkinVertices) +
            " vertices a skin holds";
    }
    if (!why.empty()) {
      splitSkinRigidly(scene, skin);
      rigidVertices += usedVertexCount(skin);
      lowWeight += lowWeightVertices(skin);
      report.warning("skin-rigid", skin.what + "'s skin is split rigidly on its joints: " + why);
      continue;
    }
    closedAt[closing] += skin.positions.size();
    smooth.emplace_back(&skin, closing);
  }
  for (const auto& [skin, closing] : smooth) {
    attachSmooth(scene, *skin, closing);
    smoothVertices += skin->positions.size();
    ++smoothSkins;
  }
  if (smoothSkins > 0 || boundTriangles > 0) {
    report.note("skins", std::to_string(smoothSkins) + " skin(s) of " +
                             std::to_string(smoothVertices) +
                             " vertices kept smooth as weighted vertices; " +
                             std::to_string(boundTriangles) +
                             " triangle(s) bound wholly to one joint drawn with it");
  }
  if (lowWeight > 0) {
    report.warning("skin-weights", std::to_string(lowWeight) + " of " +
                                       std::to_string(rigidVertices) +
                                       " rigidly split vertices have a largest weight below "
                                       "0.9; each triangle follows the one joint that weighs "
                                       "most on it");
  }
  scene.skins.clear();
}

void layTailChain(WorkScene& scene, Report& report) {
  std::optional<std::size_t> tailRoot;
  for (std::size_t i = 0; i < scene.nodes.size(); ++i) {
    for (int32_t slot : scene.nodes[i].slots) {
      if (slot == kJiggleSlot) tailRoot = i;
    }
  }
  if (!tailRoot) return;
  const std::size_t root = *tailRoot;
  // A tail root with a mesh of its own, or without children, has its own mesh for the tail:
  // layJiggleTail moves it to a fixed first child. Else the first child is the tail.
  const auto& rootChildren = scene.nodes[root].children;
  const bool ownTail = rootChildren.empty() ||
                       (scene.nodes[root].mesh && !scene.nodes[rootChildren.front()].mesh);
  std::optional<std::size_t> first;
  if (!ownTail) first = scene.nodes[root].children.front();
  std::vector<std::size_t> below;  // the first bone's descendants, depth-first
  std::set<std::size_t> chain;     // the nodes whose motion the bend replaces
  if (first) {
    chain.insert(*first);
    std::vector<std::size_t> stack(scene.nodes[*first].children.rbegin(),
                                   scene.nodes[*first].children.rend());
    while (!stack.empty()) {
      const std::size_t node = stack.back();
      stack.pop_back();
      below.push_back(node);
      chain.insert(node);
      const auto& children = scene.nodes[node].children;
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
  }
  // The triangles that follow these most make the tail: the chain, or the root itself when it
  // is its own tail; a root above a chain is drawn as it is, skin and all.
  std::set<std::size_t> bent = chain;
  if (ownTail) bent.insert(root);
  // Skins: the triangles that follow the tail most go rigidly to it; the other vertices let go
  // of the chain for the tail's root, which does not bend.
  const Mat4 toRoot = inverseAffine(worldMatrix(scene, root));
  std::size_t tailTriangles = 0;
  std::size_t heldVertices = 0;
  for (WorkSkin& skin : scene.skins) {
    bool touches = false;
    for (std::size_t node : skin.joints) touches = touches || bent.count(node) > 0;
    if (!touches) continue;
    WorkSkin tail = skin;
    for (std::size_t g = 0; g < skin.groups.size(); ++g) {
      auto& kept = skin.groups[g].triangles;
      auto& moved = tail.groups[g].triangles;
      moved.clear();
      std::vector<Triangle> rest;
      for (const Triangle& triangle : kept) {
        const int joint = heaviestJoint(skin, triangle);
        (bent.count(skin.joints[static_cast<std::size_t>(joint)]) ? moved : rest)
            .push_back(triangle);
      }
      tailTriangles += moved.size();
      kept = std::move(rest);
    }
    splitSkinRigidly(scene, tail);
    // Each chain joint gets a twin on the tail's root that holds its vertices where they rest.
    std::map<int, int> twin;
    for (std::size_t j = 0, count = skin.joints.size(); j < count; ++j) {
      if (!chain.count(skin.joints[j])) continue;
      twin[static_cast<int>(j)] = static_cast<int>(skin.joints.size());
      skin.joints.push_back(root);
      skin.inverseBind.push_back(
          multiply(toRoot, multiply(worldMatrix(scene, skin.joints[j]), skin.inverseBind[j])));
    }
    for (std::size_t v = 0; v < skin.influenceJoints.size(); ++v) {
      bool held = false;
      for (int& joint : skin.influenceJoints[v]) {
        if (const auto found = twin.find(joint); found != twin.end()) {
          joint = found->second;
          held = true;
        }
      }
      if (!held) continue;
      ++heldVertices;
      // The influences our export wrote for this vertex name the chain, which no longer holds it.
      if (v < skin.exact.size()) skin.exact[v].reset();
    }
  }
  if (tailTriangles > 0 || heldVertices > 0) {
    const std::string message =
        std::to_string(tailTriangles) + " skinned triangle(s) follow the jiggle tail rigidly and " +
        std::to_string(heldVertices) +
        " skinned vertices weighted to its chain follow the tail's root instead: the plug-in "
        "bends one plain model, not a skin";
    // A loss only where vertices weighted across the tail's edge are held to one side of it.
    if (heldVertices > 0) {
      report.warning("skin-tail", message);
    } else {
      report.note("skin-tail", message);
    }
  }
  if (!first) return;
  std::vector<std::string> slotted;
  for (std::size_t node : below) {
    if (!scene.nodes[node].slots.empty()) slotted.push_back(scene.nodes[node].name);
  }
  if (!slotted.empty()) {
    report.warning("jiggle-chain", "the nodes below the tail \"" + scene.nodes[*first].name +
                                       "\" are left as they are, since \"" + slotted.front() +
                                       "\" holds a slot: only the first bone bends");
    below.clear();
  }
  if (below.empty()) return;
  // Every mesh below the first bone joins its mesh, where it rests, so the whole tail bends.
  const Mat4 toFirst = inverseAffine(worldMatrix(scene, *first));
  std::size_t folded = 0;
  for (std::size_t node : below) {
    WorkNode& part = scene.nodes[node];
    if (!part.mesh) continue;
    const Mat4 relative = multiply(toFirst, worldMatrix(scene, node));
    const Mesh source = *part.mesh;
    part.mesh.reset();
    Mesh& target = ownMesh(scene.nodes[*first]);
    const std::size_t drawnBefore = target.vertices.size();
    for (const refhost::ChunkVertex& v : source.vertices) {
      target.vertices.push_back(
          chunkVertex(transformPoint(relative, {v.position.x, v.position.y, v.position.z}),
                      transformNormal(relative, {v.normal.x, v.normal.y, v.normal.z})));
    }
    if (!source.textureCoordinates.empty() || !target.textureCoordinates.empty()) {
      target.textureCoordinates.resize(drawnBefore, TextureCoordinate{0, 0});
      if (source.textureCoordinates.empty()) {
        target.textureCoordinates.resize(target.vertices.size(), TextureCoordinate{0, 0});
      } else {
        target.textureCoordinates.insert(target.textureCoordinates.end(),
                                         source.textureCoordinates.begin(),
                                         source.textureCoordinates.end());
      }
    }
    appendGroups(target, source.groups, static_cast<uint32_t>(drawnBefore));
    ++folded;
  }
  // The chain's nodes leave the tree: the plug-in bends the first bone's model as a whole.
  for (std::size_t node : below) scene.nodes[node].parent.reset();
  scene.nodes[*first].children.clear();
  report.note("jiggle-chain", "the " + std::to_string(below.size()) + " node(s) below the tail \"" +
                                  scene.nodes[*first].name + "\" (" + std::to_string(folded) +
                                  " with a mesh) join its model, so the whole tail bends");
}

}  // namespace tovik::interchange
