#include "catalogue/animation_table.hpp"

#include <cstdio>
#include <cstring>
#include <vector>

#include "catalogue/model_slot_map.hpp"
#include "catalogue/number_parsing.hpp"
#include "catalogue/startup_observer.hpp"
#include "config/ini_file.hpp"
#include "formats/motion_file_reader.hpp"
#include "formats/reader_scratch.hpp"

namespace tovik {

extern "C" {
AnimationTable standardAnimationTable = {};
AnimationTable metalAnimationTable = {};
}

namespace {

// Every motion reader made, reachable for the rest of the process so that a leak checker sees
// the readers as owned rather than lost. The list itself is never destroyed either: the host
// poses the readers' motions until the process ends.
std::vector<const MotionFileReader*>& motionReaders() {
  static auto* readers = new std::vector<const MotionFileReader*>;
  return *readers;
}

// Reads the keys of one section; an absent key is the number 0.
class SectionNumbers {
 public:
  SectionNumbers(const IniGroup& section, const std::string& path, const std::string& name,
                 StartupObserver* observer)
      : section_(section), path_(path), name_(name), observer_(observer) {}

  int64_t integer(const char* key) const {
    const std::string* value = site(key);
    if (value == nullptr) return 0;
    if (observer_ == nullptr) return parseInteger(*value);
    NumberReading reading;
    const int64_t number = parseInteger(*value, &reading);
    observer_->integerRead(number, reading);
    return number;
  }

  float real(const char* key) const {
    const std::string* value = site(key);
    if (value == nullptr) return 0.0f;
    if (observer_ == nullptr) return parseFloat(*value);
    NumberReading reading;
    const float number = parseFloat(*value, &reading);
    observer_->floatRead(number, reading);
    return number;
  }

 private:
  // The value under `key` in a string the number readers take, or null when absent.
  const std::string* site(const char* key) const {
    const std::pmr::string* found = section_.find(key);
    if (found == nullptr) return nullptr;
    value_.assign(*found);
    if (observer_) observer_->numberSite(path_, name_, key, value_);
    return &value_;
  }

  const IniGroup& section_;
  const std::string& path_;
  const std::string& name_;
  StartupObserver* observer_;
  mutable std::string value_;
};

}  // namespace

void buildAnimationTable(AnimationTable& table, const std::string& motionFolder,
                         StartupObserver* observer, ReaderScratch* scratch) {
  ReaderScratch own;
  ReaderScratch& working = scratch != nullptr ? *scratch : own;
  std::string motionPath;
  const std::string path = motionFolder + "Animation List.ini";
  IniFile file;
  const bool opened = loadIniFile(path, file, observer ? observer->iniFileObserver(path) : nullptr);
  if (observer) observer->animationListOpened(table, path, opened);

  for (int index = 0; index < kAnimationCount; ++index) {
    char digits[12];
    std::snprintf(digits, sizeof digits, "%d", index);
    const std::string name = digits;
    const IniGroup* section = file.findGroup(name);
    AnimationEntry& entry = table[index];
    if (section == nullptr) {
      // All 16 bytes, so the entry shares entry 0's Action; entry 0 itself stays as it is.
      if (index != 0) std::memcpy(&entry, &table[0], sizeof entry);
      if (observer) observer->sectionCopied(table, index);
      continue;
    }

    // The order of these steps fixes what a number error leaves in the entry.
    const std::pmr::string* animation = section->find("Animation");
    motionPath.assign(motionFolder);
    if (animation != nullptr) motionPath.append(*animation);
    motionPath.append(".qvanim");
    const auto* reader = new MotionFileReader(motionPath, &working);
    motionReaders().push_back(reader);
    if (observer) observer->motionFileRead(table, index, motionPath, *reader);

    auto* action = new Action{};
    entry.action = action;

    const SectionNumbers numbers(*section, path, name, observer);
    const auto slot = static_cast<int32_t>(static_cast<uint32_t>(numbers.integer("Model")));
    action->object = ModelSlotMap::node(slot);
    action->motion = reader->motion;
    entry.partCount = static_cast<uint8_t>(reader->partCount);

    const auto property = static_cast<uint8_t>(numbers.integer("Property"));
    entry.property =
        static_cast<int8_t>(property) >= 5 ? static_cast<uint8_t>(property - 1) : property;
    entry.nextAnimation = static_cast<uint16_t>(numbers.integer("NextAnimation"));
    entry.transitionSpeed = numbers.real("TransitionSpeed");
    entry.animationSpeed = numbers.real("AnimationSpeed");
    if (observer) observer->sectionFilled(table, index, slot);
  }
  file.clear();
}

}  // namespace tovik
