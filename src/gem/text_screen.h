// The text screen: a character grid with a cursor, scrolling below the upper
// window, text attributes as colours, built on the console. Drawing is held
// back while text scrolls and the grid is redrawn once before the next key
// read.
#pragma once
#include <cstdint>
#include <string>
#include "types.h"
#include "host/host.h"

// The cells, screen_grid[row][column]; rows 0..49, columns 0..99. Column 0
// and row 0 are not used by the screen; a cell holds a Unicode character one
// column wide, and one whose character is 0 draws nothing.
extern display_cell screen_grid[grid_row_count][grid_column_count];

extern std::int16_t cursor_row, cursor_col;  // the cursor the interpreter sees
extern std::int16_t write_row, write_col;    // where the next character is stored
extern std::int16_t text_colour;             // colour of new characters and erased cells
extern std::int16_t text_style;              // styles of new characters: 1 reverse, 2 bold, 4 italic, 8 fixed
extern std::int16_t redraw_pending;          // 1: store only; flush_screen redraws
extern std::int16_t cursor_saved;            // 1 while saved_row, saved_col hold a cursor
extern std::int16_t saved_row, saved_col;
extern std::int16_t screen_ready;            // 1 once initialize_screen has finished

// The story's title, shown under the loading banner (a Blorb's metadata
// gives it); empty: none.
extern std::u32string banner_title;

// The character and colour of a cell; 0 and text_colour outside the grid.
void grid_cell_at(int col, int row, char32_t& c, zbyte& colour);

// A colour of the cells stands for a GEM pen as ink and one as paper: 0..15
// that pen on white paper (pen 0), 16..255 a pair given out as stories ask for
// it (when all are taken the oldest is given again).
std::int16_t colour_ink(int colour);
std::int16_t colour_paper(int colour);

void initialize_screen();
void reset_screen();
[[noreturn]] void exit_after_key(int status);
// The screen's header bits for a story of version in header (resident
// memory, or nullptr before it exists), and the saved cursor forgotten.
void set_screen_flags(zbyte* header, int version);

void move_cursor(std::int16_t row, std::int16_t col);
void read_cursor(std::int16_t& row, std::int16_t& col);
void save_cursor();
void restore_cursor();
// Makes (row, col) the remembered position that restore_cursor returns to.
void set_saved_cursor(std::int16_t row, std::int16_t col);

// One Unicode character (or 10, 13) at the write position. The strings are
// UTF-8 (const char*) or Unicode (const char32_t*), ended by a NUL.
void display_char(char32_t c);
void display_string(const char* s);
// display_char and display_string for the text of the windows: in the lower
// window a character that would land in the last column starts the next line
// first (scrolling at the bottom), so that column stays blank; in the upper
// window text stays inside the window, which never scrolls: what does not
// fit after its last cell is dropped.
void display_text(char32_t c);
void display_text(const char* s);
void display_text(const char32_t* s);
// The word that ends the cursor's line, for the line buffer to move it whole
// to the next line: the cells after the line's last blank before the cursor
// (at most capacity of them) are copied into cells and the cursor goes back
// to the first of them; the line end that follows blanks them. Returns their
// number, 0 when the cell before the cursor is blank, or -1, changing
// nothing, when no blank precedes them or they are too many.
int take_word_before_cursor(display_cell* cells, int capacity);
// Prints cells from take_word_before_cursor at the cursor, each in its own colour.
void put_back_cells(const display_cell* cells, int count);
void advance_line();
// A new line in the upper window: the cursor goes to the start of the next
// row; on the window's last row it stays put and text is dropped until it is
// moved (the upper window never scrolls).
void upper_new_line();

void clear_screen();
void clear_lower_window();
void clear_upper_window();
void clear_line();

void set_text_attribute(std::int16_t style);

// The story's colours, where the display offers them: codes of Standard
// 8.3.1 (0 current, 1 default: GEM's black ink and white paper, 2..9 black to
// white), and true colours (15-bit; -1 default, other negatives current).
void set_display_colours(std::int16_t foreground, std::int16_t background);
void set_display_true_colours(zword foreground, zword background);

// Hooks of the screen model; nothing to do on this system.
void open_upper_window();
void close_upper_window();
std::int16_t platform_status_line(std::int16_t field_count, const std::int16_t* field_starts);
void platform_set_font(std::int16_t font);

// Internal operations, open to the keyboard and the tests.
void put_cell(char32_t c);
void scroll_up(std::int16_t top);
void flush_screen();

// The screen at a new size (rows and columns from 1 up, kept inside the
// grid): the upper window cut to fit, the lower window scrolled up as far as
// its cursor needs (its rows go to the scrollback), rows and columns that no
// longer fit clipped and new ones blank, every cursor inside; the window is
// opened at the new size and redrawn whole at the next key wait.
void resize_screen(std::int16_t rows, std::int16_t cols);
// When the terminal changed size: the screen's size fitted to it as at the
// start, and resize_screen to it. True when the screen's size changed.
bool screen_follows_display();

// Tells the host that the program is about to wait for a key (every wait:
// wait_key, the start of a timed wait, exit_after_key).
void screen_key_wait();
