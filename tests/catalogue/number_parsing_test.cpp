/*
 * Pins down how text becomes a slot number, a 64-bit integer or a float: leading whitespace is
 * skipped, the longest valid number is taken and the rest is ignored. Tables of cases go through
 * `checkCases`, which compares either the value or the exception's type and exact message. A final
 * test covers the optional `NumberReading`, which reports the bytes taken and a float's underflow
 * without changing the result. The parsers need no fixture, since the tests pass them nothing but
 * text and that optional output.
 */
#include "catalogue/number_parsing.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovik {
namespace {

enum class Outcome { value, invalid, outOfRange };

// One row of a table. `expected` is value-initialised so that rows for failing input can leave it
// out; `checkCases` reads it only when the outcome is `value`.
template <typename T>
struct NumberCase {
  std::string text;
  Outcome outcome;
  T expected{};
};

// Runs `parse` on every case and checks the value, or the exception type and its message.
template <typename T, typename Parse>
void checkCases(const std::vector<NumberCase<T>>& cases, Parse parse, const std::string& invalid,
                const std::string& outOfRange) {
  for (const auto& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    switch (c.outcome) {
      case Outcome::value:
        // The branch has to be `constexpr`: `std::bit_cast` to `uint32_t` does not compile for the
        // 64-bit integer cases, because the sizes differ.
        if constexpr (std::is_same_v<T, float>) {
          const float value = parse(c.text, nullptr);
          // NaN compares unequal even to itself and has many bit patterns, so the test asks only
          // whether the result is some NaN.
          if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(value));
          } else {
            // Bit patterns, so that a zero's sign counts.
            EXPECT_EQ(std::bit_cast<uint32_t>(value), std::bit_cast<uint32_t>(c.expected))
                << value << " != " << c.expected;
          }
        } else {
          EXPECT_EQ(parse(c.text, nullptr), c.expected);
        }
        break;
      case Outcome::invalid:
        // Only the expected exception type is caught. Any other type leaves this function and
        // fails the test, so an out-of-range error cannot pass for an invalid argument.
        try {
          parse(c.text, nullptr);
          ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& error) {
          EXPECT_EQ(std::string(error.what()), invalid);
        }
        break;
      case Outcome::outOfRange:
        try {
          parse(c.text, nullptr);
          ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range& error) {
          EXPECT_EQ(std::string(error.what()), outOfRange);
        }
        break;
    }
  }
}

constexpr auto V = Outcome::value;
constexpr auto Invalid = Outcome::invalid;
constexpr auto Range = Outcome::outOfRange;

TEST(NumberParsing, SlotNumbersReadAsDecimal32Bit) {
  // 4294967317 is 2^32 + 21, which would turn into slot 21 if a wider result were merely cut to 32
  // bits; it must be out of range instead. "0x10" gives 0 and "1e3" gives 1, because reading is
  // decimal and stops at the first byte that is no digit. The "\xA0" literal is split from its "5"
  // because a hex escape would otherwise take the digit in.
  const std::vector<NumberCase<int32_t>> cases = {
      {"21", V, 21},
      {"   21", V, 21},
      {"\t\n\v\f\r 7", V, 7},
      {"21 left hand", V, 21},
      {"21abc", V, 21},
      {"+5", V, 5},
      {"-3", V, -3},
      {"05", V, 5},
      {"0x10", V, 0},
      {"1e3", V, 1},
      {"0000000000000000000000000042", V, 42},
      {"2147483647", V, 2147483647},
      {"-2147483648", V, -2147483647 - 1},
      {"2147483648", Range},
      {"-2147483649", Range},
      {"4294967317", Range},
      {"99999999999999999999999999", Range},
      {"", Invalid},
      {"   ", Invalid},
      {"abc", Invalid},
      {"- 5", Invalid},
      {"+-5", Invalid},
      {"--5", Invalid},
      {"+", Invalid},
      {"\xA0"
       "5",
       Invalid},  // not a space in the C locale
      {"=Label", Invalid},
  };
  checkCases(cases, parseSlotNumber, "invalid stol argument", "stol argument out of range");
}

