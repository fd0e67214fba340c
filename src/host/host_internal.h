// What the parts of the host share: the window and its cells, keyboard input,
// and the two back ends.
#pragma once
#include <cstddef>
#include <string>
#include <vector>
#include "host/host.h"
#include "host/keys.h"

// ---- The one window, as the AES keeps it.
struct host_window_state {
  bool created = false;
  bool open = false;
  int x = 0, y = 0, w = 0, h = 0;          // outer rectangle while open
  int work_x = 0, work_y = 0, work_w = 0, work_h = 0;
  std::string title;
};
extern host_window_state host_window;

// Geometry: character cells are 8 pixels wide and 16 high; a window's work
// area is its outer rectangle less a 16-pixel title bar and 4-pixel borders.
inline constexpr int host_cell_width = 8;
inline constexpr int host_cell_height = 16;
inline constexpr int host_title_height = 16;
inline constexpr int host_border = 4;

// The work area as cells: host_cells[row][column], rows from 1 (a character
// with its base line at y lies in row (y - work y) / 16), columns from 0.
inline constexpr int host_max_rows = 64;
inline constexpr int host_max_cols = 128;
struct host_cell {
  char32_t ch;    // Unicode character; 0: nothing drawn (a blank)
  zbyte colour;   // colour index of the ink
  zbyte effects;  // the VDI's text effects (host_bold ...) and host_reverse
  zbyte paper;    // colour index of the paper under it
};
// The colours of the VDI's pens 16..255 as 0xRRGGBB, set by vs_color; pens
// 0..15 are GEM's standard colours, which each back end shows its own way.
inline constexpr int host_pen_count = 256;
extern std::uint32_t host_pen_rgb[host_pen_count];
inline constexpr zbyte host_bold = 1, host_italic = 4, host_underline = 8;
inline constexpr zbyte host_reverse = 0x80;  // drawn in reverse-transparent mode
extern host_cell host_cells[host_max_rows + 1][host_max_cols];
extern int host_rows, host_cols;              // the work area's size in cells
extern bool host_row_changed[host_max_rows + 1];  // since the terminal last showed it
// The columns of a changed row that changed, first..last; a row marked
// changed with no columns (first > last) is drawn whole.
extern int host_changed_first[host_max_rows + 1], host_changed_last[host_max_rows + 1];
// Rows host_scroll_top + count .. host_scroll_bottom moved up by count rows
// since the terminal last showed them (count 0: none): the terminal's rows are
// scrolled to match before the changed rows are drawn.
struct host_scroll {
  int top = 0, bottom = 0, count = 0;
};
extern host_scroll host_scrolled;
// Marks rows first..last of the window to be drawn whole.
void host_mark_rows(int first, int last);
extern bool host_layout_changed;              // the window opened, closed or changed size
extern int host_cursor_row, host_cursor_col;  // the alpha cursor's cell; row 0: none

// ---- Keyboard input, shared by both back ends.
extern key_decoder host_keys;
extern bool host_input_ended;                 // standard input has ended
inline constexpr int host_key_none = -1;      // no key in the time given
inline constexpr int host_key_end = -2;       // input has ended
// Whether a key (or the end of input) is there, waiting up to timeout_ms
// (-1: as long as it takes) for one.
bool host_wait_key(int timeout_ms);
// The next key byte, waiting up to timeout_ms (-1: as long as it takes).
int host_next_key(int timeout_ms);
// A whole line of raw input (headless file selector); false at end of input
// with nothing left.
bool host_next_line(std::string& line);
// One tick of the DOS clock in milliseconds, rounded up.
inline constexpr int host_tick_ms = 55;

// ---- Alerts in GEM's notation: "[icon][line|line][button|button]".
struct alert_text {
  int icon = 0;
  std::vector<std::string> lines;
  std::vector<std::string> buttons;
};
alert_text parse_alert(const char* text);

// ---- The headless back end.
void headless_screen_event(screen_event event, const screen_view& view);
void headless_message(const char* text, std::size_t length);
void headless_alert(const alert_text& alert);
// Reads the file name from a line of standard input. False for Cancel.
bool headless_file_selector(std::string& directory, std::string& name);
// Writes out what is waiting; at the end, ends the last line.
void headless_flush();
void headless_finish();
// Plain line mode: the terminal has echoed these input bytes, a line end with
// them, so the writer does not write the typed text again.
void headless_echoed(const char* bytes, std::size_t length);
// Output in ASCII (the locale is not UTF-8).
void headless_set_ascii(bool ascii);
// Whether the window's cells are drawn headless all the same (headless_keep_cells).
bool headless_cells_kept();

// ---- The terminal back end.
bool terminal_can_draw();     // the terminal has cursor addressing
bool terminal_start();        // false when the terminal cannot be used
bool terminal_active();
bool terminal_utf8();         // the terminal's locale is UTF-8
bool terminal_colours();      // the terminal shows colours
void terminal_stop();         // restores the terminal; terminal_start resumes
void terminal_present();      // brings the terminal up to date in one refresh
void terminal_alert(const alert_text& alert);
bool terminal_file_selector(std::string& directory, std::string& name);
void terminal_bell();
// Called when a wait for input was interrupted by a signal: handles a resize.
void terminal_after_signal();
// The terminal changed size since the last call: its size now.
bool terminal_resized(int& rows, int& cols);
// The story's screen as it stands at a key wait: which rows are the lower
// window's, for the scrollback's view.
void terminal_key_wait(const screen_view& view);
// The story's key waits at the terminal, brought up to date first, as
// host_next_key(-1) and host_wait_key(host_tick_ms): Shift+Page Up/Down page the scrollback of the
// lower window and are taken there; any other key first brings back the
// live screen, and then counts as typed, as a terminal's own scrollback does.
int terminal_story_key();
bool terminal_story_key_waiting();
