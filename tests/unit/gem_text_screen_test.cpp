// The text screen: the grid, the cursor and write position, held-back
// drawing, scrolling, clearing, attributes, the banner and the header flags.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gem/console.h"
#include "gem/keyboard.h"
#include "gem/text_screen.h"
#include "machine/settings.h"
#include "host/headless.h"
#include "host/host_internal.h"
#include "host/scrollback.h"
#include "host/palette.h"
#include "machine/output_state.h"
#include "startup/options.h"
#include "story/header.h"
#include "core/page_cache.h"

namespace {

[[maybe_unused]] const int headless_display = setenv("VELT_DISPLAY", "headless", 1);

class TextScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    headless_capture(&output);
    headless_keep_cells(true);
    screen_rows = 22;
    screen_cols = 80;
    upper_window_height = 0;
    console_open(screen_cols, static_cast<std::int16_t>(screen_rows + 2), 0, 20);
    console_clear();
    std::memset(screen_grid, 0, sizeof(screen_grid));
    redraw_pending = 0;
    cursor_saved = 0;
    set_text_attribute(0);
    clear_screen();
    move_cursor(1, 1);
  }
  void TearDown() override {
    upper_window_height = 0;
    headless_capture(nullptr);
    headless_keep_cells(false);
  }
  static char at(int row, int col) { return static_cast<char>(screen_grid[row][col].ch); }
  static std::string row_text(int row, int from, int to) {
    std::string s;
    for (int col = from; col <= to; col++) s += at(row, col);
    return s;
  }
  std::string output;
};

TEST_F(TextScreen, LastColumnWrapsTheWritePositionButNotTheCursor) {
  move_cursor(5, 80);
  display_char('x');
  EXPECT_EQ(at(5, 80), 'x');
  EXPECT_EQ(write_row, 6);
  EXPECT_EQ(write_col, 1);
  EXPECT_EQ(cursor_row, 5);
  EXPECT_EQ(cursor_col, 80);
}

TEST_F(TextScreen, CarriageReturnAndNewlineMoveOnlyTheWritePosition) {
  move_cursor(5, 10);
  display_char(13);
  EXPECT_EQ(write_row, 5);
  EXPECT_EQ(write_col, 1);
  EXPECT_EQ(cursor_row, 5);
  EXPECT_EQ(cursor_col, 11);
  display_char(10);
  EXPECT_EQ(write_row, 6);
  EXPECT_EQ(write_col, 1);
  EXPECT_EQ(cursor_row, 5);
  EXPECT_EQ(cursor_col, 12);
  EXPECT_EQ(at(5, 10), ' ');  // nothing stored for either
}

TEST_F(TextScreen, SaveTwiceRestoresTheFirstAndOnlyOnce) {
  move_cursor(3, 4);
  save_cursor();
  move_cursor(7, 8);
  save_cursor();
  move_cursor(12, 2);
  restore_cursor();
  std::int16_t row, col;
  read_cursor(row, col);
  EXPECT_EQ(row, 3);
  EXPECT_EQ(col, 4);
  move_cursor(9, 9);
  restore_cursor();
  read_cursor(row, col);
  EXPECT_EQ(row, 9);
  EXPECT_EQ(col, 9);
}

TEST_F(TextScreen, StylesBecomeColoursWithOptionG) {
  gem_colours = 1;
  struct {
    int before, style, colour;
  } cases[] = {{0, 0, 1}, {0, 1, 7}, {0, 2, 4}, {0, 4, 2}, {0, 3, 4}, {0, 5, 2},
               {0, 6, 2}, {0, 7, 2}, {1, 8, 7}, {2, 8, 4}, {0, 9, 7}};
  for (auto c : cases) {
    set_text_attribute(static_cast<std::int16_t>(c.before));
    set_text_attribute(static_cast<std::int16_t>(c.style));
    EXPECT_EQ(text_colour, c.colour) << c.before << " then " << c.style;
    EXPECT_EQ(console_colour, c.colour);
  }
  set_text_attribute(4);
  display_char('e');
  EXPECT_EQ(screen_grid[cursor_row][cursor_col - 1].colour, 2);
  EXPECT_EQ(console_style, 0) << "no styles drawn beside the colours";
  set_text_attribute(0);
  gem_colours = 0;
}

