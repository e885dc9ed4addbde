/*
 * Measures how many typing slips separate two names and picks the closest candidate within a limit
 * that grows with the length of the name given. nearestName runs slipDistance against the
 * candidates in order, and an exact match ends the search with no suggestion.
 */
#include "tools/qvkit/nearest_name.hpp"

#include <algorithm>
#include <cctype>

namespace qvkit {
namespace {

constexpr std::size_t kMostEdits = 2;
constexpr std::size_t kLettersAnEdit = 4;

bool sameLetter(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

}  // namespace

std::size_t slipDistance(const std::string& a, const std::string& b) {
  // Three rows of the table: the swap of two neighbours looks two rows back.
  std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = sameLetter(a[i - 1], b[j - 1]) ? 0 : 1;
      row[j] = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + change});
      if (i > 1 && j > 1 && sameLetter(a[i - 1], b[j - 2]) && sameLetter(a[i - 2], b[j - 1])) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
    }
    // Rotates the rows: `previous` becomes the row just filled, `before` the one above it, and
    // `row` the oldest, to be overwritten.
    std::swap(before, previous);
    std::swap(previous, row);
  }
  return previous[b.size()];
}

std::optional<std::string> nearestName(const std::string& name,
                                       const std::vector<std::string>& candidates) {
  // Three letters allow 1 edit, eight allow 2, and twenty still 2.
  const std::size_t allowed =
      std::min(kMostEdits, std::max<std::size_t>(1, name.size() / kLettersAnEdit));
  std::optional<std::string> best;
  // Starting one past the limit lets the strict comparison below both enforce it and keep the
  // first of equals.
  std::size_t bestDistance = allowed + 1;
  for (const std::string& candidate : candidates) {
    // This comparison minds case, so "Flip" is still offered "flip", at distance 0.
    if (candidate == name) return std::nullopt;
    const std::size_t d = slipDistance(name, candidate);
    if (d < bestDistance) best = candidate, bestDistance = d;
  }
  return best;
}

}  // namespace qvkit
