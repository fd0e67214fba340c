// The terminal display in a real terminal (a private tmux server): the titled
// window, the alert box, resizing, and the terminal given back as it was on
// every way out.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <string>
#include <unistd.h>
#include <vector>

#include "runner.h"

using e2e::contains;

namespace {

using e2e::Tmux;

// A shell command that records the terminal's modes, runs velt with args,
// and reports its status and whether the modes came back unchanged.
std::string around_velt(const e2e::TempDir& dir, const std::string& args) {
  return "unset VELT_DISPLAY; cd '" + dir.path() + "'; stty -a > before; sh -c 'echo $$ > pid; exec \"$0\" \"$@\"' '" +
         e2e::velt_binary() + "' " + args +
         "; echo \"velt ended: $?\"; stty -a > after; cmp -s before after && echo 'modes kept'; sleep 60";
}

class DisplayTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Tmux::path().empty()) GTEST_SKIP() << "tmux is not installed (sh scripts/setup.sh installs it)";
  }
};

TEST_F(DisplayTerminal, MissingStoryShowsTheWindowTheMessageAndTheAlert) {
  struct Case {
    const char* name;
    const char* reason;
  };
  for (const Case& c : std::vector<Case>{{"nosuch.z5", "No such file or directory"}, {"DIR", "is a directory"}}) {
    SCOPED_TRACE(c.name);
    e2e::TempDir dir;
    ASSERT_EQ(mkdir(dir.file("DIR").c_str(), 0700), 0);
    Tmux tmux;
    ASSERT_TRUE(tmux.start(around_velt(dir, c.name), 82, 25));
    ASSERT_TRUE(tmux.wait_for("[ Exit ]")) << tmux.screen();
    std::vector<std::string> rows = tmux.rows();
    ASSERT_GE(rows.size(), 3u);
    EXPECT_TRUE(contains(rows[0], " VELT Interpreter for GEM ")) << tmux.screen();
    EXPECT_TRUE(contains(rows[0], "┌")) << tmux.screen();
    EXPECT_TRUE(contains(rows[1], "│" + std::string(c.name) + ".exe")) << tmux.screen();
    std::string screen = tmux.screen();
    EXPECT_TRUE(contains(screen, "Fatal Error!")) << screen;
    EXPECT_TRUE(contains(screen, "open_story(): Game file not found")) << screen;
    EXPECT_TRUE(contains(screen, "PC = 0x00000000")) << screen;

    tmux.keys("x");  // only Enter closes the alert
    usleep(300000);
    EXPECT_FALSE(contains(tmux.screen(), "velt ended")) << tmux.screen();
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("modes kept")) << tmux.screen();
    EXPECT_TRUE(contains(tmux.screen(), "velt ended: 1")) << tmux.screen();
    EXPECT_FALSE(contains(tmux.screen(), "VELT Interpreter for GEM")) << tmux.screen();
    // The reason stays on the normal screen, said once, in place of the
    // alert's lines.
    const std::string why = "velt: cannot open '" + std::string(c.name) + "': " + c.reason;
    EXPECT_EQ(e2e::count_of(tmux.screen(), why), 1u) << tmux.screen();
    EXPECT_FALSE(contains(tmux.screen(), "velt: Fatal Error!")) << tmux.screen();
  }
}

