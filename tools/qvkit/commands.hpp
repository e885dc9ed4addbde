// The qvkit commands, callable from the command line (cli.cpp) and from tests. Each writes its
// report to `out`, complaints about its arguments to `err`, and returns the process exit status.
#pragma once

#include <ostream>
#include <string>

namespace qvkit {

// Exit statuses shared by every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // check: stopped by a number error; dump: file rejected
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoModelFiles = 3;  // check only

// Shows a model or motion file as the plug-in's reader loaded it. The kind is taken from the
// file's magic, or from its ".qvanim" extension when the magic is neither. A rejected file is
// reported with the reader's problem and offset and gives kExitFailed.
int dumpCommand(const std::string& path, bool json, std::ostream& out, std::ostream& err);

// Writes the sample character's plug-in folder into `folder`.
int sampleCommand(const std::string& folder, std::ostream& out, std::ostream& err);

// Runs the plug-in's start-up on `folder` (without code patches) and reports what it built.
// Uses the plug-in's process-wide tables and slot map, so it runs once per process.
int checkCommand(const std::string& folder, bool json, std::ostream& out, std::ostream& err);

// The command line: "dump FILE [--json]", "sample DIR", "check FOLDER [--json]".
int runCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace qvkit
