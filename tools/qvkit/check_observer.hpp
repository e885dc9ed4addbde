// What `qvkit check` learns from the plug-in's start-up: an observer that records every hook
// (and the INI lines the plug-in's own reader stored, with their line numbers), and the facts
// derived from it once the start-up is over. Nothing here reads a file.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "catalogue/animation_table.hpp"
#include "catalogue/startup_observer.hpp"
#include "config/ini_file.hpp"
#include "formats/model_file_reader.hpp"
#include "formats/motion_file_reader.hpp"

namespace qvkit {

struct ModelFileSeen {
  std::string file;  // relative to the plug-in folder
  std::string path;  // as the start-up built it
  const tovik::ModelFileReader* reader;
  std::size_t nodeCount = 0;  // nodes its tree reaches
};

struct IniHeaderSeen {
  std::string name;
  int line;
};

struct IniEntrySeen {
  std::string group;  // "" for the root group
  std::string key;
  std::string value;
  int line;
};

// One INI file as the plug-in's reader loaded it: every header and entry in file order.
class IniFileSeen final : public tovik::IniLoadObserver {
 public:
  IniFileSeen(std::string relativeFile, std::string fullPath)
      : file(std::move(relativeFile)), path(std::move(fullPath)) {}

  void groupHeader(const std::string& name, int line) override;
  void entry(const std::string& key, const std::string& value, int line) override;

  // The line of the entry whose value the document holds for `key` in `group` (the last one).
  std::optional<int> lineOf(const std::string& group, const std::string& key) const;
  // The value the document holds for `key` in `group`.
  std::optional<std::string> valueOf(const std::string& group, const std::string& key) const;
  // The line of the first header of `group`.
  std::optional<int> headerLine(const std::string& group) const;

  std::string file;
  std::string path;  // as the start-up built it
  std::vector<IniHeaderSeen> headers;
  std::vector<IniEntrySeen> entries;

 private:
  std::string current_;
  // Indexes into `entries` and `headers`, so that a look-up does not scan the file.
  std::map<std::pair<std::string, std::string>, std::size_t> lastEntry_;
  std::map<std::string, int> firstHeader_;
};

struct SlotLineSeen {
  std::string key;
  std::string label;
  int32_t slot;
  tovik::ObjectNode* node;
  std::optional<int> line;
};

struct MotionSeen {
  std::string file;
  std::string path;
  const tovik::MotionFileReader* reader;
};

enum class EntrySource { unfilled, section, copy };

struct TableSeen {
  explicit TableSeen(const char* tableName) : name(tableName) {}

  const char* name;
  std::optional<std::string> listFile;
  std::string listPath;  // as the start-up built it
  bool listOpened = false;
  std::array<EntrySource, tovik::kAnimationCount> source{};
  std::array<std::optional<int32_t>, tovik::kAnimationCount> slot{};
  std::array<std::optional<std::size_t>, tovik::kAnimationCount> motion{};  // into motions
};

struct NumberSite {
  std::string file, group, key, value;
  std::optional<int> line;
};

// A number the start-up read, and how its reader took it from the value.
struct NumberRead {
  NumberSite site;
  bool isFloat = false;
  int64_t integer = 0;
  float real = 0.0f;
  tovik::NumberReading reading;
};

class CheckObserver final : public tovik::StartupObserver {
 public:
  // `folder` is the string the start-up is given; `shownFolder`, the same folder as the user
  // named it, is what reports show (on Windows the two differ where the start-up's ANSI calls
  // need the folder in the code page or in its short form).
  explicit CheckObserver(std::string folder, std::optional<std::string> shownFolder = {})
      : folder_(std::move(folder)), shownFolder_(shownFolder.value_or(folder_)) {}

  void modelFileRead(const std::string& path, const tovik::ModelFileReader& reader) override;
  tovik::IniLoadObserver* iniFileObserver(const std::string& path) override;
  void slotFileOpened(const std::string& path, bool opened) override;
  void slotAssigned(const std::string& key, const std::string& label, int32_t slot,
                    tovik::ObjectNode* node) override;
  void animationListOpened(const tovik::AnimationEntry* table, const std::string& path,
                           bool opened) override;
  void motionFileRead(const tovik::AnimationEntry* table, int index, const std::string& path,
                      const tovik::MotionFileReader& reader) override;
  void sectionFilled(const tovik::AnimationEntry* table, int index, int32_t slot) override;
  void sectionCopied(const tovik::AnimationEntry* table, int index) override;
  void numberSite(const std::string& file, const std::string& group, const std::string& key,
                  const std::string& value) override;
  void integerRead(int64_t number, const tovik::NumberReading& reading) override;
  void floatRead(float number, const tovik::NumberReading& reading) override;

  const std::string& folder() const { return folder_; }
  const std::string& shownFolder() const { return shownFolder_; }
  std::string relative(const std::string& path) const;
  TableSeen& tableOf(const tovik::AnimationEntry* table);
  const IniFileSeen* iniFile(const std::string& relativeFile) const;

  std::vector<ModelFileSeen> models;
  std::optional<std::string> slotFile;
  std::string slotPath;
  bool slotOpened = false;
  std::vector<SlotLineSeen> slotLines;
  std::vector<MotionSeen> motions;
  TableSeen standard{"standard"};
  TableSeen metal{"metal"};
  std::optional<NumberSite> lastSite;
  std::vector<NumberRead> numbers;
  std::deque<IniFileSeen> iniFiles;  // a deque: the start-up holds pointers to its elements

 private:
  std::string folder_;
  std::string shownFolder_;
};

// Where a record of some model file lies.
struct Location {
  std::size_t model;               // index into CheckObserver::models
  std::optional<uint32_t> offset;  // null for a host-layout copy outside the data block
};

// One entry of the label map as the scan left it.
struct LabelSeen {
  std::size_t model;  // the file whose label stands (the last one read)
  void* address;
  std::vector<std::size_t> overridden;  // files read earlier that defined it too, in scan order
};

// The start-up's results and what follows from them, for the reports.
class StartupFacts {
 public:
  explicit StartupFacts(CheckObserver& seen);

  std::optional<Location> locate(const void* address) const;
  bool isTreeNode(const void* address) const;
  // A label that the final label map gives `address` (the first by name when several do).
  std::optional<std::string> labelOf(const void* address) const;
  // "file @ 0x10" for the reports.
  std::string where(const void* address) const;

  const CheckObserver& seen;
  std::map<std::string, LabelSeen> labels;

 private:
  std::unordered_map<void*, std::string> firstNameOf_;  // the first label by name of each address
  // Each model's data block by its first byte, for finding the file an address lies in.
  std::map<const uint8_t*, std::size_t> blocks_;
  // Labelled records outside every data block, by the first file (in scan order) that has them.
  std::unordered_map<const void*, std::size_t> hostCopies_;
  std::unordered_set<const void*> treeNodes_;  // of every model file
};

}  // namespace qvkit
