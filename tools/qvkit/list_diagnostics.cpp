// Findings about how the entries of the two tables play, as the reference host plays them: an
// entry plays at its AnimationSpeed (0 or below holds the frame), loops when its stored
// Property is 4 and otherwise goes on to its NextAnimation, and stays on its last frame when
// that names no entry.
#include <algorithm>
#include <cmath>
#include <string>

#include "catalogue/animation_table.hpp"
#include "conventions/playback.hpp"
#include "tools/qvkit/diagnostic_findings.hpp"
#include "tools/qvkit/file_probe.hpp"
#include "tools/qvkit/report_values.hpp"

namespace qvkit {
namespace {

using refhost::kLoopingProperty;
const std::string kByteOrderMark = "\xef\xbb\xbf";

bool onlyBlankOrComment(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const char first = at < end ? text[at] : '\n';
    // A line that ends before its first byte holds nothing.
    if (first != '\n' && first != '\r' && first != ';' && first != '\0') return false;
    at = end + 1;
  }
  return true;
}

// Whether the list holds nothing at all (then it is told so, and nothing else about it).
bool findEmptyList(const TableSeen& table, const IniFileSeen& list, std::vector<Diagnostic>& out) {
  const std::optional<std::string> text = readFileText(list.path, "rb");
  const bool empty = text && text->empty();
  const bool blank = text && onlyBlankOrComment(*text);
  if (!empty && !blank) return false;
  out.push_back(iniDiagnostic(
      Severity::error, "animation-list-empty", list.file, std::nullopt, std::nullopt, std::nullopt,
      std::nullopt,
      std::string("the ") + table.name + " animation list " +
          (empty ? "is empty" : "holds no section, only blank lines and comments") +
          ", so every entry of the " + table.name +
          " table stays empty and nothing of it plays: write sections [0] to [146], each with "
          "the keys Animation, Model, Property, NextAnimation, TransitionSpeed and "
          "AnimationSpeed"));
  return true;
}

void findMissingSectionZero(const TableSeen& table, const IniFileSeen& list,
                            std::vector<Diagnostic>& out) {
  if (list.headerLine("0")) return;
  // A byte-order mark before "[0]" makes the header a key; that finding tells it.
  if (!list.entries.empty() && list.entries.front().line == 1 &&
      list.entries.front().key.rfind(kByteOrderMark + "[", 0) == 0) {
    return;
  }
  std::size_t copies = 0;
  for (int i = 1; i < tovik::kAnimationCount; ++i) {
    copies += table.source[static_cast<std::size_t>(i)] == EntrySource::copy ? 1 : 0;
  }
  std::string first;
  if (!list.headers.empty()) {
    first = " (the first header is [" + readableText(list.headers.front().name) + "] on line " +
            std::to_string(list.headers.front().line) + ")";
  }
  out.push_back(iniDiagnostic(
      Severity::error, "section-0-missing", list.file, std::nullopt, std::string("0"), std::nullopt,
      std::nullopt,
      std::string("there is no section [0]") + first + ": entry 0 of the " + table.name +
          " table stays empty, and each of the " + countText(copies, "entry", "entries") +
          " without a section of its own copies it, so " +
          (copies == 1 ? "it plays" : "they play") + " nothing: write a section [0]"));
}

void findPlayback(const TableSeen& table, const tovik::AnimationEntry* entries,
                  const IniFileSeen& list, std::vector<Diagnostic>& out) {
  for (int i = 0; i < tovik::kAnimationCount; ++i) {
    const auto at = static_cast<std::size_t>(i);
    const tovik::AnimationEntry& entry = entries[i];
    // A copy of entry 0 plays as entry 0 does, which is told at section [0]; an entry without
    // a motion is told with its motion file.
    if (table.source[at] != EntrySource::section || entry.action == nullptr ||
        entry.action->motion == nullptr) {
      continue;
    }
    const std::string group = std::to_string(i);
    const auto lineOf = [&](const char* key) {
      const std::optional<int> line = list.lineOf(group, key);
      return line ? line : list.headerLine(group);
    };
    const std::string entryName = std::string(table.name) + " entry " + group;

    const float speed = entry.animationSpeed;
    if (!(speed > 0.0f) || !std::isfinite(speed)) {
      const std::optional<std::string> written = list.valueOf(group, "AnimationSpeed");
      std::string what = "the section has no AnimationSpeed key, so the speed is 0";
      if (written) {
        what = "AnimationSpeed=" + readableText(*written);
        if (*written != floatText(speed)) what += " is read as " + floatText(speed);
      }
      out.push_back(iniDiagnostic(
          Severity::warning, "animation-speed-holds", list.file, lineOf("AnimationSpeed"), group,
          std::string("AnimationSpeed"), written,
          what +
              ": a speed of 0 or below, or one that is not a number, holds the motion on "
              "its first frame, so " +
              entryName +
              " never plays: give the motion frames per tick (1 plays one motion frame a tick)"));
    }

    if (entry.property != kLoopingProperty && entry.nextAnimation >= tovik::kAnimationCount) {
      out.push_back(iniDiagnostic(
          Severity::error, "next-animation-outside", list.file, lineOf("NextAnimation"), group,
          std::string("NextAnimation"), list.valueOf(group, "NextAnimation"),
          "NextAnimation " + std::to_string(entry.nextAnimation) +
              " names no entry (the table has entries 0 to 146): the stored Property is " +
              std::to_string(entry.property) + ", not 4 (a loop), so " + entryName +
              " plays once and then goes on to NextAnimation; with no such entry the character "
              "holds the last frame for good: give a number from 0 to 146"));
    }
  }
}

}  // namespace

void findListDiagnostics(const StartupFacts& facts, std::vector<Diagnostic>& out) {
  const CheckObserver& seen = facts.seen;
  for (const TableSeen* table : {&seen.standard, &seen.metal}) {
    if (!table->listFile || !table->listOpened) continue;
    const IniFileSeen* list = seen.iniFile(*table->listFile);
    if (list == nullptr) continue;
    const tovik::AnimationEntry* entries =
        table == &seen.standard ? tovik::standardAnimationTable : tovik::metalAnimationTable;
    if (list->headers.empty() && list->entries.empty() && findEmptyList(*table, *list, out)) {
      continue;
    }
    findMissingSectionZero(*table, *list, out);
    findPlayback(*table, entries, *list, out);
  }
}

}  // namespace qvkit
