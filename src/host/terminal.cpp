// The terminal back end: the window drawn with ncursesw in raw mode, in the
// GEM look (a framed window with its title, white paper, black ink), redrawn
// in one refresh whenever the program waits for a key, and put back as it was
// on every way out.
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include "host/cp437.h"
#include "host/glyphs.h"
#include "host/palette.h"
#include "host/utf8.h"
#include "host/host_internal.h"
#include "host/scrollback.h"

namespace {

SCREEN* terminal = nullptr;
bool active = false;
bool utf8 = false;
bool colours = false;
// A terminal whose description gives it 2^24 colours (as those with
// terminfo's RGB do) takes 24-bit colours: its colour numbers are 0xRRGGBB.
// Others have a palette of palette_size colours.
bool direct_colour = false;
int palette_size = 8;
attr_t italic = A_UNDERLINE;  // A_ITALIC where the terminal has it
int paper = COLOR_WHITE;
// Pair 0 is black ink on paper when the terminal takes that as its normal look;
// around the window stays white on black, the library's own normal look.
bool ink_on_paper_normal = false;

// Where the work area's row 1, column 0 lies on the terminal, and what of the
// window fits around it.
int origin_y = 0, origin_x = 0;
bool frame = false;      // borders all round
bool title_bar = false;  // the title line above the text rows

volatile sig_atomic_t resize_pending = 0;
bool overlay_dirty = false;  // a dialog must draw itself again
bool size_changed = false;   // the terminal changed size since terminal_resized last told

// The scrollback's view: how many rows back from the live screen the lower
// window is shown (0: live), and the story's screen at the last key wait
// (rows 1..view_upper are the upper window's, the rest up to view_rows the
// lower window's).
int view_back = 0;
int view_rows = 0, view_upper = 0;
int view_write_row = 0, view_write_col = 0;  // the write position's cell at the last key wait

// For the signal handler, which may only write and set terminal modes.
termios saved_modes;
bool saved_modes_valid = false;
int terminal_fd = 1;
char restore_sequence[256];
std::size_t restore_length = 0;

void on_resize(int) { resize_pending = 1; }

void on_fatal_signal(int sig) {
  if (active) {
    if (restore_length > 0) {
      ssize_t ignored = write(terminal_fd, restore_sequence, restore_length);
      (void)ignored;
    }
    if (saved_modes_valid) tcsetattr(terminal_fd, TCSANOW, &saved_modes);
  }
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void add_restore(const char* capability) {
  char* s = tigetstr(const_cast<char*>(capability));
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return;
  std::size_t n = std::strlen(s);
  if (restore_length + n >= sizeof(restore_sequence)) return;
  std::memcpy(restore_sequence + restore_length, s, n);
  restore_length += n;
}

// GEM's standard colours as palette colours.
int standard_colour(int index) {
  static const int base[8] = {COLOR_WHITE, COLOR_BLACK, COLOR_RED, COLOR_GREEN,
                              COLOR_BLUE, COLOR_CYAN, COLOR_YELLOW, COLOR_MAGENTA};
  if (index == 0) return palette_size >= 16 ? COLOR_WHITE + 8 : COLOR_WHITE;  // the paper
  if (index < 8) return base[index];
  if (palette_size < 16) return index == 8 ? COLOR_WHITE : base[index - 8];
  if (index == 8) return COLOR_WHITE;      // light grey
  if (index == 9) return 8;                // dark grey
  return base[index - 8] + 8;              // the light colours
}

// The terminal's colour for 0xRRGGBB: itself, or the nearest of the palette.
// Numbers below 8 are the palette's first colours even with 24-bit colours,
// so the few blues that dark are black.
int colour_of_rgb(rgb24 rgb) {
  if (direct_colour) return rgb < 8 ? 0 : static_cast<int>(rgb);
  return nearest_palette_colour(rgb, palette_size);
}

// The terminal's colour for a pen: GEM's standard colours as the palette's
// (their values where colours are 24-bit), pens 16..255 as near as may be to
// what vs_color made them (worked out again when that changes).
int terminal_colour(int pen) {
  if (pen < 16) return direct_colour ? static_cast<int>(palette_rgb(standard_colour(pen))) : standard_colour(pen);
  static int shown[host_pen_count];
  static rgb24 shown_rgb[host_pen_count];
  static bool known[host_pen_count];
  if (!known[pen] || shown_rgb[pen] != host_pen_rgb[pen]) {
    shown[pen] = colour_of_rgb(host_pen_rgb[pen]);
    shown_rgb[pen] = host_pen_rgb[pen];
    known[pen] = true;
  }
  return shown[pen];
}

// A pair for each ink and paper of terminal colours met, given out as they
// are met (so 8 colours and their 64 pairs always fit). When the pairs run
// out all are given out afresh, and the window is drawn again with them.
std::unordered_map<std::uint64_t, short> given_pairs;
int next_pair = 1;
bool pairs_given_again = false;
std::uint64_t last_key = ~std::uint64_t{0};
short last_pair = 0;
short ink_pairs[16];  // GEM's standard inks on the paper; -1: none yet

void forget_ascii_cells();

void forget_pairs() {
  forget_ascii_cells();
  given_pairs.clear();
  next_pair = 1;
  last_key = ~std::uint64_t{0};
  std::fill(std::begin(ink_pairs), std::end(ink_pairs), static_cast<short>(-1));
}

short pair_for(int ink, int under) {
  std::uint64_t key = static_cast<std::uint64_t>(static_cast<std::uint32_t>(ink)) << 32 | static_cast<std::uint32_t>(under);
  if (key == last_key) return last_pair;
  short pair;
  auto found = given_pairs.find(key);
  if (found != given_pairs.end()) {
    pair = found->second;
  } else if (ink_on_paper_normal && ink == terminal_colour(1) && under == paper) {
    pair = 0;
    given_pairs.emplace(key, pair);
  } else {
    int last = std::min(COLOR_PAIRS - 1, 32767);
    if (last < 1) return 0;
    if (next_pair > last) {
      forget_pairs();
      pairs_given_again = true;
    }
    pair = static_cast<short>(next_pair++);
    init_extended_pair(pair, ink, under);
    given_pairs.emplace(key, pair);
  }
  last_key = key;
  last_pair = pair;
  return pair;
}

// Black ink on paper is pair 0, which the terminal is told is its normal
// look: the library returns to it after every update, so nothing is reset and
// set again around each character.
short pair_of(int ink, int under = 0) {
  if (!colours) return 0;
  if (under != 0 || ink >= 16) return pair_for(terminal_colour(ink), terminal_colour(under));
  if (ink_pairs[ink] < 0) {
    short pair = pair_for(terminal_colour(ink), paper);
    ink_pairs[ink] = pair;
  }
  return ink_pairs[ink];
}

// What the terminal shows for a character in one column: the character in
// a UTF-8 locale, otherwise ASCII (the first letter of its textual
// equivalent, or "?"). A control code is never sent.
wchar_t shown_char(char32_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return static_cast<wchar_t>(ch);
  ch = cell_glyph(ch);
  if (utf8 && unicode_printable(ch)) return static_cast<wchar_t>(ch);
  const char* ascii = ascii_equivalent(ch);
  return ascii != nullptr && ascii[0] != '\0' ? static_cast<wchar_t>(ascii[0]) : L'?';
}

attr_t attributes_of(zbyte effects) {
  attr_t a = A_NORMAL;
  if (effects & host_reverse) a |= A_REVERSE;
  if (effects & host_bold) a |= A_BOLD;
  if (effects & host_italic) a |= italic;
  if (effects & host_underline) a |= A_UNDERLINE;
  return a;
}

// A window's background: blanks in pair.
void set_background(WINDOW* window, short pair) {
  const wchar_t blank[2] = {L' ', L'\0'};
  cchar_t cell;
  setcchar(&cell, blank, A_NORMAL, pair, nullptr);
  wbkgrndset(window, &cell);
}

// A glyph of the GEM look by its code page 437 byte (the frame's lines and
// corners), as the terminal shows it: + - | in a locale without UTF-8.
cchar_t look_glyph(unsigned char byte, short pair) {
  wchar_t text[2] = {shown_char(cp437_to_unicode[byte]), L'\0'};
  cchar_t glyph;
  setcchar(&glyph, text, A_NORMAL, pair, nullptr);
  return glyph;
}

enum : unsigned char {
  cp437_horizontal = 0xC4,
  cp437_vertical = 0xB3,
  cp437_top_left = 0xDA,
  cp437_top_right = 0xBF,
  cp437_bottom_left = 0xC0,
  cp437_bottom_right = 0xD9,
  cp437_tee_right = 0xC3,  // ├
  cp437_tee_left = 0xB4,   // ┤
};

// A dialog's border in the look's glyphs.
void look_border(WINDOW* window, short pair) {
  cchar_t v = look_glyph(cp437_vertical, pair), h = look_glyph(cp437_horizontal, pair);
  cchar_t tl = look_glyph(cp437_top_left, pair), tr = look_glyph(cp437_top_right, pair);
  cchar_t bl = look_glyph(cp437_bottom_left, pair), br = look_glyph(cp437_bottom_right, pair);
  wborder_set(window, &v, &v, &h, &h, &tl, &tr, &bl, &br);
}

// The terminal's cells of the ASCII characters in one look (ink, effects
// and paper), made as they are first drawn: the text of a row is mostly that.
struct ascii_cells {
  std::uint32_t look = ~std::uint32_t{0};  // none yet
  std::uint64_t made[2] = {0, 0};          // a bit for each character made
  cchar_t cells[128];
};
ascii_cells ascii;

void forget_ascii_cells() { ascii.look = ~std::uint32_t{0}; }

// The window's columns first..last drawn at the terminal's row y, as much as
// the terminal shows, in one call: cell(col) gives each, as the host keeps
// its cells.
template <typename Cell>
void draw_cells_at(int y, int first, int last, Cell cell) {
  first = std::max({first, 0, -origin_x});
  last = std::min({last, host_cols - 1, COLS - 1 - origin_x});
  if (y < 0 || y >= LINES || first > last) return;
  cchar_t line[host_max_cols];
  for (int col = first; col <= last; col++) {
    const host_cell& c = cell(col);
    // A cell like the one before it (a run of blanks) is a copy.
    if (col > first) {
      const host_cell& before = cell(col - 1);
      if (c.ch == before.ch && c.colour == before.colour && c.effects == before.effects && c.paper == before.paper) {
        line[col - first] = line[col - first - 1];
        continue;
      }
    }
    if (c.ch >= 0x20 && c.ch < 0x7F) {
      const std::uint32_t look = c.colour | static_cast<std::uint32_t>(c.effects) << 8 | static_cast<std::uint32_t>(c.paper) << 16;
      if (look != ascii.look) {
        ascii.look = look;
        ascii.made[0] = ascii.made[1] = 0;
      }
      const std::uint64_t bit = std::uint64_t{1} << (c.ch & 63);
      std::uint64_t& made = ascii.made[c.ch >> 6];
      if ((made & bit) == 0) {
        const wchar_t text[2] = {static_cast<wchar_t>(c.ch), L'\0'};
        setcchar(&ascii.cells[c.ch], text, attributes_of(c.effects), pair_of(c.colour, c.paper), nullptr);
        made |= bit;
      }
      line[col - first] = ascii.cells[c.ch];
      continue;
    }
    wchar_t text[2] = {c.ch != 0 ? shown_char(c.ch) : L' ', L'\0'};
    setcchar(&line[col - first], text, attributes_of(c.effects), pair_of(c.ch == 0 ? 1 : c.colour, c.paper), nullptr);
  }
  mvadd_wchnstr(y, origin_x + first, line, last - first + 1);
}

// Draws the columns first..last of a row and forgets its changes.
void draw_row(int row, int first, int last) {
  draw_cells_at(origin_y + row - 1, first, last, [row](int col) -> const host_cell& { return host_cells[row][col]; });
  host_row_changed[row] = false;
  host_changed_first[row] = host_max_cols;
  host_changed_last[row] = -1;
}

void draw_row(int row) { draw_row(row, 0, host_cols - 1); }

// Draws what changed in a row since it was last drawn.
void draw_changes(int row) {
  if (host_changed_first[row] <= host_changed_last[row])
    draw_row(row, host_changed_first[row], host_changed_last[row]);
  else
    draw_row(row);
}

// The work area as a window of its own where it lies wholly on the terminal:
// its rows scroll in place (nullptr: it does not fit).
WINDOW* work_window = nullptr;

void forget_work_window() {
  if (work_window != nullptr) delwin(work_window);
  work_window = nullptr;
}

// A cell that draw_cells_at draws as a blank of black ink on white paper.
bool blank_cell(const host_cell& c) {
  return (c.ch == 0 || (c.ch == ' ' && c.colour == 1)) && c.effects == 0 && c.paper == 0;
}

// Whether the work window's background (what a scroll brings in) is such a blank.
bool blank_is_background() {
  cchar_t background;
  wchar_t text[CCHARW_MAX + 1] = {};
  attr_t attributes = 0;
  short pair = 0;
  if (wgetbkgrnd(work_window, &background) != OK || getcchar(&background, text, &attributes, &pair, nullptr) == ERR)
    return false;
  return text[0] == L' ' && text[1] == L'\0' && (attributes & ~A_COLOR) == A_NORMAL && pair == pair_of(1);
}

// The rows that moved up since they were drawn scroll up on the terminal's
// screen too, so that only what changed in them is drawn again; where they
// cannot (the work area not wholly in sight, the scrollback shown), they are
// drawn whole.
void scroll_rows() {
  host_scroll& s = host_scrolled;
  if (s.count == 0) return;
  if (work_window != nullptr && view_back == 0 && wmove(work_window, s.top - 1, 0) == OK &&
      wsetscrreg(work_window, s.top - 1, s.bottom - 1) == OK && wscrl(work_window, s.count) == OK) {
    // The library's picture of the screen to come scrolls the same, whole
    // rows wide (the rows beside the work area are alike), so that the rows
    // that moved need not be copied into it again: only the rows scrolled in
    // are. Where it cannot scroll, every row of the area is copied.
    const int top = origin_y + s.top - 1, bottom = origin_y + s.bottom - 1;
    const int fresh = std::min(s.count, bottom - top + 1);
    if (scrollok(newscr, TRUE) == OK && wsetscrreg(newscr, top, bottom) == OK && wscrl(newscr, s.count) == OK)
      touchline(stdscr, bottom - fresh + 1, fresh);
    else
      touchline(stdscr, top, bottom - top + 1);
    wsetscrreg(newscr, 0, LINES - 1);
    scrollok(newscr, FALSE);
    // The rows scrolled in are blanks as a blank cell is drawn, where the
    // window's background is that: only what lies between their first and
    // last cell of something else is drawn.
    if (blank_is_background()) {
      for (int row = std::max(s.top, s.bottom - s.count + 1); row <= s.bottom; row++) {
        const host_cell* cells = host_cells[row];
        int first = 0, last = host_cols - 1;
        while (first <= last && blank_cell(cells[first])) first++;
        while (last >= first && blank_cell(cells[last])) last--;
        host_row_changed[row] = first <= last;
        host_changed_first[row] = first <= last ? first : host_max_cols;
        host_changed_last[row] = last;
      }
    }
  } else {
    host_mark_rows(s.top, s.bottom);
  }
  s.count = 0;
}

// The window in the middle of the terminal, with as much of its frame as fits.
void layout() {
  frame = COLS >= host_cols + 2 && LINES >= host_rows + 2;
  title_bar = frame || LINES >= host_rows + 1;
  int width = host_cols + (frame ? 2 : 0), height = host_rows + (frame ? 2 : title_bar ? 1 : 0);
  origin_x = std::max(0, (COLS - width) / 2) + (frame ? 1 : 0);
  origin_y = std::max(0, (LINES - height) / 2) + (title_bar ? 1 : 0);
  // A window larger than the terminal (a resize the story's screen has not
  // followed yet, or sizes given larger) keeps the write position in sight.
  if (view_write_row >= 1 && view_write_row <= host_rows) {
    origin_y = std::min(origin_y, LINES - view_write_row);
    origin_x = std::min(origin_x, COLS - 1 - std::min(std::max(view_write_col, 0), host_cols - 1));
  }
}

void draw_frame() {
  attr_t attributes = A_NORMAL;
  short pair = pair_of(1);
  int left = frame ? origin_x - 1 : std::max(0, origin_x);
  int top = origin_y - 1, bottom = origin_y + host_rows;
  int width = frame ? host_cols + 2 : std::min(host_cols, COLS);
  const cchar_t horizontal = look_glyph(cp437_horizontal, pair), vertical = look_glyph(cp437_vertical, pair);
  if (title_bar) {
    attr_set(attributes, pair, nullptr);
    mvhline_set(top, left, &horizontal, width);
    if (frame) {
      cchar_t corner = look_glyph(cp437_top_left, pair);
      mvadd_wch(top, left, &corner);
      corner = look_glyph(cp437_top_right, pair);
      mvadd_wch(top, left + width - 1, &corner);
    }
    const std::string& title = host_window.title;
    int length = std::min(static_cast<int>(title.size()), std::max(0, width - 2));
    int at = left + (width - length) / 2;
    attr_set(A_REVERSE, pair, nullptr);
    mvaddnstr(top, at, title.c_str(), length);
    attr_set(A_NORMAL, 0, nullptr);
  }
  if (frame) {
    attr_set(attributes, pair, nullptr);
    mvvline_set(origin_y, left, &vertical, host_rows);
    mvvline_set(origin_y, left + width - 1, &vertical, host_rows);
    cchar_t corner = look_glyph(cp437_bottom_left, pair);
    mvadd_wch(bottom, left, &corner);
    mvhline_set(bottom, left + 1, &horizontal, host_cols);
    corner = look_glyph(cp437_bottom_right, pair);
    mvadd_wch(bottom, left + width - 1, &corner);
    attr_set(A_NORMAL, 0, nullptr);
  }
}

void draw_all() {
  forget_ascii_cells();  // the pens' colours may have changed
  attr_set(A_NORMAL, 0, nullptr);
  // Only the erase takes the outside's colours: cells drawn later in pair 0
  // would take the background's pair.
  if (ink_on_paper_normal) set_background(stdscr, pair_for(terminal_colour(8), direct_colour ? 0 : COLOR_BLACK));
  erase();
  set_background(stdscr, 0);
  if (host_window.open) {
    layout();
    draw_frame();
    for (int row = 1; row <= host_rows; row++) draw_row(row);
  }
  host_scrolled.count = 0;
  forget_work_window();
  if (host_window.open && origin_y >= 0 && origin_x >= 0 && origin_y + host_rows <= LINES && origin_x + host_cols <= COLS &&
      host_rows > 0 && host_cols > 0) {
    work_window = derwin(stdscr, host_rows, host_cols, origin_y, origin_x);
    if (work_window != nullptr) scrollok(work_window, TRUE);
  }
  host_layout_changed = false;
}

void handle_resize() {
  resize_pending = 0;
  size_changed = true;
  forget_work_window();  // the screen it lies in changes size
  winsize size;
  if (ioctl(terminal_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
    resize_term(size.ws_row, size.ws_col);
  host_layout_changed = true;
  overlay_dirty = true;
  clearok(curscr, TRUE);
}

bool shift_page(int scan) { return scan == scan_shift_page_up || scan == scan_shift_page_down; }

zbyte effects_of_style(zbyte style) {
  return static_cast<zbyte>(((style & 1) ? host_reverse : 0) | ((style & 2) ? host_bold : 0) | (style & 4));
}

// The lower window's rows seen view_back rows back: the scrollback's rows,
// then the live ones, with a mark on the top line saying how far back.
void draw_view() {
  int kept = scrollback_count();
  view_back = std::min(view_back, kept);
  int top = std::clamp(view_upper, 0, host_rows) + 1, bottom = std::min(view_rows, host_rows);
  for (int row = top; row <= bottom; row++) {
    int index = kept - view_back + (row - top);  // in the scrollback, then beyond it in the live rows
    const drawn_cell* cells = scrollback_row(index);
    draw_cells_at(origin_y + row - 1, 0, host_cols - 1, [&](int col) {
      if (cells == nullptr) return host_cells[row - view_back][col];
      drawn_cell c = col < scrollback_width ? cells[col] : drawn_cell{0, 0, 0, 0};
      return host_cell{c.ch, c.ink, effects_of_style(c.style), c.paper};
    });
  }
  char mark[48];
  int length = std::snprintf(mark, sizeof mark, " Scrollback %d/%d ", view_back, kept);
  int left = std::max(0, origin_x), right = std::min(COLS, origin_x + host_cols - (title_bar ? 1 : 0));
  length = std::min(length, right - left);
  int y = std::max(0, title_bar ? origin_y - 1 : origin_y);
  if (length > 0 && y < LINES) {
    attr_set(A_REVERSE, pair_of(1), nullptr);
    mvaddnstr(y, right - length, mark, length);
    attr_set(A_NORMAL, 0, nullptr);
  }
}

// Brings stdscr up to date without sending it.
void update_screen() {
  if (resize_pending) handle_resize();
  if (host_layout_changed) {
    draw_all();
  } else if (host_window.open) {
    scroll_rows();
    for (int row = 1; row <= host_rows; row++)
      if (host_row_changed[row]) draw_changes(row);
  }
  if (pairs_given_again) {  // rows drawn before may show pairs given out again
    draw_all();
    pairs_given_again = false;  // once: a screen of more pairs than there are keeps some wrong
  }
  // The terminal's own cursor where the alpha cursor stands, when that is in sight.
  int y = origin_y + host_cursor_row - 1, x = origin_x + std::min(host_cursor_col, host_cols - 1);
  bool cursor = view_back == 0 && host_window.open && host_cursor_row >= 1 && host_cursor_row <= host_rows &&
                y >= 0 && y < LINES && x >= 0 && x < COLS;
  static bool cursor_shown = false;
  if (cursor) move(y, x);
  if (cursor != cursor_shown) {
    leaveok(stdscr, cursor ? FALSE : TRUE);
    curs_set(cursor ? 1 : 0);
    cursor_shown = cursor;
  }
  if (view_back > 0 && host_window.open) draw_view();
  wnoutrefresh(stdscr);
}

// ---- Dialogs.

// A dialog box in the middle of the terminal.
struct dialog_box {
  WINDOW* window = nullptr;
  int height = 0, width = 0;
};

dialog_box open_box(int height, int width) {
  dialog_box b;
  b.height = std::max(3, std::min(height, LINES));
  b.width = std::max(10, std::min(width, COLS));
  b.window = newwin(b.height, b.width, std::max(0, (LINES - b.height) / 2), std::max(0, (COLS - b.width) / 2));
  if (b.window != nullptr) {
    set_background(b.window, pair_of(1));
    werase(b.window);
    look_border(b.window, pair_of(1));
  }
  return b;
}

void close_box(dialog_box& b) {
  if (b.window != nullptr) delwin(b.window);
  b.window = nullptr;
  host_layout_changed = true;
  touchwin(stdscr);
}

// The next key for a dialog: -3 when it must draw itself again (the terminal
// changed size) and otherwise as host_next_key.
int dialog_key() {
  for (;;) {
    if (overlay_dirty || resize_pending) {
      if (resize_pending) handle_resize();
      overlay_dirty = false;
      return -3;
    }
    int key = host_next_key(100);
    // Shift+Page Up/Down are Page Up/Down here.
    key_decoder& d = host_keys;
    if (key == 0 && d.queued > 0 && shift_page(d.queue[0]))
      d.queue[0] = d.queue[0] == scan_shift_page_up ? scan_page_up : scan_page_down;
    if (key != host_key_none) return key;
  }
}

// Text of the program (UTF-8) as the terminal shows it.
std::wstring shown(const std::string& bytes) {
  std::wstring text;
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t code;
    std::size_t length = utf8_decode(bytes.data() + i, bytes.size() - i, code);
    if (length == 0) break;
    i += length;
    if (code == '\t')
      text += L"    ";
    else
      text += code < 0x20 ? L' ' : shown_char(code);
  }
  return text;
}

// A file name (UTF-8 bytes) as the terminal shows it.
std::string shown_name(const std::string& name) {
  if (utf8) return name;
  std::string text;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    text += u < 0x80 && u >= 0x20 ? c : '?';
  }
  return text;
}

std::vector<std::string> alert_lines(const alert_text& alert) {
  std::vector<std::string> lines;
  for (const std::string& line : alert.lines) {
    std::size_t start = 0;
    for (;;) {
      std::size_t nl = line.find('\n', start);
      lines.push_back(line.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
  }
  return lines;
}

struct directory_entry {
  std::string name;
  bool directory;
};

std::vector<directory_entry> list_directory(const std::string& directory) {
  std::vector<directory_entry> entries;
  if (directory != "/") entries.push_back({"..", true});
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return entries;
  std::vector<directory_entry> found;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name.empty() || name[0] == '.') continue;
    struct stat st;
    std::string path = (directory == "/" ? "/" : directory + "/") + name;
    bool is_dir = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    found.push_back({name, is_dir});
  }
  closedir(dir);
  std::sort(found.begin(), found.end(), [](const directory_entry& a, const directory_entry& b) {
    if (a.directory != b.directory) return a.directory;
    return a.name < b.name;
  });
  entries.insert(entries.end(), found.begin(), found.end());
  return entries;
}

std::string join_path(const std::string& directory, const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  return (directory == "/" ? "/" : directory + "/") + name;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string normalised(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) != nullptr) return resolved;
  return path;
}

void pop_utf8(std::string& s) {
  while (!s.empty()) {
    unsigned char c = static_cast<unsigned char>(s.back());
    s.pop_back();
    if ((c & 0xC0) != 0x80) break;
  }
}

}  // namespace

