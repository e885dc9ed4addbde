// Binding of the reference host build (refhost/): where every host routine, host variable and
// code-patch site lies, and how the routines are called. This is the only file that knows an
// address of that build; a binding for another build is another file with the same names.
//
// It is plain preprocessor text so that the assembly landing can include it too.
#pragma once

// Every routine of this build is cdecl: arguments on the stack, removed by the caller,
// integers and pointers returned in eax, floats in st(0).
#define TOVIK_HOST_CALL __attribute__((cdecl))

// The image: one region at a fixed base. Routine k of the routine table has its entry at
// TOVIK_HOST_ROUTINE_TABLE + 16 * k.
#define TOVIK_HOST_IMAGE_BASE 0x0A000000
#define TOVIK_HOST_IMAGE_SIZE 0x00020000
#define TOVIK_HOST_ROUTINE_TABLE 0x0A000000
#define TOVIK_HOST_ROUTINE(k) (TOVIK_HOST_ROUTINE_TABLE + 16 * (k))

#define TOVIK_HOST_PUSH_MATRIX TOVIK_HOST_ROUTINE(0)
#define TOVIK_HOST_POP_MATRIX TOVIK_HOST_ROUTINE(1)
#define TOVIK_HOST_APPLY_MATRIX TOVIK_HOST_ROUTINE(2)
#define TOVIK_HOST_TRANSLATE TOVIK_HOST_ROUTINE(3)
#define TOVIK_HOST_TRANSLATE_XYZ TOVIK_HOST_ROUTINE(4)
#define TOVIK_HOST_ROTATE_X TOVIK_HOST_ROUTINE(5)
#define TOVIK_HOST_ROTATE_Y TOVIK_HOST_ROUTINE(6)
#define TOVIK_HOST_ROTATE_Z TOVIK_HOST_ROUTINE(7)
#define TOVIK_HOST_SCALE TOVIK_HOST_ROUTINE(8)
#define TOVIK_HOST_TRANSFORM_POINT TOVIK_HOST_ROUTINE(9)
#define TOVIK_HOST_TRANSFORM_DIRECTION TOVIK_HOST_ROUTINE(10)
#define TOVIK_HOST_DRAW_ACTION TOVIK_HOST_ROUTINE(11)
#define TOVIK_HOST_DRAW_CHUNK_MODEL TOVIK_HOST_ROUTINE(12)
#define TOVIK_HOST_DRAW_NODE_TREE TOVIK_HOST_ROUTINE(13)
#define TOVIK_HOST_DRAW_SETUP_FIRST TOVIK_HOST_ROUTINE(14)
#define TOVIK_HOST_DRAW_SETUP_SECOND TOVIK_HOST_ROUTINE(15)
#define TOVIK_HOST_DRAW_BEGIN TOVIK_HOST_ROUTINE(16)
#define TOVIK_HOST_DRAW_END TOVIK_HOST_ROUTINE(17)
#define TOVIK_HOST_IS_SPHERE_VISIBLE TOVIK_HOST_ROUTINE(18)
#define TOVIK_HOST_SET_TEXLIST TOVIK_HOST_ROUTINE(19)
#define TOVIK_HOST_RENDER_STATE_BEGIN TOVIK_HOST_ROUTINE(20)
#define TOVIK_HOST_RENDER_STATE_END TOVIK_HOST_ROUTINE(21)
#define TOVIK_HOST_SET_RENDER_FLAGS TOVIK_HOST_ROUTINE(22)
#define TOVIK_HOST_SET_DRAW_FLAG TOVIK_HOST_ROUTINE(23)
#define TOVIK_HOST_SET_DRAW_MODE TOVIK_HOST_ROUTINE(24)
#define TOVIK_HOST_SET_CONSTANT_MATERIAL TOVIK_HOST_ROUTINE(25)
#define TOVIK_HOST_CLEAR_CONSTANT_MATERIAL TOVIK_HOST_ROUTINE(26)
#define TOVIK_HOST_SET_BLEND_FACTOR TOVIK_HOST_ROUTINE(27)
#define TOVIK_HOST_EFFECT_DRAW_BEGIN TOVIK_HOST_ROUTINE(28)
#define TOVIK_HOST_EFFECT_DRAW_END TOVIK_HOST_ROUTINE(29)
#define TOVIK_HOST_SET_EFFECT_MODE TOVIK_HOST_ROUTINE(30)
#define TOVIK_HOST_DISPLAY_FINISH TOVIK_HOST_ROUTINE(31)
#define TOVIK_HOST_SPAWN_OBJECT TOVIK_HOST_ROUTINE(32)
#define TOVIK_HOST_DELETE_OBJECT TOVIK_HOST_ROUTINE(33)
#define TOVIK_HOST_GET_PLAYER_OBJECT TOVIK_HOST_ROUTINE(34)
#define TOVIK_HOST_GET_CHARACTER_RECORD TOVIK_HOST_ROUTINE(35)
#define TOVIK_HOST_IS_FRAME_HELD TOVIK_HOST_ROUTINE(36)
#define TOVIK_HOST_HELD_FRAME_STEP TOVIK_HOST_ROUTINE(37)
#define TOVIK_HOST_DRAW_CHARACTER_ALTERNATE TOVIK_HOST_ROUTINE(38)
#define TOVIK_HOST_CHARACTER_STATE_REFRESH TOVIK_HOST_ROUTINE(39)
#define TOVIK_HOST_SIN TOVIK_HOST_ROUTINE(40)
#define TOVIK_HOST_COS TOVIK_HOST_ROUTINE(41)
#define TOVIK_HOST_VECTOR_LENGTH TOVIK_HOST_ROUTINE(42)
#define TOVIK_HOST_ROUTINE_COUNT 43

