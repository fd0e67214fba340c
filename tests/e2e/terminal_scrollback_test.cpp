// The terminal's scrollback (Shift+Page Up/Down at a key wait) and a resize
// while a story runs, in a real terminal (a private tmux server).
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "runner.h"

using e2e::contains;
using e2e::Tmux;

namespace {

class TerminalScrollback : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Tmux::path().empty()) GTEST_SKIP() << "tmux is not installed (sh scripts/setup.sh installs it)";
  }
};

std::string velt_on(const std::string& story, const std::string& options = "") {
  return "unset VELT_DISPLAY; '" + e2e::velt_binary() + "' " + options + " '" + story + "'; echo \"velt ended: $?\"; sleep 60";
}

std::string resize_story() { return e2e::fixture("terminal_resize.z5"); }

// The row that holds text, -1 when none does.
int row_with(Tmux& tmux, const std::string& text) {
  std::vector<std::string> rows = tmux.rows();
  for (std::size_t i = 0; i < rows.size(); i++)
    if (contains(rows[i], text)) return static_cast<int>(i);
  return -1;
}

// q ends the story; the key after "[Hit any key to exit.]" ends the program.
void quit(Tmux& tmux) {
  tmux.keys("q");
  ASSERT_TRUE(tmux.wait_for("[Hit any key to exit.]")) << tmux.screen();
  tmux.keys("x");
  ASSERT_TRUE(tmux.wait_for("velt ended: 0")) << tmux.screen();
}

std::string cursor_flag(Tmux& tmux) { return tmux.run({"display", "-p", "-t", "0", "#{cursor_flag}"}).out; }

// Presses x until the story has printed line n.
void print_up_to(Tmux& tmux, int n) {
  for (int i = 0; i < 100 && row_with(tmux, "line " + std::to_string(n)) < 0; i++) {
    int before = row_with(tmux, "line " + std::to_string(n - 5));
    tmux.keys("x");
    for (int j = 0; j < 20 && row_with(tmux, "line " + std::to_string(n - 5)) == before && before >= 0; j++) usleep(50000);
    usleep(50000);
  }
}

TEST_F(TerminalScrollback, ShiftPageUpPagesBackAndAnyOtherKeyReturnsAndCounts) {
  Tmux tmux;
  ASSERT_TRUE(tmux.start(velt_on(resize_story()), 82, 25));
  ASSERT_TRUE(tmux.wait_for("size 22 x 80")) << tmux.screen();
  print_up_to(tmux, 40);
  ASSERT_GE(row_with(tmux, "line 40"), 0) << tmux.screen();
  ASSERT_LT(row_with(tmux, "line 1 "), 0) << tmux.screen();

  // A page back: the rows that scrolled off, under the upper window, with
  // a mark in the title bar and no cursor.
  tmux.keys("S-PPage");
  for (int i = 0; i < 50 && row_with(tmux, "Scrollback") < 0; i++) usleep(100000);
  EXPECT_EQ(row_with(tmux, "Scrollback"), 0) << tmux.screen();
  EXPECT_TRUE(contains(tmux.rows()[1], "UPPER")) << tmux.screen();
  EXPECT_EQ(cursor_flag(tmux), "0\n");
  // Further back than the oldest row stops at it: line 1 under the upper window.
  for (int i = 0; i < 3; i++) tmux.keys("S-PPage");
  for (int i = 0; i < 50 && row_with(tmux, "line 1 ") != 2; i++) usleep(100000);
  EXPECT_EQ(row_with(tmux, "line 1 "), 2) << tmux.screen();
  // As drawn: the number bold.
  std::vector<std::string> styled = e2e::split_lines(tmux.run({"capture-pane", "-e", "-p", "-t", "0"}).out);
  ASSERT_GT(styled.size(), 2u);
  EXPECT_TRUE(contains(styled[2], "line \x1b[1m1")) << styled[2];
  // A page forward and back to the oldest again, then a key: the live
  // screen, and the key was the story's (five more lines).
  tmux.keys("S-NPage");
  for (int i = 0; i < 50 && row_with(tmux, "line 1 ") == 2; i++) usleep(100000);
  EXPECT_NE(row_with(tmux, "line 1 "), 2) << tmux.screen();
  tmux.keys("x");
  ASSERT_TRUE(tmux.wait_for("line 45")) << tmux.screen();
  EXPECT_LT(row_with(tmux, "Scrollback"), 0) << tmux.screen();
  EXPECT_LT(row_with(tmux, "line 1 "), 0) << tmux.screen();
  EXPECT_EQ(cursor_flag(tmux), "1\n");
  quit(tmux);
}

