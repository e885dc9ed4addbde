// qvkit check's diagnostics: each slip a maker makes, as a small change of the sample folder,
// comes back with its code, file, line, key and value, in the JSON report and on stderr.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/file_corruptor.hpp"
#include "authoring/model_file_writer.hpp"
#include "authoring/sample_character.hpp"
#include "tests/tools/qvkit/check_fixture.hpp"
#include "tools/qvkit/commands.hpp"
#include "tools/qvkit/nearest_name.hpp"
#include "tovik/version.hpp"

namespace qvkit::testing {
namespace {

using nlohmann::json;
using tovik::authoring::IniSection;
using tovik::authoring::PluginFolder;
using tovik::authoring::sampleCharacter;

const std::string kSlotFile = "system/tovikmdl/tovikmdl.ini";
const std::string kStandardList = "system/tovikmtn/Animation List.ini";

// Finds a section of the standard list by its exact header text; the first match counts. Throws
// when there is none, so a slip cannot silently run on an unchanged folder. The reference points
// into the sections' container: do not keep it across a push_back.
IniSection& section(PluginFolder& folder, const std::string& name) {
  for (IniSection& item : folder.standard.animationList->sections) {
    if (item.name == name) return item;
  }
  throw std::runtime_error("no section " + name);
}

// Returns the first value with this key, for writing in place. To give a key twice, append to the
// entries instead.
std::string& entry(IniSection& item, const std::string& key) {
  for (auto& [k, v] : item.entries) {
    if (k == key) return v;
  }
  throw std::runtime_error("no key " + key);
}

// The standard list's text with `from` (whole, first occurrence) replaced by `to`, written as
// it stands: for lines the structured writer never makes.
void rewriteList(PluginFolder& folder, const std::string& from, const std::string& to) {
  // The text is taken from the structured list as it is now, so structured edits that should show
  // up in it have to come before this call.
  std::string text = tovik::authoring::iniText(*folder.standard.animationList);
  // Lines such as "AnimationSpeed=1" may stand in several sections. Callers add the next header to
  // `from` to pick the right one.
  const std::size_t at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("no " + from + " in the list");
  text.replace(at, from.size(), to);
  folder.standard.animationList->rawText = text;
}

// Changes the name and leaves the bytes, so what the check says afterwards comes from the name
// alone. Throws when no file has the old name.
void renameModelFile(PluginFolder& folder, const std::string& from, const std::string& to) {
  for (auto& file : folder.modelFiles) {
    if (file.name == from) {
      file.name = to;
      return;
    }
  }
  throw std::runtime_error("no model file " + from);
}

// Opened in binary so that '\r' and a 0x1a byte arrive as written; Windows text mode would drop
// the one and end the file at the other. A file that cannot be opened gives an empty text, for
// which lineNumber finds nothing.
std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The 1-based number of the `occurrence`-th line that reads `text` exactly, counting only from
// the line `after` (a header such as "[1]") on when one is given.
std::optional<int> lineNumber(const std::string& file, const std::string& text,
                              const std::string& after = "", int occurrence = 1) {
  // Counts physical lines from the top of the file even when the search starts at a header. It
  // does not stop at the next header, so the line asked for has to be in the section named by
  // `after`.
  std::istringstream lines(file);
  std::string line;
  int number = 0;
  bool started = after.empty();
  while (std::getline(lines, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();  // the writers' "\r\n"
    if (!started) {
      // The header line itself is not compared with `text`. To find a header, leave `after` empty
      // and search from the top, as the case of the repeated "[1]" does with occurrence 2.
      started = line == after;
      continue;
    }
    // The count goes down on a match alone, because && skips the right side otherwise.
    if (line == text && --occurrence == 0) return number;
  }
  return std::nullopt;
}

// Makes a model file with one node that has a three-vertex model. The label sits on the root node,
// so file.root has to be set before it.
tovik::authoring::NamedFile oneNodeFile(const std::string& name, const std::string& label) {
  tovik::authoring::ModelFile file;
  tovik::authoring::Node node;
  node.model = file.addChunkModel(std::vector<tovik::authoring::Vertex>(3));
  file.root = file.addNode(node);
  file.label(label, tovik::authoring::Target::node(file.root));
  return {name, tovik::authoring::writeModelFile(file).bytes};
}

// Returns the first diagnostic with this code, or null. The pointer goes into `report`, so the
// report has to outlive it; later diagnostics of the same code are not seen.
const json* findDiagnostic(const json& report, const std::string& code) {
  for (const json& diagnostic : report["diagnostics"]) {
    if (diagnostic["code"] == code) return &diagnostic;
  }
  return nullptr;
}

// An absent text has to appear as JSON null in the report, which differs from an empty string: a
// line without "=" has the value "", a header has null.
json textOrNull(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}

// Compares the key as text, so "3" does not remove a line written "03". Throws when nothing was
// removed, so the case cannot pass on an untouched folder.
void removeSlot(PluginFolder& folder, const std::string& slot) {
  auto& lines = folder.slotIni->rootEntries;
  const auto before = lines.size();
  std::erase_if(lines, [&](const auto& line) { return line.first == slot; });
  if (lines.size() == before) throw std::runtime_error("no slot line " + slot);
}

// One row of the table below: the edit, and the diagnostic it has to produce. `key` and `value`
// are empty optionals where the finding is about a header or a whole file instead of a line's key.
struct Slip {
  const char* name;
  std::function<void(PluginFolder&)> make;
  const char* severity;
  const char* code;
  std::string file;
  // Where the line is: its text, and the header it follows; no text means no line.
  std::optional<std::string> lineText;
  // Empty starts the search at the top of the file.
  std::string afterHeader;
  // Which match to take, from 1. The repeated header needs 2, since the finding belongs to the
  // second "[1]".
  int occurrence;
  std::optional<std::string> key;
  std::optional<std::string> value;
  std::vector<std::string> words;  // the message says these
};

TEST(QvkitDiagnostics, EachSlipIsNamedWithItsFileAndLine) {
  // Some expected words are worked numbers. "1.O" reads as 1 and "0,25" as 0, because reading
  // stops at the first character that does not fit; "0x10" read as decimal stops at the x and
  // gives 0. 70000 in a 16-bit field leaves 70000 - 65536 = 4464.
  const Slip slips[] = {
      {"letter O in a float",
       [](PluginFolder& f) { entry(section(f, "1"), "AnimationSpeed") = "1.O"; },
       "warning",
       "number-trailing-text",
       kStandardList,
       "AnimationSpeed=1.O",
       "[1]",
       1,
       "AnimationSpeed",
       "1.O",
       {"read as 1", "\"O\""}},
      {"decimal comma",
       [](PluginFolder& f) { entry(section(f, "1"), "TransitionSpeed") = "0,25"; },
       "warning",
       "number-trailing-text",
       kStandardList,
       "TransitionSpeed=0,25",
       "[1]",
       1,
       "TransitionSpeed",
       "0,25",
       {"read as 0", "decimal comma"}},
      {"hexadecimal integer",
       [](PluginFolder& f) { entry(section(f, "2"), "Property") = "0x10"; },
       "warning",
       "number-trailing-text",
       kStandardList,
       "Property=0x10",
       "[2]",
       1,
       "Property",
       "0x10",
       {"read as 0", "hexadecimal"}},
      {"slot key with trailing text",
       [](PluginFolder& f) {
         // The number in front is still read, so the torso keeps slot 2 and the finding is a
         // warning about the "l".
         for (auto& [key, label] : f.slotIni->rootEntries) {
           if (key == "2") key = "2l";
         }
       },
       "warning",
       "slot-key-trailing-text",
       kSlotFile,
       "2l=tovik_torso",
       "",
       1,
       "2l",
       "tovik_torso",
       {"slot 2", "\"l\""}},
      {"float below every float",
       [](PluginFolder& f) { entry(section(f, "2"), "TransitionSpeed") = "1e-60"; },
       "warning",
       "float-underflow",
       kStandardList,
       "TransitionSpeed=1e-60",
       "[2]",
       1,
       "TransitionSpeed",
       "1e-60",
       {"read as 0"}},
      {"misspelt key",
       [](PluginFolder& f) {
         // One letter dropped from "Animation", one edit. The value stays "run", so the key alone
         // is at fault.
         for (auto& [key, value] : section(f, "2").entries) {
           if (key == "Animation") key = "Animaton";
         }
       },
       "warning",
       "key-unknown",
       kStandardList,
       "Animaton=run",
       "[2]",
       1,
       "Animaton",
       "run",
       {"did you mean \"Animation\""}},
      {"key two edits from a nine-letter key, as far as a guess goes",
       [](PluginFolder& f) {
         // "on" became "xy": two replaced letters, the largest distance at which a nine-letter key
         // still gets a suggestion.
         for (auto& [key, value] : section(f, "2").entries) {
           if (key == "Animation") key = "Animatixy";
         }
       },
       "warning",
       "key-unknown",
       kStandardList,
       "Animatixy=run",
       "[2]",
       1,
       "Animatixy",
       "run",
       {"did you mean \"Animation\""}},
      {"key three edits from a nine-letter key, past a guess",
       [](PluginFolder& f) {
         // Three replaced letters are one too many. The message then lists the keys that a section
         // is read by instead of guessing.
         for (auto& [key, value] : section(f, "2").entries) {
           if (key == "Animation") key = "Animatxyz";
         }
       },
       "warning",
       "key-unknown",
       kStandardList,
       "Animatxyz=run",
       "[2]",
       1,
       "Animatxyz",
       "run",
       {"a section is read by the keys Animation, Model"}},
      {"key four edits from a nine-letter key, past a guess",
       [](PluginFolder& f) {
         // Four edits, a step beyond the limit, must give the same list and not some other key as
         // a guess.
         for (auto& [key, value] : section(f, "2").entries) {
           if (key == "Animation") key = "Animaxyzw";
         }
       },
       "warning",
       "key-unknown",
       kStandardList,
       "Animaxyzw=run",
       "[2]",
       1,
       "Animaxyzw",
       "run",
       {"a section is read by the keys Animation, Model"}},
      {"key one edit from a short key, the most a guess allows there",
       [](PluginFolder& f) {
         // "e" became "x". For a five-letter key one edit is still close enough for a guess.
         for (auto& [key, value] : section(f, "2").entries) {
           if (key == "Model") key = "Modxl";
         }
       },
       "warning",
       "key-unknown",
       kStandardList,
       "Modxl=0",
       "[2]",
       1,
       "Modxl",
       "0",
       {"did you mean \"Model\""}},
      {"key two edits from a short key, past a guess",
       [](PluginFolder& f) {
         // Two edits, which a nine-letter key is allowed, are refused for a key of five letters:
         // the limit grows with the length.
         for (auto& [key, value] : section(f, "2").entries) {
           if (key == "Model") key = "Modxy";
         }
       },
       "warning",
       "key-unknown",
       kStandardList,
       "Modxy=0",
       "[2]",
       1,
       "Modxy",
       "0",
       {"a section is read by the keys Animation, Model"}},
      {"section the table ignores",
       [](PluginFolder& f) {
         // Section names are matched as text, so "07" is not entry 7 although it is the same
         // number. The hint names the header that would be read.
         f.standard.animationList->sections.push_back({"07", {{"Animation", "idle"}}});
       },
       "warning",
       "section-ignored",
       kStandardList,
       "[07]",
       "",
       1,
       std::nullopt,
       std::nullopt,
       {"did you mean [7]"}},
      {"key given twice",
       [](PluginFolder& f) {
         // The new line comes second and its "2" stands. The finding sits on the first line,
         // "AnimationSpeed=1", because that is the one without effect.
         section(f, "1").entries.push_back({"AnimationSpeed", "2"});
       },
       "warning",
       "key-repeated",
       kStandardList,
       "AnimationSpeed=1",
       "[1]",
       1,
       "AnimationSpeed",
       "1",
       {"\"2\"", "stands"}},
      {"header repeated",
       [](PluginFolder& f) {
         // The second header carries a different key, so the finding is about the header and not
         // about a repeated key.
         f.standard.animationList->sections.push_back({"1", {{"NextAnimation", "3"}}});
       },
       "warning",
       "header-repeated",
       kStandardList,
       "[1]",
       "",
       2,
       std::nullopt,
       std::nullopt,
       {"given again"}},
      {"slot file section",
       [](PluginFolder& f) {
         // The line inside would be a valid slot line above the first header. Below one it is not
         // read, so the header is what gets named.
         f.slotIni->sections.push_back({"notes", {{"21", "tovik_tail"}}});
       },
       "warning",
       "section-ignored",
       kSlotFile,
       "[notes]",
       "",
       1,
       std::nullopt,
       std::nullopt,
       {"only the lines before the first header"}},
      {"two keys for one slot",
       [](PluginFolder& f) {
         // "03" and the sample's own key for 3 are different texts but one slot number. The
         // appended line is the one reported, since the sample's "tovik_hips" stands.
         f.slotIni->rootEntries.push_back({"03", "tovik_torso"});
       },
       "warning",
       "slot-repeated",
       kSlotFile,
       "03=tovik_torso",
       "",
       1,
       "03",
       "tovik_torso",
       {"slot 3", "\"tovik_hips\" stands"}},
      {"number too wide for its field",
       [](PluginFolder& f) { entry(section(f, "1"), "NextAnimation") = "70000"; },
       "warning",
       "number-truncated",
       kStandardList,
       "NextAnimation=70000",
       "[1]",
       1,
       "NextAnimation",
       "70000",
       {"stored as 4464"}},
      {"property the table adjusts",
       [](PluginFolder& f) { entry(section(f, "14"), "Property") = "6"; },
       "note",
       "property-adjusted",
       kStandardList,
       "Property=6",
       "[14]",
       1,
       "Property",
       "6",
       {"stored as 5", "5 and 4 both play as 4"}},
      {"misspelt label",
       [](PluginFolder& f) {
         // One letter missing from "tovik_hand_l". This is an error where the misspelt keys are
         // warnings: the slot ends without a node.
         f.slotIni->rootEntries.push_back({"7", "tovik_hnd_l"});
       },
       "error",
       "label-undefined",
       kSlotFile,
       "7=tovik_hnd_l",
       "",
       1,
       "7",
       "tovik_hnd_l",
       {"did you mean \"tovik_hand_l\""}},
      {"a line without \"=\"",
       [](PluginFolder& f) {
         // The "[2]" in the search text makes the match the last line of section [1]. Without "="
         // the whole line becomes the key and the value is empty.
         rewriteList(f, "AnimationSpeed=1\r\n[2]", "AnimationSpeed 1\r\n[2]");
       },
       "warning",
       "ini-missing-equals",
       kStandardList,
       "AnimationSpeed 1",
       "[1]",
       1,
       "AnimationSpeed 1",
       "",
       {"has no \"=\"", "write AnimationSpeed=1"}},
      {"a header without its \"[\"",
       [](PluginFolder& f) { rewriteList(f, "\r\n[2]\r\n", "\r\n2]\r\n"); },
       "warning",
       "header-broken",
       kStandardList,
       "2]",
       "[1]",
       1,
       "2]",
       "",
       {"no section header", "a key of section [1]", "write [2]"}},
      {"a Ctrl-Z byte that ends the file in text mode",
       [](PluginFolder& f) { rewriteList(f, "[32]", "\x1a[32]"); },
       "warning",
       "ini-text-end",
       kStandardList,
       "\x1a[32]",
       "",
       1,
       std::nullopt,
       std::nullopt,
       {"0x1a (Ctrl-Z)", "2 sections ([32], [134])", "not read"}},
      {"a slip in a motion name",
       [](PluginFolder& f) { entry(section(f, "14"), "Animation") = "spni"; },
       "error",
       "motion-missing",
       kStandardList,
       "Animation=spni",
       "[14]",
       1,
       "Animation",
       "spni",
       {"did you mean Animation=spin", "spin.qvanim is in the folder"}},
      {"a model file renamed to .bak",
       [](PluginFolder& f) { renameModelFile(f, "tovik_shield.qv2mdl", "tovik_shield.bak"); },
       "warning",
       "model-file-not-read",
       "system/tovikmdl/tovik_shield.bak",
       std::nullopt,
       "",
       1,
       std::nullopt,
       std::nullopt,
       {"does not read", "rename it to \"tovik_shield.qv2mdl\""}},
      {"the label of a model file renamed with .txt added",
       [](PluginFolder& f) {
         // Unlike the .bak case, the finding looked for is the slot line's. The check has to look
         // into the unread file to say that the label is defined there.
         renameModelFile(f, "tovik_shield.qv2mdl", "tovik_shield.qv2mdl.txt");
       },
       "error",
       "label-undefined",
       kSlotFile,
       "26=tovik_shield",
       "",
       1,
       "26",
       "tovik_shield",
       {"tovik_shield.qv2mdl.txt defines it", "does not read that file"}},
      {"shield without its back",
       [](PluginFolder& f) { removeSlot(f, "23"); },
       "warning",
       "extra-model-unplaced",
       kSlotFile,
       "26=tovik_shield",
       "",
       1,
       "26",
       "tovik_shield",
       {"slot 26", "no line gives slot 23 a node", "never captured"}},
      {"right glove without its hand",
       [](PluginFolder& f) { removeSlot(f, "12"); },
       "warning",
       "extra-model-unplaced",
       kSlotFile,
       "14=tovik_glove_r",
       "",
       1,
       "14",
       "tovik_glove_r",
       {"slot 14", "no line gives slot 12 a node"}},
      {"left glove without its hand",
       [](PluginFolder& f) { removeSlot(f, "11"); },
       "warning",
       "extra-model-unplaced",
       kSlotFile,
       "13=tovik_glove_l",
       "",
       1,
       "13",
       "tovik_glove_l",
       {"slot 13", "no line gives slot 11 a node"}},
      {"left glove without the right",
       [](PluginFolder& f) { removeSlot(f, "14"); },
       "warning",
       "extra-model-unplaced",
       kSlotFile,
       "13=tovik_glove_l",
       "",
       1,
       "13",
       "tovik_glove_l",
       {"only together with slot 14", "never drawn"}},
      {"number that stops the start-up",
       [](PluginFolder& f) { entry(section(f, "2"), "Model") = "x5"; },
       "error",
       "number-error",
       kStandardList,
       "Model=x5",
       "[2]",
       1,
       "Model",
       "x5",
       {"(\"invalid stoll argument\")", "stops its start-up", "patches nothing"}},
  };
  // Each slip runs on its own copy of the sample in its own folder. An ASSERT leaves the whole
  // test, so the slips after a failing one do not run; SCOPED_TRACE names the one at fault.
  for (const Slip& slip : slips) {
    SCOPED_TRACE(slip.name);
    PluginFolder description = sampleCharacter().folder;
    slip.make(description);
    ScratchFolder folder;
    const CheckRun run = checkFolder(folder, description);
    ASSERT_FALSE(run.report.is_discarded()) << run.output;
    // Takes the first diagnostic with the code. A slip may cause others besides, but none with the
    // same code before the expected one.
    const json* found = findDiagnostic(run.report, slip.code);
    ASSERT_NE(found, nullptr) << run.report["diagnostics"].dump(1);
    const json& diagnostic = *found;
    std::optional<int> line;
    if (slip.lineText) {
      // The line is looked up in the file as written to disk, not in the description, so the
      // expected number follows the sample when its lists grow or shrink.
      line = lineNumber(readText(folder.path() / slip.file), *slip.lineText, slip.afterHeader,
                        slip.occurrence);
      ASSERT_TRUE(line.has_value());
    }
    EXPECT_EQ(diagnostic["severity"], slip.severity);
    EXPECT_EQ(diagnostic["file"], slip.file);
    // Findings about a whole file, such as the renamed .bak, have no line and have to say null.
    EXPECT_EQ(diagnostic["line"], line ? json(*line) : json(nullptr));
    // Byte offsets belong to findings inside binary files; these slips are in text files or file
    // names.
    EXPECT_TRUE(diagnostic["offset"].is_null());
    EXPECT_EQ(diagnostic["key"], textOrNull(slip.key));
    EXPECT_EQ(diagnostic["value"], textOrNull(slip.value));
    const std::string message = diagnostic["message"].get<std::string>();
    // The words are parts of the message, so its wording may change around them but not the facts
    // they carry.
    for (const std::string& word : slip.words) {
      EXPECT_NE(message.find(word), std::string::npos) << message;
    }
    // The same finding on stderr, in compiler form, with the plug-in folder before the file.
    std::string place = shown(folder.path().string() + "/" + slip.file);
    // Without a line the place is the path alone, with no ":0" behind it.
    if (line) place += ":" + std::to_string(*line);
    // Uses the message from the JSON report, so this also proves that both outputs carry the same
    // text. The final line feed rules out anything after the code.
    const std::string human =
        place + ": " + slip.severity + ": " + message + " [" + slip.code + "]\n";
    EXPECT_NE(run.errors.find(human), std::string::npos) << human << "\nin\n" << run.errors;
    // Exactly the members that the format promises.
    std::vector<std::string> members;
    // nlohmann::json keeps members sorted by name, so the expected list is in alphabetical order,
    // whatever the order in the output. A new member in the format needs its name added here.
    for (const auto& [name, value] : diagnostic.items()) members.push_back(name);
    EXPECT_EQ(members, (std::vector<std::string>{"code", "file", "group", "key", "line", "message",
                                                 "offset", "severity", "value"}));
  }
}

TEST(QvkitDiagnostics, ASlotLineWithoutEqualsIsToldAsThatAndWhatItLeavesUndrawn) {
  PluginFolder description = sampleCharacter().folder;
  for (auto& [key, value] : description.slotIni->rootEntries) {
    // The key takes the label in before the value is emptied; the comma operator keeps that order.
    if (key == "26") key = "26 " + value, value = "";
  }
  description.slotIni->rawText = tovik::authoring::iniText(*description.slotIni);
  // The structured writer puts "=" after the key: take it off this one line.
  std::string& text = *description.slotIni->rawText;
  // The 16 characters are "26 " (3), "tovik_shield" (12) and "=" (1). If the text is not there,
  // find gives npos and replace throws, so the test cannot go on with an unchanged file.
  text.replace(text.find("26 tovik_shield="), 16, "26 tovik_shield");
  ScratchFolder folder;
  const CheckRun run = checkFolder(folder, description);
  const json* missing = findDiagnostic(run.report, "ini-missing-equals");
  ASSERT_NE(missing, nullptr) << run.report["diagnostics"].dump(1);
  EXPECT_NE((*missing)["message"].get<std::string>().find("write 26=tovik_shield"),
            std::string::npos);
  // The slot keeps no node (an error of its own), but the number read from "26 tovik_shield" is
  // not told again as text after a slot number: the missing "=" says it.
  const json* undefined = findDiagnostic(run.report, "label-undefined");
  ASSERT_NE(undefined, nullptr);
  // The undefined label is reported at the line without "=", as the two findings have one cause.
  EXPECT_EQ((*undefined)["line"], (*missing)["line"]);
  EXPECT_EQ(findDiagnostic(run.report, "slot-key-trailing-text"), nullptr)
      << run.report["diagnostics"].dump(1);
}

TEST(QvkitDiagnostics, WhatALineWithoutEqualsLeavesOutIsToldUnderIt) {
  PluginFolder description = sampleCharacter().folder;
  // The edit leaves section [1] as the one section without a speed, which the count at the end
  // relies on.
  rewriteList(description, "AnimationSpeed=1\r\n[2]", "AnimationSpeed 1\r\n[2]");
  ScratchFolder folder;
  const CheckRun run = checkFolder(folder, description);
  const json& diagnostics = run.report["diagnostics"];
  std::size_t at = 0;
  while (at < diagnostics.size() && diagnostics[at]["code"] != "ini-missing-equals") ++at;
  // Covers two failures at once: with no match `at` equals the size, and with a match in last
  // place there is no consequence behind it to look at.
  ASSERT_LT(at + 1, diagnostics.size()) << diagnostics.dump(1);
  // Section [1] has no AnimationSpeed now, so entry 1 never plays: told once, as what the line
  // without "=" caused, right after it and at its line.
  const json& caused = diagnostics[at + 1];
  EXPECT_EQ(caused["code"], "animation-speed-holds");
  EXPECT_EQ(caused["severity"], "note");
  EXPECT_EQ(caused["line"], diagnostics[at]["line"]);
  EXPECT_NE(caused["message"].get<std::string>().find("standard entry 1 never plays"),
            std::string::npos);
  std::size_t holds = 0;
  // The comparison adds 0 or 1, which counts the findings. One means that the consequence is not
  // told a second time elsewhere in the list.
  for (const json& diagnostic : diagnostics) holds += diagnostic["code"] == "animation-speed-holds";
  EXPECT_EQ(holds, 1u);
}

// Tests the guess itself, without a qvkit process. The three lists stand for the kinds of names
// that are guessed: long labels with a common prefix, keys where one begins another, and very
// short motion names.
TEST(QvkitDiagnostics, DidYouMeanOnlyForASlipOfTheKeyboard) {
  const std::vector<std::string> labels = {"tovik_shield", "tovik_hand_l", "tovik_hand_r",
                                           "tovik_back"};
  const std::vector<std::string> keys = {"Animation", "AnimationSpeed", "TransitionSpeed"};
  const std::vector<std::string> motions = {"flip", "idle", "run"};
  struct Case {
    const char* given;
    const std::vector<std::string>* names;
    // Empty when no suggestion may be made, which holds for names too far away as well as for a
    // name that is in the list.
    std::optional<std::string> meant;
  };
  const Case cases[] = {
      {"tovik_hnd_l", &labels, "tovik_hand_l"},   // a letter dropped
      {"tovik_hadn_r", &labels, "tovik_hand_r"},  // two neighbours swapped: one slip
      {"Tovik_Back", &labels, "tovik_back"},      // letter case is no slip
      {"tovik_head", &labels, std::nullopt},      // three edits from tovik_shield
      {"tovik_hip", &labels, std::nullopt},       // shares the prefix, nothing else
      {"flpi", &motions, "flip"},                 // a short name allows one slip
      {"fl", &motions, std::nullopt},             // two edits from flip: too many for two letters
      {"rnu", &motions, "run"},
      {"walk", &motions, std::nullopt},
      {"AnimatoinSpeed", &keys, "AnimationSpeed"},
      {"AnimationSpeed 1", &keys, "AnimationSpeed"},  // a missing "=" is told before it comes here
      {"Speed", &keys, std::nullopt},
      {"Animation", &keys, std::nullopt},  // a name that is known needs no hint
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nearestName(c.given, *c.names), c.meant) << c.given;
  }
  // A swap costs one edit, not the two of a letter dropped and one added.
  EXPECT_EQ(slipDistance("flpi", "flip"), 1u);
  // "head" becomes "shield" by adding "s", adding "i" and turning "a" into "l": three edits, with
  // the common prefix costing nothing.
  EXPECT_EQ(slipDistance("tovik_head", "tovik_shield"), 3u);
  // An empty text costs one added letter per letter of the other: three for "run".
  EXPECT_EQ(slipDistance("", "run"), 3u);
}

TEST(QvkitDiagnostics, ANumberErrorNoLongerEndsWithNoProblems) {
  PluginFolder description = sampleCharacter().folder;
  // "fast" has no leading number at all, so it stops the start-up, where "1.O" would be read as 1
  // with a warning.
  entry(section(description, "1"), "AnimationSpeed") = "fast";
  ScratchFolder folder;
  const CheckRun run = checkFolder(folder, description, /*json=*/false);
  EXPECT_EQ(run.exitCode, kExitFailed);
  // The summary on stdout has to count the stopping error itself; the details with the exception's
  // text go to stderr.
  EXPECT_EQ(run.output.find("Problems: none"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Problems: 1 error"), std::string::npos) << run.output;
  EXPECT_NE(run.errors.find("(\"invalid stof argument\")"), std::string::npos) << run.errors;
}

// Each header check quotes what the file holds where the check looked, for both kinds of file.
TEST(QvkitDiagnostics, ARejectedHeaderIsQuotedWithTheValueFound) {
  using Damage = std::function<void(std::vector<uint8_t>&)>;
  // One damaged header and the exact "value" its diagnostic has to give. The damage is applied to
  // the bytes before the folder is written.
  struct Case {
    const char* name;
    // Chooses between the standard list's first motion and the last model file, and with it the
    // diagnostic's code.
    bool motion;
    Damage damage;
    // Left empty where the text depends on the size of the file, which is not known in this table.
    std::string value;
  };
  const auto truncateTo = [](std::size_t size) {
    // Captured by value, since the returned function runs after this parameter is gone.
    return [size](std::vector<uint8_t>& bytes) { tovik::authoring::truncate(bytes, size); };
  };
  const auto patch = [](std::size_t at, uint8_t value) {
    return
        [at, value](std::vector<uint8_t>& bytes) { tovik::authoring::patchByte(bytes, at, value); };
  };
  const auto offset = [](uint32_t value) {
    // The word at byte 12 is the chunk list offset in a model file and the label offset in a
    // motion file, so one helper serves both.
    return [value](std::vector<uint8_t>& bytes) { tovik::authoring::patchWord(bytes, 12, value); };
  };
  // The limits are met from just below where the table can do so: label offset 19 where 20 is the
  // least, for example. One byte is there for the singular "1 byte". Patching byte 1 turns
  // "QV2MDL" into "QX2MDL", and byte 7 is the version in both kinds of file.
  const std::vector<Case> cases = {
      {"model too short", false, truncateTo(10), "the file holds 10 bytes, the header needs 16"},
      {"model magic", false, patch(1, 'X'), "magic \"QX2MDL\", expected \"QV2MDL\" or \"QV1MDL\""},
      {"model version", false, patch(7, 4), "version byte 4, expected 3"},
      {"model chunk list early", false, offset(8), "chunk list offset 8, expected 16 or more"},
      {"model chunk list late", false, offset(1u << 20), ""},
      {"motion too short", true, truncateTo(1), "the file holds 1 byte, the header needs 20"},
      {"motion magic", true, patch(0, 'q'), "magic \"qVANIM\", expected \"QVANIM\""},
      {"motion version", true, patch(7, 2), "version byte 2, expected 1"},
      {"motion label early", true, offset(19), "label offset 19, expected 20 or more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sample = sampleCharacter();
    PluginFolder description = sample.folder;
    // A reference into the description, so that the damage ends up in the written folder; a copy
    // would leave the folder whole.
    std::vector<uint8_t>& bytes =
        c.motion ? description.standard.motions.front().bytes : description.modelFiles.back().bytes;
    // Taken before the damage. The case that uses it patches an offset and keeps the length, so
    // the number still holds for the written file.
    const std::size_t fileSize = bytes.size();
    c.damage(bytes);
    std::string expected = c.value;
    // 1u << 20 is 1048576, taken to be past the end of the sample's last model file.
    if (expected.empty()) {
      expected =
          "chunk list offset 1048576, but the file holds " + std::to_string(fileSize) + " bytes";
    }
    ScratchFolder folder;
    const CheckRun run = checkFolder(folder, description);
    ASSERT_FALSE(run.report.is_discarded()) << run.output;
    const std::string code = c.motion ? "motion-rejected" : "model-rejected";
    std::optional<json> found;
    // Copies the diagnostic and keeps the last match. The damage touches one file, so one match is
    // expected.
    for (const json& diagnostic : run.report["diagnostics"]) {
      if (diagnostic["code"] == code) found = diagnostic;
    }
    ASSERT_TRUE(found) << run.report["diagnostics"].dump(1);
    EXPECT_EQ((*found)["value"], expected);
  }
}

// One wrong version byte: the file is named with the value found, and what it caused comes
// under it once, counted, instead of one problem per slot and per section.
TEST(QvkitDiagnostics, ARejectedFileCarriesItsConsequences) {
  // The sample is kept whole beside the damaged copy: the counts expected below come from its
  // labels and sections.
  const auto sample = sampleCharacter();
  PluginFolder description = sample.folder;
  for (auto& file : description.modelFiles) {
    // Model files need 3 in byte 7. The body file is the one to break, because slot 0 and the
    // larger part of the labels depend on it.
    if (file.name == sample.bodyFile) tovik::authoring::patchByte(file.bytes, 7, 2);
  }
  ScratchFolder folder;
  const CheckRun run = checkFolder(folder, description);
  ASSERT_FALSE(run.report.is_discarded()) << run.output;
  const json& diagnostics = run.report["diagnostics"];
  std::size_t at = 0;
  while (at < diagnostics.size() && diagnostics[at]["code"] != "model-rejected") ++at;
  // The two consequences have to follow directly, so both places must exist before they are
  // indexed.
  ASSERT_LT(at + 2, diagnostics.size()) << diagnostics.dump(1);
  const json& rejected = diagnostics[at];
  EXPECT_EQ(rejected["severity"], "error");
  EXPECT_EQ(rejected["file"], "system/tovikmdl/" + sample.bodyFile);
  // The offset points at the version byte itself, not at the start of the file.
  EXPECT_EQ(rejected["offset"], 7);
  EXPECT_EQ(rejected["value"], "version byte 2, expected 3");
  EXPECT_NE(rejected["message"].get<std::string>().find("version byte 2, expected 3"),
            std::string::npos);

  // The slot lines that name a label of that file.
  std::size_t bodyLabels = 0;
  // Slot lines whose label lives in another file still find their node, so they are left out of
  // the count.
  for (const auto& [label, slot] : sample.slotOfLabel) {
    bodyLabels += sample.fileOfLabel.at(label) == sample.bodyFile;
  }
  const json& labels = diagnostics[at + 1];
  EXPECT_EQ(labels["severity"], "note");
  EXPECT_EQ(labels["code"], "label-undefined");
  EXPECT_NE(labels["message"].get<std::string>().find(std::to_string(bodyLabels) + " slot lines"),
            std::string::npos)
      << labels["message"];
  const json& sections = diagnostics[at + 2];
  EXPECT_EQ(sections["severity"], "note");
  EXPECT_EQ(sections["code"], "no-node-for-model-slot");
  // The sample's sections draw slot 0, which is a node of the body file. With that file rejected,
  // the sections of both tables lose their node, so the expected number is the sum of both lists.
  const std::size_t allSections = sample.standard.size() + sample.metal.size();
  EXPECT_NE(sections["message"].get<std::string>().find(std::to_string(allSections) + " animation"),
            std::string::npos)
      << sections["message"];
  // Nothing else repeats them.
  std::size_t errors = 0;
  for (const json& diagnostic : diagnostics) errors += diagnostic["severity"] == "error";
  // What follows from the rejected file is told as notes. A second error would mean that a
  // consequence is reported as a cause of its own, and "problems" would grow with it.
  EXPECT_EQ(errors, 1u) << diagnostics.dump(1);
  EXPECT_EQ(run.report["problems"].size(), 1u);
  EXPECT_NE(run.errors.find(": error: the model file was rejected: version byte 2, expected 3"),
            std::string::npos)
      << run.errors;
}

TEST(QvkitDiagnostics, ALabelDefinedTwiceNamesTheFileThatWins) {
  PluginFolder description = sampleCharacter().folder;
  description.modelFiles.push_back(oneNodeFile("zz_extra.qv2mdl", "tovik_hand_l"));
  ScratchFolder folder;
  const CheckRun run = checkFolder(folder, description);
  ASSERT_FALSE(run.report.is_discarded()) << run.output;
  const json* found = findDiagnostic(run.report, "label-redefined");
  ASSERT_NE(found, nullptr) << run.report["diagnostics"].dump(1);
  const json& label = run.report["labels"]["tovik_hand_l"];
  EXPECT_EQ((*found)["severity"], "warning");
  // Which file wins is read from the report instead of assumed, so the test holds for either scan
  // order.
  EXPECT_EQ((*found)["file"], label["file"]);
  EXPECT_EQ((*found)["offset"], label["offset"]);
  EXPECT_EQ((*found)["value"], "tovik_hand_l");
  const std::string message = (*found)["message"].get<std::string>();
  EXPECT_NE(message.find("name order"), std::string::npos) << message;
  // Messages show paths with the system's separator, hence shown(); the "file" member above keeps
  // '/'.
  EXPECT_NE(message.find(shown("system/tovikmdl/zz_extra.qv2mdl")), std::string::npos) << message;
  EXPECT_NE(message.find(shown("system/tovikmdl/tovik_body.qv2mdl")), std::string::npos) << message;
}

TEST(QvkitDiagnostics, ANameOutsideAsciiIsWarnedAbout) {
  PluginFolder description = sampleCharacter().folder;
  // 0xE9 alone is neither ASCII nor valid UTF-8. The model inside is sound, so the name is the one
  // thing to complain about.
  description.modelFiles.push_back(oneNodeFile("caf\xe9.qv2mdl", "extra"));
  ScratchFolder folder;
  const CheckRun run = checkFolder(folder, description);
  ASSERT_FALSE(run.report.is_discarded()) << run.output;
  const json* found = findDiagnostic(run.report, "name-not-ascii");
  ASSERT_NE(found, nullptr) << run.report["diagnostics"].dump(1);
  EXPECT_EQ((*found)["severity"], "warning");
  // rfind with position 0 tests for a prefix. What stands after "caf" is left open, as the byte
  // may be shown in another form.
  EXPECT_EQ((*found)["file"].get<std::string>().rfind("system/tovikmdl/caf", 0), 0u);
  EXPECT_NE((*found)["message"].get<std::string>().find("ANSI"), std::string::npos);
}

#ifndef _WIN32
// Only where a folder can hold both spellings; on Windows the second write replaces the first.
TEST(QvkitDiagnostics, NamesThatDifferOnlyByCaseAreNamed) {
  PluginFolder description = sampleCharacter().folder;
  // The second spelling gets the bytes of a good motion, so that it cannot be rejected for its
  // content.
  description.standard.motions.push_back({"WALK.qvanim", description.standard.motions[1].bytes});
  ScratchFolder folder;
  const CheckRun run = checkFolder(folder, description);
  ASSERT_FALSE(run.report.is_discarded()) << run.output;
  const json* found = findDiagnostic(run.report, "name-case-clash");
  ASSERT_NE(found, nullptr) << run.report["diagnostics"].dump(1);
  EXPECT_EQ((*found)["severity"], "warning");
  const std::string message = (*found)["message"].get<std::string>();
  // Both names are quoted in byte order, where capitals come before small letters.
  EXPECT_NE(message.find("\"WALK.qvanim\", \"walk.qvanim\""), std::string::npos) << message;
  // Either spelling may be the one the finding is filed under, so the folder alone is checked.
  EXPECT_EQ((*found)["file"].get<std::string>().rfind("system/tovikmtn/", 0), 0u);
}
#endif

// A foot is judged by its whole rest pose in its tree: its parent's turn counts, and so does the
// axis the game reads (+z for slot 15, -z for slot 16), of which either end may point down.
TEST(QvkitDiagnostics, AFootWhoseZAxisPointsUpOrDownIsWarnedAbout) {
  // In binary angles 0x10000 is a full turn, so 0x4000 is 90 degrees. Below, 0x1555 is 5461 /
  // 65536 of a turn, just under 30 degrees, and 0x2aab is 10923 / 65536, about 60.
  constexpr int32_t kQuarter = 0x4000;
  struct Case {
    const char* name;
    // The key of the slot line, as text. It decides which end of the z axis is judged.
    const char* slot;
    std::array<int32_t, 3> parent;  // binary angles about x, y, z
    std::array<int32_t, 3> foot;
    const char* points;  // "up", "down" or null for no warning
  };
  // A quarter turn about x takes +z to -y, so slot 15 points down and slot 16, read along -z,
  // points up. A foot turned back by the same angle cancels its parent, and a turn about y keeps z
  // level. At 30 degrees the axis drops by sin 30 = 0.5 and passes; at 60 it drops by 0.87 and is
  // reported, so the limit lies between the two.
  const Case cases[] = {
      {"left foot turned down by its parent", "15", {kQuarter, 0, 0}, {0, 0, 0}, "down"},
      {"right foot turned down by its parent", "16", {kQuarter, 0, 0}, {0, 0, 0}, "up"},
      {"left foot turned back up by itself", "15", {kQuarter, 0, 0}, {-kQuarter, 0, 0}, nullptr},
      {"left foot turned about the vertical", "15", {0, kQuarter, 0}, {0, 0, 0}, nullptr},
      {"left foot tilted 30 degrees", "15", {0, 0, 0}, {0x1555, 0, 0}, nullptr},
      {"left foot tilted 60 degrees", "15", {0, 0, 0}, {0x2aab, 0, 0}, "down"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tovik::authoring::ModelFile file;
    tovik::authoring::Node foot;
    foot.model = file.addChunkModel(std::vector<tovik::authoring::Vertex>(3));
    foot.rotation(c.foot[0], c.foot[1], c.foot[2]);
    // The foot is added before the leg, because the leg needs the foot's index for its child.
    const int footIndex = file.addNode(foot);
    tovik::authoring::Node leg;
    leg.child = footIndex;
    leg.rotation(c.parent[0], c.parent[1], c.parent[2]);
    file.root = file.addNode(leg);
    // The label goes on the foot and not on the root, so the check has to find the parents on its
    // own.
    file.label("test_foot", tovik::authoring::Target::node(footIndex));
    PluginFolder description = sampleCharacter().folder;
    description.modelFiles.push_back({"zz_feet.qv2mdl", tovik::authoring::writeModelFile(file).bytes});
    for (auto& [key, label] : description.slotIni->rootEntries) {
      // Redirects the sample's existing line for the slot. A second line for the same slot would
      // bring in a finding about the repeat.
      if (key == c.slot) label = "test_foot";
    }
    ScratchFolder folder;
    const CheckRun run = checkFolder(folder, description);
    ASSERT_FALSE(run.report.is_discarded()) << run.output;
    const json* found = findDiagnostic(run.report, "foot-direction");
    if (c.points == nullptr) {
      // The streamed part is evaluated on failure alone, which is when `found` is not null, so the
      // dereference does not run for the expected null.
      EXPECT_EQ(found, nullptr) << (*found).dump();
      continue;
    }
    ASSERT_NE(found, nullptr) << run.report["diagnostics"].dump(1);
    EXPECT_EQ((*found)["severity"], "warning");
    EXPECT_EQ((*found)["key"], c.slot);
    EXPECT_EQ((*found)["value"], "test_foot");
    const std::string message = (*found)["message"].get<std::string>();
    EXPECT_NE(message.find(std::string("points ") + c.points), std::string::npos) << message;
    // The message has to name the axis that was judged, which differs between the two feet.
    EXPECT_NE(message.find(std::string(c.slot) == "15" ? "+z axis" : "-z axis"), std::string::npos)
        << message;
  }
}

// A model file whose tree no entry's Model slot and no extra-model slot reaches is loaded for its
// labels alone: warned of, unless a slot draws it.
TEST(QvkitDiagnostics, AModelFileThatNothingDrawsIsWarnedAbout) {
  struct Case {
    const char* name;
    // Without a value the new label is left out of the slot file, so nothing refers to the file.
    std::optional<std::string> slot;  // the slot line given to the new file's node
    bool warned;
  };
  // Being named in a slot line is not enough. Slot 23 gives the shield its place but draws
  // nothing, so the file is still reported; slots 26 and 13 draw their node, 13 because the sample
  // has the glove of slot 14 as well. Slot 0 is drawn through the animations.
  const Case cases[] = {
      {"no slot", std::nullopt, true},
      {"the back, whose matrix is captured but which is drawn by nothing", "23", true},
      {"the shield", "26", false},
      {"the left glove, beside the right", "13", false},
      {"an animation's Model slot", "0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginFolder description = sampleCharacter().folder;
    description.modelFiles.push_back(oneNodeFile("zz_prop.qv2mdl", "prop"));
    if (c.slot) {
      for (auto& [key, label] : description.slotIni->rootEntries) {
        // Takes over the sample's line for that slot, so the node it named before is no longer
        // reached by it.
        if (key == *c.slot) label = "prop";
      }
    }
    ScratchFolder folder;
    const CheckRun run = checkFolder(folder, description);
    ASSERT_FALSE(run.report.is_discarded()) << run.output;
    // The first such finding. In the cases without a warning it may belong to another file, so the
    // branch below goes through the list and does not use it.
    const json* found = findDiagnostic(run.report, "model-not-drawn");
    if (!c.warned) {
      // The file takes the place of another, whose tree is then drawn by nothing: only that one
      // may be named.
      for (const json& diagnostic : run.report["diagnostics"]) {
        EXPECT_FALSE(diagnostic["code"] == "model-not-drawn" &&
                     diagnostic["file"] == "system/tovikmdl/zz_prop.qv2mdl")
            << diagnostic.dump();
      }
      continue;
    }
    ASSERT_NE(found, nullptr) << run.report["diagnostics"].dump(1);
    EXPECT_EQ((*found)["severity"], "warning");
    EXPECT_EQ((*found)["file"], "system/tovikmdl/zz_prop.qv2mdl");
    // The message also gives the size of the tree that is left out, here the single node of
    // oneNodeFile.
    EXPECT_NE((*found)["message"].get<std::string>().find("1 node(s)"), std::string::npos);
  }
}

TEST(QvkitDiagnostics, StrictFailsOnWarningsButNotOnNotes) {
  ScratchFolder clean;
  // The untouched sample has to pass under --strict, which makes it the base line for the slip
  // below: a warning that appears in the sample would fail here first.
  const CheckRun sample = checkFolder(clean, sampleCharacter().folder, true, {"--strict"});
  EXPECT_EQ(sample.exitCode, kExitOk) << sample.errors;

  PluginFolder description = sampleCharacter().folder;
  entry(section(description, "1"), "AnimationSpeed") = "1.O";
  ScratchFolder slipped;
  // The same slip without --strict exits with 0, so the flag alone makes the difference in the
  // next run.
  EXPECT_EQ(checkFolder(slipped, description, true).exitCode, kExitOk);
  ScratchFolder strict;
  EXPECT_EQ(checkFolder(strict, description, true, {"--strict"}).exitCode, kExitStrict);
}

TEST(QvkitDiagnostics, FoldersThatAreNotAPluginFolderSayWhatToGive) {
  ScratchFolder folder;
  // A complete plug-in folder is written first, so that the "system" paths below exist and hold
  // real files: they are refused for their level, not for being empty.
  tovik::authoring::writePluginFolder(folder.path(), sampleCharacter().folder);
  struct Case {
    std::string path;
    const char* code;
    const char* words;
  };
  const Case cases[] = {
      {(folder.path() / "no such folder").string(), "folder-missing", "does not exist"},
      {(folder.path() / "system").string(), "folder-is-system", "the folder that holds system/"},
      {(folder.path() / "system" / "tovikmdl").string(), "folder-is-system",
       "the folder that holds system/"},
      {(folder.path() / "system" / "tovikmtn").string(), "folder-is-system",
       "the folder that holds system/"},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.path);
    // Calls qvkit directly, since checkFolder would first write a plug-in folder at the path and
    // so make it valid.
    const auto run = runQvkit({"check", item.path, "--json"});
    EXPECT_EQ(run.exitCode, kExitNoModelFiles);
    // Even with nothing to check, --json has to give a document, so that a reader of the report
    // finds the reason in it.
    const json report = json::parse(run.output, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << run.output;
    const json* found = findDiagnostic(report, item.code);
    ASSERT_NE(found, nullptr) << report["diagnostics"].dump(1);
    // The words contain "system/", which the message shows with the system's separator; shown()
    // leaves texts without '/' as they are.
    EXPECT_NE((*found)["message"].get<std::string>().find(shown(item.words)), std::string::npos);
    // The path is expected as it was given on the command line, with no line number behind it.
    EXPECT_NE(run.errors.find(item.path + ": error: "), std::string::npos) << run.errors;
  }
}

TEST(QvkitDiagnostics, JsonCarriesFormatAndVersion) {
  ScratchFolder folder;
  const CheckRun run = checkFolder(folder, sampleCharacter().folder);
  ASSERT_FALSE(run.report.is_discarded()) << run.output;
  EXPECT_EQ(run.report["format"], "qvkit-check");
  // The version of the report's format, not that of the program. It has to be changed here
  // together with the format.
  EXPECT_EQ(run.report["version"], 2);
  // First in the document, so that a reader can tell the format before anything else.
  EXPECT_EQ(run.output.rfind("{\n  \"format\": \"qvkit-check\",\n  \"version\": 2,", 0), 0u)
      << run.output.substr(0, 80);
}

// The report is written as it is made, not dumped from a whole document: it must still be that
// document's dump, byte for byte, with lists empty and full, nested and at the top.
TEST(QvkitDiagnostics, JsonIsTheDumpOfItsOwnDocument) {
  // Brings names that are not UTF-8, an undefined label and an ignored section together, so that
  // lists and escapes are filled; the other two descriptions leave them partly or wholly empty.
  PluginFolder findings = sampleCharacter().folder;
  findings.modelFiles.push_back(oneNodeFile("extra_a.qv2mdl", "caf\xe9"));
  findings.slotIni->rootEntries.push_back({"40", "caf\xe9"});
  findings.slotIni->rootEntries.push_back({"41", "nowhere"});
  findings.slotIni->sections.push_back({"ignored", {{"1", "x"}}});
  PluginFolder stopped = sampleCharacter().folder;
  // "x" is no number, so the start-up stops in the slot file and the later parts of the report
  // stay null.
  stopped.slotIni->rootEntries.push_back({"x", "tovik_head"});
  PluginFolder empty;
  // Has an empty slot file but no model file, so the run ends before anything is built.
  empty.slotIni = tovik::authoring::IniDocument{};
  const struct {
    const char* name;
    // A reference to one of the three locals above, which live until the end of the test.
    const PluginFolder& description;
  } cases[] = {{"findings", findings}, {"stopped", stopped}, {"no model files", empty}};
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    ScratchFolder folder;
    const CheckRun run = checkFolder(folder, item.description);
    // ordered_json keeps the members in the order of the text. The plain json type would sort
    // them, and the dump could not match.
    const auto document = nlohmann::ordered_json::parse(run.output, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << run.output.substr(0, 200);
    // Indent 2, no escaping of characters outside ASCII, and invalid UTF-8 replaced instead of an
    // exception. The line feed at the end is not part of a dump and is added here.
    const std::string dumped =
        document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // The position of the first byte that differs, or the length of the shorter text when one
    // begins with the other.
    const std::size_t at = static_cast<std::size_t>(
        std::mismatch(run.output.begin(), run.output.end(), dumped.begin(), dumped.end()).first -
        run.output.begin());
    // Reaching the end of the dump still allows extra output behind it; the size check below
    // closes that gap. On failure up to 120 bytes around the difference are shown, and the test
    // for 60 keeps the unsigned subtraction from wrapping.
    EXPECT_EQ(at, dumped.size()) << "written:\n"
                                 << run.output.substr(at < 60 ? 0 : at - 60, 120)
                                 << "\ndumped:\n"
                                 << dumped.substr(at < 60 ? 0 : at - 60, 120);
    EXPECT_EQ(run.output.size(), dumped.size());
  }
}

// Labels that are not UTF-8 keep their bytes: a readable form with the exact bytes beside it,
// and two different names never share a key, not even with a name that spells the escape.
TEST(QvkitDiagnostics, JsonKeepsNamesThatAreNotUtf8) {
  // Three names that are easily mixed up: the byte 0xE9, the byte 0xE8, and a plain ASCII name
  // that spells out backslash, x, e, 9. The first would collide with the third if its escape were
  // used as the key without further care.
  PluginFolder description = sampleCharacter().folder;
  description.modelFiles.push_back(oneNodeFile("extra_a.qv2mdl", "caf\xe9"));
  description.modelFiles.push_back(oneNodeFile("extra_b.qv2mdl", "caf\xe8"));
  description.modelFiles.push_back(oneNodeFile("extra_c.qv2mdl", "caf\\xe9"));
  description.slotIni->rootEntries.push_back({"40", "caf\xe9"});
  ScratchFolder folder;
  const CheckRun run = checkFolder(folder, description);
  ASSERT_FALSE(run.report.is_discarded()) << run.output;
  const json& labels = run.report["labels"];
  std::set<std::string> bytes;
  std::size_t extra = 0;
  for (const auto& [key, label] : labels.items()) {
    // Skips the sample's own labels, none of which is meant to begin with "caf".
    if (key.rfind("caf", 0) != 0) continue;
    ++extra;
    // "nameBytes" is null for a name that is valid UTF-8, and then the key is the name itself.
    // Otherwise it holds the bytes in hexadecimal: "caf" is 636166, followed by e9 or e8.
    bytes.insert(label["nameBytes"].is_null() ? key : label["nameBytes"].get<std::string>());
  }
  // Two names sharing a key would leave fewer than three members.
  EXPECT_EQ(extra, 3u) << labels.dump(1);
  EXPECT_EQ(bytes, (std::set<std::string>{"636166e9", "636166e8", "caf\\xe9"}));
  // This name has no rival, so its readable key can be pinned. The key of the 0xE9 name is left
  // open, because the ASCII name already looks like its escape.
  EXPECT_EQ(labels["caf\\xe8"]["nameBytes"], "636166e8");
  // The slot line of the non-UTF-8 label found its node and keeps the bytes.
  bool lineFound = false;
  for (const json& line : run.report["slotLines"]) {
    if (line["slot"] != 40) continue;
    lineFound = true;
    EXPECT_EQ(line["labelBytes"], "636166e9");
    EXPECT_FALSE(line["node"].is_null());
  }
  // Makes sure that the checks in the loop ran; without a line for slot 40 they would be skipped
  // unnoticed.
  EXPECT_TRUE(lineFound);
}

TEST(QvkitCommandLineConventions, TextReportListsSlotsByNumber) {
  ScratchFolder folder;
  const CheckRun run = checkFolder(folder, sampleCharacter().folder, /*json=*/false);
  std::size_t previous = 0;
  // The line feed and the two spaces tie the number to the start of its line, so "2 = " is not
  // found inside "12 = ". Sorted as text, 11 and 12 would come before 2, which the rising
  // positions rule out.
  for (const char* slot : {"\n  0 = ", "\n  2 = ", "\n  3 = ", "\n  11 = ", "\n  12 = ",
                           "\n  21 = ", "\n  26 = ", "\n  419 = "}) {
    const std::size_t at = run.output.find(slot);
    ASSERT_NE(at, std::string::npos) << slot << run.output;
    EXPECT_GT(at, previous) << slot;
    previous = at;
  }
  // A file with one node and one label has to be told in the singular.
  EXPECT_NE(run.output.find(", 1 node, 1 label\n"), std::string::npos) << run.output;
}

TEST(QvkitCommandLineConventions, SampleKeepsAFolderThatHoldsFiles) {
  ScratchFolder folder;
  const std::string path = folder.path().string();
  // ScratchFolder only chooses a name, so the empty folder has to be made here.
  std::filesystem::create_directories(folder.path());
  // An empty folder is fine.
  EXPECT_EQ(runQvkit({"sample", path}).exitCode, kExitOk);
  const std::filesystem::path slotFile = folder.path() / kSlotFile;
  // Puts a known text in place of the sample's slot file; its content tells later whether the file
  // was left alone, replaced or backed up.
  tovik::authoring::writeBytes(slotFile, {'0', '=', 'm', 'i', 'n', 'e', '\n'});

  const auto refused = runQvkit({"sample", path});
  EXPECT_EQ(refused.exitCode, kExitFailed);
  EXPECT_NE(refused.errors.find(shown(kSlotFile)), std::string::npos) << refused.errors;
  EXPECT_NE(refused.errors.find("--force"), std::string::npos) << refused.errors;
  // A refusal has to leave the file unchanged, and not merely report an error after writing.
  EXPECT_EQ(readText(slotFile), "0=mine\n");

  EXPECT_EQ(runQvkit({"sample", path, "--force"}).exitCode, kExitOk);
  EXPECT_NE(readText(slotFile), "0=mine\n");
  // What --force replaced is kept whole beside it.
  std::filesystem::path backup = folder.path();
  // += adds to the last name and makes "<folder>.backup" next to the folder, where /= would make a
  // folder inside it.
  backup += ".backup";
  EXPECT_EQ(readText(backup / kSlotFile), "0=mine\n");
  // The backup lies outside the scratch folder, so the destructor does not remove it. The checks
  // above are EXPECTs, which go on after a failure and so still reach this line.
  std::filesystem::remove_all(backup);
}

TEST(QvkitCommandLineConventions, VersionUnknownCommandAndDumpErrors) {
  const auto version = runQvkit({"--version"});
  EXPECT_EQ(version.exitCode, kExitOk);
  EXPECT_NE(version.output.find(tovik::kVersion), std::string::npos) << version.output;

  // An unknown command is a usage error whatever follows it, and the message quotes the word as
  // typed.
  const auto unknown = runQvkit({"chek", "x"});
  EXPECT_EQ(unknown.exitCode, kExitUsage);
  EXPECT_NE(unknown.errors.find("\"chek\""), std::string::npos) << unknown.errors;
  // The full list of commands is pinned, so a new command has to be added to this text as well.
  EXPECT_NE(unknown.errors.find("dump, sample, check, import, export and package"),
            std::string::npos)
      << unknown.errors;

  ScratchFolder folder;
  // The folder itself is not created, so the file cannot exist. The command line is well formed,
  // which is why the exit code is the one for a failure and not the one for wrong usage.
  const std::string missing = (folder.path() / "missing.qv2mdl").string();
  const auto dump = runQvkit({"dump", missing});
  EXPECT_EQ(dump.exitCode, kExitFailed);
  EXPECT_NE(dump.errors.find(missing + ": error: "), std::string::npos) << dump.errors;
}

}  // namespace
}  // namespace qvkit::testing