// Without -g the ink stays and the console draws the styles (not the fixed
// pitch); erasing and line ends leave the paper.
TEST_F(TextScreen, StylesAreDrawnAsStylesInTheInk) {
  for (int style : {0, 1, 2, 4, 8, 3, 6, 7, 15}) {
    set_text_attribute(static_cast<std::int16_t>(style));
    EXPECT_EQ(text_colour, 1) << style;
    EXPECT_EQ(console_style, style & 7) << style;
    EXPECT_EQ(text_style, style) << style;
  }
  set_text_attribute(1);
  move_cursor(3, 1);
  display_string("ab");
  clear_line();
  EXPECT_EQ(screen_grid[3][1].style, 1);
  EXPECT_EQ(screen_grid[3][2].style, 1);
  for (int col = 3; col <= 80; col++) EXPECT_EQ(screen_grid[3][col].style, 0) << col;
  EXPECT_EQ(console_style, 1) << "the style is back after erasing";
  set_text_attribute(0);
}

// The story's colours (Standard 8.3.1) as GEM pens: 0 and -1 keep the
// current one, 1 is GEM's ink or paper, 2..9 black to white. Styles leave
// them alone; characters take them, and erased or line-ended cells take the
// current paper in no style. A standard pen on white paper is that pen's own
// colour; other pairs share one colour each.
TEST_F(TextScreen, TheStorysColoursBecomePensThatCellsTake) {
  auto ink = [] { return colour_ink(text_colour); };
  auto paper = [] { return colour_paper(text_colour); };
  struct {
    int foreground, background;
    int ink, paper;  // pens after the call, from ink 2 (red) on paper 4 (blue)
  } cases[] = {{0, 0, 2, 4},  {1, 1, 1, 0},  {2, 9, 1, 0},  {3, 4, 2, 3}, {5, 6, 6, 4}, {7, 8, 7, 5},
               {9, 2, 0, 1},  {-1, -1, 2, 4}, {0, 1, 2, 0}, {1, 0, 1, 4}, {6, 0, 4, 4}};
  for (auto c : cases) {
    set_display_colours(3, 6);
    set_display_colours(static_cast<std::int16_t>(c.foreground), static_cast<std::int16_t>(c.background));
    EXPECT_EQ(ink(), c.ink) << c.foreground << " " << c.background;
    EXPECT_EQ(paper(), c.paper) << c.foreground << " " << c.background;
    if (c.paper == 0) {
      EXPECT_EQ(text_colour, c.ink) << "a standard pen on white is its own colour";
    }
    EXPECT_EQ(console_colour, c.ink);
    EXPECT_EQ(console_paper, c.paper);
    set_text_attribute(1);
    set_text_attribute(0);
    EXPECT_EQ(ink(), c.ink) << "styles keep the colours";
    EXPECT_EQ(paper(), c.paper);
  }
  set_display_colours(3, 4);
  const std::int16_t red_on_green = text_colour;
  set_display_colours(1, 1);
  set_display_colours(3, 4);
  EXPECT_EQ(text_colour, red_on_green) << "one colour for one pair";
  set_display_colours(4, 7);  // green on magenta
  set_text_attribute(1);
  move_cursor(3, 1);
  display_string("ab");
  clear_line();
  EXPECT_EQ(colour_ink(screen_grid[3][1].colour), 3);
  EXPECT_EQ(colour_paper(screen_grid[3][2].colour), 7);
  for (int col = 3; col <= 80; col++) {
    EXPECT_EQ(colour_paper(screen_grid[3][col].colour), 7) << col;
    EXPECT_EQ(screen_grid[3][col].style, 0) << col;
  }
  move_cursor(4, 1);
  display_string("x");
  advance_line();
  for (int col = 2; col < 80; col++) EXPECT_EQ(colour_paper(screen_grid[4][col].colour), 7) << col;
  set_text_attribute(0);
  set_display_colours(1, 1);
}

