#include "config/ini_file.hpp"

#include <cstring>
#include <utility>

#include "platform/file_system.hpp"

namespace tovik {
namespace {

// fgets reads at most one byte less than this and terminates with a NUL.
constexpr std::size_t kLineBufferSize = 1024;
constexpr std::size_t kNone = std::string::npos;

// One line after escapes and comments, with the markers that decide what the line is.
struct LogicalLine {
  std::string text;
  std::size_t split = kNone;    // length of text before the first unescaped "="
  std::size_t closing = kNone;  // length of text before the last unescaped "]"
  bool header = false;          // the line's very first byte is "["
};

LogicalLine scanLine(const char* bytes, std::size_t length) {
  LogicalLine line;
  line.text.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    const char c = bytes[i];
    switch (c) {
      case '\n':
      case '\r':
      case ';':
        return line;
      case '=':
        if (line.split == kNone) line.split = line.text.size();
        break;
      case '[':
        if (i == 0) line.header = true;
        break;
      case ']':
        line.closing = line.text.size();
        break;
      case '\\':
        if (i + 1 < length) {
          const char escaped = bytes[++i];
          line.text += escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped;
          continue;
        }
        break;
      default:
        break;
    }
    line.text += c;
  }
  return line;
}

}  // namespace

const std::string* IniGroup::find(const std::string& key) const {
  const auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

void IniGroup::set(std::string key, std::string value) {
  entries_.insert_or_assign(std::move(key), std::move(value));
}

void IniFile::load(FILE* stream) {
  clear();
  std::rewind(stream);
  // Groups are map nodes, so this pointer survives rehashing as groups are added.
  IniGroup* current = &groups_[std::string()];
  char buffer[kLineBufferSize];
  while (std::fgets(buffer, static_cast<int>(sizeof buffer), stream) != nullptr) {
    // Bytes after an embedded NUL are not part of the line.
    const void* nul = std::memchr(buffer, '\0', sizeof buffer);
    const std::size_t length =
        nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - buffer) : sizeof buffer;
    if (length == 0) continue;

    LogicalLine line = scanLine(buffer, length);
    if (line.header && line.closing != kNone) {
      current = &groups_[line.text.substr(1, line.closing - 1)];
      continue;
    }
    if (line.text.empty()) continue;
    if (line.split == kNone) {
      current->set(std::move(line.text), std::string());
    } else {
      std::string value = line.text.substr(line.split + 1);
      line.text.resize(line.split);
      current->set(std::move(line.text), std::move(value));
    }
  }
}

const IniGroup* IniFile::findGroup(const std::string& name) const {
  const auto it = groups_.find(name);
  return it == groups_.end() ? nullptr : &it->second;
}

void IniFile::clear() { groups_.clear(); }

bool loadIniFile(const std::string& path, IniFile& file) {
  FILE* stream = platform::openFile(path, "r");
  if (stream == nullptr) {
    file.clear();
    return false;
  }
  file.load(stream);
  std::fclose(stream);
  return true;
}

}  // namespace tovik
