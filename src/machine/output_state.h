// The output state shared by the text and screen subsystems: the streams,
// the buffering flag, the selected window, the memory streams, the status
// buffer and the line buffer. Each field is defined in the file that owns it
// (text/output.cpp, text/windows.cpp, screen/line_buffer.cpp); the others read
// it here. The fields written outside their owner, and by whom:
//   buffering            set_window (text/windows: 0 in the upper window, 1 in
//                        the lower) and buffer_mode (screen/line_buffer)
//   status_length        pad_status_to (text/windows), which pads the status line
//   transcript_suppressed reset_output_state (text/output), at restart
//   line_length          erase_window (text/windows), which drops the line
//   lines_since_input    split_window and erase_window (text/windows) and
//                        the line and key input (text/input), which start the
//                        "[MORE]" count afresh
//   line_buffer, status_buffer  allocated and freed by core/page_cache with
//                        story memory
// Every other field changes only through its owner's functions.
#pragma once
#include <cstdint>
#include "types.h"

// ---- Streams and routing (text/output.cpp).
extern zword screen_enabled;         // output stream 1: screen output only while 1
extern zword buffering;              // 1: lower-window text goes through the line buffer
extern std::int16_t memory_level;    // memory streams open (0: stream 3 off)
extern zword saved_buffering;        // buffering when the outermost memory stream opened
extern zword memory_table;           // story address of the current memory stream's table
extern zword memory_write;           // where its next character goes (table + 2 + count)
extern zword memory_count;           // characters stored in it
extern zword memory_to_status;       // 1: the current memory stream fills status_buffer

// One saved outer memory stream. Each entry keeps what either kind of stream
// (a story table or the status buffer) needs to carry on where it stopped.
struct memory_stack_entry {
  zword memory_count;
  zword memory_table;
  zword memory_write;
  zword status_length;
  zword to_status;
};
extern memory_stack_entry* memory_stack;       // the outer streams, innermost last
extern std::int16_t memory_stack_capacity;     // entries allocated in memory_stack

// The status line is assembled here through a memory stream (screen_cols + 1
// characters). Allocated by load_cache, which assigns the pointer.
extern char32_t* status_buffer;
extern zword status_length;          // characters written into status_buffer

// ---- Windows (text/windows.cpp).
extern zword current_window;         // 0 lower, 1 upper (stored as the story gave it)
extern zword upper_window_height;    // lines of the upper window from screen row 1
extern zword transcript_suppressed;  // 1 while the upper window is selected
extern zword current_font;           // the font last set by set_font

// ---- Line buffer (screen/line_buffer.cpp).
// The current line's unprinted characters (screen_cols + 1 of them, Unicode),
// allocated by load_cache, which assigns the pointer.
extern char32_t* line_buffer;
extern std::int16_t line_length;     // characters in line_buffer
extern std::int16_t lines_since_input;  // lower-window lines scrolled since input, a clear or the last [MORE]
