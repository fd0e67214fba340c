// Output routing: every printed character passes through output_char, which
// sends it to a memory stream, the line buffer, or the transcript and the
// screen. Also the output_stream opcode and the memory streams.
#pragma once
#include <cstdint>
#include "types.h"
#include "machine/output_state.h"

#ifdef VELT_COUNT_INSTRUCTIONS
// Benchmark builds only: the characters handed to output_char.
extern unsigned long long characters_output;
#endif

// Routes one character (Unicode, or 13 for a line end): into a memory stream
// as the story's ZSCII code for it ("?" when its character set lacks it),
// elsewhere as it is.
void output_char(char32_t c);
// output_char for each of the n ASCII characters of s.
void output_chars(const zbyte* s, int n);
// output_char for each character of the NUL-terminated s (ASCII, or Unicode).
void output_text(const char* s);
void output_text(const char32_t* s);
// Stores the ZSCII code c in the open memory stream as it is (the story's
// own text keeps its codes there, Standard 7.5.3).
void memory_stream_zscii(zbyte c);
// Ends the current output line (into a memory stream: a 13).
void new_line();

// Opens a memory stream on table (in versions 1 to 3 table 0 means the
// status buffer) or closes the innermost one.
void open_memory_stream(zword table);
void close_memory_stream();

// The output state's values at a restart: buffering on, the screen stream on,
// no memory stream open, transcript suppression off.
void reset_output_state();

// ---- Opcodes.
void z_new_line(const zword* op, int count);
void z_output_stream(const zword* op, int count);
