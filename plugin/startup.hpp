// The plug-in's start-up: the scan of the model folder, then slot assignment, both animation
// tables and the code patches. Everything it loads lives until the process ends; only the
// label map, the readers' working memory and the path strings are discarded when it returns.
// Runs once, on the thread the loader calls Init from.
#pragma once

#include <string>

#include "catalogue/label_map.hpp"
#include "catalogue/startup_observer.hpp"

namespace tovik {

struct ReaderScratch;

// Reads every entry of `modelFolder` (a path ending in a backslash) that matches "*.qv2mdl",
// in the order the file system yields them, each into a ModelFileReader that is never released,
// and enters all their labels into `labels`; where files share a label, the one read last wins.
// A file that is not accepted simply adds no label. Returns whether the enumeration found at
// least one entry (false too when the folder is missing).
// `scratch` (may be null): the readers' working memory (formats/reader_scratch.hpp).
bool scanModelFolder(const std::string& modelFolder, LabelMap& labels,
                     StartupObserver* observer = nullptr, ReaderScratch* scratch = nullptr);

enum class StartupOutcome { completed, noModelFiles };

// Runs the whole start-up for the plug-in folder `folder` (used unchanged: a trailing backslash
// doubles the separator). Without a model file it stops before anything else is loaded.
// `writePatches` false leaves the host's code alone (tools that only inspect the start-up).
// A number error in an INI file throws std::invalid_argument or std::out_of_range with the
// standard conversion message; what was built before it stays, nothing after it is done, and no
// patch is written.
StartupOutcome runStartup(const std::string& folder, StartupObserver* observer, bool writePatches);

}  // namespace tovik
