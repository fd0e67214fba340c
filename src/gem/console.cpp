// The text console: one GEM window of character cells, drawn through the VDI
// a run of characters at a time, each cell only when it is to show something
// new.
#include "gem/console.h"

#include <cstdarg>
#include <cstring>
#include "gem/bindings.h"
#include "host/host.h"
#include "host/utf8.h"
#include "machine/settings.h"

std::int16_t window_handle;
std::int16_t vdi_handle;
std::int16_t cell_height;
std::int16_t work_area[4];
std::int16_t console_cols;
std::int16_t console_rows;
std::int16_t console_col;
std::int16_t console_row;
std::int16_t console_colour;
std::int16_t console_paper;
std::int16_t console_style;

namespace {

const char window_title[] = " VELT Interpreter for GEM ";
bool console_open_now = false;

void work_area_corners(std::int16_t* corners) { rect_to_corners(work_area, corners); }

// What each cell was last drawn with, so that drawing the same again is left
// out. Forgotten whenever the window is opened or filled; no_char: not known.
struct shown_cell {
  char16_t ch;
  std::int16_t colour, paper, style;
  bool operator==(const shown_cell&) const = default;
};
inline constexpr char16_t no_char = 0;  // NUL draws nothing, so no cell shows it
inline constexpr int shown_rows = 25, shown_cols = 81;  // the console's rows and columns, and one past them
shown_cell shown[shown_rows][shown_cols];
inline constexpr int run_gap = 8;

// Scrolls not yet made: rows top + count .. bottom move up count rows.
struct {
  int top = 0, bottom = 0, count = 0;
} scrolled;

// Rows drawn in since console_take_row_drawn last asked.
bool row_drawn[shown_rows];

void forget_shown() {
  scrolled.count = 0;
  for (bool& drawn : row_drawn) drawn = true;
  for (auto& row : shown)
    for (shown_cell& cell : row) cell.ch = no_char;
}

// The scrolls gathered, made in the console's memory and in the window.
void make_scroll() {
  if (scrolled.count == 0) return;
  const int top = scrolled.top, bottom = scrolled.bottom, count = scrolled.count;
  scrolled.count = 0;
  // The columns in use, row by row, from the top down.
  const std::size_t used = static_cast<std::size_t>(console_cols < shown_cols ? console_cols + 1 : shown_cols) * sizeof(shown_cell);
  for (int row = top; row + count <= bottom; row++) std::memcpy(shown[row], shown[row + count], used);
  host_scroll_rows(top, bottom, count);
}

// The cursor moves on by count cells of its row (one when it stands past the
// row's end), to the next row at the end of a row, and stays on the last row.
void step_cursor(int count) {
  console_col = static_cast<std::int16_t>(console_col + count);
  if (console_col == console_cols) {
    console_col = 0;
    console_row++;
  }
  if (console_row == console_rows) {
    console_row = static_cast<std::int16_t>(console_rows - 1);
    console_col = 0;
  }
}

// Draws count characters at the cursor in one v_gtext, with the current
// colour and style.
void draw_run(const char16_t* text, int count) {
  char16_t run[shown_cols + 1];
  if (count > shown_cols) count = shown_cols;
  for (int i = 0; i < count; i++) run[i] = text[i];
  run[count] = 0;
  std::int16_t corners[4];
  work_area_corners(corners);
  vs_clip(vdi_handle, 1, corners);
  graf_mouse(m_off, nullptr);
  // Reverse video is GEM's reverse-transparent writing mode; bold and italic
  // are the text effects of those names (bits 0 and 2).
  vswr_mode(vdi_handle, (console_style & 1) != 0 ? 4 : 1);
  vst_color(vdi_handle, console_colour);
  vst_effects(vdi_handle, static_cast<std::int16_t>(((console_style & 2) != 0 ? 1 : 0) | (console_style & 4)));
  vsf_interior(vdi_handle, 1);
  vsf_color(vdi_handle, console_paper);  // the paper behind the characters
  vsl_type(vdi_handle, 1);
  vsl_color(vdi_handle, 0);
  v_gtext(vdi_handle, static_cast<std::int16_t>(work_area[0] + cell_width * console_col),
          static_cast<std::int16_t>(work_area[1] + cell_height * console_row), run);
  vs_clip(vdi_handle, 0, corners);
  graf_mouse(m_on, nullptr);
}

// Characters that all lie in the cursor's row (or the one cell past its end):
// the cells that would show something new are drawn, in runs.
void draw_in_row(const char16_t* text, int count) {
  const int row = console_row, col = console_col;
  if (row < 0 || row >= shown_rows || col < 0 || col + count > shown_cols) {
    if (row >= 0 && row < shown_rows) row_drawn[row] = true;
    draw_run(text, count);  // outside what is remembered: drawn as it comes
    step_cursor(count);
    return;
  }
  shown_cell* cells = shown[row] + col;
  // The look in locals: the cells' stores cannot change it.
  const std::int16_t colour = console_colour, paper = console_paper, style = console_style;
  auto is_new = [&](int k) {
    const shown_cell& c = cells[k];
    return text[k] != no_char && (c.ch != text[k] || c.colour != colour || c.paper != paper || c.style != style);
  };
  int i = 0;
  while (i < count) {
    if (!is_new(i)) {
      i++;
      continue;
    }
    // One run from this new cell to the last new one that follows with at
    // most run_gap cells already shown between: drawing those few again
    // costs less than another call. A NUL ends the run (it ends the text).
    int start = i, end = i + 1;
    for (int k = end; k < count && k - end < run_gap && text[k] != no_char; k++)
      if (is_new(k)) end = k + 1;
    for (int k = start; k < end; k++) cells[k] = {text[k], colour, paper, style};
    row_drawn[row] = true;
    console_col = static_cast<std::int16_t>(col + start);
    draw_run(text + start, end - start);
    i = end;
  }
  console_col = static_cast<std::int16_t>(col);
  step_cursor(count);
}

// Formatted text on its way to the host as a message, handed over in pieces,
// and the bytes of a UTF-8 character not yet drawn whole.
struct message_text {
  bool report;
  char bytes[256];
  std::size_t length = 0;
  char partial[4];
  std::size_t partial_length = 0;

