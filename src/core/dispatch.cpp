// The fetch-decode-execute loop. Each form of instruction is decoded inline
// and dispatched through its own table; the tables are built for the story's
// version before the first instruction, so the loop itself never looks at
// the version.
#include "core/dispatch.h"

#include "core/arithmetic.h"
#include "core/calls.h"
#include "core/variables.h"
#include "gem/text_screen.h"
#include "objects/object_tree.h"
#include "objects/properties.h"
#include "savefiles/save_restore.h"
#include "savefiles/transcript.h"
#include "screen/line_buffer.h"
#include "screen/windows.h"
#include "startup/errors.h"
#include "startup/info.h"
#include "story/header.h"
#include "story/page_cache.h"
#include "story/restart.h"
#include "text/input.h"
#include "text/output.h"
#include "text/tokenise.h"
#include "text/zstring.h"

#ifdef VELT_COUNT_INSTRUCTIONS
#include <cstdio>
#include <cstdlib>
#endif
#ifdef VELT_INSTRUCTION_LIMIT
#include <cstdlib>
#include <ctime>
#endif

std::uint32_t pc = 0;
zword running_flag = 0;
zword interrupt_result = 0;
zword quit_flag = 0;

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
void report_instructions() { std::fprintf(stderr, "velt: %llu instructions executed\n", instructions_executed); }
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

void illegal_2op(const zword*, int) { fatal_error("interpret(): Illegal 2 or more operand instruction"); }
void illegal_0op(const zword*, int) { fatal_error("interpret(): Illegal zero operand instruction"); }
void illegal_ext(const zword*, int) { fatal_error("interpret(): Illegal extended operand instruction"); }

// The value of a variable operand: variable 0 pops the stack.
inline zword variable_value(zbyte n) {
  if (unsigned(n) - 1 < 15) return local_slot(n);
  if (n == 0) return pop_stack();
  unsigned addr = global_address(n);
  return zword((resident_memory[addr] << 8) | resident_memory[addr + 1]);
}

// One operand of type 0 (large constant), 1 (small constant) or 2
// (variable) from the instruction bytes at ip, advancing ip.
inline zword typed_operand(const zbyte*& ip, unsigned type) {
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
inline const zbyte* four_operands(const zbyte* ip, unsigned types, zword* op, int& count) {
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
  ext_table[number & 0x3F](op, count);
}

}  // namespace

void z_nop(const zword*, int) {}

void z_quit(const zword*, int) { quit_flag = 1; }

void z_piracy(const zword*, int) { take_instruction_branch(1); }

// Only the bell exists here: the sound number alone, or effect 2 (play),
// rings it; everything else is silently accepted.
void z_sound_effect(const zword* op, int count) {
  if (count == 1 || (count >= 2 && op[1] == 2)) display_char(7);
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
  }
  tables_version = story_version;
#ifdef VELT_COUNT_INSTRUCTIONS
  static bool reporting = false;
  if (!reporting) std::atexit(report_instructions);
  reporting = true;
#endif
}

zword interpret() {
  if (tables_version != story_version) build_dispatch_tables();
  interrupt_result = 1;
  running_flag = 1;
  zword op[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  while (running_flag == 1 && quit_flag == 0) {
    COUNT_INSTRUCTION();
    // The first byte goes through the code fast path; the block then holds
    // the whole instruction (see next_instruction_byte).
    std::uint32_t start = pc;
    if ((start >> 9) != code_page) [[unlikely]] switch_code_page(start >> 9);
    const zbyte* ip = reinterpret_cast<const zbyte*>(code_origin + start);
    zbyte b = ip[0];
    if (b < 0x80) {
      // Long form: bits 6 and 5 tell whether each operand is a variable.
      op[0] = (b & 0x40) ? variable_value(ip[1]) : ip[1];
      op[1] = (b & 0x20) ? variable_value(ip[2]) : ip[2];
      pc = start + 3;
      var_table[b & 0x1F](op, 2);
    } else if (b < 0xB0) {
      // Short form with one operand of the type in bits 5 and 4.
      switch (b & 0x30) {
        case 0x00:
          op[0] = zword((ip[1] << 8) | ip[2]);
          pc = start + 3;
          break;
        case 0x10:
          op[0] = ip[1];
          pc = start + 2;
          break;
        default:
          op[0] = variable_value(ip[1]);
          pc = start + 2;
          break;
      }
      op1_table[b & 0x0F](op, 1);
    } else if (b < 0xC0) {
      pc = start + 1;
      op0_table[b & 0x0F](op, 0);
    } else {
      unsigned number = b & 0x3F;
      op[0] = op[1] = op[2] = op[3] = 0;
      int count;
      const zbyte* end;
      if (number == 0x2C || number == 0x3A) {
        op[4] = op[5] = op[6] = op[7] = 0;
        end = typed_operands(ip + 3, unsigned((ip[1] << 8) | ip[2]), 8, op, count);
      } else {
        end = four_operands(ip + 2, ip[1], op, count);
      }
      pc = start + std::uint32_t(end - ip);
      var_table[number](op, count);
    }
  }
  return interrupt_result;
}
