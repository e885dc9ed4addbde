// Findings that need the INI files' own bytes, not only what the plug-in's reader made of them:
// a byte-order mark, and the grammar's traps (a backslash escapes the next byte, "#" starts no
// comment, spaces before a ";" comment or around "=" stay in the text). Each file is read again,
// in text mode as the plug-in reads it.
#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "tools/qvkit/diagnostic_findings.hpp"
#include "tools/qvkit/file_probe.hpp"
#include "tools/qvkit/report_values.hpp"

namespace qvkit {
namespace {

// Reads INI files once more and reports, line by line, what the grammar makes of bytes that are
// easily misread. scan turns one line into a key, an optional value and the escapes met;
// TextFinder numbers the lines from 1, takes a byte-order mark off the first, and turns the scans
// into findings. Along the way it records which lines its findings explain. findIniTextDiagnostics
// then removes the key-unknown findings for those lines from the list it was given, so it has to
// run after they were added, and puts its own findings at the front.
const std::string kByteOrderMark = "\xef\xbb\xbf";

bool isSpace(char c) { return c == ' ' || c == '\t'; }

struct Escape {
  char byte;  // the byte after the backslash
};

// One physical line scanned as the plug-in's reader scans it.
struct ScannedLine {
  std::string key;
  std::optional<std::string> value;  // none when the line has no unescaped "="
  std::vector<Escape> escapes;
  bool comment = false;  // an unescaped ";" ends the line
  bool header = false;
  bool hash = false;  // the first byte that is not a space is "#"
};

// Returns nothing for a line that is empty or starts with a carriage return, ";" or a zero byte.
// Other lines are unescaped byte by byte until an unescaped ";", a carriage return, a zero byte or
// the end of the line.
std::optional<ScannedLine> scan(const std::string& bytes) {
  if (bytes.empty() || bytes[0] == '\r' || bytes[0] == ';' || bytes[0] == '\0') {
    return std::nullopt;
  }
  ScannedLine line;
  line.header = bytes[0] == '[';
  const std::size_t first = bytes.find_first_not_of(" \t");
  // Taken from the raw bytes, so a line that starts with an escaped "#" does not count.
  line.hash = first != std::string::npos && bytes[first] == '#';
  std::string text;
  std::optional<std::size_t> split;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    // A backslash as the last byte has nothing to escape and is kept as text. Otherwise the byte
    // after it is added here and skips the tests below, so an escaped ";" or "=" neither ends the
    // line nor splits it.
    if (c == '\\' && i + 1 < bytes.size()) {
      const char escaped = bytes[++i];
      line.escapes.push_back(Escape{escaped});
      text += escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped;
      continue;
    }
    if (c == '\r' || c == '\0') break;
    if (c == ';') {
      line.comment = true;
      break;
    }
    // split counts bytes of the unescaped text, not of the line: a\=b=c gives split 3, the key a=b
    // and the value c. Only the first unescaped "=" splits; later ones belong to the value.
    if (c == '=' && !split) split = text.size();
    text += c;
  }
  if (split) {
    line.key = text.substr(0, *split);
    line.value = text.substr(*split + 1);
  } else {
    line.key = text;
  }
  return line;
}

// Escapes that a maker writes on purpose: the bytes the grammar would otherwise act on.
bool deliberate(char byte) {
  return byte == ';' || byte == '=' || byte == '\\' || byte == '[' || byte == ']';
}

std::string escapeText(const Escape& escape) {
  const std::string written = std::string("\"\\") + escape.byte + "\"";
  if (escape.byte == 'n') return written + " is read as a line-feed byte";
  if (escape.byte == 'r') return written + " is read as a carriage-return byte";
  return written + " is read as " + quoted(std::string(1, escape.byte));
}

class TextFinder {
 public:
  // Keeps references to file and found and pointers into file.entries, so these must outlive the
  // finder and the entries must not move. try_emplace keeps the first entry when several share a
  // line.
  TextFinder(const IniFileSeen& file, bool slotFile, std::vector<Diagnostic>& found)
      : file_(file), slotFile_(slotFile), found_(found) {
    for (const IniEntrySeen& entry : file.entries) entryAt_.try_emplace(entry.line, &entry);
  }

