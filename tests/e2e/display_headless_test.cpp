// The headless display end to end: keys from standard input, the end of
// input, the file selector reading a line, the alert on standard error.
#include <gtest/gtest.h>

#include <string>

#include "runner.h"

using e2e::contains;
using e2e::count_of;

namespace {

TEST(DisplayHeadless, MissingStoryWritesThePathAndTheAlertLines) {
  e2e::TempDir dir;
  e2e::RunOptions o;
  o.args = {"nosuch"};
  o.cwd = dir.path();
  e2e::RunResult r = e2e::run_velt(o);
  EXPECT_EQ(r.exit_code, 1) << r.summary();
  EXPECT_EQ(r.out, "nosuch.exe \n") << r.summary();
  EXPECT_EQ(r.err,
            "Fatal Error!\nopen_story(): Game file not found\nPC = 0x00000000\n"
            "velt: cannot open 'nosuch': No such file or directory\n")
      << r.summary();
}

TEST(DisplayHeadless, TheEndOfInputEndsThePlayPromptly) {
  for (const char* input : {"", "look\n", "look"}) {
    e2e::RunResult r = e2e::run_velt({e2e::fixture("input_parser.z3")}, input);
    EXPECT_EQ(r.exit_code, 0) << r.summary();  // a script that simply stops is no failure
    EXPECT_FALSE(r.timed_out) << r.summary();
    EXPECT_LT(r.elapsed_ms, 5000) << r.summary();
    // The prompt that was waiting is ended before the exit prompt; the output
    // ends with a line end.
    EXPECT_TRUE(contains(r.out, ">\n[Hit any key to exit.]\n")) << r.summary();
    EXPECT_EQ(r.out.back(), '\n');
  }
}

TEST(DisplayHeadless, TerminalKeySequencesReachTheLineEditor) {
  // Up recalls the last line; Left, Delete and Home edit it; CR LF is one Enter.
  e2e::RunResult r = e2e::run_velt({e2e::fixture("input_parser.z3")},
                                   "look\r\n\x1b[A\r\n\x1b[A\x1b[D\x1b[D\x1b[3~\x1b[H\x1bOF\n");
  EXPECT_EQ(count_of(r.out, ">look\n"), 2u) << r.summary();
  EXPECT_TRUE(contains(r.out, ">lok\n")) << r.summary();
  EXPECT_EQ(count_of(r.out, "A damp cellar."), 2u) << r.summary();
}

TEST(DisplayHeadless, StatusLineIsWrittenBeforeThePromptWhenItChanges) {
  e2e::RunResult r = e2e::run_velt({e2e::fixture("input_parser.z3")}, "look\n");
  std::size_t status = r.out.find("|  Cellar");
  std::size_t prompt = r.out.find(">look");
  ASSERT_NE(status, std::string::npos) << r.summary();
  ASSERT_NE(prompt, std::string::npos) << r.summary();
  EXPECT_LT(status, prompt);
  EXPECT_TRUE(contains(r.out, "Moves: 0\n>look\n")) << r.summary();
  EXPECT_TRUE(contains(r.out, "Moves: 1\n>\n")) << r.summary();
}

}  // namespace
