// Reading a whole file in one piece, shared by the two file readers. Internal to formats/.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/file_system.hpp"

namespace tovik::previous::detail {

struct FileCloser {
  void operator()(FILE* stream) const { std::fclose(stream); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// The whole file at `path` in one read: false when it cannot be opened, sized (a file beyond
// the range of a long included) or read in full. The file is closed before this returns.
inline bool readWholeFile(const std::string& path, std::shared_ptr<uint8_t[]>& bytes,
                          uint32_t& size) {
  const FileHandle stream(platform::openFile(path, "rb"));
  if (!stream) return false;
  if (std::fseek(stream.get(), 0, SEEK_END) != 0) return false;
  const long end = std::ftell(stream.get());
  if (end < 0 || static_cast<uint64_t>(end) >= UINT32_MAX) return false;
  if (std::fseek(stream.get(), 0, SEEK_SET) != 0) return false;
  size = static_cast<uint32_t>(end);
  // One byte more than the file, so that an empty file still has an allocation to point at.
  bytes.reset(new uint8_t[size + 1]);
  return std::fread(bytes.get(), 1, size, stream.get()) == size;
}

}  // namespace tovik::previous::detail
