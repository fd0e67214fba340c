// The terminal as players have it, in a real terminal (a private tmux
// server): plain line mode where the window cannot be drawn, and the window
// itself at the sizes terminals come in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "runner.h"

using e2e::contains;
using e2e::count_of;
using e2e::Tmux;

namespace {

class TerminalPlayers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Tmux::path().empty()) GTEST_SKIP() << "tmux is not installed (sh scripts/setup.sh installs it)";
  }
};

// Runs velt on the demo under the environment given (a prefix for env), then
// reports its status and whether the terminal's modes came back unchanged.
std::string plain_run(const e2e::TempDir& dir, const std::string& environment) {
  return "unset VELT_DISPLAY; cd '" + dir.path() + "'; stty -a > before; env " + environment + " '" +
         e2e::velt_binary() + "' '" + e2e::demo_story() +
         "' 2> err; echo \"velt ended: $?\"; stty -a > after; cmp -s before after && echo 'modes kept'; sleep 60";
}

struct plain_case {
  const char* name;
  const char* environment;
  const char* announcement;
};

const plain_case plain_cases[] = {
    {"dumb", "TERM=dumb", "velt: this terminal cannot draw the window; plain line mode"},
    {"unset", "-u TERM", "velt: this terminal cannot draw the window; plain line mode"},
    {"chosen", "VELT_DISPLAY=plain", "velt: VELT_DISPLAY=plain; plain line mode"},
};

TEST_F(TerminalPlayers, PlainLineModeEchoesACommandOnceAndEndsOnCtrlQOrCtrlD) {
  for (const plain_case& c : plain_cases) {
    SCOPED_TRACE(c.name);
    for (const char* ending : {"C-q", "C-c", "C-d"}) {
      SCOPED_TRACE(ending);
      e2e::TempDir dir;
      Tmux tmux;
      ASSERT_TRUE(tmux.start(plain_run(dir, c.environment), 80, 40));
      ASSERT_TRUE(tmux.wait_for("Landing Stage")) << tmux.screen();
      tmux.type("examine boat");
      tmux.keys("Enter");
      ASSERT_TRUE(tmux.wait_for("such thing")) << tmux.screen();
      std::string screen = tmux.screen();
      EXPECT_EQ(count_of(screen, "examine boat"), 1u) << screen;
      EXPECT_FALSE(contains(screen, "\x1b")) << screen;
      bool ends_in_place = std::string(ending) != "C-d";
      // Ctrl+Q and Ctrl+C end a line that holds a command as well: it stays
      // where it was typed, after the prompt.
      if (ends_in_place) tmux.type("sing loudly");
      tmux.keys(ending);
      if (ends_in_place) {
        // Ctrl+Q and Ctrl+C arrive at once, without Enter, and ask for a key.
        ASSERT_TRUE(tmux.wait_for("[Hit any key to exit.]")) << tmux.screen();
        EXPECT_FALSE(contains(tmux.screen(), "^Q")) << tmux.screen();
        tmux.keys("Enter");
      }
      ASSERT_TRUE(tmux.wait_for("modes kept")) << tmux.screen();
      if (ends_in_place) {
        screen = tmux.screen();
        EXPECT_EQ(count_of(screen, "sing loudly"), 1u) << screen;
        EXPECT_THAT(tmux.rows(), ::testing::Contains(">sing loudly")) << screen;
        // The Enter that answered it has moved the terminal on: no blank line follows.
        std::vector<std::string> rows = tmux.rows();
        auto hit = std::find(rows.begin(), rows.end(), "[Hit any key to exit.]");
        ASSERT_TRUE(hit != rows.end() && hit + 1 != rows.end()) << screen;
        EXPECT_EQ(hit[1], "velt ended: 1") << screen;
      }
      EXPECT_TRUE(contains(tmux.screen(), std::string(ending) == "C-d" ? "velt ended: 0" : "velt ended: 1"))
          << tmux.screen();
      EXPECT_EQ(e2e::read_file(dir.file("err")), std::string(c.announcement) + "\n");
    }
  }
}

