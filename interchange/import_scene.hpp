// The import's working scene: the glTF node trees in the document's own units and axes, which
// the import steps (nodes, meshes, slots, animations) fill and rearrange before the character
// is laid out from it.
#pragma once

#include <cstddef>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "interchange/character.hpp"
#include "interchange/geometry.hpp"
#include "interchange/skin_channel.hpp"
#include "interchange/gltf_document.hpp"
#include "interchange/interchange.hpp"
#include "interchange/report.hpp"

namespace tovik::interchange {

struct WorkNode {
  std::string name;  // as the document names it (or made up: "node 7")
  int source = -1;   // the glTF node; -1 for a node the import put in
  Trs transform;
  // In the node's own space and the document's units; shared by the nodes that instance one
  // glTF mesh, so a step that changes a node's mesh alone takes its own copy first (ownMesh).
  std::shared_ptr<Mesh> mesh;
  std::vector<std::size_t> children;
  std::optional<std::size_t> parent;
  NodeSettings extras;         // from the node's extras
  std::vector<int32_t> slots;  // decided by assignSlots
  std::string label;           // decided by assignLabels
  // Right-multiplied into every rotation key of the node: a node whose axes the import turned
  // (the jiggle tail) keeps its animated pose.
  Quat keyCorrection = kIdentityQuat;
};

// A skinned glTF mesh as read, in the mesh's own space and the document's units, waiting for
// the walk order that decides which node closes it (attachSkins), or to be split rigidly.
struct WorkSkin {
  std::string what;                 // the mesh node, for messages
  std::vector<std::size_t> joints;  // working nodes
  std::vector<Mat4> inverseBind;    // by joint
  std::vector<Vec3> positions;      // by skin vertex
  std::vector<Vec3> normals;
  // Per skin vertex up to four (joint, weight) pairs, weights summing to 1; joint -1 is unused.
  std::vector<std::array<int, 4>> influenceJoints;
  std::vector<std::array<double, 4>> influenceWeights;
  std::vector<TextureCoordinate> coordinates;  // empty or one per skin vertex
  std::vector<FaceGroup> groups;               // indices into the skin's vertices
  // Per skin vertex, the influences as our export wrote them (interchange/skin_channel.hpp),
  // where its primitive carried them; empty when no primitive did.
  std::vector<std::optional<std::vector<ExactInfluence>>> exact;
  // The first skin vertex of each set of vertex attributes read, and whether texture
  // coordinates were read for them, so that primitives sharing them share their vertices.
  std::map<std::vector<int>, std::pair<uint32_t, bool>> firstOfAttributes;
};

// How a material draws: the face group's colour (sRGB), texture and wraps, and which texture
// coordinates it reads, as the host's textured faces hold them.
struct MaterialLook {
  FaceGroup face;  // without triangles
  Vec3 linearFactor{1, 1, 1};
  double alpha = 1;
  int texCoord = 0;  // TEXCOORD_n of the base colour texture
  // KHR_texture_transform: u' = a u + b v + c, v' = d u + e v + f.
  std::array<double, 6> uvTransform{1, 0, 0, 0, 1, 0};
};

// The materials' looks, read once each, and the texture lists they fill: each image a base
// colour texture names takes the next index of the standard list; a material's "tovik_metal" or
// "tovik_alternate" extras (an image index) give that index's texture of the other lists.
class MaterialLooks {
 public:
  MaterialLooks(const tinygltf::Model& document, Report& report)
      : document_(document), report_(report) {}
  const MaterialLook& of(int material);
  // The colour of a look whose faces also carry this average vertex colour (linear).
  static Colour colourOf(const MaterialLook& look, const Vec3& vertexColour);
  TextureLists lists;
  // Counted losses: textures other than the base colour's, unusable images, transforms.
  void reportLosses(const std::set<int>& usedMaterials);

 private:
  // `wanted`: the index our export's material names ("tovik_texture"), taken while free.
  std::optional<uint16_t> listIndexOf(int image, const std::string& what,
                                      std::optional<uint16_t> wanted);
  std::optional<Texture> textureOf(int image, const std::string& what);

