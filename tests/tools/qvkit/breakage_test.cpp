// qvkit check on the sample folder broken in one way at a time, on disk: each state that breaks
// a character (or hides why) comes back with its code, file, line, severity and --strict exit,
// and nothing it explains is told again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/sample_character.hpp"
#include "tests/tools/qvkit/check_fixture.hpp"
#include "tools/qvkit/commands.hpp"

namespace qvkit::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Paths are relative to the sample's root, with forward slashes. They serve twice: joined to the
// scratch folder to edit the file, and compared as they stand with a diagnostic's "file", so both
// uses depend on this exact spelling.
const std::string kSlotFile = "system/tovikmdl/tovikmdl.ini";
const std::string kStandardList = "system/tovikmtn/Animation List.ini";
const std::string kMetalList = "system/metaltovikmtn/Animation List.ini";

// Binary mode keeps "\r\n" and a leading byte-order mark as they are on disk. A file that cannot
// be opened reads as an empty string, which replaceLine then reports as its line not found.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Binary mode again, so that Windows does not turn each "\n" into "\r\n" and the bytes on disk are
// the ones given. Whatever the file held before is dropped.
void writeAll(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Element i is line i + 1 of the text. Blank lines are kept, since dropping them would shift every
// later number: "a\r\n\r\nb\r\n" gives "a", "", "b". The newline at the end adds no further
// element.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  // The writers end lines with "\r\n"; a line is compared without its carriage return.
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    result.push_back(line);
  }
  return result;
}

// The 1-based number of the first line reading `text` after the line `header` ("" from the top).
std::optional<int> lineAfter(const std::string& file, const std::string& header,
                             const std::string& text) {
  const std::vector<std::string> all = lines(file);
  bool started = header.empty();
  for (std::size_t i = 0; i < all.size(); ++i) {
    // The header line only starts the search and is never itself compared with `text`. The search
    // does not stop at the next section: in the lines "[1]", "x", "[2]", "x", asking for "x" after
    // "[2]" gives 4, while asking after "[1]" gives 2.
    if (!started) {
      started = all[i] == header;
      continue;
    }
    if (all[i] == text) return static_cast<int>(i) + 1;
  }
  // Reached when either the header or the text is not there; the caller asserts on it instead of
  // comparing with a made-up line.
  return std::nullopt;
}

using Mutation = std::function<void(const fs::path& root)>;

// Replaces the first line reading `from` after the line `header` with `to` ("\x01" deletes it).
Mutation replaceLine(const std::string& file, const std::string& header, const std::string& from,
                     const std::string& to) {
  // Captured by value, because the parameters are references, often to temporaries that are gone
  // by the time the mutation runs on a folder.
  return [=](const fs::path& root) {
    // The whole file is read and later written back with "\r\n" after every line, so the line
    // count changes only when a line is deleted.
    std::vector<std::string> all = lines(readAll(root / file));
    bool started = header.empty();
    bool done = false;
    std::string text;
    for (const std::string& line : all) {
      // As in lineAfter, the header itself is copied through and cannot be the replaced line. If
      // the section lacks `from`, the first match in a later section is taken, so a case must name
      // a line its section really has.
      if (!started) {
        started = line == header;
      } else if (!done && line == from) {
        done = true;
        // A deletion also counts as done. An empty `to` would be different: it leaves a blank
        // line, and the lines below keep their numbers.
        if (to != "\x01") text += to + "\r\n";
        continue;
      }
      text += line + "\r\n";
    }
    // The assertion returns from this lambda only, before the write, so the file stays as it was
    // and the calling test runs on with the failure recorded. ASSERT_ macros need a function
    // returning void, which this lambda is.
    ASSERT_TRUE(done) << from << " after " << header << " in " << file;
    writeAll(root / file, text);
  };
}

Mutation prepend(const std::string& file, const std::string& bytes) {
  return [=](const fs::path& root) { writeAll(root / file, bytes + readAll(root / file)); };
}

// With empty bytes the file still exists at zero length, which is another state than a missing
// file.
Mutation overwrite(const std::string& file, const std::string& bytes) {
  return [=](const fs::path& root) { writeAll(root / file, bytes); };
}

// Nothing is left under the old name, so the check sees the expected file as absent and a
// neighbour with the new name. A failed rename throws and fails the test.
Mutation rename(const std::string& from, const std::string& to) {
  return [=](const fs::path& root) { fs::rename(root / from, root / to); };
}