TEST_F(TerminalPlayers, PlainLineModeTakesAKeyRequestFromTheFirstCharacterOfALine) {
  e2e::TempDir dir;
  Tmux tmux;
  ASSERT_TRUE(tmux.start(plain_run(dir, "TERM=dumb"), 80, 30));
  ASSERT_TRUE(tmux.wait_for("Landing Stage")) << tmux.screen();
  tmux.keys("C-q");
  ASSERT_TRUE(tmux.wait_for("[Hit any key to exit.]")) << tmux.screen();
  tmux.type("xyz");
  usleep(300000);
  EXPECT_FALSE(contains(tmux.screen(), "velt ended")) << tmux.screen();
  tmux.keys("Enter");
  ASSERT_TRUE(tmux.wait_for("velt ended: 1")) << tmux.screen();
}

TEST_F(TerminalPlayers, PlainLineModeShowsTextSentByCtrlDOnceAtInputEnd) {
  e2e::TempDir dir;
  Tmux tmux;
  ASSERT_TRUE(tmux.start(plain_run(dir, "TERM=dumb"), 80, 30));
  ASSERT_TRUE(tmux.wait_for("Landing Stage")) << tmux.screen();
  // The first Ctrl+D sends the text without a line end, the second ends input.
  tmux.type("sing loudly");
  tmux.keys("C-d");
  tmux.keys("C-d");
  ASSERT_TRUE(tmux.wait_for("velt ended: 0")) << tmux.screen();
  std::string screen = tmux.screen();
  EXPECT_EQ(count_of(screen, "sing loudly"), 1u) << screen;
  EXPECT_THAT(tmux.rows(), ::testing::Contains(">sing loudly")) << screen;
}

TEST_F(TerminalPlayers, PlainLineModeShowsAFileNameOnce) {
  e2e::TempDir dir;
  Tmux tmux;
  ASSERT_TRUE(tmux.start(plain_run(dir, "TERM=dumb"), 80, 30));
  ASSERT_TRUE(tmux.wait_for("Landing Stage")) << tmux.screen();
  tmux.type("save");
  tmux.keys("Enter");
  ASSERT_TRUE(tmux.wait_for("File name [")) << tmux.screen();
  tmux.type("keepsake");
  tmux.keys("Enter");
  ASSERT_TRUE(tmux.wait_for("Ok.")) << tmux.screen();
  std::string screen = tmux.screen();
  EXPECT_EQ(count_of(screen, "keepsake"), 1u) << screen;
  EXPECT_TRUE(e2e::file_exists(dir.file("keepsake"))) << screen;
  tmux.keys("C-q");
  ASSERT_TRUE(tmux.wait_for("[Hit any key to exit.]")) << tmux.screen();
  tmux.keys("Enter");
  ASSERT_TRUE(tmux.wait_for("velt ended: 1")) << tmux.screen();
}

TEST(TerminalDisplayChoice, AnUnknownDisplayIsAnErrorNamingTheValues) {
  e2e::RunOptions options;
  options.args = {e2e::demo_story()};
  options.env = {{"VELT_DISPLAY", "fancy"}};
  e2e::RunResult r = e2e::run_velt(options);
  EXPECT_EQ(r.exit_code, 2) << r.summary();
  EXPECT_EQ(r.err, "velt: VELT_DISPLAY is 'fancy'; it must be terminal, plain or headless\n") << r.summary();
  EXPECT_EQ(r.out, "") << r.summary();
}

}  // namespace