// From the library's terminfo layer, whose header defines macros of common names.
struct term;
extern "C" {
extern struct term* cur_term;
int setupterm(const char* name, int fd, int* error);
int del_curterm(struct term* entry);
}

bool terminal_can_draw() {
  const char* name = std::getenv("TERM");
  if (name == nullptr || name[0] == '\0' || std::strcmp(name, "dumb") == 0) return false;
  int error = 0;
  if (setupterm(nullptr, 1, &error) != OK) return false;
  const char* move = tigetstr(const_cast<char*>("cup"));
  bool can = move != nullptr && move != reinterpret_cast<char*>(-1);
  // The entry read for the question is given back: the screen reads its own.
  del_curterm(cur_term);
  return can;
}

bool terminal_start() {
  if (active) return true;
  if (terminal != nullptr) {  // back after a stop (a failed exec)
    reset_prog_mode();
    active = true;
    host_layout_changed = true;
    clearok(curscr, TRUE);
    return true;
  }
  // The player's locale decides: UTF-8 shows every character, any other
  // shows ASCII and reads only ASCII from the keyboard.
  std::setlocale(LC_CTYPE, "");
  utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

  terminal_fd = isatty(1) ? 1 : 0;
  saved_modes_valid = tcgetattr(terminal_fd, &saved_modes) == 0;
  // Our own handler first, so that the library leaves resizing to us.
  std::signal(SIGWINCH, on_resize);
  terminal = newterm(nullptr, stdout, stdin);
  if (terminal == nullptr) {
    std::signal(SIGWINCH, SIG_DFL);
    return false;
  }
  // No look for typed-ahead keys during an update: the library would break
  // off a redraw when a key is waiting and finish it only at the next
  // refresh. A redraw goes out whole, in the refresh that asked for it.
  typeahead(-1);
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  curs_set(0);
  const char* italic_on = tigetstr(const_cast<char*>("sitm"));
  if (italic_on != nullptr && italic_on != reinterpret_cast<char*>(-1)) italic = A_ITALIC;
  if (has_colors() && start_color() == OK && COLORS >= 8) {
    colours = true;
    direct_colour = COLORS >= 0x1000000;
    palette_size = COLORS >= 256 ? 256 : COLORS >= 16 ? 16 : 8;
    paper = terminal_colour(0);
    forget_pairs();
    ink_on_paper_normal = assume_default_colors(terminal_colour(1), paper) == OK;
  }
  add_restore("sgr0");
  add_restore("cnorm");
  add_restore("rmcup");
  // The terminal comes back whatever ends the process, a crash included.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGABRT})
    std::signal(sig, on_fatal_signal);
  host_keys.unicode = utf8;
  // Shift+Page Up and Down told apart from Page Up and Down, and the
  // terminal's own sequences for them where its entry names them.
  host_keys.shift_pages = true;
  for (auto [name, sequence] : {std::pair{"kPRV", &host_keys.shift_page_up}, std::pair{"kNXT", &host_keys.shift_page_down}}) {
    const char* s = tigetstr(const_cast<char*>(name));
    if (s != nullptr && s != reinterpret_cast<char*>(-1) && s[0] == '\x1b' && std::strlen(s) < 16) *sequence = s;
  }
  active = true;
  host_layout_changed = true;
  return true;
}

