#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "os/paths.hpp"
#include "tools/showcase/dropped_folder.hpp"
#include "tests/os/os_scratch.hpp"

namespace refhost::showcase {
namespace {

namespace fs = std::filesystem;
using tovik::os::textOf;

TEST(DroppedFolder, ALoneFolderIsShownIntoItsGifBesideIt) {
  const tovik::os::testing::ScratchFolder scratch;
  const fs::path folder = scratch.path() / tovik::os::pathOf("my char \xc3\xa9");
  fs::create_directories(folder);
  const std::string gif = textOf(scratch.path() / tovik::os::pathOf("my char \xc3\xa9.gif"));
  const std::string separator(1, static_cast<char>(fs::path::preferred_separator));
  using Arguments = std::vector<std::string>;
  const struct {
    Arguments given;
    Arguments meant;
  } cases[] = {
      {{textOf(folder)}, {textOf(folder), "--out", gif}},
      // The trailing separator of a folder typed or completed with one.
      {{textOf(folder) + separator}, {textOf(folder) + separator, "--out", gif}},
      // Anything but a lone folder is a command line of its own.
      {{textOf(folder), "--brief"}, {textOf(folder), "--brief"}},
      {{textOf(folder / "absent")}, {textOf(folder / "absent")}},
      {{"--help"}, {"--help"}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(droppedFolderArguments(c.given), c.meant);
}

}  // namespace
}  // namespace refhost::showcase
