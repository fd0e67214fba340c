// VELT driven by a script: key requests that take their line, file questions
// and answers on standard output, names taken from the current directory,
// the exit status of each way out, and the inputs a script may get wrong
// (a closed standard stream, a bad GEMVELT.CFG line, huge screen sizes).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner.h"

using e2e::contains;
using e2e::count_of;
using e2e::Chunk;
using e2e::RunOptions;
using e2e::RunResult;

namespace {

// A run in a scratch directory, with no GEMVELT.CFG along PATH.
RunOptions in_dir(const e2e::TempDir& dir, std::vector<std::string> args, std::string input = "") {
  RunOptions o;
  o.cwd = dir.path();
  o.args = std::move(args);
  o.input = std::move(input);
  o.env = {{"PATH", dir.file("bin")}};
  o.time_limit_ms = 10000;
  return o;
}

// A key request takes the next key and the line end right after it, so each
// script line answers one request and the next command arrives whole.
TEST(Scripts, AKeyRequestTakesItsLine) {
  const std::string story = e2e::fixture("sidefiles_play.z5");
  struct Case {
    std::string input;
    std::string key;  // what the story reports for the key
  };
  const std::vector<Case> cases = {
      {"key\nx\nlook\nquit\n", "Key 120."},
      {"key\r\nx\r\nlook\r\nquit\r\n", "Key 120."},  // CR LF line ends
      {"key\n\nlook\nquit\n", "Key 13."},             // an empty line is Enter
      {"key\n\x1b[A\nlook\nquit\n", "Key 129."},      // an arrow is one key
      {"key\n\x1bOP\nlook\nquit\n", "Key 133."},      // so is F1
      {"key\nxlook\nquit\n", "Key 120."},             // no line end after the key: nothing more goes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    e2e::TempDir dir;
    RunResult r = e2e::run_velt(in_dir(dir, {story}, c.input));
    EXPECT_EQ(r.exit_code, 0) << r.summary();
    EXPECT_TRUE(contains(r.out, "Press a key: " + c.key + "\n")) << r.summary();
    EXPECT_TRUE(contains(r.out, ">look\nA bare test room.")) << r.summary();
    EXPECT_FALSE(contains(r.out, "Unknown.")) << r.summary();  // no empty or cut command
    EXPECT_TRUE(contains(r.out, "Bye.")) << r.summary();
  }
}

// A key that arrives without its line end is taken at once; the line end
// that follows later still goes with it.
TEST(Scripts, AKeyWithoutItsLineEndIsTakenAtOnce) {
  e2e::TempDir dir;
  RunOptions o = in_dir(dir, {e2e::fixture("sidefiles_play.z5")});
  o.chunks = {{0, "key\n"}, {300, "x"}, {600, "\nlook\nquit\n"}};
  RunResult r = e2e::run_velt(o);
  EXPECT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_TRUE(contains(r.out, "Press a key: Key 120.\n")) << r.summary();
  EXPECT_TRUE(contains(r.out, ">look\nA bare test room.")) << r.summary();
  EXPECT_FALSE(contains(r.out, "Unknown.")) << r.summary();
}

// A save over an existing file, from a script: the file question, the name
// given and the Y/N answer appear as a reader of the screen would see them;
// the name is taken from the current directory, not the story's; the line
// "y" answers the question and leaves no empty command behind.
TEST(Scripts, ASaveOverAnExistingFile) {
  e2e::TempDir dir;
  const std::string story = e2e::fixture("save_game.z5");
  const std::string proposal = story.substr(0, story.size() - 3) + ".sav";
  RunResult first = e2e::run_velt(in_dir(dir, {story}, "top\ngame.sav\nquit\n"));
  ASSERT_EQ(first.exit_code, 0) << first.summary();
  EXPECT_TRUE(contains(first.out, ">top\nFile name [" + proposal + "]: game.sav\ntop save result 1\n")) << first.summary();
  ASSERT_TRUE(e2e::file_exists(dir.file("game.sav"))) << "the save lands in the current directory";
  const std::string original = e2e::read_file(dir.file("game.sav"));

  RunResult again = e2e::run_velt(in_dir(dir, {story}, "scramble\ntop\ngame.sav\ny\nmemory\nquit\n"));
  EXPECT_EQ(again.exit_code, 0) << again.summary();
  EXPECT_TRUE(contains(again.out, "File name [" + proposal + "]: game.sav\nOverwrite existing file? (Y/N) Y\n"
                                  "top save result 1\n"))
      << again.summary();
  EXPECT_TRUE(contains(again.out, ">memory\nmemory 11 ")) << again.summary();
  EXPECT_FALSE(contains(again.out, "Unknown.")) << again.summary();
  EXPECT_NE(e2e::read_file(dir.file("game.sav")), original);

  // "no" refuses; an empty line cancels the question for a name.
  RunResult refused = e2e::run_velt(in_dir(dir, {story}, "top\ngame.sav\nno\ntop\n\nquit\n"));
  EXPECT_EQ(refused.exit_code, 0) << refused.summary();
  EXPECT_TRUE(contains(refused.out, "Overwrite existing file? (Y/N) N\ntop save result 0\n")) << refused.summary();
  EXPECT_TRUE(contains(refused.out, "File name [" + proposal + "]: \ntop save result 0\n")) << refused.summary();
  EXPECT_FALSE(contains(refused.out, "Unknown.")) << refused.summary();
}

// An answer to the file question far longer than any name is read in time
// proportional to its length (each byte was once searched again for the line
// end at every new byte: minutes for this one) and refused with a message;
// the command after it arrives whole.
TEST(Scripts, AHugeAnswerToTheFileQuestionIsReadOnce) {
  e2e::TempDir dir;
  RunOptions o = in_dir(dir, {e2e::fixture("save_game.z5")}, "top\n" + std::string(300000, 'n') + "\nmemory\nquit\n");
  o.time_limit_ms = 5000;
  RunResult r = e2e::run_velt(o);
  EXPECT_FALSE(r.timed_out) << r.summary();
  EXPECT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_TRUE(contains(r.out, std::string(300000, 'n') + "\nFile name is too long\ntop save result 0\n")) << r.summary();
  EXPECT_TRUE(contains(r.out, ">memory\nmemory ")) << r.summary();
  EXPECT_TRUE(contains(r.out, "Bye.")) << r.summary();
}

// Every way out and its status: 0 when the story ended or the script did,
// 1 after a fatal error or Ctrl+Q, 2 for a usage error.
TEST(Scripts, ExitStatuses) {
  const std::string story = e2e::fixture("sidefiles_play.z5");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    int status;
  };
  const std::vector<Case> cases = {
      {"the story ends", {story}, "quit\n", 0},
      {"input ends at a line", {story}, "look\n", 0},
      {"input ends at a key", {story}, "key\n", 0},
      {"input ends in a line", {story}, "loo", 0},
      {"Ctrl+Q at a line", {story}, "look\n\x11look\nquit\n", 1},
      {"Ctrl+Q in a line", {story}, "lo\x11ok\nquit\n", 1},
      {"Ctrl+Q at a key", {story}, "key\n\x11\nquit\n", 1},
      {"a fatal error", {"nosuch.z5"}, "", 1},
      {"a usage error", {"-q", story}, "quit\n", 2},
      {"information", {"-v"}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::TempDir dir;
    RunResult r = e2e::run_velt(in_dir(dir, c.args, c.input));
    EXPECT_FALSE(r.timed_out) << r.summary();
    EXPECT_EQ(r.exit_code, c.status) << r.summary();
  }
  // Ctrl+Q ends at once: the command after it never runs.
  e2e::TempDir dir;
  RunResult q = e2e::run_velt(in_dir(dir, {story}, "look\n\x11look\nquit\n"));
  EXPECT_EQ(count_of(q.out, "A bare test room."), 1u) << q.summary();
  EXPECT_FALSE(contains(q.out, "Bye.")) << q.summary();
}

// A closed standard input is the end of input: no story byte is ever read
// as a key. A closed standard output or error loses that output, nothing
// else.
TEST(Scripts, ClosedStandardStreams) {
  // A story larger than what is kept resident: its pages are read from the
  // file while the game runs, so a story file opened as descriptor 0 would
  // be typed at the prompt.
  const std::string story = e2e::demo_story();
  for (const char* redirection : {"<&-", ">&-", "2>&-", "<&- >&- 2>&-"}) {
    SCOPED_TRACE(redirection);
    RunOptions o;
    o.args = {"-c", std::string("exec \"$0\" \"$1\" ") + redirection, e2e::velt_binary(), story};
    o.time_limit_ms = 10000;
    RunResult r = e2e::run_program("/bin/sh", o);
    EXPECT_FALSE(r.timed_out) << r.summary();
    EXPECT_EQ(r.exit_code, 0) << r.summary();
    if (std::string(redirection) == "<&-") {
      EXPECT_TRUE(contains(r.out, "TIDEWATCH")) << r.summary();
      EXPECT_EQ(count_of(r.out, "\n>"), 1u) << r.summary();  // one prompt, and the input ends there
      EXPECT_TRUE(contains(r.out, "\n>\n[Hit any key to exit.]\n")) << r.summary();
    }
  }
  // A fatal error with standard input closed still reports and ends with 1.
  RunOptions missing;
  missing.args = {"-c", "exec \"$0\" nosuch.z5 <&-", e2e::velt_binary()};
  RunResult r = e2e::run_program("/bin/sh", missing);
  EXPECT_EQ(r.exit_code, 1) << r.summary();
  EXPECT_TRUE(contains(r.err, "open_story(): Game file not found")) << r.summary();
}

// Story text that cannot be written (here a full device) is not lost without
// a word: the program says so once on standard error and ends with 1, while
// the story still waits for its commands.
TEST(Scripts, OutputThatCannotBeWrittenEndsWithOne) {
  RunOptions o;
  o.args = {"-c", "exec \"$0\" \"$1\" > /dev/full", e2e::velt_binary(), e2e::fixture("sidefiles_play.z5")};
  o.input = "look\nwide\nquit\n";
  o.time_limit_ms = 10000;
  RunResult r = e2e::run_program("/bin/sh", o);
  EXPECT_FALSE(r.timed_out) << r.summary();
  EXPECT_EQ(r.exit_code, 1) << r.summary();
  EXPECT_EQ(r.err, "velt: cannot write to standard output: No space left on device\n") << r.summary();
}

// A GEMVELT.CFG line with an out-of-range value is named, left out, and the
// story starts once; with input that never ends, a loop would hit the limit.
TEST(Scripts, AnOutOfRangeConfigurationLineIsNamedAndTheStoryStarts) {
  e2e::TempDir dir;
  ASSERT_TRUE(e2e::write_file(dir.file("GEMVELT.CFG"), "s2\ns9\nc70000\nl-4\n"));
  RunOptions o = in_dir(dir, {e2e::fixture("sidefiles_play.z5")});
  std::string endless;
  for (int i = 0; i < 200; i++) endless += "look\n";
  o.chunks = {{0, endless}, {200, "wide\nquit\n"}};
  o.hold_open_ms = 2000;
  RunResult r = e2e::run_velt(o);
  EXPECT_FALSE(r.timed_out) << r.summary();
  EXPECT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_EQ(count_of(r.out, "GEMVELT.CFG line 2: strictness level outside 0 to 3, ignored: s9\n"), 1u) << r.summary();
  EXPECT_EQ(count_of(r.out, "Side files test."), 1u) << r.summary();
  // c70000 is 80 columns, not the 4464 & 0xFFFF of a 16-bit wrap.
  EXPECT_TRUE(contains(r.out, "\nThis line of the test story is rather long and has to wrap.\n")) << r.summary();
  EXPECT_TRUE(contains(r.out, "Bye.")) << r.summary();
}

// Huge and negative sizes are the largest or smallest screen, never a
// wrapped 16-bit value; margins too large leave a column and a line.
TEST(Scripts, HugeAndNegativeScreenSizes) {
  const std::string story = e2e::fixture("sidefiles_play.z5");
  const std::string whole = "\nThis line of the test story is rather long and has to wrap.\n";
  struct Case {
    std::vector<std::string> options;
    bool one_line;  // the 58-character line fits
  };
  const std::vector<Case> cases = {
      {{"-c", "65576"}, true},            // 40 columns after a wrap
      {{"-c", "99999999999999"}, true},
      {{"-c", "-65496"}, false},           // 40 after a wrap; 1 column now
      {{"-l", "65539", "-c", "200"}, true},  // 3 rows after a wrap
      {{"-l", "-3"}, true},
      {{"-t", "99999", "-l", "5"}, true},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const auto& a : c.options) label += a + " ";
    SCOPED_TRACE(label);
    e2e::TempDir dir;
    std::vector<std::string> args = c.options;
    args.push_back(story);
    RunResult r = e2e::run_velt(in_dir(dir, args, "wide\nquit\n"));
    EXPECT_FALSE(r.timed_out) << r.summary();
    EXPECT_EQ(r.exit_code, 0) << r.summary();
    EXPECT_EQ(contains(r.out, whole), c.one_line) << r.summary();
    if (!c.one_line) {
      // One column: every row holds one character.
      for (const std::string& line : e2e::split_lines(r.out)) {
        if (line.rfind("[Hit", 0) != 0 && line.rfind("| ", 0) != 0) {
          EXPECT_LE(line.size(), 1u) << line;
        }
      }
    }
  }

  // A right margin past the screen leaves text three columns and the typed
  // line one: the story still reads its commands (cut to one letter).
  e2e::TempDir dir;
  RunResult wide = e2e::run_velt(in_dir(dir, {"-r", "70000", story}, "look\n"));
  EXPECT_FALSE(wide.timed_out) << wide.summary();
  EXPECT_EQ(wide.exit_code, 0) << wide.summary();
  EXPECT_TRUE(contains(wide.out, "\n>l\nUnk\nnow\nn.\n")) << wide.summary();
}

}  // namespace
