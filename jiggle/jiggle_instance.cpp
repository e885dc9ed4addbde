// Creation and release of a jiggle instance and its working copy.
#include "jiggle/jiggle_instance.hpp"

#include <cstddef>
#include <cstring>

namespace tovik {
namespace {

struct ListMeasure {
  std::size_t chunkBytes;  // S: every chunk, without the end word
  uint32_t vertexCount;    // N
};

uint32_t wordAt(const uint8_t* at) {
  uint32_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// Trusts the list: the caller has checked it with isJiggleSource.
ListMeasure measureList(const uint8_t* list) {
  ListMeasure measure{0, 0};
  const uint8_t* at = list;
  while (wordAt(at) != kChunkListEndWord) {
    VertexChunkHeader header;
    std::memcpy(&header, at, sizeof header);
    const std::size_t length = 4 + 4 * std::size_t{header.sizeInWords};
    measure.chunkBytes += length;
    measure.vertexCount += header.vertexCount;
    at += length;
  }
  return measure;
}

}  // namespace

JiggleInstance* createJiggleInstance(ObjectNode* source) {
  auto* sourceModel = static_cast<ChunkModel*>(source->model);
  const auto* sourceList = static_cast<const uint8_t*>(sourceModel->vertexChunks);
  const ListMeasure measure = measureList(sourceList);
  const std::size_t listBytes = measure.chunkBytes + 4;

  // Words, so that the copy is aligned for the host's reads of its 32-bit fields.
  auto* listCopy = new uint32_t[listBytes / 4]();
  auto* modelCopy = new ChunkModel{};
  auto* nodeCopy = new ObjectNode{};
  auto* instance = new JiggleInstance{};

  instance->type = 0;
  instance->vertexTotal = static_cast<int16_t>(static_cast<uint16_t>(measure.vertexCount));
  instance->speed = 0.9f;
  instance->slowBlendFrames = 4096;
  instance->phase = 0;
  instance->sourceNode = source;
  instance->workingNode = nodeCopy;

  std::memcpy(nodeCopy, source, sizeof(ObjectNode));
  std::memcpy(modelCopy, sourceModel, sizeof(ChunkModel));
  nodeCopy->model = modelCopy;

  std::memcpy(listCopy, sourceList, listBytes);
  modelCopy->vertexChunks = listCopy;
  return instance;
}

void releaseJiggleInstance(JiggleInstance* instance) {
  if (instance == nullptr) return;
  if (ObjectNode* node = instance->workingNode) {
    if (auto* model = static_cast<ChunkModel*>(node->model)) {
      if (model->vertexChunks != nullptr) {
        delete[] static_cast<uint32_t*>(model->vertexChunks);
        model->vertexChunks = nullptr;
      }
      delete model;
      node->model = nullptr;
    }
    delete node;
    instance->workingNode = nullptr;
  }
  delete instance;
}

}  // namespace tovik
