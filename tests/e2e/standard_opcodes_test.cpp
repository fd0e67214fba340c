// What revisions 1.0 and 1.1 of the Standard add, played: get_cursor, the
// Unicode opcodes, set_true_colour and the header, headless and in a
// terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "runner.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class StandardOpcodes : public ::testing::TestWithParam<int> {};

TEST_P(StandardOpcodes, EveryCheckPassesHeadless) {
  const int v = GetParam();
  e2e::RunResult r = e2e::run_velt({e2e::fixture("standard_opcodes.z" + std::to_string(v))}, "\n");
  EXPECT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_THAT(r.out, Not(HasSubstr("FAIL"))) << r.out;
  EXPECT_THAT(r.out, HasSubstr(v == 4 ? "checks 26 failures 0\n" : "checks 36 failures 0\n")) << r.out;
  if (v >= 5) {
    EXPECT_THAT(r.out, HasSubstr("unicode [☺é]\n"));
    EXPECT_THAT(r.out, HasSubstr("true colours taken\n"));
  }
  EXPECT_TRUE(r.err.empty()) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Versions, StandardOpcodes, ::testing::Values(4, 5, 8));

// The cursor checks go through the terminal back end the same way.
TEST(StandardOpcodesTerminal, EveryCheckPasses) {
  if (e2e::Tmux::path().empty()) GTEST_SKIP() << "tmux is not installed (sh scripts/setup.sh installs it)";
  e2e::Tmux tmux;
  ASSERT_TRUE(tmux.start("unset VELT_DISPLAY; exec '" + e2e::velt_binary() + "' '" +
                             e2e::fixture("standard_opcodes.z5") + "'",
                         100, 30));
  ASSERT_TRUE(tmux.wait_for("[Hit any key to exit.]")) << tmux.screen();
  std::string screen = tmux.screen();
  EXPECT_THAT(screen, HasSubstr("checks 36 failures 0")) << screen;
  EXPECT_THAT(screen, HasSubstr("unicode [☺é]")) << screen;
  tmux.keys("Enter");
}

}  // namespace
