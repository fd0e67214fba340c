// The host: the AES and VDI operations that the binding layer hands over,
// the window's cells, the DOS services, and the choice of back end.
#include "host/host.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include "host/host_internal.h"
#include "host/scrollback.h"

host_window_state host_window;
host_cell host_cells[host_max_rows + 1][host_max_cols];
std::uint32_t host_pen_rgb[host_pen_count];
int host_rows = 0, host_cols = 0;
bool host_row_changed[host_max_rows + 1];
int host_changed_first[host_max_rows + 1], host_changed_last[host_max_rows + 1];
bool host_layout_changed = true;
host_scroll host_scrolled;
key_decoder host_keys;
bool host_input_ended = false;
int host_cursor_row = 0, host_cursor_col = 0;
bool host_on_terminal = false;

namespace {

enum class backend { unknown, headless, terminal };
backend current_backend = backend::unknown;
// Plain line mode: headless output and input at a terminal that cannot draw
// the window, read a line at a time with the terminal's own editing and echo.
bool plain = false;
termios plain_saved;
bool last_key_was_end = false;  // dos_read_key's 17 stood for the end of input
int last_key = -1;              // the last key byte dos_read_key returned, until a request ends

const auto program_start = std::chrono::steady_clock::now();

// A stop alert shown in the terminal vanishes with it: its lines are said
// again on standard error once the terminal is back.
std::string stop_reason;
// host_say_at_exit's line.
std::string exit_line;

void leave_plain() {
  if (plain) tcsetattr(0, TCSANOW, &plain_saved);
}

void on_plain_signal(int sig) {
  leave_plain();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void finish_at_exit() {
  if (current_backend == backend::terminal) {
    terminal_stop();
    if (exit_line.empty()) exit_line = stop_reason;
    stop_reason.clear();
  }
  else if (current_backend == backend::headless)
    headless_finish();
  leave_plain();
  if (!exit_line.empty()) std::fprintf(stderr, "velt: %s\n", exit_line.c_str());
  exit_line.clear();
}

// The keyboard as a line-mode terminal: its own editing and echo, a line at
// a time; flow control off, and Ctrl+Q and Ctrl+C end a line at once, so
// that each reaches the program as it is pressed.
void start_plain(const char* why) {
  std::setlocale(LC_CTYPE, "");
  bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  host_keys.unicode = utf8;
  headless_set_ascii(!utf8);
  if (tcgetattr(0, &plain_saved) == 0) {
    termios modes = plain_saved;
    modes.c_lflag |= ICANON | ECHO | ECHOE | ECHOK;
    modes.c_lflag &= ~static_cast<tcflag_t>(ISIG | ECHOCTL);
    modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    modes.c_cc[VEOL] = 17;
    modes.c_cc[VEOL2] = 3;
    plain = tcsetattr(0, TCSANOW, &modes) == 0;
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGABRT}) std::signal(sig, on_plain_signal);
  }
  std::fprintf(stderr, "velt: %s; plain line mode\n", why);
}

[[noreturn]] void unknown_display(const char* choice) {
  std::fprintf(stderr, "velt: VELT_DISPLAY is '%s'; it must be terminal, plain or headless\n", choice);
  std::exit(2);
}

backend choose_backend() {
  const char* choice = std::getenv("VELT_DISPLAY");
  if (choice != nullptr && choice[0] != '\0') {
    if (std::strcmp(choice, "headless") == 0) return backend::headless;
    if (std::strcmp(choice, "terminal") == 0) return backend::terminal;
    if (std::strcmp(choice, "plain") != 0) unknown_display(choice);
    start_plain("VELT_DISPLAY=plain");
    return backend::headless;
  }
  if (!isatty(0) || !isatty(1)) return backend::headless;
  if (terminal_can_draw()) return backend::terminal;
  start_plain("this terminal cannot draw the window");
  return backend::headless;
}

void ensure_backend() {
  if (current_backend != backend::unknown) return;
  current_backend = choose_backend();
  std::atexit(finish_at_exit);
}

// The terminal is taken over when it is first needed: a window, an alert, a
// file selector or a key. If it cannot be used, the run goes on in plain
// line mode at a terminal, headless elsewhere.
bool use_terminal() {
  ensure_backend();
  if (current_backend != backend::terminal) return false;
  if (terminal_start()) return host_on_terminal = true;
  current_backend = backend::headless;
  if (isatty(0)) start_plain("the terminal cannot be used");
  return false;
}

