// Findings of an import or export: every refusal and every loss, with a stable code (listed in
// docs/qvkit.md) and the counts in its message, in the tools' one vocabulary.
#pragma once

#include "diagnostics/diagnostic.hpp"

namespace tovik::interchange {

using diagnostics::Diagnostic;
using diagnostics::Report;
using diagnostics::Severity;
using diagnostics::severityName;

}  // namespace tovik::interchange
