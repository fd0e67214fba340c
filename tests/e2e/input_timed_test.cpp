// Timed input played headless: the keys come in timed chunks through a pipe
// that stays open, so that time-outs expire while no key is waiting.
#include <gtest/gtest.h>

#include <string>

#include "runner.h"

namespace {

bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

TEST(TimedInput, InterruptRoutinesDecideWhetherInputGoesOn) {
  // The story's time-outs are 3 tenths (5 ticks, about 0.27 s). Delays are
  // counted from the previous chunk.
  e2e::RunOptions o;
  o.args = {e2e::fixture("input_timed.z5")};
  o.chunks = {
      // A: nothing typed; the routine ends the read at its third time-out.
      // B: "hel", a pause of several time-outs, then the rest of the line.
      {2000, "hel"},
      {1000, "lo\n"},
      // C: nothing; the routine ends read_char at its second time-out.
      // D: a key after some time-outs whose routine lets the wait go on.
      {1500, "x"},
      // E needs no key. F: a time-out without a routine.
      {800, "ok\n"},
      // G: the story has put "LOOK " in the buffer.
      {400, "North\n"},
      {400, "Hello World\n"},
  };
  o.hold_open_ms = 500;
  o.time_limit_ms = 30000;
  auto r = e2e::run_velt(o);
  ASSERT_FALSE(r.timed_out) << r.summary();
  EXPECT_EQ(r.exit_code, 0) << r.summary();
  const std::string& out = r.out;

  EXPECT_TRUE(has(out, "A: result 0, ticks 3, length 0")) << out;
  // What was typed before the time-outs is kept and the line is delivered whole.
  EXPECT_TRUE(has(out, "B> hello\n")) << out;
  EXPECT_TRUE(has(out, "B: result 13, text \"hello\", words 1, ticks 2+")) << out;
  EXPECT_TRUE(has(out, "C: key 0, ticks 2")) << out;
  EXPECT_TRUE(has(out, "D: key 120, ticks 1+")) << out;
  EXPECT_TRUE(has(out, "E: key 0")) << out;
  EXPECT_TRUE(has(out, "F: result 13, text \"ok\"")) << out;
  // Text placed by the story stays as it was; the typed rest is lower-cased,
  // and the tokeniser sees both.
  EXPECT_TRUE(has(out, "G> LOOK North\n")) << out;
  EXPECT_TRUE(has(out, "G: result 13, text \"LOOK north\", words 2, second north")) << out;
  EXPECT_TRUE(has(out, "H: result 13, text \"hello world\"")) << out;
  EXPECT_TRUE(has(out, "Done.")) << out;
  // Three time-outs of about 0.27 s each passed before the first key came.
  EXPECT_GE(r.elapsed_ms, 800) << r.summary();
}

TEST(TimedInput, EndOfInputDuringATimedReadEndsTheProgram) {
  // Input ends while the first timed read runs: the program ends at once,
  // with status 0 (the script simply stopped).
  e2e::RunOptions o;
  o.args = {e2e::fixture("input_timed.z5")};
  o.input = "";
  o.time_limit_ms = 10000;
  auto r = e2e::run_velt(o);
  ASSERT_FALSE(r.timed_out) << r.summary();
  EXPECT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_TRUE(has(r.out, "A> ")) << r.out;
  EXPECT_FALSE(has(r.out, "A: result")) << r.out;
}

}  // namespace