// ---- VDI state.
struct vdi_state {
  bool clip_on = false;
  int clip[4] = {0, 0, 0, 0};  // x1, y1, x2, y2
  int text_colour = 1;
  int fill_colour = 0;
  int write_mode = 1;
  int effects = 0;
  bool pen_defined[host_pen_count] = {};
};
vdi_state vdi;

int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Whether the pixel lies in the work area and, while clipping is on, in the
// clipping rectangle.
bool visible(int x, int y) {
  const host_window_state& w = host_window;
  if (!w.open) return false;
  if (x < w.work_x || x >= w.work_x + w.work_w || y < w.work_y || y >= w.work_y + w.work_h) return false;
  if (vdi.clip_on && (x < vdi.clip[0] || x > vdi.clip[2] || y < vdi.clip[1] || y > vdi.clip[3])) return false;
  return true;
}

void set_cell(int row, int col, char32_t ch, zbyte colour, zbyte effects, zbyte paper) {
  if (row < 1 || row > host_rows || col < 0 || col >= host_cols) return;
  host_cell& cell = host_cells[row][col];
  if (cell.ch == ch && cell.colour == colour && cell.effects == effects && cell.paper == paper) return;
  cell = {ch, colour, effects, paper};
  if (!host_row_changed[row]) {
    host_row_changed[row] = true;
    host_changed_first[row] = host_changed_last[row] = col;
  } else if (host_changed_first[row] <= host_changed_last[row]) {
    if (col < host_changed_first[row]) host_changed_first[row] = col;
    if (col > host_changed_last[row]) host_changed_last[row] = col;
  }
}

}  // namespace

void host_mark_rows(int first, int last) {
  for (int row = std::max(first, 1); row <= last && row <= host_rows; row++) {
    host_row_changed[row] = true;
    host_changed_first[row] = host_max_cols;
    host_changed_last[row] = -1;
  }
}

void host_scroll_rows(int top, int bottom, int count) {
  top = std::max(top, 1);
  bottom = std::min(bottom, host_rows);
  if (!host_window.open || top >= bottom || count < 1) return;
  const int height = bottom - top + 1;
  count = std::min(count, height);
  host_scroll& s = host_scrolled;
  if (s.count > 0 && (s.top != top || s.bottom != bottom)) {
    // Two scrolls of different rows: their rows are drawn whole instead.
    host_mark_rows(s.top, s.bottom);
    host_mark_rows(top, bottom);
    s.count = 0;
  } else {
    s = {top, bottom, std::min(s.count + count, height)};
  }
  const int moved = height - count;
  auto shift = [&](auto* rows) {
    std::memmove(rows + top, rows + top + count, static_cast<std::size_t>(moved) * sizeof rows[0]);
  };
  // The columns in use, row by row, from the top down.
  for (int row = top; row < top + moved; row++)
    std::memcpy(host_cells[row], host_cells[row + count], static_cast<std::size_t>(host_cols) * sizeof(host_cell));
  // What was still to be drawn of a row moves with it; the rows below, blank
  // once the terminal's rows have scrolled, are drawn whole.
  shift(host_row_changed);
  shift(host_changed_first);
  shift(host_changed_last);
  host_mark_rows(top + moved, bottom);
}

