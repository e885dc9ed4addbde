// The intermediate model that both directions share: a character as the reference host sees it
// (its units, y up, facing +z, binary angles, whole frames), in plain structs. Import builds one
// from a glTF document and writes it as a plug-in folder; export reads one from a folder (or
// single files) and writes it as glTF. A round trip is therefore two pure functions over this
// model, which a test can compose without files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conventions/host_definitions.hpp"

namespace tovik::interchange {

using Colour = std::array<uint8_t, 4>;     // red, green, blue, alpha
using Triangle = std::array<uint32_t, 3>;  // indices into Mesh::vertices, counter-clockwise

// Triangles of one colour.
struct FaceGroup {
  Colour colour{255, 255, 255, 255};
  std::vector<Triangle> triangles;
};

// One chunk model: its vertex list (all type-41 chunks, in order) and its face groups (all
// type-64 chunks, in order). The writer splits both into as many chunks as the 16-bit counts
// need.
struct Mesh {
  std::vector<refhost::ChunkVertex> vertices;
  std::vector<FaceGroup> groups;
};

struct Node {
  std::string label;  // unique within the character; every node is labelled
  refhost::NodeTransform transform = refhost::kIdentityNodeTransform;
  // Nodes that draw one chunk model share it (the model file holds it once), as the nodes that
  // instance one glTF mesh do; null for a node without a model.
  std::shared_ptr<const Mesh> mesh;
  std::vector<std::size_t> children;  // indices into Model::nodes, in sibling order
  std::vector<int32_t> slots;         // slots of tovikmdl.ini that name this node
};

// One model file: one node tree whose nodes are held depth-first (child before sibling), so
// index i is the i-th node the host's walk reaches and the i-th entry of a motion posing it.
struct Model {
  std::string fileName;     // in system/tovikmdl/, with ".qv2mdl"
  std::vector<Node> nodes;  // nodes[0] is the root
};

// The channels of one node in a motion; an absent channel leaves the node's own value.
struct Track {
  std::optional<std::vector<refhost::VectorKeyframe>> position;
  std::optional<std::vector<refhost::AngleKeyframe>> rotation;
  std::optional<std::vector<refhost::VectorKeyframe>> scale;
  bool empty() const { return !position && !rotation && !scale; }
};

// One motion file: a track per node of the model it poses, in the model's node order.
struct Motion {
  std::string name;       // file name without ".qvanim"; also the file's label
  std::size_t model = 0;  // index into Character::models
  uint32_t frameCount = 0;
  std::vector<Track> tracks;
};

// One section of an animation list.
struct AnimationEntry {
  int index = 0;       // 0-146
  std::string motion;  // Motion::name
  int32_t modelSlot = 0;
  int64_t property = 4;
  int64_t nextAnimation = 0;
  float transitionSpeed = 0.25f;
  float animationSpeed = 1.0f;
};

struct Character {
  std::vector<Model> models;
  std::vector<Motion> motions;
  std::vector<AnimationEntry> standard;  // system/tovikmtn/
  std::vector<AnimationEntry> metal;     // system/metaltovikmtn/ (no folder content when empty)
};

// The host's limits that a character must keep.
inline constexpr std::size_t kMaxPartCount = 255;  // an animated tree: the 8-bit part count
// Tree depth: the host's matrix stack holds 64 levels, of which the player display keeps up to
// 6 before the walk of the character starts.
inline constexpr std::size_t kMaxTreeDepth = 58;
// Vertices of one type-41 chunk: its size in words (1 + 6 per vertex) is 16-bit.
inline constexpr std::size_t kMaxChunkVertices = (0xFFFF - 1) / 6;
// Triangles of one type-64 chunk: the count is 16-bit and the size in words (3 + 1.5 per
// triangle) as well.
inline constexpr std::size_t kMaxChunkTriangles = 43688;

}  // namespace tovik::interchange
