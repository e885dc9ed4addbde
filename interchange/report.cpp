/*
 * Maps a finding's severity to a fixed lower-case word, with note as the fallback.
 */
#include "interchange/report.hpp"

namespace tovik::interchange {

const char* severityName(Severity severity) {
  switch (severity) {
    case Severity::error:
      return "error";
    case Severity::warning:
      return "warning";
    default:
      return "note";
  }
}

}  // namespace tovik::interchange
