// The import as a whole: the steps of import_*.cpp in order, the units, and the character laid
// out from the working scene (trees depth-first, motions in the host's keys, the table entries).
#include <emmintrin.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <set>

#include <nlohmann/json.hpp>

#include "catalogue/model_slots.hpp"
#include "interchange/device_names.hpp"
#include "interchange/import_scene.hpp"
#include "interchange/regular_file.hpp"
#include "interchange/scene_files.hpp"
#include "interchange/scene_limits.hpp"
#include "os/paths.hpp"

namespace tovik::interchange {
namespace {

// The height a figure is scaled to, in host units: a round figure near the sample's.
constexpr double kSampleHeight = 10.0;
// The sample's own height at rest as this import measures it (feet at -0.2, head top at 11.1).
constexpr double kSampleStandsTall = 11.3;

// The cast to unsigned char comes first because std::tolower has undefined behaviour for a
// negative char, which a byte of a UTF-8 letter can be. The results serve for comparing and
// searching; stored names keep their case.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A file name of [A-Za-z0-9_.-] only, so it is the same on every system.
std::string fileStem(const std::string& text) {
  std::string stem;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Works byte by byte, so "Run #2" becomes "Run__2" and a letter stored as several bytes can
    // become several underscores. Distinct texts can therefore end up with one stem, and callers
    // pass the result through unique.
    stem.push_back(std::isalnum(byte) || c == '_' || c == '-' || c == '.' ? c : '_');
  }
  while (!stem.empty() && stem.back() == '.') stem.pop_back();
  // A text that is empty, or consists of dots alone, has nothing left here and takes a fixed name,
  // so no file is called by its extension only.
  return stem.empty() ? "unnamed" : stem;
}

// fileStem(text) + extension, never a Windows device name; a change is a finding.
std::string writtenName(const std::string& text, const char* extension, const char* what,
                        Report& report) {
  const std::string name = fileStem(text) + extension;
  const std::string written = withoutDeviceName(name);
  if (written != name) {
    report.warning("device-name", std::string(what) + " \"" + text + "\" would be written as \"" +
                                      name + "\", which Windows takes for a device; written as \"" +
                                      written + "\"");
  }
  return written.substr(0, written.size() - std::strlen(extension));
}

// Names are compared in lower case, since some file systems treat "Idle" and "idle" as one file,
// but the returned name keeps its own case. The number is added to the first name and not to the
// last try: "a", "a", "a" gives "a", "a_2", "a_3". The result is entered in `taken`, so one set
// must serve all the names that may not collide.
std::string unique(std::string name, std::set<std::string>& taken) {
  const std::string base = name;
  for (int n = 2; taken.count(lower(name)); ++n) name = base + "_" + std::to_string(n);
  taken.insert(lower(name));
  return name;
}

// Follows the parent links up to a node without one. The walk ends only because the links form
// trees; a cycle would keep it going for good.
std::size_t rootOf(const WorkScene& scene, std::size_t node) {
  while (scene.nodes[node].parent) node = *scene.nodes[node].parent;
  return node;
}

// The subtree of `root` depth-first (child before sibling), with each node's depth.
void depthFirst(const WorkScene& scene, std::size_t root, std::vector<std::size_t>& order,
                std::size_t& deepest) {
  struct Item {
    std::size_t node, depth;
  };
  // An explicit stack instead of recursion, so a very deep tree cannot exhaust the call stack
  // before its depth is even checked. The root counts as depth 1.
  std::vector<Item> stack{{root, 1}};
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    order.push_back(item.node);
    deepest = std::max(deepest, item.depth);
    const auto& children = scene.nodes[item.node].children;
    // Pushed in reverse so that the first child is popped first. For A with children B and C, and
    // D under B, the order is A, B, D, C. The root thus comes first and a parent precedes its
    // children, which the node indices and the use of nodes.front() further down rely on.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      stack.push_back({*it, item.depth + 1});
    }
  }
}

refhost::NodeTransform hostTransform(const Trs& trs, double factor) {
  refhost::NodeTransform transform;
  // Only the translation is a length and takes the unit factor. Rotation and scale are free of
  // units, and scaling them as well would apply the factor again at each level of the tree.
  transform.position = {static_cast<float>(trs.translation[0] * factor),
                        static_cast<float>(trs.translation[1] * factor),
                        static_cast<float>(trs.translation[2] * factor)};
  // A rest pose has no key before it, so no previous angles are handed over, unlike in the motion
  // tracks.
  const std::array<int32_t, 3> angles = hostAnglesFromQuat(trs.rotation, std::nullopt);
  std::copy(angles.begin(), angles.end(), transform.rotation);
  transform.scale = {static_cast<float>(trs.scale[0]), static_cast<float>(trs.scale[1]),
                     static_cast<float>(trs.scale[2])};
  return transform;
}

