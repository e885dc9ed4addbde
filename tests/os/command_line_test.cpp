#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/command_line.hpp"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "os/wide_text.hpp"
#endif

namespace tovik::os {
namespace {

using Arguments = std::vector<std::string>;

#ifdef _WIN32
// The system's own splitter.
Arguments split(const std::string& line) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(wideOf("program " + line).c_str(), &count);
  Arguments arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(utf8Of(wide[i]));
  LocalFree(wide);
  return arguments;
}
#else
// The documented rule, by hand: 2n backslashes before a quote give n and the quote opens or
// closes; 2n + 1 give n and a literal quote; other backslashes are literal; blanks outside quotes
// separate.
Arguments split(const std::string& line) {
  Arguments arguments;
  std::string current;
  bool inQuotes = false;
  bool any = false;
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == '\\') {
      std::size_t n = 0;
      while (i < line.size() && line[i] == '\\') ++n, ++i;
      if (i < line.size() && line[i] == '"') {
        current.append(n / 2, '\\');
        if (n % 2 == 1) current += '"', ++i;
      } else {
        current.append(n, '\\');
      }
      any = true;
    } else if (line[i] == '"') {
      inQuotes = !inQuotes, any = true, ++i;
    } else if (!inQuotes && (line[i] == ' ' || line[i] == '\t')) {
      if (any) arguments.push_back(current);
      current.clear(), any = false, ++i;
    } else {
      current += line[i++], any = true;
    }
  }
  if (any) arguments.push_back(current);
  return arguments;
}
#endif

TEST(WindowsCommandLine, SplitsBackIntoExactlyTheArgumentsGiven) {
  const std::vector<Arguments> cases = {
      {"plain", "two words", "tab\there"},
      {"", "empty before and after", ""},
      {"C:\\my char\\", "C:\\folder\\\\", "\\\\server\\share\\"},  // trailing backslashes
      {"say \"hi\"", "\\\"", "a\\\\\"b", "\""},                    // quotes, escaped or not
      {"C:\\Users\\Jos\xc3\xa9\\maker kit\\qvkit.exe", "\xd0\x96\xe6\x97\xa5"},  // beyond ASCII
      {"--out", "C:\\a b\\x.gif", "--json"},
  };
  for (const Arguments& arguments : cases) {
    const std::string line = windowsCommandLine(arguments);
    EXPECT_EQ(split(line), arguments) << line;
  }
}

TEST(WindowsCommandLine, LeavesSimpleArgumentsUnquoted) {
  EXPECT_EQ(windowsCommandLine({"qvkit.exe", "check", "C:\\char", "--json"}),
            "qvkit.exe check C:\\char --json");
}

TEST(QuotedBackslashRepair, GivesBackThePathAsTyped) {
  const struct {
    Arguments received;
    Arguments meant;
  } cases[] = {
      {{"check", "C:\\my char\""}, {"check", "C:\\my char\\"}},
      // What followed on the line was glued onto the path.
      {{"check", "C:\\my char\" --json --strict"},
       {"check", "C:\\my char\\", "--json", "--strict"}},
      {{"C:\\a\" C:\\b"}, {"C:\\a\\", "C:\\b"}},
      {{"check", "C:\\plain", "--json"}, {"check", "C:\\plain", "--json"}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(repairQuotedBackslashes(c.received), c.meant);
}

#ifdef _WIN32
TEST(QuotedBackslashRepair, RepairsWhatTheSystemSplitterMakesOfATrailingBackslash) {
  // As cmd's completion writes a folder: quoted, with its backslash.
  EXPECT_EQ(repairQuotedBackslashes(split("check \"C:\\my char\\\" --json")),
            (Arguments{"check", "C:\\my char\\", "--json"}));
}
#endif

}  // namespace
}  // namespace tovik::os
