#include "config/ini_file.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/file_system.hpp"

namespace tovik {
namespace {

// fgets reads at most one byte less than this and terminates with a NUL.
constexpr std::size_t kLineBufferSize = 1024;
constexpr std::size_t kNone = std::string::npos;

// What a byte means to the scan of a line. "[" is special only as a line's first byte, and
// only for the header flag, so it is plain here.
enum class ByteRole : uint8_t { plain, end, split, close, escape };

constexpr std::array<ByteRole, 256> makeByteRoles() {
  std::array<ByteRole, 256> roles{};
  roles['\n'] = ByteRole::end;
  roles['\r'] = ByteRole::end;
  roles[';'] = ByteRole::end;
  roles['='] = ByteRole::split;
  roles[']'] = ByteRole::close;
  roles['\\'] = ByteRole::escape;
  return roles;
}
constexpr std::array<ByteRole, 256> kByteRoles = makeByteRoles();

ByteRole roleOf(char c) { return kByteRoles[static_cast<unsigned char>(c)]; }

// One line after escapes and comments, with the markers that decide what the line is. Each
// byte read adds at most one byte to the text, so a buffer the size of the line buffer holds
// any line's text: one per load, never reallocated.
struct LogicalLine {
  char text[kLineBufferSize];
  std::size_t size = 0;
  std::size_t split = kNone;    // length of text before the first unescaped "="
  std::size_t closing = kNone;  // length of text before the last unescaped "]"
  bool header = false;          // the line's very first byte is "["
};

// Scans `length` (at least 1) bytes into `line`, replacing what it held.
void scanLine(const char* bytes, std::size_t length, LogicalLine& line) {
  char* const text = line.text;
  std::size_t size = 0;
  line.split = kNone;
  line.closing = kNone;
  line.header = bytes[0] == '[';
  std::size_t i = 0;
  while (true) {
    // Most bytes are plain: copy each run of them in one piece.
    const std::size_t run = i;
    while (i < length && roleOf(bytes[i]) == ByteRole::plain) ++i;
    std::memcpy(text + size, bytes + run, i - run);
    size += i - run;
    if (i == length) break;

    const char c = bytes[i++];
    switch (roleOf(c)) {
      case ByteRole::plain:  // copied with its run
        break;
      case ByteRole::end:
        line.size = size;
        return;
      case ByteRole::split:
        if (line.split == kNone) line.split = size;
        text[size++] = c;
        break;
      case ByteRole::close:
        line.closing = size;
        text[size++] = c;
        break;
      case ByteRole::escape:
        if (i < length) {
          const char escaped = bytes[i++];
          text[size++] = escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped;
        } else {
          text[size++] = c;  // the line's last byte stays a backslash
        }
        break;
    }
  }
  line.size = size;
}

// Whether the piece that fgets just stored in `buffer` ended a physical line. The buffer was
// filled with non-NUL bytes before the read, so its last NUL is the one fgets wrote, even when
// the piece holds NUL bytes of its own.
bool pieceEndsLine(const char* buffer, std::size_t size) {
  std::size_t end = size;
  while (end > 0 && buffer[end - 1] != '\0') --end;
  return end >= 2 && buffer[end - 2] == '\n';
}

}  // namespace

const std::pmr::string* IniGroup::find(std::string_view key) const {
  const auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

void IniGroup::set(std::string_view key, std::string_view value) {
  if (const auto it = entries_.find(key); it != entries_.end()) {
    it->second.assign(value);
    return;
  }
  entries_.emplace(key, value);
}

void IniFile::load(FILE* stream, IniLoadObserver* observer) {
  clear();
  std::rewind(stream);
  // Groups are map nodes, so this pointer survives rehashing as groups are added.
  IniGroup* current = &groups_.try_emplace(std::pmr::string(), memory_.get()).first->second;
  char buffer[kLineBufferSize];
  LogicalLine line;
  int nextLine = 1;
  while (true) {
    if (observer) std::memset(buffer, '\n', sizeof buffer);
    if (std::fgets(buffer, static_cast<int>(sizeof buffer), stream) == nullptr) break;
    int lineNumber = 0;
    if (observer) {
      lineNumber = nextLine;
      if (pieceEndsLine(buffer, sizeof buffer)) ++nextLine;
    }
    // Bytes after an embedded NUL are not part of the line.
    const void* nul = std::memchr(buffer, '\0', sizeof buffer);
    const std::size_t length =
        nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - buffer) : sizeof buffer;
    if (length == 0) continue;
    // A line that ends before its first byte (a blank line or a comment) holds nothing.
    if (roleOf(buffer[0]) == ByteRole::end) continue;

    scanLine(buffer, length, line);
    if (line.header && line.closing != kNone) {
      const std::string_view name(line.text + 1, line.closing - 1);
      auto found = groups_.find(name);
      if (found == groups_.end())
        found = groups_.try_emplace(std::pmr::string(name, memory_.get()), memory_.get()).first;
      current = &found->second;
      if (observer) observer->groupHeader(std::string(name), lineNumber);
      continue;
    }
    if (line.size == 0) continue;
    const std::string_view text(line.text, line.size);
    const std::string_view key = text.substr(0, line.split);
    const std::string_view value =
        line.split == kNone ? std::string_view() : text.substr(line.split + 1);
    if (observer) observer->entry(std::string(key), std::string(value), lineNumber);
    current->set(key, value);
  }
}

const IniGroup* IniFile::findGroup(std::string_view name) const {
  const auto it = groups_.find(name);
  return it == groups_.end() ? nullptr : &it->second;
}

void IniFile::clear() {
  // The map's own bucket array lies in the memory given back: swap in a fresh map first.
  Map(memory_.get()).swap(groups_);
  memory_->release();
}

bool loadIniFile(const std::string& path, IniFile& file, IniLoadObserver* observer) {
  FILE* stream = platform::openFile(path, "r");
  if (stream == nullptr) {
    file.clear();
    return false;
  }
  file.load(stream, observer);
  std::fclose(stream);
  return true;
}

}  // namespace tovik
