/*
 * Fixes the rules of the ini reader: how a line becomes a group header or an entry, how escapes,
 * comments and line ends act, and how long lines are split. Most tests write bytes to a temporary
 * stream, load them and compare the document as nested ordered maps; a few go through a real path
 * to cover opening the file. A load replaces the previous document and creates the root group,
 * named by the empty string, even when there is nothing to read. The last tests attach an observer
 * that is told each header and entry with its physical line number.
 */
#include "config/ini_file.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace tovik {
namespace {

using Group = std::map<std::string, std::string>;
using Document = std::map<std::string, Group>;

// The document in a form that compares and prints independently of hash order.
Document contentsOf(const IniFile& file) {
  // Groups are entered before their keys are copied, so an empty group still appears in the
  // result; the tests tell an empty group from an absent one.
  Document document;
  for (const auto& [name, group] : file) {
    Group& copy = document[std::string(name)];
    for (const auto& [key, value] : group) copy[std::string(key)] = std::string(value);
  }
  return document;
}

// A binary stream holding exactly `bytes`, positioned at its end, as a caller might leave it.
struct MemoryStream {
  // The temporary file is opened in binary update mode, so carriage returns and other bytes reach
  // the reader unchanged. It can fail to open, which leaves `stream` null, so tests check it
  // before use.
  explicit MemoryStream(const std::string& bytes) : stream(std::tmpfile()) {
    if (stream != nullptr) std::fwrite(bytes.data(), 1, bytes.size(), stream);
  }
  ~MemoryStream() {
    if (stream != nullptr) std::fclose(stream);
  }
  // The destructor closes the stream, so a copy would close it twice.
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  FILE* stream;
};

// A stream that could not be made fails the test here but still returns an empty document, which
// lacks even the root group and so does not match any loaded one.
Document load(const std::string& bytes) {
  MemoryStream memory(bytes);
  EXPECT_NE(memory.stream, nullptr);
  IniFile file;
  if (memory.stream != nullptr) file.load(memory.stream);
  return contentsOf(file);
}

// A file in the test's scratch folder, written byte for byte.
class IniFileOnDisk : public ::testing::Test {
 protected:
  // The folder name holds the suite and test names, which keeps tests apart. It is removed first
  // in case an earlier run ended before `TearDown`.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = std::filesystem::temp_directory_path() /
              (std::string("tovik-ini-") + info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string write(const std::string& name, const std::string& bytes) {
    const auto path = folder_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  std::filesystem::path folder_;
};

struct LineCase {
  const char* name;
  std::string line;
  Document expected;
};

// Each line follows a header "[before]" and is followed by "k=v", so the expected document
// shows both what the line stored and which group it left current.
TEST(IniFile, LinesYieldTheirGroupsAndEntries) {
  // The root group is listed in each expected document because a load creates it. A header counts
  // only if "[" is the first byte and a "]" follows; otherwise the line is an ordinary entry, as
  // "[sec" and " [sec]" show. The last unescaped "]" closes it, so "[a]b]" names "a]b", and what
  // follows is dropped. In the header cases "k=v" lands in the new group, and in the others it
  // stays in "before".
  const std::vector<LineCase> cases = {
      {"CommentEndsValue", "speed=2;fast", {{"", {}}, {"before", {{"speed", "2"}, {"k", "v"}}}}},
      {"CommentLine", ";only a note", {{"", {}}, {"before", {{"k", "v"}}}}},
      {"EmptyLine", "", {{"", {}}, {"before", {{"k", "v"}}}}},
      {"FirstEqualsSplits", "a=b=c", {{"", {}}, {"before", {{"a", "b=c"}, {"k", "v"}}}}},
      {"NoEquals", "novalue", {{"", {}}, {"before", {{"novalue", ""}, {"k", "v"}}}}},
      {"EmptyKey", "=x", {{"", {}}, {"before", {{"", "x"}, {"k", "v"}}}}},
      {"TextAfterHeader", "[sec]rest", {{"", {}}, {"before", {}}, {"sec", {{"k", "v"}}}}},
      {"LastBracketCloses", "[a]b]", {{"", {}}, {"before", {}}, {"a]b", {{"k", "v"}}}}},
      {"EmptyHeaderIsRoot", "[]", {{"", {{"k", "v"}}}, {"before", {}}}},
      {"HeaderWinsOverSplit", "[a=b]", {{"", {}}, {"before", {}}, {"a=b", {{"k", "v"}}}}},
      {"UnclosedHeader", "[sec", {{"", {}}, {"before", {{"[sec", ""}, {"k", "v"}}}}},
      {"HeaderNotAtFirstByte", " [sec]", {{"", {}}, {"before", {{" [sec]", ""}, {"k", "v"}}}}},
      {"NothingTrimmed",
       "\t key = value \t",
       {{"", {}}, {"before", {{"\t key ", " value \t"}, {"k", "v"}}}}},
      {"HighBytesAreOrdinary",
       "\xC3\xA9=\xFF\x80",
       {{"", {}}, {"before", {{"\xC3\xA9", "\xFF\x80"}, {"k", "v"}}}}},
      {"HeaderBytesKept", "[ Sec \xE9]", {{"", {}}, {"before", {}}, {" Sec \xE9", {{"k", "v"}}}}},
      {"LoneEquals", "=", {{"", {}}, {"before", {{"", ""}, {"k", "v"}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(load("[before]\n" + c.line + "\nk=v\n"), c.expected);
  }
}

TEST(IniFile, BackslashEscapesTheNextByte) {
  // An escaped byte loses its special meaning but is still stored: "a\=b=c" splits at the second
  // equals sign into "a=b" and "c". "\n" and "\r" become control bytes, and other bytes stand for
  // themselves. In "EscapedBackslash" the text is two backslashes and an n; the first escapes the
  // second, so the n stays a letter. A backslash with nothing after it is kept.
  const std::vector<LineCase> cases = {
      {"EscapedSemicolon", "\\;x=1", {{"", {{";x", "1"}}}}},
      {"LineFeedEscape", "v=a\\nb", {{"", {{"v", "a\nb"}}}}},
      {"CarriageReturnEscape", "v=a\\rb", {{"", {{"v", "a\rb"}}}}},
      {"EscapedLineEnd", "v=ab\\\n", {{"", {{"v", "ab\n"}}}}},
      {"EscapedEqualsDoesNotSplit", "a\\=b=c", {{"", {{"a=b", "c"}}}}},
      {"EscapedBracketDoesNotClose", "[a\\]b", {{"", {{"[a]b", ""}}}}},
      {"EscapedOpeningIsNoHeader", "\\[x]", {{"", {{"[x]", ""}}}}},
      {"EscapedBracketInsideHeader", "[a\\]b]c", {{"", {}}, {"a]b", {}}}},
      {"EscapedBackslash", "v=\\\\n", {{"", {{"v", "\\n"}}}}},
      {"OtherByteLiteral", "v=\\x\\\xFF", {{"", {{"v", "x\xFF"}}}}},
      {"BackslashLastInFile", "v=ab\\", {{"", {{"v", "ab\\"}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The line is the whole file here, without an added line feed, so that a backslash can be the
    // very last byte.
    EXPECT_EQ(load(c.line), c.expected);
  }
}

TEST(IniFile, CarriageReturnLineFeedEndsAsLineFeedDoes) {
  // The sample puts the carriage return after a value, a comment, a header and on an empty line,
  // since it must vanish in each place. One left behind would turn the value "1" into "1\r" or
  // make the empty line an entry.
  const std::string lines[] = {"a=1", ";note", "[g]", "b = 2;x", "", "[]", "c=3"};
  std::string withLf, withCrLf;
  for (const auto& line : lines) {
    withLf += line + "\n";
    withCrLf += line + "\r\n";
  }
  const Document expected = {{"", {{"a", "1"}, {"c", "3"}}}, {"g", {{"b ", " 2"}}}};
  EXPECT_EQ(load(withLf), expected);
  EXPECT_EQ(load(withCrLf), expected);
}

TEST(IniFile, LongPhysicalLineIsReadInPieces) {
  // 1500 bytes before the line-feed: the first 1023 are one line, the other 477 the next.
  const std::string first = "first=" + std::string(1023 - 6, 'x');
  // The prefix lengths are taken off so that each piece has its exact size: "first=" and 1017 x
  // make 1023 bytes, "second=" and 470 y make 477. The second piece has its own equals sign, so it
  // is stored as a separate entry and not as the tail of the first value.
  const std::string second = "second=" + std::string(477 - 7, 'y');
  ASSERT_EQ(first.size() + second.size(), 1500u);
  EXPECT_EQ(load(first + second + "\nlast=1\n"), (Document{{"",
                                                            {{"first", std::string(1017, 'x')},
                                                             {"second", std::string(470, 'y')},
                                                             {"last", "1"}}}}));

  // A line of exactly 1023 bytes leaves only its line-feed for the next read.
  const std::string full = "k=" + std::string(1021, 'z');
  // That leftover line feed must count as an empty line. It adds no entry, and the header after it
  // is still recognised.
  EXPECT_EQ(load(full + "\n[g]\n"), (Document{{"", {{"k", std::string(1021, 'z')}}}, {"g", {}}}));
}

TEST(IniFile, LineEndsAtEmbeddedNul) {
  using namespace std::string_literals;
  // The `s` suffix keeps the bytes after each NUL in the string. What follows a NUL is ignored up
  // to the line feed, so a line that starts with one is blank, and "[g" loses its closing bracket
  // and becomes a key.
  EXPECT_EQ(load("k=ab\0cd=e\nnext=1\n\0skipped=1\n[g\0]\n"s),
            (Document{{"", {{"k", "ab"}, {"next", "1"}, {"[g", ""}}}}));
}

// Nothing of a line carries over to the next: neither its bytes nor its split, closing or
// header markers.
TEST(IniFile, EachLineIsReadAfresh) {
  // The order is chosen to expose leftovers: "[h" never closes and "x]" never opens, so together
  // they must not form a header; "ab" is shorter than the line before it and must not show its
  // tail or its equals sign; and "\=y" is a key without a split.
  EXPECT_EQ(
      load("[g]\n[h\nlonger_key=longer_value\nab\nx]\n\\=y\n"),
      (Document{
          {"", {}},
          {"g",
           {{"[h", ""}, {"longer_key", "longer_value"}, {"ab", ""}, {"x]", ""}, {"=y", ""}}}}));
}

TEST(IniFile, RepeatedKeysAndHeadersMerge) {
  // Returning to "[g]" goes on with the same group: "a" is replaced and "b" from the first part
  // remains. "[]" leads back to the root group, where 4 replaces the earlier 2.
  EXPECT_EQ(load("k=1\nk=2\n[g]\na=1\nb=1\n[h]\nc=1\n[g]\na=3\n[]\nk=4\n"),
            (Document{{"", {{"k", "4"}}}, {"g", {{"a", "3"}, {"b", "1"}}}, {"h", {{"c", "1"}}}}));
}

TEST(IniFile, EmptyStreamYieldsOnlyTheRootGroup) {
  // Zero bytes and lines that store nothing give the same document, with the root group alone.
  EXPECT_EQ(load(""), (Document{{"", {}}}));
  EXPECT_EQ(load("\n;x\n\r\n"), (Document{{"", {}}}));
}

TEST(IniFile, FindsOnlyExactNames) {
  MemoryStream memory("Key=1\n[Group]\nname=x\n");
  ASSERT_NE(memory.stream, nullptr);
  IniFile file;
  file.load(memory.stream);
  const IniGroup* root = file.findGroup("");
  ASSERT_NE(root, nullptr);
  ASSERT_NE(root->find("Key"), nullptr);
  EXPECT_EQ(*root->find("Key"), "1");
  EXPECT_EQ(root->find("key"), nullptr);
  EXPECT_EQ(root->find("Key "), nullptr);
  EXPECT_NE(file.findGroup("Group"), nullptr);
  EXPECT_EQ(file.findGroup("group"), nullptr);
  EXPECT_EQ(file.findGroup("[Group]"), nullptr);
}

TEST(IniFile, NeverLoadedOrClearedHasNoRootGroup) {
  IniFile file;
  // A null root group tells a document that was never loaded, or was cleared, from one loaded from
  // empty input, where the group exists but has no entries.
  EXPECT_EQ(file.findGroup(""), nullptr);
  EXPECT_EQ(file.size(), 0u);

  MemoryStream memory("a=1\n");
  ASSERT_NE(memory.stream, nullptr);
  file.load(memory.stream);
  ASSERT_NE(file.findGroup(""), nullptr);
  file.clear();
  EXPECT_EQ(file.findGroup(""), nullptr);
  EXPECT_EQ(file.size(), 0u);
}

TEST(IniFile, LoadReplacesTheDocumentAndReadsFromTheStart) {
  MemoryStream firstStream("[old]\na=1\n");
  MemoryStream secondStream("b=2\n[new]\n");
  ASSERT_NE(firstStream.stream, nullptr);
  ASSERT_NE(secondStream.stream, nullptr);

  IniFile file;
  file.load(firstStream.stream);  // positioned at its end by the write
  EXPECT_EQ(contentsOf(file), (Document{{"", {}}, {"old", {{"a", "1"}}}}));

  // Offset 3 is the line feed after "b=2". Reading from there would lose that entry, so the
  // expected document proves that the load rewinds.
  std::fseek(secondStream.stream, 3, SEEK_SET);  // mid-line
  file.load(secondStream.stream);
  EXPECT_EQ(contentsOf(file), (Document{{"", {{"b", "2"}}}, {"new", {}}}));

  // The first stream is at its end now, with its end-of-file indicator set.
  file.load(firstStream.stream);
  // "b" and "new" must be gone as well, as each load starts with an empty document.
  EXPECT_EQ(contentsOf(file), (Document{{"", {}}, {"old", {{"a", "1"}}}}));
}

TEST_F(IniFileOnDisk, LoadsATextFileByPath) {
  const std::string path = write("crlf_line_ends.ini", "a=1\r\n[g]\r\nb=2;c\r\n");
  IniFile file;
  ASSERT_TRUE(loadIniFile(path, file));
  EXPECT_EQ(contentsOf(file), (Document{{"", {{"a", "1"}}}, {"g", {{"b", "2"}}}}));
}

TEST_F(IniFileOnDisk, MissingFileLeavesTheDocumentEmpty) {
  const std::string path = write("present.ini", "a=1\n");
  IniFile file;
  ASSERT_TRUE(loadIniFile(path, file));
  // The same object is used for both loads: a failed open returns false and also drops what the
  // first load had stored, down to the root group.
  EXPECT_FALSE(loadIniFile((folder_ / "absent.ini").string(), file));
  EXPECT_EQ(file.findGroup(""), nullptr);
  EXPECT_EQ(file.size(), 0u);
}

// What an observer of the load is told: each header and entry with the number of the physical
// line it came from.
class LineRecorder final : public IniLoadObserver {
 public:
  // Header and entry texts go into one list, so the comparison also checks the order in which they
  // are reported.
  void groupHeader(const std::string& name, int line) override {
    seen.push_back(std::to_string(line) + " [" + name + "]");
  }
  void entry(const std::string& key, const std::string& value, int line) override {
    seen.push_back(std::to_string(line) + " " + key + "=" + value);
  }
  std::vector<std::string> seen;
};

std::vector<std::string> observedLines(const std::string& bytes) {
  MemoryStream memory(bytes);
  IniFile observed;
  LineRecorder recorder;
  observed.load(memory.stream, &recorder);
  // The observer changes nothing of what is read.
  EXPECT_EQ(contentsOf(observed), load(bytes));
  return recorder.seen;
}

TEST(IniFile, ObserverIsToldEachLineWithItsNumber) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> seen;
  };
  // "k=" and 1500 bytes make a line of 1502: the first piece holds "k=" and 1021 v, and the
  // remaining 479 v have no equals sign, so they are reported as a key with an empty value.
  const std::string longValue(1500, 'v');
  const std::string exact(1022, 'x');
  const Case cases[] = {
      {"headers, blank lines and comments count",
       "a=1\n\n; note\n[g]\nb=2\n[g]\n\nc\n[]\nd=4",
       {"1 a=1", "4 [g]", "5 b=2", "6 [g]", "8 c=", "9 []", "10 d=4"}},
      {"carriage return before line feed",
       "a=1\r\n[g]\r\n\r\nb=2\r\n",
       {"1 a=1", "2 [g]", "4 b=2"}},
      // 1023 bytes, then the other 479 with the line feed: both pieces belong to line 2.
      {"a long line's pieces share its number",
       "a=1\nk=" + longValue + "\nz=9\n",
       {"1 a=1", "2 k=" + longValue.substr(0, 1021), "2 " + longValue.substr(1021) + "=", "3 z=9"}},
      // A line of exactly 1023 bytes: its line feed is read alone, as a blank piece.
      {"a line that fills the buffer",
       "k" + exact + "\nnext=1\n",
       {"1 k" + exact + "=", "2 next=1"}},
      {"an embedded NUL does not hide the line end",
       std::string("a=1\0junk\nb=2\n", 13),
       {"1 a=1", "2 b=2"}},
      {"an escaped line feed still ends the line", "a=x\\\nb=2\n", {"1 a=x\n", "2 b=2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(observedLines(c.bytes), c.seen);
  }
}

TEST_F(IniFileOnDisk, ObserverCountsLinesOfATextFile) {
  const std::string path = write("observed.ini", "a=1\r\n\r\n[g]\r\nb=2\r\n");
  IniFile file;
  LineRecorder recorder;
  ASSERT_TRUE(loadIniFile(path, file, &recorder));
  EXPECT_EQ(recorder.seen, (std::vector<std::string>{"1 a=1", "3 [g]", "4 b=2"}));
}

}  // namespace
}  // namespace tovik
