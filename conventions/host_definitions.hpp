// What the reference host defines where the plug-in's interface leaves a choice to the host.
// Everything here is the host's own convention; the sample character, the authoring writers and
// the tests follow it.
//
// Matrices. 4x4 floats, row-major, 64 bytes. Points are row vectors transformed as p' = p * M,
// so the translation stands in row 3 (elements 12, 13, 14). The transform routines compose in
// the local frame of the matrix they change: translate(M, v) makes M = T(v) * M, so a point is
// first moved by v and then by the old M. A node's transform is therefore, read as a sequence
// of local operations, parent x Translate(position) x RotZ(z) x RotY(y) x RotX(x) x Scale(s):
// a point of the node is scaled, turned about x, then y, then z, then moved, then taken through
// the parent.
//
// Angles. 16-bit binary angles, 0x10000 a full turn, held in 32-bit integers of which only the
// low 16 bits are used. sin and cos are the double-precision functions of angle * 2pi / 65536,
// rounded to float. Positive angles turn counter-clockwise seen from the positive axis: a
// rotation about x takes +y toward +z, about y takes +z toward +x, about z takes +x toward +y.
//
// Nodes. ObjectNode.hostWord holds node flags, which the reference host ignores (0 in our
// files). ObjectNode.hostBlock holds the node's own transform, NodeTransform below.
//
// Motions. Motion.frameCount is the frame count. Channel bits of Motion.typeFlags: 0x0001
// position, 0x0002 rotation, 0x0004 scale; inside a channel-table entry they stand in that
// order (channel i is pointer i at entry offset 4i with its keyframe count at 4n + 4i, n the
// channels per entry). Entry e poses the e-th node that the depth-first walk reaches (child
// before sibling; a node reached twice takes two entries). Posing at frame f: f wraps modulo
// the frame count (no wrap when the count is 0); between two keys the value is interpolated
// linearly, angles along the shorter way round the 16-bit circle; before the first key the
// first key holds, after the last the last. A channel that is absent, null or has no keys
// leaves the node's own value. The host trusts a motion to have an entry for every node it
// poses, as it trusts every record the plug-in hands it.
//
// Chunk models. The host draws vertex chunks of type 41: after the chunk's two header words
// (VertexChunkHeader) come vertexCount vertices of 24 bytes, position then normal. The model's
// vertex list is the vertices of all its type-41 chunks, in list order.
//
// Faces. A chunk model's second chunk list is its face list: chunks of the same framing
// (4 + 4 * sizeInWords bytes, ended by the end word 255). Chunks of type 64 hold indexed
// triangles (FaceChunkHeader, then triangleCount * 3 16-bit indices, zero-padded to a whole
// word); baseVertex + index names a vertex of the model's vertex list. A triangle's front is
// the side from which its vertices run counter-clockwise. Every other chunk type is stepped
// over. A type-64 chunk is drawn only when its triangles fit its size, it lies wholly inside
// the bytes the host may read and every index names a vertex; otherwise it is skipped, whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "catalogue/animation_table.hpp"
#include "formats/scene_records.hpp"
#include "host/host_records.hpp"