bool terminal_active() { return active; }

bool terminal_utf8() { return utf8; }

bool terminal_colours() { return colours; }

void terminal_stop() {
  if (!active) return;
  update_screen();
  doupdate();
  endwin();
  active = false;
}

void terminal_present() {
  if (!active) return;
  update_screen();
  doupdate();
}

void terminal_after_signal() {
  if (active && resize_pending) {
    update_screen();
    doupdate();
  }
}

bool terminal_resized(int& rows, int& cols) {
  if (!active) return false;
  if (resize_pending) handle_resize();
  if (!size_changed) return false;
  size_changed = false;
  rows = LINES;
  cols = COLS;
  return true;
}

void terminal_key_wait(const screen_view& view) {
  view_rows = view.rows;
  view_upper = view.upper_rows;
  view_write_row = view.write_row;
  view_write_col = view.write_col - 1;
  // Out of sight in a window larger than the terminal: placed again.
  int y = origin_y + view_write_row - 1, x = origin_x + std::min(std::max(view_write_col, 0), host_cols - 1);
  bool in_window = view_write_row >= 1 && view_write_row <= host_rows;
  if (in_window && (y < 0 || y >= LINES || x < 0 || x >= COLS)) host_layout_changed = true;
}

namespace {

// A page of the scrollback: the lower window's rows less one, which stays
// in sight to read on from.
int view_page() { return std::max(1, std::min(view_rows, host_rows) - std::max(view_upper, 0) - 1); }

void show_view(int back) {
  back = std::clamp(back, 0, scrollback_count());
  if (back == view_back) return;
  // Going back to the live screen redraws it whole.
  if (back == 0) host_layout_changed = true;
  view_back = back;
  terminal_present();
}

}  // namespace

