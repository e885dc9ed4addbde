// The report of `qvkit check`: one JSON document built from the start-up's facts and the
// diagnostics, and the text form printed from that document.
#pragma once

#include <ostream>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/qvkit/check_observer.hpp"
#include "tools/qvkit/diagnostics.hpp"

namespace qvkit {

// The document's "format" and "version" members; the version grows when members are added.
inline constexpr const char* kCheckFormat = "qvkit-check";
inline constexpr int kCheckVersion = 2;

nlohmann::ordered_json checkReportJson(const StartupFacts& facts, const StartupEnd& end,
                                       const std::vector<Diagnostic>& diagnostics);

void printCheckText(std::ostream& out, const nlohmann::ordered_json& report);

}  // namespace qvkit