TEST_F(DisplayTerminal, ResizingKeepsTheWindowWhole) {
  e2e::TempDir dir;
  Tmux tmux;
  ASSERT_TRUE(tmux.start(around_velt(dir, "'" + e2e::fixture("input_parser.z3") + "'"), 82, 25));
  ASSERT_TRUE(tmux.wait_for("Parser test.")) << tmux.screen();
  EXPECT_TRUE(contains(tmux.rows()[0], "┌")) << tmux.screen();

  // Too small for the frame: the title line and the text rows remain.
  tmux.run({"resize-window", "-t", "0", "-x", "80", "-y", "24"});
  ASSERT_TRUE(tmux.wait_for("─ VELT Interpreter for GEM ─")) << tmux.screen();
  for (int i = 0; i < 50 && contains(tmux.rows()[0], "┌"); i++) usleep(100000);
  std::vector<std::string> rows = tmux.rows();
  EXPECT_FALSE(contains(rows[0], "┌")) << tmux.screen();
  EXPECT_TRUE(contains(rows[1], " Cellar")) << tmux.screen();

  // Smaller still: the work area is cut around the cursor, so the prompt
  // stays in sight; at the next read the story's screen fits the terminal,
  // title and status line included.
  tmux.run({"resize-window", "-t", "0", "-x", "50", "-y", "10"});
  for (int i = 0; i < 50 && !contains(tmux.rows()[9], ">"); i++) usleep(100000);
  rows = tmux.rows();
  EXPECT_TRUE(contains(rows[9], ">")) << tmux.screen();
  usleep(500000);  // tmux tells the program of a new size a moment after it shows it
  tmux.type("look");
  tmux.keys("Enter");
  ASSERT_TRUE(tmux.wait_for("Stairs lead north.")) << tmux.screen();
  for (int i = 0; i < 50 && !contains(tmux.rows()[1], " Cellar"); i++) usleep(100000);
  rows = tmux.rows();
  EXPECT_TRUE(contains(rows[0], "─ VELT Interpreter for GEM ─")) << tmux.screen();
  EXPECT_TRUE(contains(rows[1], " Cellar")) << tmux.screen();
  EXPECT_TRUE(contains(rows[8], ">")) << tmux.screen();

  // Back to the window's own size: the next read gives the story its screen
  // of 22 x 80 again, framed; the lines scrolled off meanwhile are there.
  tmux.run({"resize-window", "-t", "0", "-x", "82", "-y", "25"});
  usleep(500000);
  tmux.type("look");
  tmux.keys("Enter");
  for (int i = 0; i < 50 && !contains(tmux.rows()[0], "┌"); i++) usleep(100000);
  EXPECT_TRUE(contains(tmux.rows()[0], "┌")) << tmux.screen();
  EXPECT_TRUE(contains(tmux.rows()[1], " Cellar")) << tmux.screen();
  tmux.keys("S-PPage");
  ASSERT_TRUE(tmux.wait_for("Parser test.")) << tmux.screen();
  tmux.keys("S-NPage");

  tmux.keys("C-q");
  ASSERT_TRUE(tmux.wait_for("[Hit any key to exit.]")) << tmux.screen();
  tmux.keys("Enter");
  ASSERT_TRUE(tmux.wait_for("modes kept")) << tmux.screen();
  EXPECT_TRUE(contains(tmux.screen(), "velt ended: 1")) << tmux.screen();
}

// The last column of the lower window stays blank on the terminal too: a
// reply after an input line ended by F1 wraps before it, and no later line,
// scrolled up or not, carries a stray character there.
TEST_F(DisplayTerminal, LowerWindowTextLeavesTheLastColumnBlank) {
  e2e::TempDir dir;
  Tmux tmux;
  ASSERT_TRUE(tmux.start(around_velt(dir, "'" + e2e::fixture("output_lastcol.z5") + "'"), 82, 25));
  ASSERT_TRUE(tmux.wait_for("Last column test.")) << tmux.screen();
  tmux.keys("reply");
  tmux.keys("F1");
  ASSERT_TRUE(tmux.wait_for("see whom.")) << tmux.screen();
  for (int i = 0; i < 4; i++) {
    tmux.keys("tight");
    tmux.keys("Enter");
    tmux.keys("unbuffered");
    tmux.keys("Enter");
  }
  ASSERT_TRUE(tmux.wait_for(" end")) << tmux.screen();
  usleep(300000);
  // Each text row is the frame, 80 cells, the frame: column 80 is the 81st
  // character, counted in code points.
  int text_rows = 0;
  for (const std::string& row : tmux.rows()) {
    std::u32string cells;
    for (std::size_t i = 0; i < row.size();) {
      unsigned char c = static_cast<unsigned char>(row[i]);
      int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      char32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
      for (int k = 1; k < n && i + k < row.size(); k++) cp = cp << 6 | (static_cast<unsigned char>(row[i + k]) & 0x3F);
      cells.push_back(cp);
      i += n;
    }
    if (cells.size() < 82 || cells[0] != U'│' || cells[81] != U'│') continue;
    text_rows++;
    EXPECT_EQ(cells[80], U' ') << row << "\n" << tmux.screen();
  }
  EXPECT_GE(text_rows, 20) << tmux.screen();
  tmux.keys("C-q");
  ASSERT_TRUE(tmux.wait_for("[Hit any key to exit.]")) << tmux.screen();
  tmux.keys("Enter");
  ASSERT_TRUE(tmux.wait_for("velt ended")) << tmux.screen();
}