// Widens [low, high] to the heights that `world` gives `vertices`, as transformPoint computes
// them, two vertices at a time in the lanes of vector registers. A function of its own, never
// inlined: in the middle of a large one, 32-bit x86's eight vector registers do not hold the
// bounds, and each vertex then waits on their round trip through the stack.
[[gnu::noinline]] void widenToHeights(const Mat4& world,
                                      const std::vector<refhost::ChunkVertex>& vertices,
                                      double& low, double& high) {
  const __m128d x = _mm_set1_pd(world[1]);
  const __m128d y = _mm_set1_pd(world[5]);
  const __m128d z = _mm_set1_pd(world[9]);
  const __m128d w = _mm_set1_pd(world[13]);
  // (x px + y py) + z pz + w, as transformPoint adds them, of `a` in the low lane and `b` in the
  // high one.
  const auto heights = [&](const refhost::Vector3& a, const refhost::Vector3& b) {
    const __m128d across = _mm_add_pd(_mm_mul_pd(x, _mm_set_pd(b.x, a.x)),
                                      _mm_mul_pd(y, _mm_set_pd(b.y, a.y)));
    return _mm_add_pd(_mm_add_pd(across, _mm_mul_pd(z, _mm_set_pd(b.z, a.z))), w);
  };
  // min(candidate, bound) and max(candidate, bound) keep the bound unless the candidate is
  // beyond it, as std::min and std::max do.
  __m128d least = _mm_set1_pd(low);
  __m128d greatest = _mm_set1_pd(high);
  const std::size_t count = vertices.size();
  std::size_t v = 0;
  for (; v + 1 < count; v += 2) {
    const __m128d height = heights(vertices[v].position, vertices[v + 1].position);
    least = _mm_min_pd(height, least);
    greatest = _mm_max_pd(height, greatest);
  }
  if (v < count) {
    const __m128d height = heights(vertices[v].position, vertices[v].position);
    least = _mm_min_pd(height, least);
    greatest = _mm_max_pd(height, greatest);
  }
  low = std::min(_mm_cvtsd_f64(least), _mm_cvtsd_f64(_mm_unpackhi_pd(least, least)));
  high = std::max(_mm_cvtsd_f64(greatest), _mm_cvtsd_f64(_mm_unpackhi_pd(greatest, greatest)));
}

// The figure's rest height: the vertical extent of every mesh of the given trees.
double restHeight(const WorkScene& scene, const std::vector<std::size_t>& nodes) {
  double low = INFINITY;
  double high = -INFINITY;
  for (std::size_t i : nodes) {
    if (!scene.nodes[i].mesh) continue;
    const Mat4 world = worldMatrix(scene, i);
    const Mesh& mesh = *scene.nodes[i].mesh;
    widenToHeights(world, mesh.vertices, low, high);
    if (!mesh.skin) continue;
    // A skin vertex rests where its influences, each at its node, put it.
    for (const std::vector<SkinInfluence>& influences : mesh.skin->vertices) {
      double y = 0;
      for (const SkinInfluence& influence : influences) {
        const refhost::Vector3& p = influence.local.position;
        y += influence.weight *
             transformPoint(worldMatrix(scene, influence.node), {p.x, p.y, p.z})[1];
      }
      low = std::min(low, y);
      high = std::max(high, y);
    }
  }
  return high > low ? high - low : 0.0;
}

// Two significant digits, and exactly 1 within a third of the sample's size, so a figure of it
// (such as one this tool exported) is never rescaled.
double fitFactor(double height) {
  // Written as a negated comparison so that NaN is caught along with zero and negative heights. An
  // infinite height gives 1 as well.
  if (!(height > 0) || !std::isfinite(height)) return 1.0;
  const double raw = kSampleHeight / height;
  if (raw > 0.75 && raw < 1.34) return 1.0;
  // The power of ten one place below the leading digit. For a height of 1.8, raw is 5.556, its
  // log10 floors to 0 and magnitude is 0.1; 55.56 rounds to 56 and the factor is 5.6. For a height
  // of 180, raw is 0.0556, magnitude 0.001 and the factor 0.056.
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)) - 1);
  return std::round(raw / magnitude) * magnitude;
}

struct DefaultEntry {
  const char* name;
  int entry;
};
// Searched from the top as parts of the animation's name, and a rule whose entry is already taken
// is passed over, so the order decides. "walk_idle" takes entry 0 by "idle"; if 0 is gone, it goes
// on to "walk" and takes entry 1.
constexpr DefaultEntry kDefaultEntries[] = {{"idle", 0},  {"walk", 1},  {"run", 2},
                                            {"spin", 14}, {"hold", 32}, {"crouch", 134}};

// Chooses the default `property` of an animation whose settings give none: 1 where this holds, 4
// otherwise. The words may stand anywhere in the name, in either case.
bool playsOnce(const std::string& name) {
  const std::string text = lower(name);
  return text.find("once") != std::string::npos || text.find("spin") != std::string::npos ||
         text.find("jump") != std::string::npos;
}

void merge(AnimationSettings& into, const AnimationSettings& from) {
  // The first source to name an entry names them all, as one entry or as a list.
  if (!into.entry && into.entries.empty()) {
    into.entry = from.entry;
    into.entries = from.entries;
  }
  if (!into.property) into.property = from.property;
  if (!into.nextAnimation) into.nextAnimation = from.nextAnimation;
  if (!into.transitionSpeed) into.transitionSpeed = from.transitionSpeed;
  if (!into.animationSpeed) into.animationSpeed = from.animationSpeed;
}

