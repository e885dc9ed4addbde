#include "catalogue/number_parsing.hpp"

#include <charconv>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace tovik {
namespace {

// isspace in the C locale, independent of whatever locale the host process has set.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

bool isHexDigit(char c) {
  return isDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

const char* skipSpace(const char* first, const char* last) {
  while (first != last && isSpace(*first)) ++first;
  return first;
}

template <typename Int>
Int parseDecimal(std::string_view text, const char* invalidMessage, const char* rangeMessage,
                 NumberReading* reading) {
  const char* p = skipSpace(text.data(), text.data() + text.size());
  const char* const last = text.data() + text.size();
  bool negative = false;
  if (p != last && (*p == '+' || *p == '-')) negative = *p++ == '-';
  if (p == last || !isDecimalDigit(*p)) throw std::invalid_argument(invalidMessage);

  // Every digit is consumed even past overflow, as strtol does, so a long run of digits is
  // out of range rather than a number followed by ignored text.
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  uint64_t magnitude = 0;
  bool overflow = false;
  for (; p != last && isDecimalDigit(*p); ++p) {
    const auto digit = static_cast<uint64_t>(*p - '0');
    if (overflow || magnitude > (kMax - digit) / 10) {
      overflow = true;
    } else {
      magnitude = magnitude * 10 + digit;
    }
  }
  if (reading) reading->consumed = static_cast<std::size_t>(p - text.data());
  const auto largest = static_cast<uint64_t>(std::numeric_limits<Int>::max());
  if (overflow || magnitude > (negative ? largest + 1 : largest)) {
    throw std::out_of_range(rangeMessage);
  }
  if (!negative || magnitude == 0) return static_cast<Int>(magnitude);
  return static_cast<Int>(-static_cast<Int>(magnitude - 1) - 1);
}

// Whether the nonzero number spelled by [first, last) (significand digits with an optional
// point, then an optional exponent) is below one. Only called for a number that is out of the
// float range, which is either above 2^128 or below 2^-149: a rough order of magnitude tells
// the two apart.
bool isBelowOne(const char* first, const char* last, bool hex) {
  int64_t integerDigits = 0;    // significant digits before the point
  int64_t leadingFraction = 0;  // zeros after the point before the first nonzero digit
  bool point = false;
  bool nonzero = false;
  const char* p = first;
  for (; p != last; ++p) {
    if (*p == '.') {
      point = true;
      continue;
    }
    if (!(hex ? isHexDigit(*p) : isDecimalDigit(*p))) break;
    if (*p != '0') nonzero = true;
    if (!point && nonzero) ++integerDigits;
    if (point && !nonzero) ++leadingFraction;
  }
  int64_t exponent = 0;
  if (p != last && (*p == (hex ? 'p' : 'e') || *p == (hex ? 'P' : 'E'))) {
    ++p;
    bool negative = false;
    if (p != last && (*p == '+' || *p == '-')) negative = *p++ == '-';
    constexpr int64_t kSaturation = int64_t{1} << 40;
    for (; p != last && isDecimalDigit(*p); ++p) {
      if (exponent < kSaturation) exponent = exponent * 10 + (*p - '0');
    }
    if (negative) exponent = -exponent;
  }
  const int64_t digitOrder = integerDigits > 0 ? integerDigits - 1 : -(leadingFraction + 1);
  return digitOrder * (hex ? 4 : 1) + exponent < 0;
}

[[noreturn]] void throwInvalidFloat() { throw std::invalid_argument("invalid stof argument"); }

}  // namespace

int32_t parseSlotNumber(std::string_view text, NumberReading* reading) {
  return parseDecimal<int32_t>(text, "invalid stol argument", "stol argument out of range",
                               reading);
}

int64_t parseInteger(std::string_view text, NumberReading* reading) {
  return parseDecimal<int64_t>(text, "invalid stoll argument", "stoll argument out of range",
                               reading);
}

float parseFloat(std::string_view text, NumberReading* reading) {
  const char* const last = text.data() + text.size();
  const char* p = skipSpace(text.data(), last);
  bool negative = false;
  if (p != last && (*p == '+' || *p == '-')) negative = *p++ == '-';
  // from_chars accepts a minus sign of its own; after our sign that is no number.
  if (p == last || *p == '-') throwInvalidFloat();

  // from_chars reads the strtof syntax without sign, white space or hexadecimal prefix, and
  // without regard to the C locale's decimal point.
  const bool hex = last - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
  const char* const digits = hex ? p + 2 : p;
  float magnitude = 0.0f;
  if (hex) {
    const bool significand =
        digits != last &&
        (isHexDigit(*digits) || (*digits == '.' && last - digits >= 2 && isHexDigit(digits[1])));
    // "0x" without hexadecimal digits is the number 0 followed by ignored text.
    if (!significand) {
      if (reading) reading->consumed = static_cast<std::size_t>(p + 1 - text.data());
      return negative ? -0.0f : 0.0f;
    }
  }
  const auto result = std::from_chars(digits, last, magnitude,
                                      hex ? std::chars_format::hex : std::chars_format::general);
  if (result.ec == std::errc::invalid_argument) throwInvalidFloat();
  if (result.ec == std::errc::result_out_of_range) {
    if (!isBelowOne(digits, result.ptr, hex)) throw std::out_of_range("stof argument out of range");
    magnitude = 0.0f;
    if (reading) reading->underflow = true;
  }
  if (reading) reading->consumed = static_cast<std::size_t>(result.ptr - text.data());
  return negative ? -magnitude : magnitude;
}

}  // namespace tovik
