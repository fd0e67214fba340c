// A story that never ends by itself still ends when the player wants: at the
// end of headless input, and at Ctrl+Q while input stays open, at its next
// key wait, whether that is a line, a key or a timed wait that the story's
// routine keeps going.
#include <gtest/gtest.h>

#include <string>

#include "runner.h"

namespace {

struct LoopCase {
  const char* story;
  const char* input;
};

TEST(RegressLoop, EndOfInputEndsAStoryThatReadsForEver) {
  const LoopCase cases[] = {
      {"regress_loop.z3", ""},
      {"regress_loop.z3", "look\nlook\nagain\n"},
      {"regress_loop.z5", ""},
      // Lines and keys for a few turns: every kind of wait meets the end.
      {"regress_loop.z5", "look\nab"},
      {"regress_loop.z5", "look\nabc"},
      {"regress_loop.z5", "look\nabcline\nmore\n"},
  };
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(std::string(c.story) + " input \"" + c.input + "\"");
    e2e::RunOptions options;
    options.args = {e2e::fixture(c.story)};
    options.input = c.input;
    options.time_limit_ms = 10000;
    e2e::RunResult r = e2e::run_velt(options);
    EXPECT_FALSE(r.timed_out) << r.summary();
    EXPECT_EQ(r.exit_code, 0) << r.summary();  // the end of input is no failure
    EXPECT_NE(r.out.find("Looping."), std::string::npos) << r.summary();
  }
}

TEST(RegressLoop, CtrlQEndsItWhileInputStaysOpen) {
  // Ctrl+Q arrives at a line, at a key, and at each timed wait in turn, and
  // one more key answers "[Hit any key to exit.]"; the pipe would stay open
  // for ten more seconds.
  const LoopCase cases[] = {
      {"regress_loop.z3", "look\n\x11"},
      {"regress_loop.z5", "look\n\x11"},
      {"regress_loop.z5", "look\na\x11"},
      {"regress_loop.z5", "look\nab\x11"},
  };
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(std::string(c.story) + " input \"" + c.input + "\"");
    e2e::RunOptions options;
    options.args = {e2e::fixture(c.story)};
    std::string input = c.input;
    std::size_t split = input.size() - 1;
    // The last key comes after a pause, when the story is already waiting.
    options.chunks = {{0, input.substr(0, split)}, {700, input.substr(split)}, {300, "x"}};
    options.hold_open_ms = 10000;
    options.time_limit_ms = 8000;
    e2e::RunResult r = e2e::run_velt(options);
    EXPECT_FALSE(r.timed_out) << r.summary();
    EXPECT_EQ(r.exit_code, 1) << r.summary();
    EXPECT_LT(r.elapsed_ms, 6000 * e2e::time_scale()) << r.summary();
    EXPECT_NE(r.out.find("[Hit any key to exit.]"), std::string::npos) << r.summary();
  }
}

}  // namespace
