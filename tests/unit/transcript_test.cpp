// The transcript's character filter and header bit, and the command file's
// record format and playback parsing, driven directly on temporary files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "savefiles/save_restore.h"
#include "screen/transcript.h"
#include "machine/output_state.h"
#include "core/page_cache.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void spit(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A scratch directory, a small story memory for the header bit, and the
// screen turned off so that the messages and replayed lines shown with
// report_line go nowhere.
class SideFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velt_sidefiles_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    saved_memory_ = resident_memory;
    saved_size_ = resident_size;
    std::memset(memory_, 0, sizeof memory_);
    resident_memory = memory_;
    resident_size = sizeof memory_;
    saved_screen_ = screen_enabled;
    saved_suppressed_ = transcript_suppressed;
    screen_enabled = 0;
    transcript_suppressed = 0;
  }
  void TearDown() override {
    stop_transcript();
    stop_command_file();
    transcript_created = 0;
    resident_memory = saved_memory_;
    resident_size = saved_size_;
    screen_enabled = saved_screen_;
    transcript_suppressed = saved_suppressed_;
    std::filesystem::remove_all(dir_);
  }
  std::string path(const char* name) const { return dir_ + "/" + name; }
  bool bit() const { return (memory_[17] & 1) != 0; }

  // Opens the transcript on a file of our own, as start_transcript would
  // after the file-name question.
  void open_transcript(const std::string& file) {
    transcript_file = std::fopen(file.c_str(), "w");
    ASSERT_NE(transcript_file, nullptr);
    transcript_open = 1;
    memory_[17] |= 1;
  }
  void replay(const std::string& contents) {
    spit(path("play.rec"), contents);
    command_file = std::fopen(path("play.rec").c_str(), "r");
    ASSERT_NE(command_file, nullptr);
    playback_active = 1;
  }

  std::string dir_;
  zbyte memory_[512];
  zbyte* saved_memory_ = nullptr;
  zword saved_size_ = 0;
  zword saved_screen_ = 1;
  zword saved_suppressed_ = 0;
};

TEST_F(SideFiles, TranscriptKeepsLineFeedsAndPrintableCharactersInUtf8) {
  open_transcript(path("t.scr"));
  // Control codes (C0, DEL, C1), combining marks and surrogates are left out.
  const char32_t chars[] = {'A', 10, 9, 13, 31, 32, 126, 127, 130, 233, 0x3A9, 0x301, 0xD800, 0x2502, 'z'};
  for (char32_t c : chars) transcript_char(c);
  // An input line is ZSCII: 155 and 170 are a-umlaut and e-acute.
  const zbyte typed[] = {'t', 155, 'p', 170, 'd'};
  transcript_line(typed, 5);
  const zbyte counted[] = {'n', 'o', 'r', 't', 'h', 'X'};
  transcript_line(counted, 5);  // only the count's characters
  transcript_flush();
  EXPECT_EQ(slurp(path("t.scr")), "A\n ~éΩ│ztäpéd\nnorth\n");
}

TEST_F(SideFiles, NothingIsCopiedWhileTheUpperWindowIsSelected) {
  open_transcript(path("t.scr"));
  transcript_text(U"low ");
  transcript_suppressed = 1;
  transcript_text(U"UPPER\n");
  transcript_suppressed = 0;
  transcript_text(U"again");
  transcript_flush();
  EXPECT_EQ(slurp(path("t.scr")), "low again");
}

TEST_F(SideFiles, StoryClearingTheBitStopsTheTranscriptAtTheNextCharacter) {
  open_transcript(path("t.scr"));
  transcript_text(U"kept");
  memory_[17] &= static_cast<zbyte>(~1);
  transcript_text(U"lost");
  EXPECT_EQ(transcript_open, 0);
  EXPECT_EQ(transcript_file, nullptr);
  EXPECT_EQ(slurp(path("t.scr")), "kept");
}

