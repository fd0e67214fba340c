// The text screen on top of the console: the grid of cells, the cursor and
// the write position, held-back drawing and the redraw, clearing, scrolling,
// attributes as colours, and the screen's start and end.
#include "gem/text_screen.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>
#include "gem/bindings.h"
#include "gem/console.h"
#include "gem/keyboard.h"
#include "host/utf8.h"
#include "host/glyphs.h"
#include "host/palette.h"
#include "machine/output_state.h"
#include "machine/errors.h"
#include "machine/settings.h"

display_cell screen_grid[grid_row_count][grid_column_count];
std::u32string banner_title;

std::int16_t cursor_row = 1, cursor_col = 1;
std::int16_t write_row = 1, write_col = 1;
std::int16_t text_colour = 1;
std::int16_t text_style = 0;
std::int16_t redraw_pending = 0;
std::int16_t cursor_saved = 0;
std::int16_t saved_row, saved_col;
std::int16_t screen_ready = 0;

namespace {

// For the host's events: which rows have been handed over whole as finished
// and not changed since, and whether put_cell may report finished rows (the
// line end of advance_line and the newlines of reset_screen report nothing of
// their own).
bool row_done[grid_row_count];
bool row_events = true;

// Rows that flush_screen handed to the console whole since they were last
// taken as done. Every change of a row in the grid ends its being done, so a
// row that is both is as flush_screen drew it: while the console has not
// drawn in it either, the redraw passes over it.
bool row_flushed[grid_row_count];
bool any_row_flushed = false;  // once the redraw has drawn a row
void row_is_done(int row) {
  row_done[row] = true;
  row_flushed[row] = false;
}
void forget_flushed() {
  for (bool& flushed : row_flushed) flushed = false;
}

// The styles the console draws: none when they are shown as colours.
std::int16_t drawn_style(int style) { return static_cast<std::int16_t>(gem_colours != 0 ? 0 : style & 7); }

bool in_grid(int col, int row) {
  return col >= 0 && col < grid_column_count && row >= 0 && row < grid_row_count;
}

// The pens of the colours from 16 on.
std::int16_t pair_ink[256], pair_paper[256];

void store_cell(int col, int row, char32_t c, zbyte colour, zbyte style) {
  if (!in_grid(col, row)) return;  // nothing is stored outside the grid
  screen_grid[row][col] = {cell_char(c), colour, style};
  row_done[row] = false;
}

// The next row down for the write position; it stops one past the grid, where
// characters are dropped.
std::int16_t next_row(std::int16_t row) {
  return row < grid_row_count ? static_cast<std::int16_t>(row + 1) : row;
}

screen_view current_view(int row) {
  screen_view view;
  view.grid = screen_grid;
  view.rows = screen_rows;
  view.cols = screen_cols;
  view.upper_rows = upper_window_height < static_cast<zword>(screen_rows) ? upper_window_height : screen_rows;
  view.write_row = write_row;
  view.write_col = write_col;
  view.row = row;
  view.write_row_done = !in_grid(1, write_row) || row_done[write_row];
  return view;
}

// A row of the lower window is finished: hand it to the host once.
void finish_row(int row) {
  if (row < 1 || row >= grid_row_count || row <= static_cast<int>(upper_window_height)) return;
  if (row_done[row]) return;
  host_screen_event(screen_event::row_finished, current_view(row));
  row_is_done(row);
}

// The program is ending: the host may write what is left of the write row.
void closing_event() {
  if (screen_ready != 1) return;
  host_screen_event(screen_event::closing, current_view(write_row));
  if (in_grid(1, write_row)) row_is_done(write_row);
}

// While drawing is held back, a run of ordinary characters that ends before
// the last column only goes into the grid: the work of put_cell for each of
// them, with nothing drawn and nothing wrapped. Takes up to count characters
// from next (called with the index of each) and returns how many it took;
// the caller passes the rest to put_cell.
template <typename Next>
int put_held_run(int count, Next next) {
  int col = write_col, row = write_row;
  if (redraw_pending != 1 || col < 0 || row < 0 || row >= grid_row_count || screen_cols >= grid_column_count)
    return 0;
  int room = screen_cols - col;  // the characters that leave write_col inside the row
  if (count > room) count = room;
  if (count <= 0) return 0;
  display_cell* cells = screen_grid[row];
  const zbyte colour = static_cast<zbyte>(text_colour), style = static_cast<zbyte>(text_style);
  int taken = 0;
  for (; taken < count; taken++) {
    char32_t c = next(taken);
    // One test leaves to put_cell the codes up to 13 (NUL and the line ends
    // among them) and whatever a cell cannot hold as it is.
    if (c - 14u > 0xFFFFu - 14u) break;
    cells[col + taken] = {static_cast<char16_t>(c), colour, style};
  }
  if (taken == 0) return 0;
  row_done[row] = false;
  console_goto(static_cast<std::int16_t>(col + taken - 1), static_cast<std::int16_t>(row));
  write_col = static_cast<std::int16_t>(col + taken);
  return taken;
}

void put_blanks(int from, int to) {
  int count = to - from + 1;
  if (count <= 0) return;
  // Held back, the blanks that stay inside the row are only stored.
  int col = write_col, row = write_row;
  if (redraw_pending == 1 && col >= 0 && row >= 0 && row < grid_row_count && screen_cols < grid_column_count) {
    int run = screen_cols - col;
    if (run > count) run = count;
    if (run > 0) {
      display_cell* cells = screen_grid[row] + col;
      // A blank that ends a line is the current paper, whatever the style.
      const display_cell blank = {' ', static_cast<zbyte>(text_colour), 0};
      for (int i = 0; i < run; i++) cells[i] = blank;
      row_done[row] = false;
      console_goto(static_cast<std::int16_t>(col + run - 1), static_cast<std::int16_t>(row));
      write_col = static_cast<std::int16_t>(col + run);
      count -= run;
    }
  }
  std::int16_t style = text_style;
  text_style = 0;
  console_set_style(0);
  for (; count > 0; count--) put_cell(' ');
  text_style = style;
  console_set_style(drawn_style(style));
}

}  // namespace

