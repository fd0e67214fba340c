// The command line and GEMVELT.CFG from the outside: what a player or a
// script sees for the information text, the interpreter-number warning,
// option errors and the story choice that follows them, and the
// configuration file's messages.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "runner.h"

using e2e::contains;
using e2e::Chunk;
using e2e::RunOptions;
using e2e::RunResult;

namespace {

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

TEST(OptionsE2E, InformationWithAStoryNameEndsWithoutAKeyOrTheStory) {
  e2e::TempDir dir;
  // The story does not exist: opening it would be a fatal error. No input:
  // nothing is waited for.
  RunResult r = e2e::run_velt(in_dir(dir, {"-v", "nosuch.z5"}));
  EXPECT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_TRUE(contains(r.out, info_line)) << r.out;
  EXPECT_FALSE(contains(r.out, "[Hit any key to exit.]")) << r.out;
  EXPECT_FALSE(contains(r.out, "nosuch")) << r.out;
  EXPECT_EQ(r.err, "");

  // Nor does the interpreter-number warning wait for its key, nor a
  // GEMVELT.CFG message join the text: -v | head gets the text alone.
  ASSERT_TRUE(e2e::write_file(dir.file("GEMVELT.CFG"), "s9\nQ\n"));
  RunResult quiet = e2e::run_velt(in_dir(dir, {"-i", "200", "-v"}, "x\n"));
  EXPECT_EQ(quiet.exit_code, 0) << quiet.summary();
  EXPECT_EQ(quiet.out.rfind("\n" + std::string(info_line), 0), 0u) << quiet.out;
  EXPECT_FALSE(contains(quiet.out, "WARNING")) << quiet.out;
  EXPECT_FALSE(contains(quiet.out, "GEMVELT.CFG")) << quiet.out;
  EXPECT_EQ(quiet.err, "");
  ASSERT_TRUE(e2e::write_file(dir.file("GEMVELT.CFG"), ""));

  // -v and -z together: both texts, in the order asked.
  RunResult both = e2e::run_velt(in_dir(dir, {"-zv", e2e::fixture("sidefiles_play.z5")}));
  EXPECT_EQ(both.exit_code, 0) << both.summary();
  EXPECT_LT(both.out.find("MIT License"), both.out.find(info_line)) << both.out;
  EXPECT_FALSE(contains(both.out, opening)) << both.out;
}

// Each of these command lines is a usage error: one line naming what was
// wrong and the synopsis on standard error, status 2, nothing on standard
// output, no story and no file selector (the input would answer one).
TEST(OptionsE2E, WrongArgumentsAreUsageErrors) {
  const std::string story = e2e::fixture("sidefiles_play.z5");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"-s", "4", story}, "velt: strictness level outside 0 to 3 -- 4"},
      {{"-s", "-1", story}, "velt: strictness level outside 0 to 3 -- -1"},
      {{"+c", "40", story}, "velt: illegal '+' delimiter with option -- c"},
      {{"-q", story}, "velt: illegal option -- q"},
      {{"--verbose", story}, "velt: unknown option --verbose"},
      {{"--help=x", story}, "velt: unknown option --help=x"},
      {{story, "-i"}, "velt: more than one story name -- -i"},  // options end at the story
      {{"-i"}, "velt: option requires an argument -- i"},
      {{"-x", "-c"}, "velt: option requires an argument -- c"},
      {{story, "extra"}, "velt: more than one story name -- extra"},
      {{}, "velt: no story name"},  // headless: nobody to pick one
      {{"-x"}, "velt: no story name"},
      {{"-q", "-v", story}, "velt: illegal option -- q"},  // an error wins over -v
      {{"-s", "x", story}, "velt: strictness level outside 0 to 3 -- x"},  // not a level at all
      {{"-s", "2x", story}, "velt: strictness level outside 0 to 3 -- 2x"},
      {{"-s", "", story}, "velt: strictness level outside 0 to 3 -- "},
      // The interpreter-number warning belongs to a story's start: neither
      // it nor its key comes before a usage error.
      {{"-i", "200", "-q", story}, "velt: illegal option -- q"},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += "[" + a + "]";
    SCOPED_TRACE(label);
    e2e::TempDir dir;
    RunOptions o = in_dir(dir, c.args, e2e::fixture("sidefiles_play.z3") + "\nlook\n");
    o.argv0 = "velt";
    RunResult r = e2e::run_velt(o);
    EXPECT_EQ(r.exit_code, 2) << r.summary();
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, "") << r.summary();
    const std::vector<std::string> lines = e2e::split_lines(r.err);
    ASSERT_EQ(lines.size(), 2u) << r.summary();
    EXPECT_EQ(lines[0], c.message);
    EXPECT_EQ(lines[1].rfind("Usage: velt [-bmoxyvzh] [-c columns]", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find(" story"), std::string::npos) << lines[1];
  }
}

