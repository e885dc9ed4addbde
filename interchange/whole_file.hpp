// A file's bytes in one read where its size is known beforehand, instead of a character at a
// time through a stream iterator (a third of the whole import's time on a large scene).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tovik::interchange {

// False when the file cannot be opened. A file that is not a regular one (a pipe) is read to
// its end as it comes.
bool readWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes);

}  // namespace tovik::interchange
