// The evaluation stack and the routine frames on it: calls (interrupt
// routines included), returns, jump, check_arg_count, catch and throw.
//
// The stack grows towards index 0; sp is the index of the top word (1024:
// empty). A call pushes, in this order, the return page (return address /
// 512), the return offset (address % 512), the caller's fp and frame_info,
// then the locals; fp is the index of local 1, so the frame words sit at
// fp + 4 .. fp + 1. fp = 1023 means no frame (the main routine).
#pragma once
#include <cstdint>
#include "types.h"

inline constexpr int stack_size = 1024;

extern zword eval_stack[stack_size];
extern zword sp;            // index of the top word; 1024 when empty
extern zword fp;            // index of the current routine's local 1; 1023 without a frame
extern zword frame_count;   // frames on the stack; 0 while the main routine runs

// call_type, bits 12..15 of frame_info.
inline constexpr int call_store = 0;
inline constexpr int call_discard = 1;
inline constexpr int call_interrupt = 2;

// frame_info: bits 0..7 arguments supplied, 8..11 locals, 12..15 call type.
inline constexpr int frame_info_offset = 1;   // eval_stack[fp + 1]
inline constexpr int frame_fp_offset = 2;     // caller's fp
inline constexpr int frame_offset_offset = 3; // return address % 512
inline constexpr int frame_page_offset = 4;   // return address / 512
inline constexpr zword no_frame_fp = 1023;

[[noreturn]] void stack_overflow();
[[noreturn]] void stack_underflow();

// Pushes value; a push below index 0 is fatal.
inline void push_stack(zword value) {
  zword s = zword(sp - 1);
  if (s >= stack_size) [[unlikely]] stack_overflow();
  eval_stack[s] = value;
  sp = s;
}

// Pops the top word; a pop of the empty stack is fatal.
inline zword pop_stack() {
  zword s = sp;
  if (s >= stack_size) [[unlikely]] stack_underflow();
  sp = zword(s + 1);
  return eval_stack[s];
}

// Calls the routine at packed address operands[0] with operands[1..count-1]
// as arguments. For call_interrupt it runs the routine to its end in a nested
// interpreter loop and returns its result; otherwise it returns 0 and the
// caller's loop continues in the routine.
zword enter_routine(int count, const zword* operands, int call_type);
// Returns from the current routine with value.
void leave_routine(zword value);

// ---- Opcodes.
void z_call_vs(const zword* op, int count);
void z_call_vs2(const zword* op, int count);
void z_call_2s(const zword* op, int count);
void z_call_1s(const zword* op, int count);
void z_call_vn(const zword* op, int count);
void z_call_vn2(const zword* op, int count);
void z_call_2n(const zword* op, int count);
void z_call_1n(const zword* op, int count);
void z_ret(const zword* op, int count);
void z_rtrue(const zword* op, int count);
void z_rfalse(const zword* op, int count);
void z_ret_popped(const zword* op, int count);
void z_jump(const zword* op, int count);
void z_check_arg_count(const zword* op, int count);
void z_catch(const zword* op, int count);
void z_throw(const zword* op, int count);
