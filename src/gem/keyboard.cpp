// The keyboard, the line editor and the input history.
#include "gem/keyboard.h"

#include <cstdlib>
#include <cstring>

#include "gem/console.h"
#include "gem/text_screen.h"
#include "host/host.h"
#include "machine/characters.h"
#include "host/keys.h"
#include "machine/settings.h"

zbyte* history_buffer = nullptr;
std::int16_t history_used = 0;
std::int16_t history_free = 0;
std::int16_t history_start = 0;
std::int16_t history_stop = 0;

key_source_hooks key_source;

namespace {

constexpr zbyte newline = 10;

bool key_waiting() { return key_source.key_waiting ? key_source.key_waiting() : dos_key_waiting(); }
std::uint32_t clock_ticks() { return key_source.ticks ? key_source.ticks() : dos_ticks(); }
}  // namespace

void ring_bell() {
  if (key_source.bell) key_source.bell();
  else dos_bell();
}

// ---- History.

bool allocate_history_buffer() {
  history_buffer = static_cast<zbyte*>(std::malloc(static_cast<std::size_t>(history_size)));
  if (history_buffer == nullptr) return false;
  history_used = 0;
  history_free = static_cast<std::int16_t>(history_size - 1);
  history_deselect();
  return true;
}

void history_deselect() { history_start = history_stop = history_used; }

void history_previous() {
  if (history_start <= 0) return;
  history_stop = static_cast<std::int16_t>(history_start - 2);
  if (history_stop < 0) history_stop = 0;
  history_start = history_stop;
  while (history_start > 0 && history_buffer[history_start - 1] != newline) history_start--;
}

void history_next() {
  if (history_stop >= history_used) return;
  history_start = static_cast<std::int16_t>(history_stop + 2);
  if (history_start >= history_used) {
    history_deselect();
    return;
  }
  history_stop = history_start;
  while (history_stop + 1 < history_used && history_buffer[history_stop + 1] != newline) history_stop++;
}

void history_oldest() {
  if (history_used <= 1) return;
  history_start = 0;
  history_stop = 0;
  while (history_stop + 1 < history_used && history_buffer[history_stop + 1] != newline) history_stop++;
}

void history_drop_oldest() {
  if (history_used <= 0) return;
  int end = 0;
  while (end < history_used && history_buffer[end] != newline) end++;
  int removed = end < history_used ? end + 1 : history_used;
  std::memmove(history_buffer, history_buffer + removed, static_cast<std::size_t>(history_used - removed));
  history_used = static_cast<std::int16_t>(history_used - removed);
  history_free = static_cast<std::int16_t>(history_free + removed);
  history_deselect();
}

void history_add(const zbyte* text, int n) {
  // A line that could never fit (longer than the whole buffer) is not stored;
  // input lines are far shorter than the smallest history.
  if (history_buffer == nullptr || n <= 0 || n > history_free) return;
  std::memcpy(history_buffer + history_used, text, static_cast<std::size_t>(n));
  history_buffer[history_used + n] = newline;
  history_used = static_cast<std::int16_t>(history_used + n + 1);
  history_free = static_cast<std::int16_t>(history_free - (n + 1));
  history_deselect();
}

// ---- Keys.

int read_raw_key() { return key_source.read_key ? key_source.read_key() : dos_read_key(); }

int map_scan_code(int scan) {
  if (scan >= scan_f1 && scan <= scan_f1 + 9) return key_f1 + (scan - scan_f1);
  switch (scan) {
    case scan_home: return key_home;
    case scan_up: return key_up;
    case scan_page_up: return key_page_up;
    case scan_left: return key_left;
    case scan_right: return key_right;
    case scan_end: return key_end;
    case scan_down: return key_down;
    case scan_page_down: return key_page_down;
    case scan_delete: return key_delete;
    case scan_ctrl_left: return key_ctrl_left;
    case scan_ctrl_right: return key_ctrl_right;
    default: return 0;
  }
}

namespace {

constexpr int key_ignored = -2;

// One pass of wait_key: brings the screen up to date, shows the cursor mark,
// reads a key and puts the cell under the mark back. Returns the key's code,
// or key_ignored for a control byte that has no meaning here.
int wait_key_once() {
  flush_screen();
  screen_key_wait();
  // The mark is for a player watching the window; headless nobody does.
  bool mark = !host_headless();
  if (mark) {
    console_goto(write_col, write_row);
    console_print_quiet("*");
    console_goto(write_col, write_row);
  }
  int k = read_raw_key();
  if (mark) {
    char32_t c = 0;
    zbyte colour = static_cast<zbyte>(text_colour);
    grid_cell_at(write_col, write_row, c, colour);
    console_set_colour(colour);
    // A cell never written holds 0, which would draw nothing and leave the
    // mark standing: a blank takes it away.
    console_draw_char(c != 0 ? c : U' ');
    console_set_colour(text_colour);
  }
  // Ctrl+Q ends the program; the end of headless input does too, but that
  // is a script that simply stopped, not a failure.
  if (k == 17) exit_after_key(dos_input_ended() ? 0 : 1);
  if ((k < 32 && k != 0 && k != 8 && k != 13) || (k >= 0x80 && k <= 0x9F)) return key_ignored;
  if (k == 0) {
    flush_screen();
    return map_scan_code(read_raw_key());
  }
  if (k == 127) return 8;
  return k;
}

}  // namespace

