// Stream helpers shared by the two file readers. Internal to formats/.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "formats/c_string.hpp"
#include "platform/file_system.hpp"

namespace tovik::detail {

struct FileCloser {
  void operator()(FILE* stream) const { std::fclose(stream); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

inline FileHandle openForReading(const std::string& path) {
  return FileHandle(platform::openFile(path, "rb"));
}

// The file's size, leaving the stream at its start; false when it cannot be taken (a file
// beyond the range of a long included).
inline bool fileSize(FILE* stream, uint32_t& size) {
  if (std::fseek(stream, 0, SEEK_END) != 0) return false;
  const long end = std::ftell(stream);
  if (end < 0 || static_cast<uint64_t>(end) >= UINT32_MAX) return false;
  if (std::fseek(stream, 0, SEEK_SET) != 0) return false;
  size = static_cast<uint32_t>(end);
  return true;
}

inline bool readWord(FILE* stream, uint32_t& value) {
  uint8_t bytes[4];
  if (std::fread(bytes, 1, sizeof bytes, stream) != sizeof bytes) return false;
  std::memcpy(&value, bytes, sizeof value);
  return true;
}

inline uint32_t position(FILE* stream) { return static_cast<uint32_t>(std::ftell(stream)); }

// readCString at file offset `at` (which may lie anywhere, even past the end of the file).
inline bool readCStringAt(FILE* stream, uint32_t fileSize, uint32_t at, std::string& out) {
  out.clear();
  if (at >= fileSize) return false;
  if (std::fseek(stream, static_cast<long>(at), SEEK_SET) != 0) return false;
  return readCString(stream, out);
}

inline uint32_t loadWord(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

inline void storePointer(uint8_t* at, const void* address) {
  static_assert(sizeof address == 4, "the records hold 32-bit pointers");
  std::memcpy(at, &address, sizeof address);
}

}  // namespace tovik::detail
