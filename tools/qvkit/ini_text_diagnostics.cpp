// Findings that need the INI files' own bytes, not only what the plug-in's reader made of them:
// a byte-order mark, a Ctrl-Z byte (the end of a file in text mode), and the grammar's traps (a
// backslash escapes the next byte, "#" starts no comment, spaces before a ";" comment or around
// "=" stay in the text, a line without "=" is all key, a header without its "[" or "]" is a
// key). Each file is read again, in text mode as the plug-in reads it, and once in binary mode
// for what text mode hides.
#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "tools/qvkit/diagnostic_findings.hpp"
#include "tools/qvkit/file_probe.hpp"
#include "tools/qvkit/report_values.hpp"

namespace qvkit {
namespace {

const std::string kByteOrderMark = "\xef\xbb\xbf";
// msvcrt's text mode ends a file at this byte (Ctrl-Z), whatever follows it.
constexpr char kTextEnd = '\x1a';
// Sections named after the Ctrl-Z byte, at most, in its message.
constexpr std::size_t kSectionsNamed = 4;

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

// A line that a header was meant to be: "3]", "[3" or " [3]", read as a key.
std::optional<std::string> brokenHeaderName(const ScannedLine& line) {
  if (line.value || line.key.empty()) return std::nullopt;
  std::string text = line.key;
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::nullopt;
  text.erase(0, first);
  while (!text.empty() && isSpace(text.back())) text.pop_back();
  const bool open = text.front() == '[', close = text.back() == ']';
  if (!open && !close) return std::nullopt;
  std::string name = text.substr(open ? 1 : 0, text.size() - (open ? 1 : 0) - (close ? 1 : 0));
  if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return name;
}

// A line without "=" in a section: the key its first word names, which the section then lacks.
struct MeantKey {
  int line;
  std::string group;
  std::string key;
};

// A header that reads as a key: where, and the section whose keys it took on.
struct BrokenHeader {
  int line;
  std::string group;
};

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
  std::vector<BrokenHeader> brokenHeaders;
  // Lines without "=" whose first word is the key they were meant to give.
  std::vector<MeantKey> meantKeys;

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