  void add(char c) {
    if (!report) return;
    if (length == sizeof(bytes)) flush();
    bytes[length++] = c;
  }
  void flush() {
    if (report && length > 0) host_message(bytes, length);
    length = 0;
  }
};

void print_byte(message_text& message, zbyte c) {
  message.add(static_cast<char>(c));
  if (c >= 0x80 || message.partial_length > 0) {
    // A byte of a character beyond ASCII: drawn once the character is whole.
    if (c < 0x80 || message.partial_length == sizeof(message.partial)) message.partial_length = 0;
    if (c >= 0x80) {
      message.partial[message.partial_length++] = static_cast<char>(c);
      char32_t u;
      std::size_t used = utf8_decode(message.partial, message.partial_length, u);
      if (used == 0) return;
      message.partial_length = 0;
      console_draw_char(u);
      return;
    }
  }
  if (c == 10) {
    console_col = 0;
    console_row++;
    if (console_row >= console_rows) console_row = static_cast<std::int16_t>(console_rows - 1);
  } else if (c == 13) {
    console_col = 0;
  } else {
    console_draw_char(c);
  }
}

void print_formatted(bool report, const char* format, va_list args) {
  message_text message;
  message.report = report;
  for (const char* p = format; *p != '\0'; p++) {
    zbyte c = static_cast<zbyte>(*p);
    if (c != '%') {
      print_byte(message, c);
      continue;
    }
    // A lone "%" at the end of the format prints nothing more.
    char kind = *++p;
    if (kind == '\0') break;
    if (kind == 'c') {
      print_byte(message, static_cast<zbyte>(va_arg(args, int)));
    } else if (kind == 'd' || kind == 'u') {
      int value = va_arg(args, int);
      long number = kind == 'd' ? static_cast<std::int16_t>(value) : static_cast<std::uint16_t>(value);
      char digits[8];
      int count = 0;
      bool negative = number < 0;
      unsigned long magnitude = negative ? static_cast<unsigned long>(-number) : static_cast<unsigned long>(number);
      do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
      } while (magnitude != 0);
      if (negative) print_byte(message, '-');
      while (count > 0) print_byte(message, static_cast<zbyte>(digits[--count]));
    } else if (kind == 's') {
      const char* s = va_arg(args, const char*);
      if (s == nullptr) s = "";
      for (; *s != '\0'; s++) print_byte(message, static_cast<zbyte>(*s));
    } else {
      print_byte(message, static_cast<zbyte>(kind));
    }
  }
  message.flush();
}

}  // namespace

void console_open(std::int16_t cols, std::int16_t rows, std::int16_t x, std::int16_t y) {
  console_col = 0;
  console_row = 1;
  console_colour = 1;
  console_paper = 0;
  console_style = 0;
  // Zero rows or columns would leave nothing to draw in; they count as one too.
  if (rows < 1) rows = 1;
  if (cols < 1) cols = 1;
  if (cols > 80) cols = 80;
  if (rows > 24) rows = 24;
  console_cols = cols;
  console_rows = rows;

  std::int16_t char_width, box_width, box_height;
  vdi_handle = graf_handle(&char_width, &cell_height, &box_width, &box_height);

  std::int16_t h = static_cast<std::int16_t>(rows * cell_height + 4);
  std::int16_t w;
  if (cols < 80) {
    w = static_cast<std::int16_t>(cell_width * cols + 8);
    window_handle = wind_create(wind_kind_title, 0, 0, w, h);
  } else {
    w = 648;
    window_handle = wind_create(wind_kind_title, -4, 0, w, h);
  }
  wind_set(window_handle, wf_name, window_title, 0, 0);
  if (cols < 80)
    wind_open(window_handle, x, y, w, h);
  else
    wind_open(window_handle, static_cast<std::int16_t>(x - 4), y, 648, h);
  wind_get(window_handle, wf_workxywh, &work_area[0], &work_area[1], &work_area[2], &work_area[3]);
  console_open_now = true;
  forget_shown();
}

