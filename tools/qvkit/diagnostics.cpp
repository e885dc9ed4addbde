#include "tools/qvkit/diagnostics.hpp"

#include <algorithm>
#include <functional>
#include <tuple>

#include "tools/qvkit/diagnostic_findings.hpp"
#include "tools/qvkit/report_values.hpp"
#include "tools/qvkit/shown_path.hpp"

namespace qvkit {

// An empty file name leaves the file unset, which sorts the finding with those of the folder
// itself. The offset stays unset and underPrevious false, so a caller that wants a note under a
// cause has to set the flag on the result.
Diagnostic iniDiagnostic(Severity severity, const char* code, const std::string& file,
                         std::optional<int> line, std::optional<std::string> group,
                         std::optional<std::string> key, std::optional<std::string> value,
                         std::string message) {
  Diagnostic diagnostic;
  diagnostic.severity = severity;
  diagnostic.code = code;
  if (!file.empty()) diagnostic.file = file;
  diagnostic.line = line;
  diagnostic.group = std::move(group);
  diagnostic.key = std::move(key);
  diagnostic.value = std::move(value);
  diagnostic.message = std::move(message);
  return diagnostic;
}

std::string groupText(const std::string& group) {
  return group.empty() ? std::string("the root group") : "section [" + readableText(group) + "]";
}

namespace {

const std::string kNoFile;

// Sorts the causes by place, each with the notes under it; a stable sort, so findings of one
// place keep the order in which they were found. The findings are moved into their order in
// place (a folder can have millions): each is sorted by the place of its cause, which keeps a
// cause's notes with it, since they follow it and share its place.
std::vector<Diagnostic> sortedByPlace(std::vector<Diagnostic> found) {
  std::vector<std::size_t> causeOf(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    causeOf[i] = found[i].underPrevious && i > 0 ? causeOf[i - 1] : i;
  }
  const auto place = [&](std::size_t i) {
    const Diagnostic& cause = found[causeOf[i]];
    const std::string& file = cause.file ? *cause.file : kNoFile;
    return std::make_tuple(cause.file.has_value(), std::cref(file),
                           cause.line.value_or(0), cause.offset.value_or(0));
  };
  std::vector<std::size_t> order(found.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return place(a) < place(b); });
  causeOf.clear();
  causeOf.shrink_to_fit();
  // Position i takes the finding order[i]: each cycle of the permutation is followed once.
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    Diagnostic held = std::move(found[start]);
    std::size_t at = start;
    while (order[at] != start) {
      const std::size_t from = order[at];
      found[at] = std::move(found[from]);
      order[at] = at;
      at = from;
    }
    found[at] = std::move(held);
    order[at] = at;
  }
  return found;
}

}  // namespace

std::vector<Diagnostic> findDiagnostics(const StartupFacts& facts, const StartupEnd& end) {
  std::vector<Diagnostic> diagnostics;
  findFolderDiagnostics(facts, end, diagnostics);
  findStartupDiagnostics(facts, end, diagnostics);
  findListDiagnostics(facts, diagnostics);
  findSlotPoseDiagnostics(facts, diagnostics);
  findIniDiagnostics(facts, diagnostics);
  findIniTextDiagnostics(facts, diagnostics);
  // A value as written may hold any byte: the message shows each one a terminal would act on.
  for (Diagnostic& diagnostic : diagnostics) diagnostic.message = visibleText(diagnostic.message);
  return sortedByPlace(std::move(diagnostics));
}

std::string humanForm(const Diagnostic& diagnostic, const std::string& folder) {
  std::string place = folder;
  if (diagnostic.file) {
    // No separator is added after an existing one, nor after an empty folder name, where it would
    // turn a relative path into an absolute one.
    if (!place.empty() && place.back() != '/' && place.back() != '\\') place += '/';
    place += *diagnostic.file;
  }
  place = shownPath(std::move(place));
  if (diagnostic.line) {
    // Appended piece by piece: GCC 12 at -O3 sees a false overlap in ":" + to_string().
    place += ':';
    place += std::to_string(*diagnostic.line);
  }
  std::string text = (place.empty() ? std::string() : visibleText(readableText(place)) + ": ") +
                     severityName(diagnostic.severity) + ": " + diagnostic.message;
  if (diagnostic.offset) text += " (offset " + hexText(*diagnostic.offset) + ")";
  return text + " [" + diagnostic.code + "]";
}

nlohmann::ordered_json diagnosticJson(const Diagnostic& diagnostic) {
  using json = nlohmann::ordered_json;
  // A missing value becomes null instead of being left out, so each diagnostic in the document has
  // the same members.
  const auto optionalText = [](const std::optional<std::string>& text) {
    return text ? json(readableText(*text)) : json(nullptr);
  };
  return {{"severity", severityName(diagnostic.severity)},
          {"code", diagnostic.code},
          {"file", optionalText(diagnostic.file)},
          {"line", diagnostic.line ? json(*diagnostic.line) : json(nullptr)},
          {"offset", diagnostic.offset ? json(*diagnostic.offset) : json(nullptr)},
          {"group", optionalText(diagnostic.group)},
          {"key", optionalText(diagnostic.key)},
          {"value", optionalText(diagnostic.value)},
          {"message", readableText(diagnostic.message)}};
}

}  // namespace qvkit
