// Operands, variables (stack top, locals, globals), stores and branches, and
// the opcodes whose whole job is variable handling.
#pragma once
#include <cstdint>
#include "types.h"
#include "core/calls.h"
#include "machine/registers.h"
#include "story/header.h"
#include "core/page_cache.h"

// Fatal ends of the checks below.
[[noreturn]] void local_out_of_stack();
[[noreturn]] void global_out_of_memory();

// The stack slot of local n (1..15); fatal if it would lie outside the stack.
[[gnu::always_inline]] inline zword& local_slot(unsigned n) {
  unsigned index = unsigned(fp) - (n - 1);
  if (index >= unsigned(stack_size)) [[unlikely]] local_out_of_stack();
  return eval_stack[index];
}

// The address in resident memory of global n (16..255); fatal unless both its
// bytes lie there.
[[gnu::always_inline]] inline unsigned global_address(unsigned n) {
  unsigned addr = (globals_addr + 2 * (n - 16)) & 0xFFFF;
  if (addr + 1 >= resident_size) [[unlikely]] global_out_of_memory();
  return addr;
}

// Value of variable n (0..255); variable 0 reads the stack top without popping.
[[gnu::always_inline]] inline zword get_variable(unsigned n) {
  if (n == 0) {
    if (sp >= stack_size) [[unlikely]] stack_underflow();
    return eval_stack[sp];
  }
  if (n < 16) return local_slot(n);
  return word_at(resident_memory + global_address(n));
}

// Writes variable n (0..255); variable 0 replaces the stack top.
[[gnu::always_inline]] inline void set_variable(unsigned n, zword value) {
  if (n == 0) {
    if (sp >= stack_size) [[unlikely]] stack_underflow();
    eval_stack[sp] = value;
    return;
  }
  if (n < 16) {
    local_slot(n) = value;
    return;
  }
  put_word_at(resident_memory + global_address(n), value);
}

// An operand of type 0 (large constant), 1 (small constant) or 2 (variable;
// variable 0 pops the stack).
inline zword fetch_operand(int type) {
  if (type == 0) return read_code_word();
  zbyte b = read_code_byte();
  if (type == 1) return b;
  if (b == 0) return pop_stack();
  return get_variable(b);
}

// A taken branch with offset 0 or 1: return false or true from the routine.
void branch_to(std::int32_t offset);

// Stores value in the variable named by the store byte at pc (0 pushes),
// the byte read by next_byte.
template <zbyte (*next_byte)()>
[[gnu::always_inline]] inline void store_with(zword value) {
  zbyte v = next_byte();
  if (v == 0) push_stack(value);
  else set_variable(v, value);
}

// Reads the branch bytes at pc (through next_byte) and branches if their
// sense matches condition.
template <zbyte (*next_byte)()>
[[gnu::always_inline]] inline void branch_with(int condition) {
  zbyte b = next_byte();
  std::int32_t offset;
  if (b & 0x40) {
    offset = b & 0x3F;
  } else {
    unsigned raw = ((b & 0x3Fu) << 8) | next_byte();
    offset = std::int32_t(raw ^ 0x2000u) - 0x2000;  // sign-extend from bit 13
  }
  if (bool(b & 0x80) != (condition != 0)) return;
  if (std::uint32_t(offset) > 1) [[likely]] pc += std::uint32_t(jump_distance(offset));
  else branch_to(offset);
}

// The general forms, for anything that has set pc itself.
inline void store_result(zword value) { store_with<read_code_byte>(value); }
inline void take_branch(int condition) { branch_with<read_code_byte>(condition); }

// The forms for the machine's own opcode routines, which only the
// interpreter loop calls, right after it has read their operands: their
// store and branch bytes are read without a page test (see
// next_instruction_byte).
inline void store_instruction_result(zword value) { store_with<next_instruction_byte>(value); }
inline void take_instruction_branch(int condition) { branch_with<next_instruction_byte>(condition); }

// A variable number that came from an operand (store, load, inc ...); fatal
// above 255. opcode_message names the opcode in the fatal message.
zbyte variable_operand(zword n, const char* opcode_message);

// ---- The work of the variable opcodes, for the interpreter loop and the
// routines below alike (each reaches the variables its own way). A variable
// number above 255 is the routines' to report.
[[gnu::always_inline]] inline bool is_variable_number(zword n) { return n <= 255; }
// inc and dec, and inc_chk and dec_chk, which compare the new value, signed,
// with limit.
[[gnu::always_inline]] inline zword inc_value(zword value) { return zword(value + 1); }
[[gnu::always_inline]] inline zword dec_value(zword value) { return zword(value - 1); }
[[gnu::always_inline]] inline bool inc_chk_condition(zword value, zword limit) {
  return std::int16_t(value) > std::int16_t(limit);
}
[[gnu::always_inline]] inline bool dec_chk_condition(zword value, zword limit) {
  return std::int16_t(value) < std::int16_t(limit);
}

// ---- Opcodes.
void z_store(const zword* op, int count);
void z_load(const zword* op, int count);
void z_push(const zword* op, int count);
void z_pull(const zword* op, int count);
void z_inc(const zword* op, int count);
void z_dec(const zword* op, int count);
void z_inc_chk(const zword* op, int count);
void z_dec_chk(const zword* op, int count);
void z_pop(const zword* op, int count);
