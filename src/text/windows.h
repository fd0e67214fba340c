// Windows, cursor and status line: the window opcodes, the status line of
// versions 1 to 3, print_table, and style, colour and font.
#pragma once
#include <cstdint>
#include "types.h"
#include "machine/output_state.h"

// Draws the status line from global variables 0 to 2 (versions 1 to 3; in
// later versions it does nothing).
void show_status();
// Draws an empty status line in reverse video.
void blank_status_line();
// hours:minutes as " 1:05 pm" through output_char.
void print_time_of_day(std::int16_t hours, std::int16_t minutes);
// Pads the status buffer with spaces up to position, then sets its length to it.
void pad_status_to(zword position);

// Writes the screen's size into the header (Standard 11: rows at 0x20,
// columns at 0x21, and the same as units in the words at 0x22 and 0x24).
void write_screen_size();

// The operations behind the opcodes, for other routines of the interpreter.
void split_window(zword lines);
void set_window(zword window);
void erase_window(zword window);

// ---- Opcodes.
void z_split_window(const zword* op, int count);
void z_set_window(const zword* op, int count);
void z_erase_window(const zword* op, int count);
void z_erase_line(const zword* op, int count);
void z_set_cursor(const zword* op, int count);
void z_get_cursor(const zword* op, int count);
void z_show_status(const zword* op, int count);
void z_print_table(const zword* op, int count);
void z_set_text_style(const zword* op, int count);
void z_set_colour(const zword* op, int count);
void z_set_true_colour(const zword* op, int count);
void z_set_font(const zword* op, int count);
