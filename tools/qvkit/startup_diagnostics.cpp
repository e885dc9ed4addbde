// Findings about what the start-up built. A fault and what it caused are told together: a
// rejected model file, then the slot lines whose labels are therefore undefined, then the
// animation sections that needed those slots, each group once and with its count.
#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "catalogue/model_slot_map.hpp"
#include "catalogue/model_slots.hpp"
#include "formats/model_file_reader.hpp"
#include "jiggle/jiggle_instance.hpp"
#include "platform/file_system.hpp"
#include "tools/qvkit/diagnostic_findings.hpp"
#include "tools/qvkit/file_probe.hpp"
#include "tools/qvkit/nearest_name.hpp"
#include "tools/qvkit/rejection_detail.hpp"
#include "tools/qvkit/report_values.hpp"
#include "tools/qvkit/shown_path.hpp"

namespace qvkit {
namespace {

using tovik::kJiggleSlot;

// One animation section, named by its table and its place in it. The index serves twice: it picks
// the element of the table's per-entry arrays and, written in decimal, it is the group name looked
// up in the table's list file. The table pointer is borrowed from the observer's data and must not
// outlive it.
struct SectionRef {
  const TableSeen* table;
  int index;
};

// "standard sections 0, 1; metal section 5"
std::string sectionsText(const std::vector<SectionRef>& sections) {
  std::string text;
  std::map<std::string, std::vector<int>> byTable;
  // The map sorts tables by name, which would put "metal" before "standard"; this list keeps the
  // order in which the tables first appear in the argument, and the text follows it.
  std::vector<std::string> order;
  for (const SectionRef& section : sections) {
    if (byTable.count(section.table->name) == 0) order.push_back(section.table->name);
    byTable[section.table->name].push_back(section.index);
  }
  for (const std::string& name : order) {
    const std::vector<int>& indices = byTable[name];
    if (!text.empty()) text += "; ";
    text += name + (indices.size() == 1 ? " section " : " sections ");
    for (std::size_t i = 0; i < indices.size(); ++i) {
      text += (i ? ", " : "") + std::to_string(indices[i]);
    }
  }
  return text;
}

// Compares only the last seven characters, whatever their letter case: "walk.QvAnim" matches, and
// so does ".qvanim" alone, while "qvanim" has six characters and is turned away by the length
// check, which also keeps the index below from wrapping under zero.
bool endsWithMotionExtension(const std::string& name) {
  static const std::string kExtension = ".QVANIM";
  if (name.size() < kExtension.size()) return false;
  for (std::size_t i = 0; i < kExtension.size(); ++i) {
    const char c = name[name.size() - kExtension.size() + i];
    // toupper is defined only for values of unsigned char and EOF, so a byte above 127 must be
    // cast before the call.
    if (std::toupper(static_cast<unsigned char>(c)) != kExtension[i]) return false;
  }
  return true;
}

// Gathers the findings in one pass, appending them to the caller's list. The constructor sorts the
// sections that pose nothing by their Model slot; the steps of run() then tell causes first and
// mark what they have told, so that a later step does not repeat it. A note with underPrevious set
// belongs to the finding before it, so the order of push_back calls is part of the result. The
// object holds only references to its inputs, which must outlive it.
class Finder {
 public:
  // Besides the recorded facts this reads the live animation tables, so it has to run while they
  // still hold what the start-up put there. Sections are added with the standard table first and
  // rising indices, which makes the front of each list the lowest standard section if there is
  // one, and otherwise the lowest metal one; findings about the whole list point to that section.
  Finder(const StartupFacts& facts, const StartupEnd& end, std::vector<Diagnostic>& out)
      : facts_(facts), seen_(facts.seen), end_(end), out_(out) {
    for (const TableSeen* table : {&seen_.standard, &seen_.metal}) {
      const tovik::AnimationEntry* entries =
          table == &seen_.standard ? tovik::standardAnimationTable : tovik::metalAnimationTable;
      for (int i = 0; i < tovik::kAnimationCount; ++i) {
        const auto at = static_cast<std::size_t>(i);
        // Kept are the entries that a section filled, that have an action and a Model slot, and
        // whose action has no object to pose. An entry without an action is left out.
        if (table->source[at] == EntrySource::section && entries[i].action &&
            entries[i].action->object == nullptr && table->slot[at]) {
          posingNothing_[*table->slot[at]].push_back(SectionRef{table, i});
        }
      }
    }
  }

