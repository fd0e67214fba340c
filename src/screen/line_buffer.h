// The line buffer of the lower window: word wrap, flushing to the transcript
// and the screen, the screen side of a new line with "[MORE]" paging, and the
// small screen-output routines of the screen model.
#pragma once
#include <cstdint>
#include "types.h"
#include "machine/output_state.h"

// Set by the unit tests to page with "[MORE]" although the display is
// headless. Nothing in the program sets it.
extern bool more_prompt_when_headless;

// The width of a lower-window line: screen_cols - right_margin, but never
// reaching the last column, which the lower window leaves alone.
std::int16_t line_width();

// Adds one character (Unicode, or 13) to the line, wrapping as needed.
void append_to_line(char32_t c);
// append_to_line for the first characters of s (at most n) that go into the
// line as they are (nothing to wrap, no line end); returns how many it took.
int append_run_to_line(const zbyte* s, int n);
// Prints and empties line_buffer. (reset: 1 where a new line's count would
// start; the room on a line is taken from the cursor instead.)
void flush_line(int reset);
// display_char of c while screen_enabled is 1.
void screen_char(char32_t c);
// screen_char for each character of the NUL-terminated s (UTF-8 or Unicode).
void screen_text(const char* s);
void screen_text(const char32_t* s);
// A new line of the lower window's output (new_line without a memory
// stream): the line flushed, a line end for the transcript, screen_new_line.
void end_buffered_line();
// The screen side of a new line: scrolling, line counting and "[MORE]".
void screen_new_line();
// An interpreter message (UTF-8) on the screen only: screen_text(s), then screen_new_line.
void report_line(const char* s);

// ---- Opcodes.
void z_buffer_mode(const zword* op, int count);
