/*
 * Reads a whole regular file through one Win32 handle, with each check made on that handle before
 * any byte is read. Every path after a successful open runs down to the single CloseHandle, so new
 * checks belong in the else-if chain rather than in early returns.
 */
#include <windows.h>

#include "interchange/regular_file.hpp"

namespace tovik::interchange {

FileRead readRegularFile(const std::filesystem::path& path, uint64_t limit,
                         std::vector<uint8_t>& bytes) {
  bytes.clear();
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open; a device or pipe opens and is
  // told apart by its file type before anything is read from it.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return FileRead::missing;
    // Opening a folder fails with access denied, as a protected file does, so the attributes
    // decide between them.
    if (error == ERROR_ACCESS_DENIED) {
      const DWORD attributes = GetFileAttributesW(path.c_str());
      // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a failed lookup would
      // pass for a folder.
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return FileRead::notRegular;
      }
    }
    return FileRead::failed;
  }
  FileRead result = FileRead::ok;
  BY_HANDLE_FILE_INFORMATION information{};
  LARGE_INTEGER size{};
  if (GetFileType(file) != FILE_TYPE_DISK) {
    result = FileRead::notRegular;
  } else if (!GetFileInformationByHandle(file, &information)) {
    result = FileRead::failed;
  } else if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    result = FileRead::notRegular;
  } else if (!GetFileSizeEx(file, &size)) {
    result = FileRead::failed;
  } else if (static_cast<uint64_t>(size.QuadPart) > limit) {
    result = FileRead::tooLarge;
  } else {
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    std::size_t done = 0;
    // ReadFile may deliver less than was asked for, so the loop goes on from `done`.
    while (done < bytes.size()) {
      DWORD got = 0;
      if (!ReadFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &got,
                    nullptr) ||
          got == 0) {
        break;
      }
      done += got;
    }
    bytes.resize(done);
  }
  CloseHandle(file);
  if (result != FileRead::ok) bytes.clear();
  return result;
}

}  // namespace tovik::interchange
