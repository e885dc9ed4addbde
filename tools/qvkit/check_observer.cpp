/*
 * Records what the start-up reports through its hooks, then derives the look-ups that the reports
 * need. The hooks lean on state that earlier ones left: an entry falls under the last header, a
 * slot line is searched for in the INI file already loaded, and a number belongs to the last site
 * announced. StartupFacts goes over the records once, in its constructor, so the start-up must be
 * over by then. It keeps a reference to the observer and calls the recorded readers again in later
 * look-ups, so both must outlive it.
 */
#include "tools/qvkit/check_observer.hpp"

#include <algorithm>

#include "tools/qvkit/model_view.hpp"
#include "tools/qvkit/report_values.hpp"

namespace qvkit {

void IniFileSeen::groupHeader(const std::string& name, int line) {
  headers.push_back(IniHeaderSeen{name, line});
  firstHeader_.try_emplace(name, line);
  current_ = name;
}

void IniFileSeen::entry(const std::string& key, const std::string& value, int line) {
  // The index is taken before the push, so it is the place the new entry is about to get.
  // Assignment lets a repeated key move on to its latest entry: with four entries stored, the next
  // one maps to 4. Before the first header `current_` is empty, which is the root group.
  lastEntry_[{current_, key}] = entries.size();
  entries.push_back(IniEntrySeen{current_, key, value, line});
}

std::optional<int> IniFileSeen::lineOf(const std::string& group, const std::string& key) const {
  const auto found = lastEntry_.find({group, key});
  if (found == lastEntry_.end()) return std::nullopt;
  return entries[found->second].line;
}

std::optional<std::string> IniFileSeen::valueOf(const std::string& group,
                                                const std::string& key) const {
  const auto found = lastEntry_.find({group, key});
  if (found == lastEntry_.end()) return std::nullopt;
  return entries[found->second].value;
}

std::optional<int> IniFileSeen::headerLine(const std::string& group) const {
  const auto found = firstHeader_.find(group);
  if (found == firstHeader_.end()) return std::nullopt;
  return found->second;
}

void CheckObserver::modelFileRead(const std::string& path, const tovik::ModelFileReader& reader) {
  // Only the reader's address is kept. The node count stays 0 until StartupFacts walks the tree.
  models.push_back(ModelFileSeen{relative(path), path, &reader, 0});
}

tovik::IniLoadObserver* CheckObserver::iniFileObserver(const std::string& path) {
  return &iniFiles.emplace_back(relative(path), path);
}

void CheckObserver::slotFileOpened(const std::string& path, bool opened) {
  slotFile = relative(path);
  slotPath = path;
  slotOpened = opened;
}

void CheckObserver::slotAssigned(const std::string& key, const std::string& label, int32_t slot,
                                 tovik::ObjectNode* node) {
  // The line comes from the root group of the file named by slotFileOpened, so that hook and the
  // load of the file have to come first; otherwise the line stays empty.
  const IniFileSeen* file = slotFile ? iniFile(*slotFile) : nullptr;
  slotLines.push_back(
      SlotLineSeen{key, label, slot, node, file ? file->lineOf("", key) : std::nullopt});
}

void CheckObserver::animationListOpened(const tovik::AnimationEntry* table, const std::string& path,
                                        bool opened) {
  TableSeen& seen = tableOf(table);
  seen.listFile = relative(path);
  seen.listPath = path;
  seen.listOpened = opened;
}

void CheckObserver::motionFileRead(const tovik::AnimationEntry* table, int index,
                                   const std::string& path, const tovik::MotionFileReader& reader) {
  // Stores the index that the push below fills, so the two steps must keep this order. `index`
  // must be at least 0 and below kAnimationCount.
  tableOf(table).motion[static_cast<std::size_t>(index)] = motions.size();
  motions.push_back(MotionSeen{relative(path), path, &reader});
}

void CheckObserver::sectionFilled(const tovik::AnimationEntry* table, int index, int32_t slot) {
  TableSeen& seen = tableOf(table);
  seen.source[static_cast<std::size_t>(index)] = EntrySource::section;
  seen.slot[static_cast<std::size_t>(index)] = slot;
}

void CheckObserver::sectionCopied(const tovik::AnimationEntry* table, int index) {
  tableOf(table).source[static_cast<std::size_t>(index)] = EntrySource::copy;
}

void CheckObserver::numberSite(const std::string& file, const std::string& group,
                               const std::string& key, const std::string& value) {
  const std::string name = relative(file);
  const IniFileSeen* seen = iniFile(name);
  // The site stays in force until the next call replaces it, so several reads can share one. Each
  // NumberRead therefore takes its own copy.
  lastSite = NumberSite{name, group, key, value, seen ? seen->lineOf(group, key) : std::nullopt};
}

void CheckObserver::integerRead(int64_t number, const tovik::NumberReading& reading) {
  // A number read before the first site has no place to report, so it is dropped.
  if (!lastSite) return;
  numbers.push_back(NumberRead{*lastSite, false, number, 0.0f, reading});
}

void CheckObserver::floatRead(float number, const tovik::NumberReading& reading) {
  if (!lastSite) return;
  numbers.push_back(NumberRead{*lastSite, true, 0, number, reading});
}

std::string CheckObserver::relative(const std::string& path) const {
  return relativePath(path, folder_);
}

TableSeen& CheckObserver::tableOf(const tovik::AnimationEntry* table) {
  // Whatever is not the metal table counts as the standard one.
  return table == tovik::metalAnimationTable ? metal : standard;
}

const IniFileSeen* CheckObserver::iniFile(const std::string& relativeFile) const {
  // The latest load of that file (each is loaded once per start-up).
  for (auto it = iniFiles.rbegin(); it != iniFiles.rend(); ++it) {
    if (it->file == relativeFile) return &*it;
  }
  return nullptr;
}

StartupFacts::StartupFacts(CheckObserver& observer) : seen(observer) {
  for (std::size_t i = 0; i < observer.models.size(); ++i) {
    ModelFileSeen& model = observer.models[i];
    const std::vector<TreeNode> nodes = treeNodes(*model.reader);
    model.nodeCount = nodes.size();
    for (const TreeNode& node : nodes) treeNodes_.insert(node.node);
    // Without a data block there is no range to search, so such a model gets no entry.
    if (model.reader->dataBlock() != nullptr) blocks_.emplace(model.reader->dataBlock(), i);
    for (const auto& [address, name] : model.reader->labelsByAddress()) {
      if (!fileOffset(*model.reader, address)) hostCopies_.emplace(address, i);
    }
  }
  // The label map as the scan filled it: each file's labels in scan order, later files win.
  for (std::size_t i = 0; i < seen.models.size(); ++i) {
    for (const auto& [name, address] : seen.models[i].reader->labelsByName()) {
      // A label defined in files 0, 1 and 2 ends with model 2 and overridden {0, 1}: each later
      // file pushes the previous holder before taking its place.
      auto [entry, added] = labels.try_emplace(name, LabelSeen{i, address, {}});
      if (!added) {
        entry->second.overridden.push_back(entry->second.model);
        entry->second.model = i;
        entry->second.address = address;
      }
    }
  }
  // In name order, so the first name entered for an address is its first by name.
  for (const auto& [name, label] : labels) firstNameOf_.try_emplace(label.address, name);
}

std::optional<Location> StartupFacts::locate(const void* address) const {
  if (address == nullptr) return std::nullopt;
  // Data blocks do not overlap, so only the block that starts last at or before the address
  // can hold it.
  auto block = blocks_.upper_bound(static_cast<const uint8_t*>(address));
  // With blocks starting at 0x1000 and 0x3000, address 0x2000 finds the second, and the step back
  // gives the first; fileOffset then decides whether the address really lies inside it. An address
  // before every block leaves `block` at begin(), where there is nothing to step back to.
  if (block != blocks_.begin()) {
    --block;
    if (const auto offset = fileOffset(*seen.models[block->second].reader, address)) {
      return Location{block->second, offset};
    }
  }
  const auto copy = hostCopies_.find(address);
  if (copy != hostCopies_.end()) return Location{copy->second, std::nullopt};
  return std::nullopt;
}

bool StartupFacts::isTreeNode(const void* address) const { return treeNodes_.count(address) != 0; }

std::optional<std::string> StartupFacts::labelOf(const void* address) const {
  // The map's key type is a plain void*, so the const is cast away for the look-up alone. A null
  // address gets no name, even if a label holds null.
  const auto name = firstNameOf_.find(const_cast<void*>(address));
  if (address == nullptr || name == firstNameOf_.end()) return std::nullopt;
  return name->second;
}

std::string StartupFacts::where(const void* address) const {
  const std::optional<Location> location = locate(address);
  if (!location) return "an unknown address";
  const std::string& file = seen.models[location->model].file;
  return location->offset ? file + " @ " + hexText(*location->offset)
                          : file + " (a host-layout copy)";
}

}  // namespace qvkit
