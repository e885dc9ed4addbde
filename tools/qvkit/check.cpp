// qvkit check: runs the plug-in's own start-up on a folder and reports what it built. Every
// fact comes from the objects the start-up made (readers, slot map, tables) as the observer saw
// them or as they stand afterwards; no file is read a second time.
#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/animation_table.hpp"
#include "catalogue/model_slot_map.hpp"
#include "formats/model_file_reader.hpp"
#include "formats/motion_file_reader.hpp"
#include "jiggle/jiggle_instance.hpp"
#include "plugin/startup.hpp"
#include "plugin/startup_observer.hpp"
#include "tools/qvkit/commands.hpp"
#include "tools/qvkit/model_view.hpp"
#include "tools/qvkit/report_values.hpp"

namespace qvkit {
namespace {

using json = nlohmann::ordered_json;
using tovik::AnimationEntry;
using tovik::kAnimationCount;

// The slot whose node's first child carries the jiggle.
constexpr int32_t kJiggleSlot = 21;

struct ModelFileSeen {
  std::string file;  // relative to the plug-in folder
  const tovik::ModelFileReader* reader;
  std::unordered_set<const void*> nodes;  // every node its tree reaches
};

struct SlotLineSeen {
  std::string key;
  std::string label;
  int32_t slot;
  tovik::ObjectNode* node;
};

struct MotionSeen {
  std::string file;
  const tovik::MotionFileReader* reader;
};

enum class EntrySource { unfilled, section, copy };

struct TableSeen {
  explicit TableSeen(const char* tableName) : name(tableName) {}

  const char* name;
  std::optional<std::string> listFile;
  bool listOpened = false;
  std::array<EntrySource, kAnimationCount> source{};
  std::array<std::optional<int32_t>, kAnimationCount> slot{};
  std::array<std::optional<std::size_t>, kAnimationCount> motion{};  // index into motions
};

struct NumberSite {
  std::string file, group, key, value;
};

class CheckObserver final : public tovik::StartupObserver {
 public:
  explicit CheckObserver(std::string folder) : folder_(std::move(folder)) {}

  void modelFileRead(const std::string& path, const tovik::ModelFileReader& reader) override {
    models.push_back(ModelFileSeen{relative(path), &reader, {}});
  }
  void slotFileOpened(const std::string& path, bool opened) override {
    slotFile = relative(path);
    slotFileOpened_ = opened;
  }
  void slotAssigned(const std::string& key, const std::string& label, int32_t slot,
                    tovik::ObjectNode* node) override {
    slotLines.push_back(SlotLineSeen{key, label, slot, node});
  }
  void animationListOpened(const AnimationEntry* table, const std::string& path,
                           bool opened) override {
    TableSeen& seen = tableOf(table);
    seen.listFile = relative(path);
    seen.listOpened = opened;
  }
  void motionFileRead(const AnimationEntry* table, int index, const std::string& path,
                      const tovik::MotionFileReader& reader) override {
    tableOf(table).motion[static_cast<std::size_t>(index)] = motions.size();
    motions.push_back(MotionSeen{relative(path), &reader});
  }
  void sectionFilled(const AnimationEntry* table, int index, int32_t slot) override {
    TableSeen& seen = tableOf(table);
    seen.source[static_cast<std::size_t>(index)] = EntrySource::section;
    seen.slot[static_cast<std::size_t>(index)] = slot;
  }
  void sectionCopied(const AnimationEntry* table, int index) override {
    tableOf(table).source[static_cast<std::size_t>(index)] = EntrySource::copy;
  }
  void numberSite(const std::string& file, const std::string& group, const std::string& key,
                  const std::string& value) override {
    lastSite = NumberSite{relative(file), group, key, value};
  }

  std::string relative(const std::string& path) const { return relativePath(path, folder_); }
  TableSeen& tableOf(const AnimationEntry* table) {
    return table == tovik::metalAnimationTable ? metal : standard;
  }
  bool slotFileWasOpened() const { return slotFileOpened_; }

  std::vector<ModelFileSeen> models;
  std::optional<std::string> slotFile;
  std::vector<SlotLineSeen> slotLines;
  std::vector<MotionSeen> motions;
  TableSeen standard{"standard"};
  TableSeen metal{"metal"};
  std::optional<NumberSite> lastSite;

