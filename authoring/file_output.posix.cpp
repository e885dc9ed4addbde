#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

#include "authoring/file_output.hpp"

namespace tovik::authoring::detail {
namespace {

// From about this size, ext4 places a file's blocks at once in less time than it reserves them
// page by page as the bytes come (on this machine: 160 KiB even; 1.8 MB in 0.14 ms against
// 0.24); below it, the extra call costs more than it saves.
constexpr std::size_t kPlacedAtOnce = std::size_t{256} << 10;

std::runtime_error failure(const char* what, const std::filesystem::path& path, int error) {
  return std::runtime_error(std::string(what) + " " + path.string() + ": " +
                            std::generic_category().message(error));
}

}  // namespace

void writeWholeFile(const std::filesystem::path& path, const void* data, std::size_t size) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (descriptor < 0) throw failure("cannot create", path, errno);
  // Only a hint: a file system without it takes the bytes as they come. KEEP_SIZE leaves the
  // size to what is written, so a failed write leaves no zeros behind it.
  if (size >= kPlacedAtOnce) {
    ::fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
  }
  const auto* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  int error = 0;
  while (done < size) {
    const ssize_t wrote = ::write(descriptor, bytes + done, size - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      error = wrote < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(wrote);
  }
  if (::close(descriptor) != 0 && error == 0) error = errno;
  if (error != 0) throw failure("cannot write", path, error);
}

}  // namespace tovik::authoring::detail