// What the stages of importDocument hand on to each other.
struct ImportWork {
  WorkScene scene;
  std::vector<SampledAnimation> animations;
  std::optional<std::size_t> animatedRoot;       // the tree the first animation poses
  std::vector<std::size_t> animationRoot;        // by animation: the root of the tree it poses
  std::vector<std::size_t> keptRoots;            // the trees written, in the scene's order
  std::vector<std::vector<std::size_t>> orders;  // each kept tree depth-first
  std::map<std::size_t, std::size_t> modelOfRoot;
  std::set<int> entries;  // the table entries taken so far
  std::size_t vertices = 0;
  std::size_t triangles = 0;
  std::size_t frames = 0;

  bool animates(std::size_t root) const {
    return std::find(animationRoot.begin(), animationRoot.end(), root) != animationRoot.end();
  }
};

// Each animation poses one tree: the one holding most of its tracks.
void chooseAnimatedTrees(ImportWork& work, Report& report) {
  std::size_t droppedTracks = 0;
  work.animationRoot.resize(work.animations.size());
  for (std::size_t a = 0; a < work.animations.size(); ++a) {
    auto& tracks = work.animations[a].tracks;
    std::map<std::size_t, std::size_t> perRoot;
    for (const auto& [node, track] : tracks) ++perRoot[rootOf(work.scene, node)];
    std::size_t best = 0;
    std::size_t most = 0;
    for (const auto& [root, count] : perRoot) {
      if (count > most) {
        most = count;
        best = root;
      }
    }
    work.animationRoot[a] = best;
    if (!work.animatedRoot) work.animatedRoot = best;
    for (auto it = tracks.begin(); it != tracks.end();) {
      if (rootOf(work.scene, it->first) != best) {
        ++droppedTracks;
        it = tracks.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (droppedTracks > 0) {
    report.warning("animation-trees", std::to_string(droppedTracks) +
                                          " animated node(s) lie outside the tree their "
                                          "animation poses; their keys are dropped");
  }
}

// A still scene of several trees with meshes (parts laid side by side, or one mesh instanced
// by each) goes under one fixed root, which slot 0 then draws whole; apart, the host would
// draw the first tree alone, and a mesh that two trees instance would be copied into each
// tree's model file, which cannot share a chunk model with another file. A scene that names
// slots keeps its trees as they are: their slots say which tree is which.
void joinStillTrees(ImportWork& work, const MapFile& map, Report& report) {
  WorkScene& scene = work.scene;
  if (!work.animations.empty()) return;
  std::size_t withMesh = 0;
  std::size_t nodes = 1;  // the fixed root
  for (std::size_t root : scene.roots) {
    std::vector<std::size_t> order;
    std::size_t deepest = 0;
    depthFirst(scene, root, order, deepest);
    nodes += order.size();
    if (std::any_of(order.begin(), order.end(), [&](std::size_t n) {
          return scene.nodes[n].mesh != nullptr;
        })) {
      ++withMesh;
    }
  }
  // The rest motion poses the joined tree, so it must stay within an entry's part count.
  if (withMesh < 2 || nodes > kMaxPartCount) return;
  for (const WorkNode& node : scene.nodes) {
    if (node.extras.slots || map.nodes.count(node.name)) return;
  }
  const std::size_t joined = scene.roots.size();
  WorkNode root;
  root.name = "scene";
  root.children = scene.roots;
  const std::size_t at = scene.nodes.size();
  for (std::size_t child : scene.roots) scene.nodes[child].parent = at;
  scene.nodes.push_back(std::move(root));
  scene.roots = {at};
  report.note("trees-joined", std::to_string(joined) +
                                  " root nodes placed under one fixed root \"scene\", so that "
                                  "slot 0 draws them all and a mesh they share stays one model");
}

// A tree with a mesh that no entry plays and no extra-model slot (26; 14, with 13 beside it)
// reaches is written, but the host never draws it.
void reportUndrawnTrees(const Character& character, Report& report) {
  std::set<int32_t> played;
  for (const auto* table : {&character.standard, &character.metal}) {
    for (const AnimationEntry& entry : *table) played.insert(entry.modelSlot);
  }
  bool rightGlove = false;
  for (const Model& model : character.models) {
    for (const Node& node : model.nodes) {
      rightGlove = rightGlove || std::count(node.slots.begin(), node.slots.end(), 14) > 0;
    }
  }
  std::size_t trees = 0;
  std::size_t nodes = 0;
  std::string examples;
  for (const Model& model : character.models) {
    std::vector<bool> drawn(model.nodes.size(), false);
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
      const Node& node = model.nodes[i];
      for (int32_t slot : node.slots) {
        const bool extra = slot == 26 || slot == 14 || (slot == 13 && rightGlove);
        if (extra || (i == 0 && played.count(slot))) drawn[i] = true;
      }
      for (std::size_t child : node.children) drawn[child] = drawn[child] || drawn[i];
    }
    std::size_t undrawn = 0;
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
      undrawn += !drawn[i] && model.nodes[i].mesh && !model.nodes[i].mesh->vertices.empty();
    }
    if (undrawn == 0) continue;
    nodes += undrawn;
    if (++trees <= 3) examples += (examples.empty() ? "" : ", ") + model.fileName;
  }
  if (trees == 0) return;
  // One finding for them all: a scene of thousands of trees gets one line, not thousands.
  report.warning("tree-not-drawn",
                 std::to_string(nodes) + " node(s) with a mesh in " + std::to_string(trees) +
                     " tree(s) that nothing draws (" + examples + (trees > 3 ? ", ..." : "") +
                     "): no animation plays them and no extra-model slot (26; 14 with 13) "
                     "holds them; give a tree's root slot 26 in the map file or the node's "
                     "extras, or put it in the animated tree");
}

// Trees without a mesh, a slot or an animation are of no use to the host; the others must fit
// its matrix stack and, when animated, an entry's part count. False when refused.
bool keepUsefulTrees(ImportWork& work, Report& report) {
  const WorkScene& scene = work.scene;
  std::size_t droppedTrees = 0;
  for (std::size_t root : scene.roots) {
    std::vector<std::size_t> order;
    std::size_t deepest = 0;
    depthFirst(scene, root, order, deepest);
    const bool animated = work.animates(root);
    bool useful = animated;
    for (std::size_t node : order) {
      useful = useful || scene.nodes[node].mesh || !scene.nodes[node].slots.empty();
    }
    if (!useful) {
      ++droppedTrees;
      continue;
    }
    if (deepest > kMaxTreeDepth) {
      report.error("tree-depth", "the tree of \"" + scene.nodes[root].name + "\" is " +
                                     std::to_string(deepest) +
                                     " levels deep; the host's matrix "
                                     "stack allows " +
                                     std::to_string(kMaxTreeDepth));
      return false;
    }
    if (animated && order.size() > kMaxPartCount) {
      report.error("part-count", "the animated tree of \"" + scene.nodes[root].name + "\" has " +
                                     std::to_string(order.size()) +
                                     " nodes; an animation entry "
                                     "counts at most " +
                                     std::to_string(kMaxPartCount));
      return false;
    }
    work.keptRoots.push_back(root);
    work.orders.push_back(std::move(order));
  }
  if (droppedTrees > 0) {
    report.note("trees-dropped", std::to_string(droppedTrees) +
                                     " root node(s) hold no mesh, slot or animation; not written");
  }
  if (work.keptRoots.empty()) {
    report.error("nothing-to-import", "the scene holds no mesh, slot or animation to import");
    return false;
  }
  return true;
}

// The given scale, or one that makes the animated tree (every tree when nothing is animated)
// as tall as the sample.
float chooseScale(const ImportWork& work, const ImportOptions& options, Report& report) {
  if (options.scale) {
    report.note("scale", "lengths scaled by " + std::to_string(*options.scale) + " (--scale)");
    return *options.scale;
  }
  std::vector<std::size_t> measured;
  for (std::size_t t = 0; t < work.keptRoots.size(); ++t) {
    if (!work.animatedRoot || work.keptRoots[t] == *work.animatedRoot) {
      measured.insert(measured.end(), work.orders[t].begin(), work.orders[t].end());
    }
  }
  const double height = restHeight(work.scene, measured);
  const auto scale = static_cast<float>(fitFactor(height));
  char text[200];
  std::snprintf(text, sizeof text,
                "lengths scaled by %g: the figure stands %.4g units tall at rest, %.0f once "
                "scaled (the sample stands %.3g; give --scale to choose)",
                static_cast<double>(scale), height, kSampleHeight, kSampleStandsTall);
  report.note("scale", text);
  return scale;
}

// One model file per kept tree, its nodes depth-first. The working scene's meshes are not
// looked at again: each is scaled once, where it lies, and passes to the nodes that share it.
void layOutModels(ImportWork& work, double factor, Character& character, Report& report) {
  std::set<std::string> fileNames;
  std::map<std::size_t, std::size_t> indexInModel;
  std::set<const Mesh*> scaled;
  for (std::size_t t = 0; t < work.keptRoots.size(); ++t) {
    const std::vector<std::size_t>& order = work.orders[t];
    Model model;
    model.fileName =
        unique(writtenName(work.scene.nodes[work.keptRoots[t]].label, ".qv2mdl", "node", report),
               fileNames) +
        ".qv2mdl";
    for (std::size_t i = 0; i < order.size(); ++i) indexInModel[order[i]] = i;
    std::set<const Mesh*> inModel;
    for (std::size_t at : order) {
      WorkNode& source = work.scene.nodes[at];
      Node node;
      node.label = source.label;
      node.slots = source.slots;
      node.transform = hostTransform(source.transform, factor);
      if (source.mesh && source.mesh->drawnVertexCount() > 0) {
        if (scaled.insert(source.mesh.get()).second) {
          const auto scale = [factor](refhost::Vector3& p) {
            p = {static_cast<float>(p.x * factor), static_cast<float>(p.y * factor),
                 static_cast<float>(p.z * factor)};
          };
          for (refhost::ChunkVertex& v : source.mesh->vertices) scale(v.position);
          // A skin's influences name nodes of this tree, from here on by their place in it.
          if (source.mesh->skin) {
            for (auto& influences : source.mesh->skin->vertices) {
              for (SkinInfluence& influence : influences) {
                scale(influence.local.position);
                influence.node = indexInModel.at(influence.node);
              }
            }
          }
        }
        node.mesh = source.mesh;
        // Counted as the model file holds them: a shared mesh once.
        if (inModel.insert(node.mesh.get()).second) {
          work.vertices += node.mesh->drawnVertexCount();
          for (const FaceGroup& group : node.mesh->groups) {
            work.triangles += group.triangles.size();
          }
        }
      }
      for (std::size_t child : source.children) node.children.push_back(indexInModel.at(child));
      model.nodes.push_back(std::move(node));
    }
    work.modelOfRoot[work.keptRoots[t]] = character.models.size();
    character.models.push_back(std::move(model));
  }
}

// The "tovik_animations" member of the scene's extras: settings by animation name.
const tinygltf::Value* sceneAnimationSettings(const tinygltf::Model& document) {
  const std::size_t sceneIndex =
      document.defaultScene >= 0 &&
              static_cast<std::size_t>(document.defaultScene) < document.scenes.size()
          ? static_cast<std::size_t>(document.defaultScene)
          : 0;
  const tinygltf::Value& sceneExtras = document.scenes[sceneIndex].extras;
  if (sceneExtras.IsObject() && sceneExtras.Has("tovik_animations") &&
      sceneExtras.Get("tovik_animations").IsObject()) {
    return &sceneExtras.Get("tovik_animations");
  }
  return nullptr;
}

// An animation's settings, one for each entry that plays it: its extras, then the scene's, then
// the map file, then its name ("14 spin", or a default entry such as "walk"). An entry an
// earlier animation took is dropped (the next free one is used); one the animation lists twice
// is played once, with the first's values. `motionName` loses the entry number of a name that
// carries one; the entries taken are added to `entries`.
std::vector<AnimationSettings> settingsOf(const SampledAnimation& sampled,
                                          const tinygltf::Value* scene,
                                          const ImportOptions& options, std::set<int>& entries,
                                          std::string& motionName, Report& report) {
  AnimationSettings settings = sampled.extras;
  if (scene != nullptr && scene->Has(sampled.name)) {
    merge(settings,
          animationSettingsFrom(scene->Get(sampled.name),
                                "scene extras, animation \"" + sampled.name + "\"", report));
  }
  if (const auto found = options.map.animations.find(sampled.name);
      found != options.map.animations.end()) {
    merge(settings, found->second);
  }
  // "14 spin": this tool's own export names an animation by its (first) entry and motion.
  std::optional<int> numbered;
  const std::size_t space = sampled.name.find(' ');
  if (space != std::string::npos && space > 0 && space < 4 &&
      std::all_of(sampled.name.begin(), sampled.name.begin() + static_cast<std::ptrdiff_t>(space),
                  [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    const int number = std::stoi(sampled.name.substr(0, space));
    if (number < refhost::kHostAnimationCount) {
      numbered = number;
      motionName = sampled.name.substr(space + 1);
    }
  }
  std::vector<AnimationSettings> played;
  if (settings.entries.empty()) {
    played.push_back(settings);
    if (!played.back().entry) played.back().entry = numbered;
  } else {
    for (const AnimationSettings& item : settings.entries) {
      AnimationSettings one = item;
      if (!one.property) one.property = settings.property;
      if (!one.nextAnimation) one.nextAnimation = settings.nextAnimation;
      if (!one.transitionSpeed) one.transitionSpeed = settings.transitionSpeed;
      if (!one.animationSpeed) one.animationSpeed = settings.animationSpeed;
      played.push_back(one);
    }
  }
  std::set<int> own;
  std::vector<AnimationSettings> result;
  for (AnimationSettings& one : played) {
    one.entries.clear();
    if (!one.entry) {
      const std::string text = lower(motionName);
      for (const DefaultEntry& rule : kDefaultEntries) {
        if (text.find(rule.name) != std::string::npos && !entries.count(rule.entry)) {
          one.entry = rule.entry;
          break;
        }
      }
    }
    if (one.entry && own.count(*one.entry)) {
      report.warning("animation-entry", "animation \"" + sampled.name + "\" lists entry " +
                                            std::to_string(*one.entry) +
                                            " twice; it plays it once, with the first's values");
      continue;
    }
    if (one.entry && entries.count(*one.entry)) {
      report.warning("animation-entry", "animation \"" + sampled.name + "\" asks for entry " +
                                            std::to_string(*one.entry) +
                                            ", which an earlier animation has; it takes the "
                                            "next free entry");
      one.entry.reset();
    }
    if (one.entry) {
      entries.insert(*one.entry);
      own.insert(*one.entry);
    }
    result.push_back(one);
  }
  return result;
}

std::vector<refhost::VectorKeyframe> vectorKeys(const std::vector<Vec3>& values, double scale) {
  std::vector<refhost::VectorKeyframe> keys;
  for (std::size_t f = 0; f < values.size(); ++f) {
    keys.push_back({static_cast<uint32_t>(f), static_cast<float>(values[f][0] * scale),
                    static_cast<float>(values[f][1] * scale),
                    static_cast<float>(values[f][2] * scale)});
  }
  return keys;
}

// Each rotation key with the node's correction, each in the turn nearest the key before it.
std::vector<refhost::AngleKeyframe> angleKeys(const std::vector<Quat>& rotations,
                                              const Quat& correction) {
  std::vector<refhost::AngleKeyframe> keys;
  std::optional<std::array<int32_t, 3>> previous;
  for (std::size_t f = 0; f < rotations.size(); ++f) {
    const std::array<int32_t, 3> angles =
        hostAnglesFromQuat(multiply(rotations[f], correction), previous);
    previous = angles;
    keys.push_back({static_cast<uint32_t>(f), angles[0], angles[1], angles[2]});
  }
  return keys;
}

// The tracks of a sampled animation in the host's keys, one per node of the tree it poses.
std::vector<Track> motionTracks(const SampledAnimation& sampled, const WorkScene& scene,
                                const std::vector<std::size_t>& order, double factor) {
  std::vector<Track> tracks(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    const auto found = sampled.tracks.find(order[i]);
    if (found == sampled.tracks.end()) continue;
    const SampledTrack& source = found->second;
    Track& track = tracks[i];
    if (source.translation) track.position = vectorKeys(*source.translation, factor);
    if (source.scale) track.scale = vectorKeys(*source.scale, 1.0);
    if (source.rotation) {
      track.rotation = angleKeys(*source.rotation, scene.nodes[order[i]].keyCorrection);
    }
  }
  return tracks;
}

// The slot a tree is played through: the smallest of its root's slots.
int32_t playedSlot(const Model& model) {
  const Node& root = model.nodes.front();
  return root.slots.empty() ? 0 : *std::min_element(root.slots.begin(), root.slots.end());
}

// Keys alike, bit for bit.
template <typename Key>
bool sameKeys(const std::optional<std::vector<Key>>& a, const std::optional<std::vector<Key>>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->size() == b->size() &&
                (a->empty() || std::memcmp(a->data(), b->data(), sizeof(Key) * a->size()) == 0));
}

bool sameTracks(const std::vector<Track>& a, const std::vector<Track>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!sameKeys(a[i].position, b[i].position) || !sameKeys(a[i].rotation, b[i].rotation) ||
        !sameKeys(a[i].scale, b[i].scale)) {
      return false;
    }
  }
  return true;
}

