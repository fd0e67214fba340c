// The machine's registers and its evaluation stack, which every floor reads.
// core/calls owns them: it saves, restores and resets them as a whole, and
// walks the routine frames on the stack.
//
// The stack grows towards index 0; sp is the index of the top word
// (stack_size: empty).
#pragma once
#include <cstdint>
#include "types.h"

extern std::uint32_t pc;             // address of the next instruction byte
extern zword running_flag;           // 1 while a loop runs
extern zword interrupt_result;       // what the loop returns
extern zword quit_flag;              // set by quit, never cleared

inline constexpr int stack_size = 1024;

extern zword eval_stack[stack_size];
extern zword sp;            // index of the top word; 1024 when empty
extern zword fp;            // index of the current routine's local 1; 1023 without a frame
extern zword frame_count;   // frames on the stack; 0 while the main routine runs

[[noreturn]] void stack_overflow();
[[noreturn]] void stack_underflow();

// Pushes value; a push below index 0 is fatal.
[[gnu::always_inline]] inline void push_stack(zword value) {
  zword s = zword(sp - 1);
  if (s >= stack_size) [[unlikely]] stack_overflow();
  eval_stack[s] = value;
  sp = s;
}

// Pops the top word; a pop of the empty stack is fatal.
[[gnu::always_inline]] inline zword pop_stack() {
  zword s = sp;
  if (s >= stack_size) [[unlikely]] stack_underflow();
  sp = zword(s + 1);
  return eval_stack[s];
}
