// The text console: a character-cell terminal drawn in one GEM window. It
// opens the window, clears it, keeps a cursor and a colour, draws characters
// and prints formatted messages. It remembers what each cell was last drawn
// with, and leaves out drawing the same again; where nothing reads the window
// (headless) it draws nothing and only moves its cursor.
#pragma once
#include <cstdint>
#include "types.h"

extern std::int16_t window_handle;   // the console window
extern std::int16_t vdi_handle;      // the screen workstation, for every drawing call
extern std::int16_t cell_height;     // pixel height of a character row
extern std::int16_t work_area[4];    // x, y, width, height of the work area
extern std::int16_t console_cols;    // character columns, at most 80
extern std::int16_t console_rows;    // character rows, at most 24
extern std::int16_t console_col;     // cursor column, 0-based
extern std::int16_t console_row;     // cursor row, 1-based
extern std::int16_t console_colour;  // text colour index of the next character
extern std::int16_t console_paper;   // colour index of the paper under it
extern std::int16_t console_style;   // its styles: 1 reverse, 2 bold, 4 italic

// Pixel width of a character cell.
inline constexpr std::int16_t cell_width = 8;

void console_open(std::int16_t cols, std::int16_t rows, std::int16_t x, std::int16_t y);
void console_clear();
void console_close();
// Fills the work area with colour 0.
void console_fill();
// Draws one Unicode character at the cursor and moves the cursor on.
void console_draw_char(char32_t c);
// Draws count characters of the Basic Multilingual Plane at the cursor, as
// that many console_draw_char calls would, in fewer calls to the VDI.
void console_draw_text(const char16_t* text, int count);
// Moves the console cursor to column col (1-based) of row row, kept inside
// the console.
inline void console_goto(std::int16_t col, std::int16_t row) {
  int c = col - 1;
  if (c > console_cols) c = console_cols;
  if (row > console_rows) row = console_rows;
  if (c < 0) c = 0;
  if (row < 1) row = 1;
  console_col = static_cast<std::int16_t>(c);
  console_row = row;
}
// Rows top + 1 .. bottom move up one row, as they are shown, and row bottom
// still shows what it showed: only what then differs need be drawn. Scrolls
// of the same rows are gathered and made at once before the next drawing.
// False, moving nothing, when those rows are not all the console's.
bool console_scroll_up(std::int16_t top, std::int16_t bottom);
// Whether anything was drawn in a row (or the window filled or opened) since
// the last call for it.
bool console_take_row_drawn(int row);
void console_set_colour(std::int16_t index);
void console_set_paper(std::int16_t index);
void console_set_style(std::int16_t style);
// The terminal's own cursor at the console cursor, or taken away.
void console_show_cursor();
void console_hide_cursor();
void console_clear_to_end();
// printf-like: %c (a character), %d and %u (16-bit signed and unsigned), %s
// (a string); "%" and any other byte draws that byte. Arguments are ints
// (taken as 16-bit words) and const char* for %s. The text is UTF-8; it is
// also handed to the host as a message.
void console_print(const char* format, ...);
// The same for the text screen's own drawing: not handed to the host.
void console_print_quiet(const char* format, ...);

// Before the text screen exists: registers with GEM, settles screen_rows and
// screen_cols, opens and clears the console.
void open_message_console();
// A terminal smaller than the window: the rows and columns not given (by -l,
// -c or GEMVELT.CFG) are those of the terminal.
void fit_screen_to_display();
// The terminal changed size since the last call: the screen's size fitted
// to it as at the start (sizes that were given stay).
bool display_resized(std::int16_t& rows, std::int16_t& cols);
// True once console_open has run (and console_close has not).
bool console_is_open();
