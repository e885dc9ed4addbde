// A window on the start-up for tools that explain it (qvkit check). It lives beside the tables
// so that every piece of the start-up (the scan in plugin/, the slot assignment and the tables
// here) can report to it without including the folder above. The plug-in itself runs the
// start-up without an observer; every hook is called synchronously, in start-up order,
// with objects that the start-up keeps, so an observer reports what was built, not a second
// reading of the files.
#pragma once

#include <cstdint>
#include <string>

#include "catalogue/number_parsing.hpp"
#include "config/ini_file.hpp"

namespace tovik {

class ModelFileReader;
class MotionFileReader;
struct AnimationEntry;
struct ObjectNode;

class StartupObserver {
 public:
  virtual ~StartupObserver() = default;

  // The scan created a reader for this path; its labels are entered next (later files win).
  virtual void modelFileRead(const std::string& path, const ModelFileReader& reader) {
    (void)path, (void)reader;
  }
  // The observer of the load of the INI file at `path` (the slot INI or an animation list),
  // asked just before the file is opened; null for none.
  virtual IniLoadObserver* iniFileObserver(const std::string& path) {
    (void)path;
    return nullptr;
  }
  // The slot INI was opened (or not) before its root group is walked.
  virtual void slotFileOpened(const std::string& path, bool opened) { (void)path, (void)opened; }
  // One root-group pair of the slot INI, after the slot's node was set.
  virtual void slotAssigned(const std::string& key, const std::string& label, int32_t slot,
                            ObjectNode* node) {
    (void)key, (void)label, (void)slot, (void)node;
  }
  // An animation list was opened (or not) before its sections are read.
  virtual void animationListOpened(const AnimationEntry* table, const std::string& path,
                                   bool opened) {
    (void)table, (void)path, (void)opened;
  }
  // A section's motion reader was created, before the rest of its entry is filled.
  virtual void motionFileRead(const AnimationEntry* table, int index, const std::string& path,
                              const MotionFileReader& reader) {
    (void)table, (void)index, (void)path, (void)reader;
  }
  // Entry `index` was filled from its section (completely).
  virtual void sectionFilled(const AnimationEntry* table, int index, int32_t slot) {
    (void)table, (void)index, (void)slot;
  }
  // Entry `index` was copied from entry 0 because its section is absent.
  virtual void sectionCopied(const AnimationEntry* table, int index) { (void)table, (void)index; }
  // A number is about to be read from an INI value; when the read fails, the start-up stops
  // with the last site reported here.
  virtual void numberSite(const std::string& file, const std::string& group, const std::string& key,
                          const std::string& value) {
    (void)file, (void)group, (void)key, (void)value;
  }
  // The number at the last site was read: an integer (a slot number or a list key) or a float,
  // and how the reader took it from the value.
  virtual void integerRead(int64_t number, const NumberReading& reading) {
    (void)number, (void)reading;
  }
  virtual void floatRead(float number, const NumberReading& reading) {
    (void)number, (void)reading;
  }
};

}  // namespace tovik
