// The host's hand-assembled code. Each routine is written with its encoding beside it; the
// addresses it must meet (patch sites, resume point) are checked as it is written.
#include "refhost/routines/host_code.hpp"

#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "conventions/host_definitions.hpp"
#include "refhost/routines/host_own_routines.hpp"
#include "refhost/routines/image.hpp"
#include "refhost/routines/routines.hpp"

namespace refhost {

namespace {

// Appends instructions at a fixed address of the mapped image.
class CodeWriter {
 public:
  explicit CodeWriter(uintptr_t start) : at_(start) {}

  CodeWriter& bytes(std::initializer_list<uint8_t> values) {
    for (uint8_t value : values) {
      *reinterpret_cast<uint8_t*>(at_++) = value;
    }
    return *this;
  }

  CodeWriter& word(uint32_t value) {
    std::memcpy(reinterpret_cast<void*>(at_), &value, 4);
    at_ += 4;
    return *this;
  }

  CodeWriter& address(const void* pointer) {
    return word(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)));
  }

  // The binding fixes where some instructions stand; a layout that misses one is a bug here.
  void expectAt(uintptr_t address, const char* what) const {
    if (at_ != address) {
      throw std::logic_error(std::string("host code misplaced: ") + what);
    }
  }

 private:
  uintptr_t at_;
};

void layJump(uintptr_t site, uintptr_t target) {
  const JumpInstruction jump = jumpFrom(site, target);
  std::memcpy(reinterpret_cast<void*>(site), &jump, sizeof jump);
}

template <typename Function>
uintptr_t addressOf(Function* function) {
  return reinterpret_cast<uintptr_t>(function);
}

// void setupPlayer(CharacterRecord*), cdecl. Saves every register, loads the record into ebx
// and known values into the others, stores the host's table into the record (patch site 1),
// then writes what the registers hold into the register-check record and returns.
void laySetupRoutine(uintptr_t hostTable) {
  RegisterCheck& check = registerCheck();
  CodeWriter code(TOVIK_HOST_PLAYER_SETUP);
  code.bytes({0x60});                    // pushad (32 bytes saved)
  code.bytes({0x8B, 0x5C, 0x24, 0x24});  // mov ebx, [esp+0x24]: the argument
  code.bytes({0xB9}).word(kSetupEcx);    // mov ecx, imm32
  code.bytes({0xBA}).word(kSetupEdx);    // mov edx, imm32
  code.bytes({0xBE}).word(kSetupEsi);    // mov esi, imm32
  code.bytes({0xBF}).word(kSetupEdi);    // mov edi, imm32
  code.bytes({0xBD}).word(kSetupEbp);    // mov ebp, imm32
  code.bytes({0x31, 0xC0});              // xor eax, eax: eax is dead from here
  code.expectAt(TOVIK_HOST_TABLE_STORE_SITE, "table store");
  code.bytes({0xC7, 0x83, 0x40, 0x01, 0x00, 0x00});  // mov dword [ebx+0x140], imm32
  code.word(static_cast<uint32_t>(hostTable));
  code.expectAt(TOVIK_HOST_TABLE_STORE_RESUME, "table store resume");
  code.bytes({0x89, 0x0D}).address(&check.ecx);           // mov [disp32], ecx
  code.bytes({0x89, 0x15}).address(&check.edx);           // mov [disp32], edx
  code.bytes({0x89, 0x1D}).address(&check.ebx);           // mov [disp32], ebx
  code.bytes({0x89, 0x35}).address(&check.esi);           // mov [disp32], esi
  code.bytes({0x89, 0x3D}).address(&check.edi);           // mov [disp32], edi
  code.bytes({0x89, 0x2D}).address(&check.ebp);           // mov [disp32], ebp
  code.bytes({0x89, 0x25}).address(&check.esp);           // mov [disp32], esp
  code.bytes({0x8B, 0x44, 0x24, 0x24});                   // mov eax, [esp+0x24]
  code.bytes({0xA3}).address(&check.argumentThroughEsp);  // mov [disp32], eax
  code.bytes({0xFF, 0x05}).address(&check.completions);   // inc dword [disp32]
  code.bytes({0x61});                                     // popad
  code.bytes({0xC3});                                     // ret
}

// int32_t probe(), cdecl: the value in eax depends on the 2-byte instruction at the site.
void layProbes() {
  CodeWriter probe2(TOVIK_HOST_DOUBLING_PROBE);
  probe2.bytes({0xB8}).word(1);  // mov eax, 1
  probe2.expectAt(TOVIK_HOST_DOUBLING_SITE, "site 2");
  probe2.bytes({0xD1, 0xE0});  // shl eax, 1
  probe2.bytes({0xC3});        // ret

  CodeWriter probe5(TOVIK_HOST_NEGATION_PROBE);
  probe5.bytes({0xB8}).word(5);  // mov eax, 5
  probe5.expectAt(TOVIK_HOST_NEGATION_SITE, "site 5");
  probe5.bytes({0xF7, 0xD8});  // neg eax
  probe5.bytes({0xC3});        // ret

  CodeWriter probe6(TOVIK_HOST_FORCED_BRANCH_PROBE);
  probe6.bytes({0x31, 0xC0});  // xor eax, eax
  probe6.bytes({0x85, 0xC0});  // test eax, eax: ZF set
  probe6.expectAt(TOVIK_HOST_FORCED_BRANCH_SITE, "site 6");
  probe6.bytes({0x75, 0x06});  // jne +6: not taken unless made EB
  probe6.bytes({0xB8}).word(static_cast<uint32_t>(kProbe6Unpatched));  // mov eax, 6
  probe6.bytes({0xC3});                                                // ret
  probe6.bytes({0xB8}).word(static_cast<uint32_t>(kProbe6Patched));    // mov eax, 60
  probe6.bytes({0xC3});                                                // ret
}

}  // namespace

JumpInstruction jumpFrom(uintptr_t site, uintptr_t target) {
  return {kJumpOpcode, static_cast<int32_t>(static_cast<uint32_t>(target - (site + 5)))};
}

void layHostCode(uintptr_t hostTable) {
  for (int k = 0; k < kTableRoutineCount; ++k) {
    layJump(TOVIK_HOST_ROUTINE(k), routineImplementation(k));
  }
  layJump(TOVIK_HOST_PLAYER_DISPLAY, addressOf(hostOwnPlayerDisplay));
  layJump(TOVIK_HOST_AFTER_IMAGE_MAIN, addressOf(hostOwnAfterImageMain));
  layJump(TOVIK_HOST_JIGGLE_DRIVER_MAIN, addressOf(hostOwnJiggleDriverMain));
  laySetupRoutine(hostTable);
  layProbes();
}

}  // namespace refhost
