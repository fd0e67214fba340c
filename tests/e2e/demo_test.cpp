// The bundled demo story, played headless from start to end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "runner.h"

using e2e::Chunk;
using e2e::RunOptions;
using e2e::RunResult;

namespace {

// The way through, up to the moment the ferry appears.
const char* const walkthrough_to_lamp =
    "east\n"
    "search seaweed\n"
    "west\n"
    "north\n"
    "unlock box with key\n"
    "open box\n"
    "take matches\n"
    "south\n"
    "up\n"
    "up\n"
    "light lamp\n";

// The rows of the upper window as the headless display writes them.
std::vector<std::string> upper_rows(const std::string& out) {
  std::vector<std::string> rows;
  for (const std::string& line : e2e::split_lines(out)) {
    if (line.rfind("| ", 0) == 0) rows.push_back(line.substr(2));
  }
  return rows;
}

bool any_row_has(const std::vector<std::string>& rows, const std::string& text) {
  for (const auto& r : rows) {
    if (r.find(text) != std::string::npos) return true;
  }
  return false;
}

bool has(const std::string& out, const std::string& text) {
  return out.find(text) != std::string::npos;
}

RunResult play(const std::vector<Chunk>& chunks, const std::string& cwd = "") {
  RunOptions o;
  o.args = {e2e::demo_story()};
  o.chunks = chunks;
  o.cwd = cwd;
  o.time_limit_ms = 60000;
  return e2e::run_velt(o);
}

}  // namespace

TEST(Demo, PlaysToItsEndWithFullScore) {
  e2e::TempDir dir;
  RunResult r = play({Chunk{0, std::string(walkthrough_to_lamp) + "signal\nquit\n\n"}}, dir.path());
  ASSERT_FALSE(r.timed_out) << r.summary();
  EXPECT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_EQ(r.err, "");
  const std::string& out = r.out;
  EXPECT_TRUE(has(out, "TIDEWATCH")) << out;
  EXPECT_TRUE(has(out, "You feel about under the cold weed")) << out;
  EXPECT_TRUE(has(out, "the beam goes sweeping out")) << out;
  EXPECT_TRUE(has(out, "Quick! >")) << out;
  EXPECT_TRUE(has(out, "swing hard to port")) << out;
  EXPECT_TRUE(has(out, "*** You have won ***")) << out;
  EXPECT_TRUE(has(out, "In that game you scored 30 out of a possible 30")) << out;
  EXPECT_TRUE(has(out, "[Hit any key to exit.]")) << out;

  // The upper window: the status line with place and score, and the gauge
  // row, which turns into the ferry warning while the timed prompt runs.
  auto rows = upper_rows(out);
  EXPECT_TRUE(any_row_has(rows, "Landing Stage")) << out;
  EXPECT_TRUE(any_row_has(rows, "Score: 0/30  Moves: 0")) << out;
  EXPECT_TRUE(any_row_has(rows, "Lantern Gallery")) << out;
  EXPECT_TRUE(any_row_has(rows, "Tide ")) << out;
  EXPECT_TRUE(any_row_has(rows, "The lamp is dark.")) << out;
  EXPECT_TRUE(any_row_has(rows, "THE FERRY IS HEADING FOR THE NEEDLE!  Signal within 12 seconds"))
      << out;
}

TEST(Demo, CountdownRunsWhileThePlayerHesitates) {
  // Two and a half seconds at the timed prompt: the interrupt routine counts
  // down in the upper window, and the typed command still wins the game.
  RunResult r = play({Chunk{0, walkthrough_to_lamp}, Chunk{2500, "signal\nquit\n\n"}});
  ASSERT_FALSE(r.timed_out) << r.summary();
  EXPECT_EQ(r.exit_code, 0) << r.summary();
  auto rows = upper_rows(r.out);
  EXPECT_TRUE(any_row_has(rows, "Signal within 11 seconds")) << r.out;
  EXPECT_TRUE(any_row_has(rows, "Signal within 10 seconds")) << r.out;
  EXPECT_FALSE(any_row_has(rows, "Signal within 5 seconds")) << r.out;
  EXPECT_TRUE(has(r.out, "*** You have won ***")) << r.out;
}

