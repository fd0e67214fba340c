// The machine's registers and its evaluation stack, which every floor reads.
// core/calls owns them: it saves, restores and resets them as a whole, and
// walks the routine frames on the stack.
//
// The stack grows towards index 0; sp is the index of the top word
// (stack_size: empty).
#pragma once
#include <cstddef>
#include <cstdint>
#include "types.h"

extern std::uint32_t pc;             // address of the next instruction byte
extern zword running_flag;           // 1 while a loop runs
extern zword interrupt_result;       // what the loop returns
extern zword quit_flag;              // set by quit, never cleared

inline constexpr int stack_size = 1024;

// The stack is aligned to twice its size, so that the interpreter loop can
// tell from a pointer's bits alone whether it points at one of its words.
inline constexpr std::size_t eval_stack_alignment = 2 * stack_size * sizeof(zword);
alignas(eval_stack_alignment) extern zword eval_stack[stack_size];
extern zword sp;            // index of the top word; 1024 when empty
extern zword fp;            // index of the current routine's local 1; 1023 without a frame
extern zword frame_count;   // frames on the stack; 0 while the main routine runs

[[noreturn]] void stack_overflow();
[[noreturn]] void stack_underflow();

// A push and a pop at the stack index top, which the interpreter loop keeps
// apart from sp: false, with nothing changed, when the stack would be left.
[[gnu::always_inline]] inline bool push_at(unsigned& top, zword value) {
  unsigned s = top - 1;
  if (s >= unsigned(stack_size)) [[unlikely]] return false;
  eval_stack[s] = value;
  top = s;
  return true;
}

[[gnu::always_inline]] inline bool pop_at(unsigned& top, zword& value) {
  unsigned s = top;
  if (s >= unsigned(stack_size)) [[unlikely]] return false;
  value = eval_stack[s];
  top = s + 1;
  return true;
}

// Pushes value; a push below index 0 is fatal.
[[gnu::always_inline]] inline void push_stack(zword value) {
  unsigned top = sp;
  if (!push_at(top, value)) [[unlikely]] stack_overflow();
  sp = zword(top);
}

// Pops the top word; a pop of the empty stack is fatal.
[[gnu::always_inline]] inline zword pop_stack() {
  unsigned top = sp;
  zword value;
  if (!pop_at(top, value)) [[unlikely]] stack_underflow();
  sp = zword(top);
  return value;
}