namespace {

// A text: one character per intin word, the first with its base line at
// (x, y). A cell is drawn when its lower left pixel (x, y - 1) is visible;
// its paper is the fill colour.
void draw_text(const std::int16_t* contrl, const std::int16_t* intin, const std::int16_t* ptsin) {
  int count = contrl[3];
  if (count > 80) count = 80;
  int x = ptsin[0], y = ptsin[1];
  int row = floor_div(y - 1 - host_window.work_y, host_cell_height) + 1;
  const zbyte effects = static_cast<zbyte>((vdi.effects & (host_bold | host_italic | host_underline)) |
                                           (vdi.write_mode == 4 ? host_reverse : 0));
  // All cells lie on one pixel row: visible() comes down to a range of x.
  const host_window_state& w = host_window;
  int left = w.work_x, right = w.work_x + w.work_w - 1;
  if (vdi.clip_on) {
    left = std::max(left, vdi.clip[0]);
    right = std::min(right, vdi.clip[2]);
  }
  if (!visible(left, y - 1) || row < 1 || row > host_rows) return;
  // The characters whose x lies in left..right, in columns one apart.
  int first = 0;
  while (first < count && x + first * host_cell_width < left) first++;
  int end = first;
  while (end < count && x + end * host_cell_width <= right) end++;
  if (first == end) return;
  const int first_col = floor_div(x + first * host_cell_width - w.work_x, host_cell_width);
  const zbyte colour = static_cast<zbyte>(vdi.text_colour), paper = static_cast<zbyte>(vdi.fill_colour);
  for (int i = first, col = first_col; i < end && col < host_cols; i++, col++)
    if (col >= 0) set_cell(row, col, static_cast<std::uint16_t>(intin[i]), colour, effects, paper);
}

// vs_color: pen intin[0] gets the red, green and blue of intin[1..3] (0..1000
// each).
void define_pen(const std::int16_t* intin) {
  int pen = intin[0];
  if (pen < 16 || pen >= host_pen_count) return;
  std::uint32_t rgb = 0;
  for (int i = 1; i <= 3; i++) rgb = rgb << 8 | static_cast<std::uint32_t>((std::clamp<int>(intin[i], 0, 1000) * 255 + 500) / 1000);
  // A pen drawn with before changes colour wherever it was drawn.
  if (vdi.pen_defined[pen] && host_pen_rgb[pen] != rgb) host_layout_changed = true;
  vdi.pen_defined[pen] = true;
  host_pen_rgb[pen] = rgb;
}

// A filled rectangle: every cell whose lower left pixel lies in it becomes
// empty paper.
void fill_rectangle(const std::int16_t* corners) {
  int x1 = corners[0], y1 = corners[1], x2 = corners[2], y2 = corners[3];
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  for (int row = 1; row <= host_rows; row++) {
    int y = host_window.work_y + row * host_cell_height - 1;
    if (y < y1 || y > y2) continue;
    for (int col = 0; col < host_cols; col++) {
      int x = host_window.work_x + col * host_cell_width;
      if (x < x1 || x > x2 || !visible(x, y)) continue;
      set_cell(row, col, 0, 1, 0, static_cast<zbyte>(vdi.fill_colour));
    }
  }
}

void open_window(int x, int y, int w, int h) {
  host_window_state& win = host_window;
  win.open = true;
  win.x = x;
  win.y = y;
  win.w = w;
  win.h = h;
  win.work_x = x + host_border;
  win.work_y = y + host_title_height;
  win.work_w = w - 2 * host_border;
  win.work_h = h - host_title_height - host_border;
  if (win.work_w < 0) win.work_w = 0;
  if (win.work_h < 0) win.work_h = 0;
  host_cols = win.work_w / host_cell_width;
  host_rows = win.work_h / host_cell_height;
  if (host_cols > host_max_cols) host_cols = host_max_cols;
  if (host_rows > host_max_rows) host_rows = host_max_rows;
  std::memset(host_cells, 0, sizeof(host_cells));
  for (int row = 0; row <= host_max_rows; row++) {
    host_changed_first[row] = host_max_cols;
    host_changed_last[row] = -1;
  }
  host_scrolled.count = 0;
  host_layout_changed = true;
}

// The directory and file name of fsel_input's path ("dir/*.*") and name.
std::string directory_of(const char* path) {
  std::string p(path);
  std::size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

std::int16_t file_selector(char* path, char* name) {
  std::string directory = directory_of(path);
  std::string file(name);
  bool chosen = use_terminal() ? terminal_file_selector(directory, file) : headless_file_selector(directory, file);
  if (!chosen || file.empty()) return 0;
  std::string pattern = directory == "/" ? "/*.*" : directory + "/*.*";
  if (pattern.size() >= host_name_size || file.size() >= host_name_size) {
    // Only a typed answer can be this long: the question is cancelled.
    static const char too_long[] = "File name is too long\n";
    if (!use_terminal()) headless_message(too_long, sizeof too_long - 1);
    return 0;
  }
  std::memcpy(path, pattern.c_str(), pattern.size() + 1);
  std::memcpy(name, file.c_str(), file.size() + 1);
  return 1;
}

void show_alert(const char* text) {
  alert_text alert = parse_alert(text != nullptr ? text : "");
  if (use_terminal()) {
    if (alert.icon == 3) {
      stop_reason.clear();
      for (const std::string& line : alert.lines) stop_reason += (stop_reason.empty() ? "" : " ") + line;
    }
    terminal_alert(alert);
  }
  else
    headless_alert(alert);
}

// Reads what standard input has, waiting up to timeout_ms (-1: forever).
// Returns 1 when bytes came or input ended, 0 when the time ran out, -1 when
// a signal interrupted the wait.
int read_input(int timeout_ms, std::size_t most = 512) {
  if (host_input_ended) return 1;
  pollfd p = {0, POLLIN, 0};
  int ready = poll(&p, 1, timeout_ms);
  if (ready < 0) {
    if (errno == EINTR) {
      if (current_backend == backend::terminal) terminal_after_signal();
      return -1;
    }
    host_input_ended = true;
    return 1;
  }
  if (ready == 0) return 0;
  char bytes[512];
  if (most > sizeof(bytes)) most = sizeof(bytes);
  ssize_t n = read(0, bytes, most);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return -1;
  if (n <= 0) {
    host_input_ended = true;
    return 1;
  }
  key_decoder_feed(host_keys, bytes, static_cast<std::size_t>(n));
  // The terminal has shown the line as it was typed, and its line end.
  if (plain) headless_echoed(bytes, static_cast<std::size_t>(n));
  return 1;
}

// How long a terminal may take to send the rest of a key sequence.
constexpr int escape_wait_ms = 40;

}  // namespace

bool host_wait_key(int timeout_ms) {
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (host_keys.queued > 0) return true;
    if (key_decoder_step(host_keys, host_input_ended)) return true;
    if (host_input_ended) return true;
    int wait = timeout_ms;
    if (timeout_ms >= 0) {
      auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      wait = timeout_ms - static_cast<int>(spent.count());
      if (wait < 0) wait = 0;
    }
    // A terminal sends a key's sequence at once: what is still missing after
    // a short wait never comes (a lone Escape).
    bool terminal_sequence = current_backend == backend::terminal && !host_keys.pending.empty();
    if (terminal_sequence && (wait < 0 || wait > escape_wait_ms)) wait = escape_wait_ms;
    int got = read_input(wait);
    if (got == 0) {
      if (terminal_sequence && key_decoder_step(host_keys, true)) return true;
      if (timeout_ms >= 0 && wait == 0) return false;
      if (timeout_ms >= 0) {
        auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (spent.count() >= timeout_ms) return false;
      }
    }
  }
}

