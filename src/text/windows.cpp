// Windows, cursor, the status line of versions 1 to 3, print_table, and the
// style, colour and font opcodes.
#include "text/windows.h"

#include "core/variables.h"
#include "gem/text_screen.h"
#include "objects/object_tree.h"
#include "screen/line_buffer.h"
#include "machine/errors.h"
#include "machine/settings.h"
#include "story/header.h"
#include "core/page_cache.h"
#include "text/output.h"
#include "text/zstring.h"

zword current_window = 0;
zword upper_window_height = 0;
zword transcript_suppressed = 0;
zword current_font = 1;

namespace {

// Status-line fields: where each starts in the status buffer and where its
// closing NUL went.
constexpr int max_fields = 3;
std::int16_t field_starts[max_fields];
std::int16_t field_ends[max_fields];
int field_count = 0;

// The upper window's cursor while the lower window is selected: where it was
// left, or its top left after the window was cleared.
std::int16_t upper_row = 1, upper_col = 1;

void start_field() {
  if (field_count < max_fields) field_starts[field_count] = static_cast<std::int16_t>(status_length);
}

void end_field() {
  zword before = status_length;
  output_char(0);  // stored in the status buffer as the field's NUL
  if (field_count < max_fields) {
    field_ends[field_count] = status_length != before ? static_cast<std::int16_t>(before) : -1;
    ++field_count;
  }
}

}  // namespace

void write_screen_size() {
  zbyte* h = resident_memory;
  h[32] = static_cast<zbyte>(screen_rows & 0xFF);
  h[33] = static_cast<zbyte>(screen_cols & 0xFF);
  h[34] = static_cast<zbyte>((screen_cols >> 8) & 0xFF);
  h[35] = static_cast<zbyte>(screen_cols & 0xFF);
  h[36] = static_cast<zbyte>((screen_rows >> 8) & 0xFF);
  h[37] = static_cast<zbyte>(screen_rows & 0xFF);
}

void split_window(zword lines) {
  int n = lines & 0xFF;
  if (story_version <= 3) ++n;
  if (n != 0) {
    int most = screen_rows - 1;
    upper_window_height = static_cast<zword>(n < most ? n : (most > 0 ? most : 0));
    open_upper_window();
    // The lower window's cursor, when the new upper window covers it, goes
    // down to the line below it, in its column (Standard 8.7.2.2).
    // With the upper window selected, a cursor the new size leaves outside
    // it goes back to its top left (Standard 8.7.2.1.1): text printed there
    // would otherwise be dropped.
    std::int16_t row, col;
    read_cursor(row, col);
    if (current_window == 0 && row <= static_cast<int>(upper_window_height))
      move_cursor(static_cast<std::int16_t>(upper_window_height + 1), col);
    if (current_window == 1 && row > static_cast<int>(upper_window_height))
      move_cursor(story_version <= 3 ? 2 : 1, 1);
    if (story_version <= 3) erase_window(1);
  } else {
    upper_window_height = 0;
    lines_since_input = 0;
    close_upper_window();
    restore_cursor();
  }
}

void set_window(zword window) {
  flush_line(0);
  if (current_window == 1 && window != 1) read_cursor(upper_row, upper_col);
  current_window = window;
  if (window == 1) {
    buffering = 0;
    transcript_suppressed = 1;
    save_cursor();
    move_cursor(story_version <= 3 ? 2 : 1, 1);
  } else {
    restore_cursor();
    transcript_suppressed = 0;
    buffering = 1;
    std::int16_t row, col;
    read_cursor(row, col);
    if (row <= static_cast<int>(upper_window_height))
      move_cursor(static_cast<std::int16_t>(upper_window_height + 1), 1);
  }
  set_text_attribute(0);
}

namespace {

// Where an erased lower window puts its cursor: its top left in versions 5
// and 8, below the upper window; its bottom left in version 4; in versions
// 1 to 3 the bottom line, or below the status line with a short status.
std::int16_t lower_home_row() {
  int below_upper = upper_window_height + 1;
  if (below_upper > screen_rows) below_upper = screen_rows;
  if (story_version >= 5 || (story_version <= 3 && short_status)) return static_cast<std::int16_t>(below_upper);
  return screen_rows;
}

// The upper window's top left (below the status line in versions 1 to 3).
std::int16_t upper_home_row() { return story_version <= 3 ? 2 : 1; }

// Moves the lower window's cursor: the cursor itself while the lower window
// is selected, otherwise the one set_window 0 goes back to.
void home_lower_cursor() {
  if (current_window == 1)
    set_saved_cursor(lower_home_row(), 1);
  else
    move_cursor(lower_home_row(), 1);
}

}  // namespace

