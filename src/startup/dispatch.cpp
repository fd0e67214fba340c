// The fetch-decode-execute loop, the opcode map and the dispatch tables. The
// opcode map has a row per opcode; the routine tables, one per form, are
// built from it for the story's version. The loop reaches every opcode byte
// (and every type byte of the variable form) through a table of labels of
// its own, chosen by version when the loop starts, so that it never looks at
// the version per instruction. The frequent opcodes are run in the loop,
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

// The value of a variable operand: variable 0 pops the stack.
[[gnu::always_inline]] inline zword variable_value(zbyte n) {
  if (unsigned(n) - 1 < 15) return local_slot(n);
  if (n == 0) return pop_stack();
  unsigned addr = global_address(n);
  return zword((resident_memory[addr] << 8) | resident_memory[addr + 1]);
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
inline const zbyte* instruction_bytes() { return reinterpret_cast<const zbyte*>(code_origin + pc); }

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
constexpr bool in_loop = true;
constexpr bool by_routine = false;

// Every opcode: form, number, versions, name, shape, routine, and whether
// the loop runs it inline.
constexpr opcode_row opcode_map[] = {
    {op2, 1, 1, 8, "je", br, z_je, in_loop},
    {op2, 2, 1, 8, "jl", br, z_jl, in_loop},
    {op2, 3, 1, 8, "jg", br, z_jg, in_loop},
    {op2, 4, 1, 8, "dec_chk", br, z_dec_chk, in_loop},
    {op2, 5, 1, 8, "inc_chk", br, z_inc_chk, in_loop},
    {op2, 6, 1, 8, "jin", br, z_jin, in_loop},
    {op2, 7, 1, 8, "test", br, z_test, in_loop},
    {op2, 8, 1, 8, "or", st, z_or, in_loop},
    {op2, 9, 1, 8, "and", st, z_and, in_loop},
    {op2, 10, 1, 8, "test_attr", br, z_test_attr, in_loop},
    {op2, 11, 1, 8, "set_attr", none, z_set_attr, in_loop},
    {op2, 12, 1, 8, "clear_attr", none, z_clear_attr, in_loop},
    {op2, 13, 1, 8, "store", none, z_store, in_loop},
    {op2, 14, 1, 8, "insert_obj", none, z_insert_obj, by_routine},
    {op2, 15, 1, 8, "loadw", st, z_loadw, in_loop},
    {op2, 16, 1, 8, "loadb", st, z_loadb, in_loop},
    {op2, 17, 1, 8, "get_prop", st, z_get_prop, in_loop},
    {op2, 18, 1, 8, "get_prop_addr", st, z_get_prop_addr, in_loop},
    {op2, 19, 1, 8, "get_next_prop", st, z_get_next_prop, by_routine},
    {op2, 20, 1, 8, "add", st, z_add, in_loop},
    {op2, 21, 1, 8, "sub", st, z_sub, in_loop},
    {op2, 22, 1, 8, "mul", st, z_mul, in_loop},
    {op2, 23, 1, 8, "div", st, z_div, in_loop},
    {op2, 24, 1, 8, "mod", st, z_mod, in_loop},
    {op2, 25, 1, 8, "call_2s", st, z_call_2s, in_loop},
    {op2, 26, 1, 8, "call_2n", none, z_call_2n, in_loop},
    {op2, 27, 1, 8, "set_colour", none, z_set_colour, by_routine},
    {op2, 28, 1, 8, "throw", none, z_throw, by_routine},

    {op1, 0, 1, 8, "jz", br, z_jz, in_loop},
    {op1, 1, 1, 8, "get_sibling", sb, z_get_sibling, in_loop},
    {op1, 2, 1, 8, "get_child", sb, z_get_child, in_loop},
    {op1, 3, 1, 8, "get_parent", st, z_get_parent, in_loop},
    {op1, 4, 1, 8, "get_prop_len", st, z_get_prop_len, in_loop},
    {op1, 5, 1, 8, "inc", none, z_inc, in_loop},
    {op1, 6, 1, 8, "dec", none, z_dec, in_loop},
    {op1, 7, 1, 8, "print_addr", none, z_print_addr, by_routine},
    {op1, 8, 1, 8, "call_1s", st, z_call_1s, in_loop},
    {op1, 9, 1, 8, "remove_obj", none, z_remove_obj, by_routine},
    {op1, 10, 1, 8, "print_obj", none, z_print_obj, by_routine},
    {op1, 11, 1, 8, "ret", none, z_ret, in_loop},
    {op1, 12, 1, 8, "jump", none, z_jump, in_loop},
    {op1, 13, 1, 8, "print_paddr", none, z_print_paddr, by_routine},
    {op1, 14, 1, 8, "load", st, z_load, in_loop},
    {op1, 15, 1, 4, "not", st, z_not, in_loop},
    {op1, 15, 5, 8, "call_1n", none, z_call_1n, in_loop},

    {op0, 0, 1, 8, "rtrue", none, z_rtrue, in_loop},
    {op0, 1, 1, 8, "rfalse", none, z_rfalse, in_loop},
    {op0, 2, 1, 8, "print", none, z_print, by_routine},
    {op0, 3, 1, 8, "print_ret", none, z_print_ret, by_routine},
    {op0, 4, 1, 8, "nop", none, z_nop, in_loop},
    {op0, 5, 1, 8, "save", none, z_save, by_routine},
    {op0, 6, 1, 8, "restore", none, z_restore, by_routine},
    {op0, 7, 1, 8, "restart", none, z_restart, by_routine},
    {op0, 8, 1, 8, "ret_popped", none, z_ret_popped, in_loop},
    {op0, 9, 1, 4, "pop", none, z_pop, in_loop},
    {op0, 9, 5, 8, "catch", st, z_catch, in_loop},
    {op0, 10, 1, 8, "quit", none, z_quit, by_routine},
    {op0, 11, 1, 8, "new_line", none, z_new_line, by_routine},
    {op0, 12, 1, 8, "show_status", none, z_show_status, by_routine},
    {op0, 13, 1, 8, "verify", br, z_verify, by_routine},
    {op0, 14, 5, 8, "extended", none, extended, by_routine},
    {op0, 15, 1, 8, "piracy", br, z_piracy, in_loop},

    {var, 0, 1, 8, "call_vs", st, z_call_vs, in_loop},
    {var, 1, 1, 8, "storew", none, z_storew, in_loop},
    {var, 2, 1, 8, "storeb", none, z_storeb, in_loop},
    {var, 3, 1, 8, "put_prop", none, z_put_prop, by_routine},
    {var, 4, 1, 8, "read", none, z_read, by_routine},
    {var, 5, 1, 8, "print_char", none, z_print_char, by_routine},
    {var, 6, 1, 8, "print_num", none, z_print_num, by_routine},
    {var, 7, 1, 8, "random", st, z_random, by_routine},
    {var, 8, 1, 8, "push", none, z_push, in_loop},
    {var, 9, 1, 8, "pull", none, z_pull, in_loop},
    {var, 10, 1, 8, "split_window", none, z_split_window, by_routine},
    {var, 11, 1, 8, "set_window", none, z_set_window, by_routine},
    {var, 12, 1, 8, "call_vs2", st, z_call_vs2, in_loop},
    {var, 13, 1, 8, "erase_window", none, z_erase_window, by_routine},
    {var, 14, 1, 8, "erase_line", none, z_erase_line, by_routine},
    {var, 15, 1, 8, "set_cursor", none, z_set_cursor, by_routine},
    {var, 16, 4, 8, "get_cursor", none, z_get_cursor, by_routine},
    {var, 17, 1, 8, "set_text_style", none, z_set_text_style, by_routine},
    {var, 18, 1, 8, "buffer_mode", none, z_buffer_mode, by_routine},
    {var, 19, 1, 8, "output_stream", none, z_output_stream, by_routine},
    {var, 20, 1, 8, "input_stream", none, z_input_stream, by_routine},
    {var, 21, 1, 8, "sound_effect", none, z_sound_effect, by_routine},
    {var, 22, 1, 8, "read_char", st, z_read_char, by_routine},
    {var, 23, 1, 8, "scan_table", sb, z_scan_table, by_routine},
    {var, 24, 1, 8, "not", st, z_not, in_loop},
    {var, 25, 1, 8, "call_vn", none, z_call_vn, in_loop},
    {var, 26, 1, 8, "call_vn2", none, z_call_vn2, in_loop},
    {var, 27, 1, 8, "tokenise", none, z_tokenise, by_routine},
    {var, 28, 1, 8, "encode_text", none, z_encode_text, by_routine},
    {var, 29, 1, 8, "copy_table", none, z_copy_table, by_routine},
    {var, 30, 1, 8, "print_table", none, z_print_table, by_routine},
    {var, 31, 1, 8, "check_arg_count", br, z_check_arg_count, by_routine},

    {ext, 0, 5, 8, "save", st, z_save, by_routine},
    {ext, 1, 5, 8, "restore", st, z_restore, by_routine},
    {ext, 2, 5, 8, "log_shift", st, z_log_shift, by_routine},
    {ext, 3, 5, 8, "art_shift", st, z_art_shift, by_routine},
    {ext, 4, 5, 8, "set_font", st, z_set_font, by_routine},
    {ext, 9, 5, 8, "save_undo", st, z_save_undo, by_routine},
    {ext, 10, 5, 8, "restore_undo", st, z_restore_undo, by_routine},
    {ext, 11, 5, 8, "print_unicode", none, z_print_unicode, by_routine},
    {ext, 12, 5, 8, "check_unicode", st, z_check_unicode, by_routine},
    {ext, 13, 5, 8, "set_true_colour", none, z_set_true_colour, by_routine},
};

}  // namespace

