// Routine calls and returns on the evaluation stack, catch and throw.
#include "core/calls.h"

#include "machine/registers.h"
#include "core/variables.h"
#include "machine/errors.h"
#include "story/header.h"
#include "core/page_cache.h"

namespace {

[[noreturn]] zword no_interrupt_loop() { fatal_error("enter_routine(): No interpreter loop for the interrupt routine"); }
// Holds a routine that ends the run until register_interrupt_loop replaces it, so enter_routine
// can call through the pointer without testing it.
zword (*interrupt_loop)() = no_interrupt_loop;

}  // namespace

void register_interrupt_loop(zword (*run)()) { interrupt_loop = run; }

machine_registers save_registers() { return {pc, sp, fp, frame_count}; }

// The stack grows down, so its live part runs from registers.sp to stack_size; words holds that
// part with the top of the stack first. With sp equal to stack_size nothing is copied and words
// may be null, which reset_registers relies on.
void restore_registers(const machine_registers& registers, const zword* words) {
  for (unsigned i = registers.sp; i < unsigned(stack_size); i++) eval_stack[i] = words[i - registers.sp];
  pc = registers.pc;
  sp = registers.sp;
  fp = registers.fp;
  frame_count = registers.frame_count;
}

void reset_registers(std::uint32_t start) { restore_registers({start, stack_size, no_frame_fp, 0}, nullptr); }

void call_stack_overflow() { fatal_error("enter_routine(): Stack overflow"); }

void too_many_locals() {
  pc++;  // past the header's count byte, as a read of it leaves pc
  fatal_error("enter_routine(): Routine header with more than 15 local variables");
}

void no_room_for_locals() {
  pc++;
  fatal_error("enter_routine(): Stack overflow");
}

void return_without_frame() { fatal_error("leave_routine(): Return without a routine frame"); }

void corrupt_frame() { fatal_error("leave_routine(): Corrupt routine frame"); }

zword enter_routine(int count, const zword* operands, int call_type) {
  // A call to address 0 pushes no frame and acts as a routine that returned 0 at once; only a
  // storing call has a result to put away.
  if (operands[0] == 0) {
    if (call_type == call_store) store_result(0);
    return 0;
  }
  push_frame(count, operands, call_type, address_scaler, story_version < 5);

  if (call_type != call_interrupt) return 0;
  // Runs the interrupt routine to its end before returning here. Its return cleared running_flag,
  // so the flag is set again or the interrupted loop would stop as well.
  zword result = interrupt_loop();
  running_flag = 1;
  interrupt_result = 1;
  return result;
}

void leave_routine(zword value) {
  // The frame goes first, so that the result is stored with the caller's frame in place, not the
  // returning routine's.
  switch (pop_frame(pc)) {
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
// The value is popped before leave_routine drops the frame it lies in.
void z_ret_popped(const zword*, int) { leave_routine(pop_stack()); }

// A negative distance wraps as unsigned: adding 0xFFFFFFF6 moves pc back by 10.
void z_jump(const zword* op, int) { pc += std::uint32_t(jump_distance(std::int16_t(op[0]))); }

void z_check_arg_count(const zword* op, int) {
  // The main routine has no frame and was given no arguments.
  zword supplied = 0;
  if (frame_count > 0 && fp <= highest_frame_fp) supplied = eval_stack[fp + frame_info_offset] & 0xFF;
  take_instruction_branch(supplied >= op[0]);
}

// The frame count serves as the token that z_throw takes as its second operand.
void z_catch(const zword*, int) { store_instruction_result(frame_count); }

void z_throw(const zword* op, int) {
  zword value = op[0];
  zword frame = op[1];
  if (frame == 0 || frame > frame_count) fatal_error("z_throw(): nonexistant frame");
  // Drops the frames above the catching one without storing results for them. With a token of 3
  // and five frames, frames 5 and 4 go here, then leave_routine returns value from frame 3.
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