// Standard 8.7.3.2.1 and 8.7.3.3: -1 unsplits the screen, clears it and
// selects the lower window; -2 clears it all and keeps the split; 0 and 1
// clear one window. Each erased window's cursor goes to its home.
void erase_window(zword window) {
  int w = window & 0xFF;
  flush_line(0);
  line_length = 0;
  if (w == 255) {
    split_window(0);
    if (current_window != 0) set_window(0);
    clear_screen();
    move_cursor(lower_home_row(), 1);
  } else if (w == 254) {
    clear_screen();
    if (current_window == 1) move_cursor(upper_home_row(), 1);
    home_lower_cursor();
  } else if (w == 1) {
    clear_upper_window();
    if (current_window == 1) move_cursor(upper_home_row(), 1);
  } else {
    // 0, and (erasing nothing) any other number.
    if (w == 0) clear_lower_window();
    home_lower_cursor();
  }
  if (w == 255 || w == 254 || w == 1) upper_row = upper_col = 1;
  // A cleared lower window holds nothing unseen: the next page starts at
  // its home.
  if (w == 255 || w == 254 || w == 0) lines_since_input = 0;
}

void pad_status_to(zword position) {
  if (position > static_cast<zword>(screen_cols)) position = static_cast<zword>(screen_cols);
  while (status_length < position) {
    zword before = status_length;
    output_char(' ');
    if (status_length == before) break;  // nothing is taking the spaces
  }
  status_length = position;
}

void print_time_of_day(std::int16_t hours, std::int16_t minutes) {
  bool pm = hours >= 12;
  int h = hours % 12;
  if (h == 0) h = 12;
  if (h < 10) output_char(' ');
  print_decimal(static_cast<zword>(h));
  output_char(':');
  if (minutes < 10) output_char('0');
  print_decimal(static_cast<zword>(minutes));
  output_text(pm ? " pm" : " am");
}

void show_status() {
  // Later versions draw their own status; the status buffer stream only
  // exists in versions 1 to 3, and nothing may be written into the header.
  if (story_version > 3 || status_buffer == nullptr) return;
  const int n = screen_cols;
  set_window(1);
  move_cursor(1, 1);
  set_text_attribute(1);
  open_memory_stream(0);
  field_count = 0;

  pad_status_to(1);
  start_field();
  zword room = get_variable(16);
  if (object_in_table(room)) z_print_obj(&room, 1);
  end_field();

  std::int16_t score = static_cast<std::int16_t>(get_variable(17));
  std::int16_t moves = static_cast<std::int16_t>(get_variable(18));
  if (resident_memory[1] & 0x02) {
    if (n > 40) {
      pad_status_to(static_cast<zword>(n - 21));
      start_field();
      output_text(" Time: ");
    } else {
      pad_status_to(static_cast<zword>(n - 17));
      start_field();
      output_text(" Time:");
    }
    print_time_of_day(score, moves);
    end_field();
  } else if (n > 40 && !short_status) {
    pad_status_to(static_cast<zword>(n - 31));
    start_field();
    output_text(" Score: ");
    print_decimal(static_cast<zword>(score));
    end_field();
    pad_status_to(static_cast<zword>(n - 15));
    start_field();
    output_text(" Moves: ");
    print_decimal(static_cast<zword>(moves));
    end_field();
  } else {
    pad_status_to(static_cast<zword>(n > 40 ? n - 21 : n - 15));
    start_field();
    output_text(" Score: ");
    print_decimal(static_cast<zword>(score));
    output_char('/');
    print_decimal(static_cast<zword>(moves));
    end_field();
  }
  pad_status_to(static_cast<zword>(n));
  // The line's length, before closing brings back that of an outer stream.
  const zword length = status_length;
  close_memory_stream();

  if (platform_status_line(static_cast<std::int16_t>(field_count), field_starts) == 0) {
    // A field end that a later field has since written over is no NUL any more.
    for (int i = 0; i < field_count; ++i)
      if (field_ends[i] >= 0 && field_ends[i] < static_cast<int>(length) && status_buffer[field_ends[i]] == 0)
        status_buffer[field_ends[i]] = ' ';
    status_buffer[length] = 0;
    output_text(status_buffer);
  }
  set_text_attribute(0);
  set_window(0);
}

