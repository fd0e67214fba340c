// The transcript and the command file in whole runs of the side-file
// fixture: what lands in the files, and what a replay feeds the story.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runner.h"

using e2e::contains;
using e2e::RunOptions;
using e2e::RunResult;

namespace {

RunResult play(const e2e::TempDir& dir, const std::string& story, const std::string& input) {
  RunOptions o;
  o.cwd = dir.path();
  o.args = {e2e::fixture(story)};
  o.input = input;
  o.env = {{"PATH", dir.file("bin")}};
  return e2e::run_velt(o);
}

// The lines of standard output from the one holding `first` through the one
// holding `last`, without the upper window's lines ("| ...").
std::vector<std::string> lower_window_between(const std::string& out, const std::string& first,
                                              const std::string& last) {
  std::vector<std::string> lines;
  bool inside = false;
  for (const auto& line : e2e::split_lines(out)) {
    if (!inside && contains(line, first)) inside = true;
    if (!inside) continue;
    if (line.rfind("| ", 0) != 0 && line != "|") lines.push_back(line);
    if (contains(line, last)) break;
  }
  return lines;
}

// The same under a file-size limit of blocks * 512 bytes.
RunResult play_limited(const e2e::TempDir& dir, const std::string& story, const std::string& input, int blocks) {
  RunOptions o;
  o.cwd = dir.path();
  o.args = {"-c", "ulimit -f " + std::to_string(blocks) + " && exec \"$0\" \"$@\"", e2e::velt_binary(),
            e2e::fixture(story)};
  o.input = input;
  o.env = {{"VELT_DISPLAY", "headless"}};
  return e2e::run_program("/bin/sh", o);
}

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

class TranscriptE2E : public ::testing::TestWithParam<const char*> {};

// The transcript holds what the lower window showed while it ran, line for
// line, typed commands after their prompts, and nothing of the upper window.
TEST_P(TranscriptE2E, EqualsWhatTheLowerWindowShowed) {
  e2e::TempDir dir;
  const std::string script = dir.file("game.scr");
  RunResult r = play(dir, GetParam(),
                     "script\n" + script + "\nlook\nupper\nwide\nNorth\nunscript\nlook\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.summary();
  ASSERT_TRUE(e2e::file_exists(script)) << r.summary();
  const std::string transcript = e2e::read_file(script);
  EXPECT_EQ(e2e::split_lines(transcript), lower_window_between(r.out, "Transcript on.", "Transcript off."))
      << "transcript:\n" << transcript << "\nscreen:\n" << r.out;
  EXPECT_TRUE(contains(transcript, "\n>North\nYou walk north.\n")) << transcript;  // as typed
  EXPECT_FALSE(contains(transcript, "Upper words")) << transcript;  // printed in the upper window
  EXPECT_FALSE(contains(transcript, "Upper banner")) << transcript;
  EXPECT_FALSE(contains(transcript, "Hall")) << transcript;  // the status line
  const std::string end = "\n>unscript\nTranscript off.\n";
  ASSERT_GE(transcript.size(), end.size());
  EXPECT_EQ(transcript.substr(transcript.size() - end.size()), end) << transcript;
}

INSTANTIATE_TEST_SUITE_P(Versions, TranscriptE2E, ::testing::Values("sidefiles_play.z3", "sidefiles_play.z5"));

TEST(TranscriptFileE2E, StoryOwnBitStartsAndStopsItAndAStartAgainAppends) {
  e2e::TempDir dir;
  const std::string script = dir.file("bits.scr");
  // setbit: the next printed character asks for the file; clearbit stops it;
  // script reopens the same file without a question (the next line is a command).
  RunResult r = play(dir, "sidefiles_play.z5",
                     "setbit\n" + script + "\nbit\nclearbit\nlook\nbit\nscript\nnorth\nbit\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.summary();
  const std::string transcript = e2e::read_file(script);
  EXPECT_EQ(transcript,
            "Bit set.\n\n>bit\nBit is 1.\n\n>clearbit\n"
            "Transcript on.\n\n>north\nYou walk north.\n\n>bit\nBit is 1.\n\n>quit\nBye.\n")
      << transcript << "\nscreen:\n" << r.out;
  EXPECT_TRUE(contains(r.out, "Bit is 0.")) << r.out;  // the bit follows the closed file
  EXPECT_FALSE(contains(r.out, "Unknown.")) << r.out;  // no command was taken as a file name
}

TEST(TranscriptFileE2E, CancelledQuestionClearsTheBit) {
  e2e::TempDir dir;
  // An empty answer cancels the file selector.
  RunResult r = play(dir, "sidefiles_play.z5", "script\n\nbit\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_TRUE(contains(r.out, "Bit is 0.")) << r.out;
}

TEST(TranscriptFileE2E, UnwritableFileIsReportedOnTheScreenOnly) {
  e2e::TempDir dir;
  RunResult r = play(dir, "sidefiles_play.z5", "script\n" + dir.file("no/such/dir/t.scr") + "\nbit\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_TRUE(contains(r.out, "Script file create failed")) << r.out;
  EXPECT_TRUE(contains(r.out, "Bit is 0.")) << r.out;
}

TEST(TranscriptFileE2E, VerifyReportAndEveryPrintedCharacterLand) {
  e2e::TempDir dir;
  const std::string script = dir.file("v.scr");
  RunResult r = play(dir, "sidefiles_play.z5", "script\n" + script + "\nverify\ncafe\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.summary();
  const std::string transcript = e2e::read_file(script);
  EXPECT_TRUE(contains(transcript,
                       "\nRunning on VELT V2.12 (GEM VELT 0.11). Reporting Spec 1.1 Compliance.\n"
                       "Compile options: USE_QUETZAL STRICTZ USE_ZLIB LOUSY_RANDOM HARD_COLORS \n"))
      << transcript;
  EXPECT_TRUE(contains(transcript, "Playing a Version 5 Story.\n")) << transcript;
  EXPECT_TRUE(contains(transcript, "Verify done.")) << transcript;
  // The accented letter is shown on the screen and kept in the file (UTF-8).
  EXPECT_TRUE(contains(r.out, "Ein M\xc3\xa4" "dchen.")) << r.out;
  EXPECT_TRUE(contains(transcript, "\nEin M\xc3\xa4" "dchen.\n")) << transcript;
  // Closed at the end of the run with everything written.
  const std::string end = "\n>quit\nBye.\n";
  ASSERT_GE(transcript.size(), end.size());
  EXPECT_EQ(transcript.substr(transcript.size() - end.size()), end) << transcript;
}

// The file-size limit ends the transcript: said once, the file closed, the
// story sees the bit clear, and the game goes on.
TEST(TranscriptFileE2E, AFailedWriteIsReportedOnceAndTheTranscriptEnds) {
  e2e::TempDir dir;
  std::string input = "script\n" + dir.file("t.scr") + "\n";
  for (int i = 0; i < 20; i++) input += "wide\n";
  RunResult r = play_limited(dir, "sidefiles_play.z5", input + "bit\nlook\nquit\n", 1);
  ASSERT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_EQ(count(r.out, "Transcript write failed: File too large\n"), 1) << r.out;
  EXPECT_TRUE(contains(r.out, "Bit is 0.")) << r.out;
  EXPECT_TRUE(contains(r.out, "A bare test room.")) << r.out;
  EXPECT_TRUE(contains(r.out, "Bye.")) << r.out;
  const std::string transcript = e2e::read_file(dir.file("t.scr"));
  EXPECT_LE(transcript.size(), 512u);
  EXPECT_FALSE(contains(transcript, "Bit is")) << transcript;
}

TEST(CommandFileE2E, AFailedRecordWriteIsReportedOnceAndRecordingEnds) {
  e2e::TempDir dir;
  std::string input = "record\n" + dir.file("r.rec") + "\n";
  for (int i = 0; i < 150; i++) input += "look\n";
  RunResult r = play_limited(dir, "sidefiles_play.z5", input + "north\nquit\n", 1);
  ASSERT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_EQ(count(r.out, "Command recording write failed: File too large\n"), 1) << r.out;
  EXPECT_TRUE(contains(r.out, "You walk north.")) << r.out;
  EXPECT_LE(e2e::read_file(dir.file("r.rec")).size(), 512u);
  // Recording is over: it may start again.
  std::remove(dir.file("r.rec").c_str());
  RunResult again = play_limited(dir, "sidefiles_play.z5", input + "record\n" + dir.file("s.rec") + "\nquit\n", 1);
  EXPECT_FALSE(contains(again.out, "already active")) << again.out;
  EXPECT_EQ(e2e::read_file(dir.file("s.rec")), "quit\n");
}

// The side files get the checks of the save files: a name that is not a
// regular file is never opened (a FIFO would wait for a reader for ever), a
// symbolic link is followed, and the file's permission bits stay.
TEST(SideFileChecksE2E, TranscriptAndRecordRefuseWhatIsNotARegularFileAndFollowLinks) {
  e2e::TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
  for (const char* command : {"script", "record"}) {
    for (const char* name : {"pipe", "folder"}) {
      RunOptions o;
      o.cwd = dir.path();
      o.args = {e2e::fixture("sidefiles_play.z5")};
      o.input = std::string(command) + "\n" + dir.file(name) + "\nbit\nquit\n";
      o.time_limit_ms = 5000;
      RunResult r = e2e::run_velt(o);
      EXPECT_FALSE(r.timed_out) << command << " " << name;
      EXPECT_EQ(r.exit_code, 0) << command << " " << name << r.summary();
      EXPECT_TRUE(contains(r.out, "Cannot write to " + dir.file(name) + ": not a regular file\n"))
          << command << " " << name << r.out;
      EXPECT_TRUE(contains(r.out, "Bit is 0.")) << r.out;
    }
  }
  ASSERT_TRUE(e2e::write_file(dir.file("logs/game.scr"), "old"));
  ASSERT_EQ(chmod(dir.file("logs/game.scr").c_str(), 0600), 0);
  ASSERT_EQ(symlink("logs/game.scr", dir.file("link.scr").c_str()), 0);
  RunResult r = play(dir, "sidefiles_play.z5", "script\n" + dir.file("link.scr") + "\ny\nlook\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_TRUE(contains(e2e::read_file(dir.file("logs/game.scr")), "A bare test room.")) << r.out;
  struct stat st;
  ASSERT_EQ(lstat(dir.file("link.scr").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(dir.file("logs/game.scr").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SideFileChecksE2E, AReadOnlyTranscriptIsRefusedForAPlayerWhoMayNotWriteIt) {
  e2e::TempDir dir;
  ASSERT_TRUE(e2e::write_file(dir.file("locked.scr"), "old"));
  ASSERT_EQ(chmod(dir.file("locked.scr").c_str(), 0444), 0);
  ASSERT_TRUE(e2e::write_file(dir.file("play.z5"), e2e::read_file(e2e::fixture("sidefiles_play.z5"))));
  RunOptions o;
  o.cwd = dir.path();
  o.input = "script\nlocked.scr\nbit\nquit\n";
  std::string program = e2e::velt_binary();
  o.args = {"play.z5"};
  if (geteuid() == 0) {  // the super-user may write anything: the player is then nobody
    const char* setpriv = "/usr/bin/setpriv";
    if (access(setpriv, X_OK) != 0) GTEST_SKIP() << "running as root and no " << setpriv << " to become nobody"
                                                 << " (util-linux has it; or run the tests as another user)";
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    o.args = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", e2e::velt_binary(), "play.z5"};
    o.env = {{"VELT_DISPLAY", "headless"}};
    program = setpriv;
  }
  RunResult r = e2e::run_program(program, o);
  if (geteuid() == 0 && r.exit_code != 0 && !contains(r.out, "Side files test."))
    GTEST_SKIP() << "nobody cannot run velt here (build in a folder that others may read, or run the "
                       "tests as another user): "
                    << r.summary();
  ASSERT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_TRUE(contains(r.out, "Cannot write to locked.scr: Permission denied\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "Overwrite")) << r.out;
  EXPECT_TRUE(contains(r.out, "Bit is 0.")) << r.out;
  EXPECT_EQ(e2e::read_file(dir.file("locked.scr")), "old");
}

// ------------------------------------------------------------ command files

TEST(CommandFileE2E, RecordThenReplayLinesAndKeys) {
  e2e::TempDir dir;
  const std::string rec = dir.file("moves.rec");
  RunResult first = play(dir, "sidefiles_play.z5", "record\n" + rec + "\nlook\nkey\nynorth\nunrecord\nquit\n");
  ASSERT_EQ(first.exit_code, 0) << first.summary();
  EXPECT_TRUE(contains(first.out, "Key 121.")) << first.out;
  EXPECT_EQ(e2e::read_file(rec), "look\nkey\n<171>\nnorth\nunrecord\n");

  // The replay feeds the same requests, shows the lines, and -4 (the
  // replayed unrecord) ends it: the rest comes from the keyboard.
  RunResult again = play(dir, "sidefiles_play.z5", "replay\n" + rec + "\nbit\nquit\n");
  ASSERT_EQ(again.exit_code, 0) << again.summary();
  const std::string& out = again.out;
  auto at = [&](const std::string& s) { return out.find(s); };
  ASSERT_NE(at("A bare test room."), std::string::npos) << out;
  ASSERT_NE(at("Key 121."), std::string::npos) << out;
  ASSERT_NE(at("You walk north."), std::string::npos) << out;
  ASSERT_NE(at("Stopped."), std::string::npos) << out;
  EXPECT_LT(at("A bare test room."), at("Key 121."));
  EXPECT_LT(at("Key 121."), at("You walk north."));
  EXPECT_LT(at("You walk north."), at("Stopped."));
  EXPECT_LT(at("Stopped."), at("Bit is 0."));
  EXPECT_TRUE(contains(out, ">look\n")) << out;   // the replayed line is shown after its prompt
  EXPECT_TRUE(contains(out, ">north\n")) << out;
  // The replay was not written back into the file.
  EXPECT_EQ(e2e::read_file(rec), "look\nkey\n<171>\nnorth\nunrecord\n");
}

TEST(CommandFileE2E, StreamMinusFourDuringPlaybackEndsIt) {
  e2e::TempDir dir;
  ASSERT_TRUE(e2e::write_file(dir.file("stop.rec"), "look\nunrecord\nnorth\n"));
  RunResult r = play(dir, "sidefiles_play.z5", "replay\n" + dir.file("stop.rec") + "\nbit\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_TRUE(contains(r.out, "A bare test room.")) << r.out;
  EXPECT_TRUE(contains(r.out, "Stopped.")) << r.out;
  EXPECT_FALSE(contains(r.out, "You walk north.")) << r.out;
  EXPECT_TRUE(contains(r.out, "Bit is 0.")) << r.out;
}

TEST(CommandFileE2E, EndOfFileAndLineRecordsFallBackToTheKeyboardInTheSameRequest) {
  e2e::TempDir dir;
  // The key request meets a line record: the keyboard gives the key (z, 122)
  // and the line record goes to the next read. Then the file ends and that
  // read is answered from the keyboard.
  ASSERT_TRUE(e2e::write_file(dir.file("mix.rec"), "key\nlook\n"));
  RunResult r = play(dir, "sidefiles_play.z5", "replay\n" + dir.file("mix.rec") + "\nznorth\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.summary();
  const std::string& out = r.out;
  ASSERT_NE(out.find("Key 122."), std::string::npos) << out;
  ASSERT_NE(out.find("A bare test room."), std::string::npos) << out;
  ASSERT_NE(out.find("You walk north."), std::string::npos) << out;
  EXPECT_LT(out.find("Key 122."), out.find("A bare test room."));
  EXPECT_LT(out.find("A bare test room."), out.find("You walk north."));
}

TEST(CommandFileE2E, InputStreamZeroGoesBackToTheKeyboard) {
  // A replayed input_stream 0 ends the playback: the file's next line is
  // never read, the keyboard answers instead. Without a playback it changes
  // nothing (the keyboard was already the input), in both versions.
  for (const char* story : {"sidefiles_play.z3", "sidefiles_play.z5"}) {
    e2e::TempDir dir;
    ASSERT_TRUE(e2e::write_file(dir.file("back.rec"), "streamzero\nlook\n"));
    RunResult r = play(dir, story, "replay\n" + dir.file("back.rec") + "\nnorth\nstreamzero\nbit\nquit\n");
    ASSERT_EQ(r.exit_code, 0) << story << r.summary();
    const std::string& out = r.out;
    EXPECT_FALSE(contains(out, "A bare test room.")) << story << out;
    ASSERT_NE(out.find("You walk north."), std::string::npos) << story << out;
    EXPECT_LT(out.find("Keyboard."), out.find("You walk north.")) << story << out;
    EXPECT_TRUE(contains(out, "Bit is 0.")) << story << out;
  }
}

TEST(CommandFileE2E, ANameChosenWhileRecordingIsReplayedAsAnOrdinaryLine) {
  e2e::TempDir dir;
  const std::string rec = dir.file("names.rec");
  const std::string script = dir.file("first.scr");
  RunResult first = play(dir, "sidefiles_play.z5", "record\n" + rec + "\nscript\n" + script + "\nunrecord\nquit\n");
  ASSERT_EQ(first.exit_code, 0) << first.summary();
  EXPECT_EQ(e2e::read_file(rec), "script\n" + script + "\nunrecord\n");

  // On replay the question is answered in the file selector (here from the
  // keyboard, with another name); the recorded name is the next input line.
  const std::string other = dir.file("second.scr");
  RunResult again = play(dir, "sidefiles_play.z5", "replay\n" + rec + "\n" + other + "\nquit\n");
  ASSERT_EQ(again.exit_code, 0) << again.summary();
  EXPECT_TRUE(e2e::file_exists(other));
  EXPECT_TRUE(contains(again.out, ">" + script + "\nUnknown.")) << again.out;
  EXPECT_TRUE(contains(again.out, "Stopped.")) << again.out;
}

TEST(CommandFileE2E, SecondStartIsRefusedWithItsMessage) {
  e2e::TempDir dir;
  RunResult r = play(dir, "sidefiles_play.z5",
                     "record\n" + dir.file("a.rec") + "\nrecord\nreplay\nunrecord\n"
                     "replay\n" + dir.file("missing.rec") + "\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_TRUE(contains(r.out, "Recording or playback are already active.")) << r.out;
  EXPECT_TRUE(contains(r.out, "Recording or replaying is already active.")) << r.out;
  EXPECT_TRUE(contains(r.out, "Record file open failed")) << r.out;
  EXPECT_EQ(e2e::read_file(dir.file("a.rec")), "record\nreplay\nunrecord\n");
}

}  // namespace