// A motion for every animation of a kept tree, and a table entry for each entry that plays it.
void layOutMotions(const tinygltf::Model& document, const ImportOptions& options, ImportWork& work,
                   double factor, Character& character, Report& report) {
  const tinygltf::Value* sceneAnimations = sceneAnimationSettings(document);
  std::set<std::string> motionNames;
  std::map<std::string, std::string> firstNames;  // motion -> the animation's motion name
  for (std::size_t a = 0; a < work.animations.size(); ++a) {
    const SampledAnimation& sampled = work.animations[a];
    const auto model = work.modelOfRoot.find(work.animationRoot[a]);
    if (model == work.modelOfRoot.end()) continue;
    std::string motionName = sampled.name;
    const std::vector<AnimationSettings> played =
        settingsOf(sampled, sceneAnimations, options, work.entries, motionName, report);

    Motion motion;
    motion.model = model->second;
    motion.frameCount = std::max<uint32_t>(sampled.frames, 1);
    const Model& posed = character.models[motion.model];
    const std::size_t tree = static_cast<std::size_t>(
        std::find(work.keptRoots.begin(), work.keptRoots.end(), work.animationRoot[a]) -
        work.keptRoots.begin());
    motion.tracks = motionTracks(sampled, work.scene, work.orders[tree], factor);
    // Animations of one motion's name that pose alike (as our earlier exports wrote one per entry
    // that plays a motion) are that one motion.
    const auto same = std::find_if(
        character.motions.begin(), character.motions.end(), [&](const Motion& other) {
          const auto named = firstNames.find(other.name);
          return named != firstNames.end() && named->second == motionName &&
                 other.model == motion.model && other.frameCount == motion.frameCount &&
                 sameTracks(other.tracks, motion.tracks);
        });
    if (same != character.motions.end()) {
      motion.name = same->name;
    } else {
      motion.name = unique(writtenName(motionName, ".qvanim", "animation", report), motionNames);
      firstNames[motion.name] = motionName;
      work.frames += motion.frameCount;
      character.motions.push_back(motion);
    }

    for (const AnimationSettings& settings : played) {
      AnimationEntry entry;
      entry.motion = motion.name;
      entry.index = settings.entry.value_or(-1);
      entry.property = settings.property.value_or(playsOnce(motionName) ? 1 : 4);
      entry.nextAnimation = settings.nextAnimation.value_or(0);
      entry.transitionSpeed = settings.transitionSpeed.value_or(0.25f);
      entry.animationSpeed = settings.animationSpeed.value_or(1.0f);
      entry.modelSlot = playedSlot(posed);
      character.standard.push_back(entry);
    }
  }
}

