// Undo of many levels, played headless: how many levels are kept (-u, the
// configuration line u), each undo going back one and using it up, and undo
// turned off.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner.h"

using ::testing::HasSubstr;

namespace {

std::string repeat(const std::string& line, int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += line;
  return s;
}

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

struct UndoCase {
  const char* name;
  std::vector<std::string> options;
  const char* config;  // GEMVELT.CFG in the working directory, or nullptr
  int turns, undos;
  int kept;            // levels that come back: turns - kept .. turns - 1
};

class SaveUndoLevels : public ::testing::TestWithParam<int> {};

// Each undo goes back one level, newest first, as many as are kept; then
// restore_undo gives 0 and the game stays where it is.
TEST_P(SaveUndoLevels, EachUndoGoesBackOneLevelAsManyAsAreKept) {
  const UndoCase cases[] = {
      {"the default, 100", {}, nullptr, 105, 102, 100},
      {"-u 3", {"-u", "3"}, nullptr, 5, 5, 3},
      {"-u1", {"-u1"}, nullptr, 3, 2, 1},
      {"more than 100 asked", {"-u", "1000"}, nullptr, 105, 102, 100},
      {"the configuration line", {}, "u2\n", 4, 4, 2},
      {"the option over the configuration line", {"-u", "4"}, "u2\n", 6, 6, 4},
  };
  const int version = GetParam();
  for (const UndoCase& c : cases) {
    e2e::TempDir dir;
    if (c.config) {
      ASSERT_TRUE(e2e::write_file(dir.file("GEMVELT.CFG"), c.config));
    }
    e2e::RunOptions o;
    o.args = c.options;
    o.args.push_back(e2e::fixture("save_undo.z" + std::to_string(version)));
    o.cwd = dir.path();
    o.input = repeat("turn\n", c.turns) + repeat("undo\n", c.undos) + "check\nquit\n";
    e2e::RunResult r = e2e::run_velt(o);
    EXPECT_EQ(r.exit_code, 0) << c.name << "\n" << r.summary();
    EXPECT_EQ(count(r.out, "save_undo 1\n"), c.turns) << c.name;
    EXPECT_EQ(count(r.out, "undone to turn "), c.kept) << c.name;
    // Newest first: the last undo that works is back at turn - kept.
    std::string order;
    for (int t = c.turns - 1; t >= c.turns - c.kept; t--) order += "undone to turn " + std::to_string(t) + "\n\n>undo\n";
    EXPECT_THAT(r.out, HasSubstr(order)) << c.name;
    EXPECT_EQ(count(r.out, "restore_undo 0\n"), c.undos - c.kept) << c.name;
    EXPECT_THAT(r.out, HasSubstr("memory matches turn " + std::to_string(c.turns - c.kept) + "\n")) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, SaveUndoLevels, ::testing::Values(5, 8));

// Undoing, playing on and undoing again: the new turn's state is the one
// taken back, then the older ones.
TEST(SaveUndo, PlayingOnAfterAnUndo) {
  e2e::RunResult r = e2e::run_velt({e2e::fixture("save_undo.z5")},
                                   "turn\nturn\nundo\nturn\nundo\nundo\nundo\ncheck\nquit\n");
  EXPECT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_THAT(r.out, HasSubstr(">undo\nundone to turn 1\n\n>turn\nturn 2 save_undo 1\n\n>undo\nundone to turn 1\n\n"
                               ">undo\nundone to turn 0\n\n>undo\nrestore_undo 0\n\n>check\nmemory matches turn 0\n"))
      << r.out;
}

// With 0 levels undo is off: the story is told by Flags 2 bit 4 and by
// save_undo's -1, and restore_undo gives 0.
TEST(SaveUndo, ZeroLevelsTurnUndoOff) {
  struct Case {
    std::vector<std::string> options;
    const char* config;
    const char* bit;
  } cases[] = {
      {{}, nullptr, "undo bit 1\n"},
      {{"-u", "0"}, nullptr, "undo bit 0\n"},
      {{"-u", "-5"}, nullptr, "undo bit 0\n"},
      {{}, "u0\n", "undo bit 0\n"},
  };
  for (const Case& c : cases) {
    e2e::TempDir dir;
    if (c.config) {
      ASSERT_TRUE(e2e::write_file(dir.file("GEMVELT.CFG"), c.config));
    }
    e2e::RunOptions o;
    o.args = c.options;
    o.args.push_back(e2e::fixture("save_undo.z5"));
    o.cwd = dir.path();
    o.input = "flags\nturn\nturn\nundo\ncheck\nquit\n";
    e2e::RunResult r = e2e::run_velt(o);
    const std::string label = c.bit + std::string(c.config ? " (configuration)" : "");
    EXPECT_EQ(r.exit_code, 0) << label << r.summary();
    EXPECT_THAT(r.out, HasSubstr(c.bit)) << label;
    const bool off = std::string(c.bit) == "undo bit 0\n";
    EXPECT_EQ(count(r.out, "save_undo -1\n"), off ? 2 : 0) << label;
    EXPECT_THAT(r.out, HasSubstr(off ? "restore_undo 0\n\n>check\nmemory matches turn 2\n"
                                     : "undone to turn 1\n\n>check\nmemory matches turn 1\n"))
        << label << r.out;
  }
}

}  // namespace
