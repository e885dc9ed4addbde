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

// What the document is for: the JSON report itself, or the text form, which reads less of it.
// For the text form each diagnostic holds its severity alone, "problems" is empty, and the
// members printCheckText does not read (the bytes of names, a slot line's line, a slot's node)
// are left out, so that a folder of millions of lines or findings is not held in full twice.
enum class ReportUse { whole, text };

nlohmann::ordered_json checkReportJson(const StartupFacts& facts, const StartupEnd& end,
                                       const std::vector<Diagnostic>& diagnostics,
                                       ReportUse use = ReportUse::whole);

// The whole document as jsonText gives it, byte for byte, written to `out` member by member and
// element by element, without the document in memory.
void writeCheckJson(std::ostream& out, const StartupFacts& facts, const StartupEnd& end,
                    const std::vector<Diagnostic>& diagnostics);

void printCheckText(std::ostream& out, const nlohmann::ordered_json& report);

}  // namespace qvkit
