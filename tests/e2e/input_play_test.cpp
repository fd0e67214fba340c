// Games played headless through a script of commands: one on the standard
// library (versions 5 and 8) and one with its own small parser (version 3).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner.h"

namespace {

bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

// The text after the first occurrence of marker (empty if it is missing), so
// that an answer is looked for after the command that asks for it.
std::string after(const std::string& out, const std::string& marker) {
  auto at = out.find(marker);
  return at == std::string::npos ? std::string() : out.substr(at + marker.size());
}

e2e::RunResult play(const std::string& story, const std::string& input) {
  e2e::RunOptions o;
  o.args = {e2e::fixture(story)};
  o.input = input;
  o.time_limit_ms = 30000;
  return e2e::run_velt(o);
}

class LibraryGame : public ::testing::TestWithParam<const char*> {};

TEST_P(LibraryGame, PlaysThroughAScript) {
  const std::string script =
      "look\n"
      "take lamp\n"
      "open box\n"
      "take coin\n"
      "inventory\n"
      "NORTH\n"
      "put lamp on table\n"
      "look\n"
      "xyzzy\n"
      "what?\n"
      "south. drop coin\n"
      "i\n"
      "quit\n"
      "y\n";
  auto r = play(GetParam(), script);
  ASSERT_FALSE(r.timed_out) << r.summary();
  EXPECT_EQ(r.exit_code, 0) << r.summary();
  const std::string& out = r.out;

  EXPECT_TRUE(has(out, "LAMPLIGHT")) << out;
  EXPECT_TRUE(has(out, "You wake on a cold stone floor.")) << out;
  // Each command is echoed after its prompt, and its answer follows.
  EXPECT_TRUE(has(after(out, ">look"), "A damp cellar. Stairs lead up to the north.")) << out;
  EXPECT_TRUE(has(after(out, ">take lamp"), "Taken.")) << out;
  EXPECT_TRUE(has(after(out, ">open box"), "You open the wooden box, revealing a gold coin.")) << out;
  EXPECT_TRUE(has(after(out, ">take coin"), "Taken.")) << out;
  std::string inv = after(out, ">inventory");
  EXPECT_TRUE(has(inv, "You're carrying:")) << out;
  EXPECT_TRUE(has(inv, "a gold coin")) << out;
  EXPECT_TRUE(has(inv, "a brass lamp")) << out;
  // Typed in capitals, understood in lower case.
  EXPECT_TRUE(has(after(out, ">NORTH"), "A bare kitchen. Stairs lead down to the south.")) << out;
  EXPECT_TRUE(has(after(out, ">put lamp on table"), "You put the brass lamp on the kitchen table.")) << out;
  EXPECT_TRUE(has(after(out, ">put lamp on table"), "a kitchen table (on which is a brass lamp)")) << out;
  EXPECT_TRUE(has(after(out, ">xyzzy"), "A hollow voice says \"Fool.\"")) << out;
  EXPECT_TRUE(has(after(out, ">what?"), "That's not a verb I recognise.")) << out;
  // Two commands on one line, split at the full stop.
  std::string two = after(out, ">south. drop coin");
  EXPECT_TRUE(has(two, "Cellar")) << out;
  EXPECT_TRUE(has(two, "Dropped.")) << out;
  EXPECT_TRUE(has(after(out, ">i\n"), "You're carrying nothing.")) << out;
  EXPECT_TRUE(has(after(out, ">quit"), "Are you sure you want to quit?")) << out;
  EXPECT_TRUE(has(out, "[Hit any key to exit.]")) << out;
  EXPECT_FALSE(has(out, "Too many words")) << out;
}

INSTANTIATE_TEST_SUITE_P(Versions, LibraryGame, ::testing::Values("input_lib.z5", "input_lib.z8"));

TEST(OwnParser, PlaysThroughAScript) {
  const std::string script =
      "look\n"
      "TAKE LAMP\n"
      "take\n"
      "what?\n"
      "words take lamp,then north.\n"
      "words   what?  \n"
      "    \n"
      "north\n"
      "look\n"
      "score\n"
      "limit\n"
      "go north now\n"
      "xyzzy\n"
      "quit\n";
  auto r = play("input_parser.z3", script);
  ASSERT_FALSE(r.timed_out) << r.summary();
  EXPECT_EQ(r.exit_code, 0) << r.summary();
  const std::string& out = r.out;

  EXPECT_TRUE(has(after(out, ">look"), "A damp cellar. Stairs lead north.")) << out;
  EXPECT_TRUE(has(after(out, ">TAKE LAMP"), "Taken.")) << out;
  EXPECT_TRUE(has(after(out, ">take\n"), "Take what?")) << out;
  EXPECT_TRUE(has(after(out, ">what?"), "What indeed.")) << out;
  // Words with their lengths and positions; * marks dictionary words. The
  // comma and the full stop are the dictionary's separators.
  // (The answer is wider than the screen: it wraps before the full stop.)
  std::string listed = after(out, "7 words: ");
  EXPECT_EQ(listed.substr(0, 75), "words(5/1*) take(4/7*) lamp(4/12*) ,(1/16) then(4/17*) north(5/22*)\n.(1/27)")
      << out;
  EXPECT_TRUE(has(out, "2 words: words(5/1*) what(4/9*)\n")) << out;
  EXPECT_TRUE(has(out, "Say something.")) << out;
  EXPECT_TRUE(has(after(out, ">north"), "You climb the stairs.")) << out;
  EXPECT_TRUE(has(after(out, ">north"), "A bare kitchen. Stairs lead south.")) << out;
  EXPECT_TRUE(has(out, "Your score is now 5.")) << out;
  // A parse buffer of two words: the third is reported and dropped.
  std::string limited = after(out, "Limit>");
  EXPECT_TRUE(has(limited, "Too many words typed, discarding: now")) << out;
  EXPECT_TRUE(has(limited, "2 words kept.")) << out;
  EXPECT_TRUE(has(after(out, ">xyzzy"), "I don't know that word.")) << out;
  EXPECT_TRUE(has(out, "Goodbye.")) << out;

  // The status line is drawn before every read: it follows the player.
  std::vector<std::string> status;
  for (const auto& line : e2e::split_lines(out))
    if (line.rfind("| ", 0) == 0) status.push_back(line);
  ASSERT_FALSE(status.empty()) << out;
  EXPECT_TRUE(has(status.front(), "Cellar")) << out;
  EXPECT_TRUE(has(status.back(), "Kitchen")) << out;
}

}  // namespace
