// The shipped library itself (libtovik.so, or tovik.dll under Wine), loaded as the host's mod
// loader loads it. Its globals live as long as it stays loaded, so each case loads it afresh
// and unloads it after re-laying the image.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "authoring/sample_character.hpp"
#include "refhost/routines/image.hpp"
#include "refhost/loader/loader.hpp"

#if defined(__SANITIZE_ADDRESS__)
// Unloading the library drops the only pointers to what its start-up built, which the plug-in
// itself never releases: that is the unload, not a leak. The library's own frames have no names
// once it is gone, so the loader's call into Init marks these allocations.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:refhost::PluginLibrary::load\n";
}
#endif

namespace {

namespace fs = std::filesystem;

constexpr int kJumpPatches[] = {1, 3, 4, 7};

struct LoadedPlugin {
  refhost::LoadReport report;
  std::array<uintptr_t, 7> jumpOffsets{};  // jump target minus the library's base, by patch
};

class PluginLibraryTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        fs::temp_directory_path() / ("tovik-library-" + std::to_string(std::random_device{}()));
    tovik::authoring::writeSampleCharacter(folder_);
  }
  void TearDown() override {
    if (library_.isLoaded()) unload();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Lays a fresh host image, loads the library with the sample folder and checks every patch.
  LoadedPlugin loadAndCheck() {
    LoadedPlugin loaded;
    std::string error;
    EXPECT_TRUE(refhost::layImage(error)) << error;
    loaded.report = library_.load(TOVIK_PLUGIN_LIBRARY, folder_.string());
    const refhost::LoadReport& report = loaded.report;
    EXPECT_TRUE(report.loaded) << report.error;
    EXPECT_TRUE(report.initCalled);
    if (!report.initCalled) return loaded;

    const auto* modInfo = static_cast<const int32_t*>(library_.symbol("OKRXModInfo"));
    for (int word = 1; word < 10; ++word) EXPECT_EQ(modInfo[word], 0) << word;

    const uintptr_t base = report.range.base;
    const auto sites = refhost::inspectPatchSites();
    for (const auto& site : sites) {
      SCOPED_TRACE(site.site.number);
      EXPECT_TRUE(site.changed);
      if (site.site.length == 5) {
        EXPECT_EQ(site.current[0], 0xE9);
        EXPECT_GE(site.jumpTarget, base);
        EXPECT_LT(site.jumpTarget, base + report.range.size);
        loaded.jumpOffsets[static_cast<std::size_t>(site.site.number - 1)] = site.jumpTarget - base;
      }
    }
    EXPECT_EQ(sites[1].current[0], 0x90);
    EXPECT_EQ(sites[1].current[1], 0x90);
    EXPECT_EQ(sites[4].current[0], 0x90);
    EXPECT_EQ(sites[4].current[1], 0x90);
    EXPECT_EQ(sites[5].current[0], 0xEB);
    EXPECT_EQ(sites[5].current[1], sites[5].laid[1]);
    return loaded;
  }

  // No patch may lead into the library once it is gone.
  void unload() {
    std::string error;
    EXPECT_TRUE(refhost::layImage(error)) << error;
    library_.unload();
  }

  fs::path folder_;
  refhost::PluginLibrary library_;
};

TEST_F(PluginLibraryTest, InitLoadsTheFolderAndSendsTheHostIntoTheLibrary) {
  const LoadedPlugin loaded = loadAndCheck();
  ASSERT_TRUE(loaded.report.initCalled);
  EXPECT_EQ(loaded.report.version, refhost::kLoaderInterfaceVersion);
  // Four different routines of the library.
  for (int first : kJumpPatches) {
    for (int second : kJumpPatches) {
      if (first < second) {
        EXPECT_NE(loaded.jumpOffsets[first - 1], loaded.jumpOffsets[second - 1])
            << first << " " << second;
      }
    }
  }
}

TEST_F(PluginLibraryTest, InitStopsAtANumberErrorAndLeavesTheHostUnpatched) {
  tovik::authoring::SampleCharacter sample = tovik::authoring::sampleCharacter();
  sample.folder.slotIni->rootEntries.push_back({"tail", "tail"});
  tovik::authoring::writePluginFolder(folder_, sample.folder);
  std::string error;
  ASSERT_TRUE(refhost::layImage(error)) << error;

#if !defined(_WIN32)
  testing::internal::CaptureStderr();  // the POSIX debugger output
#endif
  const refhost::LoadReport report = library_.load(TOVIK_PLUGIN_LIBRARY, folder_.string());
#if !defined(_WIN32)
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "invalid stol argument\n");
#endif

  EXPECT_TRUE(report.initCalled);  // Init returned to the loader: nothing unwound into it
  for (const auto& site : refhost::inspectPatchSites()) {
    EXPECT_FALSE(site.changed) << site.site.number;
  }
}

TEST_F(PluginLibraryTest, JumpsFollowTheLibraryToAnotherBase) {
  const LoadedPlugin first = loadAndCheck();
  ASSERT_TRUE(first.report.initCalled);
  unload();

  // A Windows library asks for its preferred base; an ELF object goes where it went before
  // unless that place is taken.
  const std::optional<refhost::os::AddressRange> preferred =
      refhost::preferredImageRange(TOVIK_PLUGIN_LIBRARY);
  const refhost::os::AddressRange taken = preferred ? *preferred : first.report.range;
  const refhost::AddressReservation reservation(taken);
  ASSERT_TRUE(reservation.held());

  const LoadedPlugin second = loadAndCheck();
  ASSERT_TRUE(second.report.initCalled);
  EXPECT_NE(second.report.range.base, first.report.range.base);
  EXPECT_NE(second.report.range.base, taken.base);
  for (int patch : kJumpPatches) {
    EXPECT_EQ(second.jumpOffsets[patch - 1], first.jumpOffsets[patch - 1]) << patch;
  }
  unload();
}

}  // namespace