namespace {

// The terminal's cursor as tmux has it: "x y".
std::string cursor_of(Tmux& tmux) {
  std::string out = tmux.run({"display", "-p", "-t", "0", "#{cursor_x} #{cursor_y}"}).out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST_F(TerminalPlayers, TheTerminalsCursorStandsAtTheWritePositionWithNoMark) {
  Tmux tmux;
  ASSERT_TRUE(tmux.start("unset VELT_DISPLAY; '" + e2e::velt_binary() + "' '" + e2e::demo_story() + "'", 82, 25));
  ASSERT_TRUE(tmux.wait_for("Landing Stage")) << tmux.screen();
  tmux.type("look");
  ASSERT_TRUE(tmux.wait_for(">look")) << tmux.screen();
  std::vector<std::string> rows = tmux.rows();
  int prompt = -1;
  for (std::size_t i = 0; i < rows.size(); i++)
    if (contains(rows[i], ">look")) prompt = static_cast<int>(i);
  ASSERT_GE(prompt, 0);
  // The frame's left line, ">" and "look": the cursor is in the column after them.
  EXPECT_EQ(cursor_of(tmux), "6 " + std::to_string(prompt)) << tmux.screen();
  EXPECT_FALSE(contains(tmux.screen(), "*")) << tmux.screen();
  tmux.keys("Home");
  usleep(300000);
  EXPECT_EQ(cursor_of(tmux), "2 " + std::to_string(prompt)) << tmux.screen();
  EXPECT_TRUE(contains(tmux.rows()[static_cast<std::size_t>(prompt)], ">look")) << tmux.screen();
}

}  // namespace

namespace {

// The rows of the screen with their attributes as escape sequences.
std::vector<std::string> attribute_rows(Tmux& tmux) {
  return e2e::split_lines(tmux.run({"capture-pane", "-e", "-p", "-t", "0"}).out);
}

// A row of attribute_rows without its colour changes (SGR 30-49, 90-107 and
// the extended 38/48 forms), so that the styles can be read alone.
std::string without_colours(const std::string& row) {
  std::string out;
  for (std::size_t i = 0; i < row.size();) {
    std::size_t end = row.compare(i, 2, "\x1b[") == 0 ? row.find('m', i) : std::string::npos;
    if (end != std::string::npos) {
      int first = std::atoi(row.c_str() + i + 2);
      if ((first >= 30 && first <= 49) || (first >= 90 && first <= 107)) {
        i = end + 1;
        continue;
      }
    }
    out += row[i++];
  }
  return out;
}

std::string styles_command(const std::string& environment, const std::string& options) {
  return "unset VELT_DISPLAY; env " + environment + " '" + e2e::velt_binary() + "' " + options + " '" +
         e2e::fixture("terminal_styles.z5") + "'";
}

TEST_F(TerminalPlayers, StylesAreDrawnAsTheTerminalShowsThemAndBlanksTakeThePaper) {
  struct style_case {
    const char* term;
    const char* italic;  // how italic comes out
  } cases[] = {{"TERM=xterm-256color", "\x1b[3mitalic"}, {"TERM=vt100", "\x1b[4mitalic"}};
  for (const style_case& c : cases) {
    SCOPED_TRACE(c.term);
    Tmux tmux;
    ASSERT_TRUE(tmux.start(styles_command(c.term, ""), 82, 25));
    ASSERT_TRUE(tmux.wait_for("bolditalic")) << tmux.screen();
    std::vector<std::string> rows = attribute_rows(tmux);
    for (std::string& row : rows) row = without_colours(row);
    std::string all;
    for (const std::string& row : rows) all += row + "\n";
    ASSERT_GE(rows.size(), 8u) << all;
    EXPECT_TRUE(contains(rows[2], "\x1b[7m          \x1b[0m")) << all;  // the box's blank top
    EXPECT_TRUE(contains(rows[3], "\x1b[7m   BOX    \x1b[0m")) << all;
    EXPECT_TRUE(contains(rows[5], "plain \x1b[7mreverse\x1b[0m")) << all;
    EXPECT_TRUE(contains(rows[5], "\x1b[1mbold\x1b[0m")) << all;
    EXPECT_TRUE(contains(rows[5], c.italic)) << all;
    EXPECT_TRUE(contains(rows[5], " fixed ")) << all;
    EXPECT_TRUE(contains(rows[5], "mrevbold")) << all;
    EXPECT_TRUE(contains(rows[5], "mbolditalic")) << all;
    // Erased and line-ended cells in reverse are paper: one reversed cell.
    EXPECT_EQ(e2e::count_of(rows[6], "\x1b[7m"), 1u) << all;
    EXPECT_TRUE(contains(rows[6], "erased: \x1b[7mR\x1b[0m")) << all;
    EXPECT_EQ(e2e::count_of(rows[7], "\x1b[7m"), 1u) << all;
  }
}

TEST_F(TerminalPlayers, OptionGDrawsStylesAsTheGemColours) {
  Tmux tmux;
  ASSERT_TRUE(tmux.start(styles_command("TERM=xterm-256color", "-g"), 82, 25));
  ASSERT_TRUE(tmux.wait_for("bolditalic")) << tmux.screen();
  std::vector<std::string> rows = attribute_rows(tmux);
  ASSERT_GE(rows.size(), 8u);
  for (std::size_t i = 1; i < rows.size(); i++) {
    EXPECT_FALSE(contains(rows[i], "\x1b[7m")) << rows[i];
    EXPECT_FALSE(contains(rows[i], "\x1b[1m")) << rows[i];
  }
  EXPECT_TRUE(contains(rows[5], "\x1b[35mreverse")) << rows[5];  // magenta
  EXPECT_TRUE(contains(rows[5], "\x1b[34mbold")) << rows[5];     // blue
  EXPECT_TRUE(contains(rows[5], "\x1b[31mitalic")) << rows[5];   // red
}

}  // namespace

namespace {

// Headless output has no colours to show: none are offered, and the
// story's colour changes leave the text as it is.
TEST(HeadlessColours, AreNotOffered) {
  e2e::RunResult r = e2e::run_velt({e2e::fixture("terminal_colours.z5")}, "x\n");
  EXPECT_THAT(r.out, ::testing::HasSubstr("flags 0 paper 0 ink 0\n"));
  EXPECT_THAT(r.out, ::testing::HasSubstr("inks: black red green yellow blue magenta cyan white\n"));
  EXPECT_THAT(r.out, ::testing::HasSubstr("TRUEKEPT default\n"));
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
}

// The characters of the first row of attribute_rows that holds text, with
// the palette colours they are shown in (-1: the terminal's own), following
// the SGR changes from the first row on (a row goes on in the colours that
// the one before ended with).
struct shown_cell {
  std::string ch;
  int ink, paper;
};
std::vector<shown_cell> shown_cells(const std::vector<std::string>& rows, const std::string& text) {
  int ink = -1, paper = -1;
  for (const std::string& row : rows) {
    std::vector<shown_cell> cells;
    for (std::size_t i = 0; i < row.size();) {
      if (row.compare(i, 2, "\x1b[") == 0) {
        std::size_t end = row.find('m', i);
        if (end == std::string::npos) break;
        std::vector<int> codes;
        for (std::size_t p = i + 2; p < end;) {
          std::size_t next = row.find(';', p);
          if (next == std::string::npos || next > end) next = end;
          codes.push_back(std::atoi(row.substr(p, next - p).c_str()));
          p = next + 1;
        }
        if (codes.empty()) codes.push_back(0);
        for (std::size_t k = 0; k < codes.size(); k++) {
          int code = codes[k];
          if (code == 0) ink = paper = -1;
          else if (code >= 30 && code <= 37) ink = code - 30;
          else if (code == 39) ink = -1;
          else if (code >= 40 && code <= 47) paper = code - 40;
          else if (code == 49) paper = -1;
          else if (code >= 90 && code <= 97) ink = code - 90 + 8;
          else if (code >= 100 && code <= 107) paper = code - 100 + 8;
          else if ((code == 38 || code == 48) && k + 2 < codes.size() && codes[k + 1] == 5) {
            (code == 38 ? ink : paper) = codes[k + 2];
            k += 2;
          }
        }
        i = end + 1;
        continue;
      }
      std::size_t length = 1;
      while (i + length < row.size() && (static_cast<unsigned char>(row[i + length]) & 0xC0) == 0x80) length++;
      cells.push_back({row.substr(i, length), ink, paper});
      i += length;
    }
    if (contains(row, text)) return cells;
  }
  return {};
}

// A terminal description with 24-bit colours (terminfo's RGB), made with tic
// in dir; "" when tic is not there.
std::string direct_colour_terminfo(const e2e::TempDir& dir) {
  e2e::write_file(dir.file("direct.src"),
                  "velt-direct|xterm with 24-bit colours,\n"
                  "\tcolors#0x1000000, pairs#0x10000, RGB,\n"
                  "\tsetaf=\\E[%?%p1%{8}%<%t3%p1%d%e38;2;%p1%{65536}%/%d;%p1%{256}%/%{255}%&%d;%p1%{255}%&%d%;m,\n"
                  "\tsetab=\\E[%?%p1%{8}%<%t4%p1%d%e48;2;%p1%{65536}%/%d;%p1%{256}%/%{255}%&%d;%p1%{255}%&%d%;m,\n"
                  "\tuse=xterm-256color,\n");
  std::string command = "tic -x -o '" + dir.file("terminfo") + "' '" + dir.file("direct.src") + "' 2>/dev/null";
  return std::system(command.c_str()) == 0 ? dir.file("terminfo") : "";
}

// Colours where the terminal has them: the header offers them, the
// Standard's colours are the terminal's own, true colours the nearest it has
// (24-bit where it takes those), an erased window takes the current paper,
// and the terminal's own colours come back at the exit. A terminal without
// colours, -m, -b and -g leave them unoffered.
TEST_F(TerminalPlayers, ColoursAreOfferedWhereTheTerminalHasThem) {
  e2e::TempDir dir;
  const std::string terminfo = direct_colour_terminfo(dir);
  struct colour_case {
    std::string environment, options;
    bool offered;
    const char *upper = "", *red_ink = "", *red_paper = "", *true_colours = "", *kept = "";
    int white = -1;  // the palette's white, for the table of pairs; -1: not read
  } cases[] = {
      {"TERM=xterm-256color", "", true, "\x1b[44m", "\x1b[31m red", "\x1b[41mred", "\x1b[38;5;196m\x1b[48;5;21mTRUE",
       "\x1b[48;5;46mKEPT", 15},
      {"TERM=xterm", "", true, "\x1b[44m", "\x1b[31m red", "\x1b[41mred", "\x1b[31m\x1b[44mTRUE", "\x1b[42mKEPT", 7},
      {"TERMINFO='" + terminfo + "' TERM=velt-direct", "", true, "\x1b[48;2;0;0;238m", "\x1b[38;2;205;0;0m red",
       "\x1b[48;2;205;0;0mred", "\x1b[38;2;255;0;0m\x1b[48;2;0;0;255mTRUE", "\x1b[48;2;0;255;0mKEPT"},
      {"TERM=xterm-mono", "", false},
      {"TERM=xterm-256color", "-m", false},
      {"TERM=xterm-256color", "-b", false},
      {"TERM=xterm-256color", "-g", false},
  };
  for (const colour_case& c : cases) {
    SCOPED_TRACE(c.environment + " " + c.options);
    if (terminfo.empty() && contains(c.environment, "velt-direct")) continue;
    Tmux tmux;
    ASSERT_TRUE(tmux.start("unset VELT_DISPLAY; env " + c.environment + " '" + e2e::velt_binary() + "' " + c.options +
                               " '" + e2e::fixture("terminal_colours.z5") + "'; echo AFTER the game; sleep 60",
                           82, 25));
    ASSERT_TRUE(tmux.wait_for(" end")) << tmux.screen();
    std::vector<std::string> rows = attribute_rows(tmux);
    std::string all;
    for (const std::string& row : rows) all += row + "\n";
    auto row_with = [&rows](const char* text) {
      for (const std::string& row : rows)
        if (contains(row, text)) return row;
      return std::string();
    };
    if (c.offered) {
      EXPECT_TRUE(contains(all, "flags 1 paper 9 ink 2")) << all;
      ASSERT_GE(rows.size(), 3u);
      EXPECT_TRUE(contains(rows[1], c.upper) && contains(rows[2], c.upper)) << all;  // both rows erased in blue
      EXPECT_TRUE(contains(row_with("inks:"), c.red_ink)) << all;
      EXPECT_TRUE(contains(row_with("papers:"), c.red_paper)) << all;
      EXPECT_TRUE(contains(row_with("TRUE"), c.true_colours)) << all;
      EXPECT_TRUE(contains(row_with("TRUE"), c.kept)) << all;  // -2 keeps the ink
      EXPECT_TRUE(contains(row_with("REV"), "\x1b[7m")) << all;
      // Every pair of ink and paper, in the colours asked for (the Standard's
      // 2..9 are the palette's 0..6 and white): 64 of them fit a terminal
      // of 8 colours and 64 pairs.
      for (int ink = 2; ink <= 9 && c.white >= 0; ink++) {
        std::vector<shown_cell> cells = shown_cells(rows, "pairs " + std::to_string(ink) + " ");
        std::vector<shown_cell> xs;
        for (const shown_cell& cell : cells)
          if (cell.ch == "X") xs.push_back(cell);
        ASSERT_EQ(xs.size(), 8u) << all;
        for (int paper = 2; paper <= 9; paper++) {
          auto palette = [&c](int code) { return code == 9 ? c.white : code - 2; };
          EXPECT_EQ(xs[static_cast<std::size_t>(paper - 2)].ink, palette(ink)) << ink << " on " << paper;
          EXPECT_EQ(xs[static_cast<std::size_t>(paper - 2)].paper, palette(paper)) << ink << " on " << paper;
        }
      }
    } else {
      EXPECT_TRUE(contains(all, "flags 0")) << all;
      EXPECT_FALSE(contains(row_with("inks:"), "\x1b[31m")) << all;
      EXPECT_FALSE(contains(row_with("papers:"), "\x1b[41m")) << all;
      EXPECT_FALSE(contains(row_with("TRUE"), "\x1b[38;")) << all;
    }
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("[Hit any key to exit.]")) << tmux.screen();
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("AFTER the game")) << tmux.screen();
    rows = attribute_rows(tmux);
    EXPECT_EQ(row_with("AFTER the game").find('\x1b'), std::string::npos) << row_with("AFTER the game");
  }
}

}  // namespace

