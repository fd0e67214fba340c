// Restart: the machine's starting state, and the header values by which the
// interpreter describes itself and its screen.
#pragma once
#include "types.h"

// Reloads dynamic memory, resets output, screen, header, alphabets and stack.
void restart_story();
// The same on dynamic memory that load_cache has just read: nothing is read
// again.
void start_story();
// Writes the interpreter's header values; transcript_bit sets bit 0 of Flags 2.
void write_header_fixups(bool transcript_bit);

// ---- Opcodes.
void z_restart(const zword* op, int count);