TEST(OptionsE2E, AStandaloneCopyWithAStoryNameIsAUsageError) {
  e2e::TempDir dir;
  const std::string copy = dir.file("game");
  RunResult made = e2e::make_standalone_copy(e2e::fixture("sidefiles_play.z5"), copy);
  ASSERT_EQ(made.exit_code, 0) << made.summary();
  RunOptions alone = in_dir(dir, {}, "look\nquit\n");
  RunResult plays = e2e::run_program(copy, alone);
  EXPECT_EQ(plays.exit_code, 0) << plays.summary();
  EXPECT_TRUE(contains(plays.out, "A bare test room.")) << plays.out;

  RunResult refused = e2e::run_program(copy, in_dir(dir, {"other.z3"}, "look\n"));
  EXPECT_EQ(refused.exit_code, 2) << refused.summary();
  EXPECT_FALSE(contains(refused.out, opening)) << refused.out;
  EXPECT_TRUE(contains(refused.err, "game: a standalone copy takes no story name -- other.z3\n")) << refused.err;
}

// -h, --help, --version and -v, read from a pipe: to standard output, whole,
// nothing waited for, nothing on standard error.
TEST(OptionsE2E, HelpVersionAndInformationFromAPipe) {
  e2e::TempDir dir;
  RunResult help = e2e::run_velt(in_dir(dir, {"--help"}));
  EXPECT_EQ(help.exit_code, 0) << help.summary();
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("Usage: ", 0), 0u) << help.out;
  // Every option with its meaning, the environment and the exit statuses.
  for (const char* part : {"-c n ", "-l n ", "-r n ", "-t n ", "-k n ", "-u n ", "-s n ", "-i n ", "-x ", "-y ", "-b, -m",
                           "-o ", "-v ", "-z ", "-h, --help", "--version", "GEMVELT.CFG", "VELT_DISPLAY",
                           "INFOCOM_PATH", "Exit status:", "  0  ", "  1  ", "  2  a usage error"}) {
    EXPECT_TRUE(contains(help.out, part)) << part << "\n" << help.out;
  }
  // -h gives the same text, with the story name ignored and not opened.
  RunResult short_help = e2e::run_velt(in_dir(dir, {"-h", "nosuch.z5"}));
  EXPECT_EQ(short_help.exit_code, 0) << short_help.summary();
  EXPECT_EQ(short_help.out, help.out);

  RunResult version = e2e::run_velt(in_dir(dir, {"--version"}));
  EXPECT_EQ(version.exit_code, 0) << version.summary();
  EXPECT_EQ(version.out, "VELT V2.12\n");
  EXPECT_EQ(version.err, "");

  // The information text: the build date (this test and velt are built
  // together, so the year is this one), tabs as tabs, where to report.
  RunResult info = e2e::run_velt(in_dir(dir, {"-v"}));
  EXPECT_EQ(info.exit_code, 0) << info.summary();
  EXPECT_EQ(info.err, "");
  const std::string year = std::string(__DATE__).substr(7);
  EXPECT_TRUE(std::regex_search(info.out, std::regex("\n       VELT V2\\.12, built [A-Z][a-z][a-z] [ 0-9][0-9] " + year +
                                                     " [0-9][0-9]:[0-9][0-9]:[0-9][0-9]\n")))
      << info.out;
  EXPECT_TRUE(contains(info.out, "README.md")) << info.out;
  EXPECT_TRUE(contains(info.out, "Copyright (c) 2026 The VELT developers")) << info.out;
  EXPECT_TRUE(contains(info.out, "\n\tThis interpreter plays stories of versions 1 to 5 and 8")) << info.out;
  EXPECT_TRUE(contains(info.out, "Z-Machine Standard 1.1 interpreter")) << info.out;
  EXPECT_TRUE(contains(info.out, "\tBlorb package")) << info.out;
  EXPECT_TRUE(contains(help.out, "Blorb package")) << help.out;

  // A text that cannot be written is no success.
  for (const char* option : {"-v", "--help", "--version"}) {
    RunOptions full = in_dir(dir, {"-c", "exec \"$0\" \"$1\" > /dev/full", e2e::velt_binary(), option});
    RunResult r = e2e::run_program("/bin/sh", full);
    EXPECT_EQ(r.exit_code, 1) << option << r.summary();
    EXPECT_EQ(r.err, "velt: cannot write to standard output: No space left on device\n") << option << r.summary();
  }
  EXPECT_EQ(info.out.back(), '\n');
}

