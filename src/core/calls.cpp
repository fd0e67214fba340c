// Routine calls and returns on the evaluation stack, catch and throw.
#include "core/calls.h"

#include "core/dispatch.h"
#include "core/variables.h"
#include "startup/errors.h"
#include "story/header.h"
#include "story/page_cache.h"

zword eval_stack[stack_size];
zword sp = stack_size;
zword fp = no_frame_fp;
zword frame_count = 0;

namespace {

// Highest fp a real frame can have: its four frame words lie above it.
constexpr zword highest_frame_fp = stack_size - 5;

bool valid_caller_fp(zword caller, zword current) {
  return caller > current && (caller == no_frame_fp || caller <= highest_frame_fp);
}

}  // namespace

void stack_overflow() { fatal_error("push_stack(): Stack overflow"); }

void stack_underflow() { fatal_error("pop_stack(): Stack underflow"); }

zword enter_routine(int count, const zword* operands, int call_type) {
  if (operands[0] == 0) {
    if (call_type == call_store) store_result(0);
    return 0;
  }
  // Room for the four frame words, and fp must name a word of the stack.
  if (sp < 5 || sp > stack_size) fatal_error("enter_routine(): Stack overflow");
  std::uint32_t return_address = pc;
  zword s = sp;
  eval_stack[s - 1] = zword(return_address / 512);
  eval_stack[s - 2] = zword(return_address % 512);
  eval_stack[s - 3] = fp;
  eval_stack[s - 4] = zword((count - 1) | (call_type << 12));
  sp = zword(s - 4);
  fp = zword(s - 5);
  pc = std::uint32_t(operands[0]) * address_scaler;
  frame_count++;

  zbyte locals = read_code_byte();
  if (locals > 15) fatal_error("enter_routine(): Routine header with more than 15 local variables");
  eval_stack[fp + frame_info_offset] |= zword(locals << 8);
  if (sp < locals) fatal_error("enter_routine(): Stack overflow");
  bool defaults_in_header = story_version < 5;
  for (int i = 1; i <= locals; i++) {
    zword value = defaults_in_header ? read_code_word() : 0;
    if (i < count) value = operands[i];
    eval_stack[--sp] = value;
  }

  if (call_type != call_interrupt) return 0;
  zword result = interpret();
  running_flag = 1;
  interrupt_result = 1;
  return result;
}

void leave_routine(zword value) {
  zword current = fp;
  if (frame_count == 0 || current > highest_frame_fp)
    fatal_error("leave_routine(): Return without a routine frame");
  zword info = eval_stack[current + frame_info_offset];
  zword caller = eval_stack[current + frame_fp_offset];
  if (!valid_caller_fp(caller, current)) fatal_error("leave_routine(): Corrupt routine frame");
  zword offset = eval_stack[current + frame_offset_offset];
  zword page = eval_stack[current + frame_page_offset];
  sp = zword(current + 5);
  fp = caller;
  pc = std::uint32_t(page) * 512 + offset;
  frame_count--;
  switch (info >> 12) {
    case call_store:
      store_result(value);
      break;
    case call_interrupt:
      running_flag = 0;
      interrupt_result = value;
      break;
    default:
      break;
  }
}

void z_call_vs(const zword* op, int count) { enter_routine(count, op, call_store); }
void z_call_vs2(const zword* op, int count) { enter_routine(count, op, call_store); }
void z_call_2s(const zword* op, int count) { enter_routine(count, op, call_store); }
void z_call_1s(const zword* op, int count) { enter_routine(count, op, call_store); }
void z_call_vn(const zword* op, int count) { enter_routine(count, op, call_discard); }
void z_call_vn2(const zword* op, int count) { enter_routine(count, op, call_discard); }
void z_call_2n(const zword* op, int count) { enter_routine(count, op, call_discard); }
void z_call_1n(const zword* op, int count) { enter_routine(count, op, call_discard); }

void z_ret(const zword* op, int) { leave_routine(op[0]); }
void z_rtrue(const zword*, int) { leave_routine(1); }
void z_rfalse(const zword*, int) { leave_routine(0); }
void z_ret_popped(const zword*, int) { leave_routine(pop_stack()); }

void z_jump(const zword* op, int) { pc = pc + std::uint32_t(std::int32_t(std::int16_t(op[0]))) - 2; }

void z_check_arg_count(const zword* op, int) {
  // The main routine has no frame and was given no arguments.
  zword supplied = 0;
  if (frame_count > 0 && fp <= highest_frame_fp) supplied = eval_stack[fp + frame_info_offset] & 0xFF;
  take_instruction_branch(supplied >= op[0]);
}

void z_catch(const zword*, int) { store_instruction_result(frame_count); }

void z_throw(const zword* op, int) {
  zword value = op[0];
  zword frame = op[1];
  if (frame == 0 || frame > frame_count) fatal_error("z_throw(): nonexistant frame");
  while (frame_count > frame) {
    zword current = fp;
    if (current > highest_frame_fp) fatal_error("z_throw(): Corrupt routine frame");
    zword caller = eval_stack[current + frame_fp_offset];
    if (!valid_caller_fp(caller, current)) fatal_error("z_throw(): Corrupt routine frame");
    sp = zword(current + 1);
    fp = caller;
    frame_count--;
  }
  leave_routine(value);
}