int host_next_key(int timeout_ms) {
  if (!host_wait_key(timeout_ms)) return host_key_none;
  int key = key_decoder_take(host_keys);
  return key >= 0 ? key : host_key_end;
}

bool host_next_line(std::string& line) {
  // Read byte by byte: what follows the line stays in standard input for
  // whoever reads next, a new run of the program among them.
  for (;;) {
    if (key_decoder_take_line(host_keys, host_input_ended, line)) {
      if (host_keys.skip_line_feed && host_keys.pending.empty() && read_input(10, 1) == 1) {
        if (!host_keys.pending.empty() && host_keys.pending[0] == '\n') host_keys.pending.erase(0, 1);
        host_keys.skip_line_feed = false;
      }
      return true;
    }
    if (host_input_ended) return false;
    // No line yet. Unless a key's line end is still to be settled, read on
    // until a line end arrives, looking at each new byte once: a long line
    // costs its length, not its square.
    std::size_t searched = host_keys.pending.size();
    for (;;) {
      read_input(-1, 1);
      if (host_input_ended || host_keys.owed != key_decoder::after_key::nothing || host_keys.skip_line_feed) break;
      if (host_keys.pending.find_first_of("\r\n", searched) != std::string::npos) break;
      searched = host_keys.pending.size();
    }
  }
}