namespace {

// A fatal error puts the screen back and ends the application with the stop
// alert, over the screen as it stands: what was held back is drawn first.
void show_fatal_alert(const char* alert) {
  flush_screen();
  form_alert(1, alert);
  appl_exit();
}

[[maybe_unused]] const bool fatal_display_registered = (register_fatal_display({reset_screen, show_fatal_alert}), true);

}  // namespace

void grid_cell_at(int col, int row, char32_t& c, zbyte& colour) {
  if (in_grid(col, row)) {
    c = screen_grid[row][col].ch;
    colour = screen_grid[row][col].colour;
  } else {
    c = 0;
    colour = static_cast<zbyte>(text_colour);
  }
}

void put_cell(char32_t c) {
  if (c == 13) {
    write_col = 1;
    console_goto(1, write_row);
    return;
  }
  if (c == 10) {
    if (redraw_pending == 0) console_print_quiet("\n");
    if (row_events) finish_row(write_row);
    write_row = next_row(write_row);
    write_col = 1;
    return;
  }
  store_cell(write_col, write_row, c, static_cast<zbyte>(text_colour), static_cast<zbyte>(text_style));
  console_goto(write_col, write_row);
  if (redraw_pending == 0) console_draw_char(c);
  write_col++;
  if (write_col > screen_cols) {
    if (row_events) finish_row(write_row);
    write_col = 1;
    write_row = next_row(write_row);
    console_goto(1, write_row);
  }
}

void display_char(char32_t c) {
  put_cell(c);
  if (cursor_col < screen_cols) cursor_col++;
}