  void traps(int number, const ScannedLine& line) {
    std::vector<Escape> surprising;
    for (const Escape& escape : line.escapes) {
      if (!deliberate(escape.byte)) surprising.push_back(escape);
    }
    if (!surprising.empty()) {
      std::string list;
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
    if (!line.value && !line.header) {
      missingEquals(number, line);
      return;
    }
    if (line.header) return;
    const std::string& key = line.key;
    const std::string& value = *line.value;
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

  void missingEquals(int number, const ScannedLine& line) {
    const auto entry = entryAt_.find(number);
    const std::string group = entry == entryAt_.end() ? std::string() : entry->second->group;
    if (const auto name = brokenHeaderName(line); name && !slotFile_) {
      found_.push_back(at(Severity::warning, "header-broken", number,
                          "the line " + quoted(readableText(line.key)) +
                              " is no section header, which needs \"[\" as its first byte and "
                              "a \"]\": it is read as a key of " +
                              groupText(group) + ", and the keys below it land in " +
                              groupText(group) + " too; write [" + *name + "]"));
      brokenHeaders.push_back(BrokenHeader{number, group});
      explained.insert(number);
      return;
    }
    // "AnimationSpeed 1": the first word, and what a "=" after it would make the value.
    const std::size_t space = line.key.find_first_of(" \t:");
    std::string fix;
    if (space != std::string::npos && space > 0) {
      const std::size_t rest = line.key.find_first_not_of(" \t:", space);
      if (rest != std::string::npos) {
        fix = "; write " + readableText(line.key.substr(0, space)) + "=" +
              readableText(line.key.substr(rest));
      }
      if (!slotFile_) meantKeys.push_back(MeantKey{number, group, line.key.substr(0, space)});
    }
    found_.push_back(at(Severity::warning, "ini-missing-equals", number,
                        "the line has no \"=\": the plug-in reads the whole line as the key " +
                            quoted(readableText(line.key)) + " with an empty value" + fix));
    explained.insert(number);
  }

  const IniFileSeen& file_;
  bool slotFile_;
  std::vector<Diagnostic>& found_;
  std::map<int, const IniEntrySeen*> entryAt_;
};

// The Ctrl-Z byte that ends `bytes` for text mode, with what is lost after it.
void textEnd(const IniFileSeen& file, const std::string& bytes, std::vector<Diagnostic>& found) {
  const std::size_t at = bytes.find(kTextEnd);
  if (at == std::string::npos) return;
  const int line = 1 + static_cast<int>(std::count(bytes.begin(), bytes.begin() + at, '\n'));
  std::vector<std::string> sections;
  std::size_t lines = 0;
  for (std::size_t start = at + 1; start < bytes.size();) {
    const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
    std::string text = bytes.substr(start, end - start);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    const std::size_t close = text.find(']');
    if (!text.empty() && text[0] == '[' && close != std::string::npos) {
      sections.push_back("[" + readableText(text.substr(1, close - 1)) + "]");
    } else if (!text.empty() && text[0] != ';') {
      ++lines;
    }
    start = end + 1;
  }
  std::string lost;
  if (!sections.empty()) {
    lost = countText(sections.size(), "section", "sections") + " (";
    for (std::size_t i = 0; i < sections.size() && i < kSectionsNamed; ++i) {
      lost += (i ? ", " : "") + sections[i];
    }
    lost += sections.size() > kSectionsNamed ? ", ...)" : ")";
  }
  if (lines > 0) lost += (lost.empty() ? "" : " and ") + countText(lines, "line", "lines");
  found.push_back(iniDiagnostic(
      lost.empty() ? Severity::note : Severity::warning, "ini-text-end", file.file, line,
      std::nullopt, std::nullopt, std::nullopt,
      "the byte 0x1a (Ctrl-Z) ends the file for the plug-in, which reads it in text mode: " +
          (lost.empty() ? std::string("nothing follows it")
                        : lost + " after it " + (sections.size() + lines == 1 ? "is" : "are") +
                              " not read; remove the byte")));
}

// What the section says for lack of the key a line without "=" meant (told at its header) goes
// under that line, as a note.
void gatherAbsentKeyUnder(const IniFileSeen& file, const MeantKey& meant,
                          std::vector<Diagnostic>& out, std::vector<Diagnostic>& found) {
  std::vector<Diagnostic> caused;
  out.erase(std::remove_if(out.begin(), out.end(),
                           [&](Diagnostic& diagnostic) {
                             const bool absent = diagnostic.file == file.file &&
                                                 diagnostic.group == meant.group &&
                                                 diagnostic.key == meant.key &&
                                                 diagnostic.line != meant.line &&
                                                 !diagnostic.underPrevious;
                             if (absent) caused.push_back(std::move(diagnostic));
                             return absent;
                           }),
            out.end());
  auto at = std::find_if(found.begin(), found.end(), [&](const Diagnostic& d) {
    return d.code == "ini-missing-equals" && d.file == file.file && d.line == meant.line;
  });
  if (at == found.end()) return;
  for (Diagnostic& diagnostic : caused) {
    diagnostic.severity = Severity::note;
    diagnostic.line = meant.line;
    diagnostic.underPrevious = true;
    diagnostic.message = "because of it, " + diagnostic.message;
    at = found.insert(at + 1, std::move(diagnostic));
  }
}

// The key-repeated warnings that a broken header caused (keys of the section before it given
// again below it) go under it, counted, instead of one by one before it.
void gatherRepeatsUnder(const IniFileSeen& file, const BrokenHeader& broken,
                        std::vector<Diagnostic>& out, std::vector<Diagnostic>& found) {
  std::set<std::string> below;
  for (const IniEntrySeen& entry : file.entries) {
    if (entry.group == broken.group && entry.line > broken.line) below.insert(entry.key);
  }
  std::set<std::string> repeated;
  out.erase(std::remove_if(out.begin(), out.end(),
                           [&](const Diagnostic& diagnostic) {
                             const bool caused =
                                 diagnostic.code == "key-repeated" &&
                                 diagnostic.file == file.file && diagnostic.group == broken.group &&
                                 diagnostic.line && *diagnostic.line < broken.line &&
                                 diagnostic.key && below.count(*diagnostic.key) != 0;
                             if (caused) repeated.insert(*diagnostic.key);
                             return caused;
                           }),
            out.end());
  if (repeated.empty()) return;
  std::string keys;
  for (const std::string& key : repeated) keys += (keys.empty() ? "" : ", ") + readableText(key);
  Diagnostic note =
      iniDiagnostic(Severity::note, "key-repeated", file.file, broken.line, broken.group,
                    std::nullopt, std::nullopt,
                    "so " + countText(repeated.size(), "key", "keys") + " of " +
                        groupText(broken.group) + " " + (repeated.size() == 1 ? "is" : "are") +
                        " given again below this line, and the values below stand: " + keys);
  note.underPrevious = true;
  const auto cause = std::find_if(found.begin(), found.end(), [&](const Diagnostic& d) {
    return d.code == "header-broken" && d.file == file.file && d.line == broken.line;
  });
  found.insert(cause == found.end() ? found.end() : cause + 1, std::move(note));
}

}  // namespace

void findIniTextDiagnostics(const StartupFacts& facts, std::vector<Diagnostic>& out) {
  const CheckObserver& seen = facts.seen;
  std::vector<Diagnostic> found;
  for (const IniFileSeen& file : seen.iniFiles) {
    const std::optional<std::string> text = readFileText(file.path, "r");
    if (!text) continue;
    const bool slotFile = seen.slotFile && file.file == *seen.slotFile;
    TextFinder finder(file, slotFile, found);
    finder.run(*text);
    if (const std::optional<std::string> bytes = readFileText(file.path, "rb")) {
      textEnd(file, *bytes, found);
    }
    for (const MeantKey& meant : finder.meantKeys) gatherAbsentKeyUnder(file, meant, out, found);
    for (const BrokenHeader& broken : finder.brokenHeaders) {
      gatherRepeatsUnder(file, broken, out, found);
    }
    // What a trap explains is not told again as a key that nothing reads or a slot key's text.
    out.erase(
        std::remove_if(out.begin(), out.end(),
                       [&](const Diagnostic& diagnostic) {
                         // A slot key with text after its number is a trap's consequence too.
                         const bool explainable = diagnostic.code == "key-unknown" ||
                                                  diagnostic.code == "slot-key-trailing-text";
                         if (!explainable || diagnostic.file != file.file) return false;
                         if (finder.markBeforeHeader && diagnostic.code == "key-unknown" &&
                             diagnostic.group == "") {
                           return true;
                         }
                         return diagnostic.line && finder.explained.count(*diagnostic.line);
                       }),
        out.end());
  }
  // First, so that a trap comes before what it caused at the same line.
  out.insert(out.begin(), std::make_move_iterator(found.begin()),
             std::make_move_iterator(found.end()));
}

}  // namespace qvkit
