// The JSON report of `qvkit check`. Byte strings from the files are written by textJson (the
// exact text when it is UTF-8, a readable escaped form otherwise) with their hexadecimal bytes
// beside them where a name may not be UTF-8, so that no byte is lost.
#include <algorithm>
#include <ostream>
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

// Where the report's members go, in document order. A list member (an array, or an object
// whose keys are distinct already) is given element by element, so that a writer need never
// hold it whole.
class ReportSink {
 public:
  enum class List { array, object };
  virtual ~ReportSink() = default;
  virtual void member(const char* name, json value) = 0;
  // Lists do not nest: both sinks remember a single open list, so endList has to come before the
  // next member or beginList. Deeper levels go inside the json values.
  virtual void beginList(const char* name, List kind) = 0;
  virtual void element(json value) = 0;
  virtual void element(std::string key, json value) = 0;
  virtual void endList() = 0;
};

// The document in memory.
class DocumentSink final : public ReportSink {
 public:
  void member(const char* name, json value) override { document[name] = std::move(value); }
  void beginList(const char* name, List kind) override {
    // The ordered object keeps its members in a vector, so adding another member may move this
    // one; the pointer is good only until endList.
    list_ = &(document[name] = kind == List::array ? json::array() : json::object());
  }
  void element(json value) override { list_->push_back(std::move(value)); }
  // Appended without a look-up (the ordered object would scan its members for the key).
  void element(std::string key, json value) override {
    // A key given twice would therefore stand in the document twice; keeping keys distinct is the
    // caller's part, as labels does with its numbered names.
    static_cast<json::object_t::Container&>(list_->get_ref<json::object_t&>())
        .emplace_back(std::move(key), std::move(value));
  }
  void endList() override { list_ = nullptr; }

  json document;

 private:
  json* list_ = nullptr;
};

// The document as jsonText writes it (two-space indentation), written as it is made: each
// element is dumped on its own and indented to its depth.
class TextSink final : public ReportSink {
 public:
  explicit TextSink(std::ostream& out) : out_(out) {}

  void member(const char* name, json value) override {
    startMember(name);
    writeIndented(value, "  ");
  }
  // The bracket is held back until the first element or endList, so that a list without elements
  // comes out as [] or {}, as the JSON library's dump writes it.
  void beginList(const char* name, List kind) override {
    startMember(name);
    kind_ = kind;
    elements_ = 0;
  }
  void element(json value) override {
    startElement();
    writeIndented(value, "    ");
  }
  void element(std::string key, json value) override {
    startElement();
    out_ << dumped(json(std::move(key))) << ": ";
    writeIndented(value, "    ");
  }
  void endList() override {
    const bool array = kind_ == List::array;
    if (elements_ == 0) {
      out_ << (array ? "[]" : "{}");
    } else {
      out_ << (array ? "\n  ]" : "\n  }");
    }
  }
  // Closes the outer object, so it must be called once, after the last member. It writes no line
  // break at the end.
  void finish() { out_ << (members_ == 0 ? "{}" : "\n}"); }

 private:
  // Keeps non-ASCII text unescaped and puts the replacement character for bytes that are not
  // UTF-8, where the default handler would throw in the middle of a half-written report.
  static std::string dumped(const json& value) {
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  // The separator goes before a member instead of after it, as the sink cannot know which one is
  // the last; the first member opens the object.
  void startMember(const char* name) {
    out_ << (members_++ == 0 ? "{\n  " : ",\n  ") << dumped(json(name)) << ": ";
  }
  void startElement() {
    if (elements_++ == 0) {
      out_ << (kind_ == List::array ? "[\n    " : "{\n    ");
    } else {
      out_ << ",\n    ";
    }
  }
  // A dump holds no line break but its own (strings escape theirs).
  void writeIndented(const json& value, const char* indent) {
    const std::string text = dumped(value);
    std::size_t from = 0;
    // Each line break of the dump is followed by `indent`; the first line gets none, since the key
    // or the margin already stands before it. With an indent of two spaces the member {"a": 1},
    // dumped with "a" two deep, ends up with "a" four deep and its closing brace two deep.
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
      out_.write(text.data() + from, static_cast<std::streamsize>(at + 1 - from));
      out_ << indent;
      from = at + 1;
    }
    out_.write(text.data() + from, static_cast<std::streamsize>(text.size() - from));
  }

  std::ostream& out_;
  std::size_t members_ = 0;
  std::size_t elements_ = 0;
  List kind_ = List::array;
};

using List = ReportSink::List;

