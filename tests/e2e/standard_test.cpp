// What the Z-Machine Standard promises every story, end to end: memory
// streams, print_table, fonts, styles, sound, extended opcodes, random,
// Flags 2, division by zero, the status line of versions 1 to 3, the window
// opcodes on the terminal, line terminators and timed input.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "runner.h"

using e2e::contains;
using e2e::count_of;
using e2e::RunOptions;
using e2e::RunResult;

namespace {

std::string story(const std::string& stem, int version) { return e2e::fixture(stem + ".z" + std::to_string(version)); }

TEST(StandardPromises, KeptInEveryVersion) {
  for (int version : {3, 4, 5, 8}) {
    // The story file asks for everything Flags 2 can ask for, the transcript
    // bit aside; after the restart it asks again.
    std::string bytes = e2e::read_file(story("standard_promises", version));
    ASSERT_GT(bytes.size(), 0x40u);
    bytes[0x10] = '\xFF';
    bytes[0x11] = '\xFE';
    e2e::TempDir dir;
    ASSERT_TRUE(e2e::write_file(dir.file("asks.z" + std::to_string(version)), bytes));
    RunResult r = e2e::run_velt({dir.file("asks.z" + std::to_string(version))}, "restart\nquit\n");
    const std::string label = "version " + std::to_string(version) + "\n" + r.summary();
    ASSERT_EQ(r.exit_code, 0) << label;
    // Pictures, mouse, sound and menus refused; fixed pitch, redraw, undo and
    // colours as the story left them.
    EXPECT_EQ(count_of(r.out, "flags2 254 86\n"), 2u) << label;
    // ZSCII as printed: 155 (a-umlaut), 163 (left quotes), 170 (e-acute),
    // 223 (inverted question mark), a cursor key code, 179 (A-circumflex).
    EXPECT_EQ(count_of(r.out, "zscii 7: 155 163 170 223 24 179 122\n"), 2u) << label;
    // The three rows of print_table, two bytes skipped after each.
    EXPECT_EQ(contains(r.out, "table 9: 97 98 99 100 101 102 103 104 105\n"), version >= 5) << label;
    // set_font 0, 4, 0, 3, 2, 7, 0, 1, 1: the current font for 0, 0 for the
    // fonts not offered (2, 7), the previous font otherwise (3 is offered).
    EXPECT_EQ(contains(r.out, "fonts 1 1 4 4 0 0 3 3 1\n"), version >= 5) << label;
    EXPECT_EQ(contains(r.out, "extended passed over\n"), version >= 5) << label;
    EXPECT_EQ(contains(r.out, "styles taken\n"), version >= 4) << label;
    // The bell is no character: nothing between the brackets.
    EXPECT_EQ(count_of(r.out, "sound[]\n"), 2u) << label;
    EXPECT_EQ(count_of(r.out, "random reseeded\n"), 2u) << label;
    EXPECT_TRUE(contains(r.out, "Done.")) << label;
  }
}

TEST(StandardFatal, DivisionByZeroEndsThePlayAfterThePendingText) {
  struct Case {
    const char* command;
    bool fatal;
  } cases[] = {{"long", true}, {"large", true}, {"mod", true}, {"fine", false}};
  for (int version : {3, 5}) {
    for (const Case& c : cases) {
      RunResult r = e2e::run_velt({story("standard_fatal", version)}, std::string(c.command) + "\n");
      const std::string label = std::string(c.command) + " in version " + std::to_string(version) + "\n" + r.summary();
      if (!c.fatal) {
        EXPECT_EQ(r.exit_code, 0) << label;
        EXPECT_TRUE(contains(r.out, "pending text went on with 3")) << label;
        continue;
      }
      EXPECT_EQ(r.exit_code, 1) << label;
      EXPECT_TRUE(contains(r.err, "Fatal Error!\nDivision by zero\nPC = 0x")) << label;
      // The text printed before, which was still in the line buffer, is shown.
      EXPECT_TRUE(contains(r.out, "pending text")) << label;
      EXPECT_FALSE(contains(r.out, "went on")) << label;
    }
  }
}

TEST(StandardStatus, DrawnOnlyByShowStatusAndReadAndNeverFatal) {
  RunResult r = e2e::run_velt({story("standard_status", 3)}, "a\nb\nc\n");
  ASSERT_EQ(r.exit_code, 0) << r.summary();
  const std::vector<std::string> lines = e2e::split_lines(r.out);
  std::vector<std::string> status;
  for (const std::string& line : lines)
    if (line.rfind("| ", 0) == 0) status.push_back(line);
  auto row = [](const std::string& room, int score) {
    std::string text(80, ' ');
    text.replace(1, room.size(), room);
    std::string s = " Score: " + std::to_string(score);
    text.replace(49, s.size(), s);
    text.replace(65, 9, " Moves: 0");
    text.erase(text.find_last_not_of(' ') + 1);
    return "| " + text;
  };
  // Each read draws it; objects 200 and 40000 do not exist: no location.
  // The last one is show_status's: the page break after it drew nothing, so
  // the score of 9 set before the thirty lines is not shown.
  const std::vector<std::string> expected = {row("Hall", 5), row("", 6), row("", 7), row("Hall", 8)};
  EXPECT_EQ(status, expected) << r.out;
  EXPECT_TRUE(contains(r.out, "Done.")) << r.out;
}

TEST(StandardInput, TerminatorsEnterAndTheBufferSize) {
  // F1 and Up are the story's terminating characters. Each read: the keys,
  // then what it reports.
  const std::string f1 = "\x1bOP", f2 = "\x1bOQ", up = "\x1b[A", home = "\x1b[H", end = "\x1b[F", del = "\x1b[3~",
                    pgup = "\x1b[5~", pgdn = "\x1b[6~";
  for (int version : {4, 5, 8}) {
    bool late = version >= 5;
    // In version 4 a function key ends nothing: Enter follows each.
    const std::string input = "look\n" + ("go" + f1 + (late ? "" : "\n")) + ("x" + home + "ab\n") + ("n" + f2 + "o\n") +
                              ("up" + up + (late ? "" : "\n")) + ("end" + end + del + pgup + pgdn + "!\n") +
                              "abcdefgh\n";
    RunResult r = e2e::run_velt({story("standard_input", version)}, input);
    const std::string label = "version " + std::to_string(version) + "\n" + r.summary();
    ASSERT_EQ(r.exit_code, 0) << label;
    auto report = [&](int result, const std::string& text) {
      return (late ? "result " + std::to_string(result) + " " : std::string()) + "text \"" + text + "\"\n";
    };
    std::vector<std::string> expected = {
        report(13, "look"),
        report(133, "go"),
        report(13, "abx"),                     // Home moves to the start
        report(13, "no"),                      // F2 is not listed: ignored
        report(129, late ? "up" : "no"),       // version 4: Up recalls the line before
        report(13, "!"),                       // End, Delete, Page Up, Page Down edit
        report(13, late ? "abcde" : "abcd"),   // byte 0 = 5
    };
    std::size_t at = 0;
    for (const std::string& e : expected) {
      std::size_t found = r.out.find(e, at);
      ASSERT_NE(found, std::string::npos) << e << label;
      at = found + e.size();
    }
    EXPECT_TRUE(contains(r.out, "Done.")) << label;
  }
}

TEST(StandardTimed, TheLineIsDrawnAgainAfterTheRoutineAndTheClockRunsOn) {
  RunOptions o;
  o.args = {story("standard_timed", 5)};
  // A: "hellx" before the first time-out (3 tenths); the routine prints a
  // line each time. Then two Backspaces, Home, ">", End, "o": the text typed
  // before the time-outs edits with the rest. B: a key every 0.15 s for
  // 1.8 s against a time-out of half a second.
  o.chunks = {{100, "hellx"}, {1000, "\b\b\x1b[H>\x1b[Fo\n"}};
  for (char c : std::string("abcdefghijkl")) o.chunks.push_back({150, std::string(1, c)});
  o.chunks.push_back({150, "\n"});
  o.hold_open_ms = 500;
  o.time_limit_ms = 30000;
  RunResult r = e2e::run_velt(o);
  ASSERT_EQ(r.exit_code, 0) << r.summary();
  const std::string& out = r.out;
  // The typed text comes again after what the routine printed.
  std::size_t tick = out.find("[tick 1]\n");
  ASSERT_NE(tick, std::string::npos) << out;
  EXPECT_NE(out.find("\nhellx\n", tick), std::string::npos) << out;
  EXPECT_TRUE(contains(out, "A: result 13 text \">helo\", ticks 1+")) << out;
  // The routine ran although no pause between keys was as long as the time-out.
  EXPECT_TRUE(contains(out, "B: result 13 text \"abcdefghijkl\", ticks 2+")) << out;
}

// The terminal in a private tmux server: where the markers of a case stand.
class StandardScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (e2e::Tmux::path().empty()) GTEST_SKIP() << "tmux is not installed (sh scripts/setup.sh installs it)";
  }
};