  // The lines whose other findings this one explains (key-unknown there is then not told).
  std::set<int> explained;
  bool markBeforeHeader = false;

  void run(const std::string& text) {
    int number = 1;
    for (std::size_t at = 0; at <= text.size(); ++number) {
      // A last line without a newline ends at text.size(). Text that ends in a newline gives one
      // more, empty line, which scan rejects.
      const std::size_t end = std::min(text.find('\n', at), text.size());
      std::string bytes = text.substr(at, end - at);
      at = end + 1;
      if (number == 1 && bytes.rfind(kByteOrderMark, 0) == 0) {
        // The mark comes off before the scan, so the first line is checked for the other traps as
        // if it began after the mark.
        bytes.erase(0, kByteOrderMark.size());
        byteOrderMark(bytes);
      }
      if (const auto line = scan(bytes)) traps(number, *line);
      if (end == text.size()) break;
    }
  }

 private:
  // Takes group, key and value from the entry recorded at this line; a line without an entry gives
  // a finding with only the file and the line.
  Diagnostic at(Severity severity, const char* code, int line, std::string message) const {
    const auto entry = entryAt_.find(line);
    if (entry == entryAt_.end()) {
      return iniDiagnostic(severity, code, file_.file, line, std::nullopt, std::nullopt,
                           std::nullopt, std::move(message));
    }
    const IniEntrySeen& seen = *entry->second;
    return iniDiagnostic(severity, code, file_.file, line, seen.group, seen.key, seen.value,
                         std::move(message));
  }

  void byteOrderMark(const std::string& rest) {
    std::string consequence;
    const std::size_t close = rest.find(']');
    if (!slotFile_ && !rest.empty() && rest[0] == '[' && close != std::string::npos) {
      const std::string name = rest.substr(1, close - 1);
      std::size_t keys = 0;
      // One of the entries with an empty group is the header itself, read as a key, hence keys - 1
      // in the message. Three such entries are told as 2 keys and "them", two as 1 key and "it".
      for (const IniEntrySeen& entry : file_.entries) keys += entry.group.empty() ? 1 : 0;
      markBeforeHeader = true;
      consequence = "the header [" + name + "] is read as the key " +
                    quoted(kByteOrderMark + "[" + name + "]") + ", so section [" + name +
                    "] is missing and its " + countText(keys - 1, "key lands", "keys land") +
                    " before the first header, where nothing reads " + (keys == 2 ? "it" : "them");
      if (name == "0") {
        consequence += "; every entry without a section of its own copies the empty entry 0";
      }
    } else if (slotFile_) {
      // Without a "=", split is npos and substr gives the whole first line as the key.
      const std::size_t split = rest.find('=');
      consequence = "the first line's key is read as " +
                    quoted(kByteOrderMark + rest.substr(0, split)) +
                    ", which does not begin with a slot number";
    } else {
      consequence = "the first line is read with the mark before it";
    }
    found_.push_back(
        at(Severity::error, "file-starts-with-bom", 1,
           "the file starts with a UTF-8 byte-order mark (the bytes ef bb bf, which an editor "
           "writes when it saves \"UTF-8 with BOM\"), which the plug-in reads as part of the "
           "first line: " +
               consequence +
               ": save the file as UTF-8 without a byte-order mark (or as ANSI), with an editor "
               "that offers that encoding"));
    explained.insert(1);
  }

