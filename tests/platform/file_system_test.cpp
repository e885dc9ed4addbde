// The file-system layer on both targets. The same tables run natively and, in the Windows
// build, under Wine against the ANSI file API and msvcrt, so the POSIX stand-in is held to what
// the Windows layer does. Cases that an NTFS volume cannot hold (names that differ only in
// case, FIFOs, sockets, device nodes) run on POSIX only.
#include "platform/file_system.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "tests/platform/listings_kept.hpp"

namespace tovik::platform {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

#ifdef _WIN32
constexpr bool kNtfsHoldsOnlyOneSpelling = true;
#else
constexpr bool kNtfsHoldsOnlyOneSpelling = false;
#endif

// A fresh folder below the temporary directory, removed with everything in it afterwards.
class FileSystemTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        fs::temp_directory_path() / ("tovik-platform-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The folder as the plug-in writes paths: native text, then backslash-led parts.
  std::string pluginPath(const std::string& backslashed) const {
    return folder_.string() + backslashed;
  }
  void createFile(const fs::path& relative, const std::string& contents = "x") const {
    fs::create_directories((folder_ / relative).parent_path());
    std::ofstream(folder_ / relative, std::ios::binary) << contents;
  }
  // The names in the order the enumeration yields them.
  Names enumerate(const std::string& pattern, bool* found = nullptr) const {
    Names names;
    const bool any =
        forEachMatchingEntry(pattern, [&](const std::string& name) { names.push_back(name); });
    if (found) *found = any;
    return names;
  }
  Names matching(const std::string& pattern, bool* found = nullptr) const {
    Names names = enumerate(pattern, found);
    std::sort(names.begin(), names.end());
    return names;
  }
  // The whole contents of the file that `backslashed` names, read in binary mode: through a
  // stream, and by the whole-file read, which must give the same.
  std::string contentsOf(const std::string& backslashed) const {
    const std::string streamed = streamedContentsOf(backslashed);
    EXPECT_EQ(wholeFileOf(backslashed), streamed) << backslashed;
    return streamed;
  }
  std::string streamedContentsOf(const std::string& backslashed) const {
    FILE* stream = openFile(pluginPath(backslashed), "rb");
    if (stream == nullptr) return kCannotBeOpened;
    std::string bytes;
    char chunk[256];
    while (const std::size_t got = std::fread(chunk, 1, sizeof chunk, stream)) {
      bytes.append(chunk, got);
    }
    std::fclose(stream);
    return bytes;
  }
  std::string wholeFileOf(const std::string& backslashed) const {
    std::shared_ptr<uint8_t[]> bytes;
    uint32_t size = 0;
    if (!readWholeFile(pluginPath(backslashed), bytes, size)) return kCannotBeOpened;
    return std::string(reinterpret_cast<const char*>(bytes.get()), size);
  }
  static constexpr const char* kCannotBeOpened = "(cannot be opened)";

  fs::path folder_;
};

TEST_F(FileSystemTest, EnumerationMatchesTheSuffixIgnoringCase) {
  for (const char* name : {"a.qv2mdl", "B.QV2MDL", "c.Qv2Mdl", ".qv2mdl", "d.qv2mdl.bak",
                           "e.qvanim", "qv2mdl", "f_qv2mdl", "g.qv2md"}) {
    createFile(fs::path("models") / name);
  }
  fs::create_directories(folder_ / "models" / "h.qv2mdl");  // yielded too: no type test

  bool found = false;
  EXPECT_EQ(matching(pluginPath("\\models\\*.qv2mdl"), &found),
            (Names{".qv2mdl", "B.QV2MDL", "a.qv2mdl", "c.Qv2Mdl", "h.qv2mdl"}));
  EXPECT_TRUE(found);
}

TEST_F(FileSystemTest, EnumerationWithoutAMatchOrFolderReportsNothingFound) {
  createFile(fs::path("models") / "a.qvanim");
  createFile("plain.qv2mdl");
  const struct {
    const char* pattern;
  } cases[] = {{"\\models\\*.qv2mdl"},
               {"\\absent\\*.qv2mdl"},
               {"\\models\\absent\\*.qv2mdl"},
               {"\\plain.qv2mdl\\*"}};
  for (const auto& c : cases) {
    bool found = true;
    EXPECT_TRUE(matching(pluginPath(c.pattern), &found).empty()) << c.pattern;
    EXPECT_FALSE(found) << c.pattern;
  }
}

TEST_F(FileSystemTest, EnumerationFollowsDoubledSeparators) {
  createFile(fs::path("system") / "m.qv2mdl");
  EXPECT_EQ(matching(pluginPath("\\\\system\\*.qv2mdl")), Names{"m.qv2mdl"});
}

// Upper-case forms compared as unsigned bytes: punctuation below "A" comes first, "[", "_" and
// "{" after "Z", a name before the longer names it begins.
TEST_F(FileSystemTest, EnumerationYieldsNamesInNameOrder) {
  const Names order = {"#hash.qv2mdl",  "&amp.qv2mdl",  "(paren).qv2mdl",  "0zero.qv2mdl",
                       "a b.qv2mdl",    "A-b.qv2mdl",   "a.qv2mdl",        "a.qv2mdl.qv2mdl",
                       "a;b.qv2mdl",    "abc.qv2mdl",   "ABD.qv2mdl",      "aZ.qv2mdl",
                       "a[1].qv2mdl",   "Body.qv2mdl",  "zz_extra.qv2mdl", "_under.qv2mdl",
                       "{brace.qv2mdl", "~tilde.qv2mdl"};
  // Created in an order unlike the result, so a directory that keeps creation order shows.
  for (auto name = order.rbegin(); name != order.rend(); ++name) {
    createFile(fs::path("system") / "tovikmdl" / *name);
  }
  createFile(fs::path("system") / "tovikmdl" / "tovikmdl.ini");
  EXPECT_EQ(enumerate(pluginPath("\\system\\tovikmdl\\*.qv2mdl")), order);
}

TEST_F(FileSystemTest, StarAloneYieldsEveryEntryAfterTheDotEntries) {
  createFile(fs::path("full") / "b.ini");
  createFile(fs::path("full") / "A.qv2mdl");
  fs::create_directories(folder_ / "full" / "c");
  fs::create_directories(folder_ / "empty");

  bool found = false;
  EXPECT_EQ(enumerate(pluginPath("\\full\\*"), &found),
            (Names{".", "..", "A.qv2mdl", "b.ini", "c"}));
  EXPECT_TRUE(found);
  EXPECT_EQ(enumerate(pluginPath("\\empty\\*"), &found), (Names{".", ".."}));
  EXPECT_TRUE(found);
  // A volume's root folder has no dot entries: its listing starts with its first real entry.
  const std::string root = folder_.root_path().string();
  const Names rootNames = enumerate(root + "*", &found);
  EXPECT_TRUE(found) << root;
  EXPECT_EQ(std::count(rootNames.begin(), rootNames.end(), "."), 0) << root;
  EXPECT_EQ(std::count(rootNames.begin(), rootNames.end(), ".."), 0) << root;
}

TEST_F(FileSystemTest, OpenFileTakesBackslashedPaths) {
  createFile(fs::path("system") / "tovikmtn" / "Animation List.ini", "[0]\n");
  for (const char* path :
       {"\\system\\tovikmtn\\Animation List.ini", "\\\\system\\tovikmtn\\\\Animation List.ini"}) {
    FILE* stream = openFile(pluginPath(path), "rb");
    ASSERT_NE(stream, nullptr) << path;
    char text[8] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text, stream), 4u) << path;
    EXPECT_STREQ(text, "[0]\n") << path;
    std::fclose(stream);
  }
  EXPECT_EQ(openFile(pluginPath("\\system\\tovikmtn\\absent.ini"), "rb"), nullptr);
}

