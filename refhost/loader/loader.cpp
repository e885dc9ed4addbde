/*
 * Loads a plug-in library, checks what it exports and calls its Init, noting in a LoadReport how
 * far it got. Separately, it reads from a library file's headers the address range the image
 * prefers, and can hold an address range for as long as an AddressReservation lives.
 */
#include "refhost/loader/loader.hpp"

#include <cstdio>
#include <cstring>
#include <vector>

#include TOVIK_HOST_BINDING_HEADER
#include "os/paths.hpp"
#include "refhost/routines/texture_store.hpp"

namespace refhost {

namespace {

using InitRoutine = void TOVIK_HOST_CALL (*)(const char*);

// The PE fields that say where an image wants to be: offsets from the DOS and PE headers.
constexpr std::size_t kPeHeaderPointer = 0x3C;
constexpr std::size_t kOptionalHeader = 24;  // after "PE\0\0" and the file header
// The 64-bit format stores a wider image base at a different offset, so the two offsets below hold
// for this magic only.
constexpr uint16_t kPe32Magic = 0x10B;
// Counted from the PE signature: 24 + 28 = 52 for the image base, and 24 + 56 = 80 for the image
// size.
constexpr std::size_t kImageBase = kOptionalHeader + 28;
constexpr std::size_t kSizeOfImage = kOptionalHeader + 56;

// A file shorter than the limit gives just the bytes it has, and one that cannot be opened gives
// none, so callers must check the size.
std::vector<uint8_t> readPrefix(const std::string& path, std::size_t limit) {
  std::vector<uint8_t> bytes(limit);
  FILE* file = tovik::os::openStream(tovik::os::pathOf(path), "rb");
  if (file == nullptr) {
    return {};
  }
  bytes.resize(std::fread(bytes.data(), 1, limit, file));
  std::fclose(file);
  return bytes;
}

template <typename T>
bool readAt(const std::vector<uint8_t>& bytes, std::size_t offset, T& value) {
  // Subtracting only after the first test keeps the arithmetic from wrapping. With 4096 bytes and
  // offset 4094, 2 are left, so a four-byte read is refused.
  if (offset > bytes.size() || sizeof(T) > bytes.size() - offset) {
    return false;
  }
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return true;
}

}  // namespace

// Once the library is open, every early return leaves it loaded, even when an export is absent or
// the version is refused. unload must then be called before another load can succeed.
LoadReport PluginLibrary::load(const std::string& path, const std::string& folder) {
  LoadReport report;
  if (handle_ != nullptr) {
    report.error = "a plug-in is already loaded";
    return report;
  }
  handle_ = os::openLibrary(path, report.error);
  if (handle_ == nullptr) {
    return report;
  }
  report.loaded = true;
  report.range = os::libraryRange(handle_);

  auto init = reinterpret_cast<InitRoutine>(symbol("Init"));
  const auto* modInfo = static_cast<const int32_t*>(symbol("OKRXModInfo"));
  report.initFound = init != nullptr;
  report.modInfoFound = modInfo != nullptr;
  if (modInfo == nullptr || init == nullptr) {
    return report;
  }
  report.version = modInfo[0];
  report.versionAccepted = report.version == kLoaderInterfaceVersion;
  if (!report.versionAccepted) {
    return report;
  }
  // The mod loader hands a plug-in its folder in the ANSI code page (or the short form): the
  // plug-in opens its files by the ANSI calls.
  const std::string handed = tovik::os::ansiPath(tovik::os::pathOf(folder));
  // The character's texture lists come from the same folder, once, before it runs.
  textureStore().load(folder);
  init(handed.c_str());
  report.initCalled = true;
  return report;
}

void PluginLibrary::unload() {
  if (handle_ != nullptr) {
    os::closeLibrary(handle_);
    handle_ = nullptr;
  }
}

void* PluginLibrary::symbol(const char* name) const {
  return handle_ != nullptr ? os::findSymbol(handle_, name) : nullptr;
}

std::optional<os::AddressRange> preferredImageRange(const std::string& path) {
  const std::vector<uint8_t> bytes = readPrefix(path, 4096);
  uint32_t peOffset = 0;
  uint32_t signature = 0;
  uint16_t magic = 0;
  uint32_t imageBase = 0;
  uint32_t sizeOfImage = 0;
  // The order matters: each read supplies what the next test needs, and the chain stops at the
  // first failure. A PE header beyond the 4096 bytes read gives no range.
  if (bytes.size() < 2 || bytes[0] != 'M' || bytes[1] != 'Z' ||
      !readAt(bytes, kPeHeaderPointer, peOffset) || !readAt(bytes, peOffset, signature) ||
      signature != 0x00004550 || !readAt(bytes, std::size_t{peOffset} + kOptionalHeader, magic) ||
      magic != kPe32Magic || !readAt(bytes, std::size_t{peOffset} + kImageBase, imageBase) ||
      !readAt(bytes, std::size_t{peOffset} + kSizeOfImage, sizeOfImage)) {
    return std::nullopt;
  }
  return os::AddressRange{imageBase, sizeOfImage};
}

AddressReservation::AddressReservation(os::AddressRange range) : range_(range) {
  std::string ignored;
  // An empty range or a failed mapping is not reported; held_ stays false and the destructor then
  // unmaps nothing.
  held_ = range.size != 0 && os::mapFixed(range.base, range.size, false, ignored);
}

AddressReservation::~AddressReservation() {
  if (held_) {
    os::unmapFixed(range_.base, range_.size);
  }
}

}  // namespace refhost
