/*
 * Formats numbers, paths and byte strings for the text and JSON reports. The functions keep no
 * state and return new values. The UTF-8 ones rest on one sequence decoder: isValidUtf8 and
 * readableText both step through a text by the length it gives, and the JSON helpers build on
 * those two.
 */
#include "tools/qvkit/report_values.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace qvkit {

std::string floatText(float value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[64];
  // Without a precision, to_chars writes the shortest text that reads back to the same float. It
  // adds no terminating zero, so the string's end comes from result.ptr.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

nlohmann::ordered_json floatJson(float value) {
  if (!std::isfinite(value)) return floatText(value);
  // The double nearest the float's shortest text prints as that text again, and that text
  // reads back as the float: "0.1" rather than 0.10000000149011612.
  const std::string text = floatText(value);
  double nearest = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), nearest);
  return nearest;
}

std::string hexText(uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%x", static_cast<unsigned>(value));
  return buffer;
}

std::string relativePath(const std::string& path, const std::string& folder) {
  std::string rest = path;
  if (!folder.empty() && path.compare(0, folder.size(), folder) == 0) {
    rest = path.substr(folder.size());
    const auto first = rest.find_first_not_of("\\/");
    // With folder "C:\game", the path "C:\game\system\a.ini" leaves "\system\a.ini" and ends as
    // "system/a.ini". A path with nothing but separators after the folder becomes empty.
    rest = first == std::string::npos ? std::string() : rest.substr(first);
  }
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  return rest;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control bytes below;
    // as unsigned they are copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(byte));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string visibleText(const std::string& text, bool keepLineFeeds) {
  std::string out;
  out.reserve(text.size());
  const auto plain = [keepLineFeeds](unsigned char byte) {
    // 0xef is kept out of plain runs because it may start a byte-order mark. When it does not, the
    // last branch below copies it like other text.
    return (byte >= 0x20 && byte != 0x7f && byte != 0xef) || (byte == '\n' && keepLineFeeds);
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Most of a report is plain: it is passed on a run at a time.
    std::size_t end = i;
    while (end < text.size() && plain(static_cast<unsigned char>(text[end]))) ++end;
    if (end != i) {
      out.append(text, i, end - i);
      // The loop's own increment then lands on `end`, the first byte that is not plain.
      i = end - 1;
      continue;
    }
    const auto byte = static_cast<unsigned char>(text[i]);
    // Near the end of the text compare sees fewer than three bytes and finds no match, so a
    // cut-off mark is copied as it is.
    if (byte == 0xef && text.compare(i, 3, "\xef\xbb\xbf") == 0) {
      out += "\\xef\\xbb\\xbf";
      i += 2;
    } else if (byte == '\n' && keepLineFeeds) {
      out += '\n';
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(byte));
      out += escape;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string countText(std::size_t count, const char* singular, const char* plural) {
  return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

namespace {

// The length of the valid UTF-8 sequence at `at`, or 0 when the byte there starts none.
std::size_t utf8SequenceLength(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(at);
  if (first < 0x80) return 1;
  std::size_t length = 0;
  unsigned low = 0x80;
  unsigned high = 0xBF;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms; 0x80 to 0xBF are
  // continuation bytes and start nothing.
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    if (first == 0xE0) low = 0xA0;   // no overlong form
    if (first == 0xED) high = 0x9F;  // no surrogate
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes would be read.
  if (at + length > text.size()) return 0;
  // Only the second byte has a narrowed range: E0 80 fails because `low` is A0, and ED A0 because
  // `high` is 9F. Later bytes take the full 80 to BF.
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

bool isValidUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8SequenceLength(text, i);
    // Zero must end the walk, since adding it would leave `i` in place forever.
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string readableText(const std::string& text) {
  if (isValidUtf8(text)) return text;
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8SequenceLength(text, i);
    if (length == 0) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x",
                    static_cast<unsigned>(static_cast<unsigned char>(text[i])));
      out += escape;
      // Only the one bad byte is passed over, so a valid character right after it is kept: the
      // bytes e9 41 become "\xe9A".
      ++i;
    } else {
      // In a text that needs escapes, doubling tells a backslash that was there from one that
      // starts an escape.
      if (text[i] == '\\') out += '\\';
      out.append(text, i, length);
      i += length;
    }
  }
  return out;
}

std::string hexBytes(const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The high four bits come first: 0xe9 gives "e", then "9".
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

nlohmann::ordered_json textJson(const std::string& text) { return readableText(text); }

nlohmann::ordered_json bytesJson(const std::string& text) {
  if (isValidUtf8(text)) return nullptr;
  return hexBytes(text);
}

std::string jsonText(const nlohmann::ordered_json& document) {
  // The default error handler would throw on a string that is not UTF-8; `replace` lets the report
  // be written anyway. The `false` leaves characters outside ASCII unescaped.
  return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace qvkit
