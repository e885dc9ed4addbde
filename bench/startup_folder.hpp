// The generated plug-in folder of the start-up benchmarks, native and Windows: 40 chunk-model
// files of about 200 KiB (32 labelled nodes of 265 vertices each), a slot INI of 640 slots, and
// two full animation lists (147 sections each) naming 294 distinct motion files (32 entries,
// position and rotation channels of 16 keys: about 17 KiB).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "authoring/plugin_folder_writer.hpp"

namespace tovik_bench {

inline constexpr int kStartupModelFiles = 40;
inline constexpr int kStartupNodesPerModel = 32;

// Model file `file` of the folder, with its first `labels` nodes labelled.
tovik::authoring::NamedFile startupModelFile(int file, int labels = kStartupNodesPerModel);

// Every regular file of a folder: model files, then the others (INI and motion files), each in
// the order the directory walk gives; the reads that the start-up is compared with.
struct FolderFiles {
  std::vector<std::string> modelPaths;
  std::vector<std::string> otherPaths;
  std::size_t bytes = 0;
};
FolderFiles filesOf(const std::filesystem::path& root);

// Writes the folder into `root` (which exists) and returns its files.
FolderFiles writeStartupFolder(const std::filesystem::path& root);

}  // namespace tovik_bench
