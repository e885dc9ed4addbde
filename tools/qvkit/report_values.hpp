// Small value formatters shared by the qvkit reports.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace qvkit {

// The shortest decimal text that reads back (as a single-precision float) to exactly `value`:
// "0.1", "1", "-2.5e-08"; "inf", "-inf", "nan" for the values that have no decimal text.
std::string floatText(float value);

// `value` as a JSON number that reads back to the same single-precision value; JSON has no
// number for the non-finite values, which become the strings "inf", "-inf" and "nan".
nlohmann::ordered_json floatJson(float value);

// "0x1c" style offsets for the text reports.
std::string hexText(uint32_t value);

// A path the start-up built (folder + "\system\..."), relative to the plug-in folder it was
// built from and with "/" separators, so reports read the same on every platform. A path
// that does not start with `folder` is returned with its separators changed only.
std::string relativePath(const std::string& path, const std::string& folder);

// A string as the report shows it inside quotes: bytes below 0x20, the quote and the backslash
// escaped C-style, so that spaces and control bytes in INI values are visible.
std::string quoted(const std::string& text);

// The JSON dump of a report: two-space indentation, bytes that are not UTF-8 replaced.
std::string jsonText(const nlohmann::ordered_json& document);

}  // namespace qvkit
