// A few frames of an animation side by side at half size, in one picture.
#pragma once

#include <cstddef>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/preview/picture.hpp"

namespace refhost::showcase {

// `frames` of one size, laid out `columns` to a row.
preview::Picture contactSheet(const std::vector<preview::Picture>& frames, int columns);

// Which of `chosen` (indices into the trace's `frames`, in order) the sheet shows: for every
// entry that `player` plays in them (an entry of a table: the standard and the metal table's
// are told apart, and an entry played with the extra models on from one without), the middle
// of its longest stretch, so each is there at least once; then
// frames spread evenly over `chosen` until there are `fewest`. In trace order, each once.
std::vector<std::size_t> sheetFrames(const nlohmann::json& frames,
                                     const std::vector<std::size_t>& chosen, int player,
                                     std::size_t fewest);

}  // namespace refhost::showcase
