// A few frames of an animation side by side at half size, in one picture.
#pragma once

#include <vector>

#include "refhost/preview/picture.hpp"

namespace refhost::showcase {

// `frames` of one size, laid out `columns` to a row.
preview::Picture contactSheet(const std::vector<preview::Picture>& frames, int columns);

}  // namespace refhost::showcase
