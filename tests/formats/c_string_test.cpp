/*
 * Checks readCString on short byte strings, one row per case. Each row gives the bytes, the offset
 * to start at, and the result, text and end offset expected back. The rows cover terminated
 * strings, unterminated ones and starts at or past the end.
 */
#include "formats/c_string.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

namespace tovik {
namespace {

struct StringCase {
  const char* name;
  // Rows with a 0 byte inside pass an explicit length, since a std::string made from the bare
  // literal would stop at the first 0.
  std::string bytes;
  std::size_t start;
  bool terminated;
  std::string expected;
  std::size_t endsAt;  // offset just after the 0 byte, or the end
};

void PrintTo(const StringCase& row, std::ostream* out) { *out << row.name; }

class ReadCString : public ::testing::TestWithParam<StringCase> {};

TEST_P(ReadCString, ReadsUpToTheZeroByteAndEndsAfterIt) {
  const StringCase& c = GetParam();
  const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
  // Both outputs start with wrong values, so a path that leaves one unwritten fails. PastTheEnd
  // starts at 9 in 3 bytes and must still give "" and 3.
  std::string out = "stale";
  std::size_t end = 12345;
  EXPECT_EQ(readCString(bytes, c.bytes.size(), c.start, out, end), c.terminated);
  EXPECT_EQ(out, c.expected);
  EXPECT_EQ(end, c.endsAt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadCString,
    ::testing::Values(StringCase{"Plain", std::string("abc\0def\0", 8), 0, true, "abc", 4},
                      StringCase{"FromTheMiddle", std::string("abc\0def\0", 8), 4, true, "def", 8},
                      StringCase{"Empty", std::string("\0x", 2), 0, true, "", 1},
                      StringCase{"HighBytes", std::string("\xC3\xA9\xFF\x80\0", 5), 0, true,
                                 "\xC3\xA9\xFF\x80", 5},
                      StringCase{"StartsInsideAWord", std::string("ab\0", 3), 1, true, "b", 3},
                      StringCase{"UnterminatedKeepsWhatWasRead", "abc", 0, false, "abc", 3},
                      StringCase{"AtTheEnd", "abc", 3, false, "", 3},
                      StringCase{"PastTheEnd", "abc", 9, false, "", 3},
                      StringCase{"LastByteIsTheZero", std::string("ab\0", 3), 0, true, "ab", 3}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace tovik
