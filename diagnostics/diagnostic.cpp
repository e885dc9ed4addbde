/*
 * Collects findings in the order they are added and answers questions about them by a linear
 * search.
 */
#include "diagnostics/diagnostic.hpp"

namespace tovik::diagnostics {

const char* severityName(Severity severity) {
  switch (severity) {
    case Severity::error:
      return "error";
    case Severity::warning:
      return "warning";
    case Severity::note:
      return "note";
  }
  // Reached only by a value that is none of the enumerators.
  return "error";
}

// Warnings and notes alone do not refuse, nor does an empty report.
bool Report::refused() const {
  for (const Diagnostic& finding : findings) {
    if (finding.severity == Severity::error) return true;
  }
  return false;
}

bool Report::has(const std::string& code) const {
  for (const Diagnostic& finding : findings) {
    if (finding.code == code) return true;
  }
  return false;
}

void Report::add(Severity severity, std::string code, std::string message) {
  // The place fields keep their defaults, so they stay empty.
  Diagnostic& finding = findings.emplace_back();
  finding.severity = severity;
  finding.code = std::move(code);
  finding.message = std::move(message);
}

}  // namespace tovik::diagnostics