// A scene without animations still needs entry 0, which every other entry copies: a still
// motion of one frame that leaves every node at rest.
void addRestMotion(ImportWork& work, Character& character, Report& report) {
  // The tree whose root holds the default model slot, which entry 0 plays; else the first.
  std::size_t model = 0;
  for (std::size_t m = 0; m < character.models.size(); ++m) {
    const std::vector<int32_t>& slots = character.models[m].nodes.front().slots;
    if (std::find(slots.begin(), slots.end(), kDefaultModelSlot) != slots.end()) {
      model = m;
      break;
    }
  }
  Motion rest;
  rest.name = "rest";
  rest.model = model;
  rest.frameCount = 1;
  rest.tracks.resize(character.models[model].nodes.size());
  character.motions.push_back(rest);
  AnimationEntry entry;
  entry.index = 0;
  entry.motion = rest.name;
  entry.modelSlot = playedSlot(character.models[model]);
  character.standard.push_back(entry);
  work.entries.insert(0);
  report.note("rest-motion",
              "the scene has no animation: entry 0 plays a still motion "
              "\"rest\" that holds the figure at rest");
}

// Entries without a number take the next free ones from 3 up, and the table is put in order.
// False when refused.
bool numberEntries(ImportWork& work, Character& character, Report& report) {
  int next = 3;
  for (AnimationEntry& entry : character.standard) {
    if (entry.index >= 0) continue;
    while (next < refhost::kHostAnimationCount && work.entries.count(next)) ++next;
    if (next >= refhost::kHostAnimationCount) {
      report.error("too-many-animations", "more animations than the table's 147 entries");
      return false;
    }
    entry.index = next;
    work.entries.insert(next);
  }
  std::sort(character.standard.begin(), character.standard.end(),
            [](const AnimationEntry& a, const AnimationEntry& b) { return a.index < b.index; });
  // Motions in the order of their entries, as an export lists them: a model file's list of
  // its motions then reads the same after a round trip, whatever order the scene held.
  std::map<std::string, int> firstEntry;
  for (const AnimationEntry& entry : character.standard) firstEntry.emplace(entry.motion, entry.index);
  std::vector<std::size_t> order(character.motions.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Ties keep the scene's order; std::sort of positions needs no temporary buffer, whose
  // failure stable_sort would not report.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const int entryA = firstEntry[character.motions[a].name];
    const int entryB = firstEntry[character.motions[b].name];
    return entryA != entryB ? entryA < entryB : a < b;
  });
  std::vector<Motion> sorted;
  sorted.reserve(order.size());
  for (std::size_t i : order) sorted.push_back(std::move(character.motions[i]));
  character.motions = std::move(sorted);
  return true;
}