alert_text parse_alert(const char* text) {
  alert_text alert;
  std::vector<std::string> parts;
  const char* p = text;
  while (*p == '[') {
    const char* end = std::strchr(p + 1, ']');
    if (end == nullptr) break;
    parts.emplace_back(p + 1, end);
    p = end + 1;
  }
  auto split = [](const std::string& s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
      std::size_t bar = s.find('|', start);
      out.push_back(s.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    return out;
  };
  if (parts.size() >= 3 && *p == '\0') {
    alert.icon = std::atoi(parts[0].c_str());
    alert.lines = split(parts[1]);
    alert.buttons = split(parts[2]);
  } else {
    // Not in GEM's notation: the whole text is the message.
    alert.lines = split(text);
    alert.buttons = {"OK"};
  }
  return alert;
}

// ---- The binding layer's dispatchers.

std::int16_t host_aes_call(std::int16_t* control, std::int16_t* global, std::int16_t* int_in,
                           std::int16_t* int_out, void** addr_in, void** addr_out) {
  (void)global;
  (void)addr_out;
  ensure_backend();
  int_out[0] = 1;
  switch (control[0]) {
    case 10:  // appl_init
      int_out[0] = 0;
      break;
    case 19:  // appl_exit: the last GEM call before the process ends
      finish_at_exit();
      break;
    case 52:  // form_alert
      show_alert(static_cast<const char*>(addr_in[0]));
      int_out[0] = 1;
      break;
    case 77:  // graf_handle
      int_out[0] = 1;
      int_out[1] = host_cell_width;
      int_out[2] = host_cell_height;
      int_out[3] = host_cell_width;
      int_out[4] = host_cell_height;
      break;
    case 78:  // graf_mouse: there is no pointer
      break;
    case 90:  // fsel_input
      int_out[1] = file_selector(static_cast<char*>(addr_in[0]), static_cast<char*>(addr_in[1]));
      int_out[0] = 1;
      break;
    case 100:  // wind_create
      host_window.created = true;
      int_out[0] = 1;
      break;
    case 101:  // wind_open
      open_window(int_in[1], int_in[2], int_in[3], int_in[4]);
      use_terminal();
      break;
    case 102:  // wind_close
      host_window.open = false;
      host_layout_changed = true;
      break;
    case 104: {  // wind_get
      const host_window_state& w = host_window;
      int values[4] = {0, 0, 0, 0};
      if (int_in[1] == 4) {
        values[0] = w.work_x, values[1] = w.work_y, values[2] = w.work_w, values[3] = w.work_h;
      } else if (int_in[1] == 5) {
        values[0] = w.x, values[1] = w.y, values[2] = w.w, values[3] = w.h;
      }
      for (int i = 0; i < 4; i++) int_out[1 + i] = static_cast<std::int16_t>(values[i]);
      break;
    }
    case 105:  // wind_set: the title (field 2) is the pointer in addr_in[0]
      if (int_in[1] == 2 && addr_in[0] != nullptr) {
        const char* title = static_cast<const char*>(addr_in[0]);
        host_window.title.assign(title, strnlen(title, 256));
        host_layout_changed = true;
      }
      break;
    default:
      int_out[0] = 0;
      break;
  }
  return int_out[0];
}

void host_vdi_call(std::int16_t* contrl, std::int16_t* intin, std::int16_t* ptsin,
                   std::int16_t* intout, std::int16_t* ptsout) {
  (void)intout;
  (void)ptsout;
  switch (contrl[0]) {
    case 5:  // escapes: the alpha cursor
      if (contrl[5] == 11) {
        host_cursor_row = intin[0];
        host_cursor_col = intin[1] - 1;
      } else if (contrl[5] == 17) {
        host_cursor_row = 0;
      }
      break;
    case 8:  // v_gtext
      draw_text(contrl, intin, ptsin);
      break;
    case 14:  // vs_color
      define_pen(intin);
      break;
    case 22:  // vst_color
      vdi.text_colour = intin[0];
      break;
    case 25:  // vsf_color
      vdi.fill_colour = intin[0];
      break;
    case 32:  // vswr_mode: replace (1) or reverse transparent (4)
      vdi.write_mode = intin[0];
      break;
    case 106:  // vst_effects
      vdi.effects = intin[0];
      break;
    case 114:  // vr_recfl
      fill_rectangle(ptsin);
      break;
    case 129:  // vs_clip
      vdi.clip_on = intin[0] != 0;
      for (int i = 0; i < 4; i++) vdi.clip[i] = ptsin[i];
      if (vdi.clip[0] > vdi.clip[2]) std::swap(vdi.clip[0], vdi.clip[2]);
      if (vdi.clip[1] > vdi.clip[3]) std::swap(vdi.clip[1], vdi.clip[3]);
      break;
    default:  // line type and colour, fill style: solid lines and fills are all there is
      break;
  }
}

// ---- DOS services.

int dos_read_key() {
  int key;
  if (use_terminal()) {
    key = terminal_story_key();
  } else {
    headless_flush();
    key = host_next_key(-1);
  }
  // Ctrl+C ends the game as Ctrl+Q does.
  if (key == 3 && (plain || current_backend == backend::terminal)) key = 17;
  last_key_was_end = key == host_key_end;
  last_key = last_key_was_end ? 17 : key;
  return last_key;
}

bool dos_input_ended() { return last_key_was_end; }

void host_end_key_request(bool whole_line) {
  // Only a key that came from standard input owes it anything.
  // A key typed in plain line mode was the first of a line: the line is its.
  if (last_key >= 0 && host_headless()) key_decoder_end_request(host_keys, last_key, whole_line || plain);
  last_key = -1;
}

void host_claim_standard_streams() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one: those below it are valid.
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened == fd) continue;
    if (opened >= 0) close(opened);
    const char message[] = "velt: cannot open /dev/null for a closed standard stream\n";
    if (fd != 2) {
      ssize_t written = write(2, message, sizeof message - 1);
      (void)written;  // nothing more can be done about a failed message
    }
    _exit(1);
  }
}

