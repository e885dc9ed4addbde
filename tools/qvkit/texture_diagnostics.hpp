// What `qvkit check` says about a character's textures: the files each texture list holds, as
// the reference host loads them (refhost/routines/texture_store.hpp), and each file that is
// there but cannot be drawn. The plug-in itself never reads them.
#pragma once

#include <string>
#include <vector>

#include "diagnostics/diagnostic.hpp"

namespace qvkit {

// `folder` as given on the command line (UTF-8). Nothing when the folder holds no textures.
std::vector<tovik::diagnostics::Diagnostic> textureDiagnostics(const std::string& folder);

}  // namespace qvkit
