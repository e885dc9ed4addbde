/*
 * Passes paths, patterns and modes unchanged to the C run-time and the ANSI Win32 calls, so letter
 * case, separators and device names are resolved by Windows itself. A whole-file read uses a file
 * handle for a disk file and starts over through a C stream for anything else. Search and file
 * handles are closed before their function returns; only openFile hands an open stream to its
 * caller.
 */
#include "platform/file_system.hpp"

#include <windows.h>

#include <limits>
#include <memory>

namespace tovik::platform {
namespace {

// A search handle must be ended with FindClose, not CloseHandle, hence two closers.
struct SearchCloser {
  void operator()(HANDLE search) const { FindClose(search); }
};

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};

// What msvcrt's fopen(path, "rb") reads with fseek, ftell and fread: kept for what is not a disk
// file, whose size and reads the C run-time handles in its own way.
bool readThroughStream(const std::string& path, std::shared_ptr<uint8_t[]>& bytes, uint32_t& size) {
  FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream == nullptr) return false;
  const std::unique_ptr<FILE, int (*)(FILE*)> closer(stream, std::fclose);
  if (std::fseek(stream, 0, SEEK_END) != 0) return false;
  const long end = std::ftell(stream);
  if (end < 0 || std::fseek(stream, 0, SEEK_SET) != 0) return false;
  size = static_cast<uint32_t>(end);
  bytes = std::make_shared_for_overwrite<uint8_t[]>(size + std::size_t{1});
  return std::fread(bytes.get(), 1, size, stream) == size;
}

}  // namespace

FILE* openFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool readWholeFile(const std::string& path, std::shared_ptr<uint8_t[]>& bytes, uint32_t& size) {
  // The access and sharing msvcrt asks for in fopen(path, "rb").
  HANDLE opened = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // The failure value is -1, not null, so unique_ptr would try to close it.
  if (opened == INVALID_HANDLE_VALUE) return false;
  std::unique_ptr<void, HandleCloser> file(opened);
  if (GetFileType(opened) != FILE_TYPE_DISK) {
    file.reset();
    return readThroughStream(path, bytes, size);
  }
  LARGE_INTEGER length;
  // long has 32 bits here: 2147483647 bytes pass, one more fails with size and bytes untouched.
  if (!GetFileSizeEx(opened, &length) || length.QuadPart > std::numeric_limits<long>::max()) {
    return false;
  }
  size = static_cast<uint32_t>(length.QuadPart);
  // One spare, uninitialised byte: an empty file still gets a block of 1.
  bytes = std::make_shared_for_overwrite<uint8_t[]>(size + std::size_t{1});
  // A disk file that reads short has ended.
  DWORD got = 0;
  return ReadFile(opened, bytes.get(), size, &got, nullptr) && got == size;
}

bool forEachMatchingEntry(const std::string& pattern,
                          const std::function<void(const std::string& name)>& visit) {
  WIN32_FIND_DATAA found;
  HANDLE first = FindFirstFileA(pattern.c_str(), &found);
  if (first == INVALID_HANDLE_VALUE) return false;
  const std::unique_ptr<void, SearchCloser> search(first);
  // FindFirstFileA has already filled in the first entry, so visit comes before the advance.
  do {
    visit(found.cFileName);
  } while (FindNextFileA(search.get(), &found));
  return true;
}

std::string storedName(const std::string& path) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return std::string();
  FindClose(search);
  return found.cFileName;
}

void debugMessage(const std::string& text) { OutputDebugStringA(text.c_str()); }

}  // namespace tovik::platform
