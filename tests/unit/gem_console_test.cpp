// The binding layer and the text console, observed through the parameter
// arrays, the host's window cells and the messages the host receives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gem/bindings.h"
#include "gem/console.h"
#include "host/headless.h"
#include "host/host_internal.h"

namespace {

[[maybe_unused]] const int headless_display = setenv("VELT_DISPLAY", "headless", 1);

// The character the host shows at console column col, row row.
zbyte shown_at(int col, int row) { return host_cells[row][col].ch; }

TEST(GemBindings, AesCountsHoldTheRowsOfTheCalledFunctions) {
  struct row {
    int opcode, in, out, addr;
  } rows[] = {{10, 0, 1, 0},  {19, 0, 1, 0},  {52, 1, 1, 1},  {77, 0, 5, 0},
              {78, 1, 1, 1},  {90, 0, 2, 2},  {100, 5, 1, 0}, {101, 5, 1, 0},
              {102, 1, 1, 0}, {104, 2, 5, 0}, {105, 6, 1, 0}};
  int nonzero = 0;
  for (zbyte b : aes_counts) nonzero += b != 0;
  int expected_nonzero = 0;
  for (const row& r : rows) {
    const zbyte* at = &aes_counts[(r.opcode - 10) * 3];
    EXPECT_EQ(at[0], r.in) << r.opcode;
    EXPECT_EQ(at[1], r.out) << r.opcode;
    EXPECT_EQ(at[2], r.addr) << r.opcode;
    expected_nonzero += (r.in != 0) + (r.out != 0) + (r.addr != 0);
  }
  EXPECT_EQ(nonzero, expected_nonzero);

  std::int16_t handle = 0;
  wind_get(handle, wf_workxywh, &handle, &handle, &handle, &handle);
  EXPECT_EQ(control[0], 104);
  EXPECT_EQ(control[1], 2);
  EXPECT_EQ(control[2], 5);
  EXPECT_EQ(control[3], 0);
  EXPECT_EQ(control[4], 0);
}

TEST(GemBindings, TextAndCornerCallsFillTheBlock) {
  console_open(80, 24, 0, 20);
  v_gtext(vdi_handle, 10, 50, u"");
  EXPECT_EQ(contrl[0], 8);
  EXPECT_EQ(contrl[3], 0);

  // One word per character, a Unicode character of the Basic Multilingual Plane.
  v_gtext(vdi_handle, 10, 50, u"\u00E4\u2502");
  EXPECT_EQ(contrl[3], 2);
  EXPECT_EQ(static_cast<std::uint16_t>(intin[0]), 0xE4);
  EXPECT_EQ(static_cast<std::uint16_t>(intin[1]), 0x2502);

  std::int16_t corners[4] = {1, 2, 3, 4};
  vs_clip(vdi_handle, 1, corners);
  EXPECT_EQ(vdi_params.ptsin, ptsin);
  EXPECT_EQ(contrl[1], 2);
  EXPECT_EQ(contrl[3], 1);
  vr_recfl(vdi_handle, corners);
  EXPECT_EQ(vdi_params.ptsin, ptsin);
  vs_clip(vdi_handle, 0, corners);
  v_gtext(vdi_handle, 24, 68, u"A");
  EXPECT_EQ(ptsin[0], 24);
  EXPECT_EQ(ptsin[1], 68);

  std::int16_t rect[4] = {10, 20, 30, 40}, out[4];
  rect_to_corners(rect, out);
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(out[1], 20);
  EXPECT_EQ(out[2], 39);
  EXPECT_EQ(out[3], 59);
}

class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    headless_capture(&messages);
    headless_keep_cells(true);
    console_open(80, 24, 0, 20);
    console_clear();
  }
  void TearDown() override {
    headless_capture(nullptr);
    headless_keep_cells(false);
  }
  std::string messages;
};

TEST_F(Console, OversizedRequestOpensTheWidestWindowFourPixelsLeft) {
  console_open(81, 30, 0, 20);
  EXPECT_EQ(console_cols, 80);
  EXPECT_EQ(console_rows, 24);
  std::int16_t x, y, w, h;
  wind_get(window_handle, wf_currxywh, &x, &y, &w, &h);
  EXPECT_EQ(x, -4);
  EXPECT_EQ(y, 20);
  EXPECT_EQ(w, 648);
  EXPECT_EQ(h, 24 * 16 + 4);
  // The work area: 640 pixels from x = 0, its rows 1 to 23 fill the height.
  EXPECT_EQ(work_area[0], 0);
  EXPECT_EQ(work_area[2], 640);
  EXPECT_EQ(work_area[3], 23 * 16);
  EXPECT_EQ(cell_height, 16);
  EXPECT_EQ(host_cols, 80);
  EXPECT_EQ(host_rows, 23);

  console_open(40, 10, 0, 20);
  wind_get(window_handle, wf_currxywh, &x, &y, &w, &h);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(w, 8 * 40 + 8);
  EXPECT_EQ(host_cols, 40);
}