// True colours become pens 16 and up, defined in the host with their red,
// green and blue; the same colour takes the same pen; -1 is the default and
// other negative values keep the current colour. Once every pen (and every
// pair) is taken the oldest are given again, never those of the current
// colours.
TEST_F(TextScreen, TrueColoursBecomePensOfTheirOwn) {
  auto ink = [] { return colour_ink(text_colour); };
  auto paper = [] { return colour_paper(text_colour); };
  set_display_true_colours(0x001F, 0x7C00);
  const std::int16_t red = ink(), blue = paper();
  EXPECT_GE(red, 16);
  EXPECT_GE(blue, 16);
  EXPECT_NE(red, blue);
  EXPECT_EQ(host_pen_rgb[red], 0xFF0000u);
  EXPECT_EQ(host_pen_rgb[blue], 0x0000FFu);
  set_display_true_colours(0xFFFE, 0x001F);
  EXPECT_EQ(ink(), red) << "-2 keeps the ink";
  EXPECT_EQ(paper(), red) << "the same colour, the same pen";
  set_display_true_colours(0x8000, 0xFFFF);
  EXPECT_EQ(ink(), red);
  EXPECT_EQ(paper(), 0) << "-1: GEM's paper";
  set_display_true_colours(0x0421, 0x7C00);
  const std::int16_t grey = ink();
  for (zword colour = 0x1000; colour < 0x1000 + 600; colour++) {
    set_display_true_colours(0xFFFE, colour);
    ASSERT_GE(paper(), 16);
    ASSERT_LT(paper(), 256);
    ASSERT_NE(paper(), grey) << "the ink's pen is not taken for the paper";
    ASSERT_EQ(ink(), grey);
    ASSERT_EQ(host_pen_rgb[paper()], true_colour_rgb(colour));
  }
  EXPECT_EQ(host_pen_rgb[grey], true_colour_rgb(0x0421));
  set_display_true_colours(0xFFFF, 0xFFFF);
  EXPECT_EQ(text_colour, 1);
}

TEST_F(TextScreen, ClearLineBlanksTheRestOfOneRow) {
  for (int row = 4; row <= 6; row++) {
    move_cursor(static_cast<std::int16_t>(row), 1);
    display_string("0123456789abcdefghij");
  }
  move_cursor(5, 10);
  clear_line();
  EXPECT_EQ(row_text(5, 1, 9), "012345678");
  EXPECT_EQ(row_text(5, 10, 80), std::string(71, ' '));
  EXPECT_EQ(row_text(4, 1, 20), "0123456789abcdefghij");
  EXPECT_EQ(row_text(6, 1, 20), "0123456789abcdefghij");
  EXPECT_EQ(cursor_row, 5);
  EXPECT_EQ(cursor_col, 10);
  EXPECT_EQ(write_col, 10);
}

TEST_F(TextScreen, AdvanceLineOnTheBottomRowScrollsBelowTheUpperWindow) {
  upper_window_height = 1;
  for (int row = 1; row <= 22; row++) {
    move_cursor(static_cast<std::int16_t>(row), 1);
    display_string(("row " + std::to_string(row)).c_str());
    move_cursor(static_cast<std::int16_t>(row), 80);
    display_char('|');  // the last column stays when the rows scroll
  }
  move_cursor(22, 7);
  console_fill();  // the window blank, so that the redraw shows
  advance_line();
  EXPECT_EQ(row_text(1, 1, 5), "row 1");
  for (int row = 2; row <= 21; row++) {
    std::string moved = "row " + std::to_string(row + 1) + " ";
    EXPECT_EQ(row_text(row, 1, static_cast<int>(moved.size())), moved) << row;
  }
  EXPECT_EQ(row_text(22, 1, 79), std::string(79, ' '));
  for (int row = 1; row <= 22; row++) EXPECT_EQ(at(row, 80), '|') << row;
  EXPECT_EQ(cursor_row, 22);
  EXPECT_EQ(cursor_col, 1);
  EXPECT_EQ(redraw_pending, 1);
  // Nothing is drawn until the redraw before the next key read.
  for (int row = 1; row <= host_rows; row++) EXPECT_EQ(host_cells[row][0].ch, 0) << row;
  flush_screen();
  EXPECT_EQ(redraw_pending, 0);
  EXPECT_EQ(host_cells[2][0].ch, 'r');
  EXPECT_EQ(host_cells[2][4].ch, '3');
}

