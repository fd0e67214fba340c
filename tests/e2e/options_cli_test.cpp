// The command line and GEMVELT.CFG from the outside: what a player or a
// script sees for the information text, the interpreter-number warning,
// option errors and the story choice that follows them, and the
// configuration file's messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner.h"

using e2e::Chunk;
using e2e::RunOptions;
using e2e::RunResult;

namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

const char* const opening = "Side files test.";
const char* const info_line = "VELT - an Infocom/Inform Z-code interpreter program";

// A run in a scratch directory with no configuration file around: PATH is
// cut down to a directory without one.
RunOptions in_dir(const e2e::TempDir& dir, std::vector<std::string> args, std::string input = "") {
  RunOptions o;
  o.cwd = dir.path();
  o.args = std::move(args);
  o.input = std::move(input);
  o.env = {{"PATH", dir.file("bin")}};
  return o;
}

TEST(OptionsE2E, InformationWithAStoryNameEndsAfterAKeyWithoutOpeningIt) {
  e2e::TempDir dir;
  // The story does not exist: opening it would be a fatal error.
  RunResult r = e2e::run_velt(in_dir(dir, {"-v", "nosuch.z5"}, "x"));
  EXPECT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_TRUE(contains(r.out, info_line)) << r.out;
  EXPECT_TRUE(contains(r.out, "       VELT V2.12, built Apr 01 2002 06:23:03\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "\textended save and load opcodes.\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "[Hit any key to exit.]")) << r.out;
  EXPECT_FALSE(contains(r.out, "nosuch")) << r.out;
  EXPECT_FALSE(contains(r.err, "Fatal")) << r.err;

  // Options after -v are still acted on (and their errors still printed);
  // the run ends all the same.
  RunResult later = e2e::run_velt(in_dir(dir, {"-v", "-q", e2e::fixture("sidefiles_play.z5")}, "x"));
  EXPECT_EQ(later.exit_code, 0) << later.summary();
  EXPECT_TRUE(contains(later.out, "illegal option -- q")) << later.out;
  EXPECT_FALSE(contains(later.out, opening)) << later.out;
}

// Each of these command lines (or configurations) leads to the story choice;
// an empty answer in the file selector cancels, which ends with status 1 and
// without the story.
TEST(OptionsE2E, WrongArgumentsLeadToTheStoryChoice) {
  const std::string story = e2e::fixture("sidefiles_play.z5");
  struct Case {
    std::vector<std::string> args;
    std::string config;    // GEMVELT.CFG in the current directory, if not empty
    std::string message;   // printed before the choice, if any
  };
  const std::vector<Case> cases = {
      {{"-s", "4", story}, "", ""},
      {{story}, "c80\ns4\n", ""},
      {{"-h", story}, "", ""},
      {{"+c", "40", story}, "", "velt: illegal '+' delimiter with option -- c\n"},
      {{"-q", story}, "", "velt: illegal option -- q\n"},
      {{story, "-i"}, "", ""},  // options end at the story: -i is a surplus argument
      {{"-i"}, "", "velt: option requires an argument -- i\n"},
      {{story, "extra"}, "", ""},
      {{}, "", ""},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += "[" + a + "]";
    SCOPED_TRACE(label + " config " + c.config);
    e2e::TempDir dir;
    if (!c.config.empty()) {
      ASSERT_TRUE(e2e::write_file(dir.file("GEMVELT.CFG"), c.config));
    }
    RunOptions o = in_dir(dir, c.args, "\nlook\n");
    o.argv0 = "velt";
    RunResult r = e2e::run_velt(o);
    EXPECT_EQ(r.exit_code, 1) << r.summary();
    EXPECT_FALSE(r.timed_out);
    EXPECT_FALSE(contains(r.out, opening)) << r.out;
    if (!c.message.empty()) {
      EXPECT_TRUE(contains(r.out, c.message)) << r.out;
    }
    EXPECT_EQ(r.err, "");  // no alert: the cancelled choice ends quietly
  }
}

TEST(OptionsE2E, AStandaloneCopyWithAStoryNameGoesToTheStoryChoice) {
  e2e::TempDir dir;
  const std::string copy = dir.file("game");
  RunResult made = e2e::make_standalone_copy(e2e::fixture("sidefiles_play.z5"), copy);
  ASSERT_EQ(made.exit_code, 0) << made.summary();
  RunOptions alone = in_dir(dir, {}, "look\nquit\n");
  RunResult plays = e2e::run_program(copy, alone);
  EXPECT_EQ(plays.exit_code, 0) << plays.summary();
  EXPECT_TRUE(contains(plays.out, "A bare test room.")) << plays.out;

  RunResult refused = e2e::run_program(copy, in_dir(dir, {e2e::fixture("sidefiles_play.z3")}, "\nlook\n"));
  EXPECT_EQ(refused.exit_code, 1) << refused.summary();
  EXPECT_FALSE(contains(refused.out, opening)) << refused.out;
}

TEST(OptionsE2E, TheChosenStoryIsPlayedByANewRun) {
  e2e::TempDir dir;
  RunOptions o = in_dir(dir, {"-h"});
  // The first line answers the file selector; the new run reads the rest.
  o.chunks = {{0, e2e::fixture("sidefiles_play.z5") + "\n"}, {1500, "look\nquit\n"}};
  o.argv0 = e2e::velt_binary();
  RunResult r = e2e::run_velt(o);
  EXPECT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_TRUE(contains(r.out, opening)) << r.out;
  EXPECT_TRUE(contains(r.out, "A bare test room.")) << r.out;
}