// The file has to go first, since a directory cannot be created where a file of that name stands.
Mutation folderInstead(const std::string& file) {
  return [=](const fs::path& root) {
    fs::remove(root / file);
    fs::create_directories(root / file);
  };
}

// One row of the table: the change to make, then the finding it must give. The place is described
// by text, not by number, so that a row holds even when the sample's files gain or lose lines.
struct Breakage {
  const char* name;
  Mutation mutate;
  const char* code;
  const char* severity;
  std::string file;
  // Where the line is: the header it follows and its text; no text means no line. Line 1 is
  // asked for with the header "1".
  std::string afterHeader;
  // The text is the line as it reads after the mutation. Without it the finding must carry a null
  // line, except under the header "1", where this text is not looked at.
  std::optional<std::string> lineText;
  int strictExit;
  std::vector<std::string> words;     // the message says these
  // Looked for in the whole report, in any file, not just beside the finding.
  std::vector<std::string> notCodes;  // what the finding explains is not told again
};

// The sample is written first because the mutations edit its files, and the tool runs last. The
// caller owns the folder and so can still read the changed files afterwards to work out line
// numbers.
CheckRun checkMutatedSample(const ScratchFolder& folder, const Mutation& mutate,
                            std::vector<std::string> options) {
  tovik::authoring::writeSampleCharacter(folder.path());
  mutate(folder.path());
  std::vector<std::string> arguments{"check", folder.path().string()};
  arguments.insert(arguments.end(), options.begin(), options.end());
  const tovik::testing::ProcessResult result = runQvkit(arguments);
  CheckRun run;
  run.exitCode = result.exitCode;
  run.output = result.output;
  run.errors = result.errors;
  // With exceptions off, output that is not JSON gives a discarded value. Callers that read the
  // report assert on that first; a run without --json has no report to read.
  run.report = json::parse(result.output, nullptr, /*allow_exceptions=*/false);
  return run;
}

// Newlines are allowed as they part the report's lines; a tab, a carriage return and an escape
// byte all count as control bytes.
bool hasControlByte(const std::string& text) {
  for (const char c : text) {
    // Plain char may be signed, and then a byte such as 0xef would be negative, below 0x20, and
    // taken for a control byte.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7f) return true;
  }
  return false;
}

