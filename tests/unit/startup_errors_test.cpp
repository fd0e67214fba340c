// The fatal-error alert and the strict-mode levels that need no output
// routing (the printed warnings are checked end to end).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "startup/dispatch.h"
#include "machine/errors.h"
#include "startup/options.h"

namespace {

// Keep the host away from the terminal while the tests run.
[[maybe_unused]] const int headless_display = setenv("VELT_DISPLAY", "headless", 1);

TEST(FatalError, AlertShowsMessageAndProgramCounterThenExitsWithStatus1) {
  // Headless, the alert's three lines go to standard error.
  pc = 0x1A2B3C;
  EXPECT_EXIT(fatal_error("read_page(): Could not read from the game file!"),
              ::testing::ExitedWithCode(1),
              "Fatal Error!\nread_page\\(\\): Could not read from the game file!\nPC = 0x001A2B3C\n");
  pc = 0;
  EXPECT_EXIT(fatal_error("Wrong game or version"), ::testing::ExitedWithCode(1),
              "Fatal Error!\nWrong game or version\nPC = 0x00000000\n");
  // A message with a line feed and a tab is passed on as it is.
  pc = 0xFFFFFFFF;
  EXPECT_EXIT(fatal_error("read_code_byte(): read from non-existant page!\n\t(Your dynamic memory usage "
                          "_may_ be over 64k in size!)"),
              ::testing::ExitedWithCode(1), "non-existant page!\n\t\\(Your dynamic.*PC = 0xFFFFFFFF");
}

TEST(StrictReport, LevelThreeIsFatalWithBothProgramCounterNotations) {
  strictz_mode = 3;
  pc = 0xBEEF5;
  EXPECT_EXIT(strictz_report(6, "@get_prop called with object 0"), ::testing::ExitedWithCode(1),
              "Fatal Error!\nSTRICTZ: @get_prop called with object 0 \\(PC = beef5\\)\nPC = 0x000BEEF5\n");
  // Numbers outside 1..17 are ignored even at level 3.
  std::uint16_t before[18];
  std::memcpy(before, strictz_counts, sizeof before);
  strictz_report(0, "never");
  strictz_report(18, "never");
  strictz_report(-1, "never");
  EXPECT_EQ(std::memcmp(before, strictz_counts, sizeof before), 0);
  strictz_mode = 0;
}

TEST(StrictReport, LevelZeroCountsEachNumberSilently) {
  strictz_mode = 0;
  std::memset(strictz_counts, 0, sizeof strictz_counts);
  ::testing::internal::CaptureStdout();
  strictz_report(15, "@div attempted with a divisor of zero.  Result set to 32767 (0x7fff).");
  strictz_report(15, "@mod attempted with a divisor of zero.  Result set to 0.");
  strictz_report(1, "@jin called with object 0");
  strictz_report(16, "@set_cursor called outside the status window!");
  strictz_report(17, "@save called with a file name that is not a plain file name");
  strictz_report(0, "ignored");
  strictz_report(18, "ignored");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(strictz_counts[15], 2);
  EXPECT_EQ(strictz_counts[1], 1);
  EXPECT_EQ(strictz_counts[16], 1);
  EXPECT_EQ(strictz_counts[17], 1);
  EXPECT_EQ(strictz_counts[0], 0);
  for (int n = 2; n <= 14; ++n) EXPECT_EQ(strictz_counts[n], 0) << n;
}

}  // namespace