// In line input the typed key returns too and goes into the line.
TEST_F(TerminalScrollback, TypingAtALinePromptReturnsAndTheKeyIsTyped) {
  Tmux tmux;
  ASSERT_TRUE(tmux.start(velt_on(e2e::demo_story()), 82, 25));
  ASSERT_TRUE(tmux.wait_for("Landing Stage")) << tmux.screen();
  for (int i = 1; i <= 4; i++) {
    tmux.type("look");
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("Moves: " + std::to_string(i))) << tmux.screen();
  }
  ASSERT_LT(row_with(tmux, "TIDEWATCH"), 0) << tmux.screen();
  tmux.keys("S-PPage");
  ASSERT_TRUE(tmux.wait_for("TIDEWATCH")) << tmux.screen();
  EXPECT_EQ(row_with(tmux, "Scrollback"), 0) << tmux.screen();
  EXPECT_EQ(row_with(tmux, "Moves: 4"), 1) << tmux.screen();  // the upper window stays
  tmux.type("w");
  for (int i = 0; i < 50 && row_with(tmux, "Scrollback") >= 0; i++) usleep(100000);
  EXPECT_LT(row_with(tmux, "Scrollback"), 0) << tmux.screen();
  EXPECT_LT(row_with(tmux, "TIDEWATCH"), 0) << tmux.screen();
  tmux.type("ait");
  tmux.keys("Enter");
  ASSERT_TRUE(tmux.wait_for(">wait")) << tmux.screen();
}

// After a resize the key the story is waiting for gives it its new screen:
// the header's size fields, rows from the terminal (less the title bar and
// the row below) and columns, each at most 22 x 80, unless -l or -c gave them.
TEST_F(TerminalScrollback, TheHeaderTellsTheNewSizeAfterTheNextKey) {
  struct {
    const char* options;
    int width, height;
    const char* size;
  } cases[] = {
      {"", 60, 14, "size 12 x 60 units 60 x 12"},   {"", 40, 12, "size 10 x 40 units 40 x 10"},
      {"", 132, 50, "size 22 x 80 units 80 x 22"},  {"", 30, 11, "size 9 x 30 units 30 x 9"},
      {"-l 15", 70, 18, "size 15 x 70 units 70 x 15"}, {"-c 50", 100, 12, "size 10 x 50 units 50 x 10"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.options) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
    Tmux tmux;
    ASSERT_TRUE(tmux.start(velt_on(resize_story(), c.options), 82, 25));
    ASSERT_TRUE(tmux.wait_for("units")) << tmux.screen();
    tmux.run({"resize-window", "-t", "0", "-x", std::to_string(c.width), "-y", std::to_string(c.height)});
    usleep(500000);  // tmux tells the program of a new size a moment after it shows it
    tmux.keys("x");  // what the story prints for this key has the new size
    ASSERT_TRUE(tmux.wait_for("line 10")) << tmux.screen();
    ASSERT_TRUE(tmux.wait_for(c.size)) << tmux.screen();
    tmux.keys("x");
    ASSERT_TRUE(tmux.wait_for("line 15")) << tmux.screen();
    ASSERT_TRUE(tmux.wait_for(c.size)) << tmux.screen();
    // The upper window stays at the top, when it is in sight.
    EXPECT_EQ(row_with(tmux, "UPPER"), row_with(tmux, "VELT Interpreter for GEM") + 1) << tmux.screen();
    quit(tmux);
  }
}

