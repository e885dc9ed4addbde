// Creation and release of a jiggle instance and its working copy.
#include "jiggle/jiggle_instance.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

namespace tovik {
namespace {

// One allocation holds the record and its run table: the record first, so the instance's address
// is the block's, then the number of runs and the runs themselves.
struct InstanceBlock {
  JiggleInstance instance;
  std::size_t runCount;
};
static_assert(offsetof(InstanceBlock, instance) == 0);
static_assert(sizeof(InstanceBlock) % alignof(VertexRun) == 0);

VertexRun* runsAfter(InstanceBlock* block) { return reinterpret_cast<VertexRun*>(block + 1); }
const VertexRun* runsAfter(const InstanceBlock* block) {
  return reinterpret_cast<const VertexRun*>(block + 1);
}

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

// The vertices that the deformation moves: vertexTotal of them, unless the run would leave the
// list's chunks (a list of several chunks, which no jiggle source has).
std::size_t bentVertexCount(int16_t vertexTotal, std::size_t chunkBytes) {
  if (vertexTotal <= 0 || chunkBytes < kChunkVertexOffset) return 0;
  return std::min<std::size_t>(static_cast<std::size_t>(vertexTotal),
                               (chunkBytes - kChunkVertexOffset) / kChunkVertexBytes);
}

}  // namespace

JiggleInstance* createJiggleInstance(ObjectNode* source) {
  auto* sourceModel = static_cast<ChunkModel*>(source->model);
  const auto* sourceList = static_cast<const uint8_t*>(sourceModel->vertexChunks);
  const ListMeasure measure = measureList(sourceList);
  const std::size_t listBytes = measure.chunkBytes + 4;
  const auto vertexTotal = static_cast<int16_t>(static_cast<uint16_t>(measure.vertexCount));
  const uint8_t* rest = sourceList + kChunkVertexOffset;
  const std::size_t bentVertices = bentVertexCount(vertexTotal, measure.chunkBytes);
  const std::size_t runCount = countVertexRuns(rest, bentVertices);

  // Words, so that the copy is aligned for the host's reads of its 32-bit fields.
  auto* listCopy = new uint32_t[listBytes / 4]();
  auto* modelCopy = new ChunkModel{};
  auto* nodeCopy = new ObjectNode{};
  void* storage = ::operator new(sizeof(InstanceBlock) + runCount * sizeof(VertexRun));
  auto* block = new (storage) InstanceBlock{};
  block->runCount = runCount;
  fillVertexRuns(rest, bentVertices, runsAfter(block));
  JiggleInstance* instance = &block->instance;

  instance->type = 0;
  instance->vertexTotal = vertexTotal;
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
  auto* block = reinterpret_cast<InstanceBlock*>(instance);
  block->~InstanceBlock();
  ::operator delete(block);
}

VertexRunTable vertexRunsOf(const JiggleInstance* instance) {
  const auto* block = reinterpret_cast<const InstanceBlock*>(instance);
  return {runsAfter(block), block->runCount};
}

}  // namespace tovik
