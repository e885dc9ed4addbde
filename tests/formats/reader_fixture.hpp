// Shared by the formats tests: puts writer output on disk, loads it with a reader, and maps file
// offsets to the addresses a reader must produce.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "authoring/model_file_writer.hpp"
#include "formats/model_file_reader.hpp"
#include "formats/motion_file_reader.hpp"

namespace tovik::fixtures {

// A scratch file holding `bytes`, removed when the object goes.
class ScratchFile {
 public:
  explicit ScratchFile(const std::vector<uint8_t>& bytes) {
    static std::atomic<int> serial{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) about chained `+`.
    std::string name = "tovik-formats-";
    if (info != nullptr) name.append(info->test_suite_name()).append("-").append(info->name());
    name.append("-").append(std::to_string(serial++)).append(".bin");
    for (char& c : name) {
      if (c == '/' || c == '\\') c = '_';
    }
    path_ = (std::filesystem::temp_directory_path() / name).string();
    authoring::writeFile(path_, bytes);
  }
  ~ScratchFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::unique_ptr<ModelFileReader> readModel(const std::vector<uint8_t>& bytes) {
  ScratchFile file(bytes);
  return std::make_unique<ModelFileReader>(file.path().c_str());
}

inline std::unique_ptr<MotionFileReader> readMotion(const std::vector<uint8_t>& bytes) {
  ScratchFile file(bytes);
  return std::make_unique<MotionFileReader>(file.path());
}

// The address of file byte `offset` in a model reader's data block.
inline void* addressOf(const ModelFileReader& reader, uint32_t offset) {
  return const_cast<uint8_t*>(reader.dataBlock()) + (offset - 16);
}

// The address of file byte `offset` in a motion reader's data block, found from the Motion's
// own offset.
inline uint8_t* addressOf(const MotionFileReader& reader, uint32_t motionOffset, uint32_t offset) {
  return reinterpret_cast<uint8_t*>(reader.motion) - motionOffset + offset;
}

inline uint32_t wordAt(const void* address) {
  uint32_t value;
  std::memcpy(&value, address, sizeof value);
  return value;
}

inline void* pointerAt(const void* address) {
  void* value;
  std::memcpy(&value, address, sizeof value);
  return value;
}

inline const void* byteAfter(const void* address, std::size_t bytes) {
  return static_cast<const uint8_t*>(address) + bytes;
}

}  // namespace tovik::fixtures
