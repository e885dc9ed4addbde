// Numbers in INI values. A value that is not a number stops the start-up, so each reader
// throws with a fixed message that names the conversion, identical on every target and
// standard library:
//   no number at all         -> std::invalid_argument("invalid stol argument") and so on;
//   outside the result range -> std::out_of_range("stol argument out of range") and so on.
// Every reader skips leading white space as the C locale's isspace knows it (space, \t, \n,
// \v, \f, \r), reads the longest number it can and ignores whatever follows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovik {

// How a reader took its number from a value, for tools that tell a user what was ignored. The
// readers fill it only when given one; the result and the errors are the same either way.
struct NumberReading {
  std::size_t consumed = 0;  // bytes of the value that the number took, leading white space too
  bool underflow = false;    // a nonzero float that lies below every float and reads as a zero
};

// Decimal: optional "+" or "-", then digits up to the first non-digit. The 32-bit signed
// range on every target. Messages "invalid stol argument" / "stol argument out of range".
int32_t parseSlotNumber(std::string_view text, NumberReading* reading = nullptr);

// As parseSlotNumber, with the 64-bit signed range. Messages "invalid stoll argument" /
// "stoll argument out of range".
int64_t parseInteger(std::string_view text, NumberReading* reading = nullptr);

// The strtof syntax, read independently of the C locale: optional sign, then a decimal number
// (digits with an optional "." and an optional exponent "e"/"E"), a hexadecimal one ("0x"
// digits with an optional "." and an optional binary exponent "p"/"P"), "inf", "infinity" or
// "nan" optionally followed by "(chars)", letters in any case. Rounded to nearest.
// A finite number whose magnitude rounds above the largest float is "stof argument out of
// range". A magnitude below the smallest normal float is not an error: it lies inside the
// float range and reads as the nearest float, a denormal or a zero of the number's sign
// (where the standard library's stof would stop the start-up on a value such as 1e-40).
// No number: "invalid stof argument".
float parseFloat(std::string_view text, NumberReading* reading = nullptr);

}  // namespace tovik
