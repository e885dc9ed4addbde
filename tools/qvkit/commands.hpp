// The qvkit commands, callable from the command line (command_line.cpp) and from tests. Each
// writes its report to `out`, its diagnostics and complaints to `err`, and returns the process
// exit status.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace qvkit {

// Exit statuses shared by every command (docs/qvkit.md).
inline constexpr int kExitOk = 0;
// check: stopped by a number error; dump: file rejected; sample: nothing written (the folder
// holds files and --force was not given) or a file could not be written.
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoModelFiles = 3;  // check only
inline constexpr int kExitStrict = 4;        // check --strict: an error or a warning was found
inline constexpr int kExitOutOfMemory = 5;   // any command: memory ran out; nothing was written

// Shows a model or motion file as the plug-in's reader loaded it. The kind is taken from the
// file's magic, or from its ".qvanim" extension when the magic is neither. A rejected file is
// reported with the reader's problem and offset (on `err` as well) and gives kExitFailed.
int dumpCommand(const std::string& path, bool json, std::ostream& out, std::ostream& err);

// Writes the sample character's plug-in folder into `folder`. A folder that already holds
// anything is left alone unless `force` is given, and then kept whole as a backup beside it
// (whole_write.hpp).
int sampleCommand(const std::string& folder, bool force, std::ostream& out, std::ostream& err);

// Runs the plug-in's start-up on `folder` (without code patches) and reports what it built;
// the diagnostics go to `err`. With `strict`, a completed start-up with any error or warning
// gives kExitStrict. Uses the plug-in's process-wide tables and slot map, so it runs once per
// process.
int checkCommand(const std::string& folder, bool json, bool strict, std::ostream& out,
                 std::ostream& err);

class CheckObserver;

// checkCommand with the observer given: the folder is the observer's. The caller keeps the
// observer (and so the readers the start-up made) for as long as it wants the results; a caller
// that runs it again in one process clears the plug-in's tables and slot map in between.
int checkWithObserver(CheckObserver& observer, bool json, bool strict, std::ostream& out,
                      std::ostream& err);

// import SCENE DIR: a glTF 2.0 scene (.gltf or .glb) into a plug-in folder. Refused (nothing
// written, kExitFailed) when the scene is, or DIR holds files and `force` is not given; with
// `force` the old DIR is kept whole as a backup beside it (whole_write.hpp).
struct ImportArguments {
  std::string scene;
  std::string folder;
  bool force = false;
  std::optional<float> scale;
  std::optional<std::string> map;
  bool noMetal = false;
  bool allowOutsideUris = false;
  bool json = false;
};
int importCommand(const ImportArguments& arguments, std::ostream& out, std::ostream& err);

// export DIR OUT.glb, or export FILE.qv2mdl [--motion FILE.qvanim]... OUT.glb: the character
// as the plug-in loads it, as binary glTF 2.0. An existing OUT is kept unless `force`, and then
// kept as a backup; an OUT in the source is refused.
struct ExportArguments {
  std::string source;
  std::vector<std::string> motions;
  std::string output;
  bool force = false;
  bool json = false;
};
int exportCommand(const ExportArguments& arguments, std::ostream& out, std::ostream& err);

// The command line: "dump FILE [--json]", "sample DIR [--force]",
// "check FOLDER [--json] [--strict]", "import SCENE DIR [--force] [--scale S] [--map FILE]
// [--no-metal] [--allow-outside-uris] [--json]", "export SOURCE [--motion FILE]... OUT [--force]
// [--json]", "--help",
// "--version".
int runCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace qvkit