namespace {

// Set when the upper window's last row has been filled or ended: the cursor
// stays on it and text is dropped until the cursor is moved.
bool upper_full = false;

// The upper window's last row. After the screen has shrunk it may lie below
// the screen's last row: what goes there is kept in the grid, unseen.
int upper_last_row() { return upper_window_height; }

// Can the next character of upper-window text be printed? Only inside the
// window: never below its last row or past the right edge.
bool upper_has_room() { return !upper_full && write_row <= upper_last_row() && write_col <= screen_cols; }

// The upper window never scrolls (Standard 8.7.3.1), and nothing printed in
// it reaches the lower window. A character that fills a row takes the cursor
// to the start of the next one; on the last row the cursor stays put on that
// last cell and what follows is dropped. The cursor is where the next
// character goes.
void display_upper_char(char32_t c) {
  if (c == 10 || c == 13) {
    display_char(c);
    return;
  }
  if (!upper_has_room()) return;
  const std::int16_t row = write_row;
  const bool fills_last_row = write_col >= screen_cols && row >= upper_last_row();
  put_cell(c);
  if (fills_last_row) {
    move_cursor(row, screen_cols);
    upper_full = true;
  } else {
    cursor_row = write_row;
    cursor_col = write_col;
  }
}

// A character of the windows' text. Lower-window text never goes into the
// last column: a character that would land there starts the next line
// instead, which scrolls the window when the cursor is on its last row (a
// bare wrap would go below it, out of sight).
inline void display_text_char(char32_t c) {
  if (current_window == 1) {
    // Most characters land inside a row of the window, short of its right
    // edge: nothing wraps and the cursor moves one column on.
    if (c > 13 && write_col < screen_cols && write_row <= upper_last_row() && !upper_full) {
      put_cell(c);
      cursor_col = write_col;
    } else {
      display_upper_char(c);
    }
    return;
  }
  if (write_col >= screen_cols && write_col > 1 && c != 10 && c != 13 && current_window == 0 &&
      write_row > static_cast<int>(upper_window_height) && write_row <= screen_rows)
    advance_line();
  display_char(c);
}

// The next character of a UTF-8 string, and how many bytes it took.
char32_t next_char(const char* s, std::size_t& length) {
  char32_t c;
  std::size_t available = strnlen(s, 4);
  length = utf8_decode(s, available, c);
  if (length == 0) {  // the string ends inside a character
    length = available;
    c = 0xFFFD;
  }
  return c;
}
char32_t next_char(const char32_t* s, std::size_t& length) {
  length = 1;
  return *s;
}

// A NUL-terminated string: runs of characters that go into the grid as they
// are (ASCII, for UTF-8) in one go, the others one by one.
template <bool text, typename Char>
void display_run(const Char* s) {
  while (*s != 0) {
    // Upper-window text with no room left goes one by one, to be dropped.
    const bool run = !text || current_window != 1 || upper_has_room();
    int taken = !run ? 0 : put_held_run(grid_column_count, [s](int i) {
      char32_t c = static_cast<std::make_unsigned_t<Char>>(s[i]);
      return sizeof(Char) == 1 && c >= 0x80 ? 0 : c;
    });
    if (taken > 0) {
      // display_char's cursor step for each of them.
      int col = cursor_col + taken;
      cursor_col = static_cast<std::int16_t>(col < screen_cols ? col : (cursor_col < screen_cols ? screen_cols : cursor_col));
      s += taken;
      continue;
    }
    std::size_t length;
    char32_t c = next_char(s, length);
    s += length;
    if (text)
      display_text_char(c);
    else
      display_char(c);
  }
}

}  // namespace

void display_string(const char* s) { display_run<false>(s); }

void display_text(char32_t c) { display_text_char(c); }

void display_text(const char* s) { display_run<true>(s); }

void display_text(const char32_t* s) { display_run<true>(s); }

int take_word_before_cursor(display_cell* cells, int capacity) {
  int row = cursor_row, end = cursor_col;  // the word lies in columns start .. end - 1
  if (row < 1 || row >= grid_row_count || end < 2 || end >= grid_column_count) return -1;
  auto blank = [](const display_cell& cell) { return cell.ch == ' ' || cell.ch == 0; };
  int start = end;
  while (start > 1 && !blank(screen_grid[row][start - 1])) start--;
  if (start == 1 && !blank(screen_grid[row][1])) return -1;  // the whole line is one word
  int count = end - start;
  if (count > capacity) return -1;
  std::memcpy(cells, &screen_grid[row][start], static_cast<std::size_t>(count) * sizeof(display_cell));
  move_cursor(static_cast<std::int16_t>(row), static_cast<std::int16_t>(start));
  return count;
}

