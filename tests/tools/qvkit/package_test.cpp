// qvkit package: the players' archive of a character, read back by unzip (which did not write
// it), and every case where nothing may be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "tests/tools/qvkit/check_fixture.hpp"
#include "tools/qvkit/commands.hpp"
#include "tools/qvkit/zip_archive.hpp"
#include "tovik/version.hpp"

namespace qvkit::testing {
namespace {

namespace fs = std::filesystem;

// Reads in binary, so line ends and zero bytes compare exactly. A file that cannot be opened gives
// an empty string rather than an error, which then shows up as a mismatch in the comparison.
std::string bytesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The unnamed stream is closed at the end of the statement, so the text is in the file before a
// later qvkit process opens it. An existing file is replaced.
void writeText(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// A plug-in folder made by `qvkit sample`, and stand-ins for the two programs the archive ships.
struct Character {
  // Must stay the first member: members are initialised in the order they are declared, and the
  // three paths below are built from its path.
  ScratchFolder scratch;
  fs::path folder = scratch.path() / "my character";
  fs::path plugin = scratch.path() / "tovik.dll";
  fs::path tool = scratch.path() / "qvkit.exe";
  // EXPECT rather than ASSERT, since a fatal assertion returns from its function and cannot be
  // used in a constructor. A failed sample is recorded and the test goes on.
  Character() {
    EXPECT_EQ(runQvkit({"sample", folder.string()}).exitCode, kExitOk);
    writeText(plugin, "the plug-in's bytes");
    writeText(tool, "the tool's bytes");
  }
  // Leaves the exit code unchecked, so tests of success and of refusal can share it. The words in
  // `more` follow the fixed arguments.
  tovik::testing::ProcessResult package(const fs::path& archive,
                                        std::vector<std::string> more = {}) const {
    std::vector<std::string> arguments{"package",    folder.string(), archive.string(),
                                       "--plugin",   plugin.string(), "--qvkit",
                                       tool.string()};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return runQvkit(arguments);
  }
};

TEST(ZipArchive, Crc32IsTheStandardOne) {
  const std::string check = "123456789";
  // CBF43926 is the well-known check value of CRC-32 for these nine digits.
  EXPECT_EQ(crc32(std::vector<uint8_t>(check.begin(), check.end())), 0xCBF43926u);
  EXPECT_EQ(crc32({}), 0u);
}

#ifndef _WIN32
// An exit code other than 0 fails the calling test, but the output is still returned for its own
// checks.
std::string unzip(const std::vector<std::string>& arguments) {
  std::vector<std::string> line{"/usr/bin/unzip"};
  line.insert(line.end(), arguments.begin(), arguments.end());
  const tovik::testing::ProcessResult result = tovik::testing::runProcess(line);
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  return result.output;
}

TEST(QvkitPackage, TheArchiveHoldsWhatAPlayerUnpacksAndUnzipReadsItBack) {
  const Character character;
  const fs::path archive = character.scratch.path() / "for players.zip";
  const auto run = character.package(archive);
  ASSERT_EQ(run.exitCode, kExitOk) << run.errors;
  EXPECT_NE(run.output.find("for players.zip"), std::string::npos) << run.output;

  // unzip -t checks every entry's CRC-32 and sizes.
  EXPECT_NE(unzip({"-t", archive.string()}).find("No errors detected"), std::string::npos);
  std::set<std::string> names;
  // -Z1 lists one entry name per line, without heading or totals. The set drops the order, which
  // the --force test below checks from the JSON report.
  std::istringstream listing(unzip({"-Z1", archive.string()}));
  for (std::string name; std::getline(listing, name);) names.insert(name);
  std::set<std::string> expected{"tovik.dll", "qvkit.exe", "tovik-readme.txt"};
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(character.folder)) {
    if (entry.is_regular_file()) {
      // Entry names are relative to the character's folder and use '/', such as
      // system/tovikmdl/tovikmdl.ini. Folders are left out of the expected names, so an entry for
      // a folder would fail the comparison.
      expected.insert(entry.path().lexically_relative(character.folder).generic_string());
    }
  }
  EXPECT_EQ(names, expected);
  for (const std::string& name : expected) {
    // The read-me has no source file to compare with; its text is checked below.
    if (name == "tovik-readme.txt") continue;
    const fs::path source = name == "tovik.dll"   ? character.plugin
                            : name == "qvkit.exe" ? character.tool
                                                  : character.folder / name;
    // -p writes the entry's bytes alone to standard output, so they can be compared with the
    // source directly.
    EXPECT_EQ(unzip({"-p", archive.string(), name}), bytesOf(source)) << name;
  }
  const std::string readme = unzip({"-p", archive.string(), "tovik-readme.txt"});
  EXPECT_NE(readme.find(std::string("tovik ") + tovik::kVersion + " for players"),
            std::string::npos);
  EXPECT_NE(readme.find("\r\n"), std::string::npos);
  EXPECT_EQ(readme.find("\n"), readme.find("\r\n") + 1) << "every line ends in CR LF";
}
#endif

TEST(QvkitPackage, WritesNothingWhereItMustNot) {
  const struct {
    const char* name;
    // Changes the character before the package is made; the archive's name is passed in.
    void (*spoil)(Character&, const fs::path& archive);
    std::vector<std::string> more;
    // `said` is looked for in the error text; `code` must appear both there in brackets and in the
    // JSON document's error.
    const char* said;
    const char* code;
  } cases[] = {
      {"a folder that fails check --strict",
       [](Character& c, const fs::path&) {
         std::ofstream(c.folder / "system/tovikmdl/tovikmdl.ini", std::ios::app) << "0=nowhere\n";
       },
       {},
       "does not pass qvkit check --strict",
       "check-failed"},
      {"an archive that exists, without --force",
       [](Character&, const fs::path& archive) { writeText(archive, "older"); },
       {},
       "already exists",
       "output-exists"},
      {"a plug-in library that is not there",
       [](Character& c, const fs::path&) { fs::remove(c.plugin); },
       {},
       "cannot be read",
       "file-unreadable"},
  };
  for (const auto& c : cases) {
    // Made anew for each case, so that what one case spoils does not reach the next.
    Character character;
    const fs::path archive = character.scratch.path() / "players.zip";
    c.spoil(character, archive);
    // Taken after spoil and before the run: true for the case that writes "older", false for the
    // others. The checks below use it to tell an archive left unchanged from one not created.
    const bool existed = fs::exists(archive);
    std::vector<std::string> more = c.more;
    more.push_back("--json");
    const auto run = character.package(archive, more);
    EXPECT_EQ(run.exitCode, kExitFailed) << c.name;
    EXPECT_NE(run.errors.find(c.said), std::string::npos) << c.name << ": " << run.errors;
    EXPECT_NE(run.errors.find(std::string("nothing was written [") + c.code + "]"),
              std::string::npos)
        << c.name << ": " << run.errors;
    const nlohmann::json document = nlohmann::json::parse(run.output, nullptr, false);
    EXPECT_EQ(document.value("format", ""), "qvkit-package") << run.output;
    // The default is the wrong answer, so a document that lacks "written" fails too.
    EXPECT_EQ(document.value("written", true), false) << c.name;
    EXPECT_EQ(document["error"].value("code", ""), c.code) << c.name;
    EXPECT_EQ(fs::exists(archive), existed) << c.name;
    if (existed) {
      EXPECT_EQ(bytesOf(archive), "older") << c.name;
    }
    // No temporary file is left beside it.
    std::size_t entries = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(character.scratch.path())) {
      // Adds 1 for each name that contains players.zip, so a leftover with something added before
      // or after that name is counted as well.
      entries += entry.path().filename().string().find("players.zip") != std::string::npos;
    }
    EXPECT_EQ(entries, existed ? 1u : 0u) << c.name;
  }
}

// The build tree keeps the plug-in in a folder of its own, not beside qvkit as the kit does.
TEST(QvkitPackage, TakesThePluginBesideItselfUnlessNamed) {
  const Character character;
  const fs::path archive = character.scratch.path() / "players.zip";
  const auto run = runQvkit({"package", character.folder.string(), archive.string()});
  EXPECT_EQ(run.exitCode, kExitFailed);
  EXPECT_NE(run.errors.find("no tovik.dll beside qvkit"), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("give --plugin"), std::string::npos) << run.errors;
  EXPECT_FALSE(fs::exists(archive));
}

TEST(QvkitPackage, ForceReplacesAnArchiveThatExists) {
  const Character character;
  const fs::path archive = character.scratch.path() / "players.zip";
  writeText(archive, "older");
  const auto run = character.package(archive, {"--force", "--json"});
  ASSERT_EQ(run.exitCode, kExitOk) << run.errors;
  // These four bytes are the signature of a zip entry's local header, so the older text is gone
  // and the file starts with an entry.
  EXPECT_EQ(bytesOf(archive).substr(0, 4), std::string("PK\x03\x04", 4));
  const nlohmann::json document = nlohmann::json::parse(run.output, nullptr, false);
  // Parsing without exceptions turns bad text into a discarded value, which is no object, so the
  // test stops here and shows the output.
  ASSERT_TRUE(document.is_object()) << run.output;
  EXPECT_EQ(document["written"], true);
  EXPECT_EQ(document["bytes"], fs::file_size(archive));
  EXPECT_TRUE(document["error"].is_null());
  // The programs first and the read-me last, the character's files between in name order.
  const std::vector<std::string> entries = document["entries"];
  // With at least four entries, entries[1] is distinct from the two programs and the read-me
  // expected at the ends.
  ASSERT_GT(entries.size(), 3u);
  EXPECT_EQ(entries.front(), "tovik.dll");
  EXPECT_EQ(entries[entries.size() - 2], "qvkit.exe");
  EXPECT_EQ(entries.back(), "tovik-readme.txt");
  const auto folderOf = [](const std::string& name) { return name.substr(0, name.rfind('/')); };
  // Compares neighbours among the character's files alone. With six entries i is 2 and 3, covering
  // the pairs 1-2 and 2-3; entries 4 and 5 are qvkit.exe and the read-me.
  for (std::size_t i = 2; i + 2 < entries.size(); ++i) {
    // Names are ordered within one folder; a step from one folder to another is not compared. The
    // strict comparison also refuses the same name twice in a row.
    if (folderOf(entries[i - 1]) == folderOf(entries[i])) {
      EXPECT_LT(entries[i - 1], entries[i]);
    }
  }
  EXPECT_EQ(folderOf(entries[1]), "system/tovikmdl");
}

}  // namespace
}  // namespace qvkit::testing
