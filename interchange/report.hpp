// Findings of an import or export: every refusal and every loss, with a stable code (listed in
// docs/qvkit.md) and the counts in its message.
#pragma once

#include <string>
#include <vector>

namespace tovik::interchange {

enum class Severity { error, warning, note };

struct Finding {
  Severity severity = Severity::error;
  std::string code;     // stable, lower case with dashes: "node-loop", "skin-weights"
  std::string message;  // what was found and what was done instead
};

struct Report {
  std::vector<Finding> findings;

  void error(std::string code, std::string message) {
    findings.push_back({Severity::error, std::move(code), std::move(message)});
  }
  void warning(std::string code, std::string message) {
    findings.push_back({Severity::warning, std::move(code), std::move(message)});
  }
  void note(std::string code, std::string message) {
    findings.push_back({Severity::note, std::move(code), std::move(message)});
  }
  // True when an error was found: nothing is written.
  bool refused() const {
    for (const Finding& finding : findings) {
      if (finding.severity == Severity::error) return true;
    }
    return false;
  }
  bool has(const std::string& code) const {
    for (const Finding& finding : findings) {
      if (finding.code == code) return true;
    }
    return false;
  }
};

const char* severityName(Severity severity);

}  // namespace tovik::interchange