TEST(Demo, MissedFerryComesBackAndCanStillBeSaved) {
  // Let the whole countdown expire: the interrupt routine ends the input, the
  // ferry passes, and three turns later it comes round again.
  RunResult r = play({Chunk{0, walkthrough_to_lamp},
                      Chunk{14000, "wait\nwait\nwait\n"},
                      Chunk{500, "signal\nquit\n\n"}});
  ASSERT_FALSE(r.timed_out) << r.summary();
  EXPECT_EQ(r.exit_code, 0) << r.summary();
  auto rows = upper_rows(r.out);
  EXPECT_TRUE(any_row_has(rows, "Signal within 1 second")) << r.out;
  std::size_t late = r.out.find("Too late to signal.");
  ASSERT_NE(late, std::string::npos) << r.out;
  std::size_t again = r.out.find("Out in the fog a horn blares", late);
  ASSERT_NE(again, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("*** You have won ***", again), std::string::npos) << r.out;
}

TEST(Demo, SaveRestoreAndUndoAsTheGameInvites) {
  e2e::TempDir dir;
  const std::string save_file = dir.file("rock.sav");
  RunResult r = play({Chunk{0,
                            "east\nsearch seaweed\n"
                            "save\n" + save_file + "\n"
                            "drop key\n"
                            "restore\n" + save_file + "\n"
                            "inventory\n"
                            "west\nundo\nlook\n"
                            "quit\ny\n\n"}},
                     dir.path());
  ASSERT_FALSE(r.timed_out) << r.summary();
  EXPECT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_TRUE(e2e::file_exists(save_file)) << r.out;
  EXPECT_EQ(e2e::read_file(save_file).substr(0, 4), "FORM");
  // After the restore the key is held again, though it was dropped.
  std::size_t restored = r.out.find(">restore");
  ASSERT_NE(restored, std::string::npos) << r.out;
  std::size_t inv = r.out.find("carrying:", restored);
  ASSERT_NE(inv, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("small brass key", inv), std::string::npos) << r.out;
  // UNDO takes back the walk west: LOOK shows the rock pools again.
  std::size_t undo = r.out.find(">undo");
  ASSERT_NE(undo, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Rock Pools", undo), std::string::npos) << r.out;
}

using e2e::Tmux;

TEST(Demo, FirstScreenInATerminal) {
  if (Tmux::path().empty()) GTEST_SKIP() << "tmux is not installed (sh scripts/setup.sh installs it)";
  Tmux tmux;
  const std::string command = "unset VELT_DISPLAY; cd '" + std::string(BUILD_DIR) + "' && '" +
                              e2e::velt_binary() + "' '" + e2e::demo_story() +
                              "'; echo \"velt ended: $?\"; sleep 60";
  e2e::RunResult started =
      tmux.run({"new-session", "-d", "-x", "82", "-y", "25", "-e", "TERM=xterm-256color", command});
  ASSERT_EQ(started.exit_code, 0) << started.summary();
  ASSERT_TRUE(tmux.wait_for("Landing Stage")) << tmux.screen();

  // The titled window, the status line and the gauge at the top of it, and
  // the story's opening below.
  auto rows = e2e::split_lines(tmux.screen());
  ASSERT_GE(rows.size(), 5u);
  EXPECT_NE(rows[0].find(" VELT Interpreter for GEM "), std::string::npos) << tmux.screen();
  EXPECT_NE(rows[1].find("Landing Stage"), std::string::npos) << tmux.screen();
  EXPECT_NE(rows[1].find("Score: 0/30  Moves: 0"), std::string::npos) << tmux.screen();
  EXPECT_NE(rows[2].find("Tide "), std::string::npos) << tmux.screen();
  EXPECT_TRUE(tmux.wait_for("TIDEWATCH")) << tmux.screen();

  // Ctrl+Q ends the program with status 1, after one more key, and gives
  // the terminal back.
  tmux.run({"send-keys", "-t", "0", "C-q"});
  ASSERT_TRUE(tmux.wait_for("[Hit any key to exit.]")) << tmux.screen();
  tmux.run({"send-keys", "-t", "0", "Enter"});
  ASSERT_TRUE(tmux.wait_for("velt ended: 1")) << tmux.screen();
  EXPECT_EQ(tmux.screen().find("VELT Interpreter for GEM"), std::string::npos) << tmux.screen();
}