TEST(NumberParsing, IntegersReadAsDecimal64Bit) {
  // The first two values are out of range as slot numbers but fit here. The limits of the 64-bit
  // type are accepted, and one step beyond either of them is refused.
  const std::vector<NumberCase<int64_t>> cases = {
      {"4294967317", V, 4294967317LL},
      {"2147483648", V, 2147483648LL},
      {"-1", V, -1},
      {" +261 frames", V, 261},
      {"9223372036854775807", V, std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", V, std::numeric_limits<int64_t>::min()},
      {"9223372036854775808", Range},
      {"-9223372036854775809", Range},
      {"18446744073709551616", Range},
      {"", Invalid},
      {"x1", Invalid},
      {"-", Invalid},
  };
  checkCases(cases, parseInteger, "invalid stoll argument", "stoll argument out of range");
}

TEST(NumberParsing, FloatsReadInStrtofSyntax) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // An incomplete exponent or hex prefix is left unread rather than refused: "1e+" gives 1 and
  // "0x-1" gives 0, from the digit before the x. Too large is an error, too small is not:
  // 3.4028235e38 rounds to the greatest float and 3.4028236e38 is refused, while 1e-50 gives zero.
  // Long runs of zeros and huge exponents check that digits and exponent are weighed together, as
  // in the 50-zero number with e-100, which is about 1e-50.
  const std::vector<NumberCase<float>> cases = {
      {"1.5xyz", V, 1.5f},
      {"  -2.25", V, -2.25f},
      {"+.5", V, 0.5f},
      {"5.", V, 5.0f},
      {"0.1", V, 0.1f},
      {"1e3", V, 1000.0f},
      {"1E-2x", V, 0.01f},
      {"1e", V, 1.0f},
      {"1e+", V, 1.0f},
      {"-0", V, -0.0f},
      {"0x1.8p1", V, 3.0f},
      {"0X10", V, 16.0f},
      {"0x.8", V, 0.5f},
      {"0x", V, 0.0f},
      {"-0xg", V, -0.0f},
      {"0x-1", V, 0.0f},
      {"0xinf", V, 0.0f},
      {"inf", V, inf},
      {"-Infinity", V, -inf},
      {"nan", V, nan},
      {"NaN(1)", V, nan},
      {"3.4028235e38", V, std::numeric_limits<float>::max()},
      {"3.4028236e38", Range},
      {"1e39", Range},
      {"-1e39", Range},
      {"0x1p128", Range},
      {"1e99999999999999999999", Range},
      {"0.000000000000000000000000000000000000000000000000000000000001e100", Range},
      // Below the normal range: the nearest float, a denormal or a signed zero.
      {"1e-40", V, 0x1.16c2p-133f},
      {"1.4e-45", V, std::numeric_limits<float>::denorm_min()},
      {"1e-50", V, 0.0f},
      {"-1e-50", V, -0.0f},
      {"0x1p-200", V, 0.0f},
      {"100000000000000000000000000000000000000000000000000e-100", V, 0.0f},
      {"1e-99999999999999999999", V, 0.0f},
      {"", Invalid},
      {".", Invalid},
      {"+-1", Invalid},
      {"--1", Invalid},
      {"- 1", Invalid},
      {"e5", Invalid},
      {"in", Invalid},
      {"\xA0"
       "1",
       Invalid},
  };
  checkCases(cases, parseFloat, "invalid stof argument", "stof argument out of range");
}

// What a tool learns of a reading: how many bytes the number took (so what was ignored) and
// whether a float underflowed, with the same result as a reading without it.
TEST(NumberParsing, ReadingTellsTheBytesTakenAndAnUnderflow) {
  struct Case {
    std::string text;
    std::size_t consumed;
    bool underflow;
  };
  // Skipped whitespace counts as taken: "  0.5 " is two spaces plus three bytes, so 5, and the
  // trailing space is left. In "1.O" the last byte is a letter, so 2 are taken. Underflow means
  // that a nonzero number became zero: 1e-50 sets it, but 1e-45 rounds to the smallest denormal
  // and a written "0" is exact, so neither does.
  const Case floats[] = {{"1.O", 2, false},     {"0,25", 1, false},   {"  0.5 ", 5, false},
                         {"1e-50", 5, true},    {"-1e-60x", 6, true}, {"0x", 1, false},
                         {"0x1p-200", 8, true}, {"1e-45", 5, false},  {"inf", 3, false},
                         {"0", 1, false}};
  for (const Case& c : floats) {
    SCOPED_TRACE(c.text);
    NumberReading reading;
    const float value = parseFloat(c.text, &reading);
    EXPECT_EQ(std::bit_cast<uint32_t>(value), std::bit_cast<uint32_t>(parseFloat(c.text)));
    EXPECT_EQ(reading.consumed, c.consumed);
    EXPECT_EQ(reading.underflow, c.underflow);
  }
  // These values fit in 32 bits, so the same rows serve both integer parsers, which must agree on
  // where the number ends.
  const Case integers[] = {{"0x10", 1, false},
                           {" 2l", 2, false},
                           {"-7", 2, false},
                           {"5.9", 1, false},
                           {"12 ", 2, false}};
  for (const Case& c : integers) {
    SCOPED_TRACE(c.text);
    NumberReading reading;
    EXPECT_EQ(parseInteger(c.text, &reading), parseInteger(c.text));
    EXPECT_EQ(reading.consumed, c.consumed);
    NumberReading slot;
    EXPECT_EQ(parseSlotNumber(c.text, &slot), parseSlotNumber(c.text));
    EXPECT_EQ(slot.consumed, c.consumed);
  }
}

}  // namespace
}  // namespace tovik