// Row and column (counted from 1, inside the window's frame) of the first
// place where text stands on the screen, or {0, 0}.
std::pair<int, int> place_of(const std::vector<std::string>& rows, const std::string& text) {
  const std::string border = "\xe2\x94\x82";  // the frame's left side
  for (std::size_t r = 1; r < rows.size(); r++) {
    std::string row = rows[r];
    if (row.rfind(border, 0) == 0) row.erase(0, border.size());
    std::size_t at = row.find(text);
    if (at != std::string::npos) return {static_cast<int>(r), static_cast<int>(at) + 1};
  }
  return {0, 0};
}

TEST_F(StandardScreen, EraseWindowAndSetCursorPutTheCursorsWhereTheStandardSays) {
  using place = std::pair<int, int>;
  const place gone = {0, 0};
  struct Case {
    int version;
    char key;
    std::vector<std::pair<std::string, place>> marks;
  } cases[] = {
      // -1 unsplits and clears: the lower window's home is the screen's top
      // left in versions 5 and 8, its bottom left in version 4.
      {5, 'a', {{"#A", {1, 1}}, {"UPPER", gone}, {"lower text", gone}}},
      {4, 'a', {{"#A", {22, 1}}, {"UPPER", gone}}},
      // -2 clears without unsplitting: the upper cursor at its top left, the
      // lower one at its home below the upper window.
      {5, 'b', {{"#B", {1, 1}}, {"#b", {4, 1}}, {"UPPER", gone}}},
      {4, 'b', {{"#B", {1, 1}}, {"#b", {22, 1}}}},
      // 0 clears the lower window only; its home lies below the upper window.
      {8, 'c', {{"#C", {4, 1}}, {"UPPER", {1, 1}}, {"lower text", gone}}},
      {4, 'c', {{"#C", {22, 1}}, {"UPPER", {1, 1}}}},
      // 1 clears the upper window; its cursor goes to row 1, column 1, the
      // lower one stays.
      {5, 'd', {{"#D", {1, 1}}, {"#d", {5, 1}}, {"UPPER", gone}, {"lower text", {4, 1}}}},
      // set_cursor in the upper window after buffer_mode 1 and 0.
      {5, 'e', {{"#E", {2, 10}}, {"#F", {3, 20}}}},
      {4, 'e', {{"#E", {2, 10}}, {"#F", {3, 20}}}},
  };
  for (const Case& c : cases) {
    e2e::Tmux tmux;
    ASSERT_TRUE(tmux.start("unset VELT_DISPLAY; '" + e2e::velt_binary() + "' '" + story("standard_screen", c.version) +
                               "'; sleep 60",
                           100, 30));
    ASSERT_TRUE(tmux.wait_for("lower text")) << tmux.screen();
    tmux.run({"send-keys", "-t", "0", "-l", std::string(1, c.key)});
    // The last marker of the case is the one drawn last.
    const std::string last = c.key == 'b' ? "#b" : c.key == 'd' ? "#d" : c.key == 'e' ? "#F" : "#" + std::string(1, static_cast<char>(c.key - 32));
    bool shown = false;
    for (int i = 0; i < 50 && !shown; i++) {
      shown = place_of(tmux.rows(), last) != gone && !(c.key == 'a' && place_of(tmux.rows(), "UPPER") != gone);
      if (!shown) usleep(100000);
    }
    const std::vector<std::string> rows = tmux.rows();
    const std::string label = std::string("version ") + std::to_string(c.version) + ", case " + c.key + "\n" +
                              tmux.screen();
    for (const auto& [text, where] : c.marks) {
      if (where == gone) {
        EXPECT_EQ(place_of(rows, text), gone) << text << " stays\n" << label;
      } else {
        EXPECT_EQ(place_of(rows, text), where) << text << "\n" << label;
      }
    }
  }
}

