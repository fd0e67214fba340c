// The screen model on the real text screen: windows and cursor, the status
// line, "[MORE]" paging, the line buffer against the transcript, and the
// opcodes that stop the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "gem/keyboard.h"
#include "gem/text_screen.h"
#include "screen/transcript.h"
#include "screen/line_buffer.h"
#include "text/zstring.h"
#include "text/windows.h"
#include "machine/errors.h"
#include "text_output_story_memory.h"

using text_output_test::Screen;
using text_output_test::StoryMemory;

namespace {

void print_line(const std::string& s) {
  output_text(s.c_str());
  new_line();
}

TEST(ScreenWindows, SplitAndSelect) {
  struct Case {
    int version;
    zword split;
    zword height;
    std::int16_t row;  // cursor row after set_window 1
  } cases[] = {{3, 1, 2, 2}, {5, 3, 3, 1}, {5, 30, 21, 1}, {3, 0, 1, 2}};
  for (const Case& c : cases) {
    Screen s(c.version);
    split_window(c.split);
    EXPECT_EQ(upper_window_height, c.height) << "v" << c.version << " split " << c.split;
    set_window(1);
    std::int16_t row, col;
    read_cursor(row, col);
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(col, 1);
    EXPECT_EQ(buffering, 0);
    EXPECT_EQ(transcript_suppressed, 1);
    set_window(0);
    EXPECT_EQ(buffering, 1);
    EXPECT_EQ(transcript_suppressed, 0);
    read_cursor(row, col);
    EXPECT_GT(row, static_cast<int>(upper_window_height)) << "the lower cursor never lies in the upper window";
  }
}

// A split over the lower window's cursor moves it to the line below the
// upper window, in its column; buffered text then goes there.
TEST(ScreenWindows, ASplitOverTheLowerCursorMovesItDown) {
  struct Case {
    zword split;
    std::int16_t row;  // the lower cursor's row after the split, from row 4
  } cases[] = {{10, 11}, {4, 5}, {3, 4}, {2, 4}};
  for (const Case& c : cases) {
    Screen s(5);
    move_cursor(4, 9);
    output_text("words");
    split_window(c.split);
    std::int16_t row, col;
    read_cursor(row, col);
    EXPECT_EQ(row, c.row) << "split " << c.split;
    EXPECT_EQ(col, 9) << "split " << c.split;
    flush_line(0);
    EXPECT_EQ(Screen::row_text(c.row), "        words") << "split " << c.split;
  }
}

// A split made from the upper window keeps its cursor where it still lies
// inside the new size and otherwise takes it to the top left, where text
// shows (Standard 8.7.2.1.1).
TEST(ScreenWindows, ASplitFromTheUpperWindowKeepsItsCursorInside) {
  struct Case {
    int version;
    std::int16_t row, col;  // set_cursor in an upper window of 5 rows
    zword split;            // then
    std::int16_t end_row, end_col;
  } cases[] = {{5, 4, 3, 2, 1, 1}, {5, 2, 3, 2, 2, 3}, {5, 5, 9, 5, 5, 9}, {4, 3, 7, 1, 1, 1}, {8, 4, 2, 3, 1, 1}};
  for (const Case& c : cases) {
    Screen s(c.version);
    split_window(5);
    set_window(1);
    move_cursor(c.row, c.col);
    split_window(c.split);
    std::int16_t row, col;
    read_cursor(row, col);
    const std::string label = "v" + std::to_string(c.version) + " from (" + std::to_string(c.row) + "," +
                              std::to_string(c.col) + ") split " + std::to_string(c.split);
    EXPECT_EQ(row, c.end_row) << label;
    EXPECT_EQ(col, c.end_col) << label;
    output_text("seen");
    EXPECT_EQ(Screen::row_text(c.end_row).substr(static_cast<std::size_t>(c.end_col - 1)), "seen") << label;
    set_window(0);
  }
}

// A new line in the upper window takes its cursor to the start of the next
// row: the next text goes there, and the cursor read back says so.
TEST(ScreenWindows, ANewLineInTheUpperWindowMovesItsCursorDown) {
  struct Case {
    int version;
    int new_lines;
    std::int16_t row, col;  // the cursor after "ab", the new lines and "cd"
  } cases[] = {{5, 1, 2, 3}, {5, 2, 3, 3}, {3, 1, 3, 3}, {4, 0, 1, 5}};
  for (const Case& c : cases) {
    Screen s(c.version);
    split_window(4);
    set_window(1);
    output_text("ab");
    for (int i = 0; i < c.new_lines; i++) new_line();
    output_text("cd");
    std::int16_t row, col;
    read_cursor(row, col);
    std::string label = "v" + std::to_string(c.version) + ", " + std::to_string(c.new_lines) + " new lines";
    EXPECT_EQ(row, c.row) << label;
    EXPECT_EQ(col, c.col) << label;
    EXPECT_EQ(Screen::row_text(c.row), c.new_lines == 0 ? "abcd" : "cd") << label;
    set_window(0);
  }
}

// Text in the upper window stays inside it: a full row goes on at the
// start of the next, the last row ends the window (the cursor stays on its
// last cell and the rest is dropped), and nothing reaches the lower window.
// The cursor, read back, is where the next character goes.
TEST(ScreenWindows, UpperWindowTextStaysInsideItAndItsCursorFollows) {
  struct Case {
    int version;
    zword split;
    std::int16_t cols;
    std::int16_t row, col;  // set_cursor before printing
    int count;              // characters printed
    std::int16_t end_row, end_col;  // the cursor after
  } cases[] = {
      {5, 3, 80, 2, 1, 85, 3, 6},    // wraps onto the next row of the window
      {5, 3, 80, 1, 1, 80, 2, 1},    // a full row: the next row's start
      {5, 2, 80, 2, 1, 85, 2, 80},   // the last row: stays put, the rest dropped
      {5, 2, 80, 1, 1, 200, 2, 80},  // two rows filled, the rest dropped
      {5, 2, 40, 2, 1, 44, 2, 40},   // a 44-character status row at 40 columns
      {4, 1, 80, 1, 75, 10, 1, 80},
      {3, 1, 80, 2, 1, 85, 2, 80},   // version 3: the status line and one row
      {5, 2, 80, 3, 1, 5, 3, 1},     // a cursor put below the window prints nothing
      {5, 0, 80, 1, 1, 5, 1, 1},     // no upper window: nothing to print in
  };
  std::string letters;
  for (int i = 0; i < 200; i++) letters += static_cast<char>('a' + i % 26);
  for (const Case& c : cases) {
    // Printed one by one as the story does, and as a string with drawing held back.
    for (bool as_string : {false, true}) {
      Screen s(c.version);
      screen_cols = c.cols;
      split_window(c.split);
      const int lower_row = upper_window_height + 1;
      move_cursor(static_cast<std::int16_t>(lower_row), 1);
      display_string("lower");
      set_window(1);
      move_cursor(c.row, c.col);
      const std::string text = letters.substr(0, static_cast<std::size_t>(c.count));
      if (as_string) {
        redraw_pending = 1;
        display_text(text.c_str());
        flush_screen();
      } else {
        output_text(text.c_str());
      }
      std::string label = "v" + std::to_string(c.version) + " split " + std::to_string(c.split) + " at " +
                          std::to_string(c.cols) + " columns, " + std::to_string(c.count) + " from (" +
                          std::to_string(c.row) + "," + std::to_string(c.col) + ")" + (as_string ? ", string" : "");
      std::int16_t row, col;
      read_cursor(row, col);
      EXPECT_EQ(row, c.end_row) << label;
      EXPECT_EQ(col, c.end_col) << label;
      zword at[] = {0x5000};
      z_get_cursor(at, 1);
      EXPECT_EQ(s.memory.word(0x5000), c.end_row) << label;
      EXPECT_EQ(s.memory.word(0x5002), c.end_col) << label;
      // Each row of the window holds what fell to it, in order; the lower
      // window's first row keeps its text.
      std::size_t from = 0;
      for (int r = c.row; r < lower_row; r++) {
        const int first = r == c.row ? c.col : 1;
        const std::size_t n = std::min<std::size_t>(text.size() - from, static_cast<std::size_t>(c.cols - first + 1));
        std::string expected = r == c.row ? Screen::row_text(r).substr(0, static_cast<std::size_t>(first - 1)) : "";
        expected += text.substr(from, n);
        EXPECT_EQ(Screen::row_text(r), expected) << label << ", row " << r;
        from += n;
      }
      EXPECT_EQ(Screen::row_text(lower_row), "lower") << label;
      set_window(0);
      read_cursor(row, col);
      EXPECT_GE(row, lower_row) << label;
      z_get_cursor(at, 1);
      EXPECT_EQ(s.memory.word(0x5000), c.end_row) << label << ", read from the lower window";
      EXPECT_EQ(s.memory.word(0x5002), c.end_col) << label << ", read from the lower window";
    }
  }
}

// A new line on the upper window's last row leaves the cursor there and the
// text after it is dropped; moving the cursor makes room again.
TEST(ScreenWindows, TheUpperWindowsLastRowEndsItUntilTheCursorMoves) {
  for (int version : {3, 5}) {
    Screen s(version);
    split_window(version == 3 ? 1 : 2);
    const std::int16_t last = static_cast<std::int16_t>(upper_window_height);
    move_cursor(static_cast<std::int16_t>(last + 1), 1);
    display_string("lower");
    set_window(1);
    move_cursor(last, 1);
    output_text("ab");
    new_line();
    output_text("cd");
    std::int16_t row, col;
    read_cursor(row, col);
    const std::string label = "version " + std::to_string(version);
    EXPECT_EQ(row, last) << label;
    EXPECT_EQ(col, 3) << label;
    EXPECT_EQ(Screen::row_text(last), "ab") << label;
    EXPECT_EQ(Screen::row_text(last + 1), "lower") << label;
    // Moved back, the cursor takes text again: a filled last row, then the
    // cursor moved back once more.
    move_cursor(last, 1);
    for (int i = 0; i < 90; i++) output_char('x');
    move_cursor(last, 1);
    output_text("yz");
    read_cursor(row, col);
    EXPECT_EQ(col, 3) << label;
    EXPECT_EQ(Screen::row_text(last), "yz" + std::string(78, 'x')) << label;
    EXPECT_EQ(Screen::row_text(last + 1), "lower") << label;
    set_window(0);
  }
}

TEST(ScreenWindows, UpperWindowIsClearedOnlyInVersions1To3) {
  for (int version : {3, 5}) {
    Screen s(version);
    move_cursor(2, 1);
    display_string("left over");
    split_window(2);
    EXPECT_EQ(Screen::row_text(2).empty(), version == 3) << "version " << version;
  }
}

TEST(ScreenWindows, SetWindowZeroTurnsBufferingBackOn) {
  Screen s(5);
  zword off[] = {0};
  z_buffer_mode(off, 1);
  EXPECT_EQ(buffering, 0);
  zword lower[] = {0};
  z_set_window(lower, 1);
  EXPECT_EQ(buffering, 1);
}

TEST(ScreenWindows, SetCursorOnlyInTheUpperWindow) {
  Screen s(5);
  std::int16_t saved_mode = strictz_mode;
  strictz_mode = 0;
  std::uint16_t reports = strictz_counts[16];
  move_cursor(5, 7);
  zword where[] = {2, 3};
  z_set_cursor(where, 2);
  std::int16_t row, col;
  read_cursor(row, col);
  EXPECT_EQ(row, 5);
  EXPECT_EQ(col, 7);
  EXPECT_EQ(strictz_counts[16], reports + 1);
  split_window(3);
  set_window(1);
  z_set_cursor(where, 2);
  read_cursor(row, col);
  EXPECT_EQ(row, 2);
  EXPECT_EQ(col, 3);
  EXPECT_EQ(strictz_counts[16], reports + 1);
  // buffer_mode in the upper window does not take the cursor away from it.
  for (zword mode : {zword(1), zword(0)}) {
    zword flag[] = {mode};
    z_buffer_mode(flag, 1);
    zword there[] = {3, static_cast<zword>(10 + mode)};
    z_set_cursor(there, 2);
    read_cursor(row, col);
    EXPECT_EQ(row, 3) << "buffer_mode " << mode;
    EXPECT_EQ(col, 10 + mode) << "buffer_mode " << mode;
  }
  EXPECT_EQ(strictz_counts[16], reports + 1);
  set_window(0);
  strictz_mode = saved_mode;
}

TEST(ScreenWindows, EraseWindowAsTheStandardSays) {
  // Three upper lines holding "upper" on row 1 and "lower" on row 10; the
  // lower cursor at row 10 column 6, and with the upper window selected its
  // cursor at row 2 column 5. Then erase_window.
  struct Case {
    int version;
    zword window;
    bool upper_selected;
    zword height;            // upper_window_height after
    zword selected;          // current_window after
    std::int16_t row, col;   // the cursor after
    const char* row1;        // what rows 1 and 10 hold after
    const char* row10;
    std::int16_t lower_row, lower_col;  // the cursor after set_window 0
  } cases[] = {
      {5, 0xFFFF, false, 0, 0, 1, 1, "", "", 1, 1},
      {8, 0xFFFF, true, 0, 0, 1, 1, "", "", 1, 1},
      {4, 0xFFFF, true, 0, 0, 22, 1, "", "", 22, 1},
      {5, 0xFFFE, true, 3, 1, 1, 1, "", "", 4, 1},
      {5, 0xFFFE, false, 3, 0, 4, 1, "", "", 4, 1},
      {4, 0xFFFE, false, 3, 0, 22, 1, "", "", 22, 1},
      {5, 0, false, 3, 0, 4, 1, "upper", "", 4, 1},
      {4, 0, false, 3, 0, 22, 1, "upper", "", 22, 1},
      {5, 0, true, 3, 1, 2, 5, "upper", "", 4, 1},
      {5, 1, true, 3, 1, 1, 1, "", "lower", 10, 6},
      {5, 1, false, 3, 0, 10, 6, "", "lower", 10, 6},
  };
  for (const Case& c : cases) {
    Screen s(c.version);
    split_window(3);
    move_cursor(1, 1);
    display_string("upper");
    move_cursor(10, 1);
    display_string("lower");
    move_cursor(10, 6);
    if (c.upper_selected) {
      set_window(1);
      move_cursor(2, 5);
    }
    erase_window(c.window);
    std::string label = "v" + std::to_string(c.version) + " erase " + std::to_string(std::int16_t(c.window)) +
                        (c.upper_selected ? " from the upper window" : "");
    EXPECT_EQ(upper_window_height, c.height) << label;
    EXPECT_EQ(current_window, c.selected) << label;
    std::int16_t row, col;
    read_cursor(row, col);
    EXPECT_EQ(row, c.row) << label;
    EXPECT_EQ(col, c.col) << label;
    EXPECT_EQ(Screen::row_text(1), c.row1) << label;
    EXPECT_EQ(Screen::row_text(10), c.row10) << label;
    set_window(0);
    read_cursor(row, col);
    EXPECT_EQ(row, c.lower_row) << label;
    EXPECT_EQ(col, c.lower_col) << label;
  }
}

TEST(ScreenStatus, ScoreGameAt80Columns) {
  Screen s(3);
  s.name_object_1({4, 16, 14, 25, 8, 13, 10, 19});  // Kitchen
  s.set_global(0, 1);
  s.set_global(1, 10);
  s.set_global(2, 7);
  move_cursor(10, 4);
  show_status();
  std::string expected(80, ' ');
  expected.replace(1, 7, "Kitchen");
  expected.replace(49, 10, " Score: 10");
  expected.replace(65, 9, " Moves: 7");
  std::string row;
  for (int col = 1; col <= 80; ++col) {
    char32_t c;
    zbyte colour;
    grid_cell_at(col, 1, c, colour);
    row += static_cast<char>(c);
    EXPECT_EQ(screen_grid[1][col].style & 1, 1) << "reverse video at column " << col;
  }
  EXPECT_EQ(row, expected);
  std::int16_t r, c;
  read_cursor(r, c);
  EXPECT_EQ(r, 10);
  EXPECT_EQ(c, 4) << "the lower window's cursor comes back";
  EXPECT_EQ(memory_level, 0);
}

TEST(ScreenStatus, LongRoomNameIsCutAtTheNextField) {
  Screen s(3);
  s.name_object_1(std::vector<int>(90, 6));  // 90 letters a
  s.set_global(0, 1);
  s.set_global(1, 5);
  s.set_global(2, 1);
  show_status();
  std::string expected = " " + std::string(48, 'a') + " Score: 5";
  expected.resize(65, ' ');
  expected += " Moves: 1";
  EXPECT_EQ(Screen::row_text(1), expected);
}

TEST(ScreenStatus, LaterVersionsWriteNothing) {
  Screen s(5);
  std::vector<zbyte> before(s.memory.data(), s.memory.data() + 0x8000);
  show_status();
  blank_status_line();
  EXPECT_TRUE(std::equal(before.begin(), before.end(), s.memory.data())) << "story memory untouched";
  EXPECT_EQ(Screen::row_text(1), "");
}

TEST(ScreenStatus, TimeOfDay) {
  StoryMemory m(5);
  struct {
    std::int16_t h, m;
    const char* text;
  } cases[] = {{13, 5, " 1:05 pm"}, {0, 0, "12:00 am"}, {12, 0, "12:00 pm"}, {9, 5, " 9:05 am"}, {23, 59, "11:59 pm"}};
  for (const auto& c : cases)
    EXPECT_EQ(text_output_test::capture(m, [&] { print_time_of_day(c.h, c.m); }), c.text);
}

// "[MORE]" with the paging forced on although the tests run headless.
struct Paging {
  static inline int keys = 0;
  static inline std::string status_at_wait, prompt_row_at_wait;
  static int read_key() {
    ++keys;
    status_at_wait = Screen::row_text(1);
    prompt_row_at_wait.clear();
    for (int row = 1; row <= screen_rows; ++row)
      if (Screen::row_text(row).find("[MORE]") != std::string::npos) prompt_row_at_wait = Screen::row_text(row);
    return ' ';
  }
  static bool key_waiting() { return true; }
};

TEST(ScreenPaging, MoreAfterAScreenfulWithoutDrawingTheStatusLine) {
  for (int version : {3, 5}) {
    Screen s(version);
    s.set_global(1, 3);
    more_prompt_when_headless = true;
    key_source.read_key = Paging::read_key;
    key_source.key_waiting = Paging::key_waiting;
    Paging::keys = 0;
    int lines_at_key = -1;
    for (int i = 1; i <= 25; ++i) {
      print_line("line " + std::to_string(i));
      if (Paging::keys == 1 && lines_at_key < 0) lines_at_key = i;
    }
    more_prompt_when_headless = false;
    key_source = {};
    // 22 rows, one of them the status line in version 3: 20 lines a page.
    EXPECT_EQ(Paging::keys, 1) << "version " << version;
    EXPECT_EQ(lines_at_key, version == 3 ? 20 : 21) << "version " << version;
    EXPECT_EQ(Paging::prompt_row_at_wait, "[MORE]");
    // Only show_status and read draw the status line (Standard 8.2.4).
    EXPECT_EQ(Paging::status_at_wait.find("Score"), std::string::npos) << "version " << version;
    for (int row = 1; row <= screen_rows; ++row)
      EXPECT_EQ(Screen::row_text(row).find("[MORE]"), std::string::npos) << "the prompt is blanked again";
  }
}

// On a narrow screen "[MORE]" is cut to the row's room, the last column
// left blank: it never wraps onto a row of its own, and it is erased whole.
struct RowsAtWait {
  static inline std::vector<std::string> at_wait;
  static int read_key() {
    at_wait.clear();
    for (int row = 1; row <= screen_rows; ++row) at_wait.push_back(Screen::row_text(row));
    return ' ';
  }
};

TEST(ScreenPaging, MoreFitsItsRowAtAnyWidth) {
  using Rows = RowsAtWait;
  const std::string prompt = "[MORE]";
  for (std::int16_t cols : {2, 4, 5, 6, 7, 80}) {
    Screen s(5);
    screen_cols = cols;
    more_prompt_when_headless = true;
    key_source.read_key = Rows::read_key;
    key_source.key_waiting = Paging::key_waiting;
    Rows::at_wait.clear();
    for (int i = 1; i <= 25; ++i) print_line("x");
    more_prompt_when_headless = false;
    key_source = {};
    const std::string label = std::to_string(cols) + " columns";
    ASSERT_EQ(Rows::at_wait.size(), static_cast<std::size_t>(screen_rows)) << label;
    const std::string shown = prompt.substr(0, static_cast<std::size_t>(cols - 1));
    // Every row at the wait holds an "x" or nothing, but for the one with the prompt.
    int prompt_rows = 0;
    for (const std::string& row : Rows::at_wait) {
      if (row == shown) {
        ++prompt_rows;
        continue;
      }
      EXPECT_TRUE(row == "x" || row.empty()) << label << ": \"" << row << "\"";
    }
    EXPECT_EQ(prompt_rows, 1) << label;
    for (int row = 1; row <= screen_rows; ++row) {
      const std::string text = Screen::row_text(row);
      EXPECT_TRUE(text == "x" || text.empty()) << label << ", row " << row << " after the key: \"" << text << "\"";
    }
  }
}

TEST(ScreenPaging, ReplayCountsButNeverWaits) {
  Screen s(3);
  key_source.read_key = Paging::read_key;
  key_source.key_waiting = Paging::key_waiting;
  more_prompt_when_headless = true;
  Paging::keys = 0;
  zword saved = playback_active;
  playback_active = 1;
  for (int i = 1; i <= 20; ++i) print_line("x");
  EXPECT_EQ(lines_since_input, 0);
  playback_active = saved;
  more_prompt_when_headless = false;
  key_source = {};
  EXPECT_EQ(Paging::keys, 0);
}

TEST(ScreenLineBuffer, TranscriptGetsTheLinesAsShown) {
  Screen s(5);
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  transcript_file = f;
  transcript_open = 1;
  s.memory.data()[17] |= 1;
  std::string text;
  for (int i = 0; i < 40; ++i) text += "word" + std::to_string(i * 37 % 1000) + (i % 7 == 0 ? "ish " : " ");
  text.pop_back();  // no trailing blank, which the screen would not show
  output_text(text.c_str());
  new_line();
  transcript_open = 0;
  transcript_file = nullptr;
  s.memory.data()[17] &= ~1;
  std::rewind(f);
  std::vector<std::string> written;
  char buf[256];
  while (std::fgets(buf, sizeof buf, f)) {
    std::string l = buf;
    if (!l.empty() && l.back() == '\n') l.pop_back();
    written.push_back(l);
  }
  std::fclose(f);
  ASSERT_GE(written.size(), 3u);
  for (size_t i = 0; i < written.size(); ++i) {
    EXPECT_LE(written[i].size(), 79u);
    EXPECT_EQ(Screen::row_text(static_cast<int>(i) + 1), written[i]) << "row " << i + 1;
  }
}

TEST(ScreenLineBuffer, AnExtraCharacterIsOneColumnForWrapping) {
  // The same words with e and with e-acute (ZSCII 170) wrap at the same
  // places: each character takes one column, whatever its UTF-8 length.
  auto rows_of = [](zword e) {
    Screen s(5);
    for (int i = 0; i < 40; ++i) {
      output_text(i % 3 == 0 ? "caf" : "naiv");
      print_zscii(e);
      output_text(" ");
    }
    new_line();
    std::vector<std::string> rows;
    for (int row = 1; row <= 4; ++row) {
      std::string text = Screen::row_text(row);
      for (std::size_t at; (at = text.find("\xC3\xA9")) != std::string::npos;) text.replace(at, 2, "e");
      rows.push_back(text);
    }
    return rows;
  };
  std::vector<std::string> plain = rows_of('e'), accented = rows_of(170);
  EXPECT_EQ(accented, plain);
  EXPECT_GE(plain[0].size(), 70u);
}

TEST(ScreenLineBuffer, ReportLineAppearsBeforePendingText) {
  Screen s(5);
  output_text("pending");
  report_line("Message");
  new_line();
  EXPECT_EQ(Screen::row_text(1), "Message");
  EXPECT_EQ(Screen::row_text(2), "pending");
}

TEST(ScreenLineBuffer, UnbufferedTextGoesStraightToTheScreen) {
  Screen s(5);
  zword off[] = {0};
  z_buffer_mode(off, 1);
  std::string long_text(100, 'q');
  output_text(long_text.c_str());
  EXPECT_EQ(line_length, 0);
  // No word wrap, but the lower window's last column stays blank.
  EXPECT_EQ(Screen::row_text(1), std::string(79, 'q'));
  EXPECT_EQ(Screen::row_text(2), std::string(21, 'q'));
  zword on[] = {1};
  z_buffer_mode(on, 1);
}

// With screen output off the cursor stands still: the transcript's lines
// still take the whole width, wherever the cursor was left.
TEST(ScreenLineBuffer, TranscriptLinesKeepTheirWidthWhileTheScreenIsOff) {
  Screen s(5);
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  transcript_file = f;
  transcript_open = 1;
  s.memory.data()[17] |= 1;
  move_cursor(5, 70);
  screen_enabled = 0;
  std::string text;
  for (int i = 0; i < 40; ++i) text += "word" + std::to_string(i) + " ";
  output_text(text.c_str());
  new_line();
  screen_enabled = 1;
  transcript_open = 0;
  transcript_file = nullptr;
  s.memory.data()[17] &= ~1;
  std::rewind(f);
  std::vector<std::string> written;
  char buf[256];
  while (std::fgets(buf, sizeof buf, f)) written.emplace_back(buf);
  std::fclose(f);
  ASSERT_GE(written.size(), 3u);
  for (size_t i = 0; i + 1 < written.size(); ++i) {
    EXPECT_GE(written[i].size(), 70u) << written[i];
    EXPECT_LE(written[i].size(), 80u) << written[i];  // with its line end
  }
}

// A word begun in one style and ended in another, crossing the line's end,
// moves down whole, each part in its own colour, and the row it left keeps
// its last column blank; with no blank on the row it breaks where it stands.
TEST(ScreenLineBuffer, AWordBegunInAnotherStyleMovesDownWithItsColours) {
  Screen s(5);
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  transcript_file = f;
  transcript_open = 1;
  s.memory.data()[17] |= 1;
  zword bold[] = {2}, roman[] = {0};
  output_text((std::string(74, 'a') + " ").c_str());
  z_set_text_style(bold, 1);
  output_text("fi");
  z_set_text_style(roman, 1);
  output_text("eld.");
  new_line();
  transcript_open = 0;
  transcript_file = nullptr;
  s.memory.data()[17] &= ~1;
  EXPECT_EQ(Screen::row_text(1), std::string(74, 'a'));
  EXPECT_EQ(Screen::row_text(2), "field.");
  // The transcript had the word's start already: the word stays whole there.
  std::rewind(f);
  char buf[256] = {};
  ASSERT_NE(std::fgets(buf, sizeof buf, f), nullptr);
  EXPECT_EQ(std::string(buf), std::string(74, 'a') + " field.\n");
  std::fclose(f);
  for (int col = 1; col <= 6; col++) EXPECT_EQ(screen_grid[2][col].style == 2, col <= 2) << "column " << col;

  z_set_text_style(bold, 1);
  output_text(std::string(60, 'w').c_str());
  z_set_text_style(roman, 1);
  output_text(std::string(30, 'v').c_str());
  new_line();
  EXPECT_EQ(Screen::row_text(3), std::string(60, 'w') + std::string(19, 'v'));
  EXPECT_EQ(Screen::row_text(4), std::string(11, 'v'));

  // A word longer than a line after a blank: it moves down once, then breaks.
  output_text("ten chars ");
  z_set_text_style(bold, 1);
  output_text(std::string(60, 'w').c_str());
  z_set_text_style(roman, 1);
  output_text(std::string(30, 'v').c_str());
  new_line();
  EXPECT_EQ(Screen::row_text(5), "ten chars");
  EXPECT_EQ(Screen::row_text(6), std::string(60, 'w') + std::string(19, 'v'));
  EXPECT_EQ(Screen::row_text(7), std::string(11, 'v'));
}

TEST(ScreenLineBuffer, UnbufferedLowerWindowLinesScrollLikeBufferedOnes) {
  Screen s(5);
  zword off[] = {0};
  z_buffer_mode(off, 1);
  move_cursor(screen_rows, 1);
  print_line("second to last");
  print_line("last");
  std::int16_t row, col;
  read_cursor(row, col);
  EXPECT_EQ(row, screen_rows) << "the cursor stays on the bottom row";
  EXPECT_EQ(Screen::row_text(screen_rows - 2), "second to last");
  EXPECT_EQ(Screen::row_text(screen_rows - 1), "last");
  zword on[] = {1};
  z_buffer_mode(on, 1);
}

TEST(ScreenOpcodes, TextStylesAreKeptAsTheCombinationGiven) {
  Screen s(5);
  struct {
    zword style;
    std::int16_t kept;
  } cases[] = {{1, 1}, {2, 2}, {4, 4}, {8, 8}, {3, 3}, {9, 9}, {6, 6}, {15, 15}, {0, 0}, {0x10, 0}, {0xFFFF, 15}};
  for (auto c : cases) {
    zword op[] = {c.style};
    z_set_text_style(op, 1);
    EXPECT_EQ(text_style, c.kept) << c.style;
  }
}

TEST(ScreenOpcodeDeathTest, InvalidColourIsFatal) {
  zword twelve[] = {12, 1};
  EXPECT_EXIT(
      {
        Screen s(5);
        monochrome_mode = 0;
        z_set_colour(twelve, 2);
      },
      ::testing::ExitedWithCode(1), "Bad colour!");
}

}  // namespace