namespace {

// The screen fits the terminal: the title bar, the status line, the prompt
// and what is typed are in sight at every size, the cursor after the typed
// text; a larger terminal shows the framed window in its middle.
TEST_F(TerminalPlayers, TheScreenFitsTheTerminalAndALargerOneCentresIt) {
  struct size_case {
    int width, height;
    int left;  // the window's first column (its frame's, when it has one)
  } cases[] = {{80, 24, 0}, {100, 20, 10}, {40, 12, 0}, {132, 50, 25}};
  for (const size_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    Tmux tmux;
    ASSERT_TRUE(tmux.start("unset VELT_DISPLAY; '" + e2e::velt_binary() + "' '" + e2e::fixture("input_parser.z3") + "'",
                           c.width, c.height));
    ASSERT_TRUE(tmux.wait_for("Parser test.")) << tmux.screen();
    tmux.type("xyzzy");
    ASSERT_TRUE(tmux.wait_for(">xyzzy")) << tmux.screen();
    std::vector<std::string> rows = tmux.rows();
    int title = -1, prompt = -1;
    for (std::size_t i = 0; i < rows.size(); i++) {
      if (title < 0 && contains(rows[i], "VELT Interpreter for GEM")) title = static_cast<int>(i);
      if (contains(rows[i], ">xyzzy")) prompt = static_cast<int>(i);
    }
    ASSERT_GE(title, 0) << tmux.screen();
    ASSERT_GT(prompt, title) << tmux.screen();
    EXPECT_TRUE(contains(rows[static_cast<std::size_t>(title + 1)], "Cellar")) << tmux.screen();
    EXPECT_LT(prompt, c.height);
    // Columns as tmux counts them: the line glyphs are one column each.
    std::size_t at = rows[static_cast<std::size_t>(prompt)].find(">xyzzy");
    int column = 0;
    for (std::size_t i = 0; i < at; i++)
      if ((static_cast<unsigned char>(rows[static_cast<std::size_t>(prompt)][i]) & 0xC0) != 0x80) column++;
    EXPECT_EQ(cursor_of(tmux), std::to_string(column + 6) + " " + std::to_string(prompt)) << tmux.screen();
    bool framed = c.width >= 82 && c.height >= 25;
    EXPECT_EQ(contains(rows[static_cast<std::size_t>(title)], "┌"), framed) << tmux.screen();
    EXPECT_EQ(column, c.left + (framed ? 1 : 0)) << tmux.screen();
  }
}

}  // namespace

