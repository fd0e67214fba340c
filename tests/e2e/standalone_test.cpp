// Standalone copies: velt with a story appended, made by the copy tool.
#include <gtest/gtest.h>
#include <zlib.h>

#include "runner.h"

namespace {

const char* const quit_input = "quit\ny\n\n";

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string gzip(const std::string& bytes) {
  e2e::TempDir dir;
  gzFile f = gzopen(dir.file("s.gz").c_str(), "wb");
  gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size()));
  gzclose(f);
  return e2e::read_file(dir.file("s.gz"));
}

// The 24-bit offset the tool wrote into the copy's marker.
long marker_offset(const std::string& copy) {
  const std::string marker = "Kest/magic (qor)";
  std::size_t at = copy.find(marker);
  if (at == std::string::npos || copy.size() < at + 20 || copy[at + 16] != 0) return -1;
  auto b = [&](std::size_t i) { return static_cast<long>(static_cast<unsigned char>(copy[at + i])); };
  return b(17) | (b(18) << 8) | (b(19) << 16);
}

}  // namespace

TEST(Standalone, CopyPlaysItsStoryWithoutAnArgument) {
  e2e::TempDir dir;
  const std::string copy = dir.file("tidewatch");
  e2e::RunResult made = e2e::make_standalone_copy(e2e::demo_story(), copy);
  ASSERT_EQ(made.exit_code, 0) << made.summary();

  // The layout: the program, then the story at the offset the marker names.
  const std::string bytes = e2e::read_file(copy);
  const std::string program = e2e::read_file(e2e::velt_binary());
  const std::string story = e2e::read_file(e2e::demo_story());
  ASSERT_EQ(bytes.size(), program.size() + story.size());
  EXPECT_EQ(marker_offset(bytes), static_cast<long>(program.size()));
  EXPECT_EQ(bytes.substr(program.size()), story);
  EXPECT_EQ(marker_offset(program), -1) << "the ordinary program must keep its marker";

  e2e::RunOptions o;
  o.input = quit_input;
  e2e::RunResult r = e2e::run_program(copy, o);
  EXPECT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_TRUE(has(r.out, "TIDEWATCH")) << r.out;
  EXPECT_EQ(r.err, "");

  // Started by a bare name, the copy finds its own file along PATH.
  e2e::RunOptions by_name;
  by_name.argv0 = "tidewatch";
  by_name.env = {{"PATH", dir.path() + ":/usr/bin:/bin"}};
  by_name.input = quit_input;
  e2e::RunResult named = e2e::run_program(copy, by_name);
  EXPECT_EQ(named.exit_code, 0) << named.summary();
  EXPECT_TRUE(has(named.out, "TIDEWATCH")) << named.out;

  // An ordinary velt given the copy as its story plays the appended story.
  e2e::RunResult through_velt = e2e::run_velt({copy}, quit_input);
  EXPECT_EQ(through_velt.exit_code, 0) << through_velt.summary();
  EXPECT_TRUE(has(through_velt.out, "TIDEWATCH")) << through_velt.out;
}

TEST(Standalone, CompressedStoryIsStoredPlain) {
  e2e::TempDir dir;
  const std::string story = e2e::read_file(e2e::demo_story());
  ASSERT_TRUE(e2e::write_file(dir.file("demo.z5.gz"), gzip(story)));
  const std::string copy = dir.file("tide");
  e2e::RunResult made = e2e::make_standalone_copy(dir.file("demo.z5.gz"), copy);
  ASSERT_EQ(made.exit_code, 0) << made.summary();
  const std::string bytes = e2e::read_file(copy);
  ASSERT_GT(marker_offset(bytes), 0);
  EXPECT_EQ(bytes.substr(static_cast<std::size_t>(marker_offset(bytes))), story);
  e2e::RunOptions o;
  o.input = quit_input;
  e2e::RunResult r = e2e::run_program(copy, o);
  EXPECT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_TRUE(has(r.out, "TIDEWATCH")) << r.out;
}

TEST(Standalone, CopyGivenAStoryNameIsAUsageError) {
  // A standalone copy takes no story name: one given is a usage error, and
  // neither story is played.
  e2e::TempDir dir;
  const std::string copy = dir.file("tide");
  ASSERT_EQ(e2e::make_standalone_copy(e2e::demo_story(), copy).exit_code, 0);
  e2e::RunOptions o;
  o.args = {e2e::demo_story()};
  o.input = "\n";
  e2e::RunResult r = e2e::run_program(copy, o);
  EXPECT_EQ(r.exit_code, 2) << r.summary();
  EXPECT_FALSE(has(r.out, "TIDEWATCH")) << r.out;
  EXPECT_TRUE(has(r.err, "a standalone copy takes no story name")) << r.err;
}

TEST(Standalone, ToolRefusesWhatItCannotMake) {
  e2e::TempDir dir;
  // A program without the marker.
  e2e::RunOptions o;
  o.args = {e2e::source_path("scripts/make-standalone"), "/bin/sh", e2e::demo_story(), dir.file("x")};
  e2e::RunResult r = e2e::run_program("/bin/sh", o);
  EXPECT_NE(r.exit_code, 0);
  EXPECT_TRUE(has(r.err, "marker")) << r.summary();
  EXPECT_FALSE(e2e::file_exists(dir.file("x")));
  // A missing story.
  e2e::RunResult m = e2e::make_standalone_copy(dir.file("none.z5"), dir.file("y"));
  EXPECT_NE(m.exit_code, 0);
  EXPECT_FALSE(e2e::file_exists(dir.file("y")));
  // A copy is no ordinary program: making a copy of a copy is refused.
  ASSERT_EQ(e2e::make_standalone_copy(e2e::demo_story(), dir.file("once")).exit_code, 0);
  o.args = {e2e::source_path("scripts/make-standalone"), dir.file("once"), e2e::demo_story(), dir.file("twice")};
  e2e::RunResult twice = e2e::run_program("/bin/sh", o);
  EXPECT_NE(twice.exit_code, 0);
  EXPECT_FALSE(e2e::file_exists(dir.file("twice")));
}
