// The findings of `qvkit check`: each one a diagnostic (diagnostics/diagnostic.hpp) with its
// place (file relative to the plug-in folder, the 1-based line of an INI file or the offset in a
// binary file, the group and key) and the value as written, under a stable short code
// (docs/qvkit.md lists them). A note follows the diagnostic it belongs to: the consequences of
// one cause are told once, under it.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "diagnostics/diagnostic.hpp"
#include "tools/qvkit/check_observer.hpp"

namespace qvkit {

using tovik::diagnostics::Diagnostic;
using tovik::diagnostics::Severity;
using tovik::diagnostics::severityName;

// How the start-up ended, as the check command saw it.
struct StartupEnd {
  std::string outcome;               // "completed", "no model files" or "stopped"
  std::optional<std::string> error;  // the number error's message
};

// Every finding, sorted by file (the folder itself first), then line or offset, each cause
// followed by its notes; findings of one place keep the order of the start-up.
std::vector<Diagnostic> findDiagnostics(const StartupFacts& facts, const StartupEnd& end);

// "FILE:LINE: warning: message", "FILE: error: message (offset 0x1c)": compiler style, with FILE
// the plug-in folder joined to the diagnostic's file so that an editor can open it.
std::string humanForm(const Diagnostic& diagnostic, const std::string& folder);

// The diagnostic as the JSON report's "diagnostics" array holds it.
nlohmann::ordered_json diagnosticJson(const Diagnostic& diagnostic);

}  // namespace qvkit
