// The host: what stands in for GEM and the DOS run-time on a POSIX machine.
// Nothing above this header knows whether the terminal or the headless back
// end is running.
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>
#include "types.h"

// ---- GEM: the binding layer's dispatchers hand their parameter blocks here.
// A far pointer slot of the binding layer holds a native pointer. The title of
// wind_set (field 2) travels in addr_in[0].
std::int16_t host_aes_call(std::int16_t* control, std::int16_t* global, std::int16_t* int_in,
                           std::int16_t* int_out, void** addr_in, void** addr_out);
void host_vdi_call(std::int16_t* contrl, std::int16_t* intin, std::int16_t* ptsin,
                   std::int16_t* intout, std::int16_t* ptsout);

// The file selector's path and name buffers (fsel_input) must hold this many
// bytes; the host never writes more, the terminating NUL included.
inline constexpr std::size_t host_name_size = PATH_MAX;

// ---- DOS run-time services.
// Unechoed key read: the next key, an ASCII byte, 0 then a PC scan code for
// an extended key, or a typed character beyond ASCII as its Unicode code
// (U+FFFD for one that cannot be read).
int dos_read_key();
bool dos_input_ended();      // the last key read was no key but the end of headless input (given as 17)
bool dos_key_waiting();      // is a key ready; may wait up to one tick for one
std::uint32_t dos_ticks();   // clock ticks since program start, 18.2 per second
void dos_bell();             // BEL to the terminal; nothing headless

// The current directory, without its leading "/" (as DOS gives a directory
// without drive and leading backslash), NUL-terminated in buffer (size
// bytes). False when it cannot be found or does not fit.
bool host_current_directory(char* buffer, std::size_t size);

// Replaces the program by a new run of program (found on PATH when it holds no
// "/") with the two arguments program and file. The terminal is restored and
// standard output flushed first. Returns only when the new run could not be
// started; the display is then back as it was.
void host_exec_self(const char* program, const char* file);

// True while the headless back end is running.
bool host_headless();
// True once the window is drawn on a terminal, which keeps a scrollback and
// may change size: read where every instruction counts.
extern bool host_on_terminal;
// Whether anything reads what is drawn in the window: the terminal shows it;
// headless nothing does, so drawing may be left out there.
bool host_window_seen();
// The size of the terminal in cells, when the window is drawn on one.
bool host_display_size(int& rows, int& cols);
// The terminal changed size since the last call: true once, with its new
// size in cells.
bool host_display_resized(int& rows, int& cols);
// Whether the display shows colours: the window on a terminal that has them.
bool host_display_colours();

// A request for one key (not a line) has taken its key. In headless input each
// key request takes its line: the line end right after the key goes with it,
// and with whole_line (an answer to a question) the rest of its line too.
// Nothing at a terminal.
void host_end_key_request(bool whole_line);

// A line said on standard error, after "velt: ", as the program ends, once
// the terminal is given back: why the start failed. At the terminal it takes
// the place of the stop alert's lines said there.
void host_say_at_exit(const char* line);

// Makes descriptors 0, 1 and 2 valid before anything else is opened: a closed
// one is opened on /dev/null (so a closed standard input is at its end, and
// no story file becomes the program's input or output).
void host_claim_standard_streams();

// ---- Events of the text screen, the one hook between it and the host.
// A cell of the text screen's grid: a Unicode character one column wide (0:
// nothing drawn), its colour (the text screen's index of an ink and a paper)
// and its styles (1 reverse, 2 bold, 4 italic, 8 fixed pitch). Such
// characters all lie in the Basic Multilingual Plane, so 16 bits hold one; a
// cell is kept small because whole rows are copied when the lower window
// scrolls.
struct display_cell {
  char16_t ch;
  zbyte colour;
  zbyte style;
};
// The cell form of a character: one beyond the Basic Multilingual Plane is
// no character a cell can hold (U+FFFD).
inline char16_t cell_char(char32_t c) { return c <= 0xFFFF ? static_cast<char16_t>(c) : u'\uFFFD'; }
inline constexpr int grid_row_count = 50;      // rows 0..49
inline constexpr int grid_column_count = 100;  // columns 0..99

enum class screen_event {
  row_finished,  // `row` of the lower window is finished (its cells are final)
  key_wait,      // the program is about to wait for a key
  closing,       // the program is ending: whatever is left unwritten may go out
};

// What the text screen shows at the moment of an event. Rows and columns are
// counted from 1; grid[row][column].
struct screen_view {
  const display_cell (*grid)[grid_column_count];
  int rows;             // screen rows
  int cols;             // screen columns
  int upper_rows;       // rows 1..upper_rows belong to the upper window
  int write_row;        // where the next character goes
  int write_col;
  int row;              // row_finished: the finished row
  bool write_row_done;  // the write row was written whole and not changed since
};
void host_screen_event(screen_event event, const screen_view& view);
// A cell as it is drawn: its character, the GEM pens of its ink and paper,
// and its drawn styles (1 reverse, 2 bold, 4 italic).
struct drawn_cell {
  char16_t ch;
  zbyte ink, paper, style;
};
// A row of the lower window is about to scroll off its top: its cells for
// columns 1..count. Kept in the terminal's scrollback; called only while
// host_on_terminal.
void host_scrolled_off(const drawn_cell* cells, int count);

// The window's cell rows top + count .. bottom move up count rows, as a copy
// of the work area's pixels would move them; the rows below what moved still
// show what they showed. The terminal scrolls its own rows to match instead
// of drawing them again.
void host_scroll_rows(int top, int bottom, int count);

// A console message as formatted (UTF-8), handed over as it is printed.
void host_message(const char* text, std::size_t length);

// Whether the display shows Unicode characters: headless output is UTF-8
// always; the terminal shows them in a UTF-8 locale, and only ASCII in any
// other.
bool host_unicode_display();
// Whether typed characters beyond ASCII reach the program (the same test: a
// terminal in another locale sends bytes of an unknown encoding).
bool host_unicode_keyboard();