 private:
  std::string folder_;
  bool slotFileOpened_ = false;
};

// Where a record of some model file lies.
struct Location {
  std::size_t model;               // index into CheckObserver::models
  std::optional<uint32_t> offset;  // null for a host-layout copy outside the data block
};

class Report {
 public:
  Report(std::string folder, CheckObserver& seen) : folder_(std::move(folder)), seen_(seen) {
    for (ModelFileSeen& model : seen_.models) {
      for (const TreeNode& node : treeNodes(*model.reader)) model.nodes.insert(node.node);
    }
    enterLabels();
  }

  json build(const std::string& outcome, const std::optional<std::string>& error) {
    json document;
    document["folder"] = folder_;
    document["outcome"] = outcome;
    document["error"] = error ? json(*error) : json(nullptr);
    document["errorSite"] = nullptr;
    if (error && seen_.lastSite) {
      const NumberSite& site = *seen_.lastSite;
      document["errorSite"] = {
          {"file", site.file}, {"group", site.group}, {"key", site.key}, {"value", site.value}};
    }
    document["models"] = models();
    document["labels"] = labels();
    document["slotFile"] =
        seen_.slotFile ? json{{"file", *seen_.slotFile}, {"opened", seen_.slotFileWasOpened()}}
                       : json(nullptr);
    document["slotLines"] = slotLines();
    document["slots"] = slots();
    document["animationLists"] = {{"standard", listJson(seen_.standard)},
                                  {"metal", listJson(seen_.metal)}};
    const bool built = outcome != "no model files";
    document["tables"] = {{"standard", table(tovik::standardAnimationTable, seen_.standard)},
                          {"metal", table(tovik::metalAnimationTable, seen_.metal)}};
    if (built) findProblems();
    document["problems"] = problems_;
    return document;
  }

 private:
  struct LabelSeen {
    std::size_t model;
    void* address;
    std::vector<std::size_t> overridden;
  };

  // The label map as the scan filled it: each file's labels in scan order, later files win.
  void enterLabels() {
    for (std::size_t i = 0; i < seen_.models.size(); ++i) {
      for (const auto& [name, address] : seen_.models[i].reader->labelsByName) {
        auto [entry, added] = labels_.try_emplace(name, LabelSeen{i, address, {}});
        if (!added) {
          entry->second.overridden.push_back(entry->second.model);
          entry->second.model = i;
          entry->second.address = address;
        }
      }
    }
    for (const auto& [name, label] : labels_) namesOf_[label.address].insert(name);
  }

  std::optional<Location> locate(const void* address) const {
    if (address == nullptr) return std::nullopt;
    for (std::size_t i = 0; i < seen_.models.size(); ++i) {
      const tovik::ModelFileReader& reader = *seen_.models[i].reader;
      if (const auto offset = fileOffset(reader, address)) return Location{i, offset};
    }
    for (std::size_t i = 0; i < seen_.models.size(); ++i) {
      if (seen_.models[i].reader->labelsByAddress.count(const_cast<void*>(address)) != 0) {
        return Location{i, std::nullopt};
      }
    }
    return std::nullopt;
  }

  bool isTreeNode(const void* address) const {
    return std::any_of(seen_.models.begin(), seen_.models.end(),
                       [&](const ModelFileSeen& model) { return model.nodes.count(address) != 0; });
  }

  json locationJson(const void* address) const {
    const std::optional<Location> location = locate(address);
    if (!location) return nullptr;
    return json{{"file", seen_.models[location->model].file},
                {"offset", location->offset ? json(*location->offset) : json(nullptr)}};
  }

  // The label that the final label map gives `address` (the first by name when several do).
  json labelOf(const void* address) const {
    const auto names = namesOf_.find(const_cast<void*>(address));
    if (address == nullptr || names == namesOf_.end()) return nullptr;
    return *names->second.begin();
  }

  std::string where(const void* address) const {
    const std::optional<Location> location = locate(address);
    if (!location) return "an unknown address";
    const std::string& file = seen_.models[location->model].file;
    return location->offset ? file + " @ " + hexText(*location->offset)
                            : file + " (a host-layout copy)";
  }

