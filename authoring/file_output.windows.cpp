#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "authoring/file_output.hpp"

namespace tovik::authoring::detail {

void writeWholeFile(const std::filesystem::path& path, const void* data, std::size_t size) {
  // The stream keeps no reason of its own; errno holds the failed call's (a full disk, say).
  const auto failure = [&](const char* what) {
    const int error = errno;
    return std::runtime_error(std::string(what) + " " + path.string() +
                              (error != 0 ? ": " + std::generic_category().message(error) : ""));
  };
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw failure("cannot create");
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) throw failure("cannot write");
}

}  // namespace tovik::authoring::detail