namespace {

// The file selector's rule joins its frame, and the box stays whole inside a
// terminal made smaller while it is open.
TEST_F(TerminalPlayers, TheFileSelectorStaysWholeAfterAResize) {
  e2e::TempDir dir;
  ASSERT_TRUE(e2e::write_file(dir.file("a.z5"), "x"));
  Tmux tmux;
  ASSERT_TRUE(tmux.start("unset VELT_DISPLAY; cd '" + dir.path() + "'; '" + e2e::velt_binary() + "'; sleep 60", 82, 25));
  ASSERT_TRUE(tmux.wait_for("Choose a file")) << tmux.screen();
  for (int width : {82, 60}) {
    SCOPED_TRACE(width);
    if (width != 82) {
      tmux.run({"resize-window", "-t", "0", "-x", std::to_string(width), "-y", "16"});
      for (int i = 0; i < 50 && !contains(tmux.rows()[0], "Choose a file"); i++) usleep(100000);
    }
    std::vector<std::string> rows = tmux.rows();
    std::size_t top = 0;
    while (top < rows.size() && !contains(rows[top], "Choose a file")) top++;
    ASSERT_LT(top + 3, rows.size()) << tmux.screen();
    const std::string& rule = rows[top + 3];
    EXPECT_TRUE(contains(rule, "├─") && contains(rule, "─┤")) << tmux.screen();
    EXPECT_TRUE(contains(tmux.screen(), "a.z5")) << tmux.screen();
    EXPECT_TRUE(contains(tmux.screen(), "└")) << tmux.screen();
  }
}

}  // namespace
