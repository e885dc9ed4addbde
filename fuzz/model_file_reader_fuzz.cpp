// The model file reader over arbitrary bytes. Beyond the reader's own accesses (ASan), every
// node, chunk model and label that a loaded reader hands on must lie inside its data block,
// and every chunk-list pointer inside it or at its end.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

#include "formats/model_file_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/tovik-model-fuzz-" + std::to_string(getpid());
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  const tovik::ModelFileReader reader(path.c_str());

  std::unordered_set<const tovik::ObjectNode*> seen;
  std::vector<const tovik::ObjectNode*> pending{reader.root()};
  while (!pending.empty()) {
    const tovik::ObjectNode* node = pending.back();
    pending.pop_back();
    if (node == nullptr || !seen.insert(node).second) continue;
    if (reader.bytesFrom(node) < sizeof(tovik::ObjectNode)) std::abort();
    if (reader.format() == 2 && node->model != nullptr &&
        (!reader.isChunkModel(node->model) ||
         reader.bytesFrom(node->model) < sizeof(tovik::ChunkModel)))
      std::abort();
    if (reader.format() == 2 && node->model != nullptr) {
      // The chunk lists, which the reader never follows, name a byte of the block or its end.
      const auto* model = static_cast<const tovik::ChunkModel*>(node->model);
      for (const void* list : {model->vertexChunks, model->secondChunks}) {
        const auto* at = static_cast<const uint8_t*>(list);
        if (list != nullptr &&
            (at < reader.dataBlock() || at > reader.dataBlock() + reader.dataBlockSize()))
          std::abort();
      }
    }
    pending.push_back(node->child);
    pending.push_back(node->sibling);
  }
  for (const auto& [name, address] : reader.labelsByName())
    if (reader.format() == 2 && reader.bytesFrom(address) == 0) std::abort();
  return 0;
}
