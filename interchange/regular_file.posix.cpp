#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "interchange/regular_file.hpp"

namespace tovik::interchange {

FileRead readRegularFile(const std::filesystem::path& path, uint64_t limit,
                         std::vector<uint8_t>& bytes) {
  bytes.clear();
  // O_NONBLOCK: opening a FIFO with no writer returns at once instead of waiting for one.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return FileRead::missing;
    if (errno == EISDIR || errno == ENXIO) return FileRead::notRegular;
    return FileRead::failed;
  }
  struct stat status {};
  FileRead result = FileRead::ok;
  if (::fstat(descriptor, &status) != 0) {
    result = FileRead::failed;
  } else if (!S_ISREG(status.st_mode)) {
    result = FileRead::notRegular;
  } else if (static_cast<uint64_t>(status.st_size) > limit) {
    result = FileRead::tooLarge;
  } else {
    bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t got = ::read(descriptor, bytes.data() + done, bytes.size() - done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    // A file that shrank since fstat gives what it held at the read; one that grew, its size then.
    bytes.resize(done);
  }
  ::close(descriptor);
  if (result != FileRead::ok) bytes.clear();
  return result;
}

}  // namespace tovik::interchange
