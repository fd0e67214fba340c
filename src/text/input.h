// The read and read_char opcodes: line and key input for the story, with
// time-outs and interrupt routines, command-file playback and recording, the
// transcript copy of each line, lower-casing and tokenising.
#pragma once
#include <cstdint>
#include "types.h"

// Reads a line into the text buffer at story address text, with a time-out
// in tenths of a second (0: none) and the packed address of the routine to
// call when it expires (0: none). Returns the terminating character: 10,
// a function-key code, or -1 when the routine ended the input.
int read_line_input(zword text, zword time, zword routine);

// Calls the story's interrupt routine at packed address routine and returns
// its result; 0 calls nothing and gives 0.
zword run_interrupt_routine(zword routine);

// ---- Opcodes.
void z_read(const zword* op, int count);
void z_read_char(const zword* op, int count);
