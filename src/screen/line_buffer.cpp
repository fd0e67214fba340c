// The lower window's line buffer: word wrap, flushing, the screen side of a
// new line and "[MORE]" paging.
#include "screen/line_buffer.h"

#include <cstring>

#include "gem/keyboard.h"
#include "gem/text_screen.h"
#include "host/host.h"
#include "screen/transcript.h"
#include "machine/settings.h"
#include "story/header.h"

char* line_buffer = nullptr;
std::int16_t line_length = 0;
std::int16_t line_pos = 0;
std::int16_t chars_left = 0;
std::int16_t lines_since_input = 0;
bool more_prompt_when_headless = false;

namespace {

void no_status_line() {}
void (*redraw_status_line)() = no_status_line;

}  // namespace

void register_status_redraw(void (*redraw)()) { redraw_status_line = redraw; }

std::int16_t line_width() { return static_cast<std::int16_t>(screen_cols - right_margin); }

void append_to_line(zbyte c) {
  if (line_buffer == nullptr) {  // nothing to collect into before start-up allocated it
    transcript_char(c);
    screen_char(c);
    return;
  }
  // The buffer holds screen_cols characters and a NUL, whatever the margin.
  bool full = line_length + line_pos >= line_width() || chars_left < 1 || line_length >= screen_cols;
  if (full) {
    line_buffer[line_length] = 0;
    if (c == ' ') {
      line_pos = 0;
      end_buffered_line();
      return;
    }
    char* space = std::strrchr(line_buffer, ' ');
    if (space == nullptr) {
      end_buffered_line();
    } else {
      *space = 0;
      int start = static_cast<int>(space - line_buffer) + 1;
      int rest = line_length - start;
      end_buffered_line();
      if (rest > 0) {
        std::memmove(line_buffer, line_buffer + start, static_cast<std::size_t>(rest));
        line_length = static_cast<std::int16_t>(rest);
      }
    }
  }
  line_buffer[line_length++] = static_cast<char>(c);
  if (c == 13) {
    line_buffer[line_length - 1] = 0;
    end_buffered_line();
  } else if (c >= 32 && c <= 126) {
    --chars_left;
  }
}

int append_run_to_line(const zbyte* s, int n) {
  if (line_buffer == nullptr) return 0;
  char* buffer = line_buffer;
  int length = line_length;
  int left = chars_left;
  const int width = line_width() - line_pos;
  const int capacity = screen_cols;
  int taken = 0;
  for (; taken < n; taken++) {
    if (length >= width || left < 1 || length >= capacity) break;  // full: append_to_line wraps
    zbyte c = s[taken];
    if (c == 13) break;
    buffer[length++] = static_cast<char>(c);
    if (c >= 32 && c <= 126) --left;
  }
  line_length = static_cast<std::int16_t>(length);
  chars_left = static_cast<std::int16_t>(left);
  return taken;
}

void flush_line(int reset) {
  if (line_buffer != nullptr) {
    line_buffer[line_length] = 0;
    transcript_text(line_buffer);
    transcript_flush();
    screen_text(line_buffer);
  }
  if (reset == 1) chars_left = line_width();
  line_length = 0;
}

void screen_char(zbyte c) {
  if (screen_enabled == 1) display_char(c);
}

void screen_text(const char* s) {
  if (screen_enabled == 1) display_string(s);
}

void end_buffered_line() {
  line_pos = 0;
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
    screen_char(10);
    return;
  }
  advance_line();
  ++lines_since_input;
  if (lines_since_input < screen_rows - top_margin - static_cast<int>(upper_window_height) - 1) return;
  if (story_version <= 3) redraw_status_line();
  lines_since_input = 0;
  // Nobody reads a replayed or headless screen: no prompt, no wait.
  if (playback_active || (host_headless() && !more_prompt_when_headless)) return;
  std::int16_t row, col;
  read_cursor(row, col);
  screen_text("[MORE]");
  input_key(0);
  move_cursor(row, col);
  screen_text("      ");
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