// The terminal is brought up to date by drawing only the cells that changed.
// After turns that scroll the text, change the status line and echo typed
// keys, it shows what a whole redraw of the window shows (one after a resize
// there and back), characters, colours and styles alike.
TEST_F(DisplayTerminal, DrawingOnlyTheChangesShowsWhatAWholeRedrawShows) {
  e2e::TempDir dir;
  Tmux tmux;
  ASSERT_TRUE(tmux.start(around_velt(dir, "'" + e2e::fixture("input_lib.z5") + "'"), 82, 25));
  ASSERT_TRUE(tmux.wait_for("cold stone floor")) << tmux.screen();
  const char* commands[] = {"look", "take lamp", "open box", "take coin", "north", "i", "put coin on table",
                            "south", "look", "examine lamp", "xyzzy", "look"};
  int moves = 0;
  for (const char* command : commands) {
    tmux.type(command);
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("Moves: " + std::to_string(++moves) + " ")) << tmux.screen();
  }
  tmux.type("exam");  // an input line begun
  ASSERT_TRUE(tmux.wait_for(">exam")) << tmux.screen();
  auto look = [&tmux] { return tmux.run({"capture-pane", "-p", "-e", "-t", "0"}).out; };
  const std::string drawn = look();
  tmux.run({"resize-window", "-t", "0", "-x", "90", "-y", "25"});
  for (int i = 0; i < 50 && look() == drawn; i++) usleep(100000);
  ASSERT_NE(look(), drawn);
  tmux.run({"resize-window", "-t", "0", "-x", "82", "-y", "25"});
  for (int i = 0; i < 50 && look() != drawn; i++) usleep(100000);
  EXPECT_EQ(look(), drawn);
  tmux.keys("C-q");
  ASSERT_TRUE(tmux.wait_for("[Hit any key to exit.]")) << tmux.screen();
  tmux.keys("Enter");
  ASSERT_TRUE(tmux.wait_for("velt ended")) << tmux.screen();
}

TEST_F(DisplayTerminal, SignalsGiveTheTerminalBack) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    e2e::TempDir dir;
    Tmux tmux;
    ASSERT_TRUE(tmux.start(around_velt(dir, "'" + e2e::fixture("input_parser.z3") + "'"), 100, 30));
    ASSERT_TRUE(tmux.wait_for("Parser test.")) << tmux.screen();
    pid_t pid = static_cast<pid_t>(std::stol(e2e::read_file(dir.file("pid"))));
    ASSERT_GT(pid, 1);
    kill(pid, sig);
    ASSERT_TRUE(tmux.wait_for("velt ended")) << sig << tmux.screen();
    EXPECT_TRUE(tmux.wait_for("modes kept")) << sig << tmux.screen();
    EXPECT_TRUE(contains(tmux.screen(), "velt ended: " + std::to_string(128 + sig))) << sig << tmux.screen();
    EXPECT_FALSE(contains(tmux.screen(), "VELT Interpreter for GEM")) << sig << tmux.screen();
  }
}

// Without a story name at a terminal the file selector offers one; the story
// chosen is played by a new run, and one that cannot be run gets the alert.
TEST_F(DisplayTerminal, WithoutAStoryTheFileSelectorChoosesOneAndANewRunPlaysIt) {
  e2e::TempDir dir;
  ASSERT_TRUE(e2e::write_file(dir.file("hello.z5"), e2e::read_file(e2e::fixture("startup_hello.z5"))));
  Tmux tmux;
  ASSERT_TRUE(tmux.start(around_velt(dir, ""), 100, 30));
  ASSERT_TRUE(tmux.wait_for("File name: game.dat_")) << tmux.screen();
  for (int i = 0; i < 8; i++) tmux.keys("BSpace");
  tmux.keys("hello.z5");
  ASSERT_TRUE(tmux.wait_for("File name: hello.z5_")) << tmux.screen();
  tmux.keys("Enter");
  ASSERT_TRUE(tmux.wait_for("[Hit any key to exit.]")) << tmux.screen();
  EXPECT_TRUE(contains(tmux.screen(), "Hello from the startup fixture.")) << tmux.screen();
  tmux.keys("Enter");
  ASSERT_TRUE(tmux.wait_for("modes kept")) << tmux.screen();
  EXPECT_TRUE(contains(tmux.screen(), "velt ended: 0")) << tmux.screen();

  // Escape cancels: status 1, quietly.
  Tmux cancelled;
  ASSERT_TRUE(cancelled.start(around_velt(dir, ""), 100, 30));
  ASSERT_TRUE(cancelled.wait_for("File name: game.dat_")) << cancelled.screen();
  cancelled.keys("Escape");
  ASSERT_TRUE(cancelled.wait_for("modes kept")) << cancelled.screen();
  EXPECT_TRUE(contains(cancelled.screen(), "velt ended: 1")) << cancelled.screen();
}