int key_to_zscii(int key) {
  if (key >= key_special) {
    int code = key - key_special;
    if (key == key_ctrl_left) return 131;
    if (key == key_ctrl_right) return 132;
    return code < 256 ? code : -1;
  }
  if (key == 0 || key == 8 || key == 13 || key == 27) return key;
  return unicode_to_zscii(static_cast<char32_t>(key));
}

int wait_key() {
  for (;;) {
    int k = wait_key_once();
    if (k != key_ignored) return k;
  }
}

std::int32_t timeout_ticks(int timeout) {
  return static_cast<std::int32_t>(timeout * 18.2) / 10;
}

namespace {

std::int64_t deadline_after(int timeout) {
  return static_cast<std::int64_t>(clock_ticks()) + timeout_ticks(timeout);
}

// wait_key_timed with the tick at which the time-out expires.
int wait_key_until(std::int64_t deadline) {
  // The player must see what they are answering before the clock runs.
  flush_screen();
  screen_key_wait();
  for (;;) {
    // Each test of the keyboard waits up to one tick for a key, so the loop
    // does not spin.
    bool waiting = key_waiting();
    while (!waiting && static_cast<std::int64_t>(clock_ticks()) < deadline) waiting = key_waiting();
    if (!waiting) return key_timeout;
    // A key is there: read it through one pass of wait_key. A key that means
    // nothing (an unmapped extended key, a control byte) does not end the
    // wait, and the next key is again awaited with the deadline.
    int k = wait_key_once();
    if (k > 31 || k == 8 || k == 13) return k;
  }
}

}  // namespace

int wait_key_timed(int timeout) { return wait_key_until(deadline_after(timeout)); }

int input_key(int timeout) {
  int key = timeout == 0 ? wait_key() : wait_key_timed(timeout);
  if (key != key_timeout) host_end_key_request(false);
  return key;
}

int input_answer() {
  int key = wait_key();
  host_end_key_request(true);
  return key;
}

// ---- The line editor.

void line_terminators::add(int code) {
  auto function_key = [](int k) {
    for (int editing : {key_home, key_end, key_page_up, key_page_down, key_delete})
      if (k == editing - key_special) return false;
    return (k >= 129 && k <= 154) || (k >= 252 && k <= 254);
  };
  if (code == 255) {
    for (int k = 0; k < 256; k++) ends[k] = ends[k] || function_key(k);
  } else if (code >= 0 && code < 256 && function_key(code)) {
    ends[code] = true;
  }
}

namespace {

// The line holds ZSCII: each character is shown as its Unicode form.
void show(zbyte c) {
  char32_t u = zscii_to_unicode(c);
  display_char(u != 0 ? u : U'?');
}

}  // namespace