void put_back_cells(const display_cell* cells, int count) {
  std::int16_t colour = text_colour, style = text_style;
  for (int i = 0; i < count; i++) {
    text_colour = cells[i].colour;
    text_style = cells[i].style;
    console_set_colour(colour_ink(text_colour));
    console_set_paper(colour_paper(text_colour));
    console_set_style(drawn_style(text_style));
    display_char(cells[i].ch);
  }
  text_colour = colour;
  text_style = style;
  console_set_colour(colour_ink(colour));
  console_set_paper(colour_paper(colour));
  console_set_style(drawn_style(style));
}

void upper_new_line() {
  if (write_row < upper_last_row())
    move_cursor(static_cast<std::int16_t>(write_row + 1), 1);
  else
    upper_full = true;  // the last row: the cursor stays put
}

void move_cursor(std::int16_t row, std::int16_t col) {
  upper_full = false;
  console_goto(col, row);
  write_row = cursor_row = row;
  write_col = cursor_col = col;
}

void read_cursor(std::int16_t& row, std::int16_t& col) {
  row = cursor_row;
  col = cursor_col;
}

void save_cursor() {
  if (cursor_saved != 0) return;
  saved_row = cursor_row;
  saved_col = cursor_col;
  cursor_saved = 1;
}

void set_saved_cursor(std::int16_t row, std::int16_t col) {
  saved_row = row;
  saved_col = col;
  cursor_saved = 1;
}

void restore_cursor() {
  if (cursor_saved != 1) return;
  move_cursor(saved_row, saved_col);
  cursor_saved = 0;
}

void set_text_attribute(std::int16_t style) {
  auto choose = [](std::int16_t colour) {
    text_colour = colour;
    console_set_colour(colour);
  };
  text_style = static_cast<std::int16_t>(style & 0x0F);
  console_set_style(drawn_style(text_style));
  if (gem_colours == 0) return;  // styles leave the story's colours alone
  if (style == 0) choose(1);
  if (style & 1) choose(7);
  if (style & 2) choose(4);
  if (style & 4) choose(2);
}

void clear_line() {
  int from = write_col < 0 ? 0 : write_col;
  // Erased cells take the current paper, not the current style.
  for (int col = from; col <= screen_cols; col++) store_cell(col, write_row, ' ', static_cast<zbyte>(text_colour), 0);
  if (redraw_pending == 0 && from <= screen_cols) {
    console_set_style(0);
    if (screen_cols <= console_cols && write_row < console_rows) {
      // Columns 0 and 1 are both the console's first: the blanks go out as
      // one text from there to the row's end.
      const int first = from < 1 ? 1 : from;
      char16_t blanks[grid_column_count];
      for (int i = 0; i <= screen_cols - first; i++) blanks[i] = u' ';
      console_goto(static_cast<std::int16_t>(first), write_row);
      console_draw_text(blanks, screen_cols - first + 1);
    } else {
      for (int col = from; col <= screen_cols; col++) {
        console_goto(static_cast<std::int16_t>(col), write_row);
        console_draw_char(' ');
      }
    }
  }
  console_set_style(drawn_style(text_style));
}

void clear_screen() {
  for (std::int16_t row = 1; row <= screen_rows; row++) {
    move_cursor(row, 1);
    clear_line();
  }
  cursor_row = cursor_col = 1;
  flush_screen();
}

void clear_lower_window() {
  std::int16_t row0 = cursor_row, col0 = cursor_col;
  for (int row = upper_window_height + 1; row <= screen_rows; row++) {
    move_cursor(static_cast<std::int16_t>(row), 1);
    clear_line();
  }
  flush_screen();
  move_cursor(row0, col0);
}

void clear_upper_window() {
  std::int16_t row0 = cursor_row, col0 = cursor_col;
  int top = upper_window_height < static_cast<zword>(grid_row_count) ? upper_window_height : grid_row_count - 1;
  for (int row = top; row >= 1; row--) {
    move_cursor(static_cast<std::int16_t>(row), 1);
    clear_line();
  }
  move_cursor(row0, col0);
}