TEST(OptionsE2E, AChosenStoryThatCannotBeRunShowsTheAlert) {
  e2e::TempDir dir;
  RunOptions o = in_dir(dir, {"-h"}, dir.file("game.dat") + "\n");
  o.argv0 = dir.file("no-such-program");
  RunResult r = e2e::run_velt(o);
  EXPECT_EQ(r.exit_code, 1) << r.summary();
  EXPECT_TRUE(contains(r.err, "Cannot run myself (" + dir.file("no-such-program") + ")")) << r.err;
  EXPECT_TRUE(contains(r.err, "with the file " + dir.file("game.dat") + " ...")) << r.err;
}

TEST(OptionsE2E, InterpreterNumberOutsideOneToElevenIsWarnedAboutAndTakesAKey) {
  e2e::TempDir dir;
  const std::string story = e2e::fixture("sidefiles_play.z3");
  // The key after the warning is read and discarded: the x never reaches the story.
  RunResult warned = e2e::run_velt(in_dir(dir, {"-i", "14", story}, "xflags\nquit\n"));
  EXPECT_EQ(warned.exit_code, 0) << warned.summary();
  EXPECT_TRUE(contains(warned.out,
                       "WARNING:  Some games may crash if an interpreter code outside of the\n"
                       "          range 1..11 is supplied.  You may wish to try omitting the\n"
                       "          -i switch or using one of the values 1, 2 or 6.\n"
                       "          Press any key to ignore and continue.\n"))
      << warned.out;
  EXPECT_TRUE(contains(warned.out, "Interpreter 14,")) << warned.out;

  RunResult quiet = e2e::run_velt(in_dir(dir, {"-i", "6", story}, "flags\nquit\n"));
  EXPECT_EQ(quiet.exit_code, 0) << quiet.summary();
  EXPECT_FALSE(contains(quiet.out, "WARNING")) << quiet.out;
  EXPECT_TRUE(contains(quiet.out, "Interpreter 6,")) << quiet.out;
}

TEST(OptionsE2E, YWithZSetsOnlyTheTandyFlag) {
  e2e::TempDir dir;
  const std::string story = e2e::fixture("sidefiles_play.z3");
  RunResult tandy = e2e::run_velt(in_dir(dir, {"-yz", story}, "flags\nquit\n"));
  EXPECT_EQ(tandy.exit_code, 0) << tandy.summary();
  EXPECT_FALSE(contains(tandy.out, "Copyright")) << tandy.out;  // no licence notice
  RunResult plain = e2e::run_velt(in_dir(dir, {story}, "flags\nquit\n"));
  // Flags 1 bit 3 is the Tandy bit in version 3.
  auto flags = [](const std::string& out) {
    auto at = out.find("flags ");
    return at == std::string::npos ? -1 : std::stoi(out.substr(at + 6));
  };
  ASSERT_NE(flags(tandy.out), -1) << tandy.out;
  ASSERT_NE(flags(plain.out), -1) << plain.out;
  EXPECT_EQ(flags(tandy.out) & 8, 8) << tandy.out;
  EXPECT_EQ(flags(plain.out) & 8, 0) << plain.out;
}

TEST(OptionsE2E, DoubleMinusEndsTheOptionsSoADashedNameIsTheStory) {
  e2e::TempDir dir;
  ASSERT_TRUE(e2e::write_file(dir.file("-odd.z5"), e2e::read_file(e2e::fixture("sidefiles_play.z5"))));
  RunResult r = e2e::run_velt(in_dir(dir, {"-x", "--", "-odd.z5"}, "look\nquit\n"));
  EXPECT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_TRUE(contains(r.out, "A bare test room.")) << r.out;
}

TEST(OptionsE2E, SlashLeadsAnOptionLikeAMinus) {
  e2e::TempDir dir;
  // 40 columns: the room description, 58 characters, wraps.
  RunResult r = e2e::run_velt(in_dir(dir, {"/c", "40", e2e::fixture("sidefiles_play.z5")}, "wide\nquit\n"));
  EXPECT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_TRUE(contains(r.out, "\nThis line of the test story is rather\n")) << r.out;
}

TEST(OptionsE2E, ConfigurationMessagesAndValues) {
  e2e::TempDir dir;
  // The capital L is reported; the last line, without a line end, still counts.
  ASSERT_TRUE(e2e::write_file(dir.file("GEMVELT.CFG"), "L24\nc40"));
  RunResult r = e2e::run_velt(in_dir(dir, {e2e::fixture("sidefiles_play.z5")}, "wide\nquit\n"));
  EXPECT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_TRUE(contains(r.out, "Invalid configuration command L24\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "\nThis line of the test story is rather\n")) << r.out;

  // Found along PATH when the current directory has none.
  e2e::TempDir other;
  ASSERT_TRUE(e2e::write_file(dir.file("bin/GEMVELT.CFG"), "Q\n"));
  RunOptions o = in_dir(dir, {e2e::fixture("sidefiles_play.z5")}, "quit\n");
  o.cwd = other.path();
  RunResult along = e2e::run_velt(o);
  EXPECT_EQ(along.exit_code, 0) << along.summary();
  EXPECT_TRUE(contains(along.out, "Invalid configuration command Q\n")) << along.out;
}

}  // namespace
