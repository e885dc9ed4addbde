// Which nodes can carry a jiggle: the deformation takes the vertices as one run of 24-byte
// vertices right after the first chunk's header, so only a list of exactly one such chunk, or
// of the end word alone (no vertices: the instance only keeps time), qualifies, and the model
// must be one the model reader relocated as a ChunkModel. The list is read through byte
// copies: the reader lets it start at any byte of its block.
#include <cstddef>
#include <cstring>

#include "formats/loaded_models.hpp"
#include "formats/model_file_reader.hpp"
#include "jiggle/jiggle_instance.hpp"

namespace tovik {

bool isJiggleSource(const ObjectNode* source) {
  if (source == nullptr || source->model == nullptr) return false;
  const ModelFileReader* owner = findChunkModelOwner(source->model);
  if (owner == nullptr || owner->bytesFrom(source->model) < sizeof(ChunkModel)) return false;

  ChunkModel model;
  std::memcpy(&model, source->model, sizeof model);
  const auto* list = static_cast<const uint8_t*>(model.vertexChunks);
  const std::size_t available = owner->bytesFrom(list);
  if (available < 4) return false;
  uint32_t firstWord;
  std::memcpy(&firstWord, list, sizeof firstWord);
  // The walk of the list ends at a word equal to the end word, not at a chunk typed 255.
  if (firstWord == kChunkListEndWord) return true;
  if (available < sizeof(VertexChunkHeader)) return false;

  VertexChunkHeader header;
  std::memcpy(&header, list, sizeof header);
  if (header.sizeInWords == 0) return false;
  if (std::size_t{header.sizeInWords} - 1 != kChunkVertexBytes / 4 * header.vertexCount)
    return false;

  const std::size_t chunkBytes = 4 + 4 * std::size_t{header.sizeInWords};
  if (chunkBytes > available || available - chunkBytes < 4) return false;
  uint32_t endWord;
  std::memcpy(&endWord, list + chunkBytes, sizeof endWord);
  return endWord == kChunkListEndWord;
}

}  // namespace tovik
