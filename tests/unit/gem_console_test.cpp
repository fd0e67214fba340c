// The binding layer and the text console, observed through the parameter
// arrays, the host's window cells and the messages the host receives.
#include <gtest/gtest.h>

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

}  // namespace
