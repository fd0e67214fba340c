// The fetch-decode-execute loop and its dispatch tables.
#pragma once
#include <cstdint>
#include "types.h"
#include "machine/registers.h"

// Every opcode routine has this shape: the operands as 16-bit words and their
// count. Routines read their own store and branch bytes.
using opcode_routine = void (*)(const zword* op, int count);

// ---- The opcode map: a row per opcode, from which the dispatch tables are
// built. The forms: 2OP (the long form, and opcodes 0 to 31 of the variable
// form), 1OP (the short form with an operand), 0OP (the short form without
// one), VAR (opcodes 32 to 63 of the variable form, numbered 0 to 31 here)
// and EXT (the extended form of versions 5 and later).
enum class opcode_form : zbyte { op2, op1, op0, var, ext };
inline constexpr zbyte no_store_or_branch = 0;
inline constexpr zbyte stores = 1;      // a store byte follows the operands
inline constexpr zbyte branches = 2;    // branch bytes follow the operands (after the store byte)
inline constexpr zbyte two_type_bytes = 4;  // the variable form with up to eight operands
// Where the loop runs an opcode: by its routine, or at one of the loop's own
// entries, named for what it does. interpret fills its tables of labels from
// the rows of the map by these names.
enum class loop_entry : zbyte {
  by_routine,
  // two operands
  je, jl, jg, dec_chk, inc_chk, jin, test, or_, and_, test_attr, set_attr, clear_attr, store, loadw, loadb,
  get_prop, get_prop_addr, add, sub, mul, div, mod,
  // one operand
  jz, get_sibling, get_child, get_parent, get_prop_len, inc, dec, ret, jump, load, not_,
  // none
  rtrue, rfalse, nop, ret_popped, pop, catch_, branch_always,
  // any number
  call_s, call_n, storew, storeb, push, pull,
};
struct opcode_row {
  opcode_form form;
  zbyte number;               // within its form
  zbyte first_version, last_version;
  const char* name;
  zbyte shape;                // stores, branches, both or neither
  opcode_routine routine;
  loop_entry entry;           // where the loop runs its common case; the routine runs the rest
};

// The row of an opcode in a story of version, or nullptr for an illegal one.
const opcode_row* find_opcode(opcode_form form, unsigned number, int version);

// Runs instructions until quit, or until an interrupt routine returns.
zword interpret();

// Builds the dispatch tables for story_version (interpret does this itself
// whenever the version differs from the one the tables were built for).
void build_dispatch_tables();

// ---- Opcodes executed by the loop itself.
void z_nop(const zword* op, int count);
void z_quit(const zword* op, int count);
void z_piracy(const zword* op, int count);        // 0OP 15: branch always
void z_sound_effect(const zword* op, int count);