TEST(QvkitBreakage, EachStateThatBreaksACharacterIsNamedWithItsPlace) {
  const std::string bom = "\xef\xbb\xbf";
  // Where a line was deleted, its own text cannot be found any more: the "AnimationSpeed missing"
  // row expects the line of the header "[32]" itself, searched from the top with an empty
  // afterHeader. A finding about a missing motion is placed in the list that names it, not at the
  // motion's path.
  const Breakage cases[] = {
      {"empty animation list",
       overwrite(kStandardList, ""),
       "animation-list-empty",
       "error",
       kStandardList,
       "",
       std::nullopt,
       kExitStrict,
       {"is empty", "standard table"},
       {}},
      {"animation list of comments only",
       overwrite(kMetalList, "; nothing yet\n\n"),
       "animation-list-empty",
       "error",
       kMetalList,
       "",
       std::nullopt,
       kExitStrict,
       {"only blank lines and comments", "metal table"},
       {}},
      {"no section [0]",
       replaceLine(kStandardList, "", "[0]", "[140]"),
       "section-0-missing",
       "error",
       kStandardList,
       "",
       std::nullopt,
       kExitStrict,
       {"no section [0]", "copies it"},
       {}},
      {"NextAnimation past the table on a spin",
       replaceLine(kStandardList, "[14]", "NextAnimation=0", "NextAnimation=200"),
       "next-animation-outside",
       "error",
       kStandardList,
       "[14]",
       "NextAnimation=200",
       kExitStrict,
       {"NextAnimation 200", "0 to 146", "holds the last frame"},
       {}},
      {"AnimationSpeed 0",
       replaceLine(kStandardList, "[1]", "AnimationSpeed=1", "AnimationSpeed=0"),
       "animation-speed-holds",
       "warning",
       kStandardList,
       "[1]",
       "AnimationSpeed=0",
       kExitStrict,
       {"standard entry 1 never plays"},
       {}},
      {"AnimationSpeed negative",
       replaceLine(kMetalList, "[2]", "AnimationSpeed=0.75", "AnimationSpeed=-1"),
       "animation-speed-holds",
       "warning",
       kMetalList,
       "[2]",
       "AnimationSpeed=-1",
       kExitStrict,
       {"metal entry 2 never plays"},
       {}},
      {"AnimationSpeed missing",
       replaceLine(kStandardList, "[32]", "AnimationSpeed=0.5", "\x01"),
       "animation-speed-holds",
       "warning",
       kStandardList,
       "",
       "[32]",
       kExitStrict,
       {"no AnimationSpeed key", "standard entry 32"},
       {}},
      {"Model slot without a node",
       replaceLine(kStandardList, "[1]", "Model=0", "Model=8"),
       "no-node-for-model-slot",
       "error",
       kStandardList,
       "[1]",
       "Model=8",
       kExitStrict,
       {"Model slot 8 has no node"},
       {}},
      {"byte-order mark in the animation list",
       prepend(kStandardList, bom),
       "file-starts-with-bom",
       "error",
       kStandardList,
       "1",
       std::string(),
       kExitStrict,
       {"byte-order mark", "part of the first line", "without a byte-order mark",
        "section [0] is missing"},
       {"key-unknown", "section-0-missing"}},
      {"byte-order mark in the metal list",
       prepend(kMetalList, bom),
       "file-starts-with-bom",
       "error",
       kMetalList,
       "1",
       std::string(),
       kExitStrict,
       {"byte-order mark"},
       {"key-unknown"}},
      {"byte-order mark in the slot file",
       prepend(kSlotFile, bom),
       "file-starts-with-bom",
       "error",
       kSlotFile,
       "1",
       std::string(),
       kExitFailed,
       {"byte-order mark", "\\xef\\xbb\\xbf", "slot number"},
       {}},
      {"backslash in a path",
       replaceLine(kStandardList, "[2]", "Animation=run", "Animation=moves\\walk2"),
       "ini-backslash",
       "warning",
       kStandardList,
       "[2]",
       "Animation=moves\\walk2",
       kExitStrict,
       {"a backslash escapes", "\"moveswalk2\""},
       {}},
      {"backslash before r",
       replaceLine(kStandardList, "[2]", "Animation=run", "Animation=moves\\run"),
       "ini-backslash",
       "warning",
       kStandardList,
       "[2]",
       "Animation=moves\\run",
       kExitStrict,
       {"carriage-return byte"},
       {}},
      {"hash comment",
       replaceLine(kStandardList, "[2]", "Property=4", "# loops"),
       "ini-hash-not-comment",
       "warning",
       kStandardList,
       "[2]",
       "# loops",
       kExitStrict,
       {"does not start a comment", "\";\""},
       {"key-unknown"}},
      {"comment after a value",
       replaceLine(kStandardList, "[1]", "Animation=walk", "Animation=walk ; note"),
       "ini-trailing-space",
       "warning",
       kStandardList,
       "[1]",
       "Animation=walk ; note",
       kExitStrict,
       {"\"walk \""},
       {}},
      {"spaces around =",
       replaceLine(kStandardList, "[2]", "Animation=run", "Animation = run"),
       "ini-space-around-equals",
       "warning",
       kStandardList,
       "[2]",
       "Animation = run",
       kExitStrict,
       {"\"Animation \"", "\" run\"", "Animation=run"},
       {"key-unknown"}},
      {"editor's extension on the list",
       rename(kStandardList, kStandardList + ".txt"),
       "extension-added",
       "note",
       kStandardList + ".txt",
       "",
       std::nullopt,
       kExitStrict,
       {"\".txt\"", "rename it"},
       {}},
      {"editor's extension on the slot file",
       rename(kSlotFile, kSlotFile + ".txt"),
       "extension-added",
       "note",
       kSlotFile + ".txt",
       "",
       std::nullopt,
       kExitStrict,
       {"\"tovikmdl.ini\""},
       {}},
      {"extension in the Animation value",
       replaceLine(kStandardList, "[1]", "Animation=walk", "Animation=walk.qvanim"),
       "motion-extension-repeated",
       "error",
       kStandardList,
       "[1]",
       "Animation=walk.qvanim",
       kExitStrict,
       {"walk.qvanim.qvanim", "without the extension"},
       {"motion-missing"}},
      {"folder for the animation list",
       folderInstead(kStandardList),
       "animation-list-missing",
       "error",
       kStandardList,
       "",
       std::nullopt,
       kExitStrict,
       {"it is a folder"},
       {}},
      {"folder for a motion file",
       folderInstead("system/tovikmtn/walk.qvanim"),
       "motion-missing",
       "error",
       kStandardList,
       "[1]",
       "Animation=walk",
       kExitStrict,
       {"it is a folder"},
       {}},
      {"folder named as a model file",
       [](const fs::path& root) { fs::create_directories(root / "system/tovikmdl/extra.qv2mdl"); },
       "model-rejected",
       "error",
       "system/tovikmdl/extra.qv2mdl",
       "",
       std::nullopt,
       kExitStrict,
       {"it is a folder, not a file", "rename the folder"},
       {}},
      {"empty slot file",
       overwrite(kSlotFile, ""),
       "slot-file-empty",
       "error",
       kSlotFile,
       "",
       std::nullopt,
       kExitStrict,
       {"is empty"},
       {}},
  };
  for (const Breakage& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each row, so that one row's damage cannot cause or hide the finding of the
    // next.
    ScratchFolder folder;
    const CheckRun run = checkMutatedSample(folder, c.mutate, {"--json", "--strict"});
    EXPECT_EQ(run.exitCode, c.strictExit) << run.errors;
    ASSERT_FALSE(run.report.is_discarded()) << run.output;
    // Points into run.report, which lives until the end of this pass. The report is const, so
    // looking up a key never adds it: each diagnostic has to carry "code" and "file".
    const json* found = nullptr;
    for (const json& diagnostic : run.report["diagnostics"]) {
      // Both must match, as the same code can be given for the standard list and the metal list.
      if (diagnostic["code"] == c.code && diagnostic["file"] == c.file) {
        found = &diagnostic;
        break;
      }
    }
    ASSERT_NE(found, nullptr) << run.report["diagnostics"].dump(1);
    std::optional<int> line;
    if (c.afterHeader == "1") {
      line = 1;
    } else if (c.lineText) {
      // Read from disk after the mutation, so the number counts the lines the tool saw.
      line = lineAfter(readAll(folder.path() / c.file), c.afterHeader, *c.lineText);
      ASSERT_TRUE(line.has_value());
    }
    EXPECT_EQ((*found)["severity"], c.severity);
    // A finding about a whole file must have "line" as null, not as 0. Both arms are made json so
    // that the conditional has one type.
    EXPECT_EQ((*found)["line"], line ? json(*line) : json(nullptr));
    const std::string message = (*found)["message"].get<std::string>();
    for (const std::string& word : c.words) {
      EXPECT_NE(message.find(word), std::string::npos) << word << " in " << message;
    }
    for (const std::string& code : c.notCodes) {
      for (const json& diagnostic : run.report["diagnostics"]) {
        EXPECT_NE(diagnostic["code"], code) << diagnostic.dump();
      }
    }
    // On stderr in compiler form, and with no byte a terminal would act on.
    // Strings built by appending: GCC 12 for mingw sees false overlaps in "x" + std::string.
    std::string place = shown(folder.path().string() + "/" + c.file);
    // With a line the place reads as path:12, without one as the path alone; the severity follows
    // after a colon in both forms.
    if (line) {
      place += ':';
      place += std::to_string(*line);
    }
    EXPECT_NE(run.errors.find(place + ": " + c.severity + ": "), std::string::npos) << run.errors;
    std::string bracketed = "[";
    bracketed += c.code;
    bracketed += ']';
    EXPECT_NE(run.errors.find(bracketed), std::string::npos);
    EXPECT_FALSE(hasControlByte(run.errors)) << run.errors;
  }
}