int input_line(int max_len, zbyte* buffer, int timeout, int& length, line_edit* edit,
               const line_terminators* terminators) {
  line_edit own;
  line_edit& e = edit != nullptr ? *edit : own;
  if (length < 0) length = 0;
  if (!e.begun) {
    // The characters already there are on the screen before the cursor.
    read_cursor(e.row, e.start_col);
    // Behind a prompt that leaves too little of the row, the line is typed on
    // the next row (unless the story placed text of its own before it).
    constexpr int shortest_room = 20;
    int wanted = max_len - 1 - length < shortest_room ? max_len - 1 - length : shortest_room;
    if (length == 0 && e.start_col > 1 && screen_cols - e.start_col < wanted) {
      advance_line();
      read_cursor(e.row, e.start_col);
    }
    e.col = e.end_col = e.start_col;
    e.fixed = e.pos = length;
    e.begun = true;
    history_deselect();
  } else if (e.redraw) {
    // Something was printed over the line's place: the whole line again at
    // the cursor, the typed part editable as before.
    for (int i = 0; i < e.fixed && i < length; i++) show(buffer[i]);
    read_cursor(e.row, e.start_col);
    for (int i = e.fixed; i < length; i++) show(buffer[i]);
    e.end_col = static_cast<std::int16_t>(e.start_col + (length - e.fixed));
    e.col = e.end_col;
    e.pos = length;
    e.redraw = false;
  } else {
    move_cursor(e.row, e.col);
  }
  if (e.fixed > length) e.fixed = length;
  const std::int16_t row = e.row, start_col = e.start_col;
  int end_col = e.end_col;
  int col = e.col;
  int pos = e.pos;
  const int init_len = e.fixed;
  // Room for at most max_len - 1 characters, and for no more than fit
  // before the row's last column, which the echo never reaches.
  int capacity = max_len - 1;
  if (capacity > init_len + screen_cols - start_col) capacity = init_len + screen_cols - start_col;
  if (capacity < init_len) capacity = init_len;
  // The time-out runs from now, however many keys come meanwhile.
  const std::int64_t deadline = timeout != 0 ? deadline_after(timeout) : 0;

  auto place_cursor = [&] { move_cursor(row, static_cast<std::int16_t>(col)); };
  auto step_back = [&] { col--; pos--; };
  auto step_forward = [&] { col++; pos++; };
  // Only special keys end a line, by the story's code for them; Ctrl+Left
  // and Ctrl+Right are editing keys only.
  auto ends_line = [&](int key) {
    return terminators != nullptr && key > key_special && key < key_special + 256 && terminators->ends[key - key_special];
  };

  for (;;) {
    int key = timeout != 0 ? wait_key_until(deadline) : wait_key();
    if (key == key_timeout) {
      // Left for the next call, the cursor after the text meanwhile.
      e.col = static_cast<std::int16_t>(col);
      e.end_col = static_cast<std::int16_t>(end_col);
      e.pos = pos;
      move_cursor(row, static_cast<std::int16_t>(end_col));
      return key_timeout;
    }
    if (ends_line(key)) {
      // What is printed next follows the whole line, not the cursor inside it.
      move_cursor(row, static_cast<std::int16_t>(end_col));
      while (length > history_free && history_used > 0) history_drop_oldest();
      if (length > 0) history_add(buffer, length);
      return key - key_special;
    }
    switch (key) {
      case 0:
        continue;
      case key_up:
      case key_down:
      case key_page_up:
      case key_page_down: {
        if (key == key_up) history_previous();
        else if (key == key_down) history_next();
        else if (key == key_page_up) history_oldest();
        else history_deselect();
        // Recall. The row is blanked from start_col in the grid as well as on
        // the screen, so that no tail of a longer line stays behind. Text the
        // caller placed before start_col (init_len characters) cannot be
        // edited, so the recalled line replaces only what follows it: it is
        // copied in after those characters, cut to the room that is left.
        move_cursor(row, start_col);
        clear_line();
        length = init_len;
        if (history_start != history_used) {
          for (int i = history_start; i <= history_stop && length < capacity; i++) {
            buffer[length++] = history_buffer[i];
            show(history_buffer[i]);
          }
        }
        pos = length;
        end_col = start_col + (length - init_len);
        col = end_col;
        continue;
      }
      case key_left:
        if (col > start_col) {
          step_back();
          place_cursor();
        }
        continue;
      case key_right:
        if (col < end_col) {
          step_forward();
          place_cursor();
        }
        continue;
      case key_ctrl_left:
        if (col > start_col) {
          step_back();
          do step_back();
          while (col >= start_col && buffer[pos] != ' ');
          step_forward();
          place_cursor();
        }
        continue;
      case key_ctrl_right:
        if (col < end_col) {
          do step_forward();
          while (col < end_col && buffer[pos] != ' ');
          if (col < end_col) step_forward();
          place_cursor();
        }
        continue;
      case key_home:
        col = start_col;
        pos = init_len;
        place_cursor();
        continue;
      case key_end:
        col = end_col;
        pos = length;
        place_cursor();
        continue;
      case key_delete:
        if (pos < length) {
          std::memmove(buffer + pos, buffer + pos + 1, static_cast<std::size_t>(length - pos - 1));
          end_col--;
          length--;
          clear_line();
          for (int i = pos; i < length; i++) show(buffer[i]);
          place_cursor();
        }
        continue;
      case 8:
        if (col > start_col) {
          col--;
          place_cursor();
          clear_line();
          for (int i = pos; i < length; i++) {
            buffer[i - 1] = buffer[i];
            show(buffer[i - 1]);
          }
          pos--;
          end_col--;
          length--;
          place_cursor();
        }
        continue;
      default:
        break;
    }

    // Enter always ends the line, a full line included.
    if (key == 13) {
      // Moving to the end first keeps the whole line on the screen: the line
      // end blanks the row from the cursor onwards.
      col = end_col;
      pos = length;
      place_cursor();
      advance_line();
      key = 10;
    }
    if (key == 10) {
      while (length > history_free && history_used > 0) history_drop_oldest();
      if (length > 0) history_add(buffer, length);
      return key;
    }
    // A special key that does not end the line and has no editing job.
    if (key >= key_special) continue;

    // A character, as the story's ZSCII code: refused with the bell when the
    // story's character set lacks it or the line is full.
    int code = key >= 32 ? key_to_zscii(key) : -1;
    if (code < 0 || length >= capacity) {
      ring_bell();
      continue;
    }
    const zbyte typed = static_cast<zbyte>(code);
    if (col < end_col) {
      std::memmove(buffer + pos + 1, buffer + pos, static_cast<std::size_t>(length - pos));
      buffer[pos] = typed;
      length++;
      end_col++;
      place_cursor();
      for (int i = pos; i < length; i++) show(buffer[i]);
      col++;
      place_cursor();
      pos++;
    } else {
      buffer[pos] = typed;
      pos++;
      col++;
      show(typed);
      length++;
      end_col++;
    }
  }
}