// Each stored spelling is reached from the plug-in's own spelling of the path; "." and ".."
// are taken textually, so a missing folder before ".." does not matter.
TEST_F(FileSystemTest, EveryPathComponentIsFoundWithoutRegardToCase) {
  const struct {
    const char* stored;
    const char* path;
  } cases[] = {
      {"System/tovikmdl/body.qv2mdl", "\\system\\tovikmdl\\body.qv2mdl"},
      {"system/tovikmdl/TOVIKMDL.INI", "\\system\\tovikmdl\\tovikmdl.ini"},
      {"system/TovikMtn/animation list.ini", "\\system\\tovikmtn\\Animation List.ini"},
      {"SYSTEM/METALTOVIKMTN/WALK.QVANIM", "\\system\\metaltovikmtn\\walk.qvanim"},
      {"system/tovikmtn/walk.qvanim", "\\system\\tovikmtn\\WALK.qvanim"},
      {"Mixed Case [1]/_a;b#c&d.ini", "\\mixed case [1]\\_A;B#C&D.INI"},
      {"dots/file.ini", "\\dots\\.\\absent\\..\\FILE.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const fs::path stored(c.stored);
    createFile(stored, c.stored);
    EXPECT_EQ(contentsOf(c.path), c.stored);
    EXPECT_EQ(storedName(pluginPath(c.path)), stored.filename().string());
    fs::remove_all(folder_ / *stored.begin());
  }
}

TEST_F(FileSystemTest, StoredNameIsEmptyWithoutAnEntry) {
  createFile(fs::path("system") / "tovikmdl" / "tovikmdl.ini");
  for (const char* path : {"\\system\\tovikmdl\\absent.ini", "\\system\\absent\\tovikmdl.ini",
                           "\\system\\tovikmdl\\", "\\system\\tovikmdl\\tovikmdl.ini\\x"}) {
    EXPECT_EQ(storedName(pluginPath(path)), "") << path;
  }
  EXPECT_EQ(storedName(pluginPath("\\SYSTEM\\TOVIKMDL")), "tovikmdl");
}

// NTFS holds one spelling; a POSIX folder may hold several. The exact name wins, otherwise the
// first in name order, for every component; storedName names the entry that openFile opens.
TEST_F(FileSystemTest, AmongCaseVariantsTheExactNameOrTheFirstInNameOrderIsRead) {
  if (kNtfsHoldsOnlyOneSpelling) GTEST_SKIP() << "the volume holds one spelling of a name";
  for (const char* name : {"body.QV2MDL", "Body.qv2mdl", "BODY.qv2mdl"}) {
    createFile(fs::path("models") / name, name);
  }
  for (const char* name : {"sys", "Sys", "SYS"}) {
    createFile(fs::path("variants") / name / "f.ini", name);
  }
  const struct {
    const char* path;
    const char* read;
  } cases[] = {
      {"\\models\\Body.qv2mdl", "Body.qv2mdl"}, {"\\models\\body.QV2MDL", "body.QV2MDL"},
      {"\\models\\BODY.qv2mdl", "BODY.qv2mdl"}, {"\\models\\body.qv2mdl", "BODY.qv2mdl"},
      {"\\MODELS\\bOdY.QV2MDL", "BODY.qv2mdl"}, {"\\variants\\sys\\f.ini", "sys"},
      {"\\variants\\sYs\\F.INI", "SYS"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(contentsOf(c.path), c.read) << c.path;
  }
  EXPECT_EQ(storedName(pluginPath("\\models\\body.qv2mdl")), "BODY.qv2mdl");
  EXPECT_EQ(storedName(pluginPath("\\variants\\sYs")), "SYS");
  EXPECT_EQ(enumerate(pluginPath("\\models\\*.qv2mdl")),
            (Names{"BODY.qv2mdl", "Body.qv2mdl", "body.QV2MDL"}));
}

// Bytes from 0x80 have no case: they compare as themselves, after every ASCII name.
TEST_F(FileSystemTest, BytesFromHexEightyNeitherFoldNorMatchAnotherCase) {
  if (kNtfsHoldsOnlyOneSpelling) GTEST_SKIP() << "the ANSI code page decides these names";
  for (const char* name : {"\xc9t\xc9.qv2mdl", "\xe9t\xe9.qv2mdl", "z.qv2mdl", "_.qv2mdl"}) {
    createFile(fs::path("models") / name, name);
  }
  EXPECT_EQ(enumerate(pluginPath("\\models\\*.qv2mdl")),
            (Names{"z.qv2mdl", "_.qv2mdl", "\xc9t\xc9.qv2mdl", "\xe9t\xe9.qv2mdl"}));
  EXPECT_EQ(contentsOf("\\models\\\xe9T\xe9.QV2MDL"), "\xe9t\xe9.qv2mdl");
  EXPECT_EQ(contentsOf("\\models\\\xc9t\xe9.qv2mdl"), "(cannot be opened)");
}

// A device name names the device whatever the folder holds, as long as the folder exists: NUL
// reads as an empty file, the others (those a test may touch under Wine) cannot be opened.
TEST_F(FileSystemTest, DeviceNamesAreDevicesInEveryFolder) {
  fs::create_directories(folder_ / "system" / "tovikmtn");
  const struct {
    const char* path;
    bool opens;
  } cases[] = {
      {"\\system\\tovikmtn\\nul.qvanim", true},   {"\\SYSTEM\\TOVIKMTN\\NUL .ini", true},
      {"\\system\\tovikmtn\\Nul.a.b", true},      {"\\system\\absent\\nul.qvanim", false},
      {"\\system\\tovikmtn\\prn.ini", false},     {"\\system\\tovikmtn\\lpt9.qvanim", false},
      {"\\system\\tovikmtn\\nulx.qvanim", false},
  };
  for (const auto& c : cases) {
    for (const char* mode : {"r", "rb"}) {
      FILE* stream = openFile(pluginPath(c.path), mode);
      EXPECT_EQ(stream != nullptr, c.opens) << c.path << " (" << mode << ")";
      if (stream == nullptr) continue;
      EXPECT_EQ(std::fgetc(stream), EOF) << c.path << " (" << mode << ")";
      std::fclose(stream);
    }
    EXPECT_EQ(wholeFileOf(c.path), c.opens ? "" : kCannotBeOpened) << c.path;
  }
}

// A POSIX folder can hold names that Windows refuses or takes for devices: they are listed,
// and opened as Windows would open them.
TEST_F(FileSystemTest, NamesWindowsRefusesOrTakesForDevicesAreListedButNotRead) {
  if (kNtfsHoldsOnlyOneSpelling) GTEST_SKIP() << "the volume cannot hold these names";
  const struct {
    const char* name;
    const char* read;
  } cases[] = {
      {"nul.qv2mdl", ""},
      {"con.ini", "(cannot be opened)"},
      {"Aux.qvanim", "(cannot be opened)"},
      {"COM1.qv2mdl", "(cannot be opened)"},
      {"com0.qv2mdl", "com0.qv2mdl"},
      {"a?b.qv2mdl", "(cannot be opened)"},
      {"a|b.qv2mdl", "(cannot be opened)"},
      {"a<b>.qv2mdl", "(cannot be opened)"},
      {"a\"b.qv2mdl", "(cannot be opened)"},
      {"a*b.qv2mdl", "(cannot be opened)"},
      {"\x01ctl.qv2mdl", "(cannot be opened)"},
      {"a:b.qv2mdl", "a:b.qv2mdl"},
  };
  for (const auto& c : cases) createFile(fs::path("models") / c.name, c.name);
  for (const auto& c : cases) {
    EXPECT_EQ(contentsOf("\\models\\" + std::string(c.name)), c.read) << c.name;
  }
  EXPECT_EQ(matching(pluginPath("\\models\\*.qv2mdl")),
            (Names{"\x01ctl.qv2mdl", "COM1.qv2mdl", "a\"b.qv2mdl", "a*b.qv2mdl", "a:b.qv2mdl",
                   "a<b>.qv2mdl", "a?b.qv2mdl", "a|b.qv2mdl", "com0.qv2mdl", "nul.qv2mdl"}));
}

// What fgets(buffer, 1024, stream) yields, call by call, until it returns null.
Names linesOf(FILE* stream) {
  constexpr char kUnwritten = '\xaa';  // a byte no case below holds
  Names lines;
  char buffer[1024];
  while (true) {
    std::fill(std::begin(buffer), std::end(buffer), kUnwritten);
    if (std::fgets(buffer, sizeof buffer, stream) == nullptr) return lines;
    // The line ends at the terminating NUL: the last NUL before the bytes fgets left alone.
    std::size_t end = sizeof buffer;
    while (end > 0 && buffer[end - 1] == kUnwritten) --end;
    lines.emplace_back(buffer, end - 1);
  }
}

struct TextCase {
  const char* name;
  std::string bytes;
  Names lines;
};

// File bytes and the lines that msvcrt's text mode gives to fgets.
std::vector<TextCase> textModeCases() {
  using namespace std::string_literals;
  const std::string x1023(1023, 'x');
  return {
      {"empty", "", {}},
      {"cr_lf", "a\r\nb\r\n", {"a\n", "b\n"}},
      {"lone_cr", "a\rb\n", {"a\rb\n"}},
      {"cr_at_end", "a\r", {"a\r"}},
      {"cr_cr_lf", "a\r\r\nb\n", {"a\r\n", "b\n"}},
      {"lf_cr", "a\n\rb\n", {"a\n", "\rb\n"}},
      {"ctrl_z_in_value",
       "[0]\nModel=1\x1a"
       "2\nProperty=3\n",
       {"[0]\n", "Model=1"}},
      {"ctrl_z_first",
       "\x1a"
       "a=1\n",
       {}},
      {"ctrl_z_after_cr",
       "a\r\x1a"
       "b\n",
       {"a\r"}},
      {"ctrl_z_line", "a\n\x1a\nb\n", {"a\n"}},
      {"ctrl_z_in_long_line",
       std::string(1500, 'x') + "\x1atail\nnext\n",
       {x1023, std::string(477, 'x')}},
      {"long_line",
       "k=" + std::string(1030, 'x') + "\n",
       {"k=" + std::string(1021, 'x'), std::string(9, 'x') + "\n"}},
      {"cr_lf_across_4096",
       std::string(4095, 'x') + "\r\nb\n",
       {x1023, x1023, x1023, x1023, "xxx\n", "b\n"}},
      {"lone_cr_at_4096", std::string(4095, 'x') + "\rb", {x1023, x1023, x1023, x1023, "xxx\rb"}},
      {"nul_bytes", "ab\r\ncd\0ef\r\n\0"s, {"ab\n", "cd\0ef\n"s, "\0"s}},
      {"high_bytes", "k=\xe9\x80\xff\r\n", {"k=\xe9\x80\xff\n"}},
  };
}

TEST_F(FileSystemTest, TextModeGivesFgetsWhatMsvcrtGives) {
  for (const TextCase& c : textModeCases()) {
    SCOPED_TRACE(c.name);
    createFile(fs::path("text") / (std::string(c.name) + ".ini"), c.bytes);
    FILE* stream = openFile(pluginPath("\\text\\" + std::string(c.name) + ".ini"), "r");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(linesOf(stream), c.lines);
    // IniFile::load rewinds before it reads.
    std::rewind(stream);
    EXPECT_EQ(linesOf(stream), c.lines);
    std::fclose(stream);
  }
}

TEST_F(FileSystemTest, BinaryModeGivesTheFileBytes) {
  for (const TextCase& c : textModeCases()) {
    createFile(fs::path("binary") / (std::string(c.name) + ".bin"), c.bytes);
    EXPECT_EQ(contentsOf("\\binary\\" + std::string(c.name) + ".bin"), c.bytes) << c.name;
  }
  // Larger than any buffer between the file and the reader, and of no round size.
  std::string large(300'007, '\0');
  std::mt19937 random(7);
  for (char& byte : large) byte = static_cast<char>(random());
  createFile(fs::path("binary") / "large.bin", large);
  EXPECT_EQ(contentsOf("\\binary\\LARGE.bin"), large);
  createFile(fs::path("binary") / "empty.bin", "");
  EXPECT_EQ(contentsOf("\\binary\\empty.bin"), "");
}

TEST_F(FileSystemTest, AFolderCannotBeOpenedAsAFile) {
  fs::create_directories(folder_ / "system" / "tovikmdl" / "tovikmdl.ini");
  for (const char* mode : {"r", "rb"}) {
    EXPECT_EQ(openFile(pluginPath("\\system\\tovikmdl\\tovikmdl.ini"), mode), nullptr) << mode;
    EXPECT_EQ(openFile(pluginPath("\\SYSTEM"), mode), nullptr) << mode;
  }
  EXPECT_EQ(wholeFileOf("\\system\\tovikmdl\\tovikmdl.ini"), kCannotBeOpened);
  EXPECT_EQ(wholeFileOf("\\SYSTEM"), kCannotBeOpened);
}

// Names found without their exact spelling come from a listing of the folder that is kept and
// reused; every change of the folder between two opens must still show. Each row changes the
// folder, then opens a path. With `settled`, each open waits until the listing it makes is one
// that is kept; without it, each open follows its change at once.
TEST_F(FileSystemTest, OpensAndEnumerationsSeeTheFolderAsItIsNow) {
  const struct {
    const char* create;  // a file made before the open (its contents are its name)
    const char* remove;  // a file or folder removed before the open
    const char* path;
    const char* read;
  } steps[] = {
      {"models/Body.qv2mdl", nullptr, "\\models\\body.qv2mdl", "models/Body.qv2mdl"},
      {nullptr, nullptr, "\\models\\HEAD.qv2mdl", "(cannot be opened)"},
      {"models/Head.qv2mdl", nullptr, "\\models\\HEAD.qv2mdl", "models/Head.qv2mdl"},
      {nullptr, "models/Body.qv2mdl", "\\models\\body.qv2mdl", "(cannot be opened)"},
      {"models/BODY.QV2MDL", nullptr, "\\models\\body.qv2mdl", "models/BODY.QV2MDL"},
      {nullptr, "models", "\\MODELS\\head.qv2mdl", "(cannot be opened)"},
      {"Models/tail.QV2MDL", nullptr, "\\MODELS\\TAIL.qv2mdl", "Models/tail.QV2MDL"},
      {"Models/Deep/x.ini", nullptr, "\\models\\deep\\X.INI", "Models/Deep/x.ini"},
      {nullptr, "Models/Deep", "\\models\\deep\\X.INI", "(cannot be opened)"},
      {"Models/DEEP/X.ini", nullptr, "\\models\\deep\\x.ini", "Models/DEEP/X.ini"},
  };
  for (const bool settled : {false, true}) {
    SCOPED_TRACE(settled ? "settled" : "at once");
    for (const auto& step : steps) {
      SCOPED_TRACE(step.path);
      if (step.create) createFile(step.create, step.create);
      if (step.remove) fs::remove_all(folder_ / step.remove);
      if (settled) platform_test::waitUntilListingsAreKept(folder_);
      EXPECT_EQ(contentsOf(step.path), step.read);
    }
    bool found = false;
    EXPECT_EQ(enumerate(pluginPath("\\mODELS\\*.qv2mdl"), &found), (Names{"tail.QV2MDL"}));
    createFile("Models/ANOTHER.qv2mdl");
    EXPECT_EQ(enumerate(pluginPath("\\mODELS\\*.qv2mdl"), &found),
              (Names{"ANOTHER.qv2mdl", "tail.QV2MDL"}));
    EXPECT_EQ(storedName(pluginPath("\\models\\another.QV2MDL")), "ANOTHER.qv2mdl");
    fs::remove_all(folder_ / "Models");
    EXPECT_EQ(storedName(pluginPath("\\models\\another.QV2MDL")), "");
    EXPECT_EQ(enumerate(pluginPath("\\mODELS\\*.qv2mdl"), &found), Names{});
    EXPECT_FALSE(found);
  }
}

// A binary stream serves every read and seek of the file: the readers size a file by seeking to
// its end, and tools read a header and then seek.
TEST_F(FileSystemTest, BinaryStreamsSeekAndReadAnywhere) {
  std::string bytes;
  for (int i = 0; i < 70000; ++i) bytes += static_cast<char>((i * 7 + i / 256) & 0xFF);
  createFile("data.bin", bytes);
  createFile("empty.bin", "");
  const struct {
    const char* name;
    long seekTo;
    int whence;
    std::size_t length;  // bytes asked for at that position
  } cases[] = {
      {"data.bin", 0, SEEK_SET, 70000},  {"data.bin", 0, SEEK_SET, 80000},
      {"data.bin", 12345, SEEK_SET, 20}, {"data.bin", -20, SEEK_END, 100},
      {"data.bin", 69999, SEEK_SET, 5},  {"data.bin", 70000, SEEK_SET, 5},
      {"data.bin", 90000, SEEK_SET, 5},  {"empty.bin", 0, SEEK_END, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.seekTo));
    FILE* stream = openFile(pluginPath(std::string("\\") + c.name), "rb");
    ASSERT_NE(stream, nullptr);
    const std::string& contents = std::string(c.name) == "data.bin" ? bytes : std::string();
    // A first read before the seek fills the stream's buffer from the start of the file.
    char first[3] = {};
    EXPECT_EQ(std::fread(first, 1, 3, stream), std::min<std::size_t>(3, contents.size()));
    ASSERT_EQ(std::fseek(stream, 0, SEEK_END), 0);
    EXPECT_EQ(std::ftell(stream), static_cast<long>(contents.size()));
    ASSERT_EQ(std::fseek(stream, c.seekTo, c.whence), 0);
    const long at = std::ftell(stream);
    const long expectedAt =
        c.whence == SEEK_END ? static_cast<long>(contents.size()) + c.seekTo : c.seekTo;
    EXPECT_EQ(at, expectedAt);
    std::string got(c.length, '\0');
    got.resize(std::fread(got.data(), 1, c.length, stream));
    const std::size_t from = std::min<std::size_t>(static_cast<std::size_t>(at), contents.size());
    EXPECT_EQ(got, contents.substr(from, c.length));
    EXPECT_EQ(std::ftell(stream), at + static_cast<long>(got.size()));
    EXPECT_EQ(std::feof(stream) != 0, got.size() < c.length);
    std::rewind(stream);
    EXPECT_EQ(std::fgetc(stream), contents.empty() ? EOF : static_cast<unsigned char>(contents[0]));
    std::fclose(stream);
  }
}

#ifndef _WIN32
// A FIFO, a socket and a device node are listed as entries but cannot be opened, and opening
// one returns at once: no writer is needed, and /dev/zero is never read.
TEST_F(FileSystemTest, EntriesThatAreNeitherFileNorFolderAreListedButNotOpened) {
  const fs::path models = folder_ / "system" / "tovikmdl";
  fs::create_directories(models);
  ASSERT_EQ(mkfifo((models / "pipe.qv2mdl").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", models / "zero.qv2mdl");
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (models / "sock.qv2mdl").string();
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  createFile(fs::path("system") / "tovikmdl" / "real.qv2mdl");

  EXPECT_EQ(enumerate(pluginPath("\\system\\tovikmdl\\*.qv2mdl")),
            (Names{"pipe.qv2mdl", "real.qv2mdl", "sock.qv2mdl", "zero.qv2mdl"}));
  for (const char* path : {"\\system\\tovikmdl\\pipe.qv2mdl", "\\system\\tovikmdl\\PIPE.QV2MDL",
                           "\\system\\tovikmdl\\sock.qv2mdl", "\\system\\tovikmdl\\zero.qv2mdl"}) {
    for (const char* mode : {"r", "rb"}) {
      auto opening =
          std::async(std::launch::async, [&] { return openFile(pluginPath(path), mode); });
      if (opening.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
        ADD_FAILURE() << path << " (" << mode << ") blocks";
        // A writer releases a reader blocked in open, so that the test can end.
        close(open((models / "pipe.qv2mdl").c_str(), O_WRONLY | O_NONBLOCK));
      }
      FILE* stream = opening.get();
      EXPECT_EQ(stream, nullptr) << path << " (" << mode << ")";
      if (stream) std::fclose(stream);
    }
    auto reading = std::async(std::launch::async, [&] { return wholeFileOf(path); });
    if (reading.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
      ADD_FAILURE() << path << " (whole-file read) blocks";
      close(open((models / "pipe.qv2mdl").c_str(), O_WRONLY | O_NONBLOCK));
    }
    EXPECT_EQ(reading.get(), kCannotBeOpened) << path;
    EXPECT_FALSE(storedName(pluginPath(path)).empty()) << path;
  }
  close(listener);
}
#endif

}  // namespace
}  // namespace tovik::platform