  // The order matters. unreadModelFiles collects the labels that slotLines looks up, modelFiles
  // marks the slot lines that slotLines must skip, and everything that calls sectionsNote has to
  // come before unassignedSlots, which reports only the slots that nobody has handled. Moving a
  // step ahead of one it depends on gives repeated findings or loses the cause.
  void run() {
    unreadModelFiles();
    modelFiles();
    redefinedLabels();
    slotFile();
    slotLines();
    animationLists();
    motionFiles();
    unassignedSlots();
    jiggleNode();
    numberError();
  }

 private:
  // Null when the table has no list file as well as when the observer holds no record of that
  // file, so callers test one pointer for both.
  const IniFileSeen* listOf(const TableSeen& table) const {
    return table.listFile ? seen_.iniFile(*table.listFile) : nullptr;
  }

  // The line of `key` in a section, or of the section's header when the key is absent.
  std::optional<int> sectionLine(const SectionRef& section, const char* key) const {
    const IniFileSeen* list = listOf(*section.table);
    if (list == nullptr) return std::nullopt;
    const std::string group = std::to_string(section.index);
    if (const auto line = list->lineOf(group, key)) return line;
    return list->headerLine(group);
  }

  // An empty result also covers a list that was not seen. motionFiles uses it to word its message
  // for a section without an Animation key.
  std::optional<std::string> sectionValue(const SectionRef& section, const char* key) const {
    const IniFileSeen* list = listOf(*section.table);
    if (list == nullptr) return std::nullopt;
    return list->valueOf(std::to_string(section.index), key);
  }

  // Line and value are both looked up from `key`, so the key passed must be the one the message
  // talks about; otherwise the finding points to one line and describes another.
  Diagnostic atSection(Severity severity, const char* code, const SectionRef& section,
                       const char* key, std::string message) const {
    return iniDiagnostic(severity, code, section.table->listFile.value_or(""),
                         sectionLine(section, key), std::to_string(section.index), std::string(key),
                         sectionValue(section, key), std::move(message));
  }

  // The note that tells which sections pose nothing because these slots have no node.
  void sectionsNote(const std::vector<int32_t>& slots) {
    std::vector<SectionRef> sections;
    for (const int32_t slot : slots) {
      // The slot is marked even if no section uses it, and before the early return below, so
      // unassignedSlots stays silent about every slot passed in here.
      handledSlots_.insert(slot);
      const auto found = posingNothing_.find(slot);
      if (found != posingNothing_.end()) {
        sections.insert(sections.end(), found->second.begin(), found->second.end());
      }
    }
    if (sections.empty()) return;
    // One note stands for all the sections; its file, line and value are those of the first one,
    // and the rest appear only in the text.
    Diagnostic note =
        atSection(Severity::note, "no-node-for-model-slot", sections.front(), "Model",
                  "so " + countText(sections.size(), "animation section", "animation sections") +
                      " whose Model slot has no node " + (sections.size() == 1 ? "poses" : "pose") +
                      " nothing: " + sectionsText(sections));
    // Attaches the note to what was pushed before it, so callers must push the cause first and
    // nothing unrelated in between.
    note.underPrevious = true;
    out_.push_back(std::move(note));
  }

  // A note for each file whose name is the one the plug-in opens with an extension added, as an
  // editor that hides known extensions does.
  void addedExtensionNotes(const std::string& path) {
    const std::string relative = seen_.relative(path);
    // Splits the relative path after its last '/': "a/b/list.ini" gives "a/b/" and "list.ini".
    // Without a '/', find_last_of returns npos, npos + 1 wraps to 0, and the folder is empty.
    const std::string folder = relative.substr(0, relative.find_last_of('/') + 1);
    const std::string wanted = relative.substr(folder.size());
    for (const std::string& name : namesWithAddedExtension(path)) {
      Diagnostic note;
      note.severity = Severity::note;
      note.code = "extension-added";
      note.file = folder + name;
      note.underPrevious = true;
      // The added part is whatever follows the length of the wanted name: for "list.ini" and
      // "list.ini.txt" it is ".txt". This relies on each name being at least as long as the wanted
      // one, since substr throws when it starts past the end.
      note.message = "this file is named " + quoted(readableText(name)) + ": the plug-in opens " +
                     quoted(readableText(wanted)) + ", and an editor added " +
                     quoted(readableText(name.substr(wanted.size()))) +
                     " (Windows hides known extensions): rename it to " +
                     quoted(readableText(wanted));
      out_.push_back(std::move(note));
    }
  }

