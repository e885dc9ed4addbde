// A folder dropped on showcase.exe's icon arrives as its only argument: it is shown, and its GIF
// written beside it (FOLDER.gif), replacing the GIF of an earlier drop.
#pragma once

#include <string>
#include <vector>

namespace refhost::showcase {

// `arguments` (after the program's name) as the command they stand for: a lone folder becomes
// FOLDER --out FOLDER.gif; anything else is left as it is.
std::vector<std::string> droppedFolderArguments(const std::vector<std::string>& arguments);

}  // namespace refhost::showcase
