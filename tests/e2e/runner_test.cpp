// The runner itself, checked against ordinary shell commands so that it does
// not depend on velt.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <thread>

#include "runner.h"

using e2e::Chunk;
using e2e::RunOptions;
using e2e::RunResult;

namespace {

// Any args already in o are replaced by the script. The other options pass through, and since o is
// taken by value the caller's copy keeps its own args.
RunResult sh(const std::string& script, RunOptions o = {}) {
  o.args = {"-c", script};
  return e2e::run_program("/bin/sh", o);
}

}  // namespace

TEST(Runner, CapturesOutputErrorAndExitStatus) {
  RunResult r = sh("echo to-out; echo to-err >&2; exit 3");
  EXPECT_EQ(r.out, "to-out\n");
  EXPECT_EQ(r.err, "to-err\n");
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_FALSE(r.signalled);
  EXPECT_FALSE(r.timed_out);
  EXPECT_FALSE(r.exec_failed);
}

TEST(Runner, WholeInputIsDeliveredAndClosed) {
  RunOptions o;
  // The length is given because the text holds a NUL: 6 bytes for the first line, 6 for "second",
  // 1 NUL and 5 for "third" make 18. Without it the string would end after 12 bytes.
  o.input = std::string("first\nsecond\0third", 18);
  RunResult r = e2e::run_program("/bin/cat", o);
  EXPECT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_EQ(r.out, o.input);
  // No input at all: stdin is at end of file at once.
  RunResult empty = e2e::run_program("/bin/cat", RunOptions{});
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_EQ(empty.out, "");
}

TEST(Runner, LargeOutputOnBothStreamsWhileWritingLargeInputDoesNotDeadlock) {
  RunOptions o;
  // cat echoes these 3 MiB while they are still being written. A runner that wrote all input
  // before reading any output would fill both pipes, and each side would wait for the other.
  o.input = std::string(3 << 20, 'x');
  o.time_limit_ms = 20000;
  RunResult r = sh("cat; head -c 1000000 /dev/zero | tr '\\0' e >&2", o);
  EXPECT_FALSE(r.timed_out) << r.summary();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.size(), o.input.size());
  EXPECT_EQ(r.err, std::string(1000000, 'e'));
}

TEST(Runner, EnvironmentAndWorkingDirectory) {
  e2e::TempDir dir;
  RunOptions o;
  o.cwd = dir.path();
  o.env = {{"VELT_TEST_A", "one"}, {"VELT_TEST_A", "two"}, {"VELT_TEST_B", "x y"}};
  // Set in the test process itself, since the child starts from this environment; both variables
  // must be absent from what it sees.
  setenv("VELT_TEST_GONE", "inherited", 1);
  setenv("INFOCOM_PATH", "/from/the/user", 1);
  o.unset_env = {"VELT_TEST_GONE"};
  // ${NAME-unset} prints "unset" only for a variable that does not exist, so one merely emptied
  // would show up as a difference.
  RunResult r = sh(
      "pwd; echo \"$VELT_DISPLAY|$VELT_TEST_A|$VELT_TEST_B|${VELT_TEST_GONE-unset}|"
      "${INFOCOM_PATH-unset}|${HOME:+home}\"",
      o);
  // Cleaned up before the first ASSERT, which returns from the test on failure and would leave
  // both set for later tests.
  unsetenv("VELT_TEST_GONE");
  unsetenv("INFOCOM_PATH");
  ASSERT_EQ(r.exit_code, 0) << r.summary();
  auto lines = e2e::split_lines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  // Both sides are resolved because pwd may spell the directory differently when symbolic links
  // lead to it.
  EXPECT_EQ(std::filesystem::canonical(lines[0]), std::filesystem::canonical(dir.path()));
  std::string expected_home = getenv("HOME") ? "home" : "";
  EXPECT_EQ(lines[1], "headless|two|x y|unset|unset|" + expected_home);

  // The display and INFOCOM_PATH can be set by the test.
  RunOptions o2;
  o2.env = {{"VELT_DISPLAY", "terminal"}, {"INFOCOM_PATH", "/a;/b"}};
  RunResult r2 = sh("echo \"$VELT_DISPLAY $INFOCOM_PATH\"", o2);
  EXPECT_EQ(r2.out, "terminal /a;/b\n");
}

TEST(Runner, ArgumentZeroCanBeChosen) {
  RunOptions o;
  o.argv0 = "chosen-zero";
  // /proc/$$/cmdline holds the shell's arguments separated by NULs; turned into lines, the first
  // one is argument 0.
  o.args = {"-c", "tr '\\0' '\\n' < /proc/$$/cmdline | head -1"};
  RunResult r = e2e::run_program("/bin/sh", o);
  EXPECT_EQ(r.out, "chosen-zero\n") << r.summary();
}

TEST(Runner, TimeLimitKillsTheWholeProcessGroup) {
  e2e::TempDir dir;
  RunOptions o;
  o.time_limit_ms = 300;
  // A grandchild that would outlive its parent if only the parent were killed.
  RunResult r = sh("sleep 30 & echo $! > " + dir.file("pid") + "; wait", o);
  EXPECT_TRUE(r.timed_out);
  EXPECT_TRUE(r.signalled);
  EXPECT_EQ(r.term_signal, SIGKILL);
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_LT(r.elapsed_ms, 3000) << r.elapsed_ms;
  EXPECT_GE(r.elapsed_ms, 300);
  pid_t grandchild = std::stoi(e2e::read_file(dir.file("pid")));
  bool gone = false;
  // A killed process may take a moment to disappear after the runner returns, so this polls up to
  // 100 times, 20 ms apart.
  for (int i = 0; i < 100 && !gone; ++i) {
    // Gone, or a zombie waiting for its new parent to reap it.
    std::string stat = e2e::read_file("/proc/" + std::to_string(grandchild) + "/stat");
    // The state letter follows the command name, as in "123 (sleep) Z 1". The last parenthesis is
    // sought because the name may contain one itself.
    std::size_t paren = stat.rfind(')');
    gone = stat.empty() || (paren != std::string::npos && stat.compare(paren, 4, ") Z ") == 0);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone) << "grandchild " << grandchild << " still runs";
}