  // A model file renamed so that the scan passes it by ("body.qv2mdl.bak", "body.qv2mdl.txt",
  // "body.bak"): found by its magic, its labels kept for the slot lines that miss them.
  void unreadModelFiles() {
    const std::string folder = seen_.folder() + "\\system\\tovikmdl\\";
    std::vector<std::string> names;
    tovik::platform::forEachMatchingEntry(folder + "*",
                                          [&](const std::string& name) { names.push_back(name); });
    for (const std::string& name : names) {
      // These are the names the plug-in reads itself; their faults are told by modelFiles.
      if (endsWithIgnoringCase(name, ".qv2mdl")) continue;
      const std::string path = folder + name;
      const std::optional<std::string> bytes = readFileText(path, "rb");
      // rfind with position 0 tests only the start of the text, so a magic further inside the file
      // does not count. Files that cannot be read are passed over silently.
      if (!bytes || (bytes->rfind("QV2MDL", 0) != 0 && bytes->rfind("QV1MDL", 0) != 0)) continue;
      const std::string relative = seen_.relative(path);
      // Two ways to guess the intended name. In "body.qv2mdl.bak" the extension is found at 4, and
      // 4 + 7 characters give "body.qv2mdl"; the search runs on an upper-case copy of the same
      // length, so the position holds for the original. "body.bak" has no inner extension, so its
      // last one is replaced; a name without a dot is kept whole and extended.
      const std::size_t inner = upperText(name).find(".QV2MDL.");
      const std::string meant = inner != std::string::npos
                                    ? name.substr(0, inner + 7)
                                    : name.substr(0, name.find_last_of('.')) + ".qv2mdl";
      out_.push_back(iniDiagnostic(
          Severity::warning, "model-file-not-read", relative, std::nullopt, std::nullopt,
          std::nullopt, std::nullopt,
          "a model file (it starts with " + quoted(bytes->substr(0, 6)) +
              ") that the plug-in does not read: it reads only the files whose names end in "
              "\".qv2mdl\"; rename it to " +
              quoted(readableText(meant)) + " if it should be read, or move it out of the folder"));
      // The file is parsed just for its label names. The reader ends with this round of the loop,
      // so no address from it may be kept.
      const tovik::ModelFileReader reader(path.c_str());
      for (const auto& [label, address] : reader.labelsByName()) {
        // try_emplace leaves an existing entry alone: if two unread files define a label, the
        // first one listed is the one named later.
        unreadLabels_.try_emplace(label, relative);
      }
    }
  }

  static std::string upperText(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  }
  // The length test comes first because the subtraction is unsigned and would wrap for a name
  // shorter than the ending.
  static bool endsWithIgnoringCase(const std::string& name, const std::string& end) {
    return name.size() >= end.size() &&
           upperText(name.substr(name.size() - end.size())) == upperText(end);
  }

  // Returns only the predicate; each caller puts the subject in front, as in "the slot file " or
  // "which ".
  static std::string cannotOpen(const std::string& path) {
    return isFolder(path) ? "cannot be opened: it is a folder, not a file" : "cannot be opened";
  }

