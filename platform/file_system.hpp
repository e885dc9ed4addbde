// The file and debugger services the plug-in uses. Paths are the plug-in's own strings, built
// with backslashes; the Windows layer hands them on unchanged and the POSIX stand-in turns each
// backslash into a slash. Nothing else about a path is normalised.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace tovik::platform {

// Opens `path` with an fopen mode ("rb", "r"); null when it cannot be opened. The caller closes
// the stream.
FILE* openFile(const std::string& path, const char* mode);

// Calls `visit` with the name (no folder) of each entry of the folder that matches `pattern`, a
// folder path ending in a separator followed by "*" and a suffix (such as "*.qv2mdl"), in the
// order the file system yields them, matching case-insensitively as Windows does. Directories
// that match are yielded too. Returns false when the enumeration cannot start: the folder is
// missing or no entry matches. An exception from `visit` ends the enumeration and propagates.
bool forEachMatchingEntry(const std::string& pattern,
                          const std::function<void(const std::string& name)>& visit);

// The name, as the folder stores it, of the entry that `path` names (its last component found
// as openFile finds it, so its letter case may differ from the path's); empty when there is no
// such entry. For tools that tell a user which of several spellings the plug-in reads.
std::string storedName(const std::string& path);

// Hands a message to the debugger output (stderr on POSIX).
void debugMessage(const std::string& text);

}  // namespace tovik::platform