// Slot 0, which the animations play, and entry 0, which the table's unlisted entries copy.
void completeTable(ImportWork& work, Character& character, Report& report) {
  if (character.standard.empty()) return;
  std::set<int32_t> claimed;
  for (const Model& model : character.models) {
    for (const Node& node : model.nodes) claimed.insert(node.slots.begin(), node.slots.end());
  }
  if (!claimed.count(0)) {
    report.warning("root-slot", "no node holds slot 0, which the animations play");
  }
  if (!work.entries.count(0)) {
    // Every unlisted entry copies entry 0, so a table without it plays nothing there.
    AnimationEntry idle = character.standard.front();
    report.warning("no-idle", "no animation takes entry 0 (the idle): entry 0 plays \"" +
                                  idle.motion + "\" too, as entry " + std::to_string(idle.index) +
                                  " does, since the table's unlisted entries copy entry 0");
    idle.index = 0;
    character.standard.insert(character.standard.begin(), idle);
    work.entries.insert(0);
  }
}

// Only textured faces read coordinates, and only a textured primitive's are read in: a mesh left
// without textured faces (a rigid part split off a textured skin) drops the ones it was handed,
// as importing its export would.
void dropUnreadCoordinates(WorkScene& scene) {
  for (WorkNode& node : scene.nodes) {
    if (!node.mesh || node.mesh->textureCoordinates.empty()) continue;
    const auto& groups = node.mesh->groups;
    if (std::none_of(groups.begin(), groups.end(),
                     [](const FaceGroup& group) { return group.texture.has_value(); })) {
      node.mesh->textureCoordinates.clear();
    }
  }
}

}  // namespace

