#include "formats/loaded_models.hpp"

namespace tovik {
namespace {

std::vector<const ModelFileReader*>& registry() {
  static std::vector<const ModelFileReader*> readers;
  return readers;
}

}  // namespace

void registerLoadedModelFile(const ModelFileReader* reader) {
  registry().push_back(reader);
}

const ModelFileReader* findChunkModelOwner(const void* model) {
  for (const ModelFileReader* reader : registry()) {
    if (reader->isChunkModel(model)) return reader;
  }
  return nullptr;
}

const std::vector<const ModelFileReader*>& loadedModelFiles() {
  return registry();
}

void clearLoadedModelFiles() {
  registry().clear();
}

}  // namespace tovik
