/*
 * Loads a scenario trace and looks up frames in it. Reading either yields a checked document or
 * fills in one error line in the path:line: form, and the two frame functions rely on that check,
 * since they use "frames" as an array without testing it.
 */
#include "refhost/preview/trace_file.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace refhost::preview {

using nlohmann::json;

std::optional<json> readTrace(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ":1: error: cannot be read";
    return std::nullopt;
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  try {
    json trace = json::parse(text);
    // The object test must come first, because value() throws on other types. A missing "frames"
    // becomes null here and fails the array test.
    if (!trace.is_object() || trace.value("format", "") != "tovik-refhost-trace" ||
        !trace["frames"].is_array()) {
      error = path + ":1: error: not a trace of the reference host (no \"format\": " +
              "\"tovik-refhost-trace\" with \"frames\")";
      return std::nullopt;
    }
    return trace;
  } catch (const json::parse_error& failure) {
    // The byte the parser stopped at, as a line and a column.
    const std::size_t at = std::min(text.size(), failure.byte == 0 ? 0 : failure.byte - 1);
    const auto line =
        1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
    const std::size_t lineStart = text.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t column = lineStart == std::string::npos || at == 0 ? at + 1 : at - lineStart;
    error = path + ":" + std::to_string(line) + ": error: not a JSON document at column " +
            std::to_string(column);
    return std::nullopt;
  }
}

// Frame numbers need not match positions in the array; the first match is returned.
std::optional<std::size_t> frameIndex(const json& trace, int number) {
  const json& frames = trace["frames"];
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (frames[i]["frame"] == number) return i;
  }
  return std::nullopt;
}

// Takes the first and last entries as the ends, without sorting.
std::string frameRange(const json& trace) {
  const json& frames = trace["frames"];
  if (frames.empty()) return "no frames";
  return "frames " + std::to_string(frames.front()["frame"].get<int>()) + " to " +
         std::to_string(frames.back()["frame"].get<int>());
}

}  // namespace refhost::preview