namespace {

// After the 0 of an extended key: a Shift+Page scan code queued next is
// taken and pages the view.
bool take_page_key() {
  key_decoder& d = host_keys;
  if (d.queued == 0 || !shift_page(d.queue[0])) return false;
  show_view(key_decoder_take(d) == scan_shift_page_up ? view_back + view_page() : view_back - view_page());
  return true;
}

}  // namespace

int terminal_story_key() {
  terminal_present();
  for (;;) {
    int key = host_next_key(-1);
    if (key == 0 && take_page_key()) continue;
    if (view_back > 0) show_view(0);
    return key;
  }
}

bool terminal_story_key_waiting() {
  terminal_present();
  if (!host_wait_key(host_tick_ms)) return false;
  key_decoder& d = host_keys;
  if (d.queued < 2 || d.queue[0] != 0 || !shift_page(d.queue[1])) return true;
  // Paged: no key for the story yet.
  key_decoder_take(d);
  take_page_key();
  return false;
}

void terminal_bell() {
  if (active) beep();
}

void terminal_alert(const alert_text& alert) {
  if (!active) return;
  std::vector<std::string> lines = alert_lines(alert);
  std::string button = "[ " + (alert.buttons.empty() ? std::string("OK") : alert.buttons[0]) + " ]";
  for (;;) {
    update_screen();
    int width = static_cast<int>(button.size()) + 4;
    for (const std::string& line : lines) width = std::max(width, static_cast<int>(shown(line).size()) + 4);
    dialog_box b = open_box(static_cast<int>(lines.size()) + 4, width);
    if (b.window == nullptr) return;
    for (std::size_t i = 0; i < lines.size() && static_cast<int>(i) + 1 < b.height - 1; i++)
      mvwaddnwstr(b.window, static_cast<int>(i) + 1, 2, shown(lines[i]).c_str(), b.width - 4);
    wattr_on(b.window, A_REVERSE, nullptr);
    mvwaddnstr(b.window, b.height - 2, std::max(1, (b.width - static_cast<int>(button.size())) / 2), button.c_str(),
               b.width - 2);
    wattr_off(b.window, A_REVERSE, nullptr);
    wnoutrefresh(b.window);
    doupdate();
    int key;
    do key = dialog_key();
    while (key != -3 && key != 13 && key != host_key_end);
    close_box(b);
    if (key != -3) break;
  }
  terminal_present();
}