TEST_F(Console, GotoClampsToTheConsole) {
  struct {
    int col, row, want_col, want_row;
  } cases[] = {{0, 0, 0, 1}, {1, 1, 0, 1}, {200, 200, 80, 24}, {-5, -5, 0, 1}, {12, 7, 11, 7}};
  for (auto c : cases) {
    console_goto(static_cast<std::int16_t>(c.col), static_cast<std::int16_t>(c.row));
    EXPECT_EQ(console_col, c.want_col) << c.col << "," << c.row;
    EXPECT_EQ(console_row, c.want_row) << c.col << "," << c.row;
  }
}

TEST_F(Console, PrintFormatsSixteenBitArguments) {
  struct {
    const char* format;
    int argument;
    const char* shown;
  } cases[] = {
      {"%d", -5, "-5"}, {"%u", -5, "65531"}, {"%d", 40000, "-25536"}, {"100%%", 0, "100%"},
      {"%x", 7, "x"},   {"%c", 'Q', "Q"},   {"%d", 0, "0"},
  };
  for (auto c : cases) {
    messages.clear();
    console_goto(1, 5);
    console_print(c.format, c.argument);
    headless_flush();
    EXPECT_EQ(messages, c.shown) << c.format;
    for (std::size_t i = 0; i < std::strlen(c.shown); i++) EXPECT_EQ(shown_at(static_cast<int>(i), 5), c.shown[i]);
  }
  // A stray "%x" takes no argument: the next conversion gets the first one.
  messages.clear();
  console_print("%x%d|%s", 42, "end");
  headless_flush();
  EXPECT_EQ(messages, "x42|end");
}

TEST_F(Console, LongTextWrapsAndTheSecondToLastRowHolds) {
  console_goto(1, 3);
  for (int i = 0; i < console_cols; i++) console_draw_char('a');
  EXPECT_EQ(console_col, 0);
  EXPECT_EQ(console_row, 4);

  console_goto(5, console_rows - 1);
  console_print("\n");
  EXPECT_EQ(console_row, console_rows - 1);
  EXPECT_EQ(console_col, 0);

  // Drawing on past the last cell of that row stays on it.
  console_goto(80, console_rows - 1);
  console_draw_char('z');
  EXPECT_EQ(console_row, console_rows - 1);
  EXPECT_EQ(console_col, 0);
}

TEST_F(Console, DrawingReplacesCellsAndClipsToTheWorkArea) {
  console_goto(1, 2);
  console_set_colour(4);
  console_draw_char('Q');
  EXPECT_EQ(host_cells[2][0].ch, 'Q');
  EXPECT_EQ(host_cells[2][0].colour, 4);
  // Column 81 (console column 80) lies outside the work area and is dropped.
  console_goto(81, 2);
  console_draw_char('X');
  for (int col = 0; col < host_cols; col++) EXPECT_NE(host_cells[2][col].ch, 'X');
  console_goto(1, 2);
  console_clear_to_end();
  EXPECT_EQ(console_col, 0);
  EXPECT_EQ(console_row, 2);
  EXPECT_EQ(host_cells[2][0].ch, ' ');
  console_clear();
  EXPECT_EQ(host_cells[2][0].ch, 0);
}

// A run of characters draws as the same characters drawn one by one: the same
// cells, and the cursor where they leave it (across the row's end, past it,
// on the row below the last; a NUL draws nothing).
TEST_F(Console, TextDrawsAsItsCharactersOneByOne) {
  struct {
    int col, row;
    std::u16string text;
  } cases[] = {{1, 2, u"plain"},     {76, 2, u"across the end"}, {81, 2, u"past"},
               {3, 24, u"below"},    {78, 23, u"last row end"},  {5, 6, std::u16string(u"a\0b\u00E4", 4)},
               {1, 3, std::u16string(200, u'w')}};
  auto snapshot = [] {
    std::u32string cells;
    for (int row = 1; row <= host_rows; row++)
      for (int col = 0; col < host_cols; col++) cells += host_cells[row][col].ch;
    return cells;
  };
  for (const auto& c : cases) {
    console_clear();
    console_goto(static_cast<std::int16_t>(c.col), static_cast<std::int16_t>(c.row));
    for (char16_t ch : c.text) console_draw_char(ch);
    const std::u32string one_by_one = snapshot();
    const int col = console_col, row = console_row;
    console_clear();
    console_goto(static_cast<std::int16_t>(c.col), static_cast<std::int16_t>(c.row));
    console_draw_text(c.text.data(), static_cast<int>(c.text.size()));
    EXPECT_EQ(snapshot(), one_by_one) << c.col << "," << c.row;
    EXPECT_EQ(console_col, col) << c.col << "," << c.row;
    EXPECT_EQ(console_row, row) << c.col << "," << c.row;
  }
}

