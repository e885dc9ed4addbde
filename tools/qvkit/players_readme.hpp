// The players' read-me (packaging/README.txt.in with the version filled in), as the players'
// archive holds it: Windows line ends, so that every editor shows its lines.
#pragma once

#include <string>

namespace qvkit {

std::string playersReadme();

}  // namespace qvkit
