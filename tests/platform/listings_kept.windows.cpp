#include "tests/platform/listings_kept.hpp"

namespace tovik::platform_test {

// The Windows layer lists a folder through FindFirstFileA every time.
void waitUntilListingsAreKept(const std::filesystem::path&) {}

}  // namespace tovik::platform_test
