// The keyboard: key reads with a cursor mark and extended-key mapping, timed
// waits on the tick clock, the line editor for the read opcode and the
// history of earlier input lines.
#pragma once
#include <cstdint>
#include "types.h"

// ---- Keys returned by wait_key. A typed character is its Unicode code (8
// Backspace, 13 Enter, 32 and up; U+FFFD for one that could not be
// read); a special key lies above every character, at key_special plus the
// ZSCII code the story knows it by (Standard 10.5.2), or beyond 255 when the
// story has none. So no key is ever taken for a character.
inline constexpr int key_special = 0x110000;
enum : int {
  key_timeout = -1,
  key_up = key_special + 129,
  key_down = key_special + 130,
  key_left = key_special + 131,
  key_right = key_special + 132,
  key_f1 = key_special + 133,   // F1..F10 are key_special + 133..142
  key_f10 = key_special + 142,
  key_end = key_special + 146,  // the keypad's 1, 3, 5, 7, 9 and the "." key
  key_page_down = key_special + 148,
  key_delete = key_special + 150,
  key_home = key_special + 152,
  key_page_up = key_special + 154,
  key_ctrl_left = key_special + 256,  // editing keys only: no ZSCII code
  key_ctrl_right = key_special + 257,
};

// The ZSCII code by which the story sees a key (read_char, the terminating
// characters of read): characters through the story's character set,
// special keys by their codes (Ctrl+Left and Ctrl+Right as Left and Right).
// -1 when the story has no code for it.
int key_to_zscii(int key);

// ---- Input history: earlier lines, oldest first, each followed by a byte 10.
// history_size (the setting) gives the buffer's size.
extern zbyte* history_buffer;        // history_size bytes, allocated at screen set-up
extern std::int16_t history_used;    // bytes in use from the start
extern std::int16_t history_free;    // history_size - 1 - history_used
extern std::int16_t history_start;   // first character of the selected line (history_used: none)
extern std::int16_t history_stop;    // last character of the selected line (history_used: none)

// Allocates history_buffer with history_size bytes and empties the history.
// Returns false when the allocation fails (the caller reports it).
bool allocate_history_buffer();

void history_previous();
void history_next();
void history_oldest();
void history_drop_oldest();
void history_add(const zbyte* text, int n);
// Selects no line.
void history_deselect();

// The bell: BEL to the terminal, nothing headless.
void ring_bell();

// ---- Key input.
// One byte from the keyboard, unechoed (0 then a scan code for extended keys).
int read_raw_key();
// The code of an extended key's scan code (0 for scan codes without one).
int map_scan_code(int scan);
// Waits for a key: brings the screen up to date, shows the cursor mark and
// returns the key's code. Ctrl+Q ends the program.
int wait_key();
// The same with a time-out in tenths of a second: -1 when it expires.
int wait_key_timed(int timeout);
// The clock ticks of a time-out in tenths of a second (10 gives 18).
std::int32_t timeout_ticks(int timeout);
// One key for read_char and [MORE]: timeout 0 waits without limit. In
// headless input the line end right after the key goes with it.
int input_key(int timeout);
// One key answering a question (Y/N): in headless input each line is one
// answer, its first key counting and the rest of the line going with it.
int input_answer();

// The function keys (ZSCII 129..154, 252..254) that end a line besides
// Enter, by ZSCII code: those a story lists as terminating characters. Home,
// End, Page Up, Page Down and Delete edit the line and never end it.
struct line_terminators {
  bool ends[256] = {};
  // Marks code, or every function key for 255; other codes are no terminators.
  void add(int code);
};

// One line being edited, kept by the caller across the time-outs of one
// read so that the text typed before and after them is one line.
struct line_edit {
  bool begun = false;    // set at the first call
  bool redraw = false;   // set by the caller: draw the line again at the cursor
  int fixed = 0;         // leading characters the caller placed: not editable
  int pos = 0;           // the cursor's index in the buffer
  std::int16_t row = 0, start_col = 0, col = 0, end_col = 0;
};

// Edits a line of at most max_len - 1 ZSCII characters in buffer (max_len
// bytes); a typed character the story's character set lacks is refused with
// the bell.
// At the first call the length characters already there are on the screen
// before the cursor and cannot be edited; later calls with the same edit go
// on with the line where the time-out left it, or draw it again at the
// cursor first when edit.redraw is set. Returns 10 for Enter, a terminating
// function key's ZSCII code, or -1 when the time-out (tenths of a second, counted
// from the call, keys or not) expired, with the cursor after the text; length
// is then the number of characters in the line. The line is not
// NUL-terminated.
int input_line(int max_len, zbyte* buffer, int timeout, int& length, line_edit* edit = nullptr,
               const line_terminators* terminators = nullptr);

// ---- Test seam: when set, these stand in for the host's key read, key-waiting
// test, tick clock and bell. Nothing in the program sets them.
struct key_source_hooks {
  int (*read_key)() = nullptr;
  bool (*key_waiting)() = nullptr;
  std::uint32_t (*ticks)() = nullptr;
  void (*bell)() = nullptr;
};
extern key_source_hooks key_source;
