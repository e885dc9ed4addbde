// Waits until the file layer would keep a listing of a folder made now: the POSIX layer keeps
// one only once the folder's last change lies clearly before it (folder_listing.posix.hpp), the
// Windows layer keeps none. Tests that need a kept listing wait for exactly that, however coarse
// the file system's times are, instead of sleeping for a guess.
#pragma once

#include <filesystem>

namespace tovik::platform_test {

// `root` and every folder below it.
void waitUntilListingsAreKept(const std::filesystem::path& root);

}  // namespace tovik::platform_test
