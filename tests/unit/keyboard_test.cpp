// Key reading, timed waits, the line editor and the input history, driven
// through the keyboard's key-source seam with a scripted keyboard and clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "host/utf8.h"
#include "gem/keyboard.h"
#include "gem/text_screen.h"
#include "startup/options.h"

namespace {

// Key byte sequences as the keyboard delivers them.
const std::vector<int> UP = {0, 0x48}, DOWN = {0, 0x50}, LEFT = {0, 0x4B}, RIGHT = {0, 0x4D},
                       HOME = {0, 0x47}, END = {0, 0x4F}, PGUP = {0, 0x49}, PGDN = {0, 0x51},
                       DEL = {0, 0x53}, CTRL_LEFT = {0, 0x73}, CTRL_RIGHT = {0, 0x74}, F1 = {0, 0x3B},
                       BACKSPACE = {8}, ENTER = {13};

std::deque<int> queued;
bool ran_out = false;
std::uint32_t clock_now = 0;
int bells = 0;
// Ticks pass while the keyboard is tested, one per test (the host's test
// waits up to a tick), and a key may be due to arrive at a given tick.
std::uint32_t key_due_at = 0;

int scripted_read() {
  if (queued.empty()) {
    // End whatever line is being edited; a line editor that will not end
    // keeps asking, and the test stops instead of hanging.
    ran_out = true;
    static int asked = 0;
    if (++asked > 1000) {
      std::fprintf(stderr, "the key script ran out\n");
      std::_Exit(3);
    }
    return 13;
  }
  int k = queued.front();
  queued.pop_front();
  return k;
}
bool scripted_waiting() {
  if (!queued.empty() && clock_now >= key_due_at) return true;
  clock_now++;
  return false;
}
std::uint32_t scripted_ticks() { return clock_now; }
void counted_bell() { bells++; }

void press(const std::vector<int>& keys) { queued.insert(queued.end(), keys.begin(), keys.end()); }
void type(const std::vector<int>& keys) { queued.insert(queued.end(), keys.begin(), keys.end()); }
void type(const std::string& text) {
  for (unsigned char c : text) queued.push_back(c);
}

class Keyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!screen_ready) {
      setenv("VELT_DISPLAY", "headless", 1);
      initialize_screen();
    }
    key_source.read_key = scripted_read;
    key_source.key_waiting = scripted_waiting;
    key_source.ticks = scripted_ticks;
    key_source.bell = counted_bell;
    queued.clear();
    ran_out = false;
    clock_now = 1000;
    key_due_at = 0;
    bells = 0;
    reset_history();
    move_cursor(5, 3);
    clear_line();
  }
  void TearDown() override {
    EXPECT_FALSE(ran_out) << "the script ran out of keys";
    key_source = key_source_hooks{};
  }

  static void reset_history() {
    history_used = 0;
    history_free = static_cast<std::int16_t>(history_size - 1);
    history_deselect();
  }
  static void add_history(const std::string& line) {
    history_add(reinterpret_cast<const zbyte*>(line.data()), static_cast<int>(line.size()));
  }
  static std::string history_text() {
    return std::string(reinterpret_cast<const char*>(history_buffer), history_used);
  }
  static std::string selected() {
    if (history_start == history_used) return "";
    return std::string(reinterpret_cast<const char*>(history_buffer) + history_start,
                       history_stop - history_start + 1);
  }
  // The characters of a grid row from column col on, up to the last column.
  static std::string row_text(int row, int col) {
    std::string s;
    for (int c = col; c <= screen_cols; c++) {
      char32_t ch;
      zbyte colour;
      grid_cell_at(c, row, ch, colour);
      utf8_append(s, ch == 0 ? U' ' : ch);
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  struct result {
    int key;
    std::string line;
  };
  static result edit(int max_len = 80, std::string preload = "", int timeout = 0) {
    zbyte buffer[256] = {};
    for (std::size_t i = 0; i < preload.size(); i++) buffer[i] = zbyte(preload[i]);
    int length = static_cast<int>(preload.size());
    line_terminators f1;  // as a story that lists F1 has them
    f1.add(133);
    int key = input_line(max_len, buffer, timeout, length, nullptr, &f1);
    return {key, std::string(reinterpret_cast<char*>(buffer), length)};
  }
};

TEST_F(Keyboard, ExtendedAndSpecialKeysMapToTheirCodes) {
  // Special keys lie above every character, at key_special plus their ZSCII
  // code (Ctrl+Left and Ctrl+Right, which have none, beyond 255); typed
  // characters are their Unicode codes, so é (233) and à (224) are letters.
  constexpr int s = key_special;
  struct { std::vector<int> bytes; int code; } cases[] = {
      {{0, 0x3B}, s + 133}, {{0, 0x44}, s + 142}, {{0, 0x47}, s + 152}, {{0, 0x48}, s + 129},
      {{0, 0x49}, s + 154}, {{0, 0x4B}, s + 131}, {{0, 0x4D}, s + 132}, {{0, 0x4F}, s + 146},
      {{0, 0x50}, s + 130}, {{0, 0x51}, s + 148}, {{0, 0x53}, s + 150}, {{0, 0x73}, s + 256},
      {{0, 0x74}, s + 257}, {{0, 0x99}, 0},       {{224}, 224},         {{233}, 233},
      {{0x3B1}, 0x3B1},     {{127}, 8},           {{8}, 8},             {{13}, 13},
      {{'a'}, 'a'},
      // Control bytes other than Backspace and Enter are skipped, C1 codes too.
      {{1, 27, 9, 10, 0x81, 0x9F, 'z'}, 'z'},
  };
  for (const auto& c : cases) {
    type(c.bytes);
    EXPECT_EQ(wait_key(), c.code) << "first byte " << c.bytes[0];
    EXPECT_TRUE(queued.empty());
  }
}

TEST_F(Keyboard, CtrlQEndsTheProgram) {
  press({17});
  EXPECT_EXIT(wait_key(), ::testing::ExitedWithCode(1), "");
}

TEST_F(Keyboard, TimeoutTicks) {
  struct { int tenths; int ticks; } cases[] = {{10, 18}, {5, 9}, {1, 1}, {0, 0}, {100, 182}, {-1, -1}, {-10, -18}};
  for (auto c : cases) EXPECT_EQ(timeout_ticks(c.tenths), c.ticks) << c.tenths;
}

TEST_F(Keyboard, TimedWaitExpiresAfterItsTicks) {
  EXPECT_EQ(wait_key_timed(10), -1);
  // The last test of the keyboard came at the deadline, 18 ticks on.
  EXPECT_EQ(clock_now, 1000u + 18u);

  // A negative time-out expires at once, unless a key is waiting.
  clock_now = 1000;
  EXPECT_EQ(wait_key_timed(-5), -1);
  EXPECT_LE(clock_now, 1001u);
  press({'k'});
  EXPECT_EQ(wait_key_timed(-5), 'k');
}

TEST_F(Keyboard, KeysThatMeanNothingDoNotEndATimedWait) {
  // An unmapped extended key and a control byte come at once; then nothing.
  press({0, 0x99, 1});
  EXPECT_EQ(wait_key_timed(10), -1);
  EXPECT_EQ(clock_now, 1000u + 18u);
  EXPECT_TRUE(queued.empty());

  // A key that arrives after 10 of the 18 ticks is taken.
  clock_now = 1000;
  key_due_at = 1010;
  press({'x'});
  EXPECT_EQ(wait_key_timed(10), 'x');
  EXPECT_EQ(clock_now, 1010u);
}

TEST_F(Keyboard, InputKeyWaitsWithOrWithoutTimeout) {
  press({0, 0x99});
  EXPECT_EQ(input_key(0), 0);  // without a time-out an unmapped key is 0
  EXPECT_EQ(input_key(3), -1);
  type(UP);
  EXPECT_EQ(input_key(3), key_up);
}

TEST_F(Keyboard, TypedLineEndsWithEnterAndIsStored) {
  type("Go North");
  type(ENTER);
  std::int16_t row_before, col_before;
  read_cursor(row_before, col_before);
  auto r = edit();
  EXPECT_EQ(r.key, 10);
  EXPECT_EQ(r.line, "Go North");
  EXPECT_EQ(history_text(), "Go North\n");
  EXPECT_EQ(row_text(5, 3), "Go North");
  std::int16_t row, col;
  read_cursor(row, col);
  EXPECT_EQ(row, row_before + 1);
  EXPECT_EQ(col, 1);
}

TEST_F(Keyboard, HistoryWalk) {
  add_history("look");
  add_history("north");
  EXPECT_EQ(history_text(), "look\nnorth\n");
  // The operations on their own.
  history_deselect();
  const struct { void (*op)(); const char* shows; } walk[] = {
      {history_previous, "north"}, {history_previous, "look"}, {history_previous, "look"},
      {history_next, "north"},     {history_next, ""},          {history_oldest, "look"},
      {history_deselect, ""},
  };
  for (const auto& step : walk) {
    step.op();
    EXPECT_EQ(selected(), step.shows);
  }

  // The same through the keys, each walk from a fresh line.
  const struct { std::vector<std::vector<int>> keys; const char* line; } cases[] = {
      {{UP}, "north"},
      {{UP, UP}, "look"},
      {{UP, UP, UP}, "look"},
      {{UP, UP, UP, DOWN}, "north"},
      {{UP, UP, UP, DOWN, DOWN}, ""},
      {{PGUP}, "look"},
      {{PGUP, PGDN}, ""},
      // 188 is a character (¼, which the default set lacks: refused), never
      // Page Down.
      {{UP, {188}}, "north"},
  };
  for (const auto& c : cases) {
    reset_history();
    add_history("look");
    add_history("north");
    move_cursor(5, 3);
    for (const auto& k : c.keys) type(k);
    type(ENTER);
    auto r = edit();
    EXPECT_EQ(r.line, c.line);
    // A recalled line is stored again; an empty line is not.
    EXPECT_EQ(history_text(), std::string("look\nnorth\n") + (*c.line ? std::string(c.line) + "\n" : ""));
  }
}

TEST_F(Keyboard, RecalledLineLeavesNoTailInTheGrid) {
  add_history("look");
  add_history("north");
  // On the bottom row, ended with F1 (no line end) (F1 ends the line) so the grid
  // row is seen just as the recall left it.
  move_cursor(static_cast<std::int16_t>(screen_rows), 3);
  type(UP);
  type(UP);
  type(F1);
  auto r = edit();
  EXPECT_EQ(r.key, 133);
  EXPECT_EQ(r.line, "look");
  EXPECT_EQ(row_text(screen_rows, 3), "look");
}

TEST_F(Keyboard, FunctionKeyEndsTheLineWithoutALineEnd) {
  type("inventory");
  type(F1);
  std::int16_t row_before, col_before;
  read_cursor(row_before, col_before);
  auto r = edit();
  EXPECT_EQ(r.key, 133);
  EXPECT_EQ(r.line, "inventory");
  EXPECT_EQ(history_text(), "inventory\n");
  std::int16_t row, col;
  read_cursor(row, col);
  EXPECT_EQ(row, row_before);
  EXPECT_EQ(col, col_before + 9);
}

TEST_F(Keyboard, FullLineRefusesCharactersButNotEnter) {
  // max_len 10 holds nine characters: the tenth rings the bell, Enter still
  // ends the line.
  type("abcdefghij");
  type(ENTER);
  auto r = edit(10);
  EXPECT_EQ(r.key, 10);
  EXPECT_EQ(r.line, "abcdefghi");
  EXPECT_EQ(bells, 1);

  bells = 0;
  type("abcdefghi");
  type(F1);
  r = edit(10);
  EXPECT_EQ(r.key, 133);
  EXPECT_EQ(r.line, "abcdefghi");
  EXPECT_EQ(bells, 0);

  type("abcdefghi");
  type(BACKSPACE);
  type(ENTER);
  r = edit(10);
  EXPECT_EQ(r.key, 10);
  EXPECT_EQ(r.line, "abcdefgh");
}

TEST_F(Keyboard, EditingInsideTheLine) {
  const struct { std::vector<std::vector<int>> keys; const char* line; } cases[] = {
      {{{'h', 'e', 'l', 'o'}, LEFT, {'l'}}, "hello"},
      {{{'e', 'l', 'l', 'o'}, HOME, {'h'}}, "hello"},
      {{{'x', 'h', 'i'}, HOME, DEL}, "hi"},
      {{{'h', 'i', 'x'}, LEFT, DEL}, "hi"},
      {{{'h', 'i'}, DEL}, "hi"},                        // Delete at the end does nothing
      {{{'h', 'i'}, HOME, BACKSPACE}, "hi"},            // Backspace at the start does nothing
      {{{'h', 'x', 'i'}, LEFT, BACKSPACE}, "hi"},
      {{{'a', 'b'}, HOME, RIGHT, END, {'c'}}, "abc"},
      {{{'a', 'b'}, HOME, LEFT, LEFT, {'c'}}, "cab"},   // Left stops at the start
      {{{'a', 'b'}, RIGHT, {'c'}}, "abc"},              // Right stops at the end
  };
  for (const auto& c : cases) {
    move_cursor(5, 3);
    clear_line();
    for (const auto& k : c.keys) type(k);
    press({'!'});
    press({127});  // DEL acts as Backspace and takes the ! back
    type(ENTER);
    auto r = edit();
    EXPECT_EQ(r.line, c.line);
  }
}

TEST_F(Keyboard, WordMoves) {
  const struct { std::vector<std::vector<int>> keys; const char* line; } cases[] = {
      // From the end of "go north": to the n, then to the g.
      {{CTRL_LEFT, {'X'}}, "go Xnorth"},
      {{CTRL_LEFT, CTRL_LEFT, {'X'}}, "Xgo north"},
      {{CTRL_LEFT, CTRL_LEFT, CTRL_LEFT, {'X'}}, "Xgo north"},
      // From the start: just after the blank, then to the end.
      {{HOME, CTRL_RIGHT, {'X'}}, "go Xnorth"},
      {{HOME, CTRL_RIGHT, CTRL_RIGHT, {'X'}}, "go northX"},
  };
  for (const auto& c : cases) {
    move_cursor(5, 3);
    clear_line();
    type("go north");
    for (const auto& k : c.keys) type(k);
    type(ENTER);
    EXPECT_EQ(edit().line, c.line);
  }
}

TEST_F(Keyboard, EnterInsideTheLineKeepsItWholeOnTheScreen) {
  type("go north");
  type(HOME);
  type(RIGHT);
  type(ENTER);
  auto r = edit();
  EXPECT_EQ(r.line, "go north");
  EXPECT_EQ(row_text(5, 3), "go north");
}

TEST_F(Keyboard, TimeoutKeepsTheTypedTextAndLeavesHistoryAlone) {
  add_history("look");
  type("ab");
  auto r = edit(80, "", 10);
  EXPECT_EQ(r.key, -1);
  EXPECT_EQ(r.line, "ab");
  EXPECT_EQ(history_text(), "look\n");
}

TEST_F(Keyboard, ALineGoesOnAcrossItsTimeOutsAsOneLine) {
  // "ab", then the time-out (18 ticks): the cursor waits after the text.
  zbyte buffer[80] = {};
  int length = 0;
  line_edit same;
  type("ab");
  EXPECT_EQ(input_line(80, buffer, 10, length, &same), -1);
  std::int16_t row, col;
  read_cursor(row, col);
  EXPECT_EQ(col, 5);
  // Nothing printed meanwhile: the same line goes on, and Home reaches the
  // text typed before the time-out.
  type(HOME);
  type("x");
  type(ENTER);
  EXPECT_EQ(input_line(80, buffer, 10, length, &same), 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(length)), "xab");

  // Printed over: the line is drawn again at the cursor, and Backspace and
  // recall work on all of it.
  move_cursor(8, 3);
  clear_line();
  line_edit again;
  length = 0;
  type("go");
  EXPECT_EQ(input_line(80, buffer, 10, length, &again), -1);
  move_cursor(9, 1);
  again.redraw = true;
  type(BACKSPACE);
  type(BACKSPACE);
  type("up");
  type(ENTER);
  EXPECT_EQ(input_line(80, buffer, 10, length, &again), 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(length)), "up");
  EXPECT_EQ(row_text(9, 1), "up");
  EXPECT_EQ(row_text(8, 3), "go") << "the first place keeps what was shown there";
  move_cursor(10, 1);
  line_edit recalled;
  length = 0;
  type("zz");
  EXPECT_EQ(input_line(80, buffer, 10, length, &recalled), -1);
  recalled.redraw = true;
  type(UP);
  type(ENTER);
  EXPECT_EQ(input_line(80, buffer, 10, length, &recalled), 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(length)), "up");
}