void scroll_up(std::int16_t top) {
  int last = write_row < grid_row_count ? write_row : grid_row_count - 1;
  int width = screen_cols - 1 < grid_column_count - 1 ? screen_cols - 1 : grid_column_count - 1;
  // The row that leaves the window goes to the scrollback as it is drawn.
  if (host_on_terminal && top >= 1 && top <= last) {
    drawn_cell drawn[grid_column_count];
    int count = width + 1 < grid_column_count ? width + 1 : grid_column_count - 1;
    // Blanks on white paper at the row's end look as the ring's own blanks.
    const display_cell* row = screen_grid[top];
    while (count > 0 && (row[count].ch == ' ' || row[count].ch == 0) && row[count].colour < 16 && row[count].style == 0) count--;
    const zbyte styles = static_cast<zbyte>(drawn_style(7));
    for (int col = 1; col <= count; col++) {
      const display_cell& cell = row[col];
      const bool pen = cell.colour < 16;  // a standard pen on white paper
      drawn[col - 1] = {cell.ch, pen ? cell.colour : static_cast<zbyte>(colour_ink(cell.colour)),
                        pen ? zbyte{0} : static_cast<zbyte>(colour_paper(cell.colour)), static_cast<zbyte>(cell.style & styles)};
    }
    host_scrolled_off(drawn, count);
  }
  // Once the redraw has drawn rows, the rows as drawn move with them, all
  // columns; the grid's last column stays, so a row is still as drawn only
  // where that column is the same in the row that moves into it. (Before,
  // and headless, no row is taken as drawn and nothing need move.)
  if (any_row_flushed && top >= 1 && top <= last) {
    if (console_scroll_up(top, static_cast<std::int16_t>(last))) {
      for (int b = top + 1; b <= last; b++) {
        const display_cell &kept = screen_grid[b - 1][width + 1], &moved = screen_grid[b][width + 1];
        row_flushed[b - 1] = row_flushed[b] && (width + 1 >= grid_column_count ||
                                                (kept.ch == moved.ch && kept.colour == moved.colour && kept.style == moved.style));
      }
    } else {
      std::memset(row_flushed + top, 0, static_cast<std::size_t>(last - top + 1));
    }
  }
  for (int b = top + 1 > 1 ? top + 1 : 1; b <= last; b++) {
    if (width > 0) std::memcpy(&screen_grid[b - 1][1], &screen_grid[b][1], static_cast<std::size_t>(width) * sizeof(display_cell));
    row_done[b - 1] = row_done[b];
  }
  // The write row now stands for a new line, whatever it still holds.
  if (in_grid(1, write_row)) row_done[write_row] = false;
}

void advance_line() {
  redraw_pending = 1;
  std::int16_t r = cursor_row, c = cursor_col;
  row_events = false;
  if (r < screen_rows) {
    put_blanks(c, screen_cols - 1);
    finish_row(r);
    display_char(10);
  } else {
    finish_row(r);
    scroll_up(static_cast<std::int16_t>(upper_window_height + 1));
    move_cursor(r, 1);
  }
  cursor_col = 1;
  cursor_row++;
  if (cursor_row > screen_rows) {
    cursor_row = screen_rows;
    move_cursor(screen_rows, 1);
    put_blanks(1, screen_cols - 1);
    move_cursor(screen_rows, 1);
  }
  row_events = true;
}

