// Findings about the folder and the names in it. The folders are listed and names resolved
// through the platform layer, as the plug-in's own start-up finds them.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "os/paths.hpp"
#include "platform/file_system.hpp"
#include "tools/qvkit/diagnostic_findings.hpp"
#include "tools/qvkit/report_values.hpp"
#include "tools/qvkit/shown_path.hpp"

namespace qvkit {
namespace {

// The cast to unsigned char matters: std::toupper is undefined for negative values, which bytes
// from 0x80 become where char is signed.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Severity and file keep the defaults of Diagnostic; the checks on names set both on the result
// before they store it.
Diagnostic folderDiagnostic(const char* code, std::string message) {
  Diagnostic diagnostic;
  diagnostic.code = code;
  diagnostic.message = std::move(message);
  return diagnostic;
}

// The folder's last components, without trailing separators.
std::vector<std::string> lastComponents(const std::string& folder) {
  // An empty part is never stored, so doubled, leading and trailing separators vanish:
  // "qv//system/" gives "qv" and "system".
  std::vector<std::string> parts;
  std::string part;
  for (const char c : folder) {
    if (c == '/' || c == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// The part of `folder` before its last `count` components.
std::string parentOf(const std::string& folder, std::size_t count) {
  // Each round strips trailing separators and then cuts the last component. "qv/system/tovikmdl/"
  // with a count of 2 becomes "qv/system" and then "qv"; "system" with a count of 1 has no
  // separator left, so the result is ".", the current folder.
  std::string rest = folder;
  for (std::size_t i = 0; i < count; ++i) {
    while (!rest.empty() && (rest.back() == '/' || rest.back() == '\\')) rest.pop_back();
    const auto separator = rest.find_last_of("/\\");
    rest = separator == std::string::npos ? std::string() : rest.substr(0, separator);
  }
  return rest.empty() ? std::string(".") : rest;
}

bool exists(const std::string& path) { return !tovik::platform::storedName(path).empty(); }

// Adds at most one finding, and only when the start-up ended for lack of model files. The causes
// are tried from the outermost inwards, and each return keeps a later, less exact explanation from
// being added to an earlier one.
void findMissingFolder(const StartupFacts& facts, const StartupEnd& end,
                       std::vector<Diagnostic>& out) {
  if (end.outcome != "no model files") return;
  // The folder as the user named it: on Windows the start-up's form may be the short one.
  const std::string& folder = facts.seen.shownFolder();
  const std::filesystem::path given = tovik::os::pathOf(folder);
  std::error_code error;
  // The overload with an error_code does not throw: a query that fails counts as "not a folder"
  // and still ends in a finding.
  if (!std::filesystem::is_directory(given, error)) {
    const bool missing = !std::filesystem::exists(given, error);
    out.push_back(folderDiagnostic(
        "folder-missing", shownPath(folder) + (missing ? " does not exist" : " is not a folder") +
                              ": give the plug-in folder, the one that holds " +
                              shownPath("system/")));
    return;
  }
  const std::vector<std::string> parts = lastComponents(folder);
  // Counts from the end, 0 being the last component; the size test covers paths with fewer
  // components. Only the component is upper-cased, so `name` has to be given in capitals.
  const auto named = [&](std::size_t fromEnd, const char* name) {
    return parts.size() > fromEnd && upper(parts[parts.size() - 1 - fromEnd]) == name;
  };
  // The number of components to drop from `folder` to reach the one that holds system/: 1 for
  // "qv/system", 2 for "qv/system/tovikmdl", where both suggest "qv". It stays 0 when the path
  // does not end in either way.
  std::size_t below = 0;
  if (named(0, "SYSTEM")) {
    below = 1;
  } else if (named(1, "SYSTEM") &&
             (named(0, "TOVIKMDL") || named(0, "TOVIKMTN") || named(0, "METALTOVIKMTN"))) {
    below = 2;
  }
  if (below != 0) {
    out.push_back(folderDiagnostic(
        "folder-is-system", shownPath(folder) + " names " +
                                (below == 1 ? shownPath("system/") + " itself"
                                            : "a folder of " + shownPath("system/")) +
                                ": give the folder that holds " + shownPath("system/") +
                                ", as in qvkit check " + shownPath(parentOf(folder, below))));
    return;
  }
  std::string message;
  // The outer folder is tested before the inner one, so the message names the first level that is
  // missing. When both exist, the outcome checked at the top leaves the lack of model files as the
  // reason.
  if (!exists(folder + "\\system")) {
    message = "the folder holds no " + shownPath("system/") + " folder";
  } else if (!exists(folder + "\\system\\tovikmdl")) {
    message = "the folder holds no " + shownPath("system/tovikmdl/") + " folder";
  } else {
    message = shownPath("system/tovikmdl/") + " holds no *.qv2mdl file";
  }
  out.push_back(folderDiagnostic(
      "no-model-files", message + ", so the plug-in does nothing at all: the game runs unchanged"));
}

// Names in one folder that differ only by letter case: the plug-in finds names without regard
// to case, as Windows does, so only one of them is ever opened.
// With `only`, just the names that are that name in some case.
void findCaseClashes(const std::string& folder, const std::string& relativeFolder,
                     std::vector<Diagnostic>& out, const char* only = nullptr) {
  // Spellings of one name share an upper-case key: "Idle.mtn" and "idle.MTN" both go under
  // "IDLE.MTN". `folder` must end in a separator, since the pattern and the names are appended to
  // it directly, and `only` must be in capitals to equal a key.
  std::map<std::string, std::vector<std::string>> byUpper;
  tovik::platform::forEachMatchingEntry(folder + "*", [&](const std::string& name) {
    if (name == "." || name == "..") return;
    if (only == nullptr || upper(name) == only) byUpper[upper(name)].push_back(name);
  });
  for (auto& [key, names] : byUpper) {
    if (names.size() < 2) continue;
    // Sorted so that the message does not depend on the order in which the folder was listed.
    std::sort(names.begin(), names.end());
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
      list += (i ? ", " : "") + quoted(readableText(names[i]));
    }
    // The platform layer is asked which spelling it resolves to, so the finding names that file
    // and not simply the first in sort order.
    const std::string opened = tovik::platform::storedName(folder + names[0]);
    Diagnostic diagnostic = folderDiagnostic(
        "name-case-clash", "names that differ only by letter case: " + list +
                               "; Windows keeps only one such name in a folder, and the plug-in "
                               "opens " +
                               quoted(readableText(opened)) + " for every spelling");
    diagnostic.severity = Severity::warning;
    diagnostic.file = relativeFolder + opened;
    out.push_back(std::move(diagnostic));
  }
}

bool printableAscii(const std::string& text) {
  // Bytes from 0x80 fail either way: where char is signed they are negative and below 0x20, where
  // it is unsigned they are above 0x7e.
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

}  // namespace

// Adds its findings to `out` in a fixed order: the folder as a whole, clashes from the outer
// folder inwards, then names outside ASCII. At the top level only spellings of "system" are
// compared; in the folders below it, every name is.
void findFolderDiagnostics(const StartupFacts& facts, const StartupEnd& end,
                           std::vector<Diagnostic>& out) {
  findMissingFolder(facts, end, out);
  const std::string& folder = facts.seen.folder();
  findCaseClashes(folder + "\\", "", out, "SYSTEM");
  findCaseClashes(folder + "\\system\\", "system/", out);
  findCaseClashes(folder + "\\system\\tovikmdl\\", "system/tovikmdl/", out);
  findCaseClashes(folder + "\\system\\tovikmtn\\", "system/tovikmtn/", out);
  findCaseClashes(folder + "\\system\\metaltovikmtn\\", "system/metaltovikmtn/", out);

  // A set, because several models or motions may come from one file: each name is told once, in
  // byte order.
  std::set<std::string> names;
  for (const ModelFileSeen& model : facts.seen.models) names.insert(model.file);
  for (const MotionSeen& motion : facts.seen.motions) names.insert(motion.file);
  for (const std::string& name : names) {
    if (printableAscii(name)) continue;
    Diagnostic diagnostic = folderDiagnostic(
        "name-not-ascii",
        "the name holds bytes outside printable ASCII: the game opens files through the Windows "
        "ANSI functions, which read a name in the system's code page, so it may not find this "
        "file; use letters, digits and punctuation of ASCII only");
    diagnostic.severity = Severity::warning;
    diagnostic.file = name;
    out.push_back(std::move(diagnostic));
  }
}

}  // namespace qvkit