TEST_F(DisplayTerminal, AChosenStoryThatCannotBeRunShowsTheAlert) {
  e2e::TempDir dir;
  Tmux tmux;
  // Argument 0 names no program: the new run cannot start.
  ASSERT_TRUE(e2e::write_file(dir.file("run"), "exec -a '" + dir.file("no-such-program") + "' '" +
                                                   e2e::velt_binary() + "'\n"));
  const std::string command = "unset VELT_DISPLAY; cd '" + dir.path() +
                              "'; stty -a > before; bash run; echo \"velt ended: $?\"; stty -a > after; "
                              "cmp -s before after && echo 'modes kept'; sleep 60";
  ASSERT_TRUE(tmux.start(command, 100, 30));
  ASSERT_TRUE(tmux.wait_for("File name: game.dat_")) << tmux.screen();
  tmux.keys("Enter");
  ASSERT_TRUE(tmux.wait_for("Cannot run myself")) << tmux.screen();
  EXPECT_TRUE(contains(tmux.screen(), "with the file " + dir.file("game.dat") + " ...")) << tmux.screen();
  tmux.keys("Enter");
  ASSERT_TRUE(tmux.wait_for("modes kept")) << tmux.screen();
  EXPECT_TRUE(contains(tmux.screen(), "velt ended: 1")) << tmux.screen();
}

// -v, -z and --help at a terminal write to it as a program's output: no
// window, no cleared screen, no key waited for, the terminal as it was.
TEST_F(DisplayTerminal, InformationLeavesTheTerminalAsItWas) {
  struct Case {
    const char* option;
    const char* shown;  // a line of the text, on the terminal after velt ended
  };
  for (const Case& c : {Case{"-v", "VELT - an Infocom/Inform Z-code interpreter program"},
                        Case{"-z", "Copyright (c) 2026 The VELT developers"}, Case{"-h", "Exit status:"},
                        Case{"--help", "Exit status:"},
                        // The warning -i asks for belongs to a story's start:
                        // no window and no key for it here.
                        Case{"-i 200 -v", "VELT - an Infocom/Inform Z-code interpreter program"}}) {
    const char* option = c.option;
    e2e::TempDir dir;
    Tmux tmux;
    ASSERT_TRUE(tmux.start("echo 'before velt'; " + around_velt(dir, option), 100, 50));
    ASSERT_TRUE(tmux.wait_for("modes kept")) << option << tmux.screen();
    const std::string screen = tmux.screen();
    EXPECT_TRUE(contains(screen, "before velt")) << option << screen;  // nothing cleared
    EXPECT_TRUE(contains(screen, c.shown)) << option << screen;
    EXPECT_TRUE(contains(screen, "velt ended: 0")) << option << screen;
    EXPECT_FALSE(contains(screen, "VELT Interpreter for GEM")) << option << screen;
    EXPECT_FALSE(contains(screen, "[Hit any key")) << option << screen;
  }
}

// A message about GEMVELT.CFG would be cleared by the story's screen at
// once: at a terminal it waits for a key, then the story starts.
TEST_F(DisplayTerminal, ConfigurationMessagesWaitForAKey) {
  e2e::TempDir dir;
  ASSERT_TRUE(e2e::write_file(dir.file("GEMVELT.CFG"), "s9\n"));
  Tmux tmux;
  ASSERT_TRUE(tmux.start(around_velt(dir, "'" + e2e::fixture("sidefiles_play.z5") + "'"), 100, 30));
  ASSERT_TRUE(tmux.wait_for("Press any key to continue.")) << tmux.screen();
  EXPECT_TRUE(contains(tmux.screen(), "GEMVELT.CFG line 1: strictness level outside 0 to 3, ignored: s9"))
      << tmux.screen();
  usleep(300000);
  EXPECT_FALSE(contains(tmux.screen(), "Side files test.")) << tmux.screen();
  tmux.keys("x");
  ASSERT_TRUE(tmux.wait_for("Side files test.")) << tmux.screen();
  tmux.keys("look");  // the key went to the message, not to the command
  tmux.keys("Enter");
  ASSERT_TRUE(tmux.wait_for("A bare test room.")) << tmux.screen();
  tmux.keys("quit");
  tmux.keys("Enter");
  ASSERT_TRUE(tmux.wait_for("[Hit any key to exit.]")) << tmux.screen();
  tmux.keys("Enter");
  ASSERT_TRUE(tmux.wait_for("modes kept")) << tmux.screen();
  EXPECT_TRUE(contains(tmux.screen(), "velt ended: 0")) << tmux.screen();
}

}  // namespace
