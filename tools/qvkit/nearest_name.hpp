// "Did you mean": the one known name that a name given is a slip of the keyboard for. Near
// enough means at most two edits, and at most one for every four letters of the name given,
// where an edit adds, drops or changes a letter or swaps two neighbours and letter case is not
// counted: "flpi" is one swap from "flip", but "tovik_head" is three edits from "tovik_shield"
// and no slip for it, however much of the two is the same.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qvkit {

// Edits from `a` to `b` as above (optimal string alignment distance, without regard to case).
std::size_t slipDistance(const std::string& a, const std::string& b);

// The candidate nearest to `name` when it is near enough (the first of equals in the order
// given); none when `name` is itself a candidate or nothing is near.
std::optional<std::string> nearestName(const std::string& name,
                                       const std::vector<std::string>& candidates);

}  // namespace qvkit