// The redraw draws only what changed: rows that scroll move as drawn, rows
// it drew and that did not change since are passed over. Whatever happens
// between two redraws - scrolling (of other rows too), a last column unlike
// the row below it, colours, the console's own text over a row - the window
// ends as a whole redraw of the grid leaves it.
TEST_F(TextScreen, TheRedrawLeavesWhatAWholeRedrawLeaves) {
  auto lines = [](int n, const char* word) {
    for (int i = 0; i < n; i++) {
      display_string((std::string(word) + " " + std::to_string(i)).c_str());
      advance_line();
    }
  };
  struct {
    const char* name;
    void (*between)();
  } cases[] = {
      {"lines scroll", [] { }},
      {"the last column differs", [] {
         for (int row = 2; row <= 22; row += 2) {
           move_cursor(static_cast<std::int16_t>(row), 80);
           display_char('#');
         }
         move_cursor(22, 1);
       }},
      {"colours", [] { set_display_colours(4, 7); }},
      {"the console writes over a row", [] {
         console_goto(1, 12);
         console_print("[over the text]");
         move_cursor(22, 1);
       }},
      {"the upper window grows between scrolls", [] {
         advance_line();
         upper_window_height = 3;
       }},
      {"text over a drawn row, held back", [] {
         advance_line();
         move_cursor(15, 10);
         display_string("over");
         move_cursor(22, 1);
       }},
      {"blank rows scroll", [] {
         for (int i = 0; i < 25; i++) advance_line();
       }},
  };
  for (const auto& c : cases) {
    upper_window_height = 1;
    set_display_colours(1, 1);
    clear_screen();
    move_cursor(1, 1);
    display_string("status");
    move_cursor(22, 1);
    lines(30, "before");
    flush_screen();
    c.between();
    lines(7, "after");
    display_string("> prompt");
    redraw_pending = 1;
    flush_screen();
    host_cell drawn[host_max_rows + 1][host_max_cols];
    std::memcpy(drawn, host_cells, sizeof drawn);
    console_fill();  // a blank window, drawn again whole
    redraw_pending = 1;
    flush_screen();
    for (int row = 1; row <= host_rows; row++)
      for (int col = 0; col < host_cols; col++) {
        const host_cell &a = drawn[row][col], &b = host_cells[row][col];
        EXPECT_TRUE(a.ch == b.ch && a.colour == b.colour && a.effects == b.effects && a.paper == b.paper)
            << c.name << ": row " << row << " column " << col << " '" << static_cast<char>(a.ch) << "' drawn, '"
            << static_cast<char>(b.ch) << "' whole";
      }
  }
  set_display_colours(1, 1);
}

// Headless the redraw before a key read draws nothing, yet ends as one: the
// redraw is no longer pending and the console has the text's colour again.
// What was not drawn is not taken as shown: a later redraw draws it.
TEST_F(TextScreen, HeadlessTheRedrawDrawsNothingAndLeavesNothingTakenAsShown) {
  for (int row = 1; row <= 22; row++) {
    move_cursor(static_cast<std::int16_t>(row), 1);
    display_string(("line " + std::to_string(row)).c_str());
  }
  console_fill();
  advance_line();
  ASSERT_EQ(redraw_pending, 1);
  console_set_colour(5);
  headless_keep_cells(false);
  flush_screen();
  headless_keep_cells(true);
  EXPECT_EQ(redraw_pending, 0);
  EXPECT_EQ(console_colour, text_colour);
  int drawn = 0;
  for (int row = 1; row <= host_rows; row++)
    for (int col = 0; col < host_cols; col++) drawn += host_cells[row][col].ch != 0;
  EXPECT_EQ(drawn, 0);
  redraw_pending = 1;
  flush_screen();
  for (int row = 1; row <= 21; row++) {
    std::string shown;
    for (int col = 0; col < 8; col++) shown += static_cast<char>(host_cells[row][col].ch);
    EXPECT_EQ(shown, row_text(row, 1, 8)) << row;
  }
}

TEST_F(TextScreen, AdvanceLineAboveTheBottomBlanksTheRestAndMovesDown) {
  move_cursor(5, 1);
  display_string("hello");
  move_cursor(5, 80);
  display_char('!');
  move_cursor(5, 6);
  advance_line();
  EXPECT_EQ(row_text(5, 1, 79), "hello" + std::string(74, ' '));
  EXPECT_EQ(at(5, 80), '!');
  EXPECT_EQ(cursor_row, 6);
  EXPECT_EQ(cursor_col, 1);
  EXPECT_EQ(write_row, 6);
  EXPECT_EQ(write_col, 1);
}

