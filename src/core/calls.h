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
#include "core/page_cache.h"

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

// The words of the frame whose local 1 is at index frame (at most
// highest_frame_fp).
inline zword frame_info_of(unsigned frame) { return eval_stack[frame + frame_info_offset]; }
inline zword caller_fp_of(unsigned frame) { return eval_stack[frame + frame_fp_offset]; }
inline std::uint32_t return_address_of(unsigned frame) {
  return std::uint32_t(eval_stack[frame + frame_page_offset]) * 512 + eval_stack[frame + frame_offset_offset];
}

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
  return caller > current && (caller <= highest_frame_fp || caller == no_frame_fp);
}

// The frame_info word of a call with count operands (the routine and its
// arguments) to a routine with locals locals.
[[gnu::always_inline]] inline zword frame_info_word(int count, unsigned locals, int call_type) {
  return zword(unsigned(count - 1) | (locals << 8) | (unsigned(call_type) << 12));
}

// The four frame words of a call, written below words (eval_stack + sp
// before the call): the return page and offset, the caller's fp and info
// (see frame_info_word).
[[gnu::always_inline]] inline void write_frame(zword* words, std::uint32_t return_address, zword caller_fp, zword info) {
  if constexpr (std::endian::native == std::endian::little) {
    // Two pairs of words at once: frame_info and the caller's fp, then the
    // return offset and page.
    std::uint32_t low = info | (std::uint32_t(caller_fp) << 16);
    // page * 512 + offset -> page * 65536 + offset.
    std::uint32_t high = return_address + (return_address >> 9) * (65536 - 512);
    std::memcpy(words - 4, &low, sizeof low);
    std::memcpy(words - 2, &high, sizeof high);
  } else {
    words[-1] = zword(return_address >> 9);
    words[-2] = zword(return_address & 511);
    words[-3] = caller_fp;
    words[-4] = info;
  }
}

// The fatal ends of a routine header: more than 15 locals, or no room for
// them below the frame_info word at index info.
[[gnu::always_inline]] inline void check_locals(unsigned locals, unsigned info) {
  if (locals > 15) [[unlikely]] too_many_locals();
  if (info < locals) [[unlikely]] no_room_for_locals();
}

// The locals of a routine whose header (checked by check_locals) is at
// header, below the frame_info word at index info (fp + 1): the count byte,
// then in versions 1 to 4 (defaults_in_header) the default words; the call's
// arguments (operands[1] to operands[count - 1], at most seven) replace the
// first of them; local1 is eval_stack + info - 1. Returns the length of the
// header in bytes.
[[gnu::always_inline]] inline unsigned fill_locals(const zbyte* header, zword* local1, unsigned info, unsigned locals,
                                                   int count, const zword* operands, bool defaults_in_header) {
  unsigned supplied = unsigned(count - 1);  // count >= 1: operands[0] is the routine
  unsigned given = supplied < locals ? supplied : locals;
  unsigned length = 1;
  if (defaults_in_header) {
    const zbyte* defaults = header + 1;
    for (unsigned i = given; i < locals; i++)
      local1[-std::ptrdiff_t(i)] = zword((defaults[2 * i] << 8) | defaults[2 * i + 1]);
    length += 2 * locals;
  } else if (info >= 16) [[likely]] {
    // All fifteen at once: the words below the new frame are free.
    std::memset(local1 - 15, 0, 16 * sizeof(zword));
  } else {
    for (unsigned i = given; i < locals; i++) local1[-std::ptrdiff_t(i)] = 0;
  }
  switch (given) {
    case 7: local1[-6] = operands[7]; [[fallthrough]];
    case 6: local1[-5] = operands[6]; [[fallthrough]];
    case 5: local1[-4] = operands[5]; [[fallthrough]];
    case 4: local1[-3] = operands[4]; [[fallthrough]];
    case 3: local1[-2] = operands[3]; [[fallthrough]];
    case 2: local1[-1] = operands[2]; [[fallthrough]];
    case 1: local1[0] = operands[1]; [[fallthrough]];
    default: break;
  }
  return length;
}

