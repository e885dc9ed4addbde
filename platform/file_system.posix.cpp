#include "platform/file_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/folder_listing.posix.hpp"

namespace tovik::platform {
namespace {

using detail::sameIgnoringCase;
using detail::upperByte;

bool endsWithIgnoringCase(const std::string& name, const std::string& suffix) {
  if (name.size() < suffix.size()) return false;
  const std::size_t start = name.size() - suffix.size();
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (upperByte(name[start + i]) != upperByte(suffix[i])) return false;
  }
  return true;
}

// A byte that no Windows file name holds; the API refuses a path with one in a component. ":"
// is left alone: it names a stream of a file on NTFS, and Wine takes it as a plain byte.
bool refusedByWindows(std::string_view component) {
  return std::any_of(component.begin(), component.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '*' || c == '<' || c == '>' ||
           c == '?' || c == '|';
  });
}

enum class DeviceName { none, nul, other };

// Windows takes these names, with any extension, for devices in every folder.
DeviceName deviceNamed(const std::string& name) {
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  std::transform(base.begin(), base.end(), base.begin(),
                 [](char c) { return static_cast<char>(upperByte(c)); });
  if (base == "NUL") return DeviceName::nul;
  const bool numbered =
      base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0);
  if (base == "CON" || base == "PRN" || base == "AUX" ||
      (numbered && base[3] >= '1' && base[3] <= '9')) {
    return DeviceName::other;
  }
  return DeviceName::none;
}

bool hasDotComponent(std::string_view path) {
  for (std::size_t start = 0; start < path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::size_t length = end - start;
    if ((length == 1 || length == 2) && path.compare(start, length, "..", length) == 0) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

// A path whose entry, if it exists, is the one spelt: no "." or ".." to take textually and no
// byte that Windows refuses. Such a path is tried as it is before any folder is listed.
bool spellsItsEntryDirectly(std::string_view path) {
  return !path.empty() && !hasDotComponent(path) && !refusedByWindows(path);
}

// A path in the plug-in's form (separators already slashes) turned into the POSIX path of the
// entry it names, each component found as the header describes: its exact spelling first, then
// the folder's kept listing. Nothing when some component is missing. A trailing separator is
// kept, so that only a folder can match it.
std::optional<std::string> resolvePath(const std::string& path) {
  const bool absolute = !path.empty() && path.front() == '/';
  const bool trailingSeparator = !path.empty() && path.back() == '/';

  std::vector<std::string> components;
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
    if (refusedByWindows(component)) return std::nullopt;
    if (component == ".." && !components.empty() && components.back() != "..") {
      components.pop_back();
    } else if (component != ".." || !absolute) {
      components.push_back(std::move(component));
    }
  }
  if (components.empty()) return absolute ? "/" : trailingSeparator ? "./" : ".";

  std::string resolved = absolute ? "/" : "";
  struct stat status;
  for (const std::string& component : components) {
    const std::string exact = resolved + component;
    if (component == ".." || lstat(exact.c_str(), &status) == 0) {
      resolved = exact + "/";
      continue;
    }
    const std::shared_ptr<const detail::FolderListing> listing = detail::listFolder(resolved);
    if (!listing) return std::nullopt;
    const std::string* match = listing->findIgnoringCase(component);
    if (match == nullptr) return std::nullopt;
    resolved += *match + "/";
  }
  if (!trailingSeparator && resolved.size() > 1) resolved.pop_back();
  return resolved;
}

std::optional<std::string> resolveAnyPath(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  struct stat status;
  if (spellsItsEntryDirectly(path) && stat(path.c_str(), &status) == 0) return path;
  return resolvePath(path);
}

// The bytes msvcrt's text mode gives: up to the first 0x1A, each CR LF pair read as LF.
std::size_t translateAsTextMode(char* bytes, std::size_t size) {
  const void* stop = std::memchr(bytes, '\x1a', size);
  if (stop != nullptr) size = static_cast<std::size_t>(static_cast<const char*>(stop) - bytes);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] == '\r' && i + 1 < size && bytes[i + 1] == '\n') continue;
    bytes[kept++] = bytes[i];
  }
  return kept;
}