TEST_F(TextScreen, NothingIsStoredOutsideTheGrid) {
  static display_cell before[grid_row_count][grid_column_count];
  move_cursor(48, 1);
  std::memcpy(before, screen_grid, sizeof(screen_grid));
  for (int i = 0; i < 200; i++) display_char(10);
  EXPECT_EQ(write_row, grid_row_count);
  display_string("dropped");
  clear_line();
  EXPECT_EQ(std::memcmp(before, screen_grid, sizeof(screen_grid)), 0);

  move_cursor(-3, -7);
  display_string("gone");
  move_cursor(10, 150);
  display_char('x');
  clear_line();
  EXPECT_EQ(std::memcmp(before, screen_grid, sizeof(screen_grid)), 0);
}

TEST_F(TextScreen, ClearingWindowsKeepsTheCursor) {
  upper_window_height = 2;
  for (int row = 1; row <= 22; row++) {
    move_cursor(static_cast<std::int16_t>(row), 1);
    display_char('#');
  }
  move_cursor(9, 4);
  clear_upper_window();
  EXPECT_EQ(at(1, 1), ' ');
  EXPECT_EQ(at(2, 1), ' ');
  EXPECT_EQ(at(3, 1), '#');
  EXPECT_EQ(cursor_row, 9);
  EXPECT_EQ(cursor_col, 4);
  move_cursor(1, 1);
  display_char('U');
  move_cursor(9, 4);
  clear_lower_window();
  EXPECT_EQ(at(1, 1), 'U');
  for (int row = 3; row <= 22; row++) EXPECT_EQ(at(row, 1), ' ');
  EXPECT_EQ(cursor_row, 9);
  EXPECT_EQ(cursor_col, 4);
}

// At the terminal, the row that scrolls off the lower window's top goes to
// the scrollback as it is drawn: its pens of ink and paper, and its styles
// (none under -g, where they are colours).
TEST_F(TextScreen, TheRowThatScrollsOffGoesToTheScrollbackAsDrawn) {
  struct {
    zbyte gem;
    zbyte style_kept;
  } cases[] = {{0, 2}, {1, 0}};
  for (auto& c : cases) {
    SCOPED_TRACE(int(c.gem));
    gem_colours = c.gem;
    scrollback_clear();
    host_on_terminal = true;
    upper_window_height = 1;
    move_cursor(2, 1);
    set_text_attribute(2);
    set_display_colours(4, 7);  // red on blue
    display_string("gone");
    std::int16_t ink = colour_ink(text_colour), paper = colour_paper(text_colour);
    set_text_attribute(0);
    move_cursor(22, 1);
    advance_line();
    host_on_terminal = false;
    ASSERT_EQ(scrollback_count(), 1);
    const drawn_cell* row = scrollback_row(0);
    for (int col = 0; col < 4; col++) {
      EXPECT_EQ(row[col].ch, u"gone"[col]) << col;
      EXPECT_EQ(row[col].ink, ink) << col;
      EXPECT_EQ(row[col].paper, paper) << col;
      EXPECT_EQ(row[col].style, c.style_kept) << col;
    }
    EXPECT_NE(ink, paper);
    EXPECT_EQ(row[4].ch, 0);  // blanks on white paper after the text look as the ring's own
  }
  gem_colours = 0;
  scrollback_clear();
}

