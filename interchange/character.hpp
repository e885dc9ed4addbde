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
#include "conventions/skin_chunks.hpp"
#include "conventions/texture_chunks.hpp"

namespace tovik::interchange {

using Colour = std::array<uint8_t, 4>;     // red, green, blue (sRGB-encoded), alpha
using Triangle = std::array<uint32_t, 3>;  // indices into the mesh's drawn vertices, counter-clockwise
using refhost::TextureCoordinate;
using refhost::TextureWrap;

// Triangles of one colour, and of one texture when `texture` is set (a type-65 chunk; else
// type 64). The colour multiplies the texture's texels.
struct FaceGroup {
  Colour colour{255, 255, 255, 255};
  std::vector<Triangle> triangles;
  std::optional<uint16_t> texture{};  // index into each of Character::textures' lists
  TextureWrap wrapU = TextureWrap::repeat;
  TextureWrap wrapV = TextureWrap::repeat;
};

// One influence on a skin vertex: a node of the same model, its weight, and the vertex (position
// and normal) in that node's rest space, exactly as its weighted chunk (type 42) holds it.
struct SkinInfluence {
  std::size_t node = 0;  // index into Model::nodes
  float weight = 0.0f;
  refhost::ChunkVertex local{};
};

// A smooth skin closed by the mesh that holds it (its skin end chunk, type 43): per skin vertex,
// one to refhost::kMaxInfluences influences. The writer gives each influencing node's model one
// weighted chunk, so every influence's node must come no later in the walk than the node that
// draws the closing mesh.
struct Skin {
  std::vector<std::vector<SkinInfluence>> vertices;
};

// One chunk model: its own vertices (all type-41 chunks, in order), a skin it closes, texture
// coordinates and its face groups (type-64 and type-65 chunks, in order). Faces index the
// drawn vertices: `vertices`, then the skin's. The writer splits each part into as many chunks
// as the 16-bit counts need.
struct Mesh {
  std::vector<refhost::ChunkVertex> vertices;
  std::optional<Skin> skin;
  // Empty, or one per drawn vertex (type-45 chunks).
  std::vector<TextureCoordinate> textureCoordinates;
  std::vector<FaceGroup> groups;
  std::size_t drawnVertexCount() const {
    return vertices.size() + (skin ? skin->vertices.size() : 0);
  }
};

// A texture as its file holds it: PNG or JPEG bytes, kept as found so that a round trip keeps
// them byte for byte.
struct Texture {
  std::string name;               // where it came from, for messages (a glTF image or a file)
  std::string extension;          // ".png" or ".jpg"
  std::vector<uint8_t> encoded;
};

// The host's three texture lists (conventions/texture_lists.hpp): a list's entry n is the file
// "system/toviktex/LIST_n.EXT"; an absent entry of the alternate or metal list takes the
// standard list's.
struct TextureLists {
  std::vector<std::optional<Texture>> standard;
  std::vector<std::optional<Texture>> alternate;
  std::vector<std::optional<Texture>> metal;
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
  TextureLists textures;                 // system/toviktex/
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
