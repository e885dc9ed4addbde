#include "tools/qvkit/diagnostics.hpp"

#include <algorithm>
#include <tuple>

#include "tools/qvkit/diagnostic_findings.hpp"
#include "tools/qvkit/report_values.hpp"
#include "tools/qvkit/shown_path.hpp"

namespace qvkit {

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

// Sorts the causes by place, each with the notes under it; a stable sort, so findings of one
// place keep the order in which they were found.
std::vector<Diagnostic> sortedByPlace(std::vector<Diagnostic> found) {
  std::vector<std::vector<Diagnostic>> groups;
  for (Diagnostic& diagnostic : found) {
    if (!diagnostic.underPrevious || groups.empty()) groups.emplace_back();
    groups.back().push_back(std::move(diagnostic));
  }
  const auto place = [](const std::vector<Diagnostic>& group) {
    const Diagnostic& cause = group.front();
    return std::make_tuple(cause.file.has_value(), cause.file.value_or(""), cause.line.value_or(0),
                           cause.offset.value_or(0));
  };
  std::stable_sort(groups.begin(), groups.end(),
                   [&](const auto& a, const auto& b) { return place(a) < place(b); });
  std::vector<Diagnostic> sorted;
  sorted.reserve(found.size());
  for (auto& group : groups) {
    for (Diagnostic& diagnostic : group) sorted.push_back(std::move(diagnostic));
  }
  return sorted;
}

}  // namespace

std::vector<Diagnostic> findDiagnostics(const StartupFacts& facts, const StartupEnd& end) {
  std::vector<Diagnostic> diagnostics;
  findFolderDiagnostics(facts, end, diagnostics);
  findStartupDiagnostics(facts, end, diagnostics);
  findListDiagnostics(facts, diagnostics);
  findIniDiagnostics(facts, diagnostics);
  findIniTextDiagnostics(facts, diagnostics);
  // A value as written may hold any byte: the message shows each one a terminal would act on.
  for (Diagnostic& diagnostic : diagnostics) diagnostic.message = visibleText(diagnostic.message);
  return sortedByPlace(std::move(diagnostics));
}

std::string humanForm(const Diagnostic& diagnostic, const std::string& folder) {
  std::string place = folder;
  if (diagnostic.file) {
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