// Code the patches replace or edit.
#define TOVIK_HOST_PLAYER_DISPLAY 0x0A001000      // patch 3: entry of the player display
#define TOVIK_HOST_AFTER_IMAGE_MAIN 0x0A001040    // patch 4: entry of the after-image spawner main
#define TOVIK_HOST_JIGGLE_DRIVER_MAIN 0x0A001080  // patch 7: entry of the jiggle driver main
#define TOVIK_HOST_PLAYER_SETUP 0x0A001100        // routine that holds patch site 1
#define TOVIK_HOST_TABLE_STORE_SITE 0x0A001120  // patch 1: mov dword [ebx+0x140], imm32 (10 bytes)
#define TOVIK_HOST_TABLE_STORE_RESUME 0x0A00112A  // first instruction after that store
// The three edits, each in a routine of its own whose result shows whether it was made:
// patch 2 removes a doubling (shl eax, 1), patch 5 a negation (neg eax), and patch 6 makes a
// conditional short jump (jne) always jump.
#define TOVIK_HOST_DOUBLING_PROBE 0x0A001200
#define TOVIK_HOST_DOUBLING_SITE 0x0A001205  // patch 2
#define TOVIK_HOST_NEGATION_PROBE 0x0A001240
#define TOVIK_HOST_NEGATION_SITE 0x0A001245  // patch 5
#define TOVIK_HOST_FORCED_BRANCH_PROBE 0x0A001280
#define TOVIK_HOST_FORCED_BRANCH_SITE 0x0A001284  // patch 6

// At patch site 1 ebx holds the CharacterRecord being set up; eax is dead there (the
// landing's scratch register) and the flags are not read after the resume point.
// clang-format off
#define TOVIK_HOST_TABLE_STORE_RECORD_REG %ebx
#define TOVIK_HOST_TABLE_STORE_SCRATCH_REG %eax
// clang-format on

// Host variables.
#define TOVIK_HOST_CURRENT_MATRIX 0x0A010000     // float* to the current 4x4 matrix
#define TOVIK_HOST_DRAW_BASE_MATRIX 0x0A010040   // 64 bytes
#define TOVIK_HOST_MODEL_BASE_MATRIX 0x0A010080  // 64 bytes
#define TOVIK_HOST_NODE_CALLBACK 0x0A0100C0      // void (*)(ObjectNode*) or null
#define TOVIK_HOST_ALT_DRAW_SWITCH 0x0A0100C4    // 32-bit
#define TOVIK_HOST_ALT_DRAW_VALUE 0x0A0100C8     // float
#define TOVIK_HOST_METAL_FLAG 0x0A0100CC         // 8-bit
#define TOVIK_HOST_DRAW_MODE_SELECT 0x0A0100CD   // 8-bit
#define TOVIK_HOST_WATCHED_ROOT 0x0A0100D0       // pointer
#define TOVIK_HOST_WATCHED_CACHE 0x0A0100D4      // 32-bit
#define TOVIK_HOST_PLAYER_ENTITIES 0x0A010100    // 8 pointers
#define TOVIK_HOST_PLAYER_CHARACTERS 0x0A010120  // 8 pointers
#define TOVIK_HOST_TEXLIST_STANDARD 0x0A010200   // opaque texture lists
#define TOVIK_HOST_TEXLIST_ALTERNATE 0x0A010240
#define TOVIK_HOST_TEXLIST_METAL 0x0A010280
#define TOVIK_HOST_DATA_END 0x0A010300  // first byte after the variables
