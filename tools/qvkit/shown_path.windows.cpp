/*
 * Rewrites the separators in its own copy of the path.
 */
#include <algorithm>

#include "tools/qvkit/shown_path.hpp"

namespace qvkit {

std::string shownPath(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

}  // namespace qvkit