  const tinygltf::Model& document_;
  Report& report_;
  std::map<int, MaterialLook> looks_;
  std::map<int, std::optional<uint16_t>> listIndex_;  // by image
  std::size_t unusable_ = 0;
};

struct WorkScene {
  std::vector<WorkNode> nodes;
  TextureLists textures;                // filled by buildMeshes
  std::vector<WorkSkin> skins;          // smooth skins not yet attached to a closing node
  std::vector<std::size_t> roots;       // the scene's root nodes, in order
  std::map<int, std::size_t> ofSource;  // glTF node -> working node
};

// One animation sampled at whole frames, in the document's units.
struct SampledTrack {
  std::optional<std::vector<Vec3>> translation;  // one value per frame 0..frames
  std::optional<std::vector<Quat>> rotation;
  std::optional<std::vector<Vec3>> scale;
};
struct SampledAnimation {
  std::string name;
  AnimationSettings extras;                    // from the animation's extras
  uint32_t frames = 0;                         // keys at 0..frames
  std::map<std::size_t, SampledTrack> tracks;  // by working node
};

// Checks the document (version, scene, required extensions, loops) and builds the node trees.
// False when refused.
bool buildNodes(const tinygltf::Model& document, WorkScene& scene, Report& report);

// Turns the meshes of the scene's nodes into chunk-model meshes (skins into rigid parts on
// their joints). False when refused (morph targets, primitives that are not triangles, bad
// accessors).
bool buildMeshes(const tinygltf::Model& document, WorkScene& scene, Report& report);

// Takes out the nodes a tool adds around a tree: a child of its parent's name that holds only
// the parent's mesh (a bone's mesh exported apart) goes into the parent; a node naming slot 0
// below nodes that hold nothing (an armature object) becomes its tree's root.
void foldToolNodes(const tinygltf::Model& document, WorkScene& scene, Report& report);

// Folds the jiggle tail's chain into its first node's mesh (the plug-in bends one model) and
// takes the skins' influences off the nodes inside it; says why when it cannot.
void layTailChain(WorkScene& scene, Report& report);

// Gives each smooth skin to the last node of the walk that it weighs on (a weighted vertex list
// the host can draw), or splits it rigidly on its joints where the host's skins cannot hold it.
void attachSkins(WorkScene& scene, Report& report);

// Splits a skin rigidly: each triangle follows the joint that weighs most on its vertices.
void splitSkinRigidly(WorkScene& scene, const WorkSkin& skin);

// Resamples every animation at the host's 60 frames a second. False when refused.
bool sampleAnimations(const tinygltf::Model& document, const WorkScene& scene,
                      std::vector<SampledAnimation>& animations, Report& report);

// Slots by extras, then the map file, then the defaults by name; `animatedRoot` is the root of
// the tree the animations pose (it gets slot 0 unless another node claimed it).
void assignSlots(WorkScene& scene, const MapFile& map, std::optional<std::size_t> animatedRoot,
                 Report& report);

// Puts a fixed node pair under each lean node (slots 2 and 419) whose local -x axis does not
// point forward at rest, so the host's turn about x leans into the bend; the slot moves to the
// pair's first node.
void layLeanNodes(WorkScene& scene, Report& report);

// Makes the first child of slot 21's node a jiggle source that the plug-in accepts, its mesh
// laid along the node's -x axis; says why when it cannot.
void layJiggleTail(WorkScene& scene, Report& report);

// Unique ASCII labels from extras, the map or the node names; renames are reported.
void assignLabels(WorkScene& scene, const MapFile& map, Report& report);

// The node's mesh, made empty or taken out of sharing first, for a change that is the node's
// alone.
Mesh& ownMesh(WorkNode& node);

// The rest transform of a working node in the scene (all its ancestors applied).
Mat4 worldMatrix(const WorkScene& scene, std::size_t node);

// Reads "tovik_slot" / "tovik_label" (node) or the animation settings members from an extras
// value; wrong types are reported as warnings under `what`.
NodeSettings nodeSettingsFrom(const tinygltf::Value& extras, const std::string& what,
                              Report& report);
AnimationSettings animationSettingsFrom(const tinygltf::Value& value, const std::string& what,
                                        Report& report);

}  // namespace tovik::interchange