ImportResult importDocument(const tinygltf::Model& document, const ImportOptions& options) {
  ImportResult result;
  Report& report = result.report;
  if (!checkDocumentRules(document, report)) return result;
  ImportWork work;
  WorkScene& scene = work.scene;
  if (!buildNodes(document, scene, report) || !buildMeshes(document, scene, report)) {
    return result;
  }
  foldToolNodes(document, scene, report);
  if (!sampleAnimations(document, scene, work.animations, report)) return result;
  chooseAnimatedTrees(work, report);
  joinStillTrees(work, options.map, report);
  assignSlots(scene, options.map, work.animatedRoot, report);
  layLeanNodes(scene, report);
  layTailChain(scene, report);
  layJiggleTail(scene, report);
  attachSkins(scene, report);
  dropUnreadCoordinates(scene);
  assignLabels(scene, options.map, report);
  if (!keepUsefulTrees(work, report)) return result;

  result.scale = chooseScale(work, options, report);
  const double factor = result.scale;
  Character& character = result.character;
  layOutModels(work, factor, character, report);
  character.textures = std::move(scene.textures);
  layOutMotions(document, options, work, factor, character, report);
  if (character.motions.empty()) addRestMotion(work, character, report);
  if (!numberEntries(work, character, report)) return result;
  completeTable(work, character, report);
  reportUndrawnTrees(character, report);
  if (options.metal) character.metal = character.standard;

  if (!checkOutputLimits(character, report)) return result;
  report.note("imported", std::to_string(character.models.size()) + " model file(s), " +
                              std::to_string(work.vertices) + " vertices, " +
                              std::to_string(work.triangles) + " triangles; " +
                              std::to_string(character.motions.size()) + " motion(s), " +
                              std::to_string(work.frames) + " frames in all");
  return result;
}

