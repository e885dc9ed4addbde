// The text report of `qvkit check`, printed from the JSON document so that both say the same.
// The diagnostics themselves go to standard error; the report ends with their count.
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tools/qvkit/check_report.hpp"
#include "tools/qvkit/report_values.hpp"
#include "tools/qvkit/shown_path.hpp"

namespace qvkit {
namespace {

using json = nlohmann::ordered_json;

// Needs an object with "file" and "offset", or null. A null offset marks a copy outside the data
// block, which has no place in the file to show.
std::string locationText(const json& location) {
  if (location.is_null()) return "no node";
  std::string text = shownPath(location["file"].get<std::string>());
  text += location["offset"].is_null() ? " (host-layout copy)"
                                       : " @ " + hexText(location["offset"].get<uint32_t>());
  return text;
}

// A value that the document holds as a string is printed as it stands; a number goes through
// floatText.
std::string numberText(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  return floatText(value.get<float>());
}

// "3-13, 15, 17-20"
std::string rangesText(const std::vector<std::size_t>& indices) {
  // Expects ascending indices. For {3, 4, 5, 8} the inner loop carries j from 0 to 2 and writes
  // "3-5"; i then moves to 3, where no neighbour follows, and writes "8", giving "3-5, 8". An
  // empty list gives an empty text.
  std::string text;
  for (std::size_t i = 0; i < indices.size();) {
    std::size_t j = i;
    while (j + 1 < indices.size() && indices[j + 1] == indices[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(indices[i]);
    if (j > i) {
      // Appended piece by piece: GCC 12 at -O3 sees a false overlap in "-" + to_string().
      text += '-';
      text += std::to_string(indices[j]);
    }
    i = j + 1;
  }
  return text;
}

// Prints one row for each entry that has its own data and gathers the others by index, so that
// long runs of copies or unfilled entries shrink to one line of ranges at the end. An entry's
// position in `entries` is its number.
void printTable(std::ostream& out, const char* title, const json& list, const json& entries) {
  out << "\n" << title;
  // A null list means the table's list was never reported, so `entries` is not looked at.
  if (list.is_null()) {
    out << ": not built\n";
    return;
  }
  out << " (" << shownPath(list["file"].get<std::string>())
      << (list["opened"].get<bool>() ? "" : ", cannot be opened") << ")\n";
  std::vector<std::size_t> copies;
  std::vector<std::size_t> unfilled;
  char line[512];
  // The widths here must match those of the row format below. They are minimums: a longer name
  // pushes the later columns to the right.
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
    // Slot 7 with a label "arm" reads "7 arm". Without a label, the object tells whether a node
    // exists at all: "7 (unlabelled)" or "7 (no node)". A missing slot shows as "-".
    std::string node = entry["slot"].is_null() ? "-" : std::to_string(entry["slot"].get<int>());
    node += " ";
    node += entry["label"].is_null() ? (entry["object"].is_null() ? "(no node)" : "(unlabelled)")
                                     : entry["label"].get<std::string>();
    std::string motion = "(none)";
    if (!entry["motion"].is_null()) {
      const json& m = entry["motion"];
      const std::string file = m["file"].get<std::string>();
      // Keeps what follows the last slash. Without a slash find_last_of gives npos, and npos + 1
      // wraps to 0, so the whole name is kept.
      motion = file.substr(file.find_last_of('/') + 1);
      if (!m["loaded"].get<bool>()) motion += " (not loaded)";
    }
    // The strings returned by numberText live until the end of this full expression, so their
    // c_str() pointers hold for the call.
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

// How the start-up ended; a number error with the place of its value.
void printStartup(std::ostream& out, const json& report) {
  // An outcome other than the two tested below is printed as the bare word. A stop may come
  // without a site, and a site without a line; each is then left out of the text.
  const std::string outcome = report["outcome"].get<std::string>();
  out << "Start-up: " << outcome;
  if (outcome == "stopped") {
    out << " by a number error: " << report["error"].get<std::string>();
    const json& site = report["errorSite"];
    if (!site.is_null()) {
      const std::string group = site["group"].get<std::string>();
      out << "\n  at " << shownPath(site["file"].get<std::string>());
      if (!site["line"].is_null()) out << ":" << site["line"].get<int>();
      out << ", " << (group.empty() ? std::string("root group") : "group [" + group + "]")
          << ", key " << quoted(site["key"].get<std::string>()) << ", value "
          << quoted(site["value"].get<std::string>());
    }
    out << "\n  The plug-in stops its start-up at that value: nothing after it is built and no "
           "code "
           "patch is written, so the game runs unchanged.";
  } else if (outcome == "no model files") {
    out << ": the plug-in finds no model file and does nothing at all";
  }
  out << "\n";
}

void printModels(std::ostream& out, const json& models) {
  out << "\nModel files (scan order)\n";
  if (models.empty()) out << "  (none)\n";
  for (const json& model : models) {
    out << "  " << shownPath(model["file"].get<std::string>()) << ": ";
    // Format 0 marks a file that was not loaded, and its "problem" is read without a null test, so
    // the document must give one for it. With another format, a problem means that part of the
    // file was loaded.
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
}

void printLabels(std::ostream& out, const json& labels) {
  if (labels.empty()) return;
  out << "\nLabels\n";
  for (const auto& [name, label] : labels.items()) {
    // The label object itself carries "file" and "offset", so it serves as the location. Its
    // "node" is a bool, unlike the "node" of a slot line, which is a location or null.
    out << "  " << quoted(name) << " " << locationText(label);
    if (!label["node"].get<bool>()) out << " (not a node)";
    for (const json& file : label["overrides"]) {
      out << ", overrides " << shownPath(file.get<std::string>());
    }
    out << "\n";
  }
}

// By slot number; lines that give one slot keep the order in which they were applied. Then
// the slots that only animation sections added.
void printSlots(std::ostream& out, const json& report) {
  if (report["slotFile"].is_null()) return;
  out << "\nSlots (" << shownPath(report["slotFile"]["file"].get<std::string>())
      << (report["slotFile"]["opened"].get<bool>() ? "" : ", cannot be opened") << ")\n";
  // Sorting pointers leaves the document as it is and copies no JSON.
  std::vector<const json*> lines;
  for (const json& line : report["slotLines"]) lines.push_back(&line);
  std::stable_sort(lines.begin(), lines.end(), [](const json* a, const json* b) {
    return (*a)["slot"].get<int32_t>() < (*b)["slot"].get<int32_t>();
  });
  for (const json* line : lines) {
    const int32_t slot = (*line)["slot"].get<int32_t>();
    const std::string key = (*line)["key"].get<std::string>();
    out << "  " << slot;
    // A key that is not just the number, such as "2l", is shown as written.
    if (key != std::to_string(slot)) out << " (key " << quoted(key) << ")";
    out << " = " << quoted((*line)["label"].get<std::string>()) << ": "
        << ((*line)["node"].is_null() ? "NO NODE" : "node " + locationText((*line)["node"]))
        << "\n";
  }
  std::vector<std::string> added;
  // Slots present in the final map but given by no line of the slot file are the added ones: with
  // lines for 1 and 2 and a map of 1, 2 and 9, only 9 is listed. The map's keys are strings, and
  // std::stoi throws on one that is not a number.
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

// The count of the diagnostics by severity: errors and warnings are problems, notes are not.
void printProblems(std::ostream& out, const json& diagnostics) {
  std::size_t counts[3] = {0, 0, 0};
  for (const json& diagnostic : diagnostics) {
    const std::string severity = diagnostic["severity"].get<std::string>();
    // Index 0 counts errors, 1 warnings, and 2 takes every other severity.
    ++counts[severity == "error" ? 0 : severity == "warning" ? 1 : 2];
  }
  out << "\nProblems: ";
  // Notes alone still print "none", followed by their count in parentheses and the pointer to
  // standard error.
  if (counts[0] + counts[1] == 0) {
    out << "none";
  } else {
    if (counts[0] != 0) out << countText(counts[0], "error", "errors");
    if (counts[0] != 0 && counts[1] != 0) out << ", ";
    if (counts[1] != 0) out << countText(counts[1], "warning", "warnings");
  }
  if (counts[2] != 0) out << " (" << countText(counts[2], "note", "notes") << ")";
  if (!diagnostics.empty()) out << ", listed on standard error";
  out << "\n";
}

}  // namespace

// Reads the members through operator[] on a const document, which needs each key to be present. A
// member newly read here must therefore also be written in the ReportUse::text form, which leaves
// out what this printer does not use.
void printCheckText(std::ostream& out, const json& report) {
  out << "Plug-in folder: " << shownPath(report["folder"].get<std::string>()) << "\n";
  printStartup(out, report);
  printModels(out, report["models"]);
  printLabels(out, report["labels"]);
  printSlots(out, report);
  printTable(out, "Standard table", report["animationLists"]["standard"],
             report["tables"]["standard"]);
  printTable(out, "Metal table", report["animationLists"]["metal"], report["tables"]["metal"]);
  printProblems(out, report["diagnostics"]);
}

}  // namespace qvkit
