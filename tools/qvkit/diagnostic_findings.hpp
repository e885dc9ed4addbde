// The three groups of findings that findDiagnostics puts together, one file each.
#pragma once

#include <vector>

#include "tools/qvkit/diagnostics.hpp"

namespace qvkit {

// The folder and its names: a missing folder, a path to system/ itself, no model file, names
// that differ only by letter case, names outside printable ASCII.
void findFolderDiagnostics(const StartupFacts& facts, const StartupEnd& end,
                           std::vector<Diagnostic>& out);

// What the plug-in reads other than as written in its INI files: repeated keys and headers,
// keys and sections that nothing reads, numbers with ignored text, underflows, adjusted values.
void findIniDiagnostics(const StartupFacts& facts, std::vector<Diagnostic>& out);

// What the start-up built wrong: rejected files with what they caused, labels, slots, motions,
// the jiggle's node, and the number error that stopped the start-up.
void findStartupDiagnostics(const StartupFacts& facts, const StartupEnd& end,
                            std::vector<Diagnostic>& out);

// How the entries play: an animation list that is empty or has no section [0], a speed that
// holds the frame, a NextAnimation that names no entry.
void findListDiagnostics(const StartupFacts& facts, std::vector<Diagnostic>& out);

// Slots whose nodes are there but drawn or read amiss: an extra model (26, 14, 13) without the
// slot whose node's matrix places it (23, 12, 11; 13 also needs 14), and a foot (15, 16) whose z
// axis, which the game reads as the foot's direction, points up or down at rest; and a model
// file whose models lie in no tree that an entry or an extra-model slot draws.
void findSlotPoseDiagnostics(const StartupFacts& facts, std::vector<Diagnostic>& out);

// What only the INI files' bytes show: a byte-order mark and the grammar's traps. Explained
// findings already in `out` are removed; these go before the rest.
void findIniTextDiagnostics(const StartupFacts& facts, std::vector<Diagnostic>& out);

// A diagnostic at an INI entry or header.
Diagnostic iniDiagnostic(Severity severity, const char* code, const std::string& file,
                         std::optional<int> line, std::optional<std::string> group,
                         std::optional<std::string> key, std::optional<std::string> value,
                         std::string message);

// "section [5]", "the root group" for messages.
std::string groupText(const std::string& group);

}  // namespace qvkit
