// The JSON report of `qvkit check`. Byte strings from the files are written by textJson (the
// exact text when it is UTF-8, a readable escaped form otherwise) with their hexadecimal bytes
// beside them where a name may not be UTF-8, so that no byte is lost.
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "catalogue/model_slot_map.hpp"
#include "tools/qvkit/check_report.hpp"
#include "tools/qvkit/model_view.hpp"
#include "tools/qvkit/report_values.hpp"

namespace qvkit {
namespace {

using json = nlohmann::ordered_json;
using tovik::AnimationEntry;
using tovik::kAnimationCount;

class ReportBuilder {
 public:
  explicit ReportBuilder(const StartupFacts& facts) : facts_(facts), seen_(facts.seen) {}

  json build(const StartupEnd& end, const std::vector<Diagnostic>& diagnostics) const {
    json document;
    document["format"] = kCheckFormat;
    document["version"] = kCheckVersion;
    document["folder"] = textJson(seen_.folder());
    document["outcome"] = end.outcome;
    document["error"] = end.error ? json(*end.error) : json(nullptr);
    document["errorSite"] = nullptr;
    if (end.error && seen_.lastSite) {
      const NumberSite& site = *seen_.lastSite;
      document["errorSite"] = {{"file", textJson(site.file)},
                               {"group", textJson(site.group)},
                               {"key", textJson(site.key)},
                               {"value", textJson(site.value)},
                               {"line", site.line ? json(*site.line) : json(nullptr)}};
    }
    document["models"] = models();
    document["labels"] = labels();
    document["slotFile"] = seen_.slotFile
                               ? json{{"file", *seen_.slotFile}, {"opened", seen_.slotOpened}}
                               : json(nullptr);
    document["slotLines"] = slotLines();
    document["slots"] = slots();
    document["animationLists"] = {{"standard", listJson(seen_.standard)},
                                  {"metal", listJson(seen_.metal)}};
    document["tables"] = {{"standard", table(tovik::standardAnimationTable, seen_.standard)},
                          {"metal", table(tovik::metalAnimationTable, seen_.metal)}};
    json problems = json::array();
    json list = json::array();
    for (const Diagnostic& diagnostic : diagnostics) {
      list.push_back(diagnosticJson(diagnostic));
      if (diagnostic.severity == Severity::note) continue;
      std::string kind = diagnostic.code;
      for (char& c : kind) c = c == '-' ? ' ' : c;
      problems.push_back({{"kind", kind}, {"message", readableText(humanForm(diagnostic, ""))}});
    }
    document["problems"] = problems;
    document["diagnostics"] = list;
    return document;
  }

 private:
  json locationJson(const void* address) const {
    const std::optional<Location> location = facts_.locate(address);
    if (!location) return nullptr;
    return json{{"file", textJson(seen_.models[location->model].file)},
                {"offset", location->offset ? json(*location->offset) : json(nullptr)}};
  }

  json labelOf(const void* address) const {
    const std::optional<std::string> label = facts_.labelOf(address);
    return label ? textJson(*label) : json(nullptr);
  }

  json models() const {
    json list = json::array();
    for (const ModelFileSeen& model : seen_.models) {
      const tovik::ModelFileReader& reader = *model.reader;
      json problem = nullptr;
      if (reader.problem() != tovik::ModelFileReader::Problem::none) {
        problem = {{"reason", tovik::ModelFileReader::describe(reader.problem())},
                   {"offset", reader.problemOffset()}};
      }
      list.push_back({{"file", textJson(model.file)},
                      {"fileBytes", bytesJson(model.file)},
                      {"format", reader.format()},
                      {"labels", reader.labelsByName().size()},
                      {"nodes", model.nodeCount},
                      {"problem", problem}});
    }
    return list;
  }

  // Keyed by the readable form of each name; should two names share one (a name that is not
  // UTF-8 escaped to the text of another), the later gets a numbered key: "name #2".
  json labels() const {
    json object = json::object();
    // The ordered object finds a key by scanning its members, so the keys in use are kept
    // aside and each member is appended without a look-up.
    auto& members = static_cast<json::object_t::Container&>(object.get_ref<json::object_t&>());
    std::unordered_set<std::string> used;
    for (const auto& [name, label] : facts_.labels) {
      const tovik::ModelFileReader& reader = *seen_.models[label.model].reader;
      const std::optional<uint32_t> offset = fileOffset(reader, label.address);
      json overridden = json::array();
      for (const std::size_t model : label.overridden) {
        overridden.push_back(textJson(seen_.models[model].file));
      }
      std::string key = readableText(name);
      for (int n = 2; used.count(key) != 0; ++n)
        key = readableText(name) + " #" + std::to_string(n);
      used.insert(key);
      // Built member by member: an initializer list is copied and checked pair by pair, which
      // is most of the report's cost on a folder of thousands of labels.
      json entry(json::value_t::object);
      auto& fields = static_cast<json::object_t::Container&>(entry.get_ref<json::object_t&>());
      fields.reserve(5);
      fields.emplace_back("file", textJson(seen_.models[label.model].file));
      fields.emplace_back("offset", offset ? json(*offset) : json(nullptr));
      fields.emplace_back("node", facts_.isTreeNode(label.address));
      fields.emplace_back("overrides", std::move(overridden));
      fields.emplace_back("nameBytes", bytesJson(name));
      members.emplace_back(std::move(key), std::move(entry));
    }
    return object;
  }

  json slotLines() const {
    json list = json::array();
    for (const SlotLineSeen& line : seen_.slotLines) {
      list.push_back({{"key", textJson(line.key)},
                      {"label", textJson(line.label)},
                      {"slot", line.slot},
                      {"node", locationJson(line.node)},
                      {"line", line.line ? json(*line.line) : json(nullptr)},
                      {"keyBytes", bytesJson(line.key)},
                      {"labelBytes", bytesJson(line.label)}});
    }
    return list;
  }

  json slots() const {
    const std::map<int32_t, tovik::ObjectNode*> sorted(tovik::ModelSlotMap::entries().begin(),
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
          motion = {{"file", textJson(reader.file)},
                    {"loaded", reader.reader->motion != nullptr},
                    {"partCount", reader.reader->partCount},
                    {"frameCount", reader.reader->motion != nullptr
                                       ? json(reader.reader->motion->frameCount)
                                       : json(nullptr)},
                    {"fileBytes", bytesJson(reader.file)}};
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

  const StartupFacts& facts_;
  const CheckObserver& seen_;
};

}  // namespace

nlohmann::ordered_json checkReportJson(const StartupFacts& facts, const StartupEnd& end,
                                       const std::vector<Diagnostic>& diagnostics) {
  return ReportBuilder(facts).build(end, diagnostics);
}

}  // namespace qvkit