  // Reports each model file with a problem, and puts the slot lines whose labels are undefined
  // under the first of them as its likely consequence. When every file loaded cleanly nothing is
  // marked here, and slotLines reports those lines one by one as errors.
  void modelFiles() {
    std::vector<std::size_t> undefined;
    for (std::size_t i = 0; i < seen_.slotLines.size(); ++i) {
      if (seen_.slotLines[i].node == nullptr) undefined.push_back(i);
    }
    // The undefined lines are told once, under the first faulty file, even when several are
    // faulty: nothing here shows which file held which label, which is why the note says "may have
    // held".
    bool consequencesTold = false;
    for (const ModelFileSeen& model : seen_.models) {
      const tovik::ModelFileReader& reader = *model.reader;
      if (reader.problem() == tovik::ModelFileReader::Problem::none) continue;
      // Format 0 separates a file that gave nothing from one that loaded up to the fault. Only the
      // first kind gets the detail from modelRejectionDetail and loses all its labels.
      const bool rejected = reader.format() == 0;
      const std::string reason = tovik::ModelFileReader::describe(reader.problem());
      const std::string found = rejected ? modelRejectionDetail(model.path, reader.problem()) : "";
      Diagnostic diagnostic;
      diagnostic.code = rejected ? "model-rejected" : "model-damaged";
      diagnostic.file = model.file;
      diagnostic.offset = reader.problemOffset();
      if (!found.empty()) diagnostic.value = found;
      diagnostic.message =
          rejected ? "the model file was rejected: " + (found.empty() ? reason : found) +
                         (found.empty() ? "" : " (" + reason + ")") +
                         "; it adds no label: write it again with a tool that writes this format"
                   : "the model file loaded only in part: " + reason +
                         "; the labels after that point are missing";
      if (rejected && isFolder(model.path)) {
        // The scan takes every entry whose name matches, folders too.
        diagnostic.offset.reset();
        diagnostic.message = "the model file was rejected: " + reason +
                             ": it is a folder, not a file; it adds no label: rename the folder "
                             "so that its name does not end in .qv2mdl";
      }
      out_.push_back(std::move(diagnostic));

      if (consequencesTold || undefined.empty()) continue;
      consequencesTold = true;
      // Orders the indices by slot number; the sort is stable, so lines for the same slot keep
      // their recorded order. The note is placed at the first line after sorting, that of the
      // lowest slot.
      std::stable_sort(undefined.begin(), undefined.end(), [&](std::size_t a, std::size_t b) {
        return seen_.slotLines[a].slot < seen_.slotLines[b].slot;
      });
      std::string lines;
      std::vector<int32_t> slots;
      for (std::size_t i = 0; i < undefined.size(); ++i) {
        const SlotLineSeen& line = seen_.slotLines[undefined[i]];
        lines += (i ? ", " : "") + std::string("slot ") + std::to_string(line.slot) + " " +
                 quoted(readableText(line.label)) +
                 (line.line ? " (line " + std::to_string(*line.line) + ")" : "");
        slots.push_back(line.slot);
        // Stores the index into seen_.slotLines, not the slot: another line for the same slot may
        // have a label that is defined and must still be examined by slotLines.
        undefinedTold_.insert(undefined[i]);
      }
      const SlotLineSeen& first = seen_.slotLines[undefined.front()];
      Diagnostic note = iniDiagnostic(
          Severity::note, "label-undefined", seen_.slotFile.value_or(""), first.line, std::string(),
          first.key, first.label,
          "so " + countText(undefined.size(), "slot line names a label", "slot lines name labels") +
              " that no loaded model file defines (" +
              (seen_.models.size() == 1 ? "it" : "the file above") + " may have held " +
              (undefined.size() == 1 ? "it" : "them") + "): " + lines);
      note.underPrevious = true;
      out_.push_back(std::move(note));
      sectionsNote(slots);
    }
  }

  void redefinedLabels() {
    // A file that redefines every label of one file read before it, and nothing else, is a
    // copy of it: told once, with its labels in a note, rather than once per label.
    std::map<std::pair<std::size_t, std::size_t>, std::vector<std::string>> byPair;
    // A pair is made of the last file overridden and the file whose definition stands, both as
    // indices into seen_.models. Labels that were defined once have no pair.
    for (const auto& [name, label] : facts_.labels) {
      if (!label.overridden.empty()) byPair[{label.overridden.back(), label.model}].push_back(name);
    }
    std::set<std::pair<std::size_t, std::size_t>> copies;
    for (const auto& [pair, names] : byPair) {
      const std::size_t earlier = seen_.models[pair.first].reader->labelsByName().size();
      const std::size_t later = seen_.models[pair.second].reader->labelsByName().size();
      // The two files are copies only if the shared labels are all the labels of both. Two shared
      // labels with 2 in each file pass; if the later file has 3, then 2 is not 3 and each label
      // is told on its own. One shared label is too little to call a file a copy, hence the
      // minimum of 2.
      if (names.size() >= 2 && names.size() == earlier && names.size() == later) {
        copies.insert(pair);
        duplicatedFile(pair.first, pair.second, names);
      }
    }
    for (const auto& [name, label] : facts_.labels) {
      // Skips labels that are already listed in the note under a copied file.
      if (label.overridden.empty() || copies.count({label.overridden.back(), label.model}) != 0) {
        continue;
      }
      std::string files;
      for (const std::size_t model : label.overridden) {
        // The separator depends on the count so that the sentence reads well: one earlier file
        // gives "A and B", two give "A, B, and C".
        files += readableText(shownPath(seen_.models[model].file)) +
                 (label.overridden.size() > 1 ? ", " : " ");
      }
      const ModelFileSeen& winner = seen_.models[label.model];
      Diagnostic diagnostic;
      diagnostic.severity = Severity::warning;
      diagnostic.code = "label-redefined";
      diagnostic.file = winner.file;
      if (const auto location = facts_.locate(label.address)) diagnostic.offset = location->offset;
      diagnostic.value = name;
      const std::string last = readableText(shownPath(winner.file));
      diagnostic.message = "the label " + quoted(readableText(name)) + " is defined by " + files +
                           "and " + last + "; the plug-in keeps the one of " + last +
                           ", the file it reads last (it reads model files in name order, names "
                           "compared in upper case)";
      out_.push_back(std::move(diagnostic));
    }
  }