  json models() const {
    json list = json::array();
    for (const ModelFileSeen& model : seen_.models) {
      const tovik::ModelFileReader& reader = *model.reader;
      json problem = nullptr;
      if (reader.problem != tovik::ModelFileReader::Problem::none) {
        problem = {{"reason", tovik::ModelFileReader::describe(reader.problem)},
                   {"offset", reader.problemOffset}};
      }
      list.push_back({{"file", model.file},
                      {"format", reader.format},
                      {"labels", reader.labelsByName.size()},
                      {"nodes", model.nodes.size()},
                      {"problem", problem}});
    }
    return list;
  }

  json labels() const {
    json object = json::object();
    for (const auto& [name, label] : labels_) {
      const tovik::ModelFileReader& reader = *seen_.models[label.model].reader;
      const std::optional<uint32_t> offset = fileOffset(reader, label.address);
      json overridden = json::array();
      for (const std::size_t model : label.overridden)
        overridden.push_back(seen_.models[model].file);
      object[name] = {{"file", seen_.models[label.model].file},
                      {"offset", offset ? json(*offset) : json(nullptr)},
                      {"node", isTreeNode(label.address)},
                      {"overrides", overridden}};
    }
    return object;
  }

  json slotLines() const {
    json list = json::array();
    for (const SlotLineSeen& line : seen_.slotLines) {
      list.push_back({{"key", line.key},
                      {"label", line.label},
                      {"slot", line.slot},
                      {"node", locationJson(line.node)}});
    }
    return list;
  }

  json slots() const {
    std::map<int32_t, tovik::ObjectNode*> sorted(tovik::ModelSlotMap::entries().begin(),
                                                 tovik::ModelSlotMap::entries().end());
    json object = json::object();
    for (const auto& [slot, node] : sorted) {
      json value = locationJson(node);
      if (value.is_object()) value["label"] = labelOf(node);
      object[std::to_string(slot)] = value;
    }
    return object;
  }

  static json listJson(const TableSeen& seen) {
    if (!seen.listFile) return nullptr;
    return {{"file", *seen.listFile}, {"opened", seen.listOpened}};
  }

  // The motion reader made for each Action: the one read while its entry was filled.
  std::unordered_map<const tovik::Action*, std::size_t> motionsByAction(
      const AnimationEntry* table, const TableSeen& seen) const {
    std::unordered_map<const tovik::Action*, std::size_t> result;
    for (std::size_t i = 0; i < kAnimationCount; ++i) {
      if (seen.motion[i] && table[i].action) result.emplace(table[i].action, *seen.motion[i]);
    }
    return result;
  }

  json table(const AnimationEntry* table, const TableSeen& seen) const {
    const auto motions = motionsByAction(table, seen);
    std::unordered_map<const tovik::Action*, std::size_t> firstIndex;
    std::unordered_map<const tovik::Action*, int32_t> slotOfAction;
    for (std::size_t i = 0; i < kAnimationCount; ++i) {
      if (table[i].action == nullptr) continue;
      firstIndex.emplace(table[i].action, i);
      if (seen.slot[i]) slotOfAction.emplace(table[i].action, *seen.slot[i]);
    }
    static constexpr const char* kSources[] = {"unfilled", "section", "copy"};
    json list = json::array();
    for (std::size_t i = 0; i < kAnimationCount; ++i) {
      const AnimationEntry& entry = table[i];
      const tovik::Action* action = entry.action;
      json motion = nullptr;
      json slot = nullptr;
      json object = nullptr;
      json label = nullptr;
      if (action) {
        if (const auto found = motions.find(action); found != motions.end()) {
          const MotionSeen& reader = seen_.motions[found->second];
          motion = {{"file", reader.file},
                    {"loaded", reader.reader->motion != nullptr},
                    {"partCount", reader.reader->partCount}};
        }
        if (const auto found = slotOfAction.find(action); found != slotOfAction.end()) {
          slot = found->second;
        }
        object = locationJson(action->object);
        label = labelOf(action->object);
      }
      list.push_back({{"source", kSources[static_cast<int>(seen.source[i])]},
                      {"action", action ? json(firstIndex.at(action)) : json(nullptr)},
                      {"slot", slot},
                      {"object", object},
                      {"label", label},
                      {"motion", motion},
                      {"partCount", entry.partCount},
                      {"property", entry.property},
                      {"nextAnimation", entry.nextAnimation},
                      {"transitionSpeed", floatJson(entry.transitionSpeed)},
                      {"animationSpeed", floatJson(entry.animationSpeed)}});
    }
    return list;
  }

