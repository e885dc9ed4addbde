#include "catalogue/slot_assignment.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "catalogue/model_slot_map.hpp"
#include "catalogue/number_parsing.hpp"
#include "config/ini_file.hpp"

namespace tovik {

void assignModelSlots(const std::string& modelFolder, const LabelMap& labels,
                      StartupObserver* observer) {
  const std::string path = modelFolder + "tovikmdl.ini";
  IniFile file;
  const bool opened = loadIniFile(path, file, observer ? observer->iniFileObserver(path) : nullptr);
  if (observer) observer->slotFileOpened(path, opened);

  if (const IniGroup* root = file.findGroup("")) {
    // A fixed order, so that the same file gives the same slots (and stops at the same bad
    // key) with every standard library's hash map.
    std::vector<const IniGroup::Map::value_type*> pairs;
    pairs.reserve(root->size());
    for (const auto& pair : *root) pairs.push_back(&pair);
    std::sort(pairs.begin(), pairs.end(),
              [](const auto* a, const auto* b) { return a->first < b->first; });

    std::string key;
    std::string label;
    for (const auto* pair : pairs) {
      key.assign(pair->first);
      label.assign(pair->second);
      if (observer) observer->numberSite(path, "", key, label);
      NumberReading reading;
      const int32_t slot = parseSlotNumber(key, observer ? &reading : nullptr);
      if (observer) observer->integerRead(slot, reading);
      void* const address = labels.find(label);
      ObjectNode*& node = ModelSlotMap::node(slot);
      // Whatever record the label names becomes the node; the model files are trusted here.
      node = static_cast<ObjectNode*>(address);
      if (observer) observer->slotAssigned(key, label, slot, node);
    }
  }
  file.clear();
}

}  // namespace tovik
