#include "platform/file_system.hpp"

#include <windows.h>

#include <memory>

namespace tovik::platform {
namespace {

struct SearchCloser {
  void operator()(HANDLE search) const { FindClose(search); }
};

}  // namespace

FILE* openFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool forEachMatchingEntry(const std::string& pattern,
                          const std::function<void(const std::string& name)>& visit) {
  WIN32_FIND_DATAA found;
  HANDLE first = FindFirstFileA(pattern.c_str(), &found);
  if (first == INVALID_HANDLE_VALUE) return false;
  const std::unique_ptr<void, SearchCloser> search(first);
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