TEST_F(SideFiles, AfterTheFirstCreationTheTranscriptIsReopenedForAppending) {
  open_transcript(path("t.scr"));
  transcript_created = 1;
  std::strcpy(transcript_name, path("t.scr").c_str());
  transcript_text(U"first\n");
  stop_transcript();
  EXPECT_FALSE(bit());
  start_transcript();  // no question: the name is known
  EXPECT_EQ(transcript_open, 1);
  EXPECT_TRUE(bit());
  transcript_text(U"second\n");
  stop_transcript();
  EXPECT_EQ(slurp(path("t.scr")), "first\nsecond\n");
}

TEST_F(SideFiles, AFailedReopenLeavesTheTranscriptClosedAndTheBitClear) {
  transcript_created = 1;
  std::strcpy(transcript_name, path("missing/dir/t.scr").c_str());
  memory_[17] |= 1;  // as the story would set it
  transcript_char('x');
  EXPECT_EQ(transcript_open, 0);
  EXPECT_FALSE(bit());
}

TEST_F(SideFiles, RecordsAreLinesAndOctalKeys) {
  command_file = std::fopen(path("r.rec").c_str(), "w");
  ASSERT_NE(command_file, nullptr);
  recording_active = 1;
  record_line("look");
  record_key('y');
  const zbyte counted[] = {'n', 'o', 'r', 't', 'h', '!'};
  record_line(counted, 5);
  record_key(129);
  record_line("");
  EXPECT_EQ(slurp(path("r.rec")), "look\n<171>\nnorth\n<201>\n\n");
  stop_command_file();
  EXPECT_EQ(recording_active, 0);
  record_line("after");  // not recording any more: nothing written
  EXPECT_EQ(slurp(path("r.rec")), "look\n<171>\nnorth\n<201>\n\n");
}

TEST_F(SideFiles, PlaybackHandsBackLinesAndKeysInOrderThenStops) {
  replay("look\n<171>\n\n   <201>\nnorth\n");
  zbyte line[80];
  int count = -1;
  ASSERT_EQ(playback_line(80, line, count), 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(line), count), "look");
  EXPECT_EQ(playback_key(), 121);
  // The blank line and the leading blanks go with the key record before.
  EXPECT_EQ(playback_key(), 129);
  ASSERT_EQ(playback_line(80, line, count), 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(line), count), "north");
  EXPECT_EQ(playback_active, 1);
  EXPECT_EQ(playback_line(80, line, count), -1);  // end of the file
  EXPECT_EQ(playback_active, 0);
  EXPECT_EQ(command_file, nullptr);
  EXPECT_EQ(playback_key(), -1);
}

TEST_F(SideFiles, AKeyRequestMeetingALineRecordConsumesNothing) {
  for (const char* line_record : {"look\n", "<12\n", "<>\n", "<8>\n"}) {
    SCOPED_TRACE(line_record);
    replay(line_record);
    EXPECT_EQ(playback_key(), -1);
    EXPECT_EQ(playback_active, 1);  // still replaying
    zbyte line[80];
    int count = 0;
    ASSERT_EQ(playback_line(80, line, count), 10);
    std::string expected(line_record);
    expected.pop_back();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(line), count), expected);
    stop_command_file();
  }
}

TEST_F(SideFiles, ALongReplayedLineIsSplitAtTheRequestsLimit) {
  replay("abcdefg\nhi\r\nabc\nxy\n");
  zbyte line[8];
  int count = 0;
  std::string got;
  while (playback_line(4, line, count) == 10) got += std::string(reinterpret_cast<char*>(line), count) + "|";
  // Three characters per read; the carriage return of a DOS line end is
  // dropped, and a line that fills a read exactly takes its line end along.
  EXPECT_EQ(got, "abc|def|g|hi|abc|xy|");
  // A request without room still moves on, one line at a time.
  replay("one\ntwo\n");
  EXPECT_EQ(playback_line(1, line, count), 10);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(playback_line(80, line, count), 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(line), count), "two");
}

TEST_F(SideFiles, NoPlaybackWhileRecordingOrIdle) {
  zbyte line[8];
  int count = 0;
  EXPECT_EQ(playback_line(8, line, count), -1);
  EXPECT_EQ(playback_key(), -1);
  replay("<141>\n");
  recording_active = 1;  // the two never run together; recording wins
  EXPECT_EQ(playback_key(), -1);
  recording_active = 0;
  EXPECT_EQ(playback_key(), 97);
}

}  // namespace