  // Takes indices into seen_.models and pushes two entries in a row: the warning, then the note
  // with the label names, which hangs under it.
  void duplicatedFile(std::size_t earlier, std::size_t later,
                      const std::vector<std::string>& names) {
    const std::string first = readableText(shownPath(seen_.models[earlier].file));
    const std::string copy = readableText(shownPath(seen_.models[later].file));
    Diagnostic diagnostic;
    diagnostic.severity = Severity::warning;
    diagnostic.code = "model-file-duplicated";
    diagnostic.file = seen_.models[later].file;
    // Holds the earlier file's name exactly as recorded, not in its shown form: undrawnModels
    // compares this value with file names, so that the replaced file is not reported a second time
    // as undrawn.
    diagnostic.value = seen_.models[earlier].file;
    diagnostic.message = "this file defines the same " +
                         countText(names.size(), "label", "labels") + " as " + first +
                         ", and nothing else: the plug-in reads it later (model files in name "
                         "order, names compared in upper case) and keeps its records for every "
                         "one of them, so nothing of " +
                         first + " is drawn; a copy of that file? keep only one of the two";
    out_.push_back(std::move(diagnostic));
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i)
      list += (i ? ", " : "") + quoted(readableText(names[i]));
    Diagnostic note;
    note.severity = Severity::note;
    note.code = "label-redefined";
    note.file = seen_.models[later].file;
    note.underPrevious = true;
    note.message = "the " + countText(names.size(), "label", "labels") + " that " + copy +
                   " takes over: " + list;
    out_.push_back(std::move(note));
  }

  void slotFile() {
    if (!seen_.slotFile) return;
    Diagnostic diagnostic;
    diagnostic.file = *seen_.slotFile;
    if (seen_.slotOpened) {
      const IniFileSeen* file = seen_.iniFile(*seen_.slotFile);
      // A file that has any entry or header is not treated as empty, even if no slot line came of
      // it; its lines are judged by slotLines.
      if (file == nullptr || !file->entries.empty() || !file->headers.empty()) return;
      // The parsed record looks the same for a file of zero bytes and one with only comments, so
      // the bytes are read again to choose the wording.
      const std::optional<std::string> bytes = readFileText(seen_.slotPath, "rb");
      diagnostic.code = "slot-file-empty";
      diagnostic.message =
          std::string("the slot file ") +
          (bytes && bytes->empty() ? "is empty" : "holds only blank lines and comments") +
          ", so no slot gets a node and nothing of the model files is drawn: write one line "
          "SLOT=LABEL for each slot, such as 0=tovik_root";
      out_.push_back(std::move(diagnostic));
    } else {
      diagnostic.code = "slot-file-missing";
      diagnostic.message = "the slot file " + cannotOpen(seen_.slotPath) +
                           ", so no slot gets a node and nothing of the model files is drawn";
      out_.push_back(std::move(diagnostic));
      addedExtensionNotes(seen_.slotPath);
    }
    // Without slot lines every section that poses nothing has this one cause, so all its slots are
    // passed on at once, and unassignedSlots finds them handled.
    std::vector<int32_t> slots;
    for (const auto& [slot, sections] : posingNothing_) slots.push_back(slot);
    sectionsNote(slots);
  }

