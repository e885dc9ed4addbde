// qvkit check: runs the plug-in's own start-up on a folder and reports what it built. Every
// fact comes from the objects the start-up made (readers, slot map, tables) and from what its
// observer was told on the way (the INI lines with their numbers, each number read); no file is
// read a second time. The report goes to `out`, the diagnostics in compiler form to `err`.
#include <streambuf>
#include <stdexcept>
#include <string>

#include "os/paths.hpp"
#include "plugin/startup.hpp"
#include "tools/qvkit/check_observer.hpp"
#include "tools/qvkit/check_report.hpp"
#include "tools/qvkit/commands.hpp"
#include "tools/qvkit/diagnostics.hpp"
#include "tools/qvkit/report_values.hpp"
#include "tools/qvkit/texture_diagnostics.hpp"

namespace qvkit {
namespace {

// Passes text on to `out` a line at a time through visibleText, so that a report of millions
// of lines is never held whole; no sequence visibleText rewrites spans a line end.
class VisibleLines final : public std::streambuf {
 public:
  explicit VisibleLines(std::ostream& out) : out_(out) {}
  void finish() {
    out_ << visibleText(line_, /*keepLineFeeds=*/true);
    line_.clear();
  }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    put(traits_type::to_char_type(c));
    return c;
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    for (std::streamsize i = 0; i < count; ++i) put(text[i]);
    return count;
  }

 private:
  void put(char c) {
    line_ += c;
    if (c == '\n') finish();
  }

  std::ostream& out_;
  std::string line_;
};

}  // namespace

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
  std::vector<Diagnostic> diagnostics = findDiagnostics(facts, end);
  // Their files, under system/toviktex, sort after every other file of the folder.
  for (Diagnostic& texture : textureDiagnostics(observer.shownFolder())) {
    diagnostics.push_back(std::move(texture));
  }
  // The INI lines served the findings alone; the reports need none of them.
  observer.iniFiles.clear();
  if (asJson) {
    writeCheckJson(out, facts, end, diagnostics);
    out << "\n";
  } else {
    // Names and values may hold any byte: none that a terminal acts on is written as it is.
    VisibleLines visible(out);
    std::ostream text(&visible);
    printCheckText(text, checkReportJson(facts, end, diagnostics, ReportUse::text));
    visible.finish();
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