  void problem(const char* kind, const std::string& message) {
    problems_.push_back({{"kind", kind}, {"message", message}});
  }

  void findProblems() {
    for (const ModelFileSeen& model : seen_.models) {
      const tovik::ModelFileReader& reader = *model.reader;
      if (reader.problem == tovik::ModelFileReader::Problem::none) continue;
      const std::string reason = std::string(tovik::ModelFileReader::describe(reader.problem)) +
                                 " (offset " + hexText(reader.problemOffset) + ")";
      if (reader.format == 0) {
        problem("model rejected", model.file + " was rejected: " + reason + "; it adds no label");
      } else {
        problem("model damaged", model.file + " loaded only in part: " + reason);
      }
    }

    if (seen_.slotFile && !seen_.slotFileWasOpened()) {
      problem("slot file missing", *seen_.slotFile + " cannot be opened: no slot gets a node");
    }
    for (const SlotLineSeen& line : seen_.slotLines) {
      const std::string slot = "slot " + std::to_string(line.slot) + " (line " +
                               quoted(line.key + "=" + line.label) + ")";
      if (line.node == nullptr) {
        problem("label undefined",
                slot + ": no model file defines the label " + quoted(line.label));
      } else if (!isTreeNode(line.node)) {
        problem("label not a node", slot + ": the label names " + where(line.node) +
                                        ", which is not a node of any model file's tree");
      }
    }
    checkJiggleNode();

    for (const TableSeen* seen : {&seen_.standard, &seen_.metal}) {
      const AnimationEntry* table =
          seen == &seen_.standard ? tovik::standardAnimationTable : tovik::metalAnimationTable;
      const std::string name = seen->name;
      if (seen->listFile && !seen->listOpened) {
        problem("animation list missing", "the " + name + " list " + *seen->listFile +
                                              " cannot be opened: every entry of the " + name +
                                              " table stays empty");
      }
      for (std::size_t i = 0; i < kAnimationCount; ++i) {
        const std::string section = name + " section " + std::to_string(i);
        if (seen->motion[i]) {
          const MotionSeen& motion = seen_.motions[*seen->motion[i]];
          const tovik::MotionFileReader& reader = *motion.reader;
          if (reader.problem == tovik::MotionFileReader::Problem::cannotOpen) {
            problem("motion missing", section + ": the motion file " + motion.file +
                                          " cannot be opened; the animation has no motion");
          } else if (reader.motion == nullptr) {
            problem("motion rejected",
                    section + ": the motion file " + motion.file + " was rejected: " +
                        tovik::MotionFileReader::describe(reader.problem) + " (offset " +
                        hexText(reader.problemOffset) + "); the animation has no motion");
          }
        }
        if (seen->source[i] == EntrySource::section && table[i].action &&
            table[i].action->object == nullptr && seen->slot[i]) {
          problem("no node for model slot", section + ": Model slot " +
                                                std::to_string(*seen->slot[i]) +
                                                " has no node, so the animation poses nothing");
        }
      }
    }
  }

  void checkJiggleNode() {
    if (!tovik::ModelSlotMap::contains(kJiggleSlot)) return;
    const tovik::ObjectNode* node = tovik::ModelSlotMap::node(kJiggleSlot);
    if (node == nullptr || !isTreeNode(node)) return;  // reported with its line
    if (node->child == nullptr) {
      problem("jiggle node unusable", "slot 21: its node has no child, so nothing jiggles");
    } else if (!tovik::isJiggleSource(node->child)) {
      problem("jiggle node unusable",
              "slot 21: the first child of its node (" + where(node->child) +
                  ") has no chunk model of exactly one chunk of 24-byte vertices, so nothing "
                  "jiggles");
    }
  }