  // Only labels of the same kind as the one a slot line wants: those of tree nodes.
  std::optional<std::string> nearestLabel(const std::string& label) const {
    std::vector<std::string> nodes;
    for (const auto& [name, seen] : facts_.labels) {
      if (facts_.isTreeNode(seen.address)) nodes.push_back(name);
    }
    return nearestName(label, nodes);
  }

  // Goes through the slot lines twice: first each line by itself for its label, then the lines
  // grouped by slot for repeats. A line can therefore appear in both an error and a repeat
  // warning.
  void slotLines() {
    const std::string file = seen_.slotFile.value_or("");
    std::map<int32_t, std::vector<const SlotLineSeen*>> bySlot;
    for (std::size_t i = 0; i < seen_.slotLines.size(); ++i) {
      const SlotLineSeen& line = seen_.slotLines[i];
      bySlot[line.slot].push_back(&line);
      const std::string where = "slot " + std::to_string(line.slot);
      if (line.node == nullptr) {
        // Already listed in the note under a faulty model file; the index is the one modelFiles
        // stored.
        if (undefinedTold_.count(i) != 0) continue;
        std::string message = where + ": no model file defines the label " +
                              quoted(readableText(line.label)) + ", so the slot has no node";
        // An exact match in an unread file explains more than a similar name, so it is tried
        // before the nearest label; the remark about exact matching is left for when neither
        // helps.
        if (const auto unread = unreadLabels_.find(line.label); unread != unreadLabels_.end()) {
          message += ": " + readableText(shownPath(unread->second)) +
                     " defines it, but the plug-in does not read that file (its name does not "
                     "end in \".qv2mdl\")";
        } else if (const auto nearest = nearestLabel(line.label)) {
          message += ": did you mean " + quoted(readableText(*nearest)) + "?";
        } else {
          message += " (labels match exactly: letter case and spaces count)";
        }
        out_.push_back(iniDiagnostic(Severity::error, "label-undefined", file, line.line,
                                     std::string(), line.key, line.label, message));
        // Pushed straight after the error so that the sections left without a node hang under this
        // line.
        sectionsNote({line.slot});
      } else if (!facts_.isTreeNode(line.node)) {
        out_.push_back(iniDiagnostic(
            Severity::error, "label-not-a-node", file, line.line, std::string(), line.key,
            line.label,
            where + ": the label " + quoted(readableText(line.label)) + " names " +
                facts_.where(line.node) +
                ", which is not a node of any model file's tree: label a node instead"));
      }
    }
    // The lines of each slot are in the order they were recorded, and the last one stands, the
    // same choice as slotLine makes for the pose findings. If the keys "07" and "7" both read as
    // slot 7, '0' sorts before '7', so "07" is reported and "7" stands.
    for (const auto& [slot, lines] : bySlot) {
      if (lines.size() < 2) continue;
      const SlotLineSeen& standing = *lines.back();
      for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const SlotLineSeen& ignored = *lines[i];
        out_.push_back(iniDiagnostic(
            Severity::warning, "slot-repeated", file, ignored.line, std::string(), ignored.key,
            ignored.label,
            "the key " + quoted(readableText(ignored.key)) + " and the key " +
                quoted(readableText(standing.key)) +
                (standing.line ? " (line " + std::to_string(*standing.line) + ")" : "") +
                " both give slot " + std::to_string(slot) +
                "; the plug-in applies keys in byte "
                "order, so " +
                quoted(readableText(standing.label)) + " stands"));
      }
    }
  }

  void animationLists() {
    for (const TableSeen* table : {&seen_.standard, &seen_.metal}) {
      // A table with no list file named has nothing to report, and one whose list opened is
      // covered by the findings on its sections.
      if (!table->listFile || table->listOpened) continue;
      Diagnostic diagnostic;
      diagnostic.code = "animation-list-missing";
      diagnostic.file = *table->listFile;
      const std::string& path = table->listPath;
      diagnostic.message = std::string("the ") + table->name + " animation list " +
                           cannotOpen(path) + ", so every entry of the " + table->name +
                           " table stays empty";
      out_.push_back(std::move(diagnostic));
      addedExtensionNotes(path);
    }
  }

