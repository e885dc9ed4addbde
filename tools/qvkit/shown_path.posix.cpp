/*
 * Hands the path back as it came.
 */
#include "tools/qvkit/shown_path.hpp"

namespace qvkit {

std::string shownPath(std::string path) { return path; }

}  // namespace qvkit