  // One line can give several findings: the backslash check never stops the later ones, while a
  // "#" line returns before the checks for spaces.
  void traps(int number, const ScannedLine& line) {
    std::vector<Escape> surprising;
    for (const Escape& escape : line.escapes) {
      if (!deliberate(escape.byte)) surprising.push_back(escape);
    }
    if (!surprising.empty()) {
      std::string list;
      // Lists at most three escapes; the text quoted after the list shows the effect of them all.
      for (std::size_t i = 0; i < surprising.size() && i < 3; ++i) {
        list += (i ? ", " : "") + escapeText(surprising[i]);
      }
      const std::string read = line.value ? "the value is read as " + quoted(*line.value)
                                          : "the line is read as " + quoted(line.key);
      found_.push_back(at(Severity::warning, "ini-backslash", number,
                          "a backslash escapes the byte after it: " + list + ", so " + read +
                              ": write \"\\\\\" for one backslash (or \"/\" between folders)"));
    }
    if (line.hash) {
      const std::string read =
          line.value ? "the key " + quoted(line.key) + " with the value " + quoted(*line.value)
                     : "the key " + quoted(line.key);
      found_.push_back(at(Severity::warning, "ini-hash-not-comment", number,
                          "\"#\" does not start a comment: the line is read as " + read +
                              (slotFile_ ? ", a slot line" : "") +
                              "; only \";\" starts a comment"));
      explained.insert(number);
      return;
    }
    if (line.header || !line.value) return;
    const std::string& key = line.key;
    const std::string& value = *line.value;
    // For "speed = 2" the key is "speed " and the value " 2", and the message suggests speed=2.
    // Only the sides next to "=" are trimmed: spaces at the end of the value are left to the check
    // below.
    if ((!key.empty() && isSpace(key.back())) || (!value.empty() && isSpace(value.front()))) {
      std::string trimmedKey = key;
      while (!trimmedKey.empty() && isSpace(trimmedKey.back())) trimmedKey.pop_back();
      const std::size_t start = value.find_first_not_of(" \t");
      const std::string trimmedValue = start == std::string::npos ? "" : value.substr(start);
      found_.push_back(at(Severity::warning, "ini-space-around-equals", number,
                          "spaces around \"=\" belong to the key and the value: the key is " +
                              quoted(key) + " and the value " + quoted(value) + "; write " +
                              trimmedKey + "=" + trimmedValue + " with no spaces"));
      explained.insert(number);
    }
    // This finding does not mark the line as explained, since spaces after the value leave the key
    // as it is.
    if (!value.empty() && isSpace(value.back())) {
      found_.push_back(at(
          Severity::warning, "ini-trailing-space", number,
          line.comment ? "the comment starts at \";\", and the spaces before it stay in the value: "
                         "it is read as " +
                             quoted(value) +
                             "; put the comment on a line of its own (or the \";\" right after "
                             "the value)"
                       : "the value ends in spaces, which are part of it: it is read as " +
                             quoted(value) + "; remove them"));
    }
  }

  const IniFileSeen& file_;
  bool slotFile_;
  std::vector<Diagnostic>& found_;
  std::map<int, const IniEntrySeen*> entryAt_;
};

}  // namespace

// found gathers the findings of all files and joins out only at the end, so the erase below
// touches just what earlier checks told. A file that cannot be read is skipped, and its
// key-unknown findings stay.
void findIniTextDiagnostics(const StartupFacts& facts, std::vector<Diagnostic>& out) {
  const CheckObserver& seen = facts.seen;
  std::vector<Diagnostic> found;
  for (const IniFileSeen& file : seen.iniFiles) {
    const std::optional<std::string> text = readFileText(file.path, "r");
    if (!text) continue;
    const bool slotFile = seen.slotFile && file.file == *seen.slotFile;
    TextFinder finder(file, slotFile, found);
    finder.run(*text);
    // What a trap explains is not told again as a key that nothing reads.
    out.erase(
        std::remove_if(out.begin(), out.end(),
                       [&](const Diagnostic& diagnostic) {
                         // The line numbers in explained belong to one file, so findings about
                         // other files must be left alone before lines are compared.
                         if (diagnostic.code != "key-unknown" || diagnostic.file != file.file) {
                           return false;
                         }
                         if (finder.markBeforeHeader && diagnostic.group == "") return true;
                         return diagnostic.line && finder.explained.count(*diagnostic.line);
                       }),
        out.end());
  }
  // First, so that a trap comes before what it caused at the same line.
  out.insert(out.begin(), std::make_move_iterator(found.begin()),
             std::make_move_iterator(found.end()));
}

}  // namespace qvkit