  void motionFiles() {
    // Sections are grouped by motion file, so a file that ten sections share gives one finding
    // with ten sections in it. `order` keeps the files in order of first use, which the maps would
    // lose by sorting.
    std::map<std::string, std::vector<SectionRef>> byFile;
    std::map<std::string, const MotionSeen*> motionOf;
    std::vector<std::string> order;
    for (const TableSeen* table : {&seen_.standard, &seen_.metal}) {
      for (int i = 0; i < tovik::kAnimationCount; ++i) {
        const auto& index = table->motion[static_cast<std::size_t>(i)];
        if (!index) continue;
        const MotionSeen& motion = seen_.motions[*index];
        // A reader that holds a motion succeeded; only failures are collected.
        if (motion.reader->motion != nullptr) continue;
        if (byFile.count(motion.file) == 0) order.push_back(motion.file);
        byFile[motion.file].push_back(SectionRef{table, i});
        motionOf[motion.file] = &motion;
      }
    }
    for (const std::string& file : order) {
      const std::vector<SectionRef>& sections = byFile[file];
      const MotionSeen& motion = *motionOf[file];
      const tovik::MotionFileReader& reader = *motion.reader;
      const std::string without = countText(sections.size(), "section has", "sections have") +
                                  " no motion: " + sectionsText(sections);
      if (reader.problem == tovik::MotionFileReader::Problem::cannotOpen) {
        // A section without an Animation key names the file ".qvanim" of the folder.
        const std::optional<std::string> named = sectionValue(sections.front(), "Animation");
        // The plug-in appends the extension itself, so Animation=walk.qvanim makes it open
        // "walk.qvanim.qvanim". This case gets its own code and advice.
        const bool repeated = named && endsWithMotionExtension(*named);
        std::string message =
            (named ? std::string("the motion file ")
                   : std::string("no Animation key names a motion, so the plug-in opens ")) +
            readableText(shownPath(file)) + (named ? " " : ", which ") + cannotOpen(motion.path) +
            ", so " + without;
        // A suggestion needs a name to start from, and a repeated extension already has its
        // explanation. Names are compared without the extension, the form in which the key is
        // written.
        if (named && !repeated) {
          // A slip in the name: a motion file of a name near it is in the folder.
          if (const auto nearest = nearestName(*named, stemsBeside(motion.path, ".qvanim"))) {
            message += ": did you mean Animation=" + readableText(*nearest) + " (" +
                       readableText(*nearest) + ".qvanim is in the folder)?";
          }
        }
        // Replaces the message built above rather than adding to it, because the cure is in the
        // key and not in the folder.
        if (repeated) {
          message = "Animation=" + readableText(*named) +
                    " ends in \".qvanim\", which the plug-in adds itself: it opens " +
                    readableText(shownPath(file)) + ", which " + cannotOpen(motion.path) + ", so " +
                    without + ": write the name without the extension";
        }
        out_.push_back(atSection(Severity::error,
                                 repeated ? "motion-extension-repeated" : "motion-missing",
                                 sections.front(), "Animation", message));
        addedExtensionNotes(motion.path);
        continue;
      }
      // From here on the file could be opened but its content was refused, so the finding is
      // placed in the motion file, with the byte offset, rather than at a section of the list.
      const std::string reason = tovik::MotionFileReader::describe(reader.problem);
      const std::string found = motionRejectionDetail(motion.path, reader.problem);
      Diagnostic diagnostic;
      diagnostic.code = "motion-rejected";
      diagnostic.file = file;
      diagnostic.offset = reader.problemOffset;
      if (!found.empty()) diagnostic.value = found;
      diagnostic.message = "the motion file was rejected: " +
                           (found.empty() ? reason : found + " (" + reason + ")") + ", so " +
                           without;
      out_.push_back(std::move(diagnostic));
    }
  }

  void unassignedSlots() {
    for (const auto& [slot, sections] : posingNothing_) {
      // Slots that sectionsNote has marked were told under their cause. For those left over the
      // finding is an error of its own, placed at the first section that needs the slot.
      if (handledSlots_.count(slot) != 0) continue;
      out_.push_back(atSection(Severity::error, "no-node-for-model-slot", sections.front(), "Model",
                               "Model slot " + std::to_string(slot) +
                                   " has no node (no line of tovikmdl.ini assigns " + "it), so " +
                                   countText(sections.size(), "section poses", "sections pose") +
                                   " nothing: " + sectionsText(sections)));
    }
  }

