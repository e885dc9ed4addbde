// Small value formatters shared by the qvkit reports.
#pragma once

#include <cstddef>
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

// `text` with nothing a terminal would act on or hide: bytes below 0x20 and 0x7f written
// C-style ("\r", "\t", "\x1b"), and a UTF-8 byte-order mark written "\xef\xbb\xbf".
// With `keepLineFeeds`, "\n" stays a line end (for a multi-line report).
std::string visibleText(const std::string& text, bool keepLineFeeds = false);

// "1 node", "2 nodes": a count with the word in the right number.
std::string countText(std::size_t count, const char* singular, const char* plural);

// Whether `text` is valid UTF-8 (shortest forms, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(const std::string& text);

// A byte string as JSON can carry it: `text` itself when it is valid UTF-8; otherwise every
// backslash doubled and every byte that is not part of a valid UTF-8 sequence written "\xNN",
// so that different byte strings keep different forms.
std::string readableText(const std::string& text);

// The bytes of `text` in lower-case hexadecimal, two digits each ("e9 41" is "e941").
std::string hexBytes(const std::string& text);

// readableText(text) as a JSON string, and its bytes: null when the text is valid UTF-8 (the
// string is then exact), else the hexadecimal bytes.
nlohmann::ordered_json textJson(const std::string& text);
nlohmann::ordered_json bytesJson(const std::string& text);

// The JSON dump of a report: two-space indentation. Strings that came from files go through
// textJson, so nothing is replaced; any byte that still is not UTF-8 is replaced (U+FFFD).
std::string jsonText(const nlohmann::ordered_json& document);

}  // namespace qvkit