// A call to the (non-zero) packed address routine with pc as the return
// address: reads the routine's header through the code fast path (the
// block holding its first byte holds all of it), pushes the four frame
// words and the locals, makes the new frame current and leaves pc past the
// header.
inline void push_frame(int count, const zword* operands, int call_type, zword scaler, bool defaults_in_header) {
  unsigned s = sp;
  // Room for the four frame words, and fp must name a word of the stack.
  if (s < 5 || s > unsigned(stack_size)) [[unlikely]] call_stack_overflow();
  std::uint32_t back = pc;
  std::uint32_t routine = std::uint32_t(operands[0]) * scaler;
  pc = routine;
  if ((routine >> 9) != code_page) switch_code_page(routine >> 9);
  const zbyte* header = code_byte_at(routine);
  unsigned info = s - 4;  // fp + 1, the frame_info word
  unsigned locals = header[0];
  check_locals(locals, info);
  write_frame(eval_stack + s, back, fp, frame_info_word(count, locals, call_type));
  fp = zword(info - 1);
  frame_count++;
  pc = routine + fill_locals(header, eval_stack + info - 1, info, locals, count, operands, defaults_in_header);
  sp = zword(info - locals);
}

// A return from the frame at fp, read before anything changes: its call
// type, the return address, the caller's fp and the stack index after it.
struct frame_exit {
  unsigned type;
  std::uint32_t back;
  zword caller;
  unsigned top;
};
enum class frame_fault { none, no_frame, corrupt };
// The same for the frame at index current whose words start at local1
// (eval_stack + current), for the loop, which holds that pointer.
[[gnu::always_inline]] inline frame_fault read_frame_exit_at(const zword* local1, unsigned current, frame_exit& exit) {
  if (frame_count == 0 || current > highest_frame_fp) [[unlikely]] return frame_fault::no_frame;
  zword info, caller, offset, page;
  if constexpr (std::endian::native == std::endian::little) {
    // Two pairs of words at once, as write_frame wrote them.
    std::uint32_t low, high;
    std::memcpy(&low, local1 + frame_info_offset, sizeof low);
    std::memcpy(&high, local1 + frame_offset_offset, sizeof high);
    info = zword(low);
    caller = zword(low >> 16);
    offset = zword(high);
    page = zword(high >> 16);
  } else {
    info = local1[frame_info_offset];
    caller = local1[frame_fp_offset];
    offset = local1[frame_offset_offset];
    page = local1[frame_page_offset];
  }
  if (!valid_caller_fp(caller, zword(current))) [[unlikely]] return frame_fault::corrupt;
  exit = {unsigned(info >> 12), std::uint32_t(page) * 512 + offset, caller, current + 5};
  return frame_fault::none;
}
[[gnu::always_inline]] inline frame_fault read_frame_exit(frame_exit& exit) {
  unsigned current = fp;
  return read_frame_exit_at(eval_stack + current, current, exit);
}
// The fatal end of a frame_fault other than none.
[[noreturn]] inline void frame_fault_end(frame_fault fault) {
  if (fault == frame_fault::no_frame) return_without_frame();
  corrupt_frame();
}

// The first half of a return: removes the current frame, restoring sp, fp,
// pc (the return address) and frame_count, and returns the frame's call
// type. Fatal, with pc set to current_pc, when there is no frame or the
// frame is corrupt.
[[gnu::always_inline]] inline int pop_frame(std::uint32_t current_pc) {
  frame_exit exit;
  frame_fault fault = read_frame_exit(exit);
  if (fault != frame_fault::none) [[unlikely]] {
    pc = current_pc;
    frame_fault_end(fault);
  }
  pc = exit.back;
  sp = zword(exit.top);
  fp = exit.caller;
  frame_count--;
  return int(exit.type);
}

// ---- The registers and the stack as a whole, for undo, Quetzal and
// restart, and the frames on the stack read by their named words.
struct machine_registers {
  std::uint32_t pc;
  zword sp;
  zword fp;
  zword frame_count;
};
// The registers now; the words in use are eval_stack[sp] to the stack's
// bottom, eval_stack[stack_size - 1].
machine_registers save_registers();
// Takes registers back, with the stack's words in use (stack_size - sp of
// them, from the top) from words; the words above sp are free.
void restore_registers(const machine_registers& registers, const zword* words);
// The registers as a story starts at start: an empty stack and no frame.
void reset_registers(std::uint32_t start);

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

// How far a jump, or a taken branch that does not return, moves pc from the
// byte after it: its offset less 2 (Standard 4.7.2).
[[gnu::always_inline]] constexpr std::int64_t jump_distance(std::int64_t offset) { return offset - 2; }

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
