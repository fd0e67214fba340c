// "[MORE]" paging in a real terminal (a private tmux server): the first page
// after a command starts with the command's own line, and the first after a
// clear fills the window.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "runner.h"

using e2e::contains;
using e2e::Tmux;

namespace {

class OutputPaging : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Tmux::path().empty()) GTEST_SKIP() << "tmux is not installed (sh scripts/setup.sh installs it)";
  }
};

// The index of the first row holding text, or -1.
int row_of(const std::vector<std::string>& rows, const std::string& text) {
  for (std::size_t i = 0; i < rows.size(); i++)
    if (contains(rows[i], text)) return static_cast<int>(i);
  return -1;
}

// The screen at the first "[MORE]" after the command: the answer's first
// lines in order, then the prompt on the lower window's last row. Above them
// the command's own row, on the lower window's first row; or, when the answer
// cleared the lower window first, nothing: the lines fill the window.
void expect_page_after(Tmux& tmux, const std::string& command, int answer, int lower_rows, bool status_line,
                       bool cleared = false) {
  SCOPED_TRACE("after " + command);
  ASSERT_TRUE(tmux.wait_for("[MORE]")) << tmux.screen();
  std::vector<std::string> rows = tmux.rows();
  const std::string of_answer = " of answer " + std::to_string(answer) + ".";
  int first = row_of(rows, "Line 1" + of_answer), more = row_of(rows, "[MORE]");
  ASSERT_GE(first, 1) << tmux.screen();
  EXPECT_EQ(more - first, lower_rows - (cleared ? 1 : 2)) << tmux.screen();
  for (int i = 1; first + i < more; i++)
    EXPECT_TRUE(contains(rows[static_cast<std::size_t>(first + i)], "Line " + std::to_string(i + 1) + of_answer))
        << tmux.screen();
  if (cleared) {
    EXPECT_EQ(row_of(rows, ">" + command), -1) << tmux.screen();
    return;
  }
  const int at = first - 1;
  EXPECT_TRUE(contains(rows[static_cast<std::size_t>(at)], ">" + command)) << "the command is still in sight\n"
                                                                           << tmux.screen();
  if (status_line) {
    EXPECT_TRUE(contains(rows[static_cast<std::size_t>(at - 1)], "Paging Hall")) << tmux.screen();
  }
}

// Answers each "[MORE]" until the story asks for the next command.
void page_to_the_prompt(Tmux& tmux, int last_line, int answer) {
  const std::string last = "Line " + std::to_string(last_line) + " of answer " + std::to_string(answer) + ".";
  for (int i = 0; i < 20; i++) {
    std::string screen = tmux.screen();
    if (contains(screen, last) && !contains(screen, "[MORE]")) return;
    if (contains(screen, "[MORE]")) tmux.keys("Space");
    usleep(200000);
  }
  FAIL() << "no prompt after the answer\n" << tmux.screen();
}

TEST_F(OutputPaging, TheFirstPageStartsWithTheCommandOrFillsAClearedWindow) {
  struct Case {
    const char* story;
    int width, height;
  } cases[] = {{"output_paging.z3", 82, 25}, {"output_paging.z5", 82, 25}, {"output_paging.z5", 40, 12},
               {"output_paging.z3", 100, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.story) + " at " + std::to_string(c.width) + " x " + std::to_string(c.height));
    Tmux tmux;
    ASSERT_TRUE(tmux.start("unset VELT_DISPLAY; '" + e2e::velt_binary() + "' '" + e2e::fixture(c.story) + "'",
                           c.width, c.height));
    ASSERT_TRUE(tmux.wait_for("Paging test.")) << tmux.screen();
    std::vector<std::string> rows = tmux.rows();
    int at = row_of(rows, "Rows: ");
    ASSERT_GE(at, 0) << tmux.screen();
    const std::string& row = rows[static_cast<std::size_t>(at)];
    int screen_rows = std::stoi(row.substr(row.find("Rows: ") + 6));
    bool status_line = contains(c.story, ".z3");
    int lower_rows = screen_rows - (status_line ? 1 : 0);

    // The first command, with the screen not yet full (version 5 starts at
    // the top), and the second, typed on the last row.
    tmux.type("first");
    tmux.keys("Enter");
    expect_page_after(tmux, "first", 1, lower_rows, status_line);
    tmux.keys("Space");
    page_to_the_prompt(tmux, 2 * screen_rows, 1);
    tmux.type("second");
    tmux.keys("Enter");
    expect_page_after(tmux, "second", 2, lower_rows, status_line);
    // Version 5: a clear of the lower window starts the count afresh.
    if (status_line) continue;
    tmux.keys("Space");
    page_to_the_prompt(tmux, 2 * screen_rows, 2);
    tmux.type("clear");
    tmux.keys("Enter");
    expect_page_after(tmux, "clear", 3, lower_rows, status_line, true);
  }
}

}  // namespace