// A text file's translated bytes, served from memory by a cookie stream.
struct MemoryFile {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
  std::size_t position = 0;
};

ssize_t readMemoryFile(void* cookie, char* buffer, std::size_t size) {
  auto& file = *static_cast<MemoryFile*>(cookie);
  if (file.position >= file.size) return 0;
  const std::size_t count = std::min(size, file.size - file.position);
  std::memcpy(buffer, file.bytes.get() + file.position, count);
  file.position += count;
  return static_cast<ssize_t>(count);
}

// The position that a seek of the stream asks for, from the current one and the size; false
// (EINVAL) when it would lie before the start.
bool seekTarget(off64_t current, off64_t size, off64_t* offset, int whence, off64_t& target) {
  const off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? current : size;
  target = base + *offset;
  if (target < 0) {
    errno = EINVAL;
    return false;
  }
  *offset = target;
  return true;
}

int seekMemoryFile(void* cookie, off64_t* offset, int whence) {
  auto& file = *static_cast<MemoryFile*>(cookie);
  off64_t target = 0;
  if (!seekTarget(static_cast<off64_t>(file.position), static_cast<off64_t>(file.size), offset,
                  whence, target)) {
    return -1;
  }
  file.position = static_cast<std::size_t>(target);
  return 0;
}

int closeMemoryFile(void* cookie) {
  delete static_cast<MemoryFile*>(cookie);
  return 0;
}

FILE* openMemoryStream(std::unique_ptr<MemoryFile> file) {
  FILE* stream =
      fopencookie(file.get(), "r",
                  cookie_io_functions_t{readMemoryFile, nullptr, seekMemoryFile, closeMemoryFile});
  if (stream) file.release();
  return stream;
}

// Every byte of the regular file open on `descriptor`, whose size fstat gave as `expected`, in
// one read when the size still holds: a read that returns less than it asked for has reached
// the end of a regular file. A file that grew meanwhile is read on to its end.
std::unique_ptr<MemoryFile> readRegularFile(int descriptor, std::size_t expected) {
  auto file = std::make_unique<MemoryFile>();
  std::size_t capacity = expected + 1;
  file->bytes.reset(new char[capacity]);
  while (true) {
    const ssize_t got = read(descriptor, file->bytes.get() + file->size, capacity - file->size);
    if (got < 0) {
      if (errno == EINTR) continue;
      return nullptr;
    }
    file->size += static_cast<std::size_t>(got);
    if (got == 0 || file->size < capacity) return file;
    std::unique_ptr<char[]> larger(new char[capacity * 2]);
    std::memcpy(larger.get(), file->bytes.get(), file->size);
    file->bytes = std::move(larger);
    capacity *= 2;
  }
}

// A binary file read through its descriptor. The stream's buffer holds the whole file (its size
// when opened, up to kLargestStreamBuffer), so the first read of the stream fills it with one
// pread and later reads and seeks make no system call; positions at or past that size read
// nothing.
constexpr std::size_t kLargestStreamBuffer = std::size_t{16} << 20;

struct DescriptorFile {
  int descriptor = -1;
  off64_t size = 0;
  off64_t position = 0;
};

ssize_t readDescriptorFile(void* cookie, char* buffer, std::size_t size) {
  auto& file = *static_cast<DescriptorFile*>(cookie);
  if (file.position >= file.size) return 0;
  const std::size_t wanted = std::min(size, static_cast<std::size_t>(file.size - file.position));
  while (true) {
    const ssize_t got = pread64(file.descriptor, buffer, wanted, file.position);
    if (got < 0 && errno == EINTR) continue;
    if (got > 0) file.position += got;
    return got;
  }
}

int seekDescriptorFile(void* cookie, off64_t* offset, int whence) {
  auto& file = *static_cast<DescriptorFile*>(cookie);
  off64_t target = 0;
  if (!seekTarget(file.position, file.size, offset, whence, target)) return -1;
  file.position = target;
  return 0;
}

