#include "platform/file_system.hpp"

#include <dirent.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace tovik::platform {
namespace {

std::string toPosixPath(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

bool endsWithIgnoringCase(const std::string& name, const std::string& suffix) {
  return name.size() >= suffix.size() &&
         strcasecmp(name.c_str() + (name.size() - suffix.size()), suffix.c_str()) == 0;
}

}  // namespace

FILE* openFile(const std::string& path, const char* mode) {
  return std::fopen(toPosixPath(path).c_str(), mode);
}

bool forEachMatchingEntry(const std::string& pattern,
                          const std::function<void(const std::string& name)>& visit) {
  const std::string posixPattern = toPosixPath(pattern);
  const auto slash = posixPattern.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : posixPattern.substr(0, slash + 1);
  const std::string leaf =
      slash == std::string::npos ? posixPattern : posixPattern.substr(slash + 1);
  // The plug-in only asks for "*suffix"; a leaf without the star matches one whole name.
  const bool wildcard = !leaf.empty() && leaf.front() == '*';
  const std::string suffix = wildcard ? leaf.substr(1) : leaf;

  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return false;
  bool any = false;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    // FindFirstFileA yields "." and ".." only for patterns that match them; "*.suffix" does not.
    if (name == "." || name == "..") continue;
    const bool matches = wildcard ? endsWithIgnoringCase(name, suffix)
                                  : strcasecmp(name.c_str(), suffix.c_str()) == 0;
    if (!matches) continue;
    any = true;
    visit(name);
  }
  return any;
}

std::string storedName(const std::string& path) {
  const std::string posixPath = toPosixPath(path);
  if (access(posixPath.c_str(), F_OK) != 0) return std::string();
  const auto slash = posixPath.rfind('/');
  return slash == std::string::npos ? posixPath : posixPath.substr(slash + 1);
}

void debugMessage(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

}  // namespace tovik::platform
