// The POSIX steps of a whole write: exclusive creation without following a link, renames that
// never replace (renameat2 RENAME_NOREPLACE, else a hard link and an unlink, which cannot
// replace either), and a replacement that keeps the old file under its backup name by a hard
// link before the new one is renamed over it, so the target never goes missing.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "tools/qvkit/whole_write.hpp"

namespace qvkit::system_calls {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

bool renameWithoutReplacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) fail("cannot rename", from, errno);
  return false;  // the file system has no such rename
}

}  // namespace

void writeNewFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  const int descriptor =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (descriptor < 0) fail("cannot create", path, errno);
  std::size_t done = 0;
  int error = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(descriptor, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      error = wrote < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(wrote);
  }
  if (::close(descriptor) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(path.c_str());
    fail("cannot write", path, error);
  }
}

void moveToFreeName(const fs::path& from, const fs::path& to) {
  if (renameWithoutReplacing(from, to)) return;
  struct stat info;
  if (::lstat(from.c_str(), &info) != 0) fail("cannot rename", from, errno);
  if (!S_ISDIR(info.st_mode)) {
    if (::link(from.c_str(), to.c_str()) != 0) fail("cannot rename", from, errno);
    ::unlink(from.c_str());
    return;
  }
  // A folder cannot be hard-linked: look first, as close to the rename as can be.
  if (::lstat(to.c_str(), &info) == 0) fail("cannot rename", to, EEXIST);
  if (::rename(from.c_str(), to.c_str()) != 0) fail("cannot rename", from, errno);
}

void replaceKeepingOld(const fs::path& from, const fs::path& to, const fs::path& backup) {
  // linkat without AT_SYMLINK_FOLLOW links a symbolic link itself, not what it points at.
  const bool linked = ::linkat(AT_FDCWD, to.c_str(), AT_FDCWD, backup.c_str(), 0) == 0;
  if (!linked) {
    // No hard links here: the old file moves aside first, and for a moment only the backup
    // and the new file stand.
    moveToFreeName(to, backup);
  }
  if (::rename(from.c_str(), to.c_str()) != 0) {
    const int error = errno;
    if (linked) ::unlink(backup.c_str());  // the old file still stands at `to`
    fail("cannot rename", from, error);
  }
}

}  // namespace qvkit::system_calls