// The record and the stream's buffer share one block, the record first.
int closeDescriptorFile(void* cookie) {
  auto* file = static_cast<DescriptorFile*>(cookie);
  const int closed = close(file->descriptor);
  file->~DescriptorFile();
  delete[] reinterpret_cast<char*>(file);
  return closed;
}

// Takes the descriptor: it is closed with the stream, or here when no stream is made.
FILE* openDescriptorStream(int descriptor, off64_t size) {
  const std::size_t bufferSize = static_cast<std::size_t>(
      std::clamp<off64_t>(size, 1, static_cast<off64_t>(kLargestStreamBuffer)));
  char* block = new (std::nothrow) char[sizeof(DescriptorFile) + bufferSize];
  if (block == nullptr) {
    close(descriptor);
    errno = ENOMEM;
    return nullptr;
  }
  auto* file = new (block) DescriptorFile{descriptor, size, 0};
  FILE* stream = fopencookie(
      file, "r",
      cookie_io_functions_t{readDescriptorFile, nullptr, seekDescriptorFile, closeDescriptorFile});
  if (stream == nullptr) {
    closeDescriptorFile(file);
    return nullptr;
  }
  // A buffer given to setvbuf stays the caller's: the stream never frees it, and nothing of the
  // stream touches it after the close function has run.
  setvbuf(stream, block + sizeof(DescriptorFile), _IOFBF, bufferSize);
  return stream;
}

// "r", "rt" or "rb"; the others the plug-in never uses, and the stand-in only reads.
std::optional<bool> binaryReadMode(const char* mode) {
  if (mode == nullptr || mode[0] != 'r') return std::nullopt;
  bool binary = false;
  for (const char* flag = mode + 1; *flag != '\0'; ++flag) {
    if (*flag == 'b') {
      binary = true;
    } else if (*flag != 't') {
      return std::nullopt;
    }
  }
  return binary;
}

// O_NONBLOCK: opening a FIFO returns at once; it has no effect on a regular file.
int openForReading(const char* path) {
  return open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// What opening a path for reading reached: the NUL device (an empty file), a regular file open
// on `descriptor` with fstat's `status`, or nothing (errno says why).
enum class OpenOutcome { failed, nulDevice, regularFile };

OpenOutcome openRegularFile(const std::string& path, int& descriptor, struct stat& status) {
  // A device name is taken as such before any file of that name, and only the folder must
  // exist. A game without a console or ports cannot open the other devices.
  const std::size_t separator = path.find_last_of("\\/");
  const std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
  const DeviceName device = deviceNamed(name);
  if (device != DeviceName::none) {
    const bool folderFound =
        separator == std::string::npos || resolveAnyPath(path.substr(0, separator + 1)).has_value();
    if (folderFound && device == DeviceName::nul) return OpenOutcome::nulDevice;
    errno = ENOENT;
    return OpenOutcome::failed;
  }

  // The path with slashes, on the stack: most opens need no other copy of it.
  char native[PATH_MAX];
  if (path.size() >= sizeof native) {
    errno = ENAMETOOLONG;
    return OpenOutcome::failed;
  }
  std::replace_copy(path.begin(), path.end(), native, '\\', '/');
  native[path.size()] = '\0';
  const std::string_view nativePath(native, path.size());
  descriptor = -1;
  if (spellsItsEntryDirectly(nativePath)) {
    descriptor = openForReading(native);
    if (descriptor < 0 && errno != ENOENT) return OpenOutcome::failed;
  }
  if (descriptor < 0) {
    const std::optional<std::string> resolved = resolvePath(std::string(nativePath));
    if (!resolved) {
      errno = ENOENT;
      return OpenOutcome::failed;
    }
    descriptor = openForReading(resolved->c_str());
    if (descriptor < 0) return OpenOutcome::failed;
  }
  // A FIFO, socket or device that the open reached is refused here, before anything is read.
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(descriptor);
    errno = EACCES;
    return OpenOutcome::failed;
  }
  return OpenOutcome::regularFile;
}

}  // namespace