// Walks what the start-up left behind and hands it to a sink, in the same order for either sink.
// It keeps references only, so the facts and the observer behind them must outlive it. Outside the
// whole report it drops the byte forms of labels and slot lines, the slots' values, the problems
// and all of a diagnostic but its severity.
class ReportBuilder {
 public:
  ReportBuilder(const StartupFacts& facts, ReportUse use)
      : facts_(facts), seen_(facts.seen), whole_(use == ReportUse::whole) {}

  // The order of calls is the order of the document. Slots and table entries are read from the
  // process's own state and not from the observer, so this belongs after the start-up has ended.
  void build(ReportSink& sink, const StartupEnd& end,
             const std::vector<Diagnostic>& diagnostics) const {
    sink.member("format", kCheckFormat);
    sink.member("version", kCheckVersion);
    sink.member("folder", textJson(seen_.shownFolder()));
    sink.member("outcome", end.outcome);
    sink.member("error", end.error ? json(*end.error) : json(nullptr));
    json errorSite = nullptr;
    // A site without an error stays unreported: the member is null unless the start-up ended with
    // an error and a last site is known.
    if (end.error && seen_.lastSite) {
      const NumberSite& site = *seen_.lastSite;
      errorSite = {{"file", textJson(site.file)},
                   {"group", textJson(site.group)},
                   {"key", textJson(site.key)},
                   {"value", textJson(site.value)},
                   {"line", site.line ? json(*site.line) : json(nullptr)}};
    }
    sink.member("errorSite", std::move(errorSite));
    sink.beginList("models", List::array);
    models(sink);
    sink.endList();
    sink.beginList("labels", List::object);
    labels(sink);
    sink.endList();
    sink.member("slotFile", seen_.slotFile
                                ? json{{"file", *seen_.slotFile}, {"opened", seen_.slotOpened}}
                                : json(nullptr));
    sink.beginList("slotLines", List::array);
    slotLines(sink);
    sink.endList();
    sink.beginList("slots", List::object);
    slots(sink);
    sink.endList();
    sink.member("animationLists", {{"standard", listJson(seen_.standard)},
                                   {"metal", listJson(seen_.metal)}});
    // Given as a member and not as a list, so both tables are built whole in memory even when the
    // report is streamed.
    sink.member("tables", {{"standard", table(tovik::standardAnimationTable, seen_.standard)},
                           {"metal", table(tovik::metalAnimationTable, seen_.metal)}});
    sink.beginList("problems", List::array);
    for (const Diagnostic& diagnostic : diagnostics) {
      // Notes are left out here but kept under diagnostics; outside the whole report this list
      // stays empty.
      if (!whole_ || diagnostic.severity == Severity::note) continue;
      std::string kind = diagnostic.code;
      for (char& c : kind) c = c == '-' ? ' ' : c;
      sink.element({{"kind", kind}, {"message", readableText(humanForm(diagnostic, ""))}});
    }
    sink.endList();
    sink.beginList("diagnostics", List::array);
    for (const Diagnostic& diagnostic : diagnostics) {
      sink.element(whole_ ? diagnosticJson(diagnostic)
                          : json{{"severity", severityName(diagnostic.severity)}});
    }
    sink.endList();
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

  void models(ReportSink& sink) const {
    for (const ModelFileSeen& model : seen_.models) {
      const tovik::ModelFileReader& reader = *model.reader;
      json problem = nullptr;
      if (reader.problem() != tovik::ModelFileReader::Problem::none) {
        problem = {{"reason", tovik::ModelFileReader::describe(reader.problem())},
                   {"offset", reader.problemOffset()}};
      }
      sink.element({{"file", textJson(model.file)},
                    {"fileBytes", bytesJson(model.file)},
                    {"format", reader.format()},
                    {"labels", reader.labelsByName().size()},
                    {"nodes", model.nodeCount},
                    {"problem", problem}});
    }
  }

  // Keyed by the readable form of each name; should two names share one (a name that is not
  // UTF-8 escaped to the text of another), the later gets a numbered key: "name #2".
  void labels(ReportSink& sink) const {
    std::unordered_set<std::string> used;
    for (const auto& [name, label] : facts_.labels) {
      const tovik::ModelFileReader& reader = *seen_.models[label.model].reader;
      const std::optional<uint32_t> offset = fileOffset(reader, label.address);
      json overridden = json::array();
      for (const std::size_t model : label.overridden) {
        overridden.push_back(textJson(seen_.models[model].file));
      }
      std::string key = readableText(name);
      // The plain key is tried first, and n rises until a free one turns up: with "a" and "a #2"
      // taken, the next "a" becomes "a #3". This also covers a label whose own name is "a #2".
      for (int n = 2; used.count(key) != 0; ++n)
        key = readableText(name) + " #" + std::to_string(n);
      used.insert(key);
      // Built member by member: an initializer list is copied and checked pair by pair, which
      // is most of the report's cost on a folder of thousands of labels.
      json entry(json::value_t::object);
      // The base vector lets fields be appended without a search for the key, so the keys below
      // have to be distinct; their order is the order in the report.
      auto& fields = static_cast<json::object_t::Container&>(entry.get_ref<json::object_t&>());
      fields.reserve(5);
      fields.emplace_back("file", textJson(seen_.models[label.model].file));
      fields.emplace_back("offset", offset ? json(*offset) : json(nullptr));
      fields.emplace_back("node", facts_.isTreeNode(label.address));
      fields.emplace_back("overrides", std::move(overridden));
      if (whole_) fields.emplace_back("nameBytes", bytesJson(name));
      sink.element(std::move(key), std::move(entry));
    }
  }

  void slotLines(ReportSink& sink) const {
    for (const SlotLineSeen& line : seen_.slotLines) {
      json entry = {{"key", textJson(line.key)},
                    {"label", textJson(line.label)},
                    {"slot", line.slot},
                    {"node", locationJson(line.node)}};
      if (whole_) {
        entry["line"] = line.line ? json(*line.line) : json(nullptr);
        entry["keyBytes"] = bytesJson(line.key);
        entry["labelBytes"] = bytesJson(line.label);
      }
      sink.element(std::move(entry));
    }
  }

  // The map's entries are copied and sorted as numbers before the keys become text: 2 comes before
  // 10, which a sort of the strings would turn round. Outside the whole report the values stay
  // null and only the slot numbers are given.
  void slots(ReportSink& sink) const {
    std::vector<std::pair<int32_t, tovik::ObjectNode*>> sorted(
        tovik::ModelSlotMap::entries().begin(), tovik::ModelSlotMap::entries().end());
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [slot, node] : sorted) {
      json value = nullptr;
      if (whole_) {
        value = locationJson(node);
        // Only for a node that was located: on a null value operator[] would make an object with
        // nothing but the label.
        if (value.is_object()) value["label"] = labelOf(node);
      }
      sink.element(std::to_string(slot), std::move(value));
    }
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
      // emplace keeps the first entry found, so where several entries with a motion share an
      // Action the lowest index decides.
      if (seen.motion[i] && table[i].action) result.emplace(table[i].action, *seen.motion[i]);
    }
    return result;
  }

  json table(const AnimationEntry* table, const TableSeen& seen) const {
    const auto motions = motionsByAction(table, seen);
    std::unordered_map<const tovik::Action*, std::size_t> firstIndex;
    std::unordered_map<const tovik::Action*, int32_t> slotOfAction;
    // This pass has to end before the list is built, as an entry may share its Action with a later
    // one that holds the slot. firstIndex names an Action by the lowest index that uses it: when
    // entries 3 and 7 point to one Action, both report action 3, and a slot seen for 7 alone
    // appears at both.
    for (std::size_t i = 0; i < kAnimationCount; ++i) {
      if (table[i].action == nullptr) continue;
      firstIndex.emplace(table[i].action, i);
      if (seen.slot[i]) slotOfAction.emplace(table[i].action, *seen.slot[i]);
    }
    // Indexed by the numeric value of the entry's source, so the order has to match that
    // enumeration and a new value needs a name here.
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
          // The reader can exist without a motion; loaded is then false and frameCount null, so
          // that a null motion is not dereferenced. This partCount is the reader's, the one
          // further down the table entry's.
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
  bool whole_;
};

}  // namespace

nlohmann::ordered_json checkReportJson(const StartupFacts& facts, const StartupEnd& end,
                                       const std::vector<Diagnostic>& diagnostics,
                                       ReportUse use) {
  DocumentSink sink;
  ReportBuilder(facts, use).build(sink, end, diagnostics);
  // `document` is a member of the sink, so without std::move the return would copy the whole
  // report.
  return std::move(sink.document);
}

// Streams the whole form, with just the member or element being written held as json. finish has
// to follow build, as no sink call in build closes the outer object.
void writeCheckJson(std::ostream& out, const StartupFacts& facts, const StartupEnd& end,
                    const std::vector<Diagnostic>& diagnostics) {
  TextSink sink(out);
  ReportBuilder(facts, ReportUse::whole).build(sink, end, diagnostics);
  sink.finish();
}

}  // namespace qvkit
