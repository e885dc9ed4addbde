// The Windows steps of a whole write, by the wide-character API: CreateFileW with CREATE_NEW
// (which opens no existing entry, so no link is followed), MoveFileExW without
// MOVEFILE_REPLACE_EXISTING (which fails on an existing name, file or folder), and ReplaceFileW,
// which puts the new file in the old one's place and keeps the old under the backup name.
#include <windows.h>

#include <algorithm>
#include <system_error>

#include "tools/qvkit/whole_write.hpp"

namespace qvkit::system_calls {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, DWORD error) {
  throw fs::filesystem_error(what, path,
                             std::error_code(static_cast<int>(error), std::system_category()));
}

}  // namespace

void writeNewFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) fail("cannot create", path, GetLastError());
  std::size_t done = 0;
  DWORD error = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 24));
    DWORD wrote = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &wrote, nullptr) || wrote == 0) {
      error = GetLastError();
      if (error == 0) error = ERROR_DISK_FULL;
      break;
    }
    done += wrote;
  }
  if (!CloseHandle(file) && error == 0) error = GetLastError();
  if (error != 0) {
    DeleteFileW(path.c_str());
    fail("cannot write", path, error);
  }
}

void moveToFreeName(const fs::path& from, const fs::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
    fail("cannot rename", from, GetLastError());
  }
}

void replaceKeepingOld(const fs::path& from, const fs::path& to, const fs::path& backup) {
  if (ReplaceFileW(to.c_str(), from.c_str(), backup.c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS,
                   nullptr, nullptr)) {
    return;
  }
  // ReplaceFile refuses some entries (a link, a read-only file) and can stop after moving the
  // old one aside: whatever still stands at `to` moves aside first.
  if (GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES) moveToFreeName(to, backup);
  moveToFreeName(from, to);
}

}  // namespace qvkit::system_calls