const opcode_row* find_opcode(opcode_form form, unsigned number, int version) {
  for (const opcode_row& row : opcode_map)
    if (row.form == form && row.number == number && version >= row.first_version && version <= row.last_version)
      return &row;
  return nullptr;
}

void build_dispatch_tables() {
  // What no row names is illegal.
  for (auto& routine_of : var_table) routine_of = illegal_2op;
  for (auto& routine_of : op1_table) routine_of = illegal_2op;  // every 1OP number has a row
  for (auto& routine_of : op0_table) routine_of = illegal_0op;
  for (auto& routine_of : ext_table) routine_of = illegal_ext;
  for (const opcode_row& row : opcode_map) {
    if (story_version < row.first_version || story_version > row.last_version) continue;
    switch (row.form) {
      case op2: var_table[row.number] = row.routine; break;
      case op1: op1_table[row.number] = row.routine; break;
      case op0: op0_table[row.number] = row.routine; break;
      case var: var_table[32 + row.number] = row.routine; break;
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

inline zword code_word(const zbyte* p) { return zword((p[0] << 8) | p[1]); }

// What the loop keeps of the current frame and the globals, so that a
// variable costs one range test: locals 1 .. local_limit lie inside the stack
// (at locals[-(n - 1)], locals being eval_stack + fp), globals 16 .. 16 + global_limit - 1 inside
// resident memory without wrapping (at globals). Anything else takes the
// general path, which wraps, or ends in the fatal error.
struct variable_view {
  unsigned top;           // sp, kept here by the loop and written back before routines
  zword* locals;
  unsigned local_limit;
  zbyte* globals;
  unsigned global_limit;
};

// The frame whose local 1 is at index f (1023 or below).
[[gnu::always_inline]] inline void view_frame_at(variable_view& v, unsigned f) {
  v.locals = eval_stack + f;
  v.local_limit = f < 15 ? f + 1 : 15;
}

[[gnu::always_inline]] inline void view_frame(variable_view& v) {
  v.top = sp;
  unsigned f = fp;
  if (f < unsigned(stack_size)) {
    view_frame_at(v, f);
  } else {
    v.locals = eval_stack;
    v.local_limit = 0;
  }
}

inline void view_globals(variable_view& v) {
  unsigned base = globals_addr;
  v.globals = resident_memory + base;
  v.global_limit = resident_size >= base + 2 ? (unsigned(resident_size) - base - 2) / 2 + 1 : 0;
  if (v.global_limit > 240) v.global_limit = 240;
}

// The write-back rule. While the loop runs, it keeps the program counter
// as the offset off in the block of code_page, and the stack index in
// view.top: the registers pc and sp are stale. Whatever may read them (every
// opcode routine, the page cache's slow paths, every fatal error) is called
// only after write_back has put them back; a routine may change them, and
// after one the loop reads them in again (after_routine). Only a call and a
// return, between frames, set pc and sp themselves.
[[gnu::always_inline]] inline void write_back(unsigned top, std::size_t off) {
  pc = (code_page << 9) + std::uint32_t(off);
  sp = zword(top);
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

[[gnu::cold, gnu::noinline]] zword get_variable_at(unsigned n, unsigned top, std::size_t off) {
  write_back(top, off);
  return get_variable(n);
}

[[gnu::cold, gnu::noinline]] void set_variable_at(unsigned n, zword value, unsigned top, std::size_t off) {
  write_back(top, off);
  set_variable(n, value);
}

[[gnu::always_inline]] inline zword loop_pop(variable_view& v, std::size_t off) {
  unsigned s = v.top;
  if (s >= unsigned(stack_size)) [[unlikely]] underflow_at(off);
  v.top = s + 1;
  return eval_stack[s];
}

[[gnu::always_inline]] inline void loop_push(zword value, variable_view& v, std::size_t off) {
  unsigned s = v.top - 1;
  if (s >= unsigned(stack_size)) [[unlikely]] overflow_at(off);
  eval_stack[s] = value;
  v.top = s;
}

// The value of a variable operand: variable 0 pops the stack.
[[gnu::always_inline]] inline zword operand_variable(zbyte n, variable_view& v, std::size_t off) {
  unsigned k = unsigned(n) - 1;
  if (k < v.local_limit) [[likely]] return v.locals[-std::ptrdiff_t(k)];
  if (n == 0) return loop_pop(v, off);
  k = unsigned(n) - 16;
  if (k < v.global_limit) [[likely]] return code_word(v.globals + 2 * k);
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
  if (k < v.local_limit) [[likely]] {
    v.locals[-std::ptrdiff_t(k)] = value;
    return;
  }
  k = unsigned(n) - 16;
  if (k < v.global_limit) [[likely]] {
    v.globals[2 * k] = zbyte(value >> 8);
    v.globals[2 * k + 1] = zbyte(value);
    return;
  }
  set_variable_at(n, value, v.top, off);
}

// get_variable and set_variable (variable 0 is the stack top, in place) for
// a variable number the caller knows to be at most 255.
[[gnu::always_inline]] inline zword read_variable(unsigned n, variable_view& v, std::size_t off) {
  unsigned k = n - 1;
  if (k < v.local_limit) [[likely]] return v.locals[-std::ptrdiff_t(k)];
  k = n - 16;
  if (k < v.global_limit) [[likely]] return code_word(v.globals + 2 * k);
  return get_variable_at(n, v.top, off);
}

[[gnu::always_inline]] inline void write_variable(unsigned n, zword value, variable_view& v, std::size_t off) {
  unsigned k = n - 1;
  if (k < v.local_limit) [[likely]] {
    v.locals[-std::ptrdiff_t(k)] = value;
    return;
  }
  k = n - 16;
  if (k < v.global_limit) [[likely]] {
    v.globals[2 * k] = zbyte(value >> 8);
    v.globals[2 * k + 1] = zbyte(value);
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
    else if ((b & 0x40) && offset > 1) steps[b] = 1 + offset - 2;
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
  int call_type = call_store;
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
    goto* labels[code[off]]; \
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
      off += branch_if_true_##skip[code[off + (skip)]];     \
      NEXT();                                               \
    }                                                       \
    off += branch_if_false_##skip[code[off + (skip)]];      \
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
// pc = pc + offset - 2, in 32 bits.
#define JUMP_BY(offset)              \
  do {                               \
    off += std::size_t(std::int64_t(std::int32_t(offset)) - 2); \
    NEXT();                          \
  } while (0)

#define LONG_LABELS(t)                                                                                      \
  &&long_##t##_0, &&long_##t##_1, &&long_##t##_2, &&long_##t##_3, &&long_##t##_4, &&long_##t##_5,           \
      &&long_##t##_6, &&long_##t##_7, &&long_##t##_8, &&long_##t##_9, &&long_##t##_10, &&long_##t##_11,     \
      &&long_##t##_12, &&long_##t##_13, &&long_##t##_14, &&long_##t##_15, &&long_##t##_16, &&long_##t##_17, \
      &&long_##t##_18, &&long_##t##_19, &&long_##t##_20, &&long_##t##_21, &&long_##t##_22, &&long_##t##_23, \
      &&long_##t##_24, &&long_##t##_25, &&long_##t##_26, &&long_##t##_27, &&long_##t##_28, &&long_##t##_29, \
      &&long_##t##_30, &&long_##t##_31
#define SHORT_LABELS(t, last)                                                                                 \
  &&short_##t##_0, &&short_##t##_1, &&short_##t##_2, &&short_##t##_3, &&short_##t##_4, &&short_##t##_5,       \
      &&short_##t##_6, &&short_##t##_7, &&short_##t##_8, &&short_##t##_9, &&short_##t##_10, &&short_##t##_11, \
      &&short_##t##_12, &&short_##t##_13, &&short_##t##_14, &&short_##t##_##last
#define ZERO_LABELS(nine)                                                                                  \
  &&op0_0, &&op0_1, &&op0_2, &&op0_3, &&op0_4, &&op0_5, &&op0_6, &&op0_7, &&op0_8, &&op0_##nine, &&op0_10, \
      &&op0_11, &&op0_12, &&op0_13, &&op0_14, &&op0_15
#define VAR_LABELS_8 &&var_form, &&var_form, &&var_form, &&var_form, &&var_form, &&var_form, &&var_form, &&var_form
#define VAR_LABELS                                                                                       \
  &&var_form, &&var2_vl_1, &&var2_vl_2, &&var2_vl_3, &&var_form, &&var_form, &&var_form, &&var_form,      \
  &&var2_vl_8, &&var2_vl_9, &&var_form, &&var_form, &&var_form, &&var_form, &&var_form, &&var2_lv_15,      \
  &&var2_lv_16, &&var_form, &&var_form, &&var_form, &&var2_vl_20, &&var2_vl_21, &&var2_vl_22, &&var2_vl_23, \
  &&var2_vl_24, &&var2_lv_25, &&var2_lv_26, &&var_form, &&var_form, &&var_form, &&var_form, &&var_form,    \
  &&var_form, &&var_storew_lvv, &&var_form, &&var_form, &&var_form, &&var_form, &&var_form, &&var_form,    \
  &&var_form, &&var_form, &&var_form,                                                                       \
      &&var_form, &&var_form8, &&var_form, &&var_form, &&var_form, VAR_LABELS_8, &&var_form, &&var_form,   \
      &&var_form8, &&var_form, &&var_form, &&var_form, &&var_form, &&var_form
  // Versions 1 to 4: 1OP 15 is not, 0OP 9 is pop.
  static const void* const labels_early[] = {
      LONG_LABELS(cc), LONG_LABELS(cv),  LONG_LABELS(vc),  LONG_LABELS(vv), SHORT_LABELS(l, 15),
      SHORT_LABELS(s, 15), SHORT_LABELS(v, 15), ZERO_LABELS(9),  VAR_LABELS,
  };
  // Versions 5 and later: 1OP 15 is call_1n, 0OP 9 is catch.
  static const void* const labels_late[] = {
      LONG_LABELS(cc),      LONG_LABELS(cv),      LONG_LABELS(vc),      LONG_LABELS(vv), SHORT_LABELS(l, 15n),
      SHORT_LABELS(s, 15n), SHORT_LABELS(v, 15n), ZERO_LABELS(9c),      VAR_LABELS,
  };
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
#define VAR_OPCODES                                                                                          \
  &&var_call_s, &&var_storew, &&var_storeb, &&var_routine, &&var_routine, &&var_routine, &&var_routine,         \
      &&var_routine, &&var_push, &&var_pull, &&var_routine, &&var_routine, &&var_call_s, &&var_routine,         \
      &&var_routine, &&var_routine, &&var_routine, &&var_routine, &&var_routine, &&var_routine, &&var_routine,  \
      &&var_routine, &&var_routine, &&var_routine, &&var_not, &&var_call_n, &&var_call_n, &&var_routine,        \
      &&var_routine, &&var_routine, &&var_routine, &&var_routine
#define PAIR_TO_OP_8 &&pair_to_op, &&pair_to_op, &&pair_to_op, &&pair_to_op, &&pair_to_op, &&pair_to_op, \
      &&pair_to_op, &&pair_to_op
  // The variable form's opcodes when it has two operands (in a and b): the
  // two-operand opcodes as in the long form.
  static const void* const pair_opcodes[] = {
      &&op2_0,  &&op2_1,  &&op2_2,  &&op2_3,  &&op2_4,  &&op2_5,  &&op2_6,  &&op2_7,
      &&op2_8,  &&op2_9,  &&op2_10, &&op2_11, &&op2_12, &&op2_13, &&op2_14, &&op2_15,
      &&op2_16, &&op2_17, &&op2_18, &&op2_19, &&op2_20, &&op2_21, &&op2_22, &&op2_23,
      &&op2_24, &&op2_25, &&op2_26, &&op2_27, &&op2_28, &&op2_29, &&op2_30, &&op2_31,
      PAIR_TO_OP_8, PAIR_TO_OP_8, PAIR_TO_OP_8, PAIR_TO_OP_8,
  };
  // ... and with any other number of operands (in op only).
  static const void* const var_opcodes[] = {
      &&var_routine, &&var_je,      &&var_routine, &&var_routine, &&var_routine, &&var_routine, &&var_routine,
      &&var_routine, &&var_routine, &&var_routine, &&var_routine, &&var_routine, &&var_routine, &&var_routine,
      &&var_routine, &&var_routine, &&var_routine, &&var_routine, &&var_routine, &&var_routine, &&var_routine,
      &&var_routine, &&var_routine, &&var_routine, &&var_routine, &&var_call_s,  &&var_call_n,  &&var_routine,
      &&var_routine, &&var_routine, &&var_routine, &&var_routine, VAR_OPCODES,
  };
  static_assert(std::size(labels_early) == 256 && std::size(labels_late) == 256 && std::size(type_labels) == 256);
  static_assert(std::size(pair_opcodes) == 64 && std::size(var_opcodes) == 64);
  const void* const* const labels = story_version >= 5 ? labels_late : labels_early;
#undef LONG_LABELS
#undef SHORT_LABELS
#undef ZERO_LABELS
#undef VAR_LABELS_8
#undef VAR_LABELS
#undef TYPE_LABELS_16
#undef VAR_OPCODES
#undef PAIR_TO_OP_8

  LOAD_IP();
  DISPATCH();

change_page:
  if (off - long_branch < 1024) [[unlikely]] {
    off -= long_branch;
    goto branch_taken;
  }
  WRITE_BACK();
  LOAD_IP();
  DISPATCH();

after_routine:
  if (running_flag != 1 || quit_flag != 0) [[unlikely]] return interrupt_result;
  view_frame(view);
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
#define LONG_FORM(n) LONG_OPERANDS(n, off += 3; goto op2_##n)
#define FUSED(n, body) LONG_OPERANDS(n, body(3)) op2_##n : body(0);
  // One line per opcode, so that a profiler tells them apart.
  LONG_FORM(0)  // (none)
  FUSED(1, OP_JE)  // je
  FUSED(2, OP_JL)  // jl
  FUSED(3, OP_JG)  // jg
  LONG_FORM(4)  // dec_chk
  LONG_FORM(5)  // inc_chk
  LONG_FORM(6)  // jin
  FUSED(7, OP_TEST)  // test
  FUSED(8, OP_OR)  // or
  FUSED(9, OP_AND)  // and
  LONG_FORM(10)  // test_attr
  LONG_FORM(11)  // set_attr
  LONG_FORM(12)  // clear_attr
  LONG_FORM(13)  // store
  LONG_FORM(14)  // insert_obj
  LONG_FORM(15)  // loadw
  LONG_FORM(16)  // loadb
  LONG_FORM(17)  // get_prop
  LONG_FORM(18)  // get_prop_addr
  LONG_FORM(19)  // get_next_prop
  FUSED(20, OP_ADD)  // add
  FUSED(21, OP_SUB)  // sub
  FUSED(22, OP_MUL)  // mul
  LONG_FORM(23)  // div
  LONG_FORM(24)  // mod
  LONG_FORM(25)  // call_2s
  LONG_FORM(26)  // call_2n
  LONG_FORM(27)  // set_colour
  LONG_FORM(28)  // throw
  LONG_FORM(29)  // (none)
  LONG_FORM(30)  // (none)
  LONG_FORM(31)  // (none)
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
#define SHORT_FORM(n, body)                      \
  short_l_##n : a = code_word(code + off + 1);           \
  off += 3;                                       \
  goto body;                                     \
  short_s_##n : a = code[off + 1];                       \
  off += 2;                                       \
  goto body;                                     \
  short_v_##n : a = operand_variable(code[off + 1], view, off); \
  off += 2;                                       \
  goto body;
  SHORT_FORM(0, op1_0) SHORT_FORM(1, op1_1) SHORT_FORM(2, op1_2) SHORT_FORM(3, op1_3)
  SHORT_FORM(4, op1_4) SHORT_FORM(5, op1_5) SHORT_FORM(6, op1_6) SHORT_FORM(7, op1_7)
  SHORT_FORM(8, op1_8) SHORT_FORM(9, op1_9) SHORT_FORM(10, op1_10) SHORT_FORM(11, op1_11)
  SHORT_FORM(12, op1_12) SHORT_FORM(13, op1_13) SHORT_FORM(14, op1_14) SHORT_FORM(15, op1_not)
  SHORT_FORM(15n, op1_call_1n)
#undef SHORT_FORM

// ---- Variable form: a type byte (two for call_vs2 and call_vn2), then the
// operands.
var_form: FREQUENT;
  number = code[off] & 0x3F;
  goto* type_labels[code[off + 1]];
// Two operands go to a and b only (the opcodes that want them in op put
// them there, see pair_to_op).
#define TYPES(t)                                         \
  types_##t : off += 2;                                  \
  if (type_count(t) == 2) {                              \
    a = fixed_operand<((t) >> 6) & 3>(code, off, view);  \
    b = fixed_operand<((t) >> 4) & 3>(code, off, view);  \
    goto* pair_opcodes[number];                          \
  }                                                      \
  fixed_operands<t>(code, off, op, view);                \
  count = type_count(t);                                 \
  goto* var_opcodes[number];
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
// variables.
#define VAR2_LV(n)                              \
  var2_lv_##n : if (code[off + 1] != 0x2F) goto var_form; \
  a = code_word(code + off + 2);                \
  off += 4;                                     \
  b = operand_variable(code[off], view, off);   \
  off++;                                        \
  goto op2_##n;
#define VAR2_VL(n)                                      \
  var2_vl_##n : if (code[off + 1] != 0x8F) goto var_form; \
  a = operand_variable(code[off + 2], view, off);       \
  b = code_word(code + off + 3);                        \
  off += 5;                                             \
  goto op2_##n;
  VAR2_VL(1) VAR2_VL(2) VAR2_VL(3) VAR2_VL(8) VAR2_VL(9) VAR2_LV(15) VAR2_LV(16) VAR2_VL(20) VAR2_VL(21)
  VAR2_VL(22) VAR2_VL(23) VAR2_VL(24) VAR2_LV(25) VAR2_LV(26)
#undef VAR2_LV
#undef VAR2_VL
var_storew_lvv:
  if (code[off + 1] != 0x2B) goto var_form;
  number = 33;
  op[0] = code_word(code + off + 2);
  off += 4;
  op[1] = operand_variable(code[off], view, off);
  off++;
  op[2] = operand_variable(code[off], view, off);
  off++;
  count = 3;
  goto var_storew;

pair_to_op: RARE;
  op[0] = a;
  op[1] = b;
  op[2] = op[3] = 0;
  count = 2;
  goto* var_opcodes[number];

var_form8: RARE;
  number = code[off] & 0x3F;
  for (zword& o : op) o = 0;
  WRITE_BACK();  // a variable operand may pop the stack
  off += std::uint32_t(typed_operands(code + off + 3, code_word(code + off + 1), 8, op, count) - (code + off));
  view.top = sp;
  goto* var_opcodes[number];

// ---- Two-operand opcodes, operands in a and b.
op2_4:  // dec_chk
  if (!is_variable_number(a)) goto op2_routine_4;
  {
    zword value = dec_value(read_variable(a, view, off));
    write_variable(a, value, view, off);
    BRANCH(dec_chk_condition(value, b));
  }
op2_5:  // inc_chk
  if (!is_variable_number(a)) goto op2_routine_5;
  {
    zword value = inc_value(read_variable(a, view, off));
    write_variable(a, value, view, off);
    BRANCH(inc_chk_condition(value, b));
  }
// The object and property opcodes: object 0 and anything outside resident
// memory go to their routines, which report them.
op2_6:  // jin
  {
    bool in;
    if (!jin_fast(a, b, objects, in)) [[unlikely]] goto op2_routine_6;
    BRANCH(in);
  }
op2_10:  // test_attr
  {
    bool set;
    if (!test_attr_fast(a, b, objects, set)) [[unlikely]] goto op2_routine_10;
    BRANCH(set);
  }
op2_11:  // set_attr
  if (!set_attr_fast(a, b, objects)) [[unlikely]] goto op2_routine_11;
  NEXT();
op2_12:  // clear_attr
  if (!clear_attr_fast(a, b, objects)) [[unlikely]] goto op2_routine_12;
  NEXT();
op2_17:  // get_prop
  {
    zword value;
    if (!get_prop_fast(a, b, objects, value)) [[unlikely]] goto op2_routine_17;
    STORE(value);
  }
op2_18:  // get_prop_addr
  {
    zword value;
    if (!get_prop_addr_fast(a, b, objects, value)) [[unlikely]] goto op2_routine_18;
    STORE(value);
  }
op2_13:  // store
  if (!is_variable_number(a)) goto op2_routine_13;
  write_variable(a, b, view, off);
  NEXT();
op2_15: FREQUENT;  // loadw
  {
    zword value;
    if (loadw_fast(a, b, value)) [[likely]] STORE(value);
    WRITE_BACK();
    STORE(loadw_slow(a, b));
  }
op2_16: FREQUENT;  // loadb
  {
    zword value;
    if (loadb_fast(a, b, value)) [[likely]] STORE(value);
    WRITE_BACK();
    STORE(loadb_slow(a, b));
  }
op2_23:  // div
  if (b == 0) goto op2_routine_23;
  STORE(div_result(a, b));
op2_24:  // mod
  if (b == 0) goto op2_routine_24;
  STORE(mod_result(a, b));
op2_25:  // call_2s
  op[0] = a;
  op[1] = b;
  count = 2;
  call_type = call_store;
  goto do_call;
op2_26:  // call_2n
  op[0] = a;
  op[1] = b;
  count = 2;
  call_type = call_discard;
  goto do_call;

// The two-operand opcodes executed by their routines.
#define OP2_ROUTINE(n) \
  op2_##n : op[0] = a; \
  op[1] = b;           \
  CALL_ROUTINE(var_table[n], 2);
  OP2_ROUTINE(0) OP2_ROUTINE(14) OP2_ROUTINE(19) OP2_ROUTINE(27) OP2_ROUTINE(28) OP2_ROUTINE(29)
  OP2_ROUTINE(30) OP2_ROUTINE(31)
#undef OP2_ROUTINE
#define OP2_FALLBACK(n)        \
  op2_routine_##n : RARE;      \
  op[0] = a;                   \
  op[1] = b;                   \
  CALL_ROUTINE(var_table[n], 2);
  OP2_FALLBACK(4) OP2_FALLBACK(5) OP2_FALLBACK(6) OP2_FALLBACK(10) OP2_FALLBACK(11) OP2_FALLBACK(12)
  OP2_FALLBACK(13) OP2_FALLBACK(17) OP2_FALLBACK(18) OP2_FALLBACK(23) OP2_FALLBACK(24)
#undef OP2_FALLBACK

// ---- One-operand opcodes, operand in a.
op1_0: FREQUENT;  // jz
  BRANCH(jz_condition(a));
// get_sibling and get_child: store the link, branch when there is one.
#define STORE_LINK_AND_BRANCH(kind, routine)                             \
  {                                                                      \
    zword link;                                                          \
    if (!object_link_fast(a, kind, objects, link)) [[unlikely]] goto routine; \
    store_variable(code[off], link, view, off);                          \
    off++;                                                               \
    BRANCH(link != 0);                                                   \
  }
op1_1:  // get_sibling
  STORE_LINK_AND_BRANCH(link_sibling, op1_routine_1)
op1_2:  // get_child
  STORE_LINK_AND_BRANCH(link_child, op1_routine_2)
#undef STORE_LINK_AND_BRANCH
op1_3:  // get_parent
  {
    zword link;
    if (!object_link_fast(a, link_parent, objects, link)) [[unlikely]] goto op1_routine_3;
    STORE(link);
  }
op1_4:  // get_prop_len
  {
    zword length;
    if (!get_prop_len_fast(a, objects, length)) [[unlikely]] goto op1_routine_4;
    STORE(length);
  }
op1_5: FREQUENT;  // inc
  if (!is_variable_number(a)) goto op1_routine_5;
  write_variable(a, inc_value(read_variable(a, view, off)), view, off);
  NEXT();
op1_6:  // dec
  if (!is_variable_number(a)) goto op1_routine_6;
  write_variable(a, dec_value(read_variable(a, view, off)), view, off);
  NEXT();
op1_8:  // call_1s
  op[0] = a;
  count = 1;
  call_type = call_store;
  goto do_call;
op1_call_1n:
  op[0] = a;
  count = 1;
  call_type = call_discard;
  goto do_call;
op1_11: FREQUENT;  // ret
  goto do_return;
op1_12: FREQUENT;  // jump
  JUMP_BY(std::int16_t(a));
op1_14:  // load
  if (!is_variable_number(a)) goto op1_routine_14;
  STORE(read_variable(a, view, off));
op1_not:
  STORE(not_result(a));

#define OP1_ROUTINE(n) \
  op1_##n : op[0] = a; \
  CALL_ROUTINE(op1_table[n], 1);
  OP1_ROUTINE(7) OP1_ROUTINE(9) OP1_ROUTINE(10) OP1_ROUTINE(13)
#undef OP1_ROUTINE
#define OP1_FALLBACK(n)        \
  op1_routine_##n : RARE;      \
  op[0] = a;                   \
  CALL_ROUTINE(op1_table[n], 1);
  OP1_FALLBACK(1) OP1_FALLBACK(2) OP1_FALLBACK(3) OP1_FALLBACK(4) OP1_FALLBACK(5) OP1_FALLBACK(6)
  OP1_FALLBACK(14)
#undef OP1_FALLBACK

// ---- Zero-operand opcodes.
op0_0: FREQUENT;  // rtrue
  off++;
  a = 1;
  goto do_return;
op0_1: FREQUENT;  // rfalse
  off++;
  a = 0;
  goto do_return;
op0_4:  // nop
  off++;
  NEXT();
op0_8:  // ret_popped
  off++;
  a = loop_pop(view, off);
  goto do_return;
op0_9:  // pop
  off++;
  loop_pop(view, off);
  NEXT();
op0_9c:  // catch
  off++;
  STORE(frame_count);
op0_15:  // branch always
  off++;
  BRANCH(true);
#define OP0_ROUTINE(n) \
  op0_##n : off++;     \
  CALL_ROUTINE(op0_table[n], 0);
  OP0_ROUTINE(2) OP0_ROUTINE(3) OP0_ROUTINE(5) OP0_ROUTINE(6) OP0_ROUTINE(7) OP0_ROUTINE(10)
  OP0_ROUTINE(11) OP0_ROUTINE(12) OP0_ROUTINE(13) OP0_ROUTINE(14)
#undef OP0_ROUTINE

// ---- Variable-operand opcodes, operands in op, count of them in count.
var_je:
  BRANCH(je_condition(op, count));
var_call_s:
  call_type = call_store;
  goto do_call;
var_call_n:
  call_type = call_discard;
  goto do_call;
var_storew:
  if (!storew_fast(op[0], op[1], op[2])) [[unlikely]] CALL_ROUTINE(var_table[number], count);
  NEXT();
var_storeb:
  if (!storeb_fast(op[0], op[1], op[2])) [[unlikely]] CALL_ROUTINE(var_table[number], count);
  NEXT();
var_push:
  loop_push(op[0], view, off);
  NEXT();
var_pull:
  if (!is_variable_number(op[0])) CALL_ROUTINE(var_table[number], count);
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

// ---- Calls and returns.
// A call of the routine op[0] with count operands and call_type: the work
// of enter_routine, with the stack index, pc and the frame kept here.
do_call: FREQUENT;
  if (op[0] == 0) {
    if (call_type == call_store) STORE(0);
    NEXT();
  }
  {
    unsigned s = view.top;
    // Room for the four frame words, and fp must name a word of the stack.
    if (s - 5 > unsigned(stack_size) - 5) [[unlikely]] {
      WRITE_BACK();
      call_stack_overflow();
    }
    write_frame(s, (code_page << 9) + std::uint32_t(off), fp, count, call_type);
    unsigned info = s - 4;  // the frame_info word, fp + 1
    fp = zword(info - 1);
    frame_count++;
    std::uint32_t routine = std::uint32_t(op[0]) * address_scaler;
    if ((routine >> 9) != code_page) [[unlikely]] {
      pc = routine;  // for the fatal ends of the page switch
      sp = zword(info);
      if (!change_to_cached_code_page(routine >> 9)) switch_code_page(routine >> 9);
      code = code_data;
    }
    off = routine & 511;
    // The routine header: the block holds all of it (see next_instruction_byte).
    unsigned locals = code[off];
    if (locals > 15 || info < locals) [[unlikely]] {
      pc = routine;
      sp = zword(info);
      check_locals(locals, info);
    }
    off += fill_locals(code + off, info, locals, count, op, defaults_in_header);
    view.top = info - locals;
    view_frame_at(view, info - 1);
  }
  NEXT();

// A return with the value a: the work of leave_routine.
do_return: FREQUENT;
  {
    frame_exit exit;
    frame_fault fault = read_frame_exit(exit);
    if (fault != frame_fault::none) [[unlikely]] {
      WRITE_BACK();
      frame_fault_end(fault);
    }
    unsigned type = exit.type;
    std::uint32_t back = exit.back;
    view.top = exit.top;
    fp = exit.caller;
    frame_count--;
    view_frame_at(view, exit.caller);
    if (type == call_interrupt) [[unlikely]] {
      pc = back;
      sp = zword(view.top);
      running_flag = 0;
      interrupt_result = a;
      return interrupt_result;
    }
    if ((back >> 9) != code_page) [[unlikely]] {
      pc = back;
      if (!change_to_cached_code_page(back >> 9)) switch_code_page(back >> 9);
      code = code_data;
    }
    off = back & 511;
    if (type == call_store) STORE(a);
  }
  NEXT();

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
#undef FREQUENT
#undef RARE
}

#undef COUNT_INSTRUCTION