FILE* openFile(const std::string& path, const char* mode) {
  const std::optional<bool> binary = binaryReadMode(mode);
  if (!binary) {
    errno = EINVAL;
    return nullptr;
  }
  int descriptor = -1;
  struct stat status;
  switch (openRegularFile(path, descriptor, status)) {
    case OpenOutcome::failed:
      return nullptr;
    case OpenOutcome::nulDevice: {
      auto empty = std::make_unique<MemoryFile>();
      empty->bytes.reset(new char[1]);
      return openMemoryStream(std::move(empty));
    }
    case OpenOutcome::regularFile:
      break;
  }
  if (*binary) return openDescriptorStream(descriptor, status.st_size);
  std::unique_ptr<MemoryFile> file =
      readRegularFile(descriptor, static_cast<std::size_t>(status.st_size));
  close(descriptor);
  if (!file) return nullptr;
  file->size = translateAsTextMode(file->bytes.get(), file->size);
  return openMemoryStream(std::move(file));
}

bool readWholeFile(const std::string& path, std::shared_ptr<uint8_t[]>& bytes, uint32_t& size) {
  int descriptor = -1;
  struct stat status;
  const OpenOutcome outcome = openRegularFile(path, descriptor, status);
  if (outcome == OpenOutcome::failed) return false;
  const off64_t length = outcome == OpenOutcome::nulDevice ? 0 : status.st_size;
  // What ftell of a 32-bit program can tell.
  const bool countable = length <= std::numeric_limits<long>::max();
  if (countable) {
    size = static_cast<uint32_t>(length);
    bytes = std::make_shared_for_overwrite<uint8_t[]>(size + std::size_t{1});
  }
  if (outcome == OpenOutcome::nulDevice) return true;
  // A regular file that reads short has ended; one that grew is read as fstat found it.
  std::size_t got = 0;
  while (countable && got < size) {
    const ssize_t read = pread64(descriptor, bytes.get() + got, size - got, got);
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) break;
    got += static_cast<std::size_t>(read);
  }
  close(descriptor);
  return countable && got == size;
}

bool forEachMatchingEntry(const std::string& pattern,
                          const std::function<void(const std::string& name)>& visit) {
  const std::size_t separator = pattern.find_last_of("\\/");
  const std::string folderPath =
      separator == std::string::npos ? std::string() : pattern.substr(0, separator + 1);
  const std::string leaf = separator == std::string::npos ? pattern : pattern.substr(separator + 1);
  // The plug-in only asks for "*suffix"; a leaf without the star matches one whole name.
  const bool wildcard = !leaf.empty() && leaf.front() == '*';
  const std::string suffix = wildcard ? leaf.substr(1) : leaf;

  std::optional<std::string> folder = std::string();
  if (!folderPath.empty()) folder = resolveAnyPath(folderPath);
  if (!folder) return false;
  if (!folder->empty() && folder->back() != '/') *folder += '/';
  const std::shared_ptr<const detail::FolderListing> listing = detail::listFolder(*folder);
  if (!listing) return false;

  std::vector<std::string> matches;
  // Windows yields "." and ".." before the folder's entries, except in a volume's root.
  if (wildcard && suffix.empty() && *folder != "/") matches = {".", ".."};
  for (const std::string& name : listing->names) {
    if (wildcard ? endsWithIgnoringCase(name, suffix) : sameIgnoringCase(name, suffix)) {
      matches.push_back(name);
    }
  }
  for (const std::string& name : matches) visit(name);
  return !matches.empty();
}

std::string storedName(const std::string& path) {
  if (path.empty() || path.back() == '\\' || path.back() == '/') return std::string();
  const std::optional<std::string> resolved = resolveAnyPath(path);
  if (!resolved || *resolved == "/") return std::string();
  const std::size_t slash = resolved->rfind('/');
  return slash == std::string::npos ? *resolved : resolved->substr(slash + 1);
}

void debugMessage(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

}  // namespace tovik::platform
