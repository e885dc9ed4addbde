// Loading a plug-in library as the mod loader does, with stand-in libraries built beside this
// test (loader_test_plugin.cpp).
#include "refhost/loader/loader.hpp"

#include <gtest/gtest.h>

#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace refhost::test {
namespace {

// Gives the path of a file in the running program's own folder, so the tests don't depend on the
// working directory. The program's path is cut just after its last separator: /build/loader_test
// becomes /build/ plus the name. Without a separator, npos + 1 wraps to 0 and the name alone is
// returned.
std::string besideThisProgram(const std::string& name) {
  char path[4096] = {};
#if defined(_WIN32)
  // The buffer starts zeroed and its last byte is held back, so the path stays terminated even
  // when it is cut short.
  GetModuleFileNameA(nullptr, path, sizeof path - 1);
  const char separator = '\\';
#else
  // readlink writes no terminator and returns -1 on failure, so the next line ends the string at
  // the length, or at 0 to give an empty path.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  path[length > 0 ? length : 0] = 0;
  const char separator = '/';
#endif
  std::string folder(path);
  return folder.substr(0, folder.find_last_of(separator) + 1) + name;
}

const std::string kFolder = "C:\\games\\plug-ins\\tovik";

class LoaderTest : public ::testing::Test {
 protected:
  // Read through the library's own exports while it is loaded.
  std::string receivedFolder() const {
    // The result is copied into a std::string, so it stays valid after the library is unloaded.
    auto read = reinterpret_cast<const char* (*)()>(library_.symbol("loaderTestReceivedFolder"));
    return read != nullptr ? read() : "";
  }
  int initCalls() const {
    auto read = reinterpret_cast<int (*)()>(library_.symbol("loaderTestInitCalls"));
    // -1 marks a missing export and keeps it apart from a true count of 0.
    return read != nullptr ? read() : -1;
  }
  // The stand-ins have no code patches, so unloading them is safe.
  void TearDown() override { library_.unload(); }

  PluginLibrary library_;
};

TEST_F(LoaderTest, AcceptedLibraryGetsInitWithTheFolderOnce) {
  const LoadReport report = library_.load(besideThisProgram(LOADER_TEST_PLUGIN), kFolder);
  ASSERT_TRUE(report.loaded) << report.error;
  EXPECT_TRUE(report.initFound);
  EXPECT_TRUE(report.modInfoFound);
  EXPECT_EQ(report.version, 9);
  EXPECT_TRUE(report.versionAccepted);
  EXPECT_TRUE(report.initCalled);
  EXPECT_EQ(receivedFolder(), kFolder);
  EXPECT_EQ(initCalls(), 1);

  // Init must lie in the half-open range from base up to, but not including, base + size.
  const auto init = reinterpret_cast<uintptr_t>(library_.symbol("Init"));
  EXPECT_GE(init, report.range.base);
  EXPECT_LT(init, report.range.base + report.range.size);

  // A second load while one library is held is refused, and the unchanged count shows that Init
  // did not run again.
  EXPECT_FALSE(library_.load(besideThisProgram(LOADER_TEST_PLUGIN), kFolder).loaded);
  EXPECT_EQ(initCalls(), 1);
}

TEST_F(LoaderTest, OtherInterfaceVersionIsRefusedWithoutInit) {
  const LoadReport report = library_.load(besideThisProgram(LOADER_TEST_PLUGIN_VERSION_8), kFolder);
  ASSERT_TRUE(report.loaded) << report.error;
  EXPECT_EQ(report.version, 8);
  EXPECT_FALSE(report.versionAccepted);
  EXPECT_FALSE(report.initCalled);
  // The refused library is still loaded, so its counter can be read; 0 rather than -1 proves the
  // export answered.
  EXPECT_EQ(initCalls(), 0);
}

TEST_F(LoaderTest, MissingExportOrLibraryIsReported) {
  const LoadReport noInit = library_.load(besideThisProgram(LOADER_TEST_PLUGIN_NO_INIT), kFolder);
  ASSERT_TRUE(noInit.loaded) << noInit.error;
  EXPECT_FALSE(noInit.initFound);
  EXPECT_TRUE(noInit.modInfoFound);
  EXPECT_FALSE(noInit.initCalled);
  // Without this unload the next load would fail because a library is already held, not because
  // the file is missing.
  library_.unload();

  const LoadReport missing = library_.load(besideThisProgram("no-such-plugin.library"), kFolder);
  EXPECT_FALSE(missing.loaded);
  EXPECT_FALSE(missing.error.empty());
  EXPECT_FALSE(library_.isLoaded());
}

TEST_F(LoaderTest, ReservedPreferredBaseMakesTheLibraryLoadElsewhere) {
  const std::string path = besideThisProgram(LOADER_TEST_PLUGIN);
  std::optional<os::AddressRange> preferred = preferredImageRange(path);
#if defined(_WIN32)
  ASSERT_TRUE(preferred.has_value());
#else
  // A shared object has no preferred base: take the place it was given last time.
  EXPECT_FALSE(preferred.has_value());
  preferred = library_.load(path, kFolder).range;
  library_.unload();
#endif
  ASSERT_NE(preferred->size, 0u);
  // The reservation must be made before the load and last until the checks are done, since it is
  // what keeps the library out of this range.
  AddressReservation hold(*preferred);
  ASSERT_TRUE(hold.held());

  const LoadReport report = library_.load(path, kFolder);
  ASSERT_TRUE(report.loaded) << report.error;
  EXPECT_NE(report.range.base, preferred->base);
  // Relocated data and code work: the version is read and Init gets its argument.
  EXPECT_EQ(report.version, 9);
  EXPECT_TRUE(report.initCalled);
  EXPECT_EQ(receivedFolder(), kFolder);
}

}  // namespace
}  // namespace refhost::test
