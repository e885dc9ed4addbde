/*
 * Walks a chunk list and copies its texture coordinates into one array with an element per drawn
 * vertex. A running position carries over from chunk to chunk, so several chunks fill the array in
 * list order, and what cannot be used is counted in the result.
 */
#include "conventions/texture_chunks.hpp"

#include <algorithm>
#include <cstring>

namespace refhost {

TextureCoordinates readTextureCoordinates(const void* list, std::size_t limit,
                                          std::size_t drawnVertexCount) {
  TextureCoordinates read;
  if (list == nullptr) return read;
  const auto* bytes = static_cast<const uint8_t*>(list);
  std::size_t next = 0;  // the drawn vertex the next coordinate belongs to
  std::size_t offset = 0;
  while (limit >= 4 && offset <= limit - 4) {
    uint32_t firstWord;
    std::memcpy(&firstWord, bytes + offset, 4);
    if (firstWord == tovik::kChunkListEndWord) break;
    const uint8_t type = bytes[offset];
    uint16_t sizeInWords;
    std::memcpy(&sizeInWords, bytes + offset + 2, 2);
    const std::size_t length = 4 + 4 * std::size_t{sizeInWords};
    if (length > limit - offset) {
      if (type == kTextureCoordinateChunkType) ++read.skippedChunks;
      break;
    }
    if (type == kTextureCoordinateChunkType) {
      TextureCoordinateChunkHeader header{};
      bool usable = length >= sizeof header;
      if (usable) {
        std::memcpy(&header, bytes + offset, sizeof header);
        // Three coordinates need 8 + 24 = 32 bytes, which a sizeInWords of 7 just provides.
        usable = kTextureCoordinateOffset +
                     sizeof(TextureCoordinate) * std::size_t{header.coordinateCount} <=
                 length;
      }
      if (!usable) {
        ++read.skippedChunks;
      } else {
        // Filled with zeros at the first usable chunk only; doing it again would wipe coordinates
        // already copied.
        if (!read.present) read.coordinates.assign(drawnVertexCount, TextureCoordinate{0, 0});
        read.present = true;
        // `next` never passes drawnVertexCount, so the subtraction cannot wrap. With 10 vertices
        // and chunks of 6 and 8, the second gives 4 and leaves 4 unused.
        const std::size_t taken =
            std::min<std::size_t>(header.coordinateCount, drawnVertexCount - next);
        if (taken > 0) {
          std::memcpy(read.coordinates.data() + next, bytes + offset + kTextureCoordinateOffset,
                      sizeof(TextureCoordinate) * taken);
        }
        next += taken;
        read.unusedCoordinates += header.coordinateCount - taken;
      }
    }
    offset += length;
  }
  return read;
}

}  // namespace refhost