TEST_F(StandardScreen, AFatalErrorShowsThePendingTextOnTheTerminalFirst) {
  // After the typed line the screen is drawn only at the next key wait; the
  // text printed since must still stand above the alert.
  for (int version : {3, 5}) {
    e2e::Tmux tmux;
    ASSERT_TRUE(tmux.start("unset VELT_DISPLAY; '" + e2e::velt_binary() + "' '" + story("standard_fatal", version) +
                               "'; sleep 60",
                           100, 30));
    ASSERT_TRUE(tmux.wait_for("Case?")) << tmux.screen();
    tmux.run({"send-keys", "-t", "0", "-l", "long"});
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("Division by zero")) << tmux.screen();
    EXPECT_TRUE(contains(tmux.screen(), "pending text")) << "version " << version << "\n" << tmux.screen();
  }
}

TEST_F(StandardScreen, SoundEffectRingsTheBellAndDrawsNothing) {
  // The promises story rings the bell with sound_effect; the screen story
  // never does (the control).
  struct Case {
    std::string story, shown;
    const char* bell;
  } cases[] = {{story("standard_promises", 5), "sound[]", "1"}, {story("standard_screen", 5), "lower text", "0"}};
  for (const Case& c : cases) {
    e2e::Tmux tmux;
    ASSERT_TRUE(tmux.start("unset VELT_DISPLAY; '" + e2e::velt_binary() + "' '" + c.story + "'; sleep 60", 100, 30));
    ASSERT_TRUE(tmux.wait_for(c.shown)) << tmux.screen();
    usleep(200000);
    EXPECT_FALSE(contains(tmux.screen(), "\xe2\x80\xa2")) << "no bullet drawn for the bell\n" << tmux.screen();
    EXPECT_EQ(tmux.run({"display-message", "-p", "-t", "0", "#{window_bell_flag}"}).out, std::string(c.bell) + "\n")
        << c.story;
  }
}

}  // namespace
