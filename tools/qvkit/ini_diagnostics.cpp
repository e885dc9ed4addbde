// Findings in the INI files, from the lines the plug-in's own reader stored (with their line
// numbers) and the numbers its own readers took from them.
#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "tools/qvkit/diagnostic_findings.hpp"
#include "tools/qvkit/nearest_name.hpp"
#include "tools/qvkit/report_values.hpp"

namespace qvkit {
namespace {

// Compared exactly, letter case included, and also the choices for a "did you mean" hint. The
// key-unknown message in findListKeys spells out the same six names, so a change here needs one
// there.
constexpr const char* kListKeys[] = {"Animation",     "Model",           "Property",
                                     "NextAnimation", "TransitionSpeed", "AnimationSpeed"};

bool isListKey(const std::string& key) {
  return std::any_of(std::begin(kListKeys), std::end(kListKeys),
                     [&](const char* known) { return key == known; });
}

std::optional<std::string> nearestListKey(const std::string& key) {
  return nearestName(key, std::vector<std::string>(std::begin(kListKeys), std::end(kListKeys)));
}

// A number from 0 to 146 written plainly: digits only, no leading zero.
bool isSectionName(const std::string& name) {
  // At most three digits, so the value cannot pass 999 and needs no overflow check. "0" passes,
  // while "07" is refused for its leading zero and is left to spelledNumber.
  if (name.empty() || name.size() > 3 || (name.size() > 1 && name[0] == '0')) return false;
  int value = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value < tovik::kAnimationCount;
}

// The number a section name spells in another way (" 7", "07", "+7"), if any.
std::optional<long> spelledNumber(const std::string& name) {
  // Accepts spaces, one optional sign, digits, and spaces again, with nothing else after them.
  // This only finds what the maker probably meant; the caller compares the result with the table's
  // range.
  std::size_t at = 0;
  while (at < name.size() && std::isspace(static_cast<unsigned char>(name[at]))) ++at;
  if (at < name.size() && (name[at] == '+' || name[at] == '-')) ++at;
  const std::size_t digits = at;
  long value = 0;
  // The bound on the value keeps it from overflowing. "12345678" stops after seven digits at
  // 1234567, and the digit left over makes the check for the end of the name return none.
  while (at < name.size() && std::isdigit(static_cast<unsigned char>(name[at])) &&
         value < 1000000) {
    value = value * 10 + (name[at++] - '0');
  }
  if (at == digits) return std::nullopt;
  while (at < name.size() && std::isspace(static_cast<unsigned char>(name[at]))) ++at;
  if (at != name.size()) return std::nullopt;
  // Any minus found here is the sign, since digits and spaces are all that else could have passed.
  return name.find('-') != std::string::npos ? -value : value;
}

bool onlySpace(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return std::isspace(c) != 0; });
}

