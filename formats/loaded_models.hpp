// The registry of every ModelFileReader that the model-folder scan made, so that later code can
// find which reader (and so which data block) a chunk model belongs to. Start-up and the game
// thread only; nothing is locked. The readers are not owned: they live until the process ends.
#pragma once

#include <vector>

#include "formats/model_file_reader.hpp"

namespace tovik {

void registerLoadedModelFile(const ModelFileReader* reader);

// The registered reader that relocated `model` as a ChunkModel, or null.
const ModelFileReader* findChunkModelOwner(const void* model);

// In registration order.
const std::vector<const ModelFileReader*>& loadedModelFiles();

// Forgets every registered reader (tools and tests only).
void clearLoadedModelFiles();

}  // namespace tovik