bool dos_key_waiting() {
  if (use_terminal()) return terminal_story_key_waiting();
  headless_flush();
  return host_wait_key(host_tick_ms);
}

std::uint32_t dos_ticks() {
  auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - program_start);
  return static_cast<std::uint32_t>(static_cast<unsigned long long>(elapsed.count()) * 182ULL / 10000000ULL);
}

void dos_bell() {
  ensure_backend();
  if (current_backend == backend::terminal && terminal_active()) terminal_bell();
}

bool host_current_directory(char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return false;
  char cwd[PATH_MAX + 1];
  if (getcwd(cwd, sizeof(cwd)) == nullptr) return false;
  const char* dir = cwd[0] == '/' ? cwd + 1 : cwd;
  std::size_t length = std::strlen(dir);
  if (length >= size) return false;
  std::memcpy(buffer, dir, length + 1);
  return true;
}

void host_exec_self(const char* program, const char* file) {
  ensure_backend();
  bool terminal = current_backend == backend::terminal && terminal_active();
  if (terminal) terminal_stop();
  if (current_backend == backend::headless) headless_flush();
  std::fflush(nullptr);
  char* argv[3] = {const_cast<char*>(program), const_cast<char*>(file), nullptr};
  execvp(program, argv);
  if (terminal) terminal_start();
}

bool host_display_size(int& rows, int& cols) {
  ensure_backend();
  if (current_backend != backend::terminal) return false;
  winsize size;
  if (ioctl(isatty(1) ? 1 : 0, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
  rows = size.ws_row;
  cols = size.ws_col;
  return true;
}

bool host_display_resized(int& rows, int& cols) {
  ensure_backend();
  return host_on_terminal && terminal_active() && terminal_resized(rows, cols);
}

bool host_display_colours() {
  ensure_backend();
  return current_backend == backend::terminal && terminal_active() && terminal_colours();
}

bool host_headless() {
  ensure_backend();
  return current_backend == backend::headless;
}

void host_say_at_exit(const char* line) {
  ensure_backend();  // its exit handler says the line
  exit_line = line;
}

bool host_window_seen() {
  ensure_backend();
  return current_backend != backend::headless || headless_cells_kept();
}

void host_screen_event(screen_event event, const screen_view& view) {
  ensure_backend();
  if (current_backend == backend::headless)
    headless_screen_event(event, view);
  else if (event == screen_event::key_wait && terminal_active())
    terminal_key_wait(view);
}

void host_scrolled_off(const drawn_cell* cells, int count) { scrollback_keep(cells, count); }

void host_message(const char* text, std::size_t length) {
  ensure_backend();
  if (current_backend == backend::headless) headless_message(text, length);
}

bool host_unicode_display() {
  ensure_backend();
  if (plain) return host_keys.unicode;
  return current_backend != backend::terminal || !terminal_active() || terminal_utf8();
}

bool host_unicode_keyboard() { return host_unicode_display(); }
