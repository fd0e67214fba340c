// How large and how complete a story must be: each version's largest size,
// counted from where the story starts and never by reading further, for
// plain files, sparse ones, gzip streams (bombs included) and standalone
// copies; stories shorter than their header says; memory marks beyond the
// end of the story.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runner.h"

using e2e::gzip;

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

void put_word(std::string& s, std::size_t at, unsigned v) {
  s[at] = char(v >> 8);
  s[at + 1] = char(v);
}

// The fixture padded with zeros to size bytes, its length word 0 (the story
// runs to the end of the file) unless keep_length.
std::string padded(const std::string& fixture, std::size_t size, bool keep_length = false) {
  std::string s = e2e::read_file(e2e::fixture(fixture));
  if (!keep_length) put_word(s, 26, 0);
  s.resize(size, '\0');
  return s;
}

// The story's length as its header gives it, in bytes.
std::size_t header_length(const std::string& story) {
  const int v = story[0];
  const std::size_t scaler = v <= 3 ? 2 : v <= 5 ? 4 : 8;
  return (std::size_t(std::uint8_t(story[26])) << 8 | std::uint8_t(story[27])) * scaler;
}

const char* const too_large = "Fatal Error!\nStory file is too large\n";
const char* const too_short = "Fatal Error!\nStory file is shorter than its header says\n";

// A refusal: status 1, the message, no story text, and quickly.
void expect_refused(const e2e::RunResult& r, const std::string& message, long limit_ms = 3000) {
  EXPECT_EQ(r.exit_code, 1) << r.summary();
  EXPECT_THAT(r.err, HasSubstr(message)) << r.summary();
  EXPECT_THAT(r.out, Not(HasSubstr("Hello"))) << r.summary();
  EXPECT_FALSE(r.timed_out) << r.summary();
  EXPECT_LT(r.elapsed_ms, limit_ms * e2e::time_scale()) << r.summary();
}

e2e::RunResult play(const e2e::TempDir& dir, const std::string& name, const std::string& input = "\n\n\n") {
  e2e::RunOptions o;
  o.args = {name};
  o.cwd = dir.path();
  o.input = input;
  o.time_limit_ms = 10000;
  return e2e::run_velt(o);
}

}  // namespace

TEST(StorySize, EachVersionPlaysUpToItsLargestSizeAndNoFurther) {
  struct Case {
    const char* fixture;
    std::size_t largest;
  };
  for (const Case& c : {Case{"startup_hello.z3", 128 * 1024}, Case{"startup_hello.z5", 256 * 1024},
                        Case{"startup_hello.z8", 512 * 1024}}) {
    SCOPED_TRACE(c.fixture);
    e2e::TempDir dir;
    // At the largest size, the length taken from the file, the story plays.
    ASSERT_TRUE(e2e::write_file(dir.file("full"), padded(c.fixture, c.largest)));
    e2e::RunResult full = play(dir, "full");
    EXPECT_EQ(full.exit_code, 0) << full.summary();
    EXPECT_THAT(full.out, HasSubstr("Hello"));

    // One byte more is refused, plain or compressed, with the length word 0
    // or with the story's own.
    for (bool keep_length : {false, true}) {
      SCOPED_TRACE(keep_length ? "the header's length" : "length 0");
      const std::string over = padded(c.fixture, c.largest + 1, keep_length);
      ASSERT_TRUE(e2e::write_file(dir.file("over"), over));
      ASSERT_TRUE(e2e::write_file(dir.file("over.gz"), gzip(over)));
      expect_refused(play(dir, "over"), too_large);
      expect_refused(play(dir, "over.gz"), too_large);
    }
  }
}

// An 8 GB stream of zeros in 8 MB: gzip members, each of 64 MB of zeros,
// one after the other (zlib reads them as one stream).
TEST(StorySize, GzipBombIsRefusedAtOnce) {
  e2e::TempDir dir;
  const std::string member = gzip(std::string(64u << 20, '\0'));
  std::string story = e2e::read_file(e2e::fixture("startup_hello.z5"));
  for (bool keep_length : {false, true}) {
    SCOPED_TRACE(keep_length ? "the header's length" : "length 0");
    std::string head = story;
    if (!keep_length) put_word(head, 26, 0);
    std::string bomb = gzip(head);
    for (int i = 0; i < 128; i++) bomb += member;
    ASSERT_GT(bomb.size(), 7u << 20);
    ASSERT_TRUE(e2e::write_file(dir.file("bomb.z5"), bomb));
    expect_refused(play(dir, "bomb.z5"), too_large, 2000);
  }
  // A program file's bytes in front: the search for a standalone marker
  // stops where a program part must end (16 MiB), not at the end of the
  // stream, and the file is then no story.
  std::string elf = gzip("\x7f" "ELF" + std::string(60, '\0'));
  for (int i = 0; i < 128; i++) elf += member;
  ASSERT_TRUE(e2e::write_file(dir.file("bomb.elf"), elf));
  expect_refused(play(dir, "bomb.elf"), "Fatal Error!\nWrong game or version\n", 2000);
}

