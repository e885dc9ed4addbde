#include "platform/file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace tovik::platform {
namespace {

unsigned char upperByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - ('a' - 'A')) : byte;
}

bool sameIgnoringCase(const char* a, const char* b, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (upperByte(a[i]) != upperByte(b[i])) return false;
  }
  return true;
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && sameIgnoringCase(a.data(), b.data(), a.size());
}

bool endsWithIgnoringCase(const std::string& name, const std::string& suffix) {
  return name.size() >= suffix.size() &&
         sameIgnoringCase(name.data() + (name.size() - suffix.size()), suffix.data(),
                          suffix.size());
}

// The name order of the header. std::string compares unsigned bytes, which breaks the ties.
bool precedesInNameOrder(const std::string& a, const std::string& b) {
  const auto folded = [](char x, char y) { return upperByte(x) < upperByte(y); };
  if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), folded)) return true;
  if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), folded)) return false;
  return a < b;
}

// The folder's entries other than "." and "..", in name order; nothing when it cannot be read.
std::optional<std::vector<std::string>> entriesInNameOrder(const std::string& folder) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.empty() ? "." : folder.c_str()),
                                                closedir);
  if (!dir) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  std::sort(names.begin(), names.end(), precedesInNameOrder);
  return names;
}

// A byte that no Windows file name holds; the API refuses a path with one in a component. ":"
// is left alone: it names a stream of a file on NTFS, and Wine takes it as a plain byte.
bool refusedByWindows(const std::string& component) {
  return std::any_of(component.begin(), component.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || std::strchr("\"*<>?|", c) != nullptr;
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

bool hasDotComponent(const std::string& path) {
  for (std::size_t start = 0; start < path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::size_t length = end - start;
    if ((length == 1 || length == 2) && path.compare(start, length, "..", length) == 0) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

// A path in the plug-in's form turned into the POSIX path of the entry it names, each component
// found as the header describes; nothing when some component is missing. A trailing separator
// is kept, so that only a folder can match it. With `target`, also what the path leads to
// (symbolic links followed); nothing when that cannot be taken.
std::optional<std::string> resolvePath(std::string path, struct stat* target = nullptr) {
  std::replace(path.begin(), path.end(), '\\', '/');
  const bool absolute = !path.empty() && path.front() == '/';
  const bool trailingSeparator = !path.empty() && path.back() == '/';

  // Most paths name an entry exactly as spelt: one stat then stands for the walk below, unless
  // a "." or ".." component asks for the textual reading.
  struct stat status;
  if (!path.empty() && !hasDotComponent(path) && !refusedByWindows(path) &&
      stat(path.c_str(), target ? target : &status) == 0) {
    return path;
  }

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
  for (const std::string& component : components) {
    const std::string exact = resolved + component;
    if (component == ".." || lstat(exact.c_str(), &status) == 0) {
      resolved = exact + "/";
      continue;
    }
    const auto entries = entriesInNameOrder(resolved);
    if (!entries) return std::nullopt;
    const auto match = std::find_if(entries->begin(), entries->end(), [&](const std::string& name) {
      return sameIgnoringCase(name, component);
    });
    if (match == entries->end()) return std::nullopt;
    resolved += *match + "/";
  }
  if (!trailingSeparator && resolved.size() > 1) resolved.pop_back();
  if (target && stat(resolved.c_str(), target) != 0) return std::nullopt;
  return resolved;
}

// The bytes msvcrt's text mode gives: up to the first 0x1A, each CR LF pair read as LF.
void translateAsTextMode(std::string& bytes) {
  const std::size_t end = bytes.find('\x1a');
  if (end != std::string::npos) bytes.resize(end);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    bytes[kept++] = bytes[i];
  }
  bytes.resize(kept);
}

bool readAll(int descriptor, std::string& bytes) {
  char chunk[4096];
  while (true) {
    const ssize_t got = read(descriptor, chunk, sizeof chunk);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
}

struct TextStream {
  std::string bytes;
  std::size_t position = 0;
};

ssize_t readTextStream(void* cookie, char* buffer, std::size_t size) {
  auto& stream = *static_cast<TextStream*>(cookie);
  if (stream.position >= stream.bytes.size()) return 0;
  const std::size_t count = std::min(size, stream.bytes.size() - stream.position);
  std::memcpy(buffer, stream.bytes.data() + stream.position, count);
  stream.position += count;
  return static_cast<ssize_t>(count);
}

int seekTextStream(void* cookie, off64_t* offset, int whence) {
  auto& stream = *static_cast<TextStream*>(cookie);
  const off64_t base = whence == SEEK_SET   ? 0
                       : whence == SEEK_CUR ? static_cast<off64_t>(stream.position)
                                            : static_cast<off64_t>(stream.bytes.size());
  const off64_t target = base + *offset;
  if (target < 0) {
    errno = EINVAL;
    return -1;
  }
  stream.position = static_cast<std::size_t>(target);
  *offset = target;
  return 0;
}

int closeTextStream(void* cookie) {
  delete static_cast<TextStream*>(cookie);
  return 0;
}

FILE* openMemoryStream(std::string bytes) {
  auto text = std::make_unique<TextStream>();
  text->bytes = std::move(bytes);
  FILE* stream =
      fopencookie(text.get(), "r",
                  cookie_io_functions_t{readTextStream, nullptr, seekTextStream, closeTextStream});
  if (stream) text.release();
  return stream;
}

FILE* openTextStream(int descriptor) {
  std::string bytes;
  const bool read = readAll(descriptor, bytes);
  close(descriptor);
  if (!read) return nullptr;
  translateAsTextMode(bytes);
  return openMemoryStream(std::move(bytes));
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

}  // namespace

FILE* openFile(const std::string& path, const char* mode) {
  const std::optional<bool> binary = binaryReadMode(mode);
  if (!binary) {
    errno = EINVAL;
    return nullptr;
  }
  // A device name is taken as such before any file of that name, and only the folder must
  // exist. A game without a console or ports cannot open the other devices.
  const std::size_t separator = path.find_last_of("\\/");
  const std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
  const DeviceName device = deviceNamed(name);
  if (device != DeviceName::none) {
    const bool folderFound =
        separator == std::string::npos || resolvePath(path.substr(0, separator + 1)).has_value();
    if (folderFound && device == DeviceName::nul) return openMemoryStream(std::string());
    errno = ENOENT;
    return nullptr;
  }
  struct stat status;
  const std::optional<std::string> resolved = resolvePath(path, &status);
  if (!resolved) {
    errno = ENOENT;
    return nullptr;
  }
  // Looked at before opening, so that no device sees an open; checked again on the descriptor.
  if (!S_ISREG(status.st_mode)) {
    errno = EACCES;
    return nullptr;
  }
  const int descriptor = open(resolved->c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(descriptor);
    errno = EACCES;
    return nullptr;
  }
  // O_NONBLOCK has no effect on a regular file, so the descriptor is used as it is.
  if (!*binary) return openTextStream(descriptor);
  FILE* stream = fdopen(descriptor, "rb");
  if (!stream) close(descriptor);
  return stream;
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
  if (!folderPath.empty()) folder = resolvePath(folderPath);
  if (!folder) return false;
  const auto entries = entriesInNameOrder(*folder);
  if (!entries) return false;

  std::vector<std::string> matches;
  // Windows yields "." and ".." before the folder's entries, except in a volume's root.
  if (wildcard && suffix.empty() && *folder != "/") matches = {".", ".."};
  for (const std::string& name : *entries) {
    if (wildcard ? endsWithIgnoringCase(name, suffix) : sameIgnoringCase(name, suffix)) {
      matches.push_back(name);
    }
  }
  for (const std::string& name : matches) visit(name);
  return !matches.empty();
}

std::string storedName(const std::string& path) {
  if (path.empty() || path.back() == '\\' || path.back() == '/') return std::string();
  const std::optional<std::string> resolved = resolvePath(path);
  if (!resolved || *resolved == "/") return std::string();
  const std::size_t slash = resolved->rfind('/');
  return slash == std::string::npos ? *resolved : resolved->substr(slash + 1);
}

void debugMessage(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

}  // namespace tovik::platform