TEST_F(Keyboard, TextAlreadyInTheBufferCannotBeEditedAndRecallFollowsIt) {
  add_history("north");
  move_cursor(5, 6);  // "go " was shown before the cursor
  type(BACKSPACE);
  type(HOME);
  type(CTRL_LEFT);
  press({'x'});
  type(ENTER);
  EXPECT_EQ(edit(80, "go ").line, "go x");

  move_cursor(5, 6);
  type(UP);
  type(UP);
  type(ENTER);
  // "go x" is now the newest line; Up Up recalls north after the text.
  EXPECT_EQ(edit(80, "go ").line, "go north");
  EXPECT_EQ(row_text(5, 6), "north");

  // A recalled line is cut to the room the line has left.
  move_cursor(5, 6);
  type(PGUP);
  type(ENTER);
  EXPECT_EQ(edit(6, "go ").line, "go no");
}

TEST_F(Keyboard, HistoryDropsOldestLinesToMakeRoom) {
  ASSERT_EQ(history_size, 1024);
  // 100 lines of 9 characters and their newlines: 1000 bytes, 23 free.
  for (int i = 0; i < 100; i++) add_history("line " + std::to_string(10000 + i).substr(1));
  ASSERT_EQ(history_used, 1000);
  // 30 more characters need 30 free bytes: one line goes (then 33 are free).
  type(std::string(30, 'z'));
  type(ENTER);
  edit();
  EXPECT_EQ(history_used, 1000 - 10 + 31);
  EXPECT_EQ(history_free, history_size - 1 - history_used);
  EXPECT_EQ(history_text().substr(0, 10), "line 0001\n");
  EXPECT_EQ(history_text().substr(history_used - 31), std::string(30, 'z') + "\n");
  // 45 more, with 2 free: five lines go, one at a time (12, 22, 32, 42, 52).
  type(std::string(45, 'y'));
  type(ENTER);
  edit();
  EXPECT_EQ(history_used, 1021 - 50 + 46);
  EXPECT_EQ(history_text().substr(0, 10), "line 0006\n");

  // A line that could never fit leaves the history as it is.
  std::string huge(2000, 'q');
  std::int16_t used = history_used;
  history_add(reinterpret_cast<const zbyte*>(huge.data()), static_cast<int>(huge.size()));
  EXPECT_EQ(history_used, used);
}

}  // namespace

