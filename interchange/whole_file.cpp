#include "interchange/whole_file.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

namespace tovik::interchange {

bool readWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes) {
  bytes.clear();
  std::ifstream stream(path, std::ios::binary);
  if (!stream) return false;
  std::error_code error;
  const bool regular = std::filesystem::is_regular_file(path, error);
  const uintmax_t size = regular ? std::filesystem::file_size(path, error) : 0;
  if (regular && !error && size > 0 && size < bytes.max_size()) {
    bytes.resize(static_cast<std::size_t>(size));
    stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<std::size_t>(stream.gcount()));
    if (bytes.size() < size) return true;  // it shrank since its size was taken
  }
  // The rest as it comes: all of a pipe, or what a file gained since its size was taken.
  bytes.insert(bytes.end(), std::istreambuf_iterator<char>(stream),
               std::istreambuf_iterator<char>());
  return true;
}

}  // namespace tovik::interchange
