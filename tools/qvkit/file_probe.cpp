/*
 * Answers questions about files through the platform layer: the bytes of one file, and what a
 * folder lists. The two name searches cut the path at its last separator, list that folder with
 * "*" and compare names in upper case. Nothing is kept between calls, and a file that cannot be
 * opened or a search without a match gives an empty result, not an error.
 */
#include "tools/qvkit/file_probe.hpp"

#include <cctype>
#include <cstdio>

#include "platform/file_system.hpp"

namespace qvkit {
namespace {

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::optional<std::string> readFileText(const std::string& path, const char* mode) {
  FILE* stream = tovik::platform::openFile(path, mode);
  if (stream == nullptr) return std::nullopt;
  std::string text;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) text.append(buffer, got);
  std::fclose(stream);
  return text;
}

bool isFolder(const std::string& path) {
  if (tovik::platform::storedName(path).empty()) return false;
  // Only a folder lists entries of its own ("." comes first in any folder but a volume's root).
  bool listed = false;
  tovik::platform::forEachMatchingEntry(path + "\\*", [&](const std::string&) { listed = true; });
  return listed;
}

std::vector<std::string> namesWithAddedExtension(const std::string& path) {
  const auto separator = path.find_last_of("\\/");
  if (separator == std::string::npos) return {};
  const std::string folder = path.substr(0, separator + 1);
  // For "Animation List.ini" this is "ANIMATION LIST.INI.": the dot keeps "Animation List.ini2"
  // out, and the size test below wants at least one byte after it.
  const std::string wanted = upper(path.substr(separator + 1)) + ".";
  std::vector<std::string> names;
  tovik::platform::forEachMatchingEntry(folder + "*", [&](const std::string& name) {
    if (name.size() > wanted.size() && upper(name).compare(0, wanted.size(), wanted) == 0) {
      names.push_back(name);
    }
  });
  return names;
}

std::vector<std::string> stemsBeside(const std::string& path, const std::string& extension) {
  const auto separator = path.find_last_of("\\/");
  const std::string folder = separator == std::string::npos ? "" : path.substr(0, separator + 1);
  const std::string wanted = upper(extension);
  std::vector<std::string> stems;
  tovik::platform::forEachMatchingEntry(folder + "*", [&](const std::string& name) {
    // Strictly longer, so that a file named just like the extension gives no empty stem.
    if (name.size() > wanted.size() &&
        upper(name).compare(name.size() - wanted.size(), wanted.size(), wanted) == 0) {
      stems.push_back(name.substr(0, name.size() - wanted.size()));
    }
  });
  return stems;
}

}  // namespace qvkit
