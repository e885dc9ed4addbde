// Reading a scenario trace (docs/scenarios.md) for the pictures.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace refhost::preview {

// The trace at `path`, or nothing with `error` set to a `FILE:LINE: error: ...` diagnostic
// (a JSON syntax error names its line and column).
std::optional<nlohmann::json> readTrace(const std::string& path, std::string& error);

// The position in "frames" of the frame numbered `number`, or nothing.
std::optional<std::size_t> frameIndex(const nlohmann::json& trace, int number);

// Which frames the trace holds, for a message: "frames 0 to 120", "no frames".
std::string frameRange(const nlohmann::json& trace);

}  // namespace refhost::preview
