// Looks at files as the plug-in's platform layer finds them (letter case, folders), for the
// findings that need more than the start-up was told: a file's bytes, a folder where a file
// should be, a name that an editor gave an extension of its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qvkit {

// The bytes of the file at `path` (a plug-in path, with backslashes) in the mode given ("r" as
// the plug-in reads its INI files, "rb" for the exact bytes); none when it cannot be opened.
std::optional<std::string> readFileText(const std::string& path, const char* mode);

// Whether `path` names a folder.
bool isFolder(const std::string& path);

// The names in the folder of `path` that are its last component with something added after a
// dot ("Animation List.ini.txt" for "Animation List.ini"), letter case ignored, in name order.
std::vector<std::string> namesWithAddedExtension(const std::string& path);

// The names of the files in the folder of `path` (its last component dropped) whose names end in
// `extension` (letter case ignored), without it, in name order.
std::vector<std::string> stemsBeside(const std::string& path, const std::string& extension);

}  // namespace qvkit
