// Assigns the plug-in's nodes to host model slots from the model folder's "tovikmdl.ini".
#pragma once

#include <string>

#include "catalogue/label_map.hpp"
#include "catalogue/startup_observer.hpp"

namespace tovik {

// Reads `modelFolder` + "tovikmdl.ini" (the folder string ends in a separator; nothing is
// normalised) and, for every key/value pair of its root group, sets ModelSlotMap::node(key read
// as a slot number) to the address that `labels` holds for the whole value. A label missing
// from `labels` gives its slot a null node (and is not entered in `labels`). Groups other
// than the root group are ignored. A file that does not open assigns nothing.
//
// Pairs are applied in ascending byte order of their keys, so when two keys read as the same
// slot ("5" and "05") the greater key ("5") wins, whatever the hash map's order.
//
// Throws std::invalid_argument("invalid stol argument") for a key without leading digits and
// std::out_of_range("stol argument out of range") for one outside the 32-bit range; the pairs
// applied before it stay applied. `observer` (may be null) sees the file open, each number
// before it is read (the pair as written: the key is the number) and each assignment.
void assignModelSlots(const std::string& modelFolder, const LabelMap& labels,
                      StartupObserver* observer = nullptr);

}  // namespace tovik