void console_fill() {
  forget_shown();
  if (!host_window_seen()) return;
  std::int16_t corners[4];
  work_area_corners(corners);
  vs_clip(vdi_handle, 1, corners);
  vsf_interior(vdi_handle, 1);
  vsf_color(vdi_handle, 0);
  vswr_mode(vdi_handle, 1);
  vsl_type(vdi_handle, 1);
  graf_mouse(m_off, nullptr);
  vr_recfl(vdi_handle, corners);
  vs_clip(vdi_handle, 0, corners);
  graf_mouse(m_on, nullptr);
}

void console_clear() {
  console_fill();
  console_col = 0;
  console_row = 1;
}

void console_close() {
  forget_shown();
  wind_close(window_handle);
  console_open_now = false;
}

bool console_is_open() { return console_open_now; }

void console_draw_char(char32_t c) {
  // GEM's character words hold the Basic Multilingual Plane.
  const char16_t ch = static_cast<char16_t>(c <= 0xFFFF ? c : 0xFFFD);
  console_draw_text(&ch, 1);
}

void console_draw_text(const char16_t* text, int count) {
  if (!host_window_seen()) {  // nothing reads the window: only the cursor moves
    for (; count > 0; count--) step_cursor(1);
    return;
  }
  make_scroll();
  while (count > 0) {
    // Past the row's end, or on the row below the last, each character
    // moves the cursor on its own.
    int room = console_row >= console_rows ? 1 : console_cols - console_col;
    int n = count < room ? count : room < 1 ? 1 : room;
    draw_in_row(text, n);
    text += n;
    count -= n;
  }
}

bool console_scroll_up(std::int16_t top, std::int16_t bottom) {
  if (!host_window_seen() || top < 1 || top >= bottom || bottom > console_rows - 1 || bottom > shown_rows - 1) return false;
  if (scrolled.count > 0 && (scrolled.top != top || scrolled.bottom != bottom)) make_scroll();
  scrolled.top = top;
  scrolled.bottom = bottom;
  if (scrolled.count <= bottom - top) scrolled.count++;
  for (int row = top; row < bottom; row++) row_drawn[row] = row_drawn[row + 1];
  return true;
}

bool console_take_row_drawn(int row) {
  if (row < 0 || row >= shown_rows) return true;
  bool drawn = row_drawn[row];
  row_drawn[row] = false;
  return drawn;
}

void console_set_colour(std::int16_t index) { console_colour = index; }

void console_set_paper(std::int16_t index) { console_paper = index; }

void console_set_style(std::int16_t style) { console_style = style; }

void console_show_cursor() {
  if (console_open_now) v_curaddress(vdi_handle, console_row, static_cast<std::int16_t>(console_col + 1));
}

void console_hide_cursor() {
  if (console_open_now) v_rmcur(vdi_handle);
}

void console_clear_to_end() {
  std::int16_t col = console_col;
  std::int16_t row = console_row;
  for (std::int16_t c = col; c <= console_cols; c++) {
    console_col = c;
    console_row = row;
    console_draw_char(' ');
  }
  console_col = col;
  console_row = row;
}

void console_print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  print_formatted(true, format, args);
  va_end(args);
}

void console_print_quiet(const char* format, ...) {
  va_list args;
  va_start(args, format);
  print_formatted(false, format, args);
  va_end(args);
}

namespace {

// Which of the screen's rows and columns come from the terminal (those not
// given by -l, -c or GEMVELT.CFG), settled at the first fit.
bool fitted = false, rows_follow = false, cols_follow = false;

// The window's title bar and the row below the story's screen take two rows;
// a fitted screen is at most 22 x 80.
std::int16_t fitted_rows(int rows) { return static_cast<std::int16_t>(rows - 2 < 1 ? 1 : rows - 2 > 22 ? 22 : rows - 2); }
std::int16_t fitted_cols(int cols) { return static_cast<std::int16_t>(cols < 1 ? 1 : cols > 80 ? 80 : cols); }

}  // namespace

void fit_screen_to_display() {
  int rows = 0, cols = 0;
  if (fitted || !host_display_size(rows, cols)) return;
  fitted = true;
  rows_follow = screen_rows == 0;
  cols_follow = screen_cols == 0;
  if (rows_follow) screen_rows = fitted_rows(rows);
  if (cols_follow) screen_cols = fitted_cols(cols);
}

bool display_resized(std::int16_t& rows, std::int16_t& cols) {
  int display_rows = 0, display_cols = 0;
  if (!host_display_resized(display_rows, display_cols)) return false;
  rows = rows_follow ? fitted_rows(display_rows) : screen_rows;
  cols = cols_follow ? fitted_cols(display_cols) : screen_cols;
  return true;
}

void open_message_console() {
  appl_init();
  fit_screen_to_display();
  if (screen_rows == 0 || screen_rows > 22) screen_rows = 22;
  if (screen_cols == 0) screen_cols = 80;
  console_open(screen_cols, static_cast<std::int16_t>(screen_rows + 2), 0, 20);
  console_clear();
}