namespace {

// Typed characters beyond ASCII are their Unicode codes from the host: the
// line holds their ZSCII codes and shows the characters; a character the
// story's set lacks is refused with the bell; none of them is an editing key.
TEST_F(Keyboard, TypedCharactersReachTheLineAsZscii) {
  // é (ZSCII 170) was Ctrl+Left's code and ü (157) never Up: both are letters.
  type(std::vector<int>{'c', 'a', 'f', 0xE9, ' ', 0xFC, 0x3B1, 0xBC});
  type(ENTER);
  auto r = edit();
  EXPECT_EQ(r.key, 10);
  EXPECT_EQ(r.line, std::string("caf\xAA \x9D", 6));
  EXPECT_EQ(bells, 2);  // α and ¼ are not in the default set
  EXPECT_EQ(row_text(5, 3), "café ü");
  // Recalled from the history, the line is the same characters again.
  type(UP);
  type(ENTER);
  r = edit();
  EXPECT_EQ(r.line, std::string("caf\xAA \x9D", 6));
  // Ctrl+Left still moves by words: the x goes before the ü.
  type(std::vector<int>{'c', 'a', 'f', 0xE9, ' ', 0xFC});
  type(CTRL_LEFT);
  type("x");
  type(ENTER);
  r = edit();
  EXPECT_EQ(r.line, std::string("caf\xAA x\x9D", 7));
}

}  // namespace
