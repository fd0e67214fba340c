// The text console: one GEM window of character cells, drawn one character at
// a time through the VDI.
#include "gem/console.h"

#include <cstdarg>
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
std::int16_t console_style;

namespace {

const char window_title[] = " VELT Interpreter for GEM ";
bool console_open_now = false;

void work_area_corners(std::int16_t* corners) { rect_to_corners(work_area, corners); }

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
}

void console_fill() {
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
  wind_close(window_handle);
  console_open_now = false;
}

bool console_is_open() { return console_open_now; }

void console_draw_char(char32_t c) {
  // GEM's character words hold the Basic Multilingual Plane.
  char16_t text[2] = {static_cast<char16_t>(c <= 0xFFFF ? c : 0xFFFD), 0};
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
  vsf_color(vdi_handle, 0);
  vsl_type(vdi_handle, 1);
  vsl_color(vdi_handle, 0);
  v_gtext(vdi_handle, static_cast<std::int16_t>(work_area[0] + cell_width * console_col),
          static_cast<std::int16_t>(work_area[1] + cell_height * console_row), text);
  vs_clip(vdi_handle, 0, corners);
  graf_mouse(m_on, nullptr);

  console_col++;
  if (console_col == console_cols) {
    console_col = 0;
    console_row++;
  }
  if (console_row == console_rows) {
    console_row = static_cast<std::int16_t>(console_rows - 1);
    console_col = 0;
  }
}

void console_set_colour(std::int16_t index) { console_colour = index; }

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
