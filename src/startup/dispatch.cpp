// The fetch-decode-execute loop, the opcode map and the dispatch tables. The
// opcode map has a row per opcode; the routine tables, one per form, and the
// loop's own tables of labels for every opcode byte are filled from it for
// the story's version, so that the loop never looks at the version per
// instruction. The frequent opcodes are run in the loop,
// through the same inline halves their routines use; the rest, and every
// case those halves decline, by the routines.
#include "startup/dispatch.h"

#include "core/arithmetic.h"
#include "core/calls.h"
#include "core/variables.h"
#include "gem/keyboard.h"
#include "gem/text_screen.h"
#include "objects/object_tree.h"
#include "objects/properties.h"
#include "savefiles/save_restore.h"
#include "screen/transcript.h"
#include "screen/line_buffer.h"
#include "text/windows.h"
#include "machine/errors.h"
#include "startup/info.h"
#include "story/header.h"
#include "core/page_cache.h"
#include "savefiles/restart.h"
#include "text/input.h"
#include "text/output.h"
#include "text/tokenise.h"
#include "text/zstring.h"

#include <array>
#include <cstring>
#include <iterator>

#ifdef VELT_COUNT_INSTRUCTIONS
#include <cstdio>
#include <cstdlib>
#endif
#ifdef VELT_INSTRUCTION_LIMIT
#include <cstdlib>
#include <ctime>
#endif

