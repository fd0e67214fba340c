// Hostile story files that fuzzing found: fixtures with damaged headers or
// code. Each must end the way a story ends (status 0, or 1 after a fatal
// error or the end of input), never by a signal or a sanitizer report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner.h"

namespace {

struct Patch {
  std::size_t offset;
  std::vector<unsigned char> bytes;
};

struct StoryCase {
  const char* name;
  const char* fixture;
  std::vector<Patch> patches;
  const char* input;
  const char* expected_out;  // must appear in standard output, or nullptr
  const char* expected_err;  // must appear in standard error, or nullptr
};

void expect_clean_end(const e2e::RunResult& r) {
  EXPECT_FALSE(r.signalled) << r.summary();
  EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.summary();
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.summary();
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.summary();
}

TEST(RegressStory, DamagedStoriesEndCleanly) {
  const StoryCase cases[] = {
      // High memory at 0: the header must still be resident for the restart.
      {"high memory at 0", "startup_hello.z5", {{4, {0, 0}}}, "", "Hello from the startup fixture.", nullptr},
      {"high memory at 0, version 3", "startup_hello.z3", {{4, {0, 0}}}, "", "Hello from the startup fixture.",
       nullptr},
  };
  for (const StoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string story = e2e::read_file(e2e::fixture(c.fixture));
    ASSERT_FALSE(story.empty()) << c.fixture;
    for (const Patch& p : c.patches)
      for (std::size_t i = 0; i < p.bytes.size(); i++) story[p.offset + i] = static_cast<char>(p.bytes[i]);
    e2e::TempDir dir;
    std::string fixture = c.fixture;
    std::string name = dir.file("damaged" + fixture.substr(fixture.rfind('.')));
    ASSERT_TRUE(e2e::write_file(name, story));
    e2e::RunOptions options;
    options.args = {name};
    options.cwd = dir.path();
    options.input = c.input;
    options.time_limit_ms = 10000;
    e2e::RunResult r = e2e::run_velt(options);
    expect_clean_end(r);
    if (c.expected_out) {
      EXPECT_NE(r.out.find(c.expected_out), std::string::npos) << r.summary();
    }
    if (c.expected_err) {
      EXPECT_NE(r.err.find(c.expected_err), std::string::npos) << r.summary();
    }
  }
}

}  // namespace
