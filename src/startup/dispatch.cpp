// The fetch-decode-execute loop and its dispatch tables. The opcode routines
// are listed in one table per form, built for the story's version; the loop
// reaches every opcode byte (and every type byte of the variable form)
// through a table of labels of its own, chosen by version when the loop
// starts, so that it never looks at the version per instruction. The
// frequent opcodes are executed in the loop, the others by their routines.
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

void build_dispatch_tables() {
  static const opcode_routine var_common[64] = {
      illegal_2op,     z_je,          z_jl,           z_jg,           z_dec_chk,      z_inc_chk,
      z_jin,           z_test,        z_or,           z_and,          z_test_attr,    z_set_attr,
      z_clear_attr,    z_store,       z_insert_obj,   z_loadw,        z_loadb,        z_get_prop,
      z_get_prop_addr, z_get_next_prop, z_add,        z_sub,          z_mul,          z_div,
      z_mod,           z_call_2s,     z_call_2n,      z_set_colour,   z_throw,        illegal_2op,
      illegal_2op,     illegal_2op,
      z_call_vs,       z_storew,      z_storeb,       z_put_prop,     z_read,         z_print_char,
      z_print_num,     z_random,      z_push,         z_pull,         z_split_window, z_set_window,
      z_call_vs2,      z_erase_window, z_erase_line,  z_set_cursor,   illegal_2op,    z_set_text_style,
      z_buffer_mode,   z_output_stream, z_input_stream, z_sound_effect, z_read_char,  z_scan_table,
      z_not,           z_call_vn,     z_call_vn2,     z_tokenise,     z_encode_text,  z_copy_table,
      z_print_table,   z_check_arg_count,
  };
  static const opcode_routine op1_common[16] = {
      z_jz,   z_get_sibling, z_get_child, z_get_parent, z_get_prop_len, z_inc,         z_dec,  z_print_addr,
      z_call_1s, z_remove_obj, z_print_obj, z_ret,      z_jump,         z_print_paddr, z_load, z_not,
  };
  static const opcode_routine op0_common[16] = {
      z_rtrue,      z_rfalse, z_print, z_print_ret, z_nop,       z_save,   z_restore,   z_restart,
      z_ret_popped, z_pop,    z_quit,  z_new_line,  z_show_status, z_verify, illegal_0op, z_piracy,
  };
  for (int i = 0; i < 64; i++) var_table[i] = var_common[i];
  for (int i = 0; i < 16; i++) op1_table[i] = op1_common[i];
  for (int i = 0; i < 16; i++) op0_table[i] = op0_common[i];
  for (int i = 0; i < 64; i++) ext_table[i] = illegal_ext;

  if (story_version >= 4) var_table[48] = z_get_cursor;
  if (story_version >= 5) {
    op1_table[15] = z_call_1n;
    op0_table[9] = z_catch;
    op0_table[14] = extended;
    ext_table[0] = z_save;
    ext_table[1] = z_restore;
    ext_table[2] = z_log_shift;
    ext_table[3] = z_art_shift;
    ext_table[4] = z_set_font;
    ext_table[9] = z_save_undo;
    ext_table[10] = z_restore_undo;
    ext_table[11] = z_print_unicode;
    ext_table[12] = z_check_unicode;
    ext_table[13] = z_set_true_colour;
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

// The loop's slow and fatal paths. The loop keeps pc only in code_page and
// the offset off; these set pc from them first, so that a fatal error shows
// where the instruction is.
inline void set_pc(std::size_t off) { pc = (code_page << 9) + std::uint32_t(off); }

[[noreturn, gnu::cold, gnu::noinline]] void underflow_at(std::size_t off) {
  set_pc(off);
  stack_underflow();
}

[[noreturn, gnu::cold, gnu::noinline]] void overflow_at(std::size_t off) {
  set_pc(off);
  stack_overflow();
}

[[gnu::cold, gnu::noinline]] zword get_variable_at(unsigned n, variable_view& v, std::size_t off) {
  set_pc(off);
  sp = zword(v.top);
  return get_variable(n);
}

[[gnu::cold, gnu::noinline]] void set_variable_at(unsigned n, zword value, variable_view& v, std::size_t off) {
  set_pc(off);
  sp = zword(v.top);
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
  return get_variable_at(n, v, off);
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
  set_variable_at(n, value, v, off);
}

// get_variable and set_variable (variable 0 is the stack top, in place) for
// a variable number the caller knows to be at most 255.
[[gnu::always_inline]] inline zword read_variable(unsigned n, variable_view& v, std::size_t off) {
  unsigned k = n - 1;
  if (k < v.local_limit) [[likely]] return v.locals[-std::ptrdiff_t(k)];
  k = n - 16;
  if (k < v.global_limit) [[likely]] return code_word(v.globals + 2 * k);
  return get_variable_at(n, v, off);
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
  set_variable_at(n, value, v, off);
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
  for (int b = 0; b < 256; b++) {
    int offset = b & 0x3F;
    if (bool(b & 0x80) != condition) steps[b] = (b & 0x40) ? 1 : 2;
    else if ((b & 0x40) && offset > 1) steps[b] = std::size_t(1 + offset - 2);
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

// pc from off, and off from pc (switching the code fast path when pc has
// left its page).
#define SYNC_PC() (pc = (code_page << 9) + std::uint32_t(off))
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
    SYNC_PC();                   \
    sp = zword(view.top);        \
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
#define OP_JE(skip) BRANCH_AFTER(skip, a == b)
#define OP_JL(skip) BRANCH_AFTER(skip, std::int16_t(a) < std::int16_t(b))
#define OP_JG(skip) BRANCH_AFTER(skip, std::int16_t(a) > std::int16_t(b))
#define OP_TEST(skip) BRANCH_AFTER(skip, (a & b) == b)
#define OP_OR(skip) STORE_AFTER(skip, a | b)
#define OP_AND(skip) STORE_AFTER(skip, a & b)
#define OP_ADD(skip) STORE_AFTER(skip, zword(a + b))
#define OP_SUB(skip) STORE_AFTER(skip, zword(a - b))
#define OP_MUL(skip) STORE_AFTER(skip, zword(unsigned(a) * unsigned(b)))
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

  LOAD_IP();
  DISPATCH();

change_page:
  if (off - long_branch < 1024) [[unlikely]] {
    off -= long_branch;
    goto branch_taken;
  }
  SYNC_PC();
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
  LONG_FORM(0) FUSED(1, OP_JE) FUSED(2, OP_JL) FUSED(3, OP_JG) LONG_FORM(4) LONG_FORM(5) LONG_FORM(6)
  FUSED(7, OP_TEST) FUSED(8, OP_OR) FUSED(9, OP_AND) LONG_FORM(10) LONG_FORM(11) LONG_FORM(12) LONG_FORM(13)
  LONG_FORM(14) LONG_FORM(15) LONG_FORM(16) LONG_FORM(17) LONG_FORM(18) LONG_FORM(19) FUSED(20, OP_ADD)
  FUSED(21, OP_SUB) FUSED(22, OP_MUL) LONG_FORM(23) LONG_FORM(24) LONG_FORM(25) LONG_FORM(26) LONG_FORM(27)
  LONG_FORM(28) LONG_FORM(29) LONG_FORM(30) LONG_FORM(31)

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
  set_pc(off);
  sp = zword(view.top);
  off += std::uint32_t(typed_operands(code + off + 3, code_word(code + off + 1), 8, op, count) - (code + off));
  view.top = sp;
  goto* var_opcodes[number];

// ---- Two-operand opcodes, operands in a and b.
op2_4:  // dec_chk
  if (a > 255) goto op2_routine_4;
  {
    zword value = zword(read_variable(a, view, off) - 1);
    write_variable(a, value, view, off);
    BRANCH(std::int16_t(value) < std::int16_t(b));
  }
op2_5:  // inc_chk
  if (a > 255) goto op2_routine_5;
  {
    zword value = zword(read_variable(a, view, off) + 1);
    write_variable(a, value, view, off);
    BRANCH(std::int16_t(value) > std::int16_t(b));
  }
// The object and property opcodes: object 0 and anything outside resident
// memory go to their routines, which report them.
#define OBJECT_ENTRY(n, entry, routine)                                        \
  unsigned entry = (objects.origin + unsigned(n) * objects.entry_size) & 0xFFFF; \
  if ((n) == 0 || entry + objects.entry_size > resident_size) [[unlikely]] goto routine;
op2_6:  // jin
  {
    OBJECT_ENTRY(a, entry, op2_routine_6);
    BRANCH(entry_link(zword(entry), link_parent, objects) == b);
  }
op2_10:  // test_attr
  {
    OBJECT_ENTRY(a, entry, op2_routine_10);
    unsigned addr = entry + b / 8;
    if (addr >= resident_size) [[unlikely]] goto op2_routine_10;
    BRANCH((resident_memory[addr] & (0x80 >> (b & 7))) != 0);
  }
op2_11:  // set_attr
  {
    OBJECT_ENTRY(a, entry, op2_routine_11);
    unsigned addr = entry + b / 8;
    if (addr >= resident_size) [[unlikely]] goto op2_routine_11;
    resident_memory[addr] = zbyte(resident_memory[addr] | (0x80 >> (b & 7)));
    NEXT();
  }
op2_12:  // clear_attr
  {
    OBJECT_ENTRY(a, entry, op2_routine_12);
    unsigned addr = entry + b / 8;
    if (addr >= resident_size) [[unlikely]] goto op2_routine_12;
    resident_memory[addr] = zbyte(resident_memory[addr] & ~(0x80 >> (b & 7)));
    NEXT();
  }
op2_17:  // get_prop
  {
    OBJECT_ENTRY(a, entry, op2_routine_17);
    unsigned n = b & 0xFF;
    unsigned addr = entry_first_property_or_0(zword(entry), objects);
    if (addr != 0) addr = seek_property_or_0(addr, n, objects);
    if (addr == 0) [[unlikely]] goto op2_routine_17;
    zbyte size = resident_memory[addr];
    if (unsigned(size & property_number_mask) != n) {
      unsigned at = zword(object_table_addr + 2 * (n - 1));
      if (at + 1 >= resident_size) [[unlikely]] goto op2_routine_17;
      STORE(code_word(resident_memory + at));
    }
    unsigned data = property_value_address(addr, size, objects);
    if (property_is_byte(size, objects)) {
      if (data >= resident_size) [[unlikely]] goto op2_routine_17;
      STORE(resident_memory[data]);
    }
    if (data + 1 >= resident_size) [[unlikely]] goto op2_routine_17;
    STORE(code_word(resident_memory + data));
  }
op2_18:  // get_prop_addr
  {
    OBJECT_ENTRY(a, entry, op2_routine_18);
    unsigned n = b & 0xFF;
    unsigned addr = entry_first_property_or_0(zword(entry), objects);
    if (addr != 0) addr = seek_property_or_0(addr, n, objects);
    if (addr == 0) [[unlikely]] goto op2_routine_18;
    zbyte size = resident_memory[addr];
    STORE(unsigned(size & property_number_mask) == n ? zword(property_value_address(addr, size, objects)) : 0);
  }
op2_13:  // store
  if (a > 255) goto op2_routine_13;
  write_variable(a, b, view, off);
  NEXT();
op2_15: FREQUENT;  // loadw
  {
    std::uint32_t addr = zword(a + 2 * b);
    if (addr + 1 < resident_size) [[likely]] STORE(code_word(resident_memory + addr));
    SYNC_PC();
    STORE(read_data_word(addr));
  }
op2_16: FREQUENT;  // loadb
  {
    std::uint32_t addr = zword(a + b);
    if (addr < resident_size) [[likely]] STORE(resident_memory[addr]);
    SYNC_PC();
    STORE(read_data_slow(addr));
  }
op2_23:  // div
  if (b == 0) goto op2_routine_23;
  STORE(zword(int(std::int16_t(a)) / int(std::int16_t(b))));
op2_24:  // mod
  if (b == 0) goto op2_routine_24;
  STORE(zword(int(std::int16_t(a)) % int(std::int16_t(b))));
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
#define OP2_FALLBACK(n)        \
  op2_routine_##n : RARE;      \
  op[0] = a;                   \
  op[1] = b;                   \
  CALL_ROUTINE(var_table[n], 2);
  OP2_FALLBACK(4) OP2_FALLBACK(5) OP2_FALLBACK(6) OP2_FALLBACK(10) OP2_FALLBACK(11) OP2_FALLBACK(12)
  OP2_FALLBACK(13) OP2_FALLBACK(17) OP2_FALLBACK(18) OP2_FALLBACK(23) OP2_FALLBACK(24)

// ---- One-operand opcodes, operand in a.
op1_0: FREQUENT;  // jz
  BRANCH(a == 0);
// get_sibling and get_child: store the link, branch when there is one.
#define STORE_LINK_AND_BRANCH(kind, routine)                    \
  {                                                             \
    OBJECT_ENTRY(a, entry, routine);                            \
    zword link = entry_link(zword(entry), kind, objects);       \
    store_variable(code[off], link, view, off);                 \
    off++;                                                      \
    BRANCH(link != 0);                                          \
  }
op1_1:  // get_sibling
  STORE_LINK_AND_BRANCH(link_sibling, op1_routine_1)
op1_2:  // get_child
  STORE_LINK_AND_BRANCH(link_child, op1_routine_2)
op1_3:  // get_parent
  {
    OBJECT_ENTRY(a, entry, op1_routine_3);
    STORE(entry_link(zword(entry), link_parent, objects));
  }
op1_4:  // get_prop_len
  if (a == 0) STORE(0);
  {
    unsigned at = zword(a - 1);
    if (at >= resident_size) [[unlikely]] goto op1_routine_4;
    zbyte size = resident_memory[at];
    if (objects.small) STORE(zword((size >> 5) + 1));
    if (size & 0x80) {
      zword length = size & property_size_mask;
      STORE(length == 0 ? 64 : length);
    }
    STORE(zword((size >> 6) + 1));
  }
op1_5: FREQUENT;  // inc
  if (a > 255) goto op1_routine_5;
  write_variable(a, zword(read_variable(a, view, off) + 1), view, off);
  NEXT();
op1_6:  // dec
  if (a > 255) goto op1_routine_6;
  write_variable(a, zword(read_variable(a, view, off) - 1), view, off);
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
  if (a > 255) goto op1_routine_14;
  STORE(read_variable(a, view, off));
op1_not:
  STORE(zword(~a));

#define OP1_ROUTINE(n) \
  op1_##n : op[0] = a; \
  CALL_ROUTINE(op1_table[n], 1);
  OP1_ROUTINE(7) OP1_ROUTINE(9) OP1_ROUTINE(10) OP1_ROUTINE(13)
#define OP1_FALLBACK(n)        \
  op1_routine_##n : RARE;      \
  op[0] = a;                   \
  CALL_ROUTINE(op1_table[n], 1);
  OP1_FALLBACK(1) OP1_FALLBACK(2) OP1_FALLBACK(3) OP1_FALLBACK(4) OP1_FALLBACK(5) OP1_FALLBACK(6)
  OP1_FALLBACK(14)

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

// ---- Variable-operand opcodes, operands in op, count of them in count.
var_je:
  {
    bool equal = false;
    for (int i = 1; i < count; i++) equal |= (op[i] == op[0]);
    BRANCH(equal);
  }
var_call_s:
  call_type = call_store;
  goto do_call;
var_call_n:
  call_type = call_discard;
  goto do_call;
var_storew:
  {
    std::uint32_t addr = zword(op[0] + 2 * op[1]);
    if (addr + 1 >= resident_size) [[unlikely]] CALL_ROUTINE(var_table[number], count);
    resident_memory[addr] = zbyte(op[2] >> 8);
    resident_memory[addr + 1] = zbyte(op[2]);
    NEXT();
  }
var_storeb:
  {
    std::uint32_t addr = zword(op[0] + op[1]);
    if (addr >= resident_size) [[unlikely]] CALL_ROUTINE(var_table[number], count);
    resident_memory[addr] = zbyte(op[2]);
    NEXT();
  }
var_push:
  loop_push(op[0], view, off);
  NEXT();
var_pull:
  if (op[0] > 255) CALL_ROUTINE(var_table[number], count);
  {
    zword value = loop_pop(view, off);
    write_variable(op[0], value, view, off);
  }
  NEXT();
var_not:
  STORE(zword(~op[0]));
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
      SYNC_PC();
      sp = zword(s);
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
      write_locals(code + off, info, count, op, defaults_in_header);  // ends in its fatal error
    }
    eval_stack[info] = zword(eval_stack[info] | (locals << 8));
    zword* local1 = eval_stack + info - 1;
    unsigned supplied = unsigned(count - 1);  // count >= 1: op[0] is the routine
    unsigned given = supplied < locals ? supplied : locals;
    if (defaults_in_header) {
      const zbyte* defaults = code + off + 1;
      for (unsigned i = given; i < locals; i++) local1[-std::ptrdiff_t(i)] = code_word(defaults + 2 * i);
      off += 1 + 2 * locals;
    } else if (info >= 16) {
      // All fifteen at once: the words below the new frame are free.
      std::memset(eval_stack + info - 16, 0, 16 * sizeof(zword));
      off += 1;
    } else {
      for (unsigned i = given; i < locals; i++) local1[-std::ptrdiff_t(i)] = 0;
      off += 1;
    }
    switch (given) {  // the arguments over the first locals, at most seven
      case 7: local1[-6] = op[7]; [[fallthrough]];
      case 6: local1[-5] = op[6]; [[fallthrough]];
      case 5: local1[-4] = op[5]; [[fallthrough]];
      case 4: local1[-3] = op[4]; [[fallthrough]];
      case 3: local1[-2] = op[3]; [[fallthrough]];
      case 2: local1[-1] = op[2]; [[fallthrough]];
      case 1: local1[0] = op[1]; [[fallthrough]];
      default: break;
    }
    view.top = info - locals;
    view_frame_at(view, info - 1);
  }
  NEXT();

// A return with the value a: the work of leave_routine.
do_return: FREQUENT;
  {
    unsigned current = fp;
    if (frame_count == 0 || current > highest_frame_fp) [[unlikely]] {
      SYNC_PC();
      return_without_frame();
    }
    const zword* words = eval_stack + current;
    unsigned type = words[frame_info_offset] >> 12;
    zword caller = words[frame_fp_offset];
    if (!valid_caller_fp(caller, zword(current))) [[unlikely]] {
      SYNC_PC();
      corrupt_frame();
    }
    std::uint32_t back = std::uint32_t(words[frame_page_offset]) * 512 + words[frame_offset_offset];
    view.top = current + 5;
    fp = caller;
    frame_count--;
    view_frame_at(view, caller);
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

#undef SYNC_PC
#undef LOAD_IP
#undef DISPATCH
#undef NEXT
#undef CALL_ROUTINE
#undef STORE
#undef BRANCH
#undef JUMP_BY
#undef FREQUENT
#undef RARE
}
