// preview on a trace and a picture named beyond ASCII, in a folder so named (on Windows: the wide
// command line, the trace opened and the PNG written through the wide API).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "os/paths.hpp"
#include "tests/os/os_scratch.hpp"
#include "tests/tools/run_process.hpp"

namespace {

namespace fs = std::filesystem;
using tovik::os::pathOf;
using tovik::os::textOf;

TEST(PreviewPaths, ReadsATraceAndWritesItsPictureBeyondAscii) {
  const tovik::os::testing::ScratchFolder scratch;
  const fs::path trace = scratch.path() / pathOf("trac\xc3\xa9 \xd0\x96.json");
  std::ofstream(trace, std::ios::binary)
      << R"({"format": "tovik-refhost-trace", "version": 1, "models": {}, "frames": [)"
      << R"({"frame": 0, "draws": [], "players": [], "afterImages": []},)"
      << R"({"frame": 1, "draws": [], "players": [], "afterImages": []}]})";
  const fs::path picture = scratch.path() / pathOf("image \xc3\xa9.png");
  const tovik::testing::ProcessResult run = tovik::testing::runProcess(
      {PREVIEW_PROGRAM, textOf(trace), "--frame", "1", "--out", textOf(picture)});
  EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
  std::ifstream png(picture, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(png)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // It names the picture as it was given.
  EXPECT_NE(run.output.find("image \xc3\xa9.png"), std::string::npos) << run.output;
}

}  // namespace
