// Reading a file that a scene, a map or a command names: only a regular file is opened (a FIFO,
// a device or a folder is refused at once, never waited on), and only up to a size limit, so no
// path a file gives can block the tool or fill its memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tovik::interchange {

// The most bytes one input file may hold, and a scene with all its buffers together.
inline constexpr uint64_t kMaxInputBytes = uint64_t{256} << 20;

enum class FileRead { ok, missing, notRegular, tooLarge, failed };

// The whole of `path` into `bytes` when it is a regular file of at most `limit` bytes. The type
// is taken from the opened file (POSIX: opened without blocking, then fstat; Windows: the
// handle's file type), so a name swapped for a FIFO between a look and the open is still refused.
// `bytes` is empty unless the result is ok.
FileRead readRegularFile(const std::filesystem::path& path, uint64_t limit,
                         std::vector<uint8_t>& bytes);

// Why a read failed, for a message: "there is no such file", "it is not a regular file (a
// folder, FIFO or device)", ...; `limit` is the figure given to readRegularFile.
std::string fileReadProblem(FileRead result, uint64_t limit);

}  // namespace tovik::interchange