bool terminal_file_selector(std::string& directory, std::string& name) {
  if (!active) return false;
  directory = normalised(directory);
  const std::string proposal = name;
  std::vector<directory_entry> entries = list_directory(directory);
  int selected = -1, top = 0;
  bool chosen = false;
  for (bool running = true; running;) {
    update_screen();
    dialog_box b = open_box(std::min(LINES, 22), std::min(COLS, 72));
    if (b.window == nullptr) return false;
    int list_rows = std::max(1, b.height - 7);
    for (bool redraw = false; !redraw;) {
      werase(b.window);
      look_border(b.window, pair_of(1));
      mvwaddnstr(b.window, 0, 2, " Choose a file ", b.width - 4);
      mvwaddnstr(b.window, 1, 2, ("Directory: " + shown_name(directory)).c_str(), b.width - 4);
      mvwaddnstr(b.window, 2, 2, ("File name: " + shown_name(name) + "_").c_str(), b.width - 4);
      // The rule under the name joins the box's sides.
      const cchar_t rule = look_glyph(cp437_horizontal, pair_of(1));
      const cchar_t left_tee = look_glyph(cp437_tee_right, pair_of(1)), right_tee = look_glyph(cp437_tee_left, pair_of(1));
      mvwhline_set(b.window, 3, 1, &rule, b.width - 2);
      mvwadd_wch(b.window, 3, 0, &left_tee);
      mvwadd_wch(b.window, 3, b.width - 1, &right_tee);
      if (selected >= 0 && selected < top) top = selected;
      if (selected >= top + list_rows) top = selected - list_rows + 1;
      for (int i = 0; i < list_rows && top + i < static_cast<int>(entries.size()); i++) {
        const directory_entry& e = entries[static_cast<std::size_t>(top + i)];
        if (top + i == selected) wattr_on(b.window, A_REVERSE, nullptr);
        mvwaddnstr(b.window, 4 + i, 3, shown_name(e.name + (e.directory ? "/" : "")).c_str(), b.width - 6);
        if (top + i == selected) wattr_off(b.window, A_REVERSE, nullptr);
      }
      mvwaddnstr(b.window, b.height - 2, 2, "Enter: choose  Esc: cancel  Up/Down: pick", b.width - 4);
      wnoutrefresh(b.window);
      doupdate();

      int key = dialog_key();
      int count = static_cast<int>(entries.size());
      if (key == -3) {
        redraw = true;
      } else if (key == host_key_end || key == 27 || key == 17) {
        running = false;
        redraw = true;
      } else if (key == 13) {
        std::string path = name.empty() ? directory : join_path(directory, name);
        if (name.empty() || is_directory(path)) {
          if (!name.empty()) {
            directory = normalised(path);
            entries = list_directory(directory);
            selected = -1;
            top = 0;
            name = proposal;
          }
        } else {
          std::size_t slash = name.rfind('/');
          if (slash != std::string::npos) {  // a name with directories in it
            directory = normalised(join_path(directory, name.substr(0, slash + (slash == 0 ? 1 : 0))));
            name = name.substr(slash + 1);
          }
          chosen = !name.empty();
          running = !chosen;
          redraw = chosen;
        }
      } else if (key == 8 || key == 127) {
        pop_utf8(name);
      } else if (key == 0) {
        int scan = host_next_key(-1);
        int step = scan == scan_up          ? -1
                   : scan == scan_down      ? 1
                   : scan == scan_page_up   ? -list_rows
                   : scan == scan_page_down ? list_rows
                                            : 0;
        if (step != 0 && count > 0) {
          selected = std::clamp(selected < 0 ? (step > 0 ? 0 : count - 1) : selected + step, 0, count - 1);
          name = entries[static_cast<std::size_t>(selected)].name + (entries[static_cast<std::size_t>(selected)].directory ? "/" : "");
        }
      } else if (key >= 32 && key != 127 && key != 0xFFFD) {
        utf8_append(name, static_cast<char32_t>(key));
      }
    }
    close_box(b);
  }
  terminal_present();
  return chosen;
}
