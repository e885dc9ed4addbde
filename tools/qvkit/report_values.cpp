#include "tools/qvkit/report_values.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace qvkit {

std::string floatText(float value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[64];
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

std::string jsonText(const nlohmann::ordered_json& document) {
  return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace qvkit