// Drawing what a cell already shows is left out; anything new in it (the
// character, the colour, the style, or the window filled or opened since) is
// drawn.
TEST_F(Console, ACellIsDrawnWheneverItWouldShowSomethingNew) {
  enum class between { nothing, fill, open };
  struct {
    char16_t first;
    int colour, style;
    between action;
    char16_t second;
    int second_colour, second_style;
  } cases[] = {
      {'a', 1, 0, between::nothing, 'b', 1, 0}, {'a', 1, 0, between::nothing, 'a', 4, 0},
      {'a', 1, 0, between::nothing, 'a', 1, 1}, {'a', 1, 1, between::nothing, 'a', 1, 0},
      {'a', 1, 0, between::fill, 'a', 1, 0},    {'a', 1, 0, between::open, 'a', 1, 0},
      {'a', 2, 1, between::nothing, 'a', 2, 1},
  };
  for (const auto& c : cases) {
    console_clear();
    console_goto(3, 4);
    console_set_colour(static_cast<std::int16_t>(c.colour));
    console_set_style(static_cast<std::int16_t>(c.style));
    console_draw_text(&c.first, 1);
    if (c.action == between::fill) console_fill();
    if (c.action == between::open) console_open(80, 24, 0, 20);
    console_goto(3, 4);
    console_set_colour(static_cast<std::int16_t>(c.second_colour));
    console_set_style(static_cast<std::int16_t>(c.second_style));
    console_draw_text(&c.second, 1);
    const host_cell& cell = host_cells[4][2];
    EXPECT_EQ(cell.ch, c.second) << static_cast<int>(c.action);
    EXPECT_EQ(cell.colour, c.second_colour) << static_cast<int>(c.action);
    EXPECT_EQ((cell.effects & host_reverse) != 0, (c.second_style & 1) != 0) << static_cast<int>(c.action);
  }
  console_set_colour(1);
  console_set_style(0);
}

// The host keeps, for each row, the columns that changed since the terminal
// last drew it; a cell drawn as it already was changes nothing.
TEST_F(Console, TheHostKeepsTheChangedColumnsOfEachRow) {
  for (bool& changed : host_row_changed) changed = false;
  const int y = work_area[1] + cell_height * 3;  // row 3
  v_gtext(vdi_handle, static_cast<std::int16_t>(work_area[0] + cell_width * 9), static_cast<std::int16_t>(y), u"b");
  v_gtext(vdi_handle, static_cast<std::int16_t>(work_area[0] + cell_width * 4), static_cast<std::int16_t>(y), u"a");
  v_gtext(vdi_handle, static_cast<std::int16_t>(work_area[0] + cell_width * 6), static_cast<std::int16_t>(y), u"c");
  EXPECT_TRUE(host_row_changed[3]);
  EXPECT_EQ(host_changed_first[3], 4);
  EXPECT_EQ(host_changed_last[3], 9);
  for (int row = 1; row <= host_rows; row++) {
    if (row != 3) {
      EXPECT_FALSE(host_row_changed[row]) << row;
    }
  }
  host_row_changed[3] = false;
  v_gtext(vdi_handle, static_cast<std::int16_t>(work_area[0] + cell_width * 4), static_cast<std::int16_t>(y), u"a");
  EXPECT_FALSE(host_row_changed[3]);
  v_gtext(vdi_handle, static_cast<std::int16_t>(work_area[0] + cell_width * 12), static_cast<std::int16_t>(y), u"d");
  EXPECT_EQ(host_changed_first[3], 12);
  EXPECT_EQ(host_changed_last[3], 12);
}

