// The routine frames on the evaluation stack: calls (interrupt routines
// included), returns, jump, check_arg_count, catch and throw.
//
// A call pushes, in this order, the return page (return address /
// 512), the return offset (address % 512), the caller's fp and frame_info,
// then the locals; fp is the index of local 1, so the frame words sit at
// fp + 4 .. fp + 1. fp = 1023 means no frame (the main routine).
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>
#include "types.h"
#include "machine/registers.h"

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

// Highest fp a real frame can have: its four frame words lie above it.
inline constexpr zword highest_frame_fp = stack_size - 5;

// Fatal ends of the call and return checks (the messages name enter_routine
// and leave_routine, whichever path found the fault).
[[noreturn]] void call_stack_overflow();
[[noreturn]] void too_many_locals();
[[noreturn]] void no_room_for_locals();
[[noreturn]] void return_without_frame();
[[noreturn]] void corrupt_frame();

// A saved fp that can belong to the frame's caller: above the current frame,
// and either "no frame" or the place of a real frame.
inline bool valid_caller_fp(zword caller, zword current) {
  return caller > current && (caller == no_frame_fp || caller <= highest_frame_fp);
}

// The four frame words of a call, written below index top (sp before the
// call): the return page and offset, the caller's fp and frame_info with the
// argument count and call type (the locals' count is added by write_locals).
[[gnu::always_inline]] inline void write_frame(unsigned top, std::uint32_t return_address, zword caller_fp, int count,
                                               int call_type) {
  zword* words = eval_stack + top;
  zword info = zword((count - 1) | (call_type << 12));
  if constexpr (std::endian::native == std::endian::little) {
    // Two pairs of words at once: frame_info and the caller's fp, then the
    // return offset and page.
    std::uint32_t low = info | (std::uint32_t(caller_fp) << 16);
    std::uint32_t high = (return_address & 511) | ((return_address >> 9) << 16);
    std::memcpy(words - 4, &low, sizeof low);
    std::memcpy(words - 2, &high, sizeof high);
  } else {
    words[-1] = zword(return_address >> 9);
    words[-2] = zword(return_address & 511);
    words[-3] = caller_fp;
    words[-4] = info;
  }
}

// The locals of a routine whose header is at header (the block behind a
// page holds the whole header): its count byte, then in versions 1 to 4
// (defaults_in_header) the default words; the call's arguments replace the
// first of them. The frame's frame_info word is at index info (fp + 1), and
// the locals go below it. Returns the number of locals. Fatal (with pc at the
// header, which the caller has set) for more than 15 locals or no room.
[[gnu::always_inline]] inline unsigned write_locals(const zbyte* header, unsigned info, int count, const zword* operands,
                                                    bool defaults_in_header) {
  unsigned locals = header[0];
  if (locals > 15) [[unlikely]] too_many_locals();
  eval_stack[info] = zword(eval_stack[info] | (locals << 8));
  if (info < locals) [[unlikely]] no_room_for_locals();
  unsigned supplied = count > 1 ? unsigned(count - 1) : 0;
  zword* slot = eval_stack + info - 1;
  if (defaults_in_header) {
    const zbyte* defaults = header + 1;
    for (unsigned i = 0; i < locals; i++)
      slot[-int(i)] = i < supplied ? operands[i + 1] : zword((defaults[2 * i] << 8) | defaults[2 * i + 1]);
  } else {
    for (unsigned i = 0; i < locals; i++) slot[-int(i)] = i < supplied ? operands[i + 1] : 0;
  }
  return locals;
}

// The length of a routine header with the given number of locals.
inline int header_length(unsigned locals, bool defaults_in_header) {
  return defaults_in_header ? int(1 + 2 * locals) : 1;
}

// The first half of a call to the (non-zero) packed address routine: pushes
// the four frame words with pc as the return address, makes the new frame
// current and sets pc to the routine's header.
[[gnu::always_inline]] inline void push_frame(int count, zword routine, int call_type, zword scaler) {
  zword s = sp;
  // Room for the four frame words, and fp must name a word of the stack.
  if (s < 5 || s > stack_size) [[unlikely]] call_stack_overflow();
  write_frame(s, pc, fp, count, call_type);
  sp = zword(s - 4);
  fp = zword(s - 5);
  pc = std::uint32_t(routine) * scaler;
  frame_count++;
}

// The second half: the routine header at header (the byte at pc, which
// push_frame left at the header's start). Pushes the locals and returns the
// length of the header in bytes.
[[gnu::always_inline]] inline int push_locals(const zbyte* header, int count, const zword* operands, bool defaults_in_header) {
  unsigned s = sp;  // fp + 1, the frame_info word
  unsigned locals = write_locals(header, s, count, operands, defaults_in_header);
  sp = zword(s - locals);
  return header_length(locals, defaults_in_header);
}

// The first half of a return: removes the current frame, restoring sp, fp,
// pc (the return address) and frame_count, and returns the frame's call
// type. Fatal, with pc set to current_pc, when there is no frame or the
// frame is corrupt.
[[gnu::always_inline]] inline int pop_frame(std::uint32_t current_pc) {
  zword current = fp;
  if (frame_count == 0 || current > highest_frame_fp) [[unlikely]] {
    pc = current_pc;
    return_without_frame();
  }
  zword info = eval_stack[current + frame_info_offset];
  zword caller = eval_stack[current + frame_fp_offset];
  if (!valid_caller_fp(caller, current)) [[unlikely]] {
    pc = current_pc;
    corrupt_frame();
  }
  pc = std::uint32_t(eval_stack[current + frame_page_offset]) * 512 + eval_stack[current + frame_offset_offset];
  sp = zword(current + 5);
  fp = caller;
  frame_count--;
  return info >> 12;
}

// ---- The registers and the stack as a whole, for undo, Quetzal and
// restart, and the frames on the stack read by their named words.
struct machine_registers {
  std::uint32_t pc;
  zword sp;
  zword fp;
  zword frame_count;
};
// The registers now; with stack (stack_size words) the stack's words too.
machine_registers save_registers(zword* stack);
// Takes registers back, with the stack's words from their sp on from stack
// (stack_size words; the words below sp are free).
void restore_registers(const machine_registers& registers, const zword* stack);
// The registers as a story starts at start: an empty stack and no frame.
void reset_registers(std::uint32_t start);

// The words of the frame whose local 1 is at index frame (at most
// highest_frame_fp).
inline zword frame_info_of(unsigned frame) { return eval_stack[frame + frame_info_offset]; }
inline zword caller_fp_of(unsigned frame) { return eval_stack[frame + frame_fp_offset]; }
inline std::uint32_t return_address_of(unsigned frame) {
  return std::uint32_t(eval_stack[frame + frame_page_offset]) * 512 + eval_stack[frame + frame_offset_offset];
}

// Calls the routine at packed address operands[0] with operands[1..count-1]
// as arguments. For call_interrupt it runs the routine to its end in a nested
// interpreter loop and returns its result; otherwise it returns 0 and the
// caller's loop continues in the routine.
zword enter_routine(int count, const zword* operands, int call_type);
// The interpreter loop that runs an interrupt routine to its end;
// startup/dispatch registers it at start-up.
void register_interrupt_loop(zword (*run)());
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
