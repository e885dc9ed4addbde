#include "conventions/face_chunks.hpp"

#include <cstring>

#include "conventions/host_definitions.hpp"

namespace refhost {

FaceList readFaceList(const void* list, std::size_t limit, std::size_t vertexCount) {
  FaceList faces;
  if (list == nullptr) {
    faces.ended = true;
    return faces;
  }
  const auto* bytes = static_cast<const uint8_t*>(list);
  std::size_t offset = 0;
  while (limit >= 4 && offset <= limit - 4) {
    uint32_t firstWord;
    std::memcpy(&firstWord, bytes + offset, 4);
    if (firstWord == tovik::kChunkListEndWord) {
      faces.ended = true;
      break;
    }
    const uint8_t type = bytes[offset];
    uint16_t sizeInWords;
    std::memcpy(&sizeInWords, bytes + offset + 2, 2);
    const std::size_t length = 4 + 4 * std::size_t{sizeInWords};
    if (length > limit - offset) {
      if (type == kFaceChunkType) ++faces.skippedChunks;
      break;
    }
    if (type == kFaceChunkType) {
      FaceChunkHeader header;
      bool drawable = length >= sizeof header;
      if (drawable) {
        std::memcpy(&header, bytes + offset, sizeof header);
        drawable = kFaceIndexOffset + 6 * std::size_t{header.triangleCount} <= length;
      }
      FaceChunk chunk;
      if (drawable) {
        std::memcpy(chunk.colour.data(), header.colour, 4);
        chunk.triangles.resize(header.triangleCount);
        const uint8_t* index = bytes + offset + kFaceIndexOffset;
        for (auto& triangle : chunk.triangles) {
          for (uint32_t& corner : triangle) {
            uint16_t value;
            std::memcpy(&value, index, 2);
            index += 2;
            // 64-bit sum: a base near 2^32 must not wrap back into the vertex list.
            const uint64_t vertex = uint64_t{header.baseVertex} + value;
            drawable = drawable && vertex < vertexCount;
            corner = static_cast<uint32_t>(vertex);
          }
        }
      }
      if (drawable) {
        faces.chunks.push_back(std::move(chunk));
      } else {
        ++faces.skippedChunks;
      }
    }
    offset += length;
  }
  return faces;
}

}  // namespace refhost