// A new size: the upper window cut to leave a row, the lower window scrolled
// up as far as its cursor needs, every cursor inside the new screen, the
// cells that stay kept, the rows and columns gained blank, and a narrower
// lower window's last column blank (scrolling never moves it).
TEST_F(TextScreen, ResizingKeepsTheLowerWindowsCursorRowAndBlanksWhatIsGained) {
  struct {
    const char* name;
    int rows, cols, upper, row, col;  // before
    bool upper_selected;              // the lower window's cursor is the saved one
    int new_rows, new_cols;
    int upper_after, row_after, col_after, shift;  // shift: rows the lower window moved up
  } cases[] = {
      {"fewer rows, cursor at the bottom", 22, 80, 1, 22, 7, false, 10, 80, 1, 10, 7, 12},
      {"fewer rows, cursor above them", 22, 80, 1, 5, 3, false, 10, 80, 1, 5, 3, 0},
      {"fewer columns", 22, 80, 0, 12, 60, false, 22, 40, 0, 12, 40, 0},
      {"more rows and columns", 10, 40, 2, 10, 39, false, 22, 80, 2, 10, 39, 0},
      {"an upper window taller than the screen", 22, 80, 8, 22, 1, false, 5, 80, 4, 5, 1, 17},
      {"one row, one column", 22, 80, 3, 22, 30, false, 1, 1, 0, 1, 1, 21},
      {"the upper window selected", 22, 80, 2, 20, 9, true, 12, 70, 2, 12, 9, 8},
  };
  auto label = [](int row) { return static_cast<char16_t>('A' + row % 26); };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    screen_rows = static_cast<std::int16_t>(c.rows);
    screen_cols = static_cast<std::int16_t>(c.cols);
    upper_window_height = static_cast<zword>(c.upper);
    // Each row's text is its label, up to the column before the last (lower
    // window text leaves the last blank); beyond the screen, junk.
    for (int row = 1; row < grid_row_count; row++)
      for (int col = 1; col < grid_column_count; col++)
        screen_grid[row][col] = {row <= c.rows && col < c.cols ? label(row) : u'#', 1, 0};
    move_cursor(static_cast<std::int16_t>(c.row), static_cast<std::int16_t>(c.col));
    current_window = c.upper_selected ? 1 : 0;
    if (c.upper_selected) {
      set_saved_cursor(static_cast<std::int16_t>(c.row), static_cast<std::int16_t>(c.col));
      move_cursor(2, 75);
    }
    resize_screen(static_cast<std::int16_t>(c.new_rows), static_cast<std::int16_t>(c.new_cols));
    EXPECT_EQ(screen_rows, c.new_rows);
    EXPECT_EQ(screen_cols, c.new_cols);
    EXPECT_EQ(upper_window_height, c.upper_after);
    std::int16_t row = c.upper_selected ? saved_row : cursor_row, col = c.upper_selected ? saved_col : cursor_col;
    EXPECT_EQ(row, c.row_after);
    EXPECT_EQ(col, c.col_after);
    for (std::int16_t position : {cursor_row, write_row, saved_row}) EXPECT_TRUE(position >= 1 && position <= c.new_rows);
    for (std::int16_t position : {cursor_col, write_col, saved_col}) EXPECT_TRUE(position >= 1 && position <= c.new_cols);
    for (int r = 1; r <= c.new_rows; r++) {
      int from = r <= c.upper_after ? r : r + c.shift;  // the row whose cells r shows now
      for (int k = 1; k <= c.new_cols; k++) {
        if (from <= c.rows && k < std::min(c.cols, c.new_cols)) {
          EXPECT_EQ(screen_grid[r][k].ch, label(from)) << r << "," << k;
        } else if (from > c.rows || k > c.cols || (r > c.upper_after && k == c.new_cols && c.new_cols < c.cols)) {
          EXPECT_EQ(screen_grid[r][k].ch, ' ') << r << "," << k;
        }
      }
    }
    EXPECT_EQ(redraw_pending, 1);
    flush_screen();
    EXPECT_EQ(host_rows, c.new_rows + 1);
    EXPECT_EQ(host_cols, c.new_cols);
  }
  current_window = 0;
  cursor_saved = 0;
}

