// A folder's entries in the name order of file_system.hpp, listed once and kept while the folder
// is unchanged. Internal to the POSIX file layer.
#pragma once

#include <time.h>

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tovik::platform::detail {

unsigned char upperByte(char c);
bool sameIgnoringCase(const std::string& a, const std::string& b);
// The name order of file_system.hpp; exact bytes (as unsigned bytes) break ties.
bool precedesInNameOrder(const std::string& a, const std::string& b);

struct FolderListing {
  std::vector<std::string> names;  // every entry but "." and "..", in name order
  // Each name with ASCII letters made upper case, to the first entry in name order that has it.
  std::unordered_map<std::string, std::size_t> firstWithFoldedName;

  // The entry that a name spelt in any letter case finds when its exact spelling is absent.
  const std::string* findIgnoringCase(const std::string& name) const;
};

// A change within the same tick of the file system's clock as a listing would leave the
// folder's version as it was. A listing is kept only when the folder's last change (its
// change and modification times) lies clearly before the moment the listing began
// (CLOCK_REALTIME_COARSE, the clock that dates changes): a whole tick on a file system with
// sub-second times, two seconds on one that keeps whole seconds (its times end in zero
// nanoseconds).
bool changedClearlyBefore(const timespec& changed, const timespec& listingBegan);

// The listing of `folder` (a POSIX path ending in '/', or empty for the working folder); null
// when it cannot be read. A kept listing is given again while the folder has the same identity
// and the same change times as when it was listed (file_system.hpp states the rule).
std::shared_ptr<const FolderListing> listFolder(const std::string& folder);

}  // namespace tovik::platform::detail
