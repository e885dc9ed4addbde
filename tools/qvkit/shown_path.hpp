// How qvkit shows a path to a person: with the separator of the system it runs on, so that a
// folder typed as Z:\tmp\player is not continued as Z:\tmp\player\system/tovikmtn/... The
// program composes paths with '/', and the JSON report keeps them so on every system; only text
// meant for reading goes through here. Only for paths the program composes or was given: a value
// quoted from a file is shown as written.
#pragma once

#include <string>

namespace qvkit {

// `path` with every separator written as the system writes it: '\' on Windows, where '/' is a
// separator too; unchanged elsewhere, where '\' is an ordinary byte of a name.
std::string shownPath(std::string path);

}  // namespace qvkit
