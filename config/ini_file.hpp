// The INI documents the plug-in reads at start-up: named groups of key/value byte strings.
//
// Grammar, applied to each line as the stream yields it (at most 1023 bytes at a time, so a
// longer physical line is read as several lines):
//   - the line ends at its first NUL byte, or at its first unescaped line-feed,
//     carriage-return or ";" (a comment);
//   - a backslash escapes the next byte: "\n" is a line-feed byte, "\r" a carriage-return byte,
//     any other byte stands for itself without its special meaning; a backslash that is the
//     line's last byte stays a backslash;
//   - a line whose very first byte is "[" and that holds an unescaped "]" selects the group
//     named by the text between them, up to the last unescaped "]"; "[]" is the root group;
//   - any other non-empty line is an entry split at its first unescaped "=" (no "=": the whole
//     text is the key and the value is empty); a repeated key replaces the earlier value.
// Nothing is trimmed or normalised: spaces, tabs and bytes 0x80-0xFF are ordinary bytes and
// names compare byte for byte. Malformed lines are read by these same rules; nothing fails.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tovik {

// Looks strings up by their bytes, whatever string type holds them.
struct IniNameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const {
    return std::hash<std::string_view>{}(name);
  }
};

// Every group, entry and string of a document lives in the document's own memory, taken from
// the heap in a few growing blocks and given back at once when the document is cleared, so a
// load does not allocate once per entry.
class IniGroup {
 public:
  using Map =
      std::pmr::unordered_map<std::pmr::string, std::pmr::string, IniNameHash, std::equal_to<>>;

  explicit IniGroup(std::pmr::memory_resource* memory) : entries_(memory) {}

  // The value stored under exactly `key`, or null when the key is absent. The pointer stays
  // valid until the key is set again or the owning document is cleared.
  const std::pmr::string* find(std::string_view key) const;

  // Stores `value` under `key`, replacing any earlier value.
  void set(std::string_view key, std::string_view value);

  // Every (key, value) pair in the hash map's order, which carries no meaning.
  Map::const_iterator begin() const { return entries_.begin(); }
  Map::const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }

 private:
  Map entries_;
};

// Told of each line that `IniFile::load` reads as a header or an entry, with the 1-based number
// of the physical line it came from (the pieces of a line longer than 1023 bytes share one
// number), for tools that point a user at a line. Strings are copies of what was stored.
class IniLoadObserver {
 public:
  virtual ~IniLoadObserver() = default;
  // A group header selected `name` (a repeated header selects the same group again).
  virtual void groupHeader(const std::string& name, int line) = 0;
  // An entry stored `value` under `key` in the group last selected (the root group at first).
  virtual void entry(const std::string& key, const std::string& value, int line) = 0;
};

class IniFile {
 public:
  using Map = std::pmr::unordered_map<std::pmr::string, IniGroup, IniNameHash, std::equal_to<>>;

  // Replaces the document with the contents of `stream`: clears it, rewinds the stream (so
  // any position will do), creates the root group "" and reads to the end of the stream or
  // its first read error. Reports nothing. The stream stays open and owned by the caller.
  // `observer` (may be null, as the plug-in passes it) is told of every header and entry.
  void load(FILE* stream, IniLoadObserver* observer = nullptr);

  // The group stored under exactly `name` ("" is the root group), or null. A document that
  // was never loaded, or was cleared, has no group at all, not even the root group.
  const IniGroup* findGroup(std::string_view name) const;

  // Destroys every group and gives the document's memory back.
  void clear();

  // Every (name, group) pair in the hash map's order; for tools that show a whole document.
  Map::const_iterator begin() const { return groups_.begin(); }
  Map::const_iterator end() const { return groups_.end(); }
  std::size_t size() const { return groups_.size(); }

 private:
  // On the heap so that a document can move; the first block holds a small document whole.
  std::unique_ptr<std::pmr::monotonic_buffer_resource> memory_ =
      std::make_unique<std::pmr::monotonic_buffer_resource>(16384);
  Map groups_{memory_.get()};
};

// Opens `path` for reading in text mode through the platform layer, loads it into `file` and
// closes it. Returns whether the file opened; when it did not, `file` is left empty (cleared).
bool loadIniFile(const std::string& path, IniFile& file, IniLoadObserver* observer = nullptr);

}  // namespace tovik