namespace {

opcode_routine var_table[64];  // 2OP opcodes 0..31 and VAR opcodes 32..63
opcode_routine op1_table[16];
opcode_routine op0_table[16];
opcode_routine ext_table[64];
bool two_type_bytes_of[64];  // by the index in var_table: the variable form with two type bytes
int tables_version = -1;

#ifdef VELT_COUNT_INSTRUCTIONS
// Benchmark builds only: the number of instructions executed, reported on
// standard error when the process ends (by whatever way it ends).
unsigned long long instructions_executed = 0;
void report_instructions() {
  std::fprintf(stderr, "velt: %llu instructions executed\n", instructions_executed);
  std::fprintf(stderr, "velt: %llu characters printed\n", characters_output);
}
#define COUNT_INSTRUCTION() (++instructions_executed)
#else
#define COUNT_INSTRUCTION() ((void)0)
#endif

#ifdef VELT_INSTRUCTION_LIMIT
// Fuzz builds only: the run ends cleanly after this many instructions, or
// once whole instructions have taken half a second of processor time (a
// story restarting for ever), so that a story looping for ever is not taken
// for a hang. Looked at every 1024 instructions.
unsigned long long instructions_left = VELT_INSTRUCTION_LIMIT;
void check_instruction_limit() {
  if (instructions_left == 0 || std::clock() > CLOCKS_PER_SEC / 2) std::exit(0);
}
#undef COUNT_INSTRUCTION
#define COUNT_INSTRUCTION() ((--instructions_left & 1023) == 0 ? check_instruction_limit() : (void)0)
#endif

[[maybe_unused]] const bool interrupt_loop_registered = (register_interrupt_loop(interpret), true);

void illegal_2op(const zword*, int) { fatal_error("interpret(): Illegal 2 or more operand instruction"); }
void illegal_0op(const zword*, int) { fatal_error("interpret(): Illegal zero operand instruction"); }
void illegal_ext(const zword*, int) { fatal_error("interpret(): Illegal extended operand instruction"); }

// Where global n (16 .. 255) lies from globals: worked out from n itself in
// the host's address width, so that it needs no doubling of k = n - 16 and
// no widening.
[[gnu::always_inline]] inline std::size_t global_offset(unsigned n) { return 2 * std::size_t(n) - 32; }

// The value of a variable operand: variable 0 pops the stack.
[[gnu::always_inline]] inline zword variable_value(zbyte n) {
  if (unsigned(n) - 1 < 15) return local_slot(n);
  if (n == 0) return pop_stack();
  return word_at(resident_memory + global_address(n));
}

// One operand of type 0 (large constant), 1 (small constant) or 2
// (variable) from the instruction bytes at ip, advancing ip.
[[gnu::always_inline]] inline zword typed_operand(const zbyte*& ip, unsigned type) {
  if (type == 0) {
    zword value = zword((ip[0] << 8) | ip[1]);
    ip += 2;
    return value;
  }
  zbyte b = *ip++;
  return type == 1 ? b : variable_value(b);
}

// Reads the operands that the 2-bit types in types describe (pairs of them,
// most significant first, up to the first "omitted" pair) from the
// instruction bytes at ip. Returns the position after them.
inline const zbyte* typed_operands(const zbyte* ip, unsigned types, int pairs, zword* op, int& count) {
  int n = 0;
  for (int shift = 2 * pairs - 2; shift >= 0; shift -= 2) {
    unsigned type = (types >> shift) & 3;
    if (type == 3) break;
    op[n++] = typed_operand(ip, type);
  }
  count = n;
  return ip;
}

// The same for one type byte, unrolled: four operands at most.
[[gnu::always_inline]] inline const zbyte* four_operands(const zbyte* ip, unsigned types, zword* op, int& count) {
  unsigned t = types >> 6;
  if (t == 3) {
    count = 0;
    return ip;
  }
  op[0] = typed_operand(ip, t);
  t = (types >> 4) & 3;
  if (t == 3) {
    count = 1;
    return ip;
  }
  op[1] = typed_operand(ip, t);
  t = (types >> 2) & 3;
  if (t == 3) {
    count = 2;
    return ip;
  }
  op[2] = typed_operand(ip, t);
  t = types & 3;
  if (t == 3) {
    count = 3;
    return ip;
  }
  op[3] = typed_operand(ip, t);
  count = 4;
  return ip;
}

// The instruction bytes from pc on (see next_instruction_byte).
inline const zbyte* instruction_bytes() { return code_byte_at(pc); }

// 0OP 14 in versions 5 and later: the extended form.
void extended(const zword*, int) {
  zword op[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  const zbyte* start = instruction_bytes();
  zbyte number = start[0];
  int count;
  const zbyte* end = four_operands(start + 2, start[1], op, count);
  pc += std::uint32_t(end - start);
  // Numbers 29 to 255 are left for later revisions and for single stories'
  // own opcodes: passed over with their operands (Standard 14.2.1).
  if (number >= 29) return;
  ext_table[number](op, count);
}

// One instruction at pc, its operands read by the general paths (which check
// every local against the stack) and its work done by the routine the
// dispatch tables name: the loop's way through frames whose locals it does
// not view (see frame_in_view).
void step_by_routines() {
  if ((pc >> 9) != code_page) switch_code_page(pc >> 9);
  const zbyte* start = instruction_bytes();
  const unsigned opcode = start[0];
  zword op[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  int count = 0;
  const zbyte* end = start + 1;
  opcode_routine routine;
  if (opcode < 0x80) {
    // The long form: bits 6 and 5 make each operand a variable, else a small constant.
    unsigned types = ((opcode & 0x40) ? 0x80u : 0x40u) | ((opcode & 0x20) ? 0x20u : 0x10u) | 0x0Fu;
    end = four_operands(start + 1, types, op, count);
    routine = var_table[opcode & 0x1F];
  } else if (opcode < 0xB0) {
    end = four_operands(start + 1, ((opcode & 0x30) << 2) | 0x3Fu, op, count);
    routine = op1_table[opcode & 0x0F];
  } else if (opcode < 0xC0) {
    routine = op0_table[opcode & 0x0F];
  } else if (two_type_bytes_of[opcode & 0x3F]) {
    end = typed_operands(start + 3, unsigned((start[1] << 8) | start[2]), 8, op, count);
    routine = var_table[opcode & 0x3F];
  } else {
    end = four_operands(start + 2, start[1], op, count);
    routine = var_table[opcode & 0x3F];
  }
  pc += std::uint32_t(end - start);
  routine(op, count);
}

}  // namespace

void z_nop(const zword*, int) {}

void z_quit(const zword*, int) { quit_flag = 1; }

void z_piracy(const zword*, int) { take_instruction_branch(1); }

// Only the two bleeps exist here, both the terminal bell: no operands, or
// sound 1 or 2, ring it; other sounds are silently accepted. Nothing is drawn.
void z_sound_effect(const zword* op, int count) {
  if (count == 0 || op[0] == 1 || op[0] == 2) ring_bell();
}

namespace {

using enum opcode_form;
constexpr zbyte st = stores;
constexpr zbyte br = branches;
constexpr zbyte sb = stores | branches;
constexpr zbyte none = no_store_or_branch;
constexpr zbyte st8 = stores | two_type_bytes;
constexpr zbyte none8 = two_type_bytes;
using loop = loop_entry;

// Every opcode: form, number, versions, name, shape, routine, and the
// loop's entry for it.
constexpr opcode_row opcode_map[] = {
    {op2, 1, 1, 8, "je", br, z_je, loop::je},
    {op2, 2, 1, 8, "jl", br, z_jl, loop::jl},
    {op2, 3, 1, 8, "jg", br, z_jg, loop::jg},
    {op2, 4, 1, 8, "dec_chk", br, z_dec_chk, loop::dec_chk},
    {op2, 5, 1, 8, "inc_chk", br, z_inc_chk, loop::inc_chk},
    {op2, 6, 1, 8, "jin", br, z_jin, loop::jin},
    {op2, 7, 1, 8, "test", br, z_test, loop::test},
    {op2, 8, 1, 8, "or", st, z_or, loop::or_},
    {op2, 9, 1, 8, "and", st, z_and, loop::and_},
    {op2, 10, 1, 8, "test_attr", br, z_test_attr, loop::test_attr},
    {op2, 11, 1, 8, "set_attr", none, z_set_attr, loop::set_attr},
    {op2, 12, 1, 8, "clear_attr", none, z_clear_attr, loop::clear_attr},
    {op2, 13, 1, 8, "store", none, z_store, loop::store},
    {op2, 14, 1, 8, "insert_obj", none, z_insert_obj, loop::by_routine},
    {op2, 15, 1, 8, "loadw", st, z_loadw, loop::loadw},
    {op2, 16, 1, 8, "loadb", st, z_loadb, loop::loadb},
    {op2, 17, 1, 8, "get_prop", st, z_get_prop, loop::get_prop},
    {op2, 18, 1, 8, "get_prop_addr", st, z_get_prop_addr, loop::get_prop_addr},
    {op2, 19, 1, 8, "get_next_prop", st, z_get_next_prop, loop::by_routine},
    {op2, 20, 1, 8, "add", st, z_add, loop::add},
    {op2, 21, 1, 8, "sub", st, z_sub, loop::sub},
    {op2, 22, 1, 8, "mul", st, z_mul, loop::mul},
    {op2, 23, 1, 8, "div", st, z_div, loop::div},
    {op2, 24, 1, 8, "mod", st, z_mod, loop::mod},
    {op2, 25, 1, 8, "call_2s", st, z_call_2s, loop::call_s},
    {op2, 26, 1, 8, "call_2n", none, z_call_2n, loop::call_n},
    {op2, 27, 1, 8, "set_colour", none, z_set_colour, loop::by_routine},
    {op2, 28, 1, 8, "throw", none, z_throw, loop::by_routine},

    {op1, 0, 1, 8, "jz", br, z_jz, loop::jz},
    {op1, 1, 1, 8, "get_sibling", sb, z_get_sibling, loop::get_sibling},
    {op1, 2, 1, 8, "get_child", sb, z_get_child, loop::get_child},
    {op1, 3, 1, 8, "get_parent", st, z_get_parent, loop::get_parent},
    {op1, 4, 1, 8, "get_prop_len", st, z_get_prop_len, loop::get_prop_len},
    {op1, 5, 1, 8, "inc", none, z_inc, loop::inc},
    {op1, 6, 1, 8, "dec", none, z_dec, loop::dec},
    {op1, 7, 1, 8, "print_addr", none, z_print_addr, loop::by_routine},
    {op1, 8, 1, 8, "call_1s", st, z_call_1s, loop::call_s},
    {op1, 9, 1, 8, "remove_obj", none, z_remove_obj, loop::by_routine},
    {op1, 10, 1, 8, "print_obj", none, z_print_obj, loop::by_routine},
    {op1, 11, 1, 8, "ret", none, z_ret, loop::ret},
    {op1, 12, 1, 8, "jump", none, z_jump, loop::jump},
    {op1, 13, 1, 8, "print_paddr", none, z_print_paddr, loop::by_routine},
    {op1, 14, 1, 8, "load", st, z_load, loop::load},
    {op1, 15, 1, 4, "not", st, z_not, loop::not_},
    {op1, 15, 5, 8, "call_1n", none, z_call_1n, loop::call_n},

    {op0, 0, 1, 8, "rtrue", none, z_rtrue, loop::rtrue},
    {op0, 1, 1, 8, "rfalse", none, z_rfalse, loop::rfalse},
    {op0, 2, 1, 8, "print", none, z_print, loop::by_routine},
    {op0, 3, 1, 8, "print_ret", none, z_print_ret, loop::by_routine},
    {op0, 4, 1, 8, "nop", none, z_nop, loop::nop},
    {op0, 5, 1, 8, "save", none, z_save, loop::by_routine},
    {op0, 6, 1, 8, "restore", none, z_restore, loop::by_routine},
    {op0, 7, 1, 8, "restart", none, z_restart, loop::by_routine},
    {op0, 8, 1, 8, "ret_popped", none, z_ret_popped, loop::ret_popped},
    {op0, 9, 1, 4, "pop", none, z_pop, loop::pop},
    {op0, 9, 5, 8, "catch", st, z_catch, loop::catch_},
    {op0, 10, 1, 8, "quit", none, z_quit, loop::by_routine},
    {op0, 11, 1, 8, "new_line", none, z_new_line, loop::by_routine},
    {op0, 12, 1, 8, "show_status", none, z_show_status, loop::by_routine},
    {op0, 13, 1, 8, "verify", br, z_verify, loop::by_routine},
    {op0, 14, 5, 8, "extended", none, extended, loop::by_routine},
    {op0, 15, 1, 8, "piracy", br, z_piracy, loop::branch_always},

    {var, 0, 1, 8, "call_vs", st, z_call_vs, loop::call_s},
    {var, 1, 1, 8, "storew", none, z_storew, loop::storew},
    {var, 2, 1, 8, "storeb", none, z_storeb, loop::storeb},
    {var, 3, 1, 8, "put_prop", none, z_put_prop, loop::by_routine},
    {var, 4, 1, 8, "read", none, z_read, loop::by_routine},
    {var, 5, 1, 8, "print_char", none, z_print_char, loop::by_routine},
    {var, 6, 1, 8, "print_num", none, z_print_num, loop::by_routine},
    {var, 7, 1, 8, "random", st, z_random, loop::by_routine},
    {var, 8, 1, 8, "push", none, z_push, loop::push},
    {var, 9, 1, 8, "pull", none, z_pull, loop::pull},
    {var, 10, 1, 8, "split_window", none, z_split_window, loop::by_routine},
    {var, 11, 1, 8, "set_window", none, z_set_window, loop::by_routine},
    {var, 12, 1, 8, "call_vs2", st8, z_call_vs2, loop::call_s},
    {var, 13, 1, 8, "erase_window", none, z_erase_window, loop::by_routine},
    {var, 14, 1, 8, "erase_line", none, z_erase_line, loop::by_routine},
    {var, 15, 1, 8, "set_cursor", none, z_set_cursor, loop::by_routine},
    {var, 16, 4, 8, "get_cursor", none, z_get_cursor, loop::by_routine},
    {var, 17, 1, 8, "set_text_style", none, z_set_text_style, loop::by_routine},
    {var, 18, 1, 8, "buffer_mode", none, z_buffer_mode, loop::by_routine},
    {var, 19, 1, 8, "output_stream", none, z_output_stream, loop::by_routine},
    {var, 20, 1, 8, "input_stream", none, z_input_stream, loop::by_routine},
    {var, 21, 1, 8, "sound_effect", none, z_sound_effect, loop::by_routine},
    {var, 22, 1, 8, "read_char", st, z_read_char, loop::by_routine},
    {var, 23, 1, 8, "scan_table", sb, z_scan_table, loop::by_routine},
    {var, 24, 1, 8, "not", st, z_not, loop::not_},
    {var, 25, 1, 8, "call_vn", none, z_call_vn, loop::call_n},
    {var, 26, 1, 8, "call_vn2", none8, z_call_vn2, loop::call_n},
    {var, 27, 1, 8, "tokenise", none, z_tokenise, loop::by_routine},
    {var, 28, 1, 8, "encode_text", none, z_encode_text, loop::by_routine},
    {var, 29, 1, 8, "copy_table", none, z_copy_table, loop::by_routine},
    {var, 30, 1, 8, "print_table", none, z_print_table, loop::by_routine},
    {var, 31, 1, 8, "check_arg_count", br, z_check_arg_count, loop::by_routine},

    {ext, 0, 5, 8, "save", st, z_save, loop::by_routine},
    {ext, 1, 5, 8, "restore", st, z_restore, loop::by_routine},
    {ext, 2, 5, 8, "log_shift", st, z_log_shift, loop::by_routine},
    {ext, 3, 5, 8, "art_shift", st, z_art_shift, loop::by_routine},
    {ext, 4, 5, 8, "set_font", st, z_set_font, loop::by_routine},
    {ext, 9, 5, 8, "save_undo", st, z_save_undo, loop::by_routine},
    {ext, 10, 5, 8, "restore_undo", st, z_restore_undo, loop::by_routine},
    {ext, 11, 5, 8, "print_unicode", none, z_print_unicode, loop::by_routine},
    {ext, 12, 5, 8, "check_unicode", st, z_check_unicode, loop::by_routine},
    {ext, 13, 5, 8, "set_true_colour", none, z_set_true_colour, loop::by_routine},
};

constexpr bool in_version(const opcode_row& row, int version) {
  return version >= row.first_version && version <= row.last_version;
}

}  // namespace

const opcode_row* find_opcode(opcode_form form, unsigned number, int version) {
  for (const opcode_row& row : opcode_map)
    if (row.form == form && row.number == number && in_version(row, version))
      return &row;
  return nullptr;
}

void build_dispatch_tables() {
  // What no row names is illegal.
  for (auto& routine_of : var_table) routine_of = illegal_2op;
  for (auto& routine_of : op1_table) routine_of = illegal_2op;  // every 1OP number has a row
  for (auto& routine_of : op0_table) routine_of = illegal_0op;
  for (auto& routine_of : ext_table) routine_of = illegal_ext;
  for (bool& two : two_type_bytes_of) two = false;
  for (const opcode_row& row : opcode_map) {
    if (!in_version(row, story_version)) continue;
    switch (row.form) {
      case op2: var_table[row.number] = row.routine; break;
      case op1: op1_table[row.number] = row.routine; break;
      case op0: op0_table[row.number] = row.routine; break;
      case var:
        var_table[32 + row.number] = row.routine;
        two_type_bytes_of[32 + row.number] = (row.shape & two_type_bytes) != 0;
        break;
      case ext: ext_table[row.number] = row.routine; break;
    }
  }
  tables_version = story_version;
#ifdef VELT_COUNT_INSTRUCTIONS
  static bool reporting = false;
  if (!reporting) std::atexit(report_instructions);
  reporting = true;
#endif
}

// ---- The loop.
//
// Instructions are executed straight from the block of the code fast path:
// code is that block's data and off the offset of the next instruction byte
// in it. An instruction that starts inside the page's own 512 bytes can be
// read to its end from the same block (the block carries the first bytes of
// the next page), so the page is tested once per instruction, when the next
// one starts; a jump that leaves the page in either direction makes off 512
// or more (unsigned) and is caught by the same test. pc is written back from
// off whenever anything outside the loop may read it: before every opcode
// routine is called, and when the loop ends.
//
// Every opcode byte has its own entry in a 256-entry table of labels that
// knows the byte's form and operand types, and so does every type byte of
// the variable form; the frequent opcodes are executed right here, the others
// through the opcode routines of the dispatch tables. Only those routines
// (and returns) can end a loop, so the running and quit flags are tested
// after them and nowhere else.

namespace {

inline zword code_word(const zbyte* p) { return word_at(p); }

// What the loop keeps of the current frame and the globals, so that a
// variable costs one range test: locals 1 .. 15 lie inside the stack (at
// locals[-(n - 1)], locals being eval_stack + fp), globals 16 .. 16 +
// global_limit - 1 inside resident memory without wrapping (at globals).
// Any other global takes the general path, which wraps, or ends in the
// fatal error.
struct variable_view {
  zword* top;             // eval_stack + sp, kept here by the loop and written back before routines
  zword* locals;
  zbyte* globals;
  unsigned global_limit;
  std::uint32_t word_limit;  // resident_word_limit()
};

// The loop views a frame only when all fifteen locals lie inside the stack:
// fp from 14 to the stack's last word. A frame deeper in the stack (one near
// its overflow) runs through step_by_routines until a return leaves it.
inline constexpr unsigned viewed_locals = 15;
[[gnu::always_inline]] inline bool frame_in_view(unsigned f) {
  return f - (viewed_locals - 1) < unsigned(stack_size) - (viewed_locals - 1);
}

// The frame whose local 1 is at index f (frame_in_view(f)).
[[gnu::always_inline]] inline void view_frame_at(variable_view& v, unsigned f) { v.locals = eval_stack + f; }

// sp and the frame at fp; locals is left at the stack's base when the
// frame is not in view (the loop then does not read through it).
[[gnu::always_inline]] inline void view_frame(variable_view& v) {
  v.top = eval_stack + sp;
  unsigned f = fp;
  if (f < unsigned(stack_size)) {
    view_frame_at(v, f);
  } else {
    v.locals = eval_stack;
  }
}

inline void view_globals(variable_view& v) {
  unsigned base = globals_addr;
  v.globals = resident_memory + base;
  v.global_limit = resident_size >= base + 2 ? (unsigned(resident_size) - base - 2) / 2 + 1 : 0;
  if (v.global_limit > 240) v.global_limit = 240;
  v.word_limit = resident_word_limit();
}

// The write-back rule. While the loop runs, it keeps the program counter
// as the offset off in the block of code_page, and the stack index in
// view.top: the registers pc and sp are stale. Whatever may read them (every
// opcode routine, the page cache's slow paths, every fatal error) is called
// only after write_back has put them back; a routine may change them, and
// after one the loop reads them in again (after_routine). Only a call and a
// return, between frames, set pc and sp themselves.

// The loop's push and pop on its stack top pointer. The stack is aligned to
// twice its size (eval_stack_alignment), and the pointer stays between one
// word below the stack and one past its end; in that range the bit worth the
// stack's size in bytes is clear exactly where the pointer names one of its
// words, so the tests need no address of the stack.
inline constexpr std::uintptr_t stack_bytes = sizeof(eval_stack);
static_assert(eval_stack_alignment == 2 * stack_bytes);
[[gnu::always_inline]] inline bool stack_word(const zword* p) {
  return (reinterpret_cast<std::uintptr_t>(p) & stack_bytes) == 0;
}
// The index of the word top points at (or stack_size), from its bits alone.
[[gnu::always_inline]] inline unsigned stack_index(const zword* top) {
  return unsigned((reinterpret_cast<std::uintptr_t>(top) & (eval_stack_alignment - 1)) / sizeof(zword));
}
// False when the stack would be left; the loop then ends in a fatal error
// and top is no longer used.
[[gnu::always_inline]] inline bool loop_push_at(zword*& top, zword value) {
  --top;
  if (!stack_word(top)) [[unlikely]] return false;
  *top = value;
  return true;
}
[[gnu::always_inline]] inline bool loop_pop_at(zword*& top, zword& value) {
  if (!stack_word(top)) [[unlikely]] return false;
  value = *top++;
  return true;
}

[[gnu::always_inline]] inline void write_back(const zword* top, std::size_t off) {
  pc = (code_page << 9) + std::uint32_t(off);
  sp = zword(stack_index(top));
}

// The loop's cold paths for the variables and the stack. They take the
// stack index by value: a reference would keep the loop's view out of
// registers. The stack's fatal ends read only pc, and take nothing more:
// even the index, handed over, costs the push and pop paths registers.
[[noreturn, gnu::cold, gnu::noinline]] void underflow_at(std::size_t off) {
  pc = (code_page << 9) + std::uint32_t(off);
  stack_underflow();
}

[[noreturn, gnu::cold, gnu::noinline]] void overflow_at(std::size_t off) {
  pc = (code_page << 9) + std::uint32_t(off);
  stack_overflow();
}

// A call the loop leaves to enter_routine: the routine and the call's
// arguments (operands[1] to operands[count - 1]) gathered for it.
[[gnu::cold, gnu::noinline]] void call_near_stack_end(zword routine, int count, const zword* operands, int type) {
  zword arguments[8] = {routine, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 1; i < count; i++) arguments[i] = operands[i];
  enter_routine(count, arguments, type);
}

[[gnu::cold, gnu::noinline]] zword get_variable_at(unsigned n, const zword* top, std::size_t off) {
  write_back(top, off);
  return get_variable(n);
}

[[gnu::cold, gnu::noinline]] void set_variable_at(unsigned n, zword value, const zword* top, std::size_t off) {
  write_back(top, off);
  set_variable(n, value);
}

[[gnu::always_inline]] inline zword loop_pop(variable_view& v, std::size_t off) {
  zword value;
  if (!loop_pop_at(v.top, value)) [[unlikely]] underflow_at(off);
  return value;
}

[[gnu::always_inline]] inline void loop_push(zword value, variable_view& v, std::size_t off) {
  if (!loop_push_at(v.top, value)) [[unlikely]] overflow_at(off);
}

// The value of a variable operand: variable 0 pops the stack.
[[gnu::always_inline]] inline zword operand_variable(zbyte n, variable_view& v, std::size_t off) {
  unsigned k = unsigned(n) - 1;
  if (k < viewed_locals) [[likely]] return v.locals[-std::ptrdiff_t(k)];
  if (n == 0) return loop_pop(v, off);
  k = unsigned(n) - 16;
  if (k < v.global_limit) [[likely]] return code_word(v.globals + global_offset(n));
  return get_variable_at(n, v.top, off);
}

// Stores value in the variable named by store byte n (0 pushes).
// Most results go to the stack, so that is looked at first.
[[gnu::always_inline]] inline void store_variable(zbyte n, zword value, variable_view& v, std::size_t off) {
  if (n == 0) {
    loop_push(value, v, off);
    return;
  }
  unsigned k = unsigned(n) - 1;
  if (k < viewed_locals) [[likely]] {
    v.locals[-std::ptrdiff_t(k)] = value;
    return;
  }
  k = unsigned(n) - 16;
  if (k < v.global_limit) [[likely]] {
    put_word_at(v.globals + global_offset(n), value);
    return;
  }
  set_variable_at(n, value, v.top, off);
}

// get_variable and set_variable (variable 0 is the stack top, in place) for
// a variable number the caller knows to be at most 255.
[[gnu::always_inline]] inline zword read_variable(unsigned n, variable_view& v, std::size_t off) {
  unsigned k = n - 1;
  if (k < viewed_locals) [[likely]] return v.locals[-std::ptrdiff_t(k)];
  k = n - 16;
  if (k < v.global_limit) [[likely]] return code_word(v.globals + global_offset(n));
  return get_variable_at(n, v.top, off);
}

[[gnu::always_inline]] inline void write_variable(unsigned n, zword value, variable_view& v, std::size_t off) {
  unsigned k = n - 1;
  if (k < viewed_locals) [[likely]] {
    v.locals[-std::ptrdiff_t(k)] = value;
    return;
  }
  k = n - 16;
  if (k < v.global_limit) [[likely]] {
    put_word_at(v.globals + global_offset(n), value);
    return;
  }
  set_variable_at(n, value, v.top, off);
}

// How far a branch moves the offset of its first byte, for each outcome of
// the test and each first byte: past the branch bytes when the branch is not
// taken, and for a taken one of the one-byte form with an offset of 2 to 63,
// past the byte and then by the offset less 2. A taken branch of the two-byte
// form or with the offset 0 or 1 (a return) moves the offset by long_branch,
// far past the page, so that the page test after it sends it the long way
// with no test of its own. The tables for the long form (skip 3) count from
// the instruction's first byte, three bytes before the branch.
constexpr std::size_t long_branch = std::size_t(1) << 30;
constexpr auto branch_steps(bool condition, std::size_t skip) {
  std::array<std::size_t, 256> steps{};
  for (std::size_t b = 0; b < 256; b++) {
    std::size_t offset = b & 0x3F;
    if (bool(b & 0x80) != condition) steps[b] = (b & 0x40) ? 1 : 2;
    else if ((b & 0x40) && offset > 1) steps[b] = 1 + std::size_t(jump_distance(std::int64_t(offset)));
    else steps[b] = long_branch;
    steps[b] += skip;
  }
  return steps;
}
constexpr std::array<std::size_t, 256> branch_if_true_0 = branch_steps(true, 0);
constexpr std::array<std::size_t, 256> branch_if_false_0 = branch_steps(false, 0);
constexpr std::array<std::size_t, 256> branch_if_true_3 = branch_steps(true, 3);
constexpr std::array<std::size_t, 256> branch_if_false_3 = branch_steps(false, 3);

// One operand of a type known at compile time.
template <unsigned type>
[[gnu::always_inline]] inline zword fixed_operand(const zbyte* code, std::size_t& off, variable_view& v) {
  if constexpr (type == 0) {
    zword value = code_word(code + off);
    off += 2;
    return value;
  } else if constexpr (type == 1) {
    return code[off++];
  } else {
    zbyte n = code[off];
    zword value = operand_variable(n, v, off);
    off++;
    return value;
  }
}

// The number of operands a type byte describes.
constexpr int type_count(unsigned types) {
  int n = 0;
  for (int shift = 6; shift >= 0 && ((types >> shift) & 3) != 3; shift -= 2) n++;
  return n;
}

// The operands of the variable form for a type byte known at compile time;
// the missing ones of the first four read as 0.
template <unsigned types>
[[gnu::always_inline]] inline void fixed_operands(const zbyte* code, std::size_t& off, zword* op, variable_view& v) {
  constexpr int n = type_count(types);
  if constexpr (n >= 1) op[0] = fixed_operand<(types >> 6) & 3>(code, off, v);
  if constexpr (n >= 2) op[1] = fixed_operand<(types >> 4) & 3>(code, off, v);
  if constexpr (n >= 3) op[2] = fixed_operand<(types >> 2) & 3>(code, off, v);
  if constexpr (n >= 4) op[3] = fixed_operand<types & 3>(code, off, v);
  for (int i = n; i < 4; i++) op[i] = 0;
}

}  // namespace

// How often the paths after a label of the loop run, for the compiler's
// layout and register choices (a table of labels tells it nothing).
#if defined(__GNUC__) && !defined(__clang__)
#define FREQUENT __attribute__((hot))
#define RARE __attribute__((cold))
#else
#define FREQUENT
#define RARE
#endif

zword interpret() {
  if (tables_version != story_version) build_dispatch_tables();
  interrupt_result = 1;
  running_flag = 1;
  if (quit_flag != 0) return interrupt_result;

  zword op[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  zword a = 0, b = 0;       // the operands of one- and two-operand forms
  int count = 0;            // the number of operands in op
  unsigned number = 0;      // the opcode number of the variable form
  const zbyte* code;        // the data of the code fast path's block
  std::size_t off;          // the offset of the next instruction byte in it
  variable_view view;
  view_frame(view);
  view_globals(view);
  const object_layout objects = story_object_layout();
  const bool defaults_in_header = story_version < 5;

// The write-back rule (write_back above) around a call that may read pc or
// sp; and off from pc (switching the code fast path when pc has left its
// page).
#define WRITE_BACK() write_back(view.top, off)
#define LOAD_IP()                                                       \
  do {                                                                  \
    std::uint32_t p_ = pc;                                              \
    if ((p_ >> 9) != code_page) [[unlikely]] {                          \
      if (!change_to_cached_code_page(p_ >> 9)) switch_code_page(p_ >> 9); \
    }                                                                   \
    code = code_data;                                                   \
    off = p_ & 511;                                                     \
  } while (0)
#define DISPATCH()          \
  do {                      \
    COUNT_INSTRUCTION();    \
    goto* jump[code[off]]; \
  } while (0)
#define NEXT()                                        \
  do {                                                \
    if (off >= 512) [[unlikely]] goto change_page;    \
    DISPATCH();                                       \
  } while (0)
// Calls an opcode routine with n operands from op.
#define CALL_ROUTINE(routine, n) \
  do {                           \
    WRITE_BACK();                \
    (routine)(op, (n));          \
    goto after_routine;          \
  } while (0)
#define STORE(value) STORE_AFTER(0, value)
// The same with the store byte skip bytes further on (skip 0 or 3).
#define STORE_AFTER(skip, value)                                      \
  do {                                                                \
    zword value_ = (value);                                           \
    store_variable(code[off + (skip)], value_, view, off + (skip));   \
    off += (skip) + 1;                                                \
    NEXT();                                                           \
  } while (0)
// Reads the branch bytes and branches when their sense matches condition.
#define BRANCH(condition) BRANCH_AFTER(0, condition)
// The same with the branch bytes skip bytes further on (skip 0 or 3).
#define BRANCH_AFTER(skip, condition)                       \
  do {                                                      \
    if (condition) {                                        \
      off += steps_if_true_##skip[code[off + (skip)]];      \
      NEXT();                                               \
    }                                                       \
    off += steps_if_false_##skip[code[off + (skip)]];       \
    NEXT();                                                 \
  } while (0)
// The work of the opcodes executed right after their operands, in a and b,
// with the store or branch bytes skip bytes further on.
#define OP_JE(skip) BRANCH_AFTER(skip, je_condition(a, b))
#define OP_JL(skip) BRANCH_AFTER(skip, jl_condition(a, b))
#define OP_JG(skip) BRANCH_AFTER(skip, jg_condition(a, b))
#define OP_TEST(skip) BRANCH_AFTER(skip, test_condition(a, b))
#define OP_OR(skip) STORE_AFTER(skip, or_result(a, b))
#define OP_AND(skip) STORE_AFTER(skip, and_result(a, b))
#define OP_ADD(skip) STORE_AFTER(skip, add_result(a, b))
#define OP_SUB(skip) STORE_AFTER(skip, sub_result(a, b))
#define OP_MUL(skip) STORE_AFTER(skip, mul_result(a, b))
// A call of the routine at packed address routine_word with n operands
// (operands[0] is the routine, the rest its arguments) and call type type:
// the work of enter_routine, with the stack index, pc and the frame kept
// here. The call sites whose count and type are fixed give them as
// constants. operands_in_op gives the operands in op for the routines' path
// near the stack's end; the two-operand sites fill op only there, so that a
// and b need not go through memory.
#define CALL_WITH(routine_word, n, type, operands, operands_in_op)                     \
  do {                                                                                 \
    if ((routine_word) == 0) {                                                         \
      if ((type) == call_store) STORE(0);                                              \
      NEXT();                                                                          \
    }                                                                                  \
    zword* t_ = view.top;                                                              \
    unsigned s_ = stack_index(t_);                                                     \
    /* Near the stack's end (the new fp below 15) the routines make the call, with */ \
    /* every test; elsewhere the frame words and all fifteen locals fit. */            \
    if (s_ - 20 > unsigned(stack_size) - 20) [[unlikely]] {                            \
      WRITE_BACK();                                                                    \
      call_near_stack_end((routine_word), (n), (operands_in_op), (type));              \
      goto after_routine;                                                              \
    }                                                                                  \
    std::uint32_t back_ = (code_page << 9) + std::uint32_t(off);                       \
    std::uint32_t routine_ = std::uint32_t(routine_word) * address_scaler;             \
    if ((routine_ >> 9) != code_page) [[unlikely]] {                                   \
      const zbyte* data_ = change_to_cached_code_page(routine_ >> 9);                  \
      if (!data_) {                                                                    \
        pc = routine_; /* for the fatal ends of the page switch */                     \
        switch_code_page(routine_ >> 9);                                               \
        data_ = code_data;                                                             \
      }                                                                                \
      code = data_;                                                                    \
    }                                                                                  \
    off = routine_ & 511;                                                              \
    /* The routine header: the block holds all of it (see next_instruction_byte). */   \
    unsigned locals_ = code[off];                                                      \
    unsigned info_ = s_ - 4; /* the frame_info word, fp + 1 */                         \
    if (locals_ > 15) [[unlikely]] {                                                   \
      pc = routine_;                                                                   \
      too_many_locals();                                                               \
    }                                                                                  \
    write_frame(t_, back_, fp, frame_info_word((n), locals_, (type)));                 \
    fp = zword(info_ - 1);                                                             \
    frame_count++;                                                                     \
    off += fill_locals(code + off, t_ - 5, info_, locals_, (n), (operands), defaults_in_header); \
    view.top = t_ - 4 - locals_; /* eval_stack + info_ - locals_ */                    \
    view.locals = t_ - 5; /* view_frame_at(view, info_ - 1) */                         \
    NEXT();                                                                            \
  } while (0)
// pc = pc + jump_distance(offset), in 32 bits.
#define JUMP_BY(offset)              \
  do {                               \
    off += std::size_t(jump_distance(std::int32_t(offset))); \
    NEXT();                          \
  } while (0)

  // The variable form's type bytes.
#define TYPE_LABELS_16(h)                                                                                   \
  &&types_0x##h##0, &&types_0x##h##1, &&types_0x##h##2, &&types_0x##h##3, &&types_0x##h##4, &&types_0x##h##5, \
      &&types_0x##h##6, &&types_0x##h##7, &&types_0x##h##8, &&types_0x##h##9, &&types_0x##h##A,               \
      &&types_0x##h##B, &&types_0x##h##C, &&types_0x##h##D, &&types_0x##h##E, &&types_0x##h##F
  static const void* const type_labels[] = {
      TYPE_LABELS_16(0), TYPE_LABELS_16(1), TYPE_LABELS_16(2), TYPE_LABELS_16(3),
      TYPE_LABELS_16(4), TYPE_LABELS_16(5), TYPE_LABELS_16(6), TYPE_LABELS_16(7),
      TYPE_LABELS_16(8), TYPE_LABELS_16(9), TYPE_LABELS_16(A), TYPE_LABELS_16(B),
      TYPE_LABELS_16(C), TYPE_LABELS_16(D), TYPE_LABELS_16(E), TYPE_LABELS_16(F),
  };
  static_assert(std::size(type_labels) == 256);
#undef TYPE_LABELS_16

  // The labels of every opcode byte, and of the variable form's opcode
  // numbers (2OP 0 to 31, VAR 32 to 63) when it has two operands (in a and
  // b) and any other number (in op), filled from the opcode map for the
  // story's version: each row's loop entry names its labels. What no row
  // names, and every row run by its routine, goes to the labels that call the
  // routine tables. They are filled at fill_labels, after the loop, where
  // the filling cannot cost the loop registers.
  static const void* labels[256];
  static const void* pair_opcodes[64];
  static const void* var_opcodes[64];
  static int labels_version = -1;
  // The loop dispatches and branches through copies of its tables of labels
  // and of the branch tables in its own frame, which it reaches without a
  // register for a table's address.
  const void* jump[256];
  const void* jump_types[256];
  const void* jump_pairs[64];
  const void* jump_vars[64];
  std::size_t steps_if_true_0[256], steps_if_false_0[256], steps_if_true_3[256], steps_if_false_3[256];
  if (labels_version != story_version) [[unlikely]] goto fill_labels;
labels_filled:
  std::memcpy(jump, labels, sizeof jump);
  std::memcpy(jump_types, type_labels, sizeof jump_types);
  std::memcpy(jump_pairs, pair_opcodes, sizeof jump_pairs);
  std::memcpy(jump_vars, var_opcodes, sizeof jump_vars);
  std::memcpy(steps_if_true_0, branch_if_true_0.data(), sizeof steps_if_true_0);
  std::memcpy(steps_if_false_0, branch_if_false_0.data(), sizeof steps_if_false_0);
  std::memcpy(steps_if_true_3, branch_if_true_3.data(), sizeof steps_if_true_3);
  std::memcpy(steps_if_false_3, branch_if_false_3.data(), sizeof steps_if_false_3);
  if (!frame_in_view(fp)) [[unlikely]] goto step_frames;
  LOAD_IP();
  DISPATCH();

// A frame the loop does not view: its instructions one at a time through the
// routines, until a return leaves it (pc and sp are written back).
step_frames: RARE;
  do {
    COUNT_INSTRUCTION();
    step_by_routines();
    if (running_flag != 1 || quit_flag != 0) [[unlikely]] return interrupt_result;
  } while (!frame_in_view(fp));
  view_frame(view);
  LOAD_IP();
  DISPATCH();

change_page:
  if (off - long_branch < 1024) [[unlikely]] {
    off -= long_branch;
    goto branch_taken;
  }
  {
    // A page the cache holds needs no write-back; any other is loaded
    // through LOAD_IP, with pc and sp in place for its fatal ends.
    std::uint32_t p_ = (code_page << 9) + std::uint32_t(off);
    if (const zbyte* data = change_to_cached_code_page(p_ >> 9)) [[likely]] {
      code = data;
      off = p_ & 511;
      DISPATCH();
    }
  }
  WRITE_BACK();
  LOAD_IP();
  DISPATCH();

after_routine:
  if (running_flag != 1 || quit_flag != 0) [[unlikely]] return interrupt_result;
  view.top = eval_stack + sp;
  {
    unsigned f = fp;
    if (!frame_in_view(f)) [[unlikely]] goto step_frames;
    view_frame_at(view, f);
  }
  LOAD_IP();
  DISPATCH();

// ---- Long form: two operands, each a small constant (c) or a variable (v).
// The simplest and most frequent opcodes are executed right after their
// operands (FUSED: body is the opcode's work); the others go on at op2_n.
#define LONG_OPERANDS(n, then)                                  \
  long_cc_##n : a = code[off + 1];                              \
  b = code[off + 2];                                            \
  then;                                                         \
  long_cv_##n : a = code[off + 1];                              \
  b = operand_variable(code[off + 2], view, off);               \
  then;                                                         \
  long_vc_##n : a = operand_variable(code[off + 1], view, off); \
  b = code[off + 2];                                            \
  then;                                                         \
  long_vv_##n : a = operand_variable(code[off + 1], view, off); \
  b = operand_variable(code[off + 2], view, off);               \
  then;
#define LONG_FORM(e) LONG_OPERANDS(e, off += 3; goto op2_##e)
#define FUSED(e, body) LONG_OPERANDS(e, body(3)) op2_##e : body(0);
  // One line per entry, so that a profiler tells them apart.
  LONG_OPERANDS(by_routine, number = code[off] & 0x1F; off += 3; goto op2_by_routine)
  FUSED(je, OP_JE)
  FUSED(jl, OP_JL)
  FUSED(jg, OP_JG)
  LONG_FORM(dec_chk)
  LONG_FORM(inc_chk)
  LONG_FORM(jin)
  FUSED(test, OP_TEST)
  FUSED(or_, OP_OR)
  FUSED(and_, OP_AND)
  LONG_FORM(test_attr)
  LONG_FORM(set_attr)
  LONG_FORM(clear_attr)
  LONG_FORM(store)
  LONG_FORM(loadw)
  LONG_FORM(loadb)
  LONG_FORM(get_prop)
  LONG_FORM(get_prop_addr)
  FUSED(add, OP_ADD)
  FUSED(sub, OP_SUB)
  FUSED(mul, OP_MUL)
  LONG_FORM(div)
  LONG_FORM(mod)
  LONG_FORM(call_s)
  LONG_FORM(call_n)
#undef LONG_OPERANDS
#undef LONG_FORM
#undef FUSED
#undef OP_JE
#undef OP_JL
#undef OP_JG
#undef OP_TEST
#undef OP_OR
#undef OP_AND
#undef OP_ADD
#undef OP_SUB
#undef OP_MUL

// ---- Short form with one operand: a large constant (l), a small constant
// (s) or a variable (v).
// Each form goes on at op1_e; the most frequent form of a few opcodes runs
// their work right after its operand (then_l, then_s, then_v).
#define SHORT_FORM_THEN(e, note, then_l, then_s, then_v)        \
  short_l_##e : a = code_word(code + off + 1);                  \
  note;                                                         \
  off += 3;                                                     \
  then_l;                                                       \
  short_s_##e : a = code[off + 1];                              \
  note;                                                         \
  off += 2;                                                     \
  then_s;                                                       \
  short_v_##e : a = operand_variable(code[off + 1], view, off); \
  note;                                                         \
  off += 2;                                                     \
  then_v;
#define SHORT_FORM(e, note) SHORT_FORM_THEN(e, note, goto op1_##e, goto op1_##e, goto op1_##e)
#define OP1_JZ BRANCH(jz_condition(a))
#define OP1_INC                                                                \
  do {                                                                         \
    if (!is_variable_number(a)) goto op1_fallback_inc;                         \
    write_variable(a, inc_value(read_variable(a, view, off)), view, off);      \
    NEXT();                                                                    \
  } while (0)
#define OP1_JUMP JUMP_BY(std::int16_t(a))
  SHORT_FORM(by_routine, number = code[off] & 0x0F)
  SHORT_FORM_THEN(jz, , goto op1_jz, goto op1_jz, OP1_JZ) SHORT_FORM(get_sibling, ) SHORT_FORM(get_child, )
  SHORT_FORM(get_parent, ) SHORT_FORM(get_prop_len, ) SHORT_FORM_THEN(inc, , goto op1_inc, OP1_INC, goto op1_inc)
  SHORT_FORM(dec, ) SHORT_FORM(call_s, ) SHORT_FORM(call_n, ) SHORT_FORM(ret, )
  SHORT_FORM_THEN(jump, , OP1_JUMP, goto op1_jump, goto op1_jump) SHORT_FORM(load, ) SHORT_FORM(not_, )
#undef SHORT_FORM
#undef SHORT_FORM_THEN

// ---- Variable form: a type byte (two for call_vs2 and call_vn2), then the
// operands.
var_form: FREQUENT;
  number = code[off] & 0x3F;
  goto* jump_types[code[off + 1]];
// Two operands go to a and b only (the opcodes that want them in op put
// them there, see pair_to_op).
#define TYPES(t)                                         \
  types_##t : off += 2;                                  \
  if (type_count(t) == 2) {                              \
    a = fixed_operand<((t) >> 6) & 3>(code, off, view);  \
    b = fixed_operand<((t) >> 4) & 3>(code, off, view);  \
    goto* jump_pairs[number];                            \
  }                                                      \
  fixed_operands<t>(code, off, op, view);                \
  count = type_count(t);                                 \
  goto* jump_vars[number];
#define TYPES_16(h)                                                                                 \
  TYPES(0x##h##0) TYPES(0x##h##1) TYPES(0x##h##2) TYPES(0x##h##3) TYPES(0x##h##4) TYPES(0x##h##5)   \
  TYPES(0x##h##6) TYPES(0x##h##7) TYPES(0x##h##8) TYPES(0x##h##9) TYPES(0x##h##A) TYPES(0x##h##B)   \
  TYPES(0x##h##C) TYPES(0x##h##D) TYPES(0x##h##E) TYPES(0x##h##F)
  TYPES_16(0) TYPES_16(1) TYPES_16(2) TYPES_16(3) TYPES_16(4) TYPES_16(5) TYPES_16(6) TYPES_16(7)
  TYPES_16(8) TYPES_16(9) TYPES_16(A) TYPES_16(B) TYPES_16(C) TYPES_16(D) TYPES_16(E) TYPES_16(F)
#undef TYPES
#undef TYPES_16

// Some opcodes of the variable form with the operand types a compiler gives
// them most often are read at once, anything else through var_form: loadw,
// loadb, call_2s and call_2n with a large constant and a variable (an array
// and an index, a routine and its argument), the comparisons and arithmetic
// with a variable and a large constant, storew with an array and two
// variables; and below, je with a variable and two small constants, sub with
// a large and a small constant, call_vs and call_vn with a routine, a
// variable and a small constant, push with a variable, pull into a variable
// named by a small constant.
// loadw, run right after the operands of its most frequent form as well.
#define OP2_LOADW                                 \
  do {                                            \
    zword value_w;                                \
    if (loadw_fast(a, b, value_w, view.word_limit)) [[likely]] STORE(value_w); \
    WRITE_BACK();                                 \
    STORE(loadw_slow(a, b));                      \
  } while (0)
#define VAR2_LV_THEN(e, then)                   \
  var2_lv_##e : if (code[off + 1] != 0x2F) goto var_form; \
  a = code_word(code + off + 2);                \
  off += 4;                                     \
  b = operand_variable(code[off], view, off);   \
  off++;                                        \
  then;
#define VAR2_LV(e) VAR2_LV_THEN(e, goto op2_##e)
#define VAR2_VL_ELSE(e, other)                          \
  var2_vl_##e : if (code[off + 1] != 0x8F) goto other;  \
  a = operand_variable(code[off + 2], view, off);       \
  b = code_word(code + off + 3);                        \
  off += 5;                                             \
  goto op2_##e;
#define VAR2_VL(e) VAR2_VL_ELSE(e, var_form)
  VAR2_VL_ELSE(je, var3_vss_je) VAR2_VL(jl) VAR2_VL(jg) VAR2_VL(or_) VAR2_VL(and_) VAR2_LV_THEN(loadw, OP2_LOADW) VAR2_LV(loadb) VAR2_VL(add)
  VAR2_VL_ELSE(sub, var2_ls_sub) VAR2_VL(mul) VAR2_VL(div) VAR2_VL(mod) VAR2_LV(call_s) VAR2_LV(call_n)
#undef VAR2_LV
#undef VAR2_LV_THEN
#undef VAR2_VL
#undef VAR2_VL_ELSE
// je with a variable and two small constants, or three variables, as well.
var3_vss_je:
  if (code[off + 1] != 0x97) goto var3_vvv_je;
  {
    zword x = operand_variable(code[off + 2], view, off + 2);
    bool equal = je_condition(x, code[off + 3], code[off + 4]);
    off += 5;
    BRANCH(equal);
  }
var3_vvv_je:
  if (code[off + 1] != 0xAB) goto var_form;
  {
    zword x = operand_variable(code[off + 2], view, off + 2);
    zword y = operand_variable(code[off + 3], view, off + 3);
    zword z = operand_variable(code[off + 4], view, off + 4);
    off += 5;
    BRANCH(je_condition(x, y, z));
  }
// sub with a large and a small constant as well.
var2_ls_sub:
  if (code[off + 1] != 0x1F) goto var_form;
  a = code_word(code + off + 2);
  b = code[off + 4];
  off += 5;
  goto op2_sub;
var_storew_lvv:
  if (code[off + 1] != 0x2B) goto var_form;
  a = code_word(code + off + 2);
  off += 4;
  b = operand_variable(code[off], view, off);
  off++;
  {
    zword value = operand_variable(code[off], view, off);
    off++;
    if (storew_fast(a, b, value, view.word_limit)) [[likely]] NEXT();
    op[0] = a;
    op[1] = b;
    op[2] = value;
    op[3] = 0;
    CALL_ROUTINE(z_storew, 3);
  }

// call_vs and call_vn with a routine, a variable and a small constant; and
// call_vs with a routine, a variable and a variable or a large constant.
#define VAR_CALL_3(e, types, other, type, third, length)                                        \
  var_##e : if (code[off + 1] != (types)) goto other;                                            \
  {                                                                                               \
    const zword operands[3] = {code_word(code + off + 2), operand_variable(code[off + 4], view, off + 4), \
                               third};                                                            \
    off += (length);                                                                              \
    CALL_WITH(operands[0], 3, type, operands,                                                     \
              (op[0] = operands[0], op[1] = operands[1], op[2] = operands[2], op[3] = 0, op));    \
  }
  VAR_CALL_3(call_s_lvs, 0x27, var_call_s_lvv, call_store, code[off + 5], 6)
  VAR_CALL_3(call_s_lvv, 0x2B, var_call_s_lvl, call_store, operand_variable(code[off + 5], view, off + 5), 6)
  VAR_CALL_3(call_s_lvl, 0x23, var_form, call_store, code_word(code + off + 5), 7)
  VAR_CALL_3(call_n_lvs, 0x27, var_form, call_discard, code[off + 5], 6)
#undef VAR_CALL_3

// pull into a variable named by a small constant.
var_pull_s:
  if (code[off + 1] != 0x7F) goto var_form;
  {
    const zbyte n = code[off + 2];
    off += 3;
    zword value = loop_pop(view, off);
    write_variable(n, value, view, off);
  }
  NEXT();

// push with a variable, its most frequent form.
var_push_v:
  if (code[off + 1] != 0xBF) goto var_form;
  {
    zword value = operand_variable(code[off + 2], view, off + 2);
    off += 3;
    loop_push(value, view, off);
  }
  NEXT();

pair_to_op: RARE;
  op[0] = a;
  op[1] = b;
  op[2] = op[3] = 0;
  count = 2;
  goto* jump_vars[number];

var_form8: RARE;
  number = code[off] & 0x3F;
  for (zword& o : op) o = 0;
  WRITE_BACK();  // a variable operand may pop the stack
  off += std::uint32_t(typed_operands(code + off + 3, code_word(code + off + 1), 8, op, count) - (code + off));
  view.top = eval_stack + sp;
  goto* jump_vars[number];

// ---- Two-operand opcodes, operands in a and b.
op2_dec_chk:  // dec_chk
  if (!is_variable_number(a)) goto op2_fallback_dec_chk;
  {
    zword value = dec_value(read_variable(a, view, off));
    write_variable(a, value, view, off);
    BRANCH(dec_chk_condition(value, b));
  }
op2_inc_chk:  // inc_chk
  if (!is_variable_number(a)) goto op2_fallback_inc_chk;
  {
    zword value = inc_value(read_variable(a, view, off));
    write_variable(a, value, view, off);
    BRANCH(inc_chk_condition(value, b));
  }
// The object and property opcodes: object 0 and anything outside resident
// memory go to their routines, which report them.
op2_jin:  // jin
  {
    bool in;
    if (!jin_fast(a, b, objects, in)) [[unlikely]] goto op2_fallback_jin;
    BRANCH(in);
  }
op2_test_attr:  // test_attr
  {
    bool set;
    if (!test_attr_fast(a, b, objects, set)) [[unlikely]] goto op2_fallback_test_attr;
    BRANCH(set);
  }
op2_set_attr:  // set_attr
  if (!set_attr_fast(a, b, objects)) [[unlikely]] goto op2_fallback_set_attr;
  NEXT();
op2_clear_attr:  // clear_attr
  if (!clear_attr_fast(a, b, objects)) [[unlikely]] goto op2_fallback_clear_attr;
  NEXT();
op2_get_prop:  // get_prop
  {
    zword value;
    if (!get_prop_fast(a, b, objects, value)) [[unlikely]] goto op2_fallback_get_prop;
    STORE(value);
  }
op2_get_prop_addr:  // get_prop_addr
  {
    zword value;
    if (!get_prop_addr_fast(a, b, objects, value)) [[unlikely]] goto op2_fallback_get_prop_addr;
    STORE(value);
  }
op2_store:  // store
  if (!is_variable_number(a)) goto op2_fallback_store;
  write_variable(a, b, view, off);
  NEXT();
op2_loadw: FREQUENT;
  OP2_LOADW;
#undef OP2_LOADW
op2_loadb: FREQUENT;
  {
    zword value;
    if (loadb_fast(a, b, value)) [[likely]] STORE(value);
    WRITE_BACK();
    STORE(loadb_slow(a, b));
  }
op2_div:  // div
  if (b == 0) goto op2_fallback_div;
  STORE(div_result(a, b));
op2_mod:  // mod
  if (b == 0) goto op2_fallback_mod;
  STORE(mod_result(a, b));
op2_call_s:
  {
    const zword operands[2] = {a, b};
    CALL_WITH(a, 2, call_store, operands, (op[1] = b, op));
  }
op2_call_n:
  {
    const zword operands[2] = {a, b};
    CALL_WITH(a, 2, call_discard, operands, (op[1] = b, op));
  }

// The two-operand opcodes executed by their routines, the routine of number
// from the table; and the cases the loop's entries leave to their opcode's
// routine.
op2_by_routine:
  op[0] = a;
  op[1] = b;
  CALL_ROUTINE(var_table[number], 2);
#define OP2_FALLBACK(e)      \
  op2_fallback_##e : RARE;   \
  op[0] = a;                 \
  op[1] = b;                 \
  CALL_ROUTINE(z_##e, 2);
  OP2_FALLBACK(dec_chk) OP2_FALLBACK(inc_chk) OP2_FALLBACK(jin) OP2_FALLBACK(test_attr) OP2_FALLBACK(set_attr)
  OP2_FALLBACK(clear_attr) OP2_FALLBACK(store) OP2_FALLBACK(get_prop) OP2_FALLBACK(get_prop_addr)
  OP2_FALLBACK(div) OP2_FALLBACK(mod)
#undef OP2_FALLBACK

// ---- One-operand opcodes, operand in a.
op1_jz: FREQUENT;  // jz
  OP1_JZ;
// get_sibling and get_child: store the link, branch when there is one.
#define STORE_LINK_AND_BRANCH(kind, routine)                             \
  {                                                                      \
    zword link;                                                          \
    if (!object_link_fast(a, kind, objects, link)) [[unlikely]] goto routine; \
    store_variable(code[off], link, view, off);                          \
    off++;                                                               \
    BRANCH(link != 0);                                                   \
  }
op1_get_sibling:  // get_sibling
  STORE_LINK_AND_BRANCH(link_sibling, op1_fallback_get_sibling)
op1_get_child:  // get_child
  STORE_LINK_AND_BRANCH(link_child, op1_fallback_get_child)
#undef STORE_LINK_AND_BRANCH
op1_get_parent:  // get_parent
  {
    zword link;
    if (!object_link_fast(a, link_parent, objects, link)) [[unlikely]] goto op1_fallback_get_parent;
    STORE(link);
  }
op1_get_prop_len:  // get_prop_len
  {
    zword length;
    if (!get_prop_len_fast(a, objects, length)) [[unlikely]] goto op1_fallback_get_prop_len;
    STORE(length);
  }
op1_inc: FREQUENT;  // inc
  OP1_INC;
op1_dec:  // dec
  if (!is_variable_number(a)) goto op1_fallback_dec;
  write_variable(a, dec_value(read_variable(a, view, off)), view, off);
  NEXT();
op1_call_s:  // call_1s
  CALL_WITH(a, 1, call_store, op, op);
op1_call_n:
  CALL_WITH(a, 1, call_discard, op, op);
op1_ret: FREQUENT;  // ret
  goto do_return;
op1_jump: FREQUENT;  // jump
  OP1_JUMP;
#undef OP1_JZ
#undef OP1_INC
#undef OP1_JUMP
op1_load:  // load
  if (!is_variable_number(a)) goto op1_fallback_load;
  STORE(read_variable(a, view, off));
op1_not_:
  STORE(not_result(a));

op1_by_routine:
  op[0] = a;
  CALL_ROUTINE(op1_table[number], 1);
#define OP1_FALLBACK(e)      \
  op1_fallback_##e : RARE;   \
  op[0] = a;                 \
  CALL_ROUTINE(z_##e, 1);
  OP1_FALLBACK(get_sibling) OP1_FALLBACK(get_child) OP1_FALLBACK(get_parent) OP1_FALLBACK(get_prop_len)
  OP1_FALLBACK(inc) OP1_FALLBACK(dec) OP1_FALLBACK(load)
#undef OP1_FALLBACK

// ---- Zero-operand opcodes.
op0_rtrue: FREQUENT;  // rtrue
  off++;
  a = 1;
  goto do_return;
op0_rfalse: FREQUENT;  // rfalse
  off++;
  a = 0;
  goto do_return;
op0_nop:  // nop
  off++;
  NEXT();
op0_ret_popped:  // ret_popped
  off++;
  a = loop_pop(view, off);
  goto do_return;
op0_pop:  // pop
  off++;
  loop_pop(view, off);
  NEXT();
op0_catch_:
  off++;
  STORE(frame_count);
op0_branch_always:  // branch always
  off++;
  BRANCH(true);
op0_by_routine:
  number = code[off] & 0x0F;
  off++;
  CALL_ROUTINE(op0_table[number], 0);

// ---- Variable-operand opcodes, operands in op, count of them in count.
var_je:
  BRANCH(je_condition(op, count));
var_call_s:
  CALL_WITH(op[0], count, call_store, op, op);
var_call_n:
  CALL_WITH(op[0], count, call_discard, op, op);
var_storew:
  if (!storew_fast(op[0], op[1], op[2], view.word_limit)) [[unlikely]] CALL_ROUTINE(z_storew, count);
  NEXT();
var_storeb:
  if (!storeb_fast(op[0], op[1], op[2])) [[unlikely]] CALL_ROUTINE(z_storeb, count);
  NEXT();
var_push:
  loop_push(op[0], view, off);
  NEXT();
var_pull:
  if (!is_variable_number(op[0])) CALL_ROUTINE(z_pull, count);
  {
    zword value = loop_pop(view, off);
    write_variable(op[0], value, view, off);
  }
  NEXT();
var_not:
  STORE(not_result(op[0]));
var_routine:
  CALL_ROUTINE(var_table[number], count);

// ---- A taken branch of the two-byte form, or a return (BRANCH).
branch_taken:
  {
    zbyte first = code[off];
    std::uint32_t offset;
    if (first & 0x40) {
      offset = first & 0x3F;
      off += 1;
    } else {
      unsigned raw = ((first & 0x3Fu) << 8) | code[off + 1];
      offset = std::uint32_t(std::int32_t(raw ^ 0x2000u) - 0x2000);
      off += 2;
    }
    if (offset > 1) [[likely]] JUMP_BY(offset);
    a = zword(offset);
    goto do_return;
  }

// ---- Returns.
// A return with the value a: the work of leave_routine.
do_return: FREQUENT;
  {
    frame_exit exit;
    frame_fault fault = read_frame_exit_at(view.locals, fp, exit);
    if (fault != frame_fault::none) [[unlikely]] {
      WRITE_BACK();
      frame_fault_end(fault);
    }
    unsigned type = exit.type;
    std::uint32_t back = exit.back;
    view.top = view.locals + 5;  // eval_stack + exit.top
    fp = exit.caller;
    frame_count--;
    if (type == call_interrupt) [[unlikely]] {
      pc = back;
      sp = zword(exit.top);
      running_flag = 0;
      interrupt_result = a;
      return interrupt_result;
    }
    // The loop runs only in frames it views, at fp 14 or above, and a valid
    // caller's frame lies above the current one: the caller is in view too.
    view_frame_at(view, exit.caller);
    if ((back >> 9) != code_page) [[unlikely]] {
      const zbyte* data = change_to_cached_code_page(back >> 9);
      if (!data) {
        pc = back;  // for the fatal ends of the page switch
        switch_code_page(back >> 9);
        data = code_data;
      }
      code = data;
    }
    off = back & 511;
    if (type == call_store) STORE(a);
  }
  NEXT();

// ---- The tables of labels, filled once a version (see above).
fill_labels: RARE;
// The labels of entry e for 2OP or 1OP opcode n.
#define LONG_AT(n, e)                                                                                 \
  (labels[n] = &&long_cc_##e, labels[0x20 + (n)] = &&long_cv_##e, labels[0x40 + (n)] = &&long_vc_##e, \
   labels[0x60 + (n)] = &&long_vv_##e, pair_opcodes[n] = &&op2_##e)
#define SHORT_AT(n, e) \
  (labels[0x80 + (n)] = &&short_l_##e, labels[0x90 + (n)] = &&short_s_##e, labels[0xA0 + (n)] = &&short_v_##e)
#define VAR2_AT(n, e) (labels[0xC0 + (n)] = &&e)
  for (unsigned n = 0; n < 32; n++) {
    LONG_AT(n, by_routine);
    labels[0xC0 + n] = labels[0xE0 + n] = &&var_form;
    pair_opcodes[32 + n] = &&pair_to_op;
    var_opcodes[n] = var_opcodes[32 + n] = &&var_routine;
  }
  for (unsigned n = 0; n < 16; n++) {
    SHORT_AT(n, by_routine);
    labels[0xB0 + n] = &&op0_by_routine;
  }
  for (const opcode_row& row : opcode_map) {
    if (!in_version(row, story_version)) continue;
    const unsigned n = row.number;
    if (row.form == var && (row.shape & two_type_bytes)) labels[0xE0 + n] = &&var_form8;
    if (row.entry == loop::by_routine) continue;
    bool found = true;
    switch (row.form) {
      case op2:
        switch (row.entry) {
          case loop::je: LONG_AT(n, je), VAR2_AT(n, var2_vl_je), var_opcodes[n] = &&var_je; break;
          case loop::jl: LONG_AT(n, jl), VAR2_AT(n, var2_vl_jl); break;
          case loop::jg: LONG_AT(n, jg), VAR2_AT(n, var2_vl_jg); break;
          case loop::dec_chk: LONG_AT(n, dec_chk); break;
          case loop::inc_chk: LONG_AT(n, inc_chk); break;
          case loop::jin: LONG_AT(n, jin); break;
          case loop::test: LONG_AT(n, test); break;
          case loop::or_: LONG_AT(n, or_), VAR2_AT(n, var2_vl_or_); break;
          case loop::and_: LONG_AT(n, and_), VAR2_AT(n, var2_vl_and_); break;
          case loop::test_attr: LONG_AT(n, test_attr); break;
          case loop::set_attr: LONG_AT(n, set_attr); break;
          case loop::clear_attr: LONG_AT(n, clear_attr); break;
          case loop::store: LONG_AT(n, store); break;
          case loop::loadw: LONG_AT(n, loadw), VAR2_AT(n, var2_lv_loadw); break;
          case loop::loadb: LONG_AT(n, loadb), VAR2_AT(n, var2_lv_loadb); break;
          case loop::get_prop: LONG_AT(n, get_prop); break;
          case loop::get_prop_addr: LONG_AT(n, get_prop_addr); break;
          case loop::add: LONG_AT(n, add), VAR2_AT(n, var2_vl_add); break;
          case loop::sub: LONG_AT(n, sub), VAR2_AT(n, var2_vl_sub); break;
          case loop::mul: LONG_AT(n, mul), VAR2_AT(n, var2_vl_mul); break;
          case loop::div: LONG_AT(n, div), VAR2_AT(n, var2_vl_div); break;
          case loop::mod: LONG_AT(n, mod), VAR2_AT(n, var2_vl_mod); break;
          case loop::call_s: LONG_AT(n, call_s), VAR2_AT(n, var2_lv_call_s), var_opcodes[n] = &&var_call_s; break;
          case loop::call_n: LONG_AT(n, call_n), VAR2_AT(n, var2_lv_call_n), var_opcodes[n] = &&var_call_n; break;
          default: found = false;
        }
        break;
      case op1:
        switch (row.entry) {
          case loop::jz: SHORT_AT(n, jz); break;
          case loop::get_sibling: SHORT_AT(n, get_sibling); break;
          case loop::get_child: SHORT_AT(n, get_child); break;
          case loop::get_parent: SHORT_AT(n, get_parent); break;
          case loop::get_prop_len: SHORT_AT(n, get_prop_len); break;
          case loop::inc: SHORT_AT(n, inc); break;
          case loop::dec: SHORT_AT(n, dec); break;
          case loop::call_s: SHORT_AT(n, call_s); break;
          case loop::call_n: SHORT_AT(n, call_n); break;
          case loop::ret: SHORT_AT(n, ret); break;
          case loop::jump: SHORT_AT(n, jump); break;
          case loop::load: SHORT_AT(n, load); break;
          case loop::not_: SHORT_AT(n, not_); break;
          default: found = false;
        }
        break;
      case op0:
        switch (row.entry) {
          case loop::rtrue: labels[0xB0 + n] = &&op0_rtrue; break;
          case loop::rfalse: labels[0xB0 + n] = &&op0_rfalse; break;
          case loop::nop: labels[0xB0 + n] = &&op0_nop; break;
          case loop::ret_popped: labels[0xB0 + n] = &&op0_ret_popped; break;
          case loop::pop: labels[0xB0 + n] = &&op0_pop; break;
          case loop::catch_: labels[0xB0 + n] = &&op0_catch_; break;
          case loop::branch_always: labels[0xB0 + n] = &&op0_branch_always; break;
          default: found = false;
        }
        break;
      case var:
        switch (row.entry) {
          // With two operands (in a and b) a call is the two-operand call's.
          case loop::call_s:
            var_opcodes[32 + n] = &&var_call_s;
            pair_opcodes[32 + n] = &&op2_call_s;
            if (!(row.shape & two_type_bytes)) labels[0xE0 + n] = &&var_call_s_lvs;
            break;
          case loop::call_n:
            var_opcodes[32 + n] = &&var_call_n;
            pair_opcodes[32 + n] = &&op2_call_n;
            if (!(row.shape & two_type_bytes)) labels[0xE0 + n] = &&var_call_n_lvs;
            break;
          case loop::storew: var_opcodes[32 + n] = &&var_storew, labels[0xE0 + n] = &&var_storew_lvv; break;
          case loop::storeb: var_opcodes[32 + n] = &&var_storeb; break;
          case loop::push: var_opcodes[32 + n] = &&var_push, labels[0xE0 + n] = &&var_push_v; break;
          case loop::pull: var_opcodes[32 + n] = &&var_pull, labels[0xE0 + n] = &&var_pull_s; break;
          case loop::not_: var_opcodes[32 + n] = &&var_not; break;
          default: found = false;
        }
        break;
      case ext: found = false; break;
    }
    if (!found) fatal_error("interpret(): The opcode map names a loop entry the loop has not for its form");
  }
#undef LONG_AT
#undef SHORT_AT
#undef VAR2_AT
  labels_version = story_version;
  goto labels_filled;

#undef WRITE_BACK
#undef LOAD_IP
#undef DISPATCH
#undef NEXT
#undef CALL_ROUTINE
#undef STORE
#undef STORE_AFTER
#undef BRANCH
#undef BRANCH_AFTER
#undef JUMP_BY
#undef CALL_WITH
#undef FREQUENT
#undef RARE
}

#undef COUNT_INSTRUCTION