TEST(TextScreenStart, BannerStandsInTheMiddleAndScreenFlagsAreSet) {
  headless_capture(nullptr);
  // initialize_screen runs once per process; other tests may have run it.
  if (!screen_ready) {
    screen_rows = 0;
    screen_cols = 100;
    // A Blorb's title stands two rows below, centred, as Unicode (a
    // character that takes no single column shown as '?').
    banner_title = U"Caf\u00E9 \u0301 Tea";
    initialize_screen();
    banner_title.clear();
    EXPECT_EQ(screen_grid[13][35].ch, 'C');
    EXPECT_EQ(screen_grid[13][38].ch, 0xE9);
    EXPECT_EQ(screen_grid[13][40].ch, '?');  // a combining mark
    EXPECT_EQ(screen_grid[13][44].ch, 'a');
    EXPECT_EQ(screen_grid[13][45].ch, ' ');
    EXPECT_EQ(screen_grid[12][35].ch, ' ');
    EXPECT_EQ(screen_rows, 22);
    EXPECT_EQ(screen_cols, 80);
    EXPECT_EQ(console_rows, 24);
    EXPECT_EQ(screen_grid[10][35].ch, 'V');
    EXPECT_EQ(screen_grid[10][44].ch, '2');
    EXPECT_EQ(screen_grid[11][28].ch, 'T');
    EXPECT_EQ(screen_grid[11][50].ch, '.');
    EXPECT_EQ(monochrome_mode, 1);
    EXPECT_NE(history_buffer, nullptr);
    EXPECT_EQ(screen_ready, 1);
  }

  static zbyte memory[64];
  zbyte* saved = resident_memory;
  zbyte saved_version = story_version;
  resident_memory = memory;
  struct {
    int version, flags1_before, flags1_after;
  } cases[] = {{3, 0x00, 0x20}, {3, 0x02, 0x22}, {5, 0x00, 0x9C}, {5, 0xFF, 0xDC}, {8, 0x23, 0x9C}};
  for (auto c : cases) {
    std::memset(memory, 0, sizeof(memory));
    memory[1] = static_cast<zbyte>(c.flags1_before);
    memory[0x10] = 0xFF;
    memory[0x11] = 0xFF;
    memory[0x32] = 7;
    memory[0x33] = 7;
    story_version = static_cast<zbyte>(c.version);
    cursor_saved = 1;
    set_screen_flags(resident_memory, story_version);
    EXPECT_EQ(memory[1], c.flags1_after) << c.version;
    // Pictures, mouse, sound and menus refused; the rest of Flags 2 kept.
    EXPECT_EQ(memory[0x10], 0xFE);
    EXPECT_EQ(memory[0x11], 0x57);
    EXPECT_EQ(memory[0x32], 1);
    EXPECT_EQ(memory[0x33], 1);  // Standard 1.1
    EXPECT_EQ(cursor_saved, 0);
  }
  resident_memory = saved;
  story_version = saved_version;
}

// Where colours are offered (monochrome_mode 0), versions 5 and later are
// told so in Flags 1 and given the default paper (white, 9) and ink (black,
// 2); earlier versions, and any version when they are not offered, are not.
TEST(TextScreenStart, OfferedColoursSetTheFlagAndTheDefaults) {
  static zbyte memory[64];
  zbyte* saved = resident_memory;
  zbyte saved_mode = monochrome_mode;
  resident_memory = memory;
  struct {
    int version, monochrome;
    int flag, paper, ink;
  } cases[] = {{5, 0, 1, 9, 2}, {8, 0, 1, 9, 2}, {4, 0, 0, 0, 0}, {3, 0, 0, 0, 0},
               {5, 1, 0, 0, 0}, {5, 2, 0, 0, 0}, {8, 1, 0, 0, 0}};
  for (auto c : cases) {
    std::memset(memory, 0, sizeof(memory));
    monochrome_mode = static_cast<zbyte>(c.monochrome);
    set_screen_flags(resident_memory, c.version);
    EXPECT_EQ(memory[1] & 1, c.flag) << c.version << " " << c.monochrome;
    EXPECT_EQ(memory[0x2C], c.paper) << c.version << " " << c.monochrome;
    EXPECT_EQ(memory[0x2D], c.ink) << c.version << " " << c.monochrome;
  }
  monochrome_mode = saved_mode;
  resident_memory = saved;
}

TEST(TextScreenStart, ExitAfterKeyPromptsOnTheBottomRowAndEndsWithTheStatus) {
  auto run = [] {
    std::string out;
    headless_capture(&out);
    headless_keep_cells(true);
    // At the key read, show what the bottom text row holds.
    key_source.read_key = []() -> int {
      std::string row;
      for (int col = 0; col < 22; col++) row += static_cast<char>(host_cells[22][col].ch);
      std::fprintf(stderr, "bottom row: %s\n", row.c_str());
      return 'k';
    };
    screen_rows = 22;
    screen_cols = 80;
    console_open(80, 24, 0, 20);
    exit_after_key(3);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(3), "bottom row: \\[Hit any key to exit.\\]");
}

}  // namespace
