// Reading a chunk model's face list the way the host draws it (host_definitions.hpp, "Faces";
// texture_chunks.hpp for the textured chunks).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "conventions/texture_chunks.hpp"

namespace refhost {

// One drawn type-64 or type-65 chunk: its colour, its texture (type 65 only) and its triangles
// as indices into the vertex list (baseVertex already added).
struct FaceChunk {
  std::array<uint8_t, 4> colour{};
  std::optional<uint16_t> texture;  // index in the current texture list; none for type 64
  TextureWrap wrapU = TextureWrap::repeat;
  TextureWrap wrapV = TextureWrap::repeat;
  std::vector<std::array<uint32_t, 3>> triangles;
};

struct FaceList {
  std::vector<FaceChunk> chunks;  // the drawn chunks, in list order
  std::size_t skippedChunks = 0;  // type-64 and type-65 chunks not drawn: too short, past
                                  // `limit`, or an index at or past the vertex count
  bool ended = false;             // the end word was reached inside `limit`
};

// Walks the list at `list`, reading no byte at or past `list + limit`; a chunk whose framing
// runs past the limit ends the walk (counted as skipped when it is a face chunk). A null list
// is an empty, ended list.
FaceList readFaceList(const void* list, std::size_t limit, std::size_t vertexCount);

}  // namespace refhost