// A scroll of the window's rows moves the host's cells and what is still to
// be drawn of them, and is kept for the terminal to scroll its own rows:
// scrolls of the same rows add up (at most their height); a scroll of other
// rows has both sets drawn whole instead. Rows left below what moved are
// drawn whole.
TEST_F(Console, AScrollMovesTheHostsRowsAndIsKeptForTheTerminal) {
  struct step {
    int top, bottom, count;
  };
  struct {
    const char* name;
    step steps[3];
    host_scroll kept;
    int first_whole;  // rows first_whole..10 and those in whole_too are drawn whole
    int whole_too[2];
  } cases[] = {
      {"one", {{2, 10, 1}}, {2, 10, 1}, 10, {0, 0}},
      {"three at once", {{2, 10, 3}}, {2, 10, 3}, 8, {0, 0}},
      {"added up", {{2, 10, 1}, {2, 10, 2}}, {2, 10, 3}, 8, {0, 0}},
      {"more than the height", {{2, 10, 6}, {2, 10, 6}}, {2, 10, 9}, 2, {0, 0}},
      {"other rows", {{2, 10, 1}, {4, 10, 1}}, {2, 10, 0}, 2, {0, 0}},
      {"rows apart", {{2, 5, 1}, {7, 10, 1}}, {2, 5, 0}, 7, {2, 5}},
      {"one row is no scroll", {{4, 4, 1}}, {0, 0, 0}, 11, {0, 0}},
  };
  for (const auto& c : cases) {
    console_open(80, 12, 0, 20);  // 11 rows of cells
    host_scrolled = {};
    for (int row = 1; row <= host_rows; row++) {
      for (int col = 0; col < host_cols; col++) host_cells[row][col] = {static_cast<char32_t>('a' + row), 1, 0, 0};
      host_row_changed[row] = row == 9;
      host_changed_first[row] = 3;
      host_changed_last[row] = 5;
    }
    // What each row shows after the steps, as the rows move.
    int source[host_max_rows + 1];
    for (int row = 0; row <= host_max_rows; row++) source[row] = row;
    for (const step& s : c.steps) {
      if (s.count == 0) break;
      host_scroll_rows(s.top, s.bottom, s.count);
      int n = std::min(s.count, s.bottom - s.top + 1);
      for (int row = s.top; s.top < s.bottom && row + n <= s.bottom; row++) source[row] = source[row + n];
    }
    EXPECT_EQ(host_scrolled.count, c.kept.count) << c.name;
    if (c.kept.count > 0) {
      EXPECT_EQ(host_scrolled.top, c.kept.top) << c.name;
      EXPECT_EQ(host_scrolled.bottom, c.kept.bottom) << c.name;
    }
    for (int row = 1; row <= host_rows; row++) {
      EXPECT_EQ(host_cells[row][7].ch, static_cast<char32_t>('a' + source[row])) << c.name << " row " << row;
      bool whole = (row >= c.first_whole && row <= 10) || (row >= c.whole_too[0] && row <= c.whole_too[1]);
      bool pending = whole || source[row] == 9;
      EXPECT_EQ(host_row_changed[row], pending) << c.name << " row " << row;
      if (pending) {
        EXPECT_EQ(host_changed_first[row] > host_changed_last[row], whole) << c.name << " row " << row;
      }
    }
  }
  host_scrolled = {};
  console_open(80, 24, 0, 20);
}

// Headless nothing reads the window: the console draws nothing, yet its
// cursor moves as when it draws and its messages reach the host the same.
TEST_F(Console, HeadlessTheConsoleDrawsNothingButMovesAndReports) {
  struct {
    int col, row;
    const char* text;
  } cases[] = {{1, 3, "hello"}, {75, 3, "across the row end"}, {5, 23, "last row\nand below it"},
               {81, 2, "past"}, {2, 9, "caf\xC3\xA9\rback"}};
  for (const auto& c : cases) {
    std::string shown[2];
    int col[2], row[2];
    for (int kept = 1; kept >= 0; kept--) {
      headless_keep_cells(kept == 1);
      console_open(80, 24, 0, 20);
      console_clear();
      messages.clear();
      console_goto(static_cast<std::int16_t>(c.col), static_cast<std::int16_t>(c.row));
      console_print("%s", c.text);
      headless_flush();
      shown[kept] = messages;
      col[kept] = console_col;
      row[kept] = console_row;
    }
    EXPECT_EQ(shown[0], shown[1]) << c.text;
    EXPECT_FALSE(shown[0].empty()) << c.text;
    EXPECT_EQ(col[0], col[1]) << c.text;
    EXPECT_EQ(row[0], row[1]) << c.text;
    int drawn = 0;
    for (int r = 1; r <= host_rows; r++)
      for (int k = 0; k < host_cols; k++) drawn += host_cells[r][k].ch != 0;
    EXPECT_EQ(drawn, 0) << c.text;
  }
  headless_keep_cells(true);
}

}  // namespace
