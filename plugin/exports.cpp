// The library's two exports for the host's mod loader, and its load notification. Both exports
// are listed by name in the .def file (Windows) and the version script (Linux); nothing else
// leaves the library.
#include <cstdint>
#include <exception>

#include "platform/file_system.hpp"
#include "plugin/startup.hpp"

namespace tovik {

// The loader's module-information record: the version of the loader's plug-in interface, then
// nine words the plug-in leaves zero (none of them is a pointer).
struct ModInfoRecord {
  int32_t interfaceVersion;
  uint32_t reserved[9];
};
static_assert(sizeof(ModInfoRecord) == 40);

}  // namespace tovik

extern "C" {
// Not const, so that it lies in initialised data as the loader expects.
tovik::ModInfoRecord OKRXModInfo = {9, {}};
}

// Called once by the loader with the plug-in folder. A C++ exception must not unwind into the
// loader, which is foreign code, so this is the one place that catches: a number error in an
// INI file stops the start-up where it occurs, and since the code patches are its last step, no
// patch has been written and the host keeps running its own routines.
extern "C" void __attribute__((cdecl)) Init(const char* folder) {
  try {
    tovik::runStartup(folder, nullptr, true);
  } catch (const std::exception& error) {
    tovik::platform::debugMessage(error.what());
  }
}

#if defined(_WIN32)
#include <windows.h>

// All work happens in Init; load and unload only construct and destroy static objects.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