void resize_screen(std::int16_t rows, std::int16_t cols) {
  if (rows < 1) rows = 1;
  if (cols < 1) cols = 1;
  if (rows > grid_row_count - 2) rows = grid_row_count - 2;
  if (cols > grid_column_count - 1) cols = grid_column_count - 1;
  const int old_rows = screen_rows < grid_row_count - 1 ? screen_rows : grid_row_count - 1, old_cols = screen_cols;
  // The upper window keeps at most all rows but one, as split_window leaves it.
  if (upper_window_height > static_cast<zword>(rows - 1)) upper_window_height = static_cast<zword>(rows - 1);
  // The lower window's cursor stays on the screen: the rows above it scroll
  // off the window's top, into the scrollback.
  bool lower_selected = current_window == 0 || cursor_saved != 1;
  std::int16_t& lower_row = lower_selected ? cursor_row : saved_row;
  int shift = lower_row - rows;
  if (shift > 0) {
    std::int16_t row = write_row;
    write_row = static_cast<std::int16_t>(old_rows);
    for (int i = 0; i < shift; i++) scroll_up(static_cast<std::int16_t>(upper_window_height + 1));
    write_row = row;
    lower_row = static_cast<std::int16_t>(lower_row - shift);
    if (lower_selected) write_row = static_cast<std::int16_t>(write_row - shift);
  }
  screen_rows = rows;
  screen_cols = cols;
  // Every position inside the new screen.
  auto clamp = [](std::int16_t& value, int most) {
    value = static_cast<std::int16_t>(value < 1 ? 1 : value > most ? most : value);
  };
  for (std::int16_t* row : {&cursor_row, &write_row, &saved_row}) clamp(*row, rows);
  for (std::int16_t* col : {&cursor_col, &write_col, &saved_col}) clamp(*col, cols);
  // Rows and columns the screen gains are blank.
  redraw_pending = 1;
  std::int16_t row0 = write_row, col0 = write_col;
  for (int row = 1; row <= rows; row++) {
    int from = row > old_rows ? 1 : old_cols + 1;
    // A lower window's line ends before the last column, and scrolling leaves
    // that column where it is: what the wider layout had in the new last
    // column would stay there while the text scrolls past.
    if (row > upper_window_height && cols < old_cols && from > cols) from = cols;
    if (from > cols) continue;
    write_row = static_cast<std::int16_t>(row);
    write_col = static_cast<std::int16_t>(from);
    clear_line();
  }
  write_row = row0;
  write_col = col0;
  // The window at its new size, drawn whole at the next key wait.
  console_open(screen_cols, static_cast<std::int16_t>(screen_rows + 2), 0, 20);
  console_goto(write_col, write_row);
  console_set_colour(text_colour);
  console_set_style(drawn_style(text_style));
}

bool screen_follows_display() {
  std::int16_t rows, cols;
  if (!host_on_terminal || screen_ready != 1 || !display_resized(rows, cols)) return false;
  if (rows == screen_rows && cols == screen_cols) return false;
  resize_screen(rows, cols);
  return true;
}

void flush_screen() {
  if (redraw_pending == 1) {
    // Headless nothing reads the window, and the redraw is left out.
    const bool seen = host_window_seen();
    // Cells beyond the console's columns and rows lie outside its window.
    int last = screen_cols < grid_column_count - 1 ? screen_cols : grid_column_count - 1;
    if (last > console_cols) last = console_cols;
    const int styles = drawn_style(7);  // the style bits drawn
    for (std::int16_t row = 1; seen && row <= screen_rows && row < grid_row_count && row < console_rows; row++) {
      if (!console_take_row_drawn(row) && row_done[row] && row_flushed[row]) continue;
      row_flushed[row] = any_row_flushed = true;
      // Each run of cells of one colour and style in one call; the console
      // draws only the cells that show something new.
      const display_cell* cells = screen_grid[row];
      for (int col = 1; col <= last;) {
        const zbyte colour = cells[col].colour;
        const std::int16_t style = static_cast<std::int16_t>(cells[col].style & styles);
        char16_t text[grid_column_count];
        int count = 0;
        for (; col + count <= last && cells[col + count].colour == colour && (cells[col + count].style & styles) == style; count++)
          text[count] = cells[col + count].ch;
        console_goto(static_cast<std::int16_t>(col), row);
        console_set_colour(colour_ink(colour));
        console_set_paper(colour_paper(colour));
        console_set_style(style);
        console_draw_text(text, count);
        col += count;
      }
      console_take_row_drawn(row);  // drawn as the grid holds it
    }
    console_set_colour(colour_ink(text_colour));
    console_set_paper(colour_paper(text_colour));
    console_set_style(drawn_style(text_style));
  }
  redraw_pending = 0;
}