  std::string folder_;
  CheckObserver& seen_;
  std::map<std::string, LabelSeen> labels_;
  std::unordered_map<void*, std::set<std::string>> namesOf_;
  json problems_ = json::array();
};

// ---- Text report -------------------------------------------------------------------------

std::string locationText(const json& location) {
  if (location.is_null()) return "no node";
  std::string text = location["file"].get<std::string>();
  text += location["offset"].is_null() ? " (host-layout copy)"
                                       : " @ " + hexText(location["offset"].get<uint32_t>());
  return text;
}

std::string numberText(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  return floatText(value.get<float>());
}

// "3-13, 15, 17-20"
std::string rangesText(const std::vector<std::size_t>& indices) {
  std::string text;
  for (std::size_t i = 0; i < indices.size();) {
    std::size_t j = i;
    while (j + 1 < indices.size() && indices[j + 1] == indices[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(indices[i]);
    if (j > i) text += "-" + std::to_string(indices[j]);
    i = j + 1;
  }
  return text;
}

void printTable(std::ostream& out, const char* title, const json& list, const json& entries) {
  out << "\n" << title;
  if (list.is_null()) {
    out << ": not built\n";
    return;
  }
  out << " (" << list["file"].get<std::string>()
      << (list["opened"].get<bool>() ? "" : ", cannot be opened") << ")\n";
  std::vector<std::size_t> copies;
  std::vector<std::size_t> unfilled;
  char line[512];
  std::snprintf(line, sizeof line, "  %-5s %-26s %-34s %5s %4s %4s %8s %8s\n", "entry", "node",
                "motion", "parts", "prop", "next", "trans", "speed");
  out << line;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const json& entry = entries[i];
    const std::string source = entry["source"].get<std::string>();
    // An entry that was being filled when a number error stopped the start-up has its Action
    // but was never reported filled: it is shown, marked.
    const bool partly = source == "unfilled" && !entry["action"].is_null();
    if (source == "copy") {
      if (i == 0) {
        out << "  entry 0 has no section, so it stays empty and so does every copy of it\n";
      } else {
        copies.push_back(i);
      }
      continue;
    }
    if (source == "unfilled" && !partly) {
      unfilled.push_back(i);
      continue;
    }
    std::string node = entry["slot"].is_null() ? "-" : std::to_string(entry["slot"].get<int>());
    node += " ";
    node += entry["label"].is_null() ? (entry["object"].is_null() ? "(no node)" : "(unlabelled)")
                                     : entry["label"].get<std::string>();
    std::string motion = "(none)";
    if (!entry["motion"].is_null()) {
      const json& m = entry["motion"];
      const std::string file = m["file"].get<std::string>();
      motion = file.substr(file.find_last_of('/') + 1);
      if (!m["loaded"].get<bool>()) motion += " (not loaded)";
    }
    std::snprintf(line, sizeof line, "  %-5zu %-26s %-34s %5u %4u %4u %8s %8s\n", i, node.c_str(),
                  motion.c_str(), entry["partCount"].get<unsigned>(),
                  entry["property"].get<unsigned>(), entry["nextAnimation"].get<unsigned>(),
                  numberText(entry["transitionSpeed"]).c_str(),
                  numberText(entry["animationSpeed"]).c_str());
    out << line;
    if (partly) out << "        (partly filled: the start-up stopped in this section)\n";
  }
  if (!copies.empty()) out << "  copies of entry 0: " << rangesText(copies) << "\n";
  if (!unfilled.empty()) out << "  not filled: " << rangesText(unfilled) << "\n";
}

void printText(std::ostream& out, const json& report) {
  out << "Plug-in folder: " << report["folder"].get<std::string>() << "\n";
  const std::string outcome = report["outcome"].get<std::string>();
  out << "Start-up: " << outcome;
  if (outcome == "stopped") {
    out << " by a number error: " << report["error"].get<std::string>();
    const json& site = report["errorSite"];
    if (!site.is_null()) {
      const std::string group = site["group"].get<std::string>();
      out << "\n  in " << site["file"].get<std::string>() << ", "
          << (group.empty() ? std::string("root group") : "group [" + group + "]") << ", key "
          << quoted(site["key"].get<std::string>()) << ", value "
          << quoted(site["value"].get<std::string>());
    }
    out << "\n  Nothing after that value was built; the plug-in would write no code patch.";
  } else if (outcome == "no model files") {
    out << ": system/tovikmdl/ holds no *.qv2mdl file, so the plug-in does nothing at all";
  }
  out << "\n";

  out << "\nModel files (scan order)\n";
  if (report["models"].empty()) out << "  (none)\n";
  for (const json& model : report["models"]) {
    out << "  " << model["file"].get<std::string>() << ": ";
    const int format = model["format"].get<int>();
    if (format == 0) {
      out << "rejected: " << model["problem"]["reason"].get<std::string>() << " (offset "
          << hexText(model["problem"]["offset"].get<uint32_t>()) << ")\n";
      continue;
    }
    const auto nodes = model["nodes"].get<std::size_t>();
    const auto labels = model["labels"].get<std::size_t>();
    out << (format == 2 ? "chunk models" : "basic models") << " (format " << format << "), "
        << nodes << (nodes == 1 ? " node, " : " nodes, ") << labels
        << (labels == 1 ? " label" : " labels");
    if (!model["problem"].is_null()) {
      out << "; loaded in part: " << model["problem"]["reason"].get<std::string>();
    }
    out << "\n";
  }

  if (!report["labels"].empty()) {
    out << "\nLabels\n";
    for (const auto& [name, label] : report["labels"].items()) {
      out << "  " << quoted(name) << " " << locationText(label);
      if (!label["node"].get<bool>()) out << " (not a node)";
      for (const json& file : label["overrides"]) {
        out << ", overrides " << file.get<std::string>();
      }
      out << "\n";
    }
  }

  if (!report["slotFile"].is_null()) {
    out << "\nSlots (" << report["slotFile"]["file"].get<std::string>()
        << (report["slotFile"]["opened"].get<bool>() ? "" : ", cannot be opened") << ")\n";
    for (const json& line : report["slotLines"]) {
      out << "  " << line["slot"].get<int32_t>() << " = "
          << quoted(line["label"].get<std::string>()) << ": "
          << (line["node"].is_null() ? "NO NODE" : "node " + locationText(line["node"])) << "\n";
    }
    std::vector<std::string> added;
    std::set<int32_t> named;
    for (const json& line : report["slotLines"]) named.insert(line["slot"].get<int32_t>());
    for (const auto& [slot, node] : report["slots"].items()) {
      if (named.count(std::stoi(slot)) == 0) added.push_back(slot);
    }
    if (!added.empty()) {
      out << "  empty entries added by animation sections: ";
      for (std::size_t i = 0; i < added.size(); ++i) out << (i ? ", " : "") << added[i];
      out << "\n";
    }
  }

  printTable(out, "Standard table", report["animationLists"]["standard"],
             report["tables"]["standard"]);
  printTable(out, "Metal table", report["animationLists"]["metal"], report["tables"]["metal"]);

  const json& problems = report["problems"];
  out << "\nProblems: " << (problems.empty() ? "none" : std::to_string(problems.size())) << "\n";
  for (const json& item : problems) out << "  - " << item["message"].get<std::string>() << "\n";
}

}  // namespace

int checkCommand(const std::string& folder, bool asJson, std::ostream& out, std::ostream& err) {
  (void)err;
  // Kept reachable until the process ends, with every reader it points at, as the plug-in keeps
  // what its start-up built; a second check in one process would see the first one's tables.
  static auto* kept = new CheckObserver(folder);
  CheckObserver& observer = *kept;
  std::string outcome = "completed";
  std::optional<std::string> error;
  int status = kExitOk;
  try {
    if (tovik::runStartup(folder, &observer, /*writePatches=*/false) ==
        tovik::StartupOutcome::noModelFiles) {
      outcome = "no model files";
      status = kExitNoModelFiles;
    }
  } catch (const std::invalid_argument& stop) {
    outcome = "stopped";
    error = stop.what();
    status = kExitFailed;
  } catch (const std::out_of_range& stop) {
    outcome = "stopped";
    error = stop.what();
    status = kExitFailed;
  }

  Report report(folder, observer);
  const json document = report.build(outcome, error);
  if (asJson) {
    out << jsonText(document) << "\n";
  } else {
    printText(out, document);
  }
  return status;
}

}  // namespace qvkit