namespace {

std::string expandNothing(const std::string& path, void*) { return path; }
bool existsNowhere(const std::string&, void*) { return false; }
bool readNothing(std::vector<unsigned char>*, std::string* err, const std::string& path, void*) {
  if (err) *err += "external file " + path + " is not read here\n";
  return false;
}
bool writeNothing(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
  if (err) *err += "nothing is written while loading\n";
  return false;
}
// Images are kept as their bytes, never decoded. A buffer view's bytes are left in the buffer
// (tinygltf hands them over unchecked against it; the import reads them with the check).
bool keepImage(tinygltf::Image* image, const int, std::string*, std::string*, int, int,
               const unsigned char* bytes, int size, void*) {
  if (image->bufferView < 0 && bytes != nullptr && size > 0) {
    image->image.assign(bytes, bytes + size);
    image->as_is = true;
  }
  return true;
}

// Refuses, in `report`, a text file whose asset version is missing or not 2.x: tinygltf reads
// the version without judging it, and fails on many a glTF 1.0 file for other reasons first.
bool refusedTextVersion(const std::vector<uint8_t>& bytes, Report& report) {
  // The last argument turns exceptions off: malformed text gives a discarded value. Such text is
  // not refused here, so the caller goes on to report tinygltf's own error.
  const nlohmann::json json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return false;
  const auto asset = json.find("asset");
  if (asset == json.end() || !asset->is_object() || !asset->contains("version") ||
      !(*asset)["version"].is_string()) {
    report.error("gltf-version",
                 "the file has no asset version; glTF 1.0 files "
                 "and others are not read, only glTF 2.0");
    return true;
  }
  const std::string version = (*asset)["version"].get<std::string>();
  // Only the first character is compared, so "2.0" and "2.1" pass while "1.0" is refused.
  if (version.empty() || version[0] != '2') {
    report.error("gltf-version",
                 "the file is glTF " + version + "; only glTF 2.0 is read (re-export it as 2.0)");
    return true;
  }
  return false;
}

ImportResult load(const std::vector<uint8_t>& bytes, const std::string& folder, bool disk,
                  const ImportOptions& options) {
  ImportResult refused;
  if (!guardSceneBytes(bytes, refused.report)) return refused;
  const bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
  if (binary && bytes.size() >= 8) {
    uint32_t version;
    std::memcpy(&version, bytes.data() + 4, 4);
    if (version != 2) {
      refused.report.error("gltf-version", "the binary file is of glTF version " +
                                               std::to_string(version) + "; only 2.0 is read");
      return refused;
    }
  }
  tinygltf::TinyGLTF loader;
  loader.SetImageLoader(keepImage, nullptr);
  // The scene's own folder, never empty: tinygltf tries the working folder as well, which the
  // callbacks tell from it by this prefix.
  const std::string base = folder.empty() && disk ? "." : folder;
  SceneFiles files(base.empty() ? "." : base, options.allowOutsideUris, bytes.size());
  tinygltf::FsCallbacks callbacks{};
  if (disk) {
    callbacks = files.callbacks();
  } else {
    callbacks.ExpandFilePath = expandNothing;
    callbacks.FileExists = existsNowhere;
    callbacks.ReadWholeFile = readNothing;
    callbacks.WriteWholeFile = writeNothing;
  }
  loader.SetFsCallbacks(callbacks);
  tinygltf::Model document;
  std::string error;
  std::string warning;
  const bool loaded =
      binary ? loader.LoadBinaryFromMemory(&document, &error, &warning, bytes.data(),
                                           static_cast<unsigned int>(bytes.size()), base)
             : loader.LoadASCIIFromString(&document, &error, &warning,
                                          reinterpret_cast<const char*>(bytes.data()),
                                          static_cast<unsigned int>(bytes.size()), base);
  // The version check parses the text a second time: only where tinygltf's load leaves the
  // version in doubt (a version it read as 2.x is the one that check would read).
  const std::string& version = document.asset.version;
  if (!binary && !(loaded && !version.empty() && version[0] == '2') &&
      refusedTextVersion(bytes, refused.report)) {
    return refused;
  }
  // tinygltf turns an exception of its JSON parser into error text; running out of memory stays
  // what it is, for the caller's boundary to report.
  if (!loaded && error == std::bad_alloc().what()) throw std::bad_alloc();
  // Our own refusals of the files it named, in place of tinygltf's text about them.
  if (files.takeRefusals(refused.report)) return refused;
  if (!loaded) {
    while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
    for (char& c : error) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    refused.report.error("unreadable",
                         "the file does not load as glTF 2.0: " +
                             (error.empty() ? std::string("no reason given") : error));
    return refused;
  }
  if (disk) {
    if (!files.checkImages(document, refused.report)) return refused;
    // Their refusals are the files', told as tinygltf's reads of them are.
    files.readImages(document);
    files.readNamedTextures(document);
    if (files.takeRefusals(refused.report)) return refused;
  }
  return importDocument(document, options);
}

}  // namespace

ImportResult importBytes(const std::vector<uint8_t>& bytes, const ImportOptions& options) {
  return load(bytes, "", false, options);
}

ImportResult importFile(const std::filesystem::path& path, const ImportOptions& options) {
  std::vector<uint8_t> bytes;
  const FileRead read = readRegularFile(path, kMaxInputBytes, bytes);
  if (read != FileRead::ok) {
    ImportResult refused;
    const char* code = read == FileRead::notRegular ? "not-a-file"
                       : read == FileRead::tooLarge ? "file-too-large"
                                                    : "unreadable";
    refused.report.error(code, "cannot open the file: " + fileReadProblem(read, kMaxInputBytes));
    return refused;
  }
  return load(bytes, os::textOf(path.parent_path()), true, options);
}

}  // namespace tovik::interchange
