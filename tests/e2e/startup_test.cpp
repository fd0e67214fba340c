// The whole program from the command line to its exit: finding and opening
// stories, refusals, the fatal-error alert, strict-mode reports, verify,
// the licence notice and standalone copies.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "runner.h"

using e2e::contains;
using e2e::count_of;
using e2e::RunOptions;
using e2e::RunResult;

namespace {

// The text with every run of blanks and line ends made one blank, so that a
// check does not depend on where the screen wrapped a long line.
std::string flat(const std::string& text) {
  std::string result;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
    if (blank) {
      if (!result.empty() && result.back() != ' ') result += ' ';
    } else {
      result += c;
    }
  }
  return result;
}

std::string gzip(const std::string& bytes, const std::string& path) {
  gzFile f = gzopen(path.c_str(), "wb");
  if (f == nullptr) return "";
  gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size()));
  gzclose(f);
  return path;
}

const char* const hello_text = "Hello from the startup fixture.";

TEST(StartupE2E, MissingStoryReportsTheLastPathTriedTheAlertAndWhy) {
  e2e::TempDir dir;
  ASSERT_EQ(mkdir(dir.file("DIR").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  // The reason is the name as given; the last path tried is its ".exe" name.
  struct Case {
    const char* name;
    const char* reason;
  };
  for (const Case& c : std::vector<Case>{{"nosuch.z5", "No such file or directory"},
                                         {"DIR", "is a directory"},
                                         {"fifo", "is not a regular file"}}) {
    SCOPED_TRACE(c.name);
    RunOptions o;
    o.args = {c.name};
    o.cwd = dir.path();
    RunResult r = e2e::run_velt(o);
    EXPECT_EQ(r.exit_code, 1) << r.summary();
    EXPECT_TRUE(contains(r.out, std::string(c.name) + ".exe ")) << r.summary();
    EXPECT_TRUE(contains(r.err, "Fatal Error!\nopen_story(): Game file not found\nPC = 0x00000000\n"))
        << r.summary();
    EXPECT_TRUE(contains(r.err, "\nvelt: cannot open '" + std::string(c.name) + "': " + c.reason + "\n"))
        << r.summary();
  }

  // Along INFOCOM_PATH the last attempt is the last directory's ".exe" name;
  // the reason is still the name's as given.
  ASSERT_EQ(mkdir(dir.file("B").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(dir.file("B/DIR").c_str(), 0700), 0);
  RunOptions o;
  o.args = {"DIR"};
  o.cwd = dir.path();
  o.env = {{"INFOCOM_PATH", dir.file("A") + ";" + dir.file("B")}};
  RunResult r = e2e::run_velt(o);
  EXPECT_EQ(r.exit_code, 1) << r.summary();
  EXPECT_TRUE(contains(r.out, dir.file("B") + "/DIR.exe ")) << r.summary();
  EXPECT_TRUE(contains(r.err, "velt: cannot open 'DIR': is a directory\n")) << r.summary();
}

// Only a regular file is a story. A FIFO without a writer once blocked the
// start for ever, a device or a pipe was read from the wrong place; each is
// now passed over like a folder, and the search goes on: to a story of that
// name along INFOCOM_PATH, or to "Game file not found".
TEST(StartupE2E, OnlyARegularFileIsAStory) {
  struct Case {
    const char* what;
    std::string command;  // for sh, velt being $0
  };
  const std::vector<Case> cases = {
      {"fifo", "exec \"$0\" game"},
      {"device", "exec \"$0\" /dev/zero"},
      {"pipe", "cat game.z5 | \"$0\" /dev/stdin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("game").c_str(), 0600), 0);
    ASSERT_TRUE(e2e::write_file(dir.file("game.z5"), e2e::read_file(e2e::fixture("startup_hello.z5"))));
    RunOptions o;
    o.cwd = dir.path();
    o.args = {"-c", c.command, e2e::velt_binary()};
    o.env = {{"VELT_DISPLAY", "headless"}};
    o.time_limit_ms = 5000;
    RunResult r = e2e::run_program("/bin/sh", o);
    EXPECT_FALSE(r.timed_out) << r.summary();
    EXPECT_EQ(r.exit_code, 1) << r.summary();
    EXPECT_TRUE(contains(r.err, "open_story(): Game file not found")) << r.summary();
  }
  // Passed over, the FIFO leaves the search to go on.
  e2e::TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("game").c_str(), 0600), 0);
  ASSERT_TRUE(e2e::write_file(dir.file("A/game"), e2e::read_file(e2e::fixture("startup_hello.z5"))));
  RunOptions along;
  along.cwd = dir.path();
  along.args = {"game"};
  along.env = {{"INFOCOM_PATH", dir.file("A")}};
  along.time_limit_ms = 5000;
  RunResult r = e2e::run_velt(along);
  EXPECT_FALSE(r.timed_out) << r.summary();
  EXPECT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_TRUE(contains(r.out, hello_text)) << r.summary();
}

TEST(StartupE2E, StoryPlaysFromSecondSearchDirectoryAndCompressed) {
  e2e::TempDir dir;
  const std::string story = e2e::read_file(e2e::fixture("startup_hello.z5"));
  ASSERT_FALSE(story.empty());
  ASSERT_TRUE(e2e::write_file(dir.file("B/hello"), story));
  ASSERT_TRUE(e2e::write_file(dir.file("A/other"), story));

  RunOptions o;
  o.args = {"hello"};
  o.cwd = dir.path();
  o.env = {{"INFOCOM_PATH", dir.file("A") + ";" + dir.file("B")}};
  RunResult found = e2e::run_velt(o);
  EXPECT_EQ(found.exit_code, 0) << found.summary();
  EXPECT_TRUE(contains(found.out, hello_text)) << found.summary();
  EXPECT_TRUE(contains(found.out, "[Hit any key to exit.]")) << found.summary();

  RunResult plain = e2e::run_velt({e2e::fixture("startup_hello.z5")});
  const std::string packed = gzip(story, dir.file("hello.z5.gz"));
  ASSERT_FALSE(packed.empty());
  ASSERT_NE(e2e::read_file(packed), story);
  RunResult compressed = e2e::run_velt({packed});
  EXPECT_EQ(plain.exit_code, 0) << plain.summary();
  EXPECT_EQ(compressed.exit_code, 0) << compressed.summary();
  EXPECT_TRUE(contains(plain.out, hello_text)) << plain.summary();
  EXPECT_EQ(compressed.out, plain.out);
}

TEST(StartupE2E, ShutdownRunsOnceAfterARestartAndClosesTheTranscript) {
  RunResult r = e2e::run_velt({e2e::fixture("startup_restart.z5")}, "rq");
  EXPECT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_EQ(count_of(r.out, "round"), 2u) << r.summary();
  EXPECT_EQ(count_of(r.out, "bye"), 1u) << r.summary();
  EXPECT_EQ(count_of(r.out, "[Hit any key to exit.]"), 1u) << r.summary();

  // Quitting with a transcript open: it is closed and keeps the story's text.
  e2e::TempDir dir;
  const std::string transcript = dir.file("kept.scr");
  RunOptions o;
  o.args = {e2e::fixture("startup_transcript.z5")};
  o.cwd = dir.path();
  o.input = transcript + "\n";
  RunResult t = e2e::run_velt(o);
  EXPECT_EQ(t.exit_code, 0) << t.summary();
  EXPECT_TRUE(contains(e2e::read_file(transcript), "Kept in the transcript.\n")) << t.summary();
}

TEST(StartupE2E, RefusedVersionEndsWithTheAlert) {
  e2e::TempDir dir;
  struct Case {
    int version;
    int flags1;
    const char* message;
  };
  for (const Case& c : {Case{7, 0, "This Z-code version is not yet supported."},
                        Case{3, 1, "Wrong game or version"}}) {
    std::string story(1024, '\0');
    story[0] = static_cast<char>(c.version);
    story[1] = static_cast<char>(c.flags1);
    ASSERT_TRUE(e2e::write_file(dir.file("story"), story));
    RunResult r = e2e::run_velt({dir.file("story")});
    EXPECT_EQ(r.exit_code, 1) << r.summary();
    EXPECT_TRUE(contains(r.err, std::string("Fatal Error!\n") + c.message + "\nPC = 0x00000000\n"))
        << r.summary();
    EXPECT_FALSE(contains(r.out, "[Hit any key to exit.]")) << r.summary();
  }
}

TEST(StartupE2E, VerifyReportsAndChecksTheFileAsShipped) {
  for (const char* version : {"3", "5", "8"}) {
    SCOPED_TRACE(version);
    const std::string name = std::string("startup_verify.z") + version;
    RunResult r = e2e::run_velt({e2e::fixture(name)});
    EXPECT_EQ(r.exit_code, 0) << r.summary();
    EXPECT_TRUE(contains(r.out,
                         "\nRunning on VELT V2.12 (GEM VELT 0.11). Reporting Spec 1.1 Compliance.\n"
                         "Compile options: USE_QUETZAL STRICTZ USE_ZLIB LOUSY_RANDOM HARD_COLORS\n"
                         "Built Apr 01 2002 23:34:08.\n"
                         "Playing a Version " + std::string(version) + " Story.\n\n"))
        << r.summary();
    EXPECT_TRUE(contains(r.out, "first: checksum good")) << r.summary();
    // Changing dynamic memory in play does not change the answer.
    EXPECT_TRUE(contains(r.out, "after change: checksum good")) << r.summary();

    // One byte of the file changed after the header.
    std::string story = e2e::read_file(e2e::fixture(name));
    const std::size_t at = story.find("VERIFYPROBE");
    ASSERT_NE(at, std::string::npos);
    story[at + 3] = 'X';
    e2e::TempDir dir;
    ASSERT_TRUE(e2e::write_file(dir.file("changed"), story));
    RunResult changed = e2e::run_velt({dir.file("changed")});
    EXPECT_EQ(changed.exit_code, 0) << changed.summary();
    EXPECT_TRUE(contains(changed.out, "first: checksum bad")) << changed.summary();
    EXPECT_TRUE(contains(changed.out, "after change: checksum bad")) << changed.summary();
  }
}

TEST(StartupE2E, StrictModeLevels) {
  const std::string story = e2e::fixture("startup_strict.z5");
  const std::string prop = "STRICTZ Warning: @get_prop called with object 0 (PC = ";
  const std::string cursor = "STRICTZ Warning: @set_cursor called outside the status window! (PC = ";

  RunResult quiet = e2e::run_velt({story});
  EXPECT_EQ(quiet.exit_code, 0) << quiet.summary();
  EXPECT_FALSE(contains(quiet.out, "STRICTZ")) << quiet.summary();
  EXPECT_TRUE(contains(quiet.out, "cursor stayed")) << quiet.summary();

  // Level 1: the first report of each number.
  RunResult once = e2e::run_velt({"-s", "1", story});
  const std::string one = flat(once.out);
  EXPECT_EQ(once.exit_code, 0) << once.summary();
  EXPECT_EQ(count_of(one, "STRICTZ Warning"), 2u) << once.summary();
  EXPECT_EQ(count_of(one, prop), 1u) << once.summary();
  EXPECT_EQ(count_of(one, cursor), 1u) << once.summary();
  EXPECT_EQ(count_of(one, ") (will ignore further occurrences)"), 2u) << once.summary();
  EXPECT_TRUE(contains(one, "cursor stayed end")) << once.summary();

  // Level 2: every report, with its running count per number.
  RunResult every = e2e::run_velt({"-s", "2", story});
  const std::string two = flat(every.out);
  EXPECT_EQ(every.exit_code, 0) << every.summary();
  EXPECT_EQ(count_of(two, "STRICTZ Warning"), 5u) << every.summary();
  std::size_t at = 0;
  for (const std::string& expected : {prop, prop, prop, cursor, cursor}) {
    at = two.find(expected, at);
    ASSERT_NE(at, std::string::npos) << expected << "\n" << every.summary();
    at += expected.size();
  }
  for (const char* note : {") (occurrence 1)", ") (occurrence 2)", ") (occurrence 3)"})
    EXPECT_TRUE(contains(two, note)) << note;
  EXPECT_EQ(count_of(two, ") (occurrence 1)"), 2u) << every.summary();  // get_prop and set_cursor
  EXPECT_EQ(count_of(two, ") (occurrence 2)"), 2u) << every.summary();  // get_prop and set_cursor

  // Level 3: the first report ends the program.
  RunResult fatal = e2e::run_velt({"-s", "3", story});
  EXPECT_EQ(fatal.exit_code, 1) << fatal.summary();
  EXPECT_TRUE(contains(fatal.err, "Fatal Error!\nSTRICTZ: @get_prop called with object 0 (PC = "))
      << fatal.summary();
  EXPECT_TRUE(contains(fatal.err, ")\nPC = 0x")) << fatal.summary();
  EXPECT_FALSE(contains(fatal.out, "cursor stayed")) << fatal.summary();
}

TEST(StartupE2E, LicenceNotice) {
  RunResult r = e2e::run_velt({"-z"});
  EXPECT_EQ(r.exit_code, 0) << r.summary();
  const std::vector<std::string> lines = e2e::split_lines(r.out);
  // The notice alone: no exit prompt, no key waited for.
  ASSERT_EQ(lines.size(), 21u) << r.summary();
  EXPECT_EQ(lines[20], "VELT is released under the MIT License (the file LICENSE).") << r.summary();
  EXPECT_EQ(lines[0], "VELT V2.12");
  EXPECT_EQ(lines[1], "Copyright (c) 2026 The VELT developers");
  // Then the licence text of the LICENSE file, from its permission grant on.
  const std::vector<std::string> licence = e2e::split_lines(e2e::read_file(e2e::source_path("LICENSE")));
  std::size_t start = 0;
  while (start < licence.size() && licence[start].rfind("Permission", 0) != 0) ++start;
  ASSERT_LT(start, licence.size());
  const std::string shown = r.out;
  std::size_t at = 0;
  for (std::size_t i = start; i < licence.size(); ++i) {
    if (licence[i].empty()) continue;
    at = shown.find(licence[i] + "\n", at);
    ASSERT_NE(at, std::string::npos) << "missing: " << licence[i] << "\n" << r.summary();
  }
}

// A copy of velt with a story appended and its marker patched to point at it.
std::string patched_copy(const e2e::TempDir& dir, const std::string& name, const std::string& story) {
  std::string program = e2e::read_file(e2e::velt_binary());
  const std::string marker = std::string("Kest/magic (qor)") + "~~~~";
  const std::size_t at = program.find(marker);
  if (at == std::string::npos || program.find(marker, at + 1) != std::string::npos) return "";
  const std::size_t offset = program.size();
  if (offset >= (1u << 24)) return "";
  program[at + 16] = '\0';
  program[at + 17] = static_cast<char>(offset & 0xFF);
  program[at + 18] = static_cast<char>((offset >> 8) & 0xFF);
  program[at + 19] = static_cast<char>((offset >> 16) & 0xFF);
  const std::string path = dir.file(name);
  if (!e2e::write_file(path, program + story)) return "";
  chmod(path.c_str(), 0755);
  return path;
}

TEST(StartupE2E, StandaloneCopyPlaysItsOwnStory) {
  e2e::TempDir dir;
  const std::string story = e2e::read_file(e2e::fixture("startup_hello.z5"));
  ASSERT_FALSE(story.empty());
  const std::string copy = patched_copy(dir, "bin/hello", story);
  ASSERT_FALSE(copy.empty()) << "the marker must appear exactly once in velt";

  // Started with its path and no story name.
  RunResult direct = e2e::run_program(copy, RunOptions{});
  EXPECT_EQ(direct.exit_code, 0) << direct.summary();
  EXPECT_TRUE(contains(direct.out, hello_text)) << direct.summary();

  // Started by name alone: it finds its own file along PATH.
  RunOptions by_name;
  by_name.argv0 = "hello";
  by_name.cwd = dir.path();
  by_name.env = {{"PATH", dir.file("bin")}};
  RunResult searched = e2e::run_program(copy, by_name);
  EXPECT_EQ(searched.exit_code, 0) << searched.summary();
  EXPECT_TRUE(contains(searched.out, hello_text)) << searched.summary();

  // An ordinary velt given the copy as its story plays the appended story;
  // given itself, it refuses.
  RunResult as_story = e2e::run_velt({copy});
  EXPECT_EQ(as_story.exit_code, 0) << as_story.summary();
  EXPECT_TRUE(contains(as_story.out, hello_text)) << as_story.summary();
  RunResult itself = e2e::run_velt({e2e::velt_binary()});
  EXPECT_EQ(itself.exit_code, 1) << itself.summary();
  EXPECT_TRUE(contains(itself.err, "Wrong game or version")) << itself.summary();
}

}  // namespace
