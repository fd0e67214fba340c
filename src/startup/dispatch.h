// The fetch-decode-execute loop and its dispatch tables.
#pragma once
#include <cstdint>
#include "types.h"
#include "machine/registers.h"

// Every opcode routine has this shape: the operands as 16-bit words and their
// count. Routines read their own store and branch bytes.
using opcode_routine = void (*)(const zword* op, int count);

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
