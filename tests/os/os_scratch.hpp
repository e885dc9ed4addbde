// A scratch folder whose own name holds a space and letters beyond ASCII, removed at the end.
#pragma once

#include <filesystem>
#include <random>
#include <string>

#include "os/paths.hpp"

namespace tovik::os::testing {

class ScratchFolder {
 public:
  ScratchFolder()
      : path_(std::filesystem::temp_directory_path() /
              pathOf("tovik os " + std::to_string(std::random_device{}()) + " Jos\xc3\xa9")) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tovik::os::testing