// Headers by name and then by line, and every entry whose key the file gives again later in
// its group: neither copies a name, since a file can hold millions.
void findRepeats(const IniFileSeen& file, std::vector<Diagnostic>& out) {
  // Sorts positions instead of headers, which brings equal names together. The sort is stable, so
  // within one name the headers keep the order they have in the file's list.
  std::vector<std::size_t> byName(file.headers.size());
  for (std::size_t i = 0; i < byName.size(); ++i) byName[i] = i;
  std::stable_sort(byName.begin(), byName.end(), [&](std::size_t a, std::size_t b) {
    return file.headers[a].name < file.headers[b].name;
  });
  // Each pass handles one run of equal names, from `first` up to but not including `end`, and the
  // next begins where it stopped.
  for (std::size_t first = 0, end = 0; first < byName.size(); first = end) {
    const std::string& name = file.headers[byName[first]].name;
    end = first + 1;
    while (end < byName.size() && file.headers[byName[end]].name == name) ++end;
    if (end - first < 2) continue;
    std::string others;
    for (std::size_t i = first + 1; i < end; ++i) {
      others += (i > first + 1 ? ", " : "") + std::to_string(file.headers[byName[i]].line);
    }
    out.push_back(iniDiagnostic(
        Severity::warning, "header-repeated", file.file, file.headers[byName[first + 1]].line,
        name, std::nullopt, std::nullopt,
        "the header [" + readableText(name) + "] of line " +
            std::to_string(file.headers[byName[first]].line) + " is given again (line " + others +
            "): the plug-in reads one " + groupText(name) +
            " holding the keys of both, and a key given in both takes its later value"));
  }

  // Each line holds one entry, so an entry that is not the one its key's value comes from was
  // given again later.
  for (const IniEntrySeen& ignored : file.entries) {
    const std::optional<int> standingLine = file.lineOf(ignored.group, ignored.key);
    if (!standingLine || *standingLine == ignored.line) continue;
    const std::string standingValue = file.valueOf(ignored.group, ignored.key).value_or("");
    out.push_back(iniDiagnostic(Severity::warning, "key-repeated", file.file, ignored.line,
                                ignored.group, ignored.key, ignored.value,
                                "the key " + quoted(readableText(ignored.key)) +
                                    " is given again on line " + std::to_string(*standingLine) +
                                    " in " + groupText(ignored.group) + ": the value there, " +
                                    quoted(readableText(standingValue)) +
                                    ", stands and this one is ignored"));
  }
}

void findListKeys(const IniFileSeen& file, std::vector<Diagnostic>& out) {
  std::set<std::string> reported;
  for (const IniHeaderSeen& header : file.headers) {
    // The insert comes last in the condition, so only names that nothing reads are recorded, and a
    // header given several times is told once.
    if (header.name.empty() || isSectionName(header.name) || !reported.insert(header.name).second) {
      continue;
    }
    std::string why = "the table reads only the sections named 0 to 146, written plainly";
    // "07" spells 7 and gets the hint [7]; "200" spells a number outside the table and gets its
    // size instead; "Walk" spells none and keeps the plain reason.
    if (const auto number = spelledNumber(header.name)) {
      if (*number >= 0 && *number < tovik::kAnimationCount) {
        why += ": did you mean [" + std::to_string(*number) + "]?";
      } else {
        why += " (the table has 147 entries)";
      }
    }
    out.push_back(iniDiagnostic(Severity::warning, "section-ignored", file.file, header.line,
                                header.name, std::nullopt, std::nullopt,
                                "nothing reads [" + readableText(header.name) + "]: " + why));
  }
  for (const IniEntrySeen& entry : file.entries) {
    // Has to come before the test for a section name, which an empty group fails: that test would
    // skip the entry without a finding.
    if (entry.group.empty()) {
      out.push_back(iniDiagnostic(
          Severity::warning, "key-unknown", file.file, entry.line, entry.group, entry.key,
          entry.value,
          "nothing reads the key " + quoted(readableText(entry.key)) +
              " before the first section header: an animation list is read by sections [0] to "
              "[146]"));
      continue;
    }
    // Keys under a header that is no section name are passed over here, because the header already
    // has its section-ignored finding.
    if (!isSectionName(entry.group) || isListKey(entry.key)) continue;
    std::string message = "nothing reads the key " + quoted(readableText(entry.key)) + " in " +
                          groupText(entry.group);
    if (const auto nearest = nearestListKey(entry.key)) {
      message += ": did you mean " + quoted(*nearest) + "?";
    } else {
      message +=
          ": a section is read by the keys Animation, Model, Property, NextAnimation, "
          "TransitionSpeed and AnimationSpeed";
    }
    out.push_back(iniDiagnostic(Severity::warning, "key-unknown", file.file, entry.line,
                                entry.group, entry.key, entry.value, message));
  }
}