// Playback that is what the maker meant is not reported: a loop never goes on, so its
// NextAnimation does not matter, and a speed above 0 plays.
TEST(QvkitBreakage, WhatPlaysAsMeantIsNotReported) {
  // The values sit at the edges of the rules: 146 is the last number of the range 0 to 146, and
  // 0.01 is just above 0. In "walk;note" no space stands before the semicolon, so no trailing
  // space is left. The last value reads wa\;lk\=x\\y in the file, with backslashes only before a
  // semicolon, an equals sign and another backslash.
  const Mutation fine[] = {
      replaceLine(kStandardList, "[1]", "NextAnimation=1", "NextAnimation=200"),
      replaceLine(kStandardList, "[1]", "AnimationSpeed=1", "AnimationSpeed=0.01"),
      replaceLine(kStandardList, "[14]", "NextAnimation=0", "NextAnimation=146"),
      replaceLine(kStandardList, "[1]", "Animation=walk", "Animation=walk;note"),
      replaceLine(kStandardList, "[1]", "Animation=walk", "Animation=wa\\;lk\\=x\\\\y"),
  };
  for (std::size_t i = 0; i < std::size(fine); ++i) {
    SCOPED_TRACE(i);
    ScratchFolder folder;
    const CheckRun run = checkMutatedSample(folder, fine[i], {"--json"});
    ASSERT_FALSE(run.report.is_discarded()) << run.output;
    for (const json& diagnostic : run.report["diagnostics"]) {
      const std::string found = diagnostic.value("code", std::string());
      // Only these four codes are ruled out. Other findings, such as those a changed motion name
      // brings, do not fail the test.
      for (const char* code : {"next-animation-outside", "animation-speed-holds", "ini-backslash",
                               "ini-trailing-space"}) {
        EXPECT_STRNE(found.c_str(), code) << diagnostic.dump();
      }
    }
  }
}