  void jiggleNode() {
    // The slot is tested before its node is asked for, as slotNode does for the pose findings.
    if (!tovik::ModelSlotMap::contains(kJiggleSlot)) return;
    const tovik::ObjectNode* node = tovik::ModelSlotMap::node(kJiggleSlot);
    if (node == nullptr || !facts_.isTreeNode(node)) return;  // told with its slot line
    std::optional<int> line;
    std::optional<std::string> key;
    std::optional<std::string> label;
    // There is no break on purpose of the result: the last matching line overwrites earlier ones,
    // and the last line is the one that stands.
    for (const SlotLineSeen& slotLine : seen_.slotLines) {
      if (slotLine.slot != kJiggleSlot) continue;
      line = slotLine.line;
      key = slotLine.key;
      label = slotLine.label;
    }
    std::string message;
    // This test must stay first, since the next branch passes the child on and names it in the
    // message.
    if (node->child == nullptr) {
      message = "slot 21: its node has no child, so nothing jiggles";
    } else if (!tovik::isJiggleSource(node->child)) {
      message = "slot 21: the first child of its node (" + facts_.where(node->child) +
                ") has no chunk model whose vertex list is one chunk of 24-byte vertices (or the "
                "end word alone), so nothing jiggles";
    } else {
      return;
    }
    out_.push_back(iniDiagnostic(Severity::error, "jiggle-node-unusable",
                                 seen_.slotFile.value_or(""), line, std::string(), key, label,
                                 message));
  }

  // Adds a finding only when the start-up ended as "stopped" with an error text. The place comes
  // from the last number site the observer recorded; without one the error is told with no file or
  // line.
  void numberError() {
    if (end_.outcome != "stopped" || !end_.error) return;
    const std::string quotedError = "(\"" + *end_.error + "\")";
    const std::string stops =
        ": the plug-in stops its start-up at this value and patches nothing, so the game runs "
        "unchanged";
    if (!seen_.lastSite) {
      Diagnostic diagnostic;
      diagnostic.code = "number-error";
      diagnostic.message = "a number could not be read " + quotedError + stops;
      out_.push_back(std::move(diagnostic));
      return;
    }
    const NumberSite& site = *seen_.lastSite;
    // In the slot file the number is the key, so the message quotes the key; in any other file it
    // is the value, shown as key=value with its group.
    const bool slotKey = seen_.slotFile && site.file == *seen_.slotFile;
    // The two kinds of failure are told apart by the wording of the error text alone: if the text
    // lacks "out of range", the message says that the value is not a number.
    const bool range = end_.error->find("out of range") != std::string::npos;
    std::string message;
    if (slotKey) {
      message = "the key " + quoted(readableText(site.key)) +
                (range ? " is a slot number out of the 32-bit range " : " is not a slot number ") +
                quotedError + stops +
                (range ? "" : "; every line before the first header must begin with a slot number");
    } else {
      message = site.key + "=" + readableText(site.value) +
                (range ? " is out of range " : " is not a number ") + quotedError + " in " +
                groupText(site.group) + stops;
    }
    out_.push_back(iniDiagnostic(Severity::error, "number-error", site.file, site.line, site.group,
                                 site.key, site.value, message));
  }

  const StartupFacts& facts_;
  const CheckObserver& seen_;
  const StartupEnd& end_;
  std::vector<Diagnostic>& out_;
  // Filled by the constructor and only read afterwards. Being sorted by slot, it makes
  // unassignedSlots report in rising slot order.
  std::map<int32_t, std::vector<SectionRef>> posingNothing_;  // sections by Model slot
  std::set<int32_t> handledSlots_;                            // slots told under a cause
  std::map<std::string, std::string> unreadLabels_;  // label -> a model file the scan passes by
  std::set<std::size_t> undefinedTold_;                       // slot lines told under a file
};

}  // namespace

// Appends to `out` without clearing it. The Finder lives for this one call, so the references it
// holds stay valid throughout.
void findStartupDiagnostics(const StartupFacts& facts, const StartupEnd& end,
                            std::vector<Diagnostic>& out) {
  Finder(facts, end, out).run();
}

}  // namespace qvkit
