// A stand-in plug-in library for the loader's tests: the two exports a plug-in offers the mod
// loader, with the interface version chosen at build time, and two more exports through which
// the test sees what Init received. Built without Init when LOADER_TEST_PLUGIN_NO_INIT is set.
#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#define LOADER_TEST_EXPORT extern "C" __declspec(dllexport)
#else
#define LOADER_TEST_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

char receivedFolder[260];
int initCalls = 0;

}  // namespace

LOADER_TEST_EXPORT int32_t OKRXModInfo[10];
int32_t OKRXModInfo[10] = {LOADER_TEST_PLUGIN_VERSION};

#if !defined(LOADER_TEST_PLUGIN_NO_INIT)
LOADER_TEST_EXPORT void __attribute__((cdecl)) Init(const char* folder) {
  std::strncpy(receivedFolder, folder, sizeof receivedFolder - 1);
  ++initCalls;
}
#endif

LOADER_TEST_EXPORT const char* loaderTestReceivedFolder() { return receivedFolder; }

LOADER_TEST_EXPORT int loaderTestInitCalls() { return initCalls; }
