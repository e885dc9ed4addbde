#include "formats/c_string.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

namespace tovik {
namespace {

// A binary scratch stream holding `bytes`, positioned at `start`.
class Stream {
 public:
  Stream(const std::string& bytes, long start) : file_(std::tmpfile()) {
    if (file_ == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    std::fseek(file_, start, SEEK_SET);
  }
  ~Stream() {
    if (file_ != nullptr) std::fclose(file_);
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  FILE* get() const { return file_; }

 private:
  FILE* file_;
};

struct StringCase {
  const char* name;
  std::string bytes;
  long start;
  bool terminated;
  std::string expected;
  long endsAt;  // stream position afterwards
};

void PrintTo(const StringCase& row, std::ostream* out) { *out << row.name; }

class ReadCString : public ::testing::TestWithParam<StringCase> {};

TEST_P(ReadCString, ReadsUpToTheZeroByteAndLeavesTheStreamAfterIt) {
  const StringCase& c = GetParam();
  Stream stream(c.bytes, c.start);
  ASSERT_NE(stream.get(), nullptr);
  std::string out = "stale";
  EXPECT_EQ(readCString(stream.get(), out), c.terminated);
  EXPECT_EQ(out, c.expected);
  EXPECT_EQ(std::ftell(stream.get()), c.endsAt);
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
                      StringCase{"AtTheEnd", "abc", 3, false, "", 3}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace tovik
