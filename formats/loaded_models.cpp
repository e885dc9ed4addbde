#include "formats/loaded_models.hpp"

namespace tovik {
namespace {

// Never destroyed, like the readers it lists: the host draws from them until the process ends,
// and a registry torn down at exit would leave them unreachable (a leak to LeakSanitizer).
std::vector<const ModelFileReader*>& registry() {
  static auto* readers = new std::vector<const ModelFileReader*>;
  return *readers;
}

}  // namespace

void registerLoadedModelFile(const ModelFileReader* reader) { registry().push_back(reader); }

const ModelFileReader* findChunkModelOwner(const void* model) {
  for (const ModelFileReader* reader : registry()) {
    if (reader->isChunkModel(model)) return reader;
  }
  return nullptr;
}

const std::vector<const ModelFileReader*>& loadedModelFiles() { return registry(); }

void clearLoadedModelFiles() { registry().clear(); }

}  // namespace tovik
