// Textures: texture coordinates in a chunk model's vertex list and face chunks that draw with a
// texture of the current texture list (docs/host-conventions.md, "Textures").
//
// Texture coordinates (type 45). Each chunk holds `coordinateCount` pairs (u, v) for the
// model's drawn vertices in order: its own type-41 vertices, then the vertices of a skin it
// closes. The coordinates of all type-45 chunks of a list count through those vertices in list
// order; a vertex past the last coordinate has (0, 0). The count stands in header bytes 4-5 and
// the chunk's vertexCount (bytes 6-7) is 0, so that a reader that sums vertexCount over a list
// (the plug-in's measure of a jiggle model) counts only the vertices that are really there.
// u runs left to right across the image and v top to bottom (v = 0 is the image's first row),
// as glTF has it.
//
// Textured faces (type 65). The layout of a type-64 face chunk, with header bytes 6-7 naming
// the texture (its index in the current texture list, the list the last hostSetTexlist chose)
// and the flags byte the wrap of each axis. The chunk's colour multiplies the texture's texels.
// A texture index that the current list does not hold (or no list at all) draws the chunk in
// its colour alone, counted; the chunk is validated as a type-64 chunk is.
//
// Colour. Every stored colour (a face chunk's colour, a texture's texels) is sRGB-encoded, as
// images are; shading, blending and filtering happen on linear values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "conventions/host_definitions.hpp"

namespace refhost {

inline constexpr uint8_t kTextureCoordinateChunkType = 45;

struct TextureCoordinate {
  float u;
  float v;
};
static_assert(sizeof(TextureCoordinate) == 8);

struct TextureCoordinateChunkHeader {
  uint8_t type;  // kTextureCoordinateChunkType
  uint8_t flags;
  uint16_t sizeInWords;      // 1 + 2 * coordinateCount
  uint16_t coordinateCount;  // pairs after the header
  uint16_t vertexCount;      // 0
};
static_assert(sizeof(TextureCoordinateChunkHeader) == 8);
static_assert(offsetof(TextureCoordinateChunkHeader, sizeInWords) == 2);
static_assert(offsetof(TextureCoordinateChunkHeader, coordinateCount) == 4);
static_assert(offsetof(TextureCoordinateChunkHeader, vertexCount) == 6);
inline constexpr std::size_t kTextureCoordinateOffset = sizeof(TextureCoordinateChunkHeader);

struct TextureCoordinates {
  bool present = false;  // the list holds a usable type-45 chunk
  std::vector<TextureCoordinate> coordinates;  // when present, one per drawn vertex
  std::size_t skippedChunks = 0;  // type-45 chunks shorter than their coordinates, or past
                                  // `limit` (which ends the walk)
  std::size_t unusedCoordinates = 0;  // coordinates past the drawn vertex count
};

// The coordinates of the type-45 chunks of the chunk list at `list` for `drawnVertexCount`
// drawn vertices, reading no byte at or past `list + limit`; every other chunk is stepped over.
// A model's coordinates are those of its vertex list, or, when that holds no usable type-45
// chunk, those of its face list (where a jiggle model, whose vertex list must be one type-41
// chunk, carries them).
TextureCoordinates readTextureCoordinates(const void* list, std::size_t limit,
                                          std::size_t drawnVertexCount);

inline constexpr uint8_t kTexturedFaceChunkType = 65;

// How a texture coordinate outside [0, 1] reads the image, per axis.
enum class TextureWrap : uint8_t { repeat = 0, clampToEdge = 1, mirroredRepeat = 2 };

// Flags byte of a textured face chunk: bits 0-1 the wrap of u, bits 2-3 the wrap of v; the
// value 3 in either field reads as repeat.
inline constexpr uint8_t kWrapUShift = 0;
inline constexpr uint8_t kWrapVShift = 2;
inline constexpr uint8_t kWrapMask = 0x3;

inline constexpr TextureWrap wrapOf(uint8_t flags, uint8_t shift) {
  const auto field = static_cast<uint8_t>((flags >> shift) & kWrapMask);
  return field <= 2 ? static_cast<TextureWrap>(field) : TextureWrap::repeat;
}
inline constexpr uint8_t wrapFlags(TextureWrap u, TextureWrap v) {
  return static_cast<uint8_t>((static_cast<uint8_t>(u) << kWrapUShift) |
                              (static_cast<uint8_t>(v) << kWrapVShift));
}

struct TexturedFaceChunkHeader {
  uint8_t type;  // kTexturedFaceChunkType
  uint8_t wrap;  // wrapFlags(u, v)
  uint16_t sizeInWords;
  uint16_t triangleCount;
  uint16_t texture;     // index in the current texture list
  uint8_t colour[4];    // sRGB red, green, blue; alpha ignored (drawn opaque)
  uint32_t baseVertex;  // added to every index
};
static_assert(sizeof(TexturedFaceChunkHeader) == sizeof(FaceChunkHeader));
static_assert(offsetof(TexturedFaceChunkHeader, wrap) == 1);
static_assert(offsetof(TexturedFaceChunkHeader, triangleCount) == 4);
static_assert(offsetof(TexturedFaceChunkHeader, texture) == 6);
static_assert(offsetof(TexturedFaceChunkHeader, colour) == offsetof(FaceChunkHeader, colour));
static_assert(offsetof(TexturedFaceChunkHeader, baseVertex) ==
              offsetof(FaceChunkHeader, baseVertex));

}  // namespace refhost