// Nothing to warn of or note but the note of each texture list, which names every texture file
// the sample writes.
TEST(QvkitBreakage, TheSampleChecksCleanWithNoNotesButItsTextureLists) {
  ScratchFolder folder;
  const CheckRun run = checkMutatedSample(folder, [](const fs::path&) {}, {"--json", "--strict"});
  // The notes checked below leave the exit code at kExitOk even with --strict.
  EXPECT_EQ(run.exitCode, kExitOk) << run.errors;
  ASSERT_FALSE(run.report.is_discarded()) << run.output;
  const json& diagnostics = run.report["diagnostics"];
  ASSERT_EQ(diagnostics.size(), 3u) << diagnostics.dump(1);
  std::string noted;
  for (const json& diagnostic : diagnostics) {
    EXPECT_EQ(diagnostic["code"], "texture-files") << diagnostic.dump();
    EXPECT_EQ(diagnostic["severity"], "note") << diagnostic.dump();
    // The line break keeps the end of one message from joining the start of the next into a name
    // that neither holds.
    noted += diagnostic["message"].get<std::string>() + "\n";
  }
  for (const std::string& file : tovik::authoring::sampleCharacter().textureFiles) {
    const std::string name = fs::path(file).filename().string();
    // The spaces on both sides demand the whole name, so "a.png" is not found inside "xa.png".
    EXPECT_NE(noted.find(" " + name + " "), std::string::npos) << name << " not noted: " << noted;
  }
  std::size_t lines = 0;
  // Each comparison adds 0 or 1, so this counts newlines: stderr must hold one line for each of
  // the three notes.
  for (const char c : run.errors) lines += c == '\n';
  EXPECT_EQ(lines, 3u) << run.errors;
}

// A copy of a whole model file beside it is one finding, with its labels in one note.
TEST(QvkitBreakage, ADuplicatedModelFileIsOneFinding) {
  const auto sample = tovik::authoring::sampleCharacter();
  const std::string body = "system/tovikmdl/" + sample.bodyFile;
  const std::string copy = "system/tovikmdl/tovik_body - Copy.qv2mdl";
  ScratchFolder folder;
  // Capturing by reference works here because the mutation runs inside this call, while `body` and
  // `copy` are alive.
  const CheckRun run = checkMutatedSample(
      folder, [&](const fs::path& root) { fs::copy_file(root / body, root / copy); }, {"--json"});
  ASSERT_FALSE(run.report.is_discarded()) << run.output;
  std::size_t bodyLabels = 0;
  // The number of labels the body file defines, taken from the sample so that the expected message
  // follows it when labels are added.
  for (const auto& [label, file] : sample.fileOfLabel) bodyLabels += file == sample.bodyFile;
  const json& diagnostics = run.report["diagnostics"];
  std::size_t warnings = 0;
  std::optional<std::size_t> at;
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    warnings += diagnostics[i]["severity"] == "warning";
    if (diagnostics[i]["code"] == "model-file-duplicated") at = i;
  }
  // With many labels now defined twice, one warning in all shows that they are not reported label
  // by label.
  EXPECT_EQ(warnings, 1u) << diagnostics.dump(1);
  ASSERT_TRUE(at) << diagnostics.dump(1);
  // Names compare in upper case, " " before ".": the copy is read first, the original wins.
  EXPECT_EQ(diagnostics[*at]["file"], body);
  EXPECT_EQ(diagnostics[*at]["value"], copy);
  // The note is read from the next element, so a finding in the last place must stop the test
  // here.
  ASSERT_LT(*at + 1, diagnostics.size());
  const json& note = diagnostics[*at + 1];
  EXPECT_EQ(note["severity"], "note");
  EXPECT_EQ(note["code"], "label-redefined");
  const std::string message = note["message"].get<std::string>();
  EXPECT_NE(message.find(std::to_string(bodyLabels) + " labels"), std::string::npos) << message;
  for (const auto& [label, file] : sample.fileOfLabel) {
    if (file == sample.bodyFile) {
      // The quotes keep a label from being found inside a longer one.
      EXPECT_NE(message.find("\"" + label + "\""), std::string::npos) << label;
    }
  }
}