void findSlotFileGroups(const IniFileSeen& file, std::vector<Diagnostic>& out) {
  // Counted in one pass: a scan of the entries per header grows with their product.
  std::unordered_map<std::string_view, std::size_t> keysOf;
  // The map's keys are views into the groups of `file.entries`, so the entries must stay unchanged
  // while it is in use.
  for (const IniEntrySeen& entry : file.entries) ++keysOf[entry.group];
  std::set<std::string> reported;
  for (const IniHeaderSeen& header : file.headers) {
    if (header.name.empty() || !reported.insert(header.name).second) continue;
    const auto counted = keysOf.find(header.name);
    // A header with no entries below it is absent from the map and counts as 0 keys.
    const std::size_t keys = counted == keysOf.end() ? 0 : counted->second;
    out.push_back(iniDiagnostic(
        Severity::warning, "section-ignored", file.file, header.line, header.name, std::nullopt,
        std::nullopt,
        "nothing reads [" + readableText(header.name) + "] (" + countText(keys, "key", "keys") +
            "): only the lines before the first header of tovikmdl.ini assign slots"));
  }
}

std::string numberText(const NumberRead& number) {
  return number.isFloat ? floatText(number.real) : std::to_string(number.integer);
}

// Why the text after a number may be there.
std::string trailingHint(const NumberRead& number, const std::string& rest) {
  // Meant for numbers read from a value, not from a slot key, since it looks at `site.value`;
  // `rest` must not be empty. In "0x10" the reader consumed 1 byte, `rest` is "x10" and the byte
  // before it is "0", which gives the hexadecimal hint. The test for `consumed` keeps the index
  // from going below zero.
  const std::string& value = number.site.value;
  const std::size_t consumed = number.reading.consumed;
  if (!number.isFloat && (rest[0] == 'x' || rest[0] == 'X') && consumed > 0 &&
      value[consumed - 1] == '0') {
    return " (hexadecimal is not read: write the number in decimal)";
  }
  // A digit must follow the comma, so "1,5" gets the hint and "1, 5" does not.
  if (rest[0] == ',' && rest.size() > 1 && std::isdigit(static_cast<unsigned char>(rest[1]))) {
    return " (a decimal comma? the plug-in reads a decimal point)";
  }
  if (!number.isFloat && rest[0] == '.') return " (an integer key: the fraction is ignored)";
  if (number.isFloat && (rest[0] == 'O' || rest[0] == 'o')) {
    return " (a letter O for a zero?)";
  }
  return "";
}

