// A folder of generated input files for one benchmark program, removed when the program ends.
// It lies under $TOVIK_BENCH_DATA when that is set, else under the system's temporary folder.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace tovik_bench {

class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& name) {
    const char* base = std::getenv("TOVIK_BENCH_DATA");
    const std::filesystem::path parent = base != nullptr && *base != '\0'
                                             ? std::filesystem::path(base)
                                             : std::filesystem::temp_directory_path();
    path_ = parent / ("tovik-bench-" + name + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tovik_bench