TEST(Runner, SignalEndIsReportedWithoutTimeOut) {
  RunResult r = sh("kill -TERM $$");
  EXPECT_TRUE(r.signalled);
  EXPECT_EQ(r.term_signal, SIGTERM);
  EXPECT_FALSE(r.timed_out);
}

TEST(Runner, TimedChunksArriveAfterTheirDelays) {
  RunOptions o;
  // Delays count from the previous chunk, so the lines are due at 0, 400 and 600 ms.
  o.chunks = {Chunk{0, "a\n"}, Chunk{400, "b\n"}, Chunk{200, "c\n"}};
  // Each line is stamped with the milliseconds since the first one arrived.
  RunResult r = sh(
      "read x; t0=$(date +%s%N); echo $x 0;"
      "while read x; do echo $x $(( ($(date +%s%N) - t0) / 1000000 )); done",
      o);
  ASSERT_EQ(r.exit_code, 0) << r.summary();
  auto lines = e2e::split_lines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0], "a 0");
  ASSERT_EQ(lines[1].substr(0, 2), "b ");
  ASSERT_EQ(lines[2].substr(0, 2), "c ");
  long tb = std::stol(lines[1].substr(2)), tc = std::stol(lines[2].substr(2));
  // The bounds sit 50 ms under the nominal gaps of 400 and 200, because t0 is read only after the
  // first line has arrived and date has started, which shortens the measured time.
  EXPECT_GE(tb, 350);
  EXPECT_LT(tb, 2000);
  EXPECT_GE(tc - tb, 150);
}

TEST(Runner, PipeStaysOpenBetweenChunksAndForTheHoldTime) {
  // cat ends only at end of file, which must not come before the last chunk.
  RunOptions o;
  o.chunks = {Chunk{0, "go\n"}, Chunk{600, "late\n"}};
  // read takes just the first line, leaving "late" for cat; the time printed is therefore how long
  // cat waited for end of file.
  RunResult r = sh("read x; t0=$(date +%s%N); cat; echo $(( ($(date +%s%N) - t0) / 1000000 ))", o);
  ASSERT_EQ(r.exit_code, 0) << r.summary();
  auto lines = e2e::split_lines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0], "late");
  EXPECT_GE(std::stol(lines[1]), 550);

  RunOptions held;
  held.chunks = {Chunk{0, "x"}};
  held.hold_open_ms = 500;
  RunResult h = e2e::run_program("/bin/cat", held);
  EXPECT_EQ(h.out, "x");
  EXPECT_GE(h.elapsed_ms, 500);
  EXPECT_FALSE(h.timed_out);

  // The same input without a hold must finish in under 400 ms, which shows that the 500 ms above
  // came from hold_open_ms.
  RunOptions closed;
  closed.chunks = {Chunk{0, "x"}};
  RunResult c = e2e::run_program("/bin/cat", closed);
  EXPECT_LT(c.elapsed_ms, 400);
}

TEST(Runner, ChildEndingEarlyDoesNotBlockTheWriter) {
  RunOptions o;
  o.input = std::string(4 << 20, 'y');  // far more than a pipe holds
  // The child reads 10 bytes and exits, so the remaining writes meet a closed pipe. That must
  // neither end the runner nor hide the child's status 4.
  RunResult r = sh("head -c 10 >/dev/null; exit 4", o);
  EXPECT_EQ(r.exit_code, 4) << r.summary();
  EXPECT_FALSE(r.timed_out);
}

TEST(Runner, MissingProgramIsReported) {
  RunResult r = e2e::run_program("/nonexistent/program", RunOptions{});
  EXPECT_TRUE(r.exec_failed);
  EXPECT_EQ(r.exit_code, 127);
  EXPECT_NE(r.err.find("/nonexistent/program"), std::string::npos);
  // A working directory that cannot be entered also counts as a failed start, even though the
  // program itself is an ordinary one.
  e2e::TempDir dir;
  RunOptions bad_dir;
  bad_dir.cwd = dir.file("missing");
  EXPECT_TRUE(e2e::run_program("/bin/true", bad_dir).exec_failed);
}

TEST(Runner, FileHelpersAndTempDir) {
  // Declared outside the block so the path outlives the TempDir and its removal can be checked
  // afterwards.
  std::string kept;
  {
    e2e::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    kept = dir.path();
    // A NUL, a byte above 127 and a CR LF pair would expose text conversion or a stop at the first
    // NUL.
    std::string bytes("\x00\x01\xff\r\n", 5);
    EXPECT_TRUE(e2e::write_file(dir.file("sub/dir/f.bin"), bytes));
    EXPECT_EQ(e2e::read_file(dir.file("sub/dir/f.bin")), bytes);
    EXPECT_TRUE(e2e::file_exists(dir.file("sub/dir/f.bin")));
    EXPECT_FALSE(e2e::file_exists(dir.file("nothing")));
    EXPECT_EQ(e2e::read_file(dir.file("nothing")), "");
  }
  EXPECT_FALSE(e2e::file_exists(kept));
  EXPECT_EQ(e2e::split_lines("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(e2e::split_lines("a\n"), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(e2e::split_lines("").empty());
  EXPECT_EQ(e2e::fixture("x.z5"), std::string(FIXTURE_DIR) + "/x.z5");
}
