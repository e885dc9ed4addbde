// The Windows steps of a whole write, by the wide-character API: CreateFileW with CREATE_NEW
// (which opens no existing entry, so no link is followed), MoveFileExW without
// MOVEFILE_REPLACE_EXISTING (which fails on an existing name, file or folder), and a replacement
// that keeps the old file under the backup name by a hard link before the new one is renamed
// over it, so the target never goes missing; ReplaceFileW where no hard link can be made.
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
  // ReplaceFileW moves the old file aside and then the new one in: a kill between the two
  // leaves no file at `to`. A plain file is linked under the backup name first instead.
  const DWORD attributes = GetFileAttributesW(to.c_str());
  const bool plain =
      attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY |
                     FILE_ATTRIBUTE_DIRECTORY)) == 0;
  if (plain && CreateHardLinkW(backup.c_str(), to.c_str(), nullptr)) {
    if (MoveFileExW(from.c_str(), to.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return;
    }
    DeleteFileW(backup.c_str());  // the old file still stands at `to`
  }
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
