// The install rules: what `make install DESTDIR=... PREFIX=...` puts where.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "runner.h"

// Installs the build tree into a scratch staging directory through CMake, compares the result with
// the build and source files, then uses the staged files themselves: the program plays the demo,
// the copy tool makes a standalone game that is played in turn, and man looks up the page. Each
// later step needs the tree from the first, so a failed install ends the test at once.
TEST(Install, PutsProgramManualPageAndDemoUnderDestdirAndPrefix) {
  e2e::TempDir dir;
  const std::string destdir = dir.file("stage");
  e2e::RunOptions o;
  o.args = {"--install", BUILD_DIR, "--prefix", "/opt/velt"};
  o.env = {{"DESTDIR", destdir}};
  o.time_limit_ms = 60000;
  e2e::RunResult r = e2e::run_program(CMAKE_COMMAND, o);
  ASSERT_EQ(r.exit_code, 0) << r.summary();

  // CMake puts DESTDIR in front of the absolute prefix, so /opt/velt lands in stage/opt/velt.
  const std::string root = destdir + "/opt/velt";
  const std::string velt = root + "/bin/velt";
  struct stat st;
  ASSERT_EQ(stat(velt.c_str(), &st), 0) << r.out;
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  // Compared byte for byte: an install step that strips or patches the binary fails here.
  EXPECT_EQ(e2e::read_file(velt), e2e::read_file(e2e::velt_binary()));
  ASSERT_EQ(stat((root + "/bin/velt-standalone").c_str(), &st), 0) << r.out;
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  EXPECT_EQ(e2e::read_file(root + "/share/man/man6/velt.6"), e2e::read_file(e2e::source_path("doc/velt.6")));
  EXPECT_EQ(e2e::read_file(root + "/share/velt/demo.z5"), e2e::read_file(e2e::demo_story()));
  // Nothing lands outside the staging directory's prefix.
  EXPECT_FALSE(e2e::file_exists(destdir + "/usr"));

  // The installed program plays the installed demo.
  e2e::RunResult play = e2e::run_program(velt, [&] {
    e2e::RunOptions p;
    p.args = {root + "/share/velt/demo.z5"};
    p.input = "quit\ny\n\n";
    return p;
  }());
  EXPECT_EQ(play.exit_code, 0) << play.summary();
  EXPECT_NE(play.out.find("TIDEWATCH"), std::string::npos) << play.out;

  // The installed copy tool uses the velt installed beside it.
  e2e::RunOptions tool;
  tool.args = {root + "/bin/velt-standalone", root + "/share/velt/demo.z5", dir.file("tide")};
  // PATH leaves out the staged bin directory, so the script must find velt by its own location.
  tool.env = {{"PATH", "/usr/bin:/bin"}};
  e2e::RunResult made = e2e::run_program("/bin/sh", tool);
  ASSERT_EQ(made.exit_code, 0) << made.summary();
  e2e::RunOptions q;
  // No arguments: the story has to come from the copy itself.
  q.input = "quit\ny\n\n";
  e2e::RunResult copy = e2e::run_program(dir.file("tide"), q);
  EXPECT_EQ(copy.exit_code, 0) << copy.summary();
  EXPECT_NE(copy.out.find("TIDEWATCH"), std::string::npos) << copy.out;

  // man finds the page through the installed tree.
  if (e2e::file_exists("/usr/bin/man")) {
    e2e::RunOptions m;
    // With -w man prints the page's path instead of showing it.
    m.args = {"-w", "velt"};
    m.env = {{"MANPATH", root + "/share/man"}};
    e2e::RunResult w = e2e::run_program("/usr/bin/man", m);
    EXPECT_EQ(w.exit_code, 0) << w.summary();
    EXPECT_EQ(w.out, root + "/share/man/man6/velt.6\n");
  }
}