// One number can give several findings: the trailing text, the underflow and the range are tested
// separately, in that order.
void findNumbers(const StartupFacts& facts, std::vector<Diagnostic>& out) {
  const CheckObserver& seen = facts.seen;
  for (const NumberRead& number : seen.numbers) {
    const NumberSite& site = number.site;
    const bool slotKey = seen.slotFile && site.file == *seen.slotFile;
    // In the slot file the number is the key, elsewhere it is the value; `consumed` counts bytes
    // of whichever was read.
    const std::string& written = slotKey ? site.key : site.value;
    // The minimum matters because substr throws when its start lies beyond the end of the string.
    const std::string rest = written.substr(std::min(number.reading.consumed, written.size()));
    const std::string shown = quoted(readableText(written));
    const std::optional<std::string> value = site.value;
    // Spaces alone after a number give no finding here.
    if (!rest.empty() && !onlySpace(rest)) {
      if (slotKey) {
        out.push_back(iniDiagnostic(Severity::warning, "slot-key-trailing-text", site.file,
                                    site.line, site.group, site.key, value,
                                    "the key " + shown + " is read as slot " + numberText(number) +
                                        ": " + quoted(readableText(rest)) +
                                        " after the number is ignored"));
      } else {
        out.push_back(iniDiagnostic(Severity::warning, "number-trailing-text", site.file, site.line,
                                    site.group, site.key, value,
                                    site.key + "=" + readableText(written) + " is read as " +
                                        numberText(number) + ": " + quoted(readableText(rest)) +
                                        " after the number is ignored" +
                                        trailingHint(number, rest)));
      }
    }
    if (number.isFloat && number.reading.underflow) {
      out.push_back(iniDiagnostic(Severity::warning, "float-underflow", site.file, site.line,
                                  site.group, site.key, value,
                                  site.key + "=" + readableText(written) +
                                      " is smaller than the smallest float and is read as 0"));
    }
    // The range checks below are for integer values of an animation list, so slot keys and floats
    // leave here.
    if (slotKey || number.isFloat) continue;
    const int64_t n = number.integer;
    if (site.key == "Property") {
      // The cast keeps the value modulo 256: 261 becomes 5. From -128 to 255 a value fits a byte
      // read as signed or as unsigned, so only values beyond that are told as truncated.
      const auto low = static_cast<uint8_t>(n);
      if (n < -128 || n > 255) {
        out.push_back(iniDiagnostic(Severity::warning, "number-truncated", site.file, site.line,
                                    site.group, site.key, value,
                                    "Property=" + std::to_string(n) +
                                        " does not fit in its byte: only the low byte, " +
                                        std::to_string(low) + ", is kept"));
      }
      // Tested on the kept byte as a signed number, so 5 to 127 pass and 200, which is -56, does
      // not. Property=261 thus gets both findings: cut to 5, then stored as 4.
      if (static_cast<int8_t>(low) >= 5) {
        out.push_back(iniDiagnostic(
            Severity::note, "property-adjusted", site.file, site.line, site.group, site.key, value,
            "Property " + std::to_string(low) + " is stored as " + std::to_string(low - 1) +
                ": the plug-in stores Property values 5 to 127 as one less, so 5 and 4 both play "
                "as 4 (the motion loops) and every other stored value plays the motion once, "
                "then goes on to NextAnimation" +
                (low == 5 ? std::string("; write 4 for a loop") : std::string())));
      }
    } else if (site.key == "NextAnimation" && (n < -32768 || n > 65535)) {
      // Either reading of 16 bits, signed or unsigned, is accepted, so the finding starts outside
      // both. The number shown is the value modulo 65536: 70000 gives 4464 and -32769 gives 32767.
      out.push_back(iniDiagnostic(
          Severity::warning, "number-truncated", site.file, site.line, site.group, site.key, value,
          "NextAnimation=" + std::to_string(n) + " does not fit in 16 bits: it is stored as " +
              std::to_string(static_cast<uint16_t>(n))));
    } else if (site.key == "Model" && (n < INT32_MIN || n > INT32_MAX)) {
      // The step through uint32_t takes the low 32 bits, and the second cast reads them as signed:
      // 4294967297 selects slot 1.
      out.push_back(iniDiagnostic(
          Severity::warning, "number-truncated", site.file, site.line, site.group, site.key, value,
          "Model=" + std::to_string(n) + " does not fit in 32 bits: it selects slot " +
              std::to_string(static_cast<int32_t>(static_cast<uint32_t>(n)))));
    }
  }
}

}  // namespace

// Appends to `out` file by file, repeats before unread keys, without sorting the result.
void findIniDiagnostics(const StartupFacts& facts, std::vector<Diagnostic>& out) {
  const CheckObserver& seen = facts.seen;
  for (const IniFileSeen& file : seen.iniFiles) {
    findRepeats(file, out);
    // With no slot file seen, every INI file is checked as an animation list.
    if (seen.slotFile && file.file == *seen.slotFile) {
      findSlotFileGroups(file, out);
    } else {
      // A line nothing reads is a finding of its own: room made once, since a list can give
      // millions, and growing by doubling holds the old list and the new at once.
      out.reserve(out.size() + file.headers.size() + file.entries.size());
      findListKeys(file, out);
    }
  }
  // Called once, after the loop: the numbers of all the files are in one list, and each carries
  // the name of its own file.
  findNumbers(facts, out);
}

}  // namespace qvkit
