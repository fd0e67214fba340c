// Variables, stores and branches: the cold paths and the variable opcodes.
#include "core/variables.h"

#include "machine/errors.h"

// Holds the fatal ends of the variable checks and the opcode routines that work on variables by
// number. A number from an operand passes through variable_operand first, then get_variable or
// set_variable, where 0 means the stack top in place, neither popped nor pushed. Store and branch
// bytes are read last, from pc.
void local_out_of_stack() { fatal_error("get_variable(): Local variable lies outside the stack"); }

void global_out_of_memory() { fatal_error("get_variable(): Global variable lies outside of data area"); }

// branch_with sends only offsets 0 and 1 here, so the narrowing loses nothing.
void branch_to(std::int32_t offset) { leave_routine(zword(offset)); }

zbyte variable_operand(zword n, const char* opcode_message) {
  // Tested before the narrowing: 256 would otherwise become 0 and name the stack top.
  if (!is_variable_number(n)) fatal_error(opcode_message);
  return zbyte(n);
}

void z_store(const zword* op, int) {
  set_variable(variable_operand(op[0], "z_store(): Variable number out of range"), op[1]);
}

void z_load(const zword* op, int) {
  store_instruction_result(get_variable(variable_operand(op[0], "z_load(): Variable number out of range")));
}

void z_push(const zword* op, int) { push_stack(op[0]); }

// The word is popped after the number is checked and before it is written,
// so that pulling into variable 0 replaces the new top.
void z_pull(const zword* op, int) {
  zbyte n = variable_operand(op[0], "z_pull(): Variable number out of range");
  zword value = pop_stack();
  set_variable(n, value);
}

void z_inc(const zword* op, int) {
  zbyte n = variable_operand(op[0], "z_inc(): Variable number out of range");
  set_variable(n, inc_value(get_variable(n)));
}

void z_dec(const zword* op, int) {
  zbyte n = variable_operand(op[0], "z_dec(): Variable number out of range");
  set_variable(n, dec_value(get_variable(n)));
}

void z_inc_chk(const zword* op, int) {
  zbyte n = variable_operand(op[0], "z_inc_chk(): Variable number out of range");
  // The sum wraps: 0x7FFF becomes 0x8000, which inc_chk_condition reads as -32768, so it is not
  // above a limit of 5.
  zword value = inc_value(get_variable(n));
  set_variable(n, value);
  take_instruction_branch(inc_chk_condition(value, op[1]));
}

void z_dec_chk(const zword* op, int) {
  zbyte n = variable_operand(op[0], "z_dec_chk(): Variable number out of range");
  zword value = dec_value(get_variable(n));
  set_variable(n, value);
  take_instruction_branch(dec_chk_condition(value, op[1]));
}

void z_pop(const zword*, int) { pop_stack(); }
