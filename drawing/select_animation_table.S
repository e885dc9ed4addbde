// The animation-table landing: reached by a jump from the table-store site of the host's player
// set-up with the CharacterRecord in the binding's record register. It stores the metal or the
// standard table there and jumps to the resume address, changing only the scratch register and
// the flags, so the host routine continues as if its own store had run.
#include TOVIK_HOST_BINDING_HEADER
#include "drawing/select_animation_table.hpp"

#define RECORD TOVIK_HOST_TABLE_STORE_RECORD_REG
#define SCRATCH TOVIK_HOST_TABLE_STORE_SCRATCH_REG

#if defined(_WIN32)
// Win32 C symbols carry a leading underscore. The DLL's base relocations fix up absolute
// addresses, so the tables are named directly.
#define SYMBOL(name) _##name
        .text
        .globl  SYMBOL(selectAnimationTable)
        .def    SYMBOL(selectAnimationTable); .scl 2; .type 32; .endef
SYMBOL(selectAnimationTable):
        cmpb    $0, TOVIK_HOST_METAL_FLAG
        jne     1f
        movl    $SYMBOL(standardAnimationTable), SCRATCH
        jmp     2f
1:      movl    $SYMBOL(metalAnimationTable), SCRATCH
2:      movl    SCRATCH, TOVIK_ANIMATION_TABLE_FIELD(RECORD)
        movl    $TOVIK_HOST_TABLE_STORE_RESUME, SCRATCH
        jmp     *SCRATCH
#else
// The shared library is position-independent and its text must carry no relocation: the tables
// (hidden, so resolved inside the library) are reached relative to the GOT, whose address the
// call/pop pair yields. The pair leaves the stack as it found it. The resume address and the
// metal flag are fixed host addresses, plain constants.
        .text
        .globl  selectAnimationTable
        .hidden selectAnimationTable
        .hidden standardAnimationTable
        .hidden metalAnimationTable
        .type   selectAnimationTable, @function
selectAnimationTable:
        call    0f
0:      popl    SCRATCH
        addl    $_GLOBAL_OFFSET_TABLE_ + (. - 0b), SCRATCH
        cmpb    $0, TOVIK_HOST_METAL_FLAG
        jne     1f
        leal    standardAnimationTable@GOTOFF(SCRATCH), SCRATCH
        jmp     2f
1:      leal    metalAnimationTable@GOTOFF(SCRATCH), SCRATCH
2:      movl    SCRATCH, TOVIK_ANIMATION_TABLE_FIELD(RECORD)
        movl    $TOVIK_HOST_TABLE_STORE_RESUME, SCRATCH
        jmp     *SCRATCH
        .size   selectAnimationTable, . - selectAnimationTable

        .section .note.GNU-stack, "", @progbits
#endif
