// The lower window's line buffer: word wrap, flushing, the screen side of a
// new line and "[MORE]" paging.
#include "screen/line_buffer.h"

#include <cstring>

#include "gem/keyboard.h"
#include "gem/text_screen.h"
#include "host/host.h"
#include "screen/transcript.h"
#include "machine/errors.h"
#include "machine/settings.h"
#include "story/header.h"

char32_t* line_buffer = nullptr;
std::int16_t line_length = 0;
std::int16_t lines_since_input = 0;
bool more_prompt_when_headless = false;

namespace {

// A fatal error shows what is still waiting here before the screen goes.
[[maybe_unused]] const bool pending_registered = (register_pending_output([] {
                                                     if (screen_ready == 1) flush_line(0);
                                                   }),
                                                   true);

}  // namespace

std::int16_t line_width() {
  int width = screen_cols - right_margin;
  // The lower window leaves its last column alone, whatever the margin.
  if (width > screen_cols - 1) width = screen_cols - 1;
  return static_cast<std::int16_t>(width < 1 ? 1 : width);
}

namespace {

// Is the text that went before the buffer on the cursor's line? Not while
// screen output is off: the cursor then stands still.
bool text_before_buffer() { return screen_enabled == 1 && cursor_col > 1; }

// The room left on the cursor's line for the buffered text, which will be
// printed where the cursor stands: whatever is already on the line (a prompt,
// an input line, text in another style) counts.
int room_on_line() {
  int used = text_before_buffer() ? cursor_col - 1 : 0;
  int room = line_width() - used;
  // The buffer holds screen_cols characters and a NUL.
  return room < screen_cols ? room : screen_cols;
}

// Ends the screen's line before the buffered text, which goes on to the next
// line whole, after the start of its word taken off the line (tail, count
// cells). The transcript has the start of the word already: its line goes on,
// so that the word stays whole there too.
void carry_to_next_line(const display_cell* tail, int count) {
  screen_new_line();
  put_back_cells(tail, count);
}

}  // namespace

void append_to_line(char32_t c) {
  // Nothing to collect into before start-up allocated the buffer, or in a
  // buffer of no columns (a screen size not set yet).
  if (line_buffer == nullptr || screen_cols < 1) {
    transcript_char(c);
    screen_char(c);
    return;
  }
  if (line_length >= room_on_line()) {
    line_buffer[line_length] = 0;
    if (c == ' ') {
      end_buffered_line();
      return;
    }
    int space = line_length - 1;
    while (space >= 0 && line_buffer[space] != ' ') space--;
    if (space >= 0) {
      line_buffer[space] = 0;
      int start = space + 1;
      int rest = line_length - start;
      end_buffered_line();
      if (rest > 0) {
        std::memmove(line_buffer, line_buffer + start, static_cast<std::size_t>(rest) * sizeof(char32_t));
        line_length = static_cast<std::int16_t>(rest);
      }
    } else {
      // No space in the buffer: the word may have begun before it on the
      // line (the buffer was last printed at a style change, or after an
      // input line). It moves down whole when a blank precedes it on the
      // line and it fits on a line of its own; otherwise it breaks here.
      static display_cell tail[grid_column_count];
      int taken = -1;
      if (text_before_buffer()) taken = take_word_before_cursor(tail, line_width() - line_length - 1);
      if (taken >= 0)
        carry_to_next_line(tail, taken);
      else
        end_buffered_line();
    }
  }
  // The buffer holds screen_cols characters and a NUL, whatever the room on
  // the line said: a word carried down whole may have filled it.
  if (line_length >= screen_cols) end_buffered_line();
  line_buffer[line_length++] = c;
  if (c == 13) {
    line_buffer[line_length - 1] = 0;
    end_buffered_line();
  }
}

int append_run_to_line(const zbyte* s, int n) {
  if (line_buffer == nullptr || screen_cols < 1) return 0;
  char32_t* buffer = line_buffer;
  int length = line_length;
  const int room = room_on_line();
  int taken = 0;
  for (; taken < n; taken++) {
    if (length >= room) break;  // full: append_to_line wraps
    zbyte c = s[taken];
    if (c == 13) break;
    buffer[length++] = c;
  }
  line_length = static_cast<std::int16_t>(length);
  return taken;
}

void flush_line(int reset) {
  if (line_buffer != nullptr) {
    line_buffer[line_length] = 0;
    transcript_text(line_buffer);
    transcript_flush();
    screen_text(line_buffer);
  }
  (void)reset;  // the room of a new line follows from the cursor
  line_length = 0;
}

void screen_char(char32_t c) {
  if (screen_enabled == 1) display_text(c);
}

void screen_text(const char* s) {
  if (screen_enabled == 1) display_text(s);
}

void screen_text(const char32_t* s) {
  if (screen_enabled == 1) display_text(s);
}

void end_buffered_line() {
  flush_line(1);
  transcript_new_line();
  screen_new_line();
}

void screen_new_line() {
  if (screen_enabled != 1) return;
  // Every new line of the lower window scrolls it, buffered or not: a bare
  // newline there would carry the write position below the last row, where
  // the text is no longer seen.
  if (current_window != 0) {
    upper_new_line();
    return;
  }
  advance_line();
  ++lines_since_input;
  if (lines_since_input < screen_rows - top_margin - static_cast<int>(upper_window_height) - 1) return;
  // The status line is not redrawn here: only show_status and read draw it
  // (Standard 8.2.4).
  lines_since_input = 0;
  // Nobody reads a replayed or headless screen: no prompt, no wait.
  if (playback_active || (host_headless() && !more_prompt_when_headless)) return;
  std::int16_t row, col;
  read_cursor(row, col);
  // The prompt stays on its row, cut to the columns before the last one
  // (which lower-window text leaves blank), so that it is erased whole.
  int room = screen_cols - col;
  if (room > 6) room = 6;
  if (room < 0) room = 0;
  char prompt[] = "[MORE]", blanks[] = "      ";
  prompt[room] = blanks[room] = 0;
  screen_text(prompt);
  input_key(0);
  move_cursor(row, col);
  screen_text(blanks);
  move_cursor(row, col);
}

void report_line(const char* s) {
  screen_text(s);
  screen_new_line();
}

void z_buffer_mode(const zword* op, int) {
  flush_line(0);
  buffering = op[0] != 0 ? 1 : 0;
}