// Causes come sorted by file, then line, each with its notes after it.
TEST(QvkitBreakage, DiagnosticsComeInFileAndLineOrder) {
  ScratchFolder folder;
  const CheckRun run = checkMutatedSample(
      folder,
      [](const fs::path& root) {
        // Each call builds a mutation and runs it at once. The edits go from section 32 to 1 to 2
        // and then to other files, so the sorted order checked below cannot come from the order of
        // editing.
        replaceLine(kStandardList, "[32]", "AnimationSpeed=0.5", "AnimationSpeed=0")(root);
        replaceLine(kStandardList, "[1]", "Animation=walk", "Animation=absent")(root);
        // The new value ends in the letter O, not in a zero.
        replaceLine(kStandardList, "[2]", "AnimationSpeed=1", "AnimationSpeed=1.O")(root);
        replaceLine(kMetalList, "[1]", "Animation=walk", "Animation = walk")(root);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the tool reads the file.
        std::ofstream(root / kSlotFile, std::ios::app) << "7=tovik_hnd_l\n";
      },
      {"--json"});
  ASSERT_FALSE(run.report.is_discarded()) << run.output;
  const json& diagnostics = run.report["diagnostics"];
  ASSERT_GE(diagnostics.size(), 5u) << diagnostics.dump(1);
  std::vector<std::pair<std::string, int>> places;
  for (const json& diagnostic : diagnostics) {
    // Notes follow the finding they belong to and may point elsewhere, so they are left out of the
    // sort check.
    if (diagnostic["severity"] == "note") continue;
    // A null line counts as 0, which puts a finding about the whole file before those on its
    // lines. Pairs compare by file first: "system/metaltovikmtn/..." comes before
    // "system/tovikmdl/...", and that before "system/tovikmtn/...".
    places.emplace_back(diagnostic["file"].get<std::string>(),
                        diagnostic["line"].is_null() ? 0 : diagnostic["line"].get<int>());
  }
  EXPECT_TRUE(std::is_sorted(places.begin(), places.end())) << diagnostics.dump(1);
  std::set<std::string> files;
  for (const auto& place : places) files.insert(place.first);
  EXPECT_EQ(files.size(), 3u);
  // stderr in the same order.
  std::size_t previous = 0;
  for (const json& diagnostic : diagnostics) {
    // Each search starts where the last message was found, so a message printed too early is
    // missed and fails. Notes are included here. The start is not moved past the match, so a
    // message whose text repeats may match the same spot.
    const std::size_t found = run.errors.find(diagnostic["message"].get<std::string>(), previous);
    ASSERT_NE(found, std::string::npos) << diagnostic["message"];
    previous = found;
  }
}

// Names and values are written with every control byte escaped, in the text report as well.
TEST(QvkitBreakage, ControlBytesNeverReachTheTerminal) {
  ScratchFolder folder;
  const CheckRun run = checkMutatedSample(
      folder,
      [](const fs::path& root) {
        // An escape byte that would begin a colour sequence, and a delete byte, the one control
        // byte above 0x1f that hasControlByte looks for.
        std::ofstream(root / kSlotFile, std::ios::app) << "99=a\x1b[31mred\x7f\n";
        // The file gets a backslash and an r, which the tool reads as a carriage return, and then
        // a raw byte 7.
        replaceLine(kStandardList, "[2]", "Animation=run", "Animation=x\\r\x07y")(root);
      },
      {});
  EXPECT_FALSE(hasControlByte(run.output)) << run.output;
  EXPECT_FALSE(hasControlByte(run.errors)) << run.errors;
  // The doubled backslashes stand for single ones: the report must show the byte as the four
  // visible characters \x1b. This run has no --json, so the same form is asked of the text report
  // on stdout.
  EXPECT_NE(run.errors.find("a\\x1b[31mred\\x7f"), std::string::npos) << run.errors;
  EXPECT_NE(run.output.find("a\\x1b[31mred\\x7f"), std::string::npos) << run.output;
  EXPECT_NE(run.errors.find("x\\r\\x07y"), std::string::npos) << run.errors;
}

}  // namespace
}  // namespace qvkit::testing