void initialize_screen() {
  appl_init();
  fit_screen_to_display();
  if (screen_rows == 0 || screen_rows > 22) screen_rows = 22;
  if (screen_cols == 0 || screen_cols > 80) screen_cols = 80;
  // Negative sizes (options -l and -c take any number) count as one row or
  // column, so that every loop over the screen stays inside the grid.
  if (screen_rows < 1) screen_rows = 1;
  if (screen_cols < 1) screen_cols = 1;
  console_open(screen_cols, static_cast<std::int16_t>(screen_rows + 2), 0, 20);
  console_clear();
  set_text_attribute(0);
  clear_screen();
  // Colours are offered where the display shows them, unless -m, -b or -g
  // (styles drawn as colours) says otherwise.
  if (monochrome_mode == 0 && (gem_colours != 0 || !host_display_colours())) monochrome_mode = 1;

  // The banner, with the story's title when its Blorb names it. A line
  // whose place falls outside the screen (very small screens) is left out.
  // Its rows are never handed over as story text.
  // The title goes out as UTF-8, a character that takes no single column as "?".
  char title[4 * grid_column_count + 1] = {};
  std::size_t title_chars = 0, title_bytes = 0;
  for (char32_t c : banner_title) {
    if (title_chars + 2 >= std::size_t(screen_cols) || title_chars + 1 >= grid_column_count) break;
    title_bytes += utf8_encode(unicode_printable(c) ? c : U'?', title + title_bytes);
    title_chars++;
  }
  struct banner_line {
    int row, col;
    const char* text;
  } banner[] = {
      {screen_rows / 2 - 1, (screen_cols - 10) / 2, product_name},
      {screen_rows / 2, (screen_cols - 23) / 2, "The story is loading..."},
      {title_chars > 0 ? screen_rows / 2 + 2 : 0, (screen_cols - int(title_chars)) / 2, title},
  };
  for (const banner_line& line : banner) {
    if (line.row < 1 || line.row > screen_rows || line.col < 1) continue;
    move_cursor(static_cast<std::int16_t>(line.row), static_cast<std::int16_t>(line.col));
    display_string(line.text);
    row_is_done(line.row);
  }

  platform_code = 14;
  if (!allocate_history_buffer()) fatal_error("initialize_screen(): Could not allocate history buffer.");
  screen_ready = 1;
}

void set_screen_flags(zbyte* header, int version) {
  cursor_saved = 0;
  if (header == nullptr) return;
  header[0x32] = standard_revision_major;
  header[0x33] = standard_revision_minor;
  if (version <= 3) {
    header[1] |= 0x20;
  } else {
    header[1] |= 0x9C;
    header[1] &= 0xDC;
  }
  // Colours (Standard 8.3.3), in the versions that have them: the defaults
  // are white paper (9) and black ink (2).
  if (version >= 5 && monochrome_mode == 0) {
    header[1] |= 0x01;
    header[0x2C] = 9;
    header[0x2D] = 2;
  }
  // Flags 2: the story's requests for what is not offered here - pictures
  // (bit 3), the mouse (5), sound effects (7) and menus (8) - are refused.
  header[0x10] &= 0xFE;
  header[0x11] &= 0x57;
}

void reset_screen() {
  closing_event();
  row_events = false;
  if (screen_ready == 1) {
    display_string("\n");
    clear_line();
    move_cursor(screen_rows, 1);
    close_upper_window();
    restore_cursor();
    set_text_attribute(0);
  }
  display_string("\n");
  row_events = true;
}

void exit_after_key(int status) {
  flush_screen();
  screen_key_wait();
  console_goto(1, screen_rows);
  console_print("[Hit any key to exit.]");
  read_raw_key();
  closing_event();
  console_close();
  appl_exit();
  std::exit(status);
}

void screen_key_wait() {
  if (screen_ready != 1) return;
  host_screen_event(screen_event::key_wait, current_view(write_row));
}

void open_upper_window() {}
void close_upper_window() {}

