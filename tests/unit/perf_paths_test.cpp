// The fast paths against the slow ones they stand for: text printed in runs
// against the same text one character at a time, held-back runs on the text
// screen against display_char, data words at the end of a page, and the
// program counter the loop shows when an instruction ends the program.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/utf8.h"
#include "core/variables.h"
#include "core_machine_story.h"
#include "gem/console.h"
#include "gem/text_screen.h"
#include "host/headless.h"
#include "screen/line_buffer.h"
#include "text_output_story_memory.h"

namespace {

// The rows the headless display writes go here while a test prints,
// rather than to the test's output.
struct quiet_display {
  std::string rows;
  quiet_display() { headless_capture(&rows); }
  ~quiet_display() { headless_capture(nullptr); }
};

// ---- Printing in runs.

// What a piece of printing leaves behind on the screen model.
struct printed {
  std::vector<std::string> rows;
  std::string pending;  // the line buffer not yet flushed
  int line_length;
  int cursor_row, cursor_col;
  bool operator==(const printed&) const = default;
};

template <typename Print>
printed print_on_screen(int version, int column_at_start, const std::string& text, Print print) {
  quiet_display quiet;
  text_output_test::Screen screen(version);
  move_cursor(cursor_row, static_cast<std::int16_t>(column_at_start));
  print(reinterpret_cast<const zbyte*>(text.data()), static_cast<int>(text.size()));
  printed p;
  for (int row = 1; row <= screen_rows; row++) p.rows.push_back(text_output_test::Screen::row_text(row));
  for (int i = 0; i < line_length; i++) utf8_append(p.pending, line_buffer[i]);
  p.line_length = line_length;
  std::int16_t row, col;
  read_cursor(row, col);
  p.cursor_row = row;
  p.cursor_col = col;
  return p;
}

TEST(FastPaths, OutputRunsMatchCharacterByCharacter) {
  std::string long_text;
  for (int i = 0; i < 12; i++) long_text += "the quick brown fox jumps over the lazy dog, ";
  const std::string cases[] = {
      long_text,
      std::string(100, 'x') + " and then some more words to wrap",  // a word longer than the line
      "first line\rsecond line\r\rafter an empty line",            // line ends inside the text
      "accents \x84\x94\x81 and boxes \xB3\xC4\xDA are characters too, " + long_text,
      "   spaces at the start and " + std::string(70, ' ') + "a run of spaces",
  };
  for (const std::string& text : cases) {
    for (int column_at_start : {1, 31, 79, 80}) {
      printed runs = print_on_screen(5, column_at_start, text, [](const zbyte* s, int n) { output_chars(s, n); });
      printed single = print_on_screen(5, column_at_start, text, [](const zbyte* s, int n) {
        for (int i = 0; i < n; i++) output_char(s[i]);
      });
      EXPECT_EQ(runs, single) << "column " << column_at_start << ": " << text;
    }
  }
}

// ---- Held-back runs on the text screen.

struct screen_state {
  std::vector<display_cell> cells;
  int write_row, write_col, cursor_row, cursor_col, console_col, console_row;
  bool operator==(const screen_state& o) const {
    return write_row == o.write_row && write_col == o.write_col && cursor_row == o.cursor_row &&
           cursor_col == o.cursor_col && console_col == o.console_col && console_row == o.console_row &&
           std::memcmp(cells.data(), o.cells.data(), cells.size() * sizeof(display_cell)) == 0;
  }
};

template <typename Show>
screen_state show_held_back(int row, int col, const char* text, Show show) {
  quiet_display quiet;
  text_output_test::Screen screen(5);
  set_text_attribute(2);  // a colour of its own, to see that it is stored
  move_cursor(static_cast<std::int16_t>(row), static_cast<std::int16_t>(col));
  redraw_pending = 1;
  show(text);
  screen_state s;
  s.cells.assign(&screen_grid[0][0], &screen_grid[0][0] + grid_row_count * grid_column_count);
  s.write_row = write_row, s.write_col = write_col;
  s.cursor_row = cursor_row, s.cursor_col = cursor_col;
  s.console_col = console_col, s.console_row = console_row;
  redraw_pending = 0;
  set_text_attribute(0);
  return s;
}

TEST(FastPaths, HeldBackTextMatchesDisplayChar) {
  struct Case {
    int row, col;
    const char* text;
  } cases[] = {
      {5, 1, "a short line"},
      {5, 75, "wraps past the last column"},         // stored up to column 80, then the next row
      {22, 70, "the bottom row and beyond it"},      // the write position leaves the screen
      {3, 10, "line\nfeed and\rreturn inside"},       // 10 and 13 take display_char's way
      {49, 95, "outside the screen"},                 // columns past the screen, last grid row
      {60, 1, "outside the grid"},                    // nothing is stored
      {4, 80, "x"},                                   // the last column alone
  };
  for (const Case& c : cases) {
    screen_state runs = show_held_back(c.row, c.col, c.text, [](const char* s) { display_string(s); });
    screen_state single = show_held_back(c.row, c.col, c.text, [](const char* s) {
      for (; *s; s++) display_char(static_cast<zbyte>(*s));
    });
    EXPECT_TRUE(runs == single) << "row " << c.row << " column " << c.col << ": " << c.text;
  }
}

// ---- Data words and the program counter in the loop.

using namespace machine_test;

TEST(FastPathsDeath, DataWordsAtTheEndOfAPage) {
  Story story(5);
  story.put(0x3FFC, {0xAB, 0xCD, 0xEF, 0x12});  // the story's last four bytes (pages 0..31)
  story.put(0x21FF, {0x34, 0x56});               // a word across two pages
  story.put(code_at, {0xD0, 0x1F, 0x3F, 0x00, 0x00, 0x10,   // loadb 0x3F00 0 -> g16: the data fast path on page 31
                      0xCF, 0x1F, 0x3F, 0xFE, 0x00, 0x11,   // loadw 0x3FFE 0 -> g17: the last word, from that page
                      0xCF, 0x1F, 0x21, 0xFF, 0x00, 0x12,   // loadw 0x21FF 0 -> g18
                      0xBA});
  story.put(0x1100, {0xD0, 0x1F, 0x3F, 0x00, 0x00, 0x10,   // loadb 0x3F00 0 -> g16
                     0xCF, 0x1F, 0x3F, 0xFF, 0x00, 0x11,    // loadw 0x3FFF 0: its second byte lies beyond the story
                     0xBA});
  story.load();
  story.run_from(code_at);
  EXPECT_EQ(global(17), 0xEF12);
  EXPECT_EQ(global(18), 0x3456);
  EXPECT_EXIT(story.run_from(0x1100), ::testing::ExitedWithCode(1),
              "read_data_byte\\(\\): Fetching data from invalid page!");
}

// The variable form's shortcuts (one operand layout read at once) against
// the same opcode in a layout the general path reads: je with a variable and
// two small constants and with three variables, sub with a large and a small
// constant, push with a variable, pull into a variable named by a small
// constant, call_vs with a routine, a variable and a small constant, a
// variable or a large constant, call_vn with a routine, a variable and a
// small constant. Global 32 holds
// the variable's value, 33 and 34 the constants where the general layout
// takes them as variables, 35 the number of pull's variable; the routine
// at 0x1200 returns local 1 - local 2 + local 3, the one at 0x1300 stores
// local 1 - local 2 in global 16.
TEST(FastPaths, VariableFormShortcutsMatchTheGeneralPath) {
  constexpr int s1 = 7, s2 = 200;
  struct shortcut_case {
    const char* name;
    std::initializer_list<int> shortcut, general;  // each ends with quit
    zword (*expected)(zword a);  // global 16, or 17 for je (1 when the branch is not taken)
  };
  const shortcut_case cases[] = {
      {"je", {0xC1, 0x97, 32, s1, s2, 0xC4, 0x95, 0x11, 0xBA}, {0xC1, 0xA3, 32, 33, 0x00, s2, 0xC4, 0x95, 0x11, 0xBA},
       [](zword a) { return zword(a == s1 || a == s2 ? 0 : 1); }},
      {"je (variables)", {0xC1, 0xAB, 32, 33, 34, 0xC4, 0x95, 0x11, 0xBA},
       {0xC1, 0xA3, 32, 33, 0x00, s2, 0xC4, 0x95, 0x11, 0xBA}, [](zword a) { return zword(a == s1 || a == s2 ? 0 : 1); }},
      {"sub", {0xD5, 0x1F, -1, -1, s1, 0x10, 0xBA}, {0xD5, 0x0F, -1, -1, 0x00, s1, 0x10, 0xBA},
       [](zword a) { return zword(a - s1); }},
      {"push", {0xE8, 0xBF, 32, 0xE9, 0x7F, 0x10, 0xBA}, {0xE8, 0x3F, -1, -1, 0xE9, 0x7F, 0x10, 0xBA},
       [](zword a) { return a; }},
      {"pull", {0xE8, 0xBF, 32, 0xE9, 0x7F, 0x10, 0xBA}, {0xE8, 0xBF, 32, 0xE9, 0xBF, 35, 0xBA},
       [](zword a) { return a; }},
      {"call_vs", {0xE0, 0x27, 0x04, 0x80, 32, s1, 0x10, 0xBA}, {0xE0, 0x0B, 0x04, 0x80, -1, -1, 33, 0x10, 0xBA},
       [](zword a) { return zword(a - s1); }},
      {"call_vs (variables)", {0xE0, 0x2B, 0x04, 0x80, 32, 33, 0x10, 0xBA},
       {0xE0, 0x0B, 0x04, 0x80, -1, -1, 33, 0x10, 0xBA}, [](zword a) { return zword(a - s1); }},
      {"call_vs (large)", {0xE0, 0x23, 0x04, 0x80, 32, 0x00, s1, 0x10, 0xBA},
       {0xE0, 0x0B, 0x04, 0x80, -1, -1, 33, 0x10, 0xBA}, [](zword a) { return zword(a - s1); }},
      {"call_vn", {0xF9, 0x27, 0x04, 0xC0, 32, s1, 0xBA}, {0xF9, 0x2B, 0x04, 0xC0, 32, 33, 0xBA},
       [](zword a) { return zword(a - s1); }},
  };
  for (const shortcut_case& c : cases) {
    for (zword a : {zword(0), zword(s1), zword(s2), zword(0x100 + s1), zword(0x8000), zword(0xFFFF)}) {
      zword outcome[2] = {};
      unsigned stack_after[2] = {};
      for (int path = 0; path < 2; path++) {
        Story story(5);
        story.put(0x1200, {0x03, 0x75, 0x01, 0x02, 0x00, 0x74, 0x00, 0x03, 0x00, 0xB8});
        story.put(0x1300, {0x02, 0x75, 0x01, 0x02, 0x10, 0xB0});
        story.put_word(global_addr(32), a);
        story.put_word(global_addr(33), s1);
        story.put_word(global_addr(34), s2);
        story.put_word(global_addr(35), 16);  // pull's variable, named by a variable
        std::uint32_t at = code_at;
        bool high = true;  // -1 marks the two bytes of a as a large constant
        for (int byte : path == 0 ? c.shortcut : c.general) {
          story.put_byte(at++, byte >= 0 ? byte : high ? a >> 8 : a & 0xFF);
          if (byte < 0) high = !high;
        }
        story.load();
        story.run_from(code_at);
        outcome[path] = global(std::string(c.name).rfind("je", 0) == 0 ? 17 : 16);
        stack_after[path] = sp;
      }
      EXPECT_EQ(outcome[0], outcome[1]) << c.name << " " << a;
      EXPECT_EQ(outcome[0], c.expected(a)) << c.name << " " << a;
      EXPECT_EQ(stack_after[0], stack_after[1]) << c.name << " " << a;
    }
  }
}

TEST(FastPathsDeath, FatalErrorsInTheLoopShowTheInstruction) {
  Story story(5);
  // A routine call first, so that a program counter left over from it would
  // show; then the faulty instruction at 0x100D or 0x1103.
  story.put(code_at, {0x8F, 0x04, 0x80,                                               // call_1n 0x1200
                      0xB4, 0xB4, 0xB4, 0xB4, 0xB4, 0xB4, 0xB4, 0xB4, 0xB4, 0xB4,         // nop
                      0x74, 0x00, 0x00, 0x10});  // add sp sp -> g16 on an empty stack
  story.put(0x1100, {0x8F, 0x04, 0x80,           // call_1n 0x1200 (returns at once)
                     0x14, 0x01, 0x01, 0x00,     // add 1 1 -> sp, until the stack is full
                     0x8C, 0xFF, 0xFB});         // jump back to the add
  story.put(0x1200, {0x00, 0xB0});               // a routine without locals: rtrue
  story.load();
  EXPECT_EXIT(story.run_from(code_at), ::testing::ExitedWithCode(1),
              "pop_stack\\(\\): Stack underflow\nPC = 0x0000(100D|100E|100F|1010|1011)");
  EXPECT_EXIT(story.run_from(0x1100), ::testing::ExitedWithCode(1),
              "push_stack\\(\\): Stack overflow\nPC = 0x0000(1103|1104|1105|1106|1107)");
}

}  // namespace