TEST(OptionsE2E, InterpreterNumberOutsideOneToElevenIsWarnedAboutAndTakesAKey) {
  e2e::TempDir dir;
  const std::string story = e2e::fixture("sidefiles_play.z3");
  // The key after the warning is read and discarded with its line: neither
  // the x nor an empty command reaches the story.
  RunResult warned = e2e::run_velt(in_dir(dir, {"-i", "200", story}, "x\nflags\nquit\n"));
  EXPECT_EQ(warned.exit_code, 0) << warned.summary();
  EXPECT_TRUE(contains(warned.out,
                       "WARNING:  Some games may crash if an interpreter code outside of the\n"
                       "          range 1..11 is supplied.  You may wish to try omitting the\n"
                       "          -i switch or using one of the values 1, 2 or 6.\n"
                       "          Press any key to ignore and continue.\n"))
      << warned.out;
  EXPECT_TRUE(contains(warned.out, ">flags\nInterpreter 200,")) << warned.out;

  // An arrow key is one key: its sequence does not reach the story either.
  RunResult arrow = e2e::run_velt(in_dir(dir, {"-i", "0", story}, "\x1b[A\nflags\nquit\n"));
  EXPECT_EQ(arrow.exit_code, 0) << arrow.summary();
  EXPECT_TRUE(contains(arrow.out, ">flags\nInterpreter 0,")) << arrow.out;

  // 6 is in range, and 14, the default, is this system's own number.
  for (const char* number : {"6", "14"}) {
    RunResult quiet = e2e::run_velt(in_dir(dir, {"-i", number, story}, "flags\nquit\n"));
    EXPECT_EQ(quiet.exit_code, 0) << quiet.summary();
    EXPECT_FALSE(contains(quiet.out, "WARNING")) << quiet.out;
    EXPECT_TRUE(contains(quiet.out, std::string("Interpreter ") + number + ",")) << quiet.out;
  }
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

// A GEMVELT.CFG that is no regular file is named and left out without being
// read (a FIFO would block the start, /dev/zero feed it for ever); of a huge
// one only the first 100 lines are read. The story starts each time.
TEST(OptionsE2E, AConfigurationFileThatCannotBeOneIsNotRead) {
  struct Case {
    const char* what;
    std::function<bool(const std::string&)> make;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"fifo", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; },
       "GEMVELT.CFG: not a regular file, ignored\n"},
      {"device", [](const std::string& p) { return symlink("/dev/zero", p.c_str()) == 0; },
       "GEMVELT.CFG: not a regular file, ignored\n"},
      {"folder", [](const std::string& p) { return mkdir(p.c_str(), 0700) == 0; },
       "GEMVELT.CFG: not a regular file, ignored\n"},
      {"huge",
       [](const std::string& p) {
         std::string lines;
         for (int i = 0; i < 100; i++) lines += "c40\n";
         return e2e::write_file(p, lines + "c30\n" + std::string(1 << 20, 'Q'));
       },
       "GEMVELT.CFG: only the first 100 lines are read\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::TempDir dir;
    ASSERT_TRUE(c.make(dir.file("GEMVELT.CFG")));
    RunOptions o = in_dir(dir, {e2e::fixture("sidefiles_play.z5")}, "wide\nquit\n");
    o.time_limit_ms = 5000;
    RunResult r = e2e::run_velt(o);
    EXPECT_FALSE(r.timed_out) << r.summary();
    EXPECT_EQ(r.exit_code, 0) << r.summary();
    EXPECT_EQ(r.out.rfind(c.message, 0), 0u) << r.summary();
    EXPECT_EQ(e2e::count_of(r.out, "GEMVELT.CFG"), 1u) << r.summary();
    EXPECT_TRUE(contains(r.out, "Bye.")) << r.summary();
    // The huge file's first lines count (40 columns), the 101st does not.
    if (std::string(c.what) == "huge") {
      EXPECT_TRUE(contains(r.out, "\nThis line of the test story is rather\n")) << r.summary();
    }
  }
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
