/*
 * Copies the vertices of the matching chunks out of a chunk list in memory, stepping from header
 * to header and leaving the list unchanged.
 */
#include "conventions/vertex_chunks.hpp"

#include <cstring>

namespace refhost {

std::vector<ChunkVertex> readChunkVertices(const void* list, std::size_t limit) {
  std::vector<ChunkVertex> vertices;
  if (list == nullptr) {
    return vertices;
  }
  const auto* bytes = static_cast<const uint8_t*>(list);
  std::size_t offset = 0;
  while (offset <= limit - 4) {
    uint32_t firstWord;
    std::memcpy(&firstWord, bytes + offset, 4);
    if (firstWord == tovik::kChunkListEndWord) {
      break;
    }
    tovik::VertexChunkHeader header;
    std::memcpy(&header, bytes + offset, sizeof header);
    // The size field leaves out the chunk's first 4 bytes: 12 words give 4 + 48 = 52 bytes.
    const std::size_t length = 4 + 4 * std::size_t{header.sizeInWords};
    // A zero count is excluded because &vertices[first] would then name an element past the end.
    if (header.type == kVertexChunkType && header.vertexCount > 0 &&
        kChunkVertexOffset + sizeof(ChunkVertex) * header.vertexCount <= length) {
      const std::size_t first = vertices.size();
      vertices.resize(first + header.vertexCount);
      std::memcpy(&vertices[first], bytes + offset + kChunkVertexOffset,
                  sizeof(ChunkVertex) * header.vertexCount);
    }
    offset += length;
  }
  return vertices;
}

}  // namespace refhost
