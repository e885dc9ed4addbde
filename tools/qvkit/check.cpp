// qvkit check: runs the plug-in's own start-up on a folder and reports what it built. Every
// fact comes from the objects the start-up made (readers, slot map, tables) and from what its
// observer was told on the way (the INI lines with their numbers, each number read); no file is
// read a second time. The report goes to `out`, the diagnostics in compiler form to `err`.
#include <sstream>
#include <stdexcept>
#include <string>

#include "os/paths.hpp"
#include "plugin/startup.hpp"
#include "tools/qvkit/check_observer.hpp"
#include "tools/qvkit/check_report.hpp"
#include "tools/qvkit/commands.hpp"
#include "tools/qvkit/diagnostics.hpp"
#include "tools/qvkit/report_values.hpp"

namespace qvkit {

int checkCommand(const std::string& folder, bool asJson, bool strict, std::ostream& out,
                 std::ostream& err) {
  // Kept reachable until the process ends, with every reader it points at, as the plug-in keeps
  // what its start-up built; a second check in one process would see the first one's tables.
  // The game hands the plug-in its folder in the ANSI code page (or the short form), and the
  // plug-in's file calls are ANSI: the start-up is given the folder as the game would give it.
  static auto* kept = new CheckObserver(tovik::os::ansiPath(tovik::os::pathOf(folder)), folder);
  return checkWithObserver(*kept, asJson, strict, out, err);
}

int checkWithObserver(CheckObserver& observer, bool asJson, bool strict, std::ostream& out,
                      std::ostream& err) {
  const std::string& folder = observer.folder();
  StartupEnd end{"completed", std::nullopt};
  int status = kExitOk;
  try {
    if (tovik::runStartup(folder, &observer, /*writePatches=*/false) ==
        tovik::StartupOutcome::noModelFiles) {
      end.outcome = "no model files";
      status = kExitNoModelFiles;
    }
  } catch (const std::invalid_argument& stop) {
    end = {"stopped", stop.what()};
    status = kExitFailed;
  } catch (const std::out_of_range& stop) {
    end = {"stopped", stop.what()};
    status = kExitFailed;
  }

  const StartupFacts facts(observer);
  const std::vector<Diagnostic> diagnostics = findDiagnostics(facts, end);
  const nlohmann::ordered_json report = checkReportJson(facts, end, diagnostics);
  if (asJson) {
    out << jsonText(report) << "\n";
  } else {
    // Names and values may hold any byte: none that a terminal acts on is written as it is.
    std::ostringstream text;
    printCheckText(text, report);
    out << visibleText(text.str(), /*keepLineFeeds=*/true);
  }
  out.flush();
  bool failing = false;
  for (const Diagnostic& diagnostic : diagnostics) {
    err << humanForm(diagnostic, observer.shownFolder()) << "\n";
    failing = failing || diagnostic.severity != Severity::note;
  }
  if (strict && failing && status == kExitOk) status = kExitStrict;
  return status;
}

}  // namespace qvkit
