/*
 * Builds the host's memory image at its fixed address and reports what has since been written over
 * its patch sites. layImage maps the region once, then on each call fills it afresh, lays code and
 * start values over the fill and finally copies the site bytes. inspectPatchSites compares memory
 * with that copy, so its answer has meaning only after layImage has succeeded.
 */
#include "refhost/routines/image.hpp"

#include <cstring>

#include "host/host_variables.hpp"
#include "refhost/routines/host_code.hpp"
#include "conventions/matrix.hpp"
#include "refhost/routines/matrix_stack.hpp"
#include "refhost/loader/os.hpp"

namespace refhost {

namespace {

constexpr uintptr_t kCodeEnd = TOVIK_HOST_CURRENT_MATRIX;  // the variables follow the code
constexpr uint8_t kTrap = 0xCC;                            // int3

bool mapped = false;
// Indexed like patchSites(). Five bytes are kept for each site, even where the patch writes only
// one or two.
std::array<std::array<uint8_t, 5>, 7> laidSiteBytes{};

template <typename T>
T& at(uintptr_t address) {
  return *reinterpret_cast<T*>(address);
}

// Distinct opaque blocks: the plug-in only hands their addresses on, a reader of a dump sees
// which is which.
void layTexlist(uintptr_t address, const char* tag) {
  std::memcpy(reinterpret_cast<void*>(address), tag, std::strlen(tag));
}

// Writes only the start values that are not zero; the others rely on layImage having cleared the
// variables just before.
void layVariables() {
  const Matrix4 identity = identityMatrix();
  std::memcpy(tovik::hostDrawBaseMatrix, identity.data(), sizeof identity);
  std::memcpy(tovik::hostModelBaseMatrix, identity.data(), sizeof identity);
  layTexlist(TOVIK_HOST_TEXLIST_STANDARD, "host texlist: standard");
  layTexlist(TOVIK_HOST_TEXLIST_ALTERNATE, "host texlist: alternate");
  layTexlist(TOVIK_HOST_TEXLIST_METAL, "host texlist: metal");

  auto& root = at<tovik::WatchedRootRecord>(kWatchedRootAddress);
  root.holder = &watchedValueRecord();
  tovik::hostWatchedRoot = &root;
}

void rememberSiteBytes() {
  for (std::size_t i = 0; i < patchSites().size(); ++i) {
    std::memcpy(laidSiteBytes[i].data(), reinterpret_cast<const void*>(patchSites()[i].address),
                laidSiteBytes[i].size());
  }
}

}  // namespace

bool layImage(std::string& error) {
  if (!mapped) {
    if (!os::mapFixed(TOVIK_HOST_IMAGE_BASE, TOVIK_HOST_IMAGE_SIZE, true, error)) {
      return false;
    }
    mapped = true;
  }
  auto* base = reinterpret_cast<uint8_t*>(TOVIK_HOST_IMAGE_BASE);
  // The fills come first: they wipe what an earlier scenario left, patches included, and would
  // erase anything laid before them.
  std::memset(base, kTrap, kCodeEnd - TOVIK_HOST_IMAGE_BASE);
  std::memset(base + (kCodeEnd - TOVIK_HOST_IMAGE_BASE), 0,
              TOVIK_HOST_IMAGE_SIZE - (kCodeEnd - TOVIK_HOST_IMAGE_BASE));
  layHostCode(kHostAnimationTableAddress);
  layVariables();
  // reset() stores the top level's address in hostCurrentMatrix, which lies in the region just
  // zeroed, so it has to follow the fill.
  matrixStack().reset();
  // Last, so that the copy holds the finished code; taken earlier, freshly laid bytes would count
  // as changes.
  rememberSiteBytes();
  return true;
}

bool imageMapped() { return mapped; }

RegisterCheck& registerCheck() { return at<RegisterCheck>(kRegisterCheckAddress); }

HostAnimationEntry* hostAnimationTable() {
  return reinterpret_cast<HostAnimationEntry*>(kHostAnimationTableAddress);
}

tovik::WatchedValueRecord& watchedValueRecord() {
  return at<tovik::WatchedValueRecord>(kWatchedValueAddress);
}

const std::array<PatchSite, 7>& patchSites() {
  static const std::array<PatchSite, 7> sites{{
      {1, TOVIK_HOST_TABLE_STORE_SITE, 5},
      {2, TOVIK_HOST_DOUBLING_SITE, 2},
      {3, TOVIK_HOST_PLAYER_DISPLAY, 5},
      {4, TOVIK_HOST_AFTER_IMAGE_MAIN, 5},
      {5, TOVIK_HOST_NEGATION_SITE, 2},
      {6, TOVIK_HOST_FORCED_BRANCH_SITE, 1},
      {7, TOVIK_HOST_JIGGLE_DRIVER_MAIN, 5},
  }};
  return sites;
}

std::array<PatchSiteState, 7> inspectPatchSites() {
  std::array<PatchSiteState, 7> states{};
  for (std::size_t i = 0; i < states.size(); ++i) {
    PatchSiteState& state = states[i];
    state.site = patchSites()[i];
    state.laid = laidSiteBytes[i];
    std::memcpy(state.current.data(), reinterpret_cast<const void*>(state.site.address),
                state.current.size());
    // Only the bytes that the patch itself writes are compared, so a change just behind a 1-byte
    // or 2-byte site does not mark it.
    state.changed = std::memcmp(state.laid.data(), state.current.data(), state.site.length) != 0;
    // Tested whatever the site's length, and true as well for a jump that layImage put there. A
    // target alone therefore does not mean a patched site; `changed` tells that.
    if (state.current[0] == kJumpOpcode) {
      int32_t displacement;
      std::memcpy(&displacement, state.current.data() + 1, 4);
      // The displacement counts from the end of the 5-byte jump: a site at 0x1000 with
      // displacement 0x20 leads to 0x1025.
      state.jumpTarget = state.site.address + 5 + static_cast<uint32_t>(displacement);
    }
  }
  return states;
}

void callPlayerSetup(tovik::CharacterRecord* character) {
  using SetupRoutine = void TOVIK_HOST_CALL (*)(tovik::CharacterRecord*);
  reinterpret_cast<SetupRoutine>(TOVIK_HOST_PLAYER_SETUP)(character);
}

}  // namespace refhost
