// The tools' one vocabulary of findings, shared by qvkit's check and the glTF interchange: each
// finding a severity, a stable code (lower case with dashes, "node-loop"; docs/qvkit.md lists
// them with an example) and a message saying what was found and what was done instead. A
// finding of `qvkit check` also has its place in the plug-in folder; an import's or export's
// finding is of the whole scene or folder, so its place stays empty and the caller names it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovik::diagnostics {

// An error refuses the input (nothing is written); a warning is a loss or a misreading the
// program went past; a note tells a consequence or a choice the program made.
enum class Severity { error, warning, note };

// "error", "warning", "note": as both the text and the JSON forms print it.
const char* severityName(Severity severity);

struct Diagnostic {
  Severity severity = Severity::error;
  std::string code;
  std::optional<std::string> file;  // relative to the plug-in folder; none for the folder itself
  std::optional<int> line;          // 1-based, in an INI file
  std::optional<uint32_t> offset;   // in a binary file
  std::optional<std::string> group;
  std::optional<std::string> key;
  std::optional<std::string> value;  // as written
  std::string message;
  // A note that tells a consequence of the diagnostic before it, and stays with it when the
  // diagnostics are sorted.
  bool underPrevious = false;
};

// The findings of one run, in the order they were found.
struct Report {
  std::vector<Diagnostic> findings;

  void error(std::string code, std::string message) {
    add(Severity::error, std::move(code), std::move(message));
  }
  void warning(std::string code, std::string message) {
    add(Severity::warning, std::move(code), std::move(message));
  }
  void note(std::string code, std::string message) {
    add(Severity::note, std::move(code), std::move(message));
  }
  // True when an error was found: nothing is written.
  bool refused() const;
  bool has(const std::string& code) const;

 private:
  void add(Severity severity, std::string code, std::string message);
};

}  // namespace tovik::diagnostics