void blank_status_line() {
  if (story_version > 3 || status_buffer == nullptr) return;
  set_window(1);
  move_cursor(1, 1);
  set_text_attribute(1);
  open_memory_stream(0);
  pad_status_to(static_cast<zword>(screen_cols));
  status_buffer[status_length] = 0;
  close_memory_stream();  // the buffer keeps its NUL whatever length an outer stream had
  output_text(status_buffer);
  set_text_attribute(0);
  set_window(0);
}

void z_split_window(const zword* op, int) { split_window(op[0]); }

void z_set_window(const zword* op, int) { set_window(op[0]); }

void z_erase_window(const zword* op, int) { erase_window(op[0]); }

void z_erase_line(const zword* op, int) {
  if (op[0] == 1) clear_line();
}

// Only the upper window's cursor can be set. buffer_mode there changes
// nothing about it: buffering is for the lower window (Standard 7.2.2).
void z_set_cursor(const zword* op, int count) {
  if (current_window == 1) {
    move_cursor(static_cast<std::int16_t>(op[0]), static_cast<std::int16_t>(count > 1 ? op[1] : 1));
    return;
  }
  strictz_report(16, "@set_cursor called outside the status window!");
}

// Row into word 0 and column into word 1 of the array: the upper window's
// cursor, whichever window is selected (Standard 8.7.2.3.2).
void z_get_cursor(const zword* op, int) {
  std::int16_t row = upper_row, col = upper_col;
  if (current_window == 1) {
    flush_line(0);
    read_cursor(row, col);
  }
  z_storew(op[0], 0, static_cast<zword>(row));
  z_storew(op[0], 1, static_cast<zword>(col));
}

void z_show_status(const zword*, int) { show_status(); }

void z_print_table(const zword* op, int count) {
  zword width = count > 1 ? op[1] : 0;
  zword height = count > 2 ? op[2] : 1;
  zword skip = count > 3 ? op[3] : 0;
  if (width == 0 || height == 0) return;
  std::int16_t row, col;
  read_cursor(row, col);
  std::uint32_t addr = op[0];
  for (zword r = 0; r < height; ++r) {
    for (zword k = 0; k < width; ++k) print_zscii(read_data_byte(addr));
    if (r + 1 < height) {
      addr += skip;  // the bytes between rows are passed over
      ++row;
      move_cursor(row, col);
    }
  }
}

// The style is a set of bits (1 reverse, 2 bold, 4 italic, 8 fixed pitch),
// kept as the story gave it; 0 turns them all off. Other bits mean nothing.
void z_set_text_style(const zword* op, int) {
  flush_line(0);
  set_text_attribute(static_cast<std::int16_t>(op[0] & 0x0F));
}

void z_set_colour(const zword* op, int count) {
  if (monochrome_mode != 0) return;
  std::int16_t foreground = static_cast<std::int16_t>(op[0]);
  std::int16_t background = static_cast<std::int16_t>(count > 1 ? op[1] : 0);
  if (foreground < -1 || foreground > 9 || background < -1 || background > 9) fatal_error("Bad colour!");
  flush_line(0);
  // -1, the colour under the cursor, is for version 6: here it keeps the current one.
  set_display_colours(foreground, background);
}

// 15-bit colours, -1 the default, other negative values the current colour.
void z_set_true_colour(const zword* op, int count) {
  if (monochrome_mode != 0) return;
  flush_line(0);
  set_display_true_colours(op[0], count > 1 ? op[1] : 0xFFFE);
}

// Font 0 asks for the current font. Of the others 1 (normal), 3 (character
// graphics, drawn with Unicode's lines and blocks) and 4 (fixed pitch, which
// is all there is here) can be had. An unavailable font changes nothing and
// stores 0.
void z_set_font(const zword* op, int) {
  zword font = op[0];
  if (font == 0) {
    store_result(current_font);
    return;
  }
  if (font != 1 && font != 3 && font != 4) {
    store_result(0);
    return;
  }
  zword previous = current_font;
  if (font != current_font) {
    current_font = font;
    platform_set_font(static_cast<std::int16_t>(font));
  }
  store_result(previous);
}