// Sparse files whose sizes wrap at 2^32 to something small: sizes are never
// narrowed, and a sparse file is never read through.
TEST(StorySize, SparseFilesAreRefusedWithoutBeingRead) {
  e2e::TempDir dir;
  std::string story = e2e::read_file(e2e::fixture("startup_hello.z5"));
  put_word(story, 26, 0);
  for (std::uint64_t size : {(1ull << 32) + story.size(), 8ull << 30}) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(e2e::write_file(dir.file("sparse.z5"), story));
    ASSERT_EQ(truncate(dir.file("sparse.z5").c_str(), static_cast<off_t>(size)), 0);
    expect_refused(play(dir, "sparse.z5"), too_large, 2000);
  }
}

TEST(StorySize, StandaloneCopyCountsFromWhereItsStoryStarts) {
  e2e::TempDir dir;
  // The program part does not count: a story of the largest size plays.
  struct Case {
    const char* what;
    std::string story;
    std::string message;  // empty: it plays
  };
  std::string cut = e2e::read_file(e2e::fixture("startup_hello.z3"));
  cut.resize(header_length(cut) - 100);
  for (const Case& c : {Case{"largest", padded("startup_hello.z3", 128 * 1024), ""},
                        Case{"too large", padded("startup_hello.z3", 128 * 1024 + 1), too_large},
                        Case{"truncated", cut, too_short}}) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(e2e::write_file(dir.file("story.z3"), c.story));
    e2e::RunResult made = e2e::make_standalone_copy(dir.file("story.z3"), dir.file("copy"));
    ASSERT_EQ(made.exit_code, 0) << made.summary();
    e2e::RunOptions o;
    o.input = "\n\n\n";
    o.cwd = dir.path();
    e2e::RunResult r = e2e::run_program(dir.file("copy"), o);
    if (c.message.empty()) {
      EXPECT_EQ(r.exit_code, 0) << r.summary();
      EXPECT_THAT(r.out, HasSubstr("Hello"));
    } else {
      expect_refused(r, c.message);
    }
  }
}

TEST(StorySize, StoryShorterThanItsHeaderIsRefusedAtLoad) {
  for (const char* fixture : {"startup_hello.z3", "startup_verify.z5", "startup_verify.z8"}) {
    SCOPED_TRACE(fixture);
    const std::string story = e2e::read_file(e2e::fixture(fixture));
    const std::size_t length = header_length(story);
    ASSERT_LE(length, story.size());
    e2e::TempDir dir;
    // Cut anywhere after the header, by one byte up to more than half.
    for (std::size_t missing : {std::size_t(1), std::size_t(511), length / 2 + 7}) {
      SCOPED_TRACE(missing);
      const std::string cut = story.substr(0, length - missing);
      ASSERT_TRUE(e2e::write_file(dir.file("cut"), cut));
      ASSERT_TRUE(e2e::write_file(dir.file("cut.gz"), gzip(cut)));
      expect_refused(play(dir, "cut"), too_short);
      expect_refused(play(dir, "cut.gz"), too_short);
    }
  }
}

TEST(StorySize, MemoryMarksBeyondTheStoryAreNamed) {
  const std::string story = e2e::read_file(e2e::fixture("startup_hello.z5"));
  const unsigned length = unsigned(header_length(story));
  struct Case {
    const char* what;
    std::size_t offset;  // the header word
    unsigned value;
    const char* message;
  };
  const Case cases[] = {
      {"high memory far out", 4, 0xFE00, "High memory mark lies beyond the end of the story file"},
      {"high memory one byte out", 4, unsigned(story.size()) + 1,
       "High memory mark lies beyond the end of the story file"},
      {"static memory out", 14, 0xF000, "Static memory mark lies beyond the end of the story file"},
  };
  e2e::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string s = story;
    put_word(s, c.offset, c.value);
    ASSERT_TRUE(e2e::write_file(dir.file("marks.z5"), s));
    e2e::RunResult r = play(dir, "marks.z5");
    expect_refused(r, std::string("Fatal Error!\n") + c.message + "\n");
    EXPECT_THAT(r.err, Not(HasSubstr("Insufficient memory")));
  }
  // Marks up to the end of the file are inside, even in the padding after the
  // length the header gives.
  for (unsigned mark : {length, unsigned(story.size())}) {
    SCOPED_TRACE(mark);
    std::string s = story;
    put_word(s, 4, mark);
    ASSERT_TRUE(e2e::write_file(dir.file("edge.z5"), s));
    e2e::RunResult edge = play(dir, "edge.z5");
    EXPECT_THAT(edge.err, Not(HasSubstr("mark lies beyond"))) << edge.summary();
  }
}