std::int16_t colour_ink(int colour) { return colour < 16 ? static_cast<std::int16_t>(colour) : pair_ink[colour & 255]; }

std::int16_t colour_paper(int colour) { return colour < 16 ? 0 : pair_paper[colour & 255]; }

namespace {

// The GEM pens of the Standard's colours 2..9: black, red, green, yellow,
// blue, magenta, cyan, white.
constexpr std::int16_t standard_pens[8] = {1, 2, 3, 6, 4, 7, 5, 0};

// A table given out in order, and once full from its oldest entry on,
// passing over what keep says is in use.
struct given_out {
  int used = 0, next = 0;
  template <typename Keep>
  int take(int count, Keep keep) {
    if (used < count) return used++;
    int i = next;
    while (keep(i)) i = (i + 1) % count;
    next = (i + 1) % count;
    return i;
  }
};

// True colours are pens 16..255, defined as they are asked for.
constexpr int first_true_pen = 16, true_pen_count = 240;
zword true_pen_colour[true_pen_count];
given_out true_pens;

std::int16_t true_colour_pen(zword colour) {
  for (int i = 0; i < true_pens.used; i++)
    if (true_pen_colour[i] == colour) return static_cast<std::int16_t>(first_true_pen + i);
  int i = true_pens.take(true_pen_count, [](int n) {
    return first_true_pen + n == colour_ink(text_colour) || first_true_pen + n == colour_paper(text_colour);
  });
  true_pen_colour[i] = colour;
  // The VDI's 0..1000 a component, rounded so that 8 bits come back whole.
  const rgb24 wanted = true_colour_rgb(colour);
  std::int16_t rgb[3];
  for (int k = 0; k < 3; k++) rgb[k] = static_cast<std::int16_t>((((wanted >> (16 - 8 * k)) & 0xFF) * 1000 + 127) / 255);
  vs_color(vdi_handle, static_cast<std::int16_t>(first_true_pen + i), rgb);
  return static_cast<std::int16_t>(first_true_pen + i);
}

// The colours from 16 on: ink and paper pairs other than a standard pen on white.
constexpr int first_pair = 16, pair_count = 240;
given_out pairs;

std::int16_t colour_of(std::int16_t ink, std::int16_t paper) {
  if (paper == 0 && ink < 16) return ink;
  for (int i = first_pair; i < first_pair + pairs.used; i++)
    if (pair_ink[i] == ink && pair_paper[i] == paper) return static_cast<std::int16_t>(i);
  // A colour given again changes the pens of cells drawn with it before.
  if (pairs.used == pair_count) forget_flushed();
  int i = first_pair + pairs.take(pair_count, [](int n) { return first_pair + n == text_colour; });
  pair_ink[i] = ink;
  pair_paper[i] = paper;
  return static_cast<std::int16_t>(i);
}

void use_colours(std::int16_t ink, std::int16_t paper) {
  text_colour = colour_of(ink, paper);
  console_set_colour(ink);
  console_set_paper(paper);
}

}  // namespace

void set_display_colours(std::int16_t foreground, std::int16_t background) {
  auto pen = [](std::int16_t code, std::int16_t current, std::int16_t standard) {
    if (code == 1) return standard;
    return code >= 2 && code <= 9 ? standard_pens[code - 2] : current;
  };
  use_colours(pen(foreground, colour_ink(text_colour), 1), pen(background, colour_paper(text_colour), 0));
}

void set_display_true_colours(zword foreground, zword background) {
  auto pen = [](zword colour, std::int16_t current, std::int16_t standard) {
    if (colour == 0xFFFF) return standard;
    return colour < 0x8000 ? true_colour_pen(colour) : current;
  };
  std::int16_t ink = pen(foreground, colour_ink(text_colour), 1);
  use_colours(ink, colour_paper(text_colour));  // the paper's pen must not take the ink's
  use_colours(ink, pen(background, colour_paper(text_colour), 0));
}

std::int16_t platform_status_line(std::int16_t, const std::int16_t*) { return 0; }
void platform_set_font(std::int16_t) {}
