// Loading the plug-in the way the host's mod loader does: open the library, read its
// module-information record, and call Init once with the plug-in folder when the record's
// word 0 names the loader's interface version.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "refhost/loader/os.hpp"

namespace refhost {

inline constexpr int32_t kLoaderInterfaceVersion = 9;

struct LoadReport {
  bool loaded = false;     // the library opened
  std::string error;       // why it did not
  bool initFound = false;  // exports found
  bool modInfoFound = false;
  int32_t version = 0;           // OKRXModInfo word 0
  bool versionAccepted = false;  // it is kLoaderInterfaceVersion
  bool initCalled = false;       // Init(folder) was called and returned
  os::AddressRange range;        // where the library lies in memory
};

class PluginLibrary {
 public:
  PluginLibrary() = default;
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;
  // The host keeps a plug-in for the rest of the process, as the mod loader does: destruction
  // does not unload it (its patches lead into it).
  ~PluginLibrary() = default;

  // Loads `path` and, when its exports and version are in order, loads the texture lists of
  // `folder` (texture_store.hpp) and calls Init(folder). A second load while one is held is
  // refused.
  // Both are UTF-8; Init gets the folder as the mod loader hands it, in the ANSI code page (or
  // its short form on Windows).
  LoadReport load(const std::string& path, const std::string& folder);

  // Closes the library. Only for a caller that has re-laid the image first, so that no patch
  // leads into the unloaded code.
  void unload();

  void* symbol(const char* name) const;
  bool isLoaded() const { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;
};

// Where a Windows library (a PE file) asks to be loaded: its ImageBase and SizeOfImage. Empty
// for a file that is not a 32-bit PE image (an ELF shared object has no preferred base).
std::optional<os::AddressRange> preferredImageRange(const std::string& path);

// Holds a range of the address space so that nothing else is loaded there, for instance a
// library's preferred base, which forces the library to be relocated.
class AddressReservation {
 public:
  explicit AddressReservation(os::AddressRange range);
  AddressReservation(const AddressReservation&) = delete;
  AddressReservation& operator=(const AddressReservation&) = delete;
  ~AddressReservation();

  bool held() const { return held_; }

 private:
  os::AddressRange range_;
  bool held_ = false;
};

}  // namespace refhost