// The answer to a command typed after the terminal narrowed is laid out at
// the new width: nothing of it is clipped away at the window's edge.
TEST_F(TerminalScrollback, TheAnswerToACommandTypedAfterAResizeFitsTheNewWidth) {
  Tmux tmux;
  ASSERT_TRUE(tmux.start(velt_on(e2e::demo_story()), 82, 25));
  ASSERT_TRUE(tmux.wait_for("Landing Stage")) << tmux.screen();
  tmux.type("north");
  tmux.keys("Enter");
  ASSERT_TRUE(tmux.wait_for("Moves: 1")) << tmux.screen();
  tmux.run({"resize-window", "-t", "0", "-x", "60", "-y", "20"});
  usleep(500000);
  tmux.type("look");
  tmux.keys("Enter");
  ASSERT_TRUE(tmux.wait_for("Moves: 2")) << tmux.screen();
  // At 80 columns the room's first line ends with "The door"; at 60 the
  // words after "a table by" go on the next row.
  const int first = row_with(tmux, "a narrow bed and a table by");
  ASSERT_GE(first, 0) << tmux.screen();
  EXPECT_EQ(row_with(tmux, "window. The door is south."), first + 1) << tmux.screen();
}

// Sizes down to one row or one column, growing and shrinking in turn with
// keys and scrollback pages between: the story goes on, the lines printed
// before are all in the scrollback in order, and at the window's own size
// the screen is whole again.
TEST_F(TerminalScrollback, ShrinkingAndGrowingRepeatedlyLosesNothing) {
  Tmux tmux;
  ASSERT_TRUE(tmux.start(velt_on(resize_story()), 82, 25));
  ASSERT_TRUE(tmux.wait_for("size 22 x 80")) << tmux.screen();
  print_up_to(tmux, 40);
  // First to a size where each line still fits, then down to one cell.
  const int sizes[][2] = {{40, 12}, {1, 1}, {40, 1}, {1, 30}, {2, 2}, {200, 60}, {30, 4}, {82, 25}, {10, 3}, {1, 1}};
  for (const auto& size : sizes) {
    tmux.run({"resize-window", "-t", "0", "-x", std::to_string(size[0]), "-y", std::to_string(size[1])});
    usleep(300000);
    for (const char* key : {"x", "S-PPage", "S-NPage", "x"}) {
      tmux.keys(key);
      usleep(60000);
    }
  }
  tmux.run({"resize-window", "-t", "0", "-x", "82", "-y", "25"});
  usleep(500000);
  // Keys until the story's screen is whole again (each "[MORE]" of the
  // small screens takes one).
  for (int i = 0; i < 150 && !contains(tmux.screen(), "size 22 x 80 units 80 x 22 "); i++) {
    tmux.keys("x");
    usleep(100000);
  }
  ASSERT_TRUE(contains(tmux.screen(), "size 22 x 80 units 80 x 22 ")) << tmux.screen();
  EXPECT_TRUE(contains(tmux.rows()[0], "┌")) << tmux.screen();
  // From the oldest row, page by page to the live screen: lines 1 to 40 in order.
  tmux.keys("S-PPage");
  for (int i = 0; i < 50 && row_with(tmux, "Scrollback") < 0; i++) usleep(100000);
  for (int page = 0; page < 100 && row_with(tmux, "line 1 ") < 0; page++) {
    tmux.keys("S-PPage");
    usleep(80000);
  }
  std::vector<std::string> seen;
  for (int page = 0; page < 100 && row_with(tmux, "Scrollback") >= 0; page++) {
    std::vector<std::string> rows = tmux.rows();
    seen.insert(seen.end(), rows.begin() + 1, rows.end());
    tmux.keys("S-NPage");
    usleep(100000);
  }
  std::size_t at = 0;
  for (int n = 1; n <= 40; n++) {
    std::string line = "│line " + std::to_string(n) + " ";
    while (at < seen.size() && !contains(seen[at], line)) at++;
    EXPECT_LT(at, seen.size()) << line;
  }
  quit(tmux);
}

}  // namespace