namespace refhost {

using tovik::Vector3;

// ObjectNode.hostBlock: the node's own transform (node offsets 8, 20, 32).
struct NodeTransform {
  Vector3 position;
  int32_t rotation[3];  // binary angles about x, y, z
  Vector3 scale;
};
static_assert(sizeof(NodeTransform) == 36);
static_assert(offsetof(NodeTransform, position) == 0);
static_assert(offsetof(NodeTransform, rotation) == 12);
static_assert(offsetof(NodeTransform, scale) == 24);
static_assert(sizeof(NodeTransform) == sizeof(tovik::ObjectNode::hostBlock));

// The block may come from a file at any alignment, so it is copied, never cast.
inline NodeTransform readNodeTransform(const tovik::ObjectNode& node) {
  NodeTransform transform;
  std::memcpy(&transform, node.hostBlock, sizeof transform);
  return transform;
}

inline void writeNodeTransform(tovik::ObjectNode& node, const NodeTransform& transform) {
  std::memcpy(node.hostBlock, &transform, sizeof transform);
}

inline constexpr NodeTransform kIdentityNodeTransform{{0, 0, 0}, {0, 0, 0}, {1, 1, 1}};

// Channel bits of Motion.typeFlags that the host poses with.
inline constexpr uint16_t kPositionChannel = 0x0001;
inline constexpr uint16_t kRotationChannel = 0x0002;
inline constexpr uint16_t kScaleChannel = 0x0004;

// Keyframes of the position and scale channels.
struct VectorKeyframe {
  uint32_t frame;
  float x, y, z;
};
static_assert(sizeof(VectorKeyframe) == 16);

// Keyframes of the rotation channel: binary angles about x, y, z.
struct AngleKeyframe {
  uint32_t frame;
  int32_t x, y, z;
};
static_assert(sizeof(AngleKeyframe) == 16);

// The one vertex chunk type the host draws, and its vertex.
inline constexpr uint8_t kVertexChunkType = 41;
struct ChunkVertex {
  Vector3 position;
  Vector3 normal;
};
static_assert(sizeof(ChunkVertex) == tovik::kChunkVertexBytes);
using tovik::kChunkVertexOffset;

// The face chunk type the host draws, and its header.
inline constexpr uint8_t kFaceChunkType = 64;
struct FaceChunkHeader {
  uint8_t type;  // kFaceChunkType
  uint8_t hostFlags;
  uint16_t sizeInWords;  // 32-bit words after the chunk's first word
  uint16_t triangleCount;
  uint16_t reserved;
  uint8_t colour[4];    // red, green, blue, alpha; drawn opaque
  uint32_t baseVertex;  // added to every index
};
static_assert(sizeof(FaceChunkHeader) == 16);
static_assert(offsetof(FaceChunkHeader, type) == 0);
static_assert(offsetof(FaceChunkHeader, sizeInWords) == 2);
static_assert(offsetof(FaceChunkHeader, triangleCount) == 4);
static_assert(offsetof(FaceChunkHeader, colour) == 8);
static_assert(offsetof(FaceChunkHeader, baseVertex) == 12);
inline constexpr std::size_t kFaceIndexOffset = sizeof(FaceChunkHeader);

// An animation entry as the host's animation tables lay it out (16 bytes). The host reads only
// `action`, to advance a player's frame within the motion's frame count.
struct HostAnimationEntry {
  tovik::Action* action;
  uint8_t partCount;
  uint8_t property;
  uint16_t nextAnimation;
  float transitionSpeed;
  float animationSpeed;
};
static_assert(sizeof(HostAnimationEntry) == 16);
inline constexpr int kHostAnimationCount = tovik::kAnimationCount;

// The three probe routines. Each returns one value while its patch site holds the host's
// instruction and another once the patch has been written:
//   probe 2: mov eax, 1; [site] shl eax, 1; ret           -> 2, after 90 90: 1
//   probe 5: mov eax, 5; [site] neg eax; ret              -> -5, after 90 90: 5
//   probe 6: xor eax, eax; test eax, eax; [site] jne +6;
//            mov eax, 6; ret; mov eax, 60; ret            -> 6, after EB 06: 60
inline constexpr int32_t kProbe2Unpatched = 2;
inline constexpr int32_t kProbe2Patched = 1;
inline constexpr int32_t kProbe5Unpatched = -5;
inline constexpr int32_t kProbe5Patched = 5;
inline constexpr int32_t kProbe6Unpatched = 6;
inline constexpr int32_t kProbe6Patched = 60;

// The values the player set-up routine puts into the registers before the animation-table
// store; after the store it writes them, as they then stand, into the register-check record.
inline constexpr uint32_t kSetupEcx = 0xC1C1C1C1;
inline constexpr uint32_t kSetupEdx = 0xD2D2D2D2;
inline constexpr uint32_t kSetupEsi = 0x5E5E5E5E;
inline constexpr uint32_t kSetupEdi = 0xD1D1D1D1;
inline constexpr uint32_t kSetupEbp = 0xB9B9B9B9;

}  // namespace refhost
