// Unicode from the story to the screen, the keyboard and the files: the extra
// characters of the default table and of a story's own, print_unicode and
// check_unicode, font 3, typed accented words in line input and read_char,
// and UTF-8 transcripts and command files. Headless, and in a terminal in a
// UTF-8 and a C locale.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner.h"

using e2e::RunOptions;
using e2e::RunResult;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

RunResult play(const std::string& story, const std::string& input, std::vector<std::string> options = {}) {
  RunOptions o;
  o.args = options;
  o.args.push_back(e2e::fixture(story));
  o.input = input;
  return e2e::run_velt(o);
}

// Each ZSCII extra character in order, 16 to a line: the default table's 69
// characters, then "?" for the undefined 224..251.
const char* const default_extras =
    "extra:\n"
    "äöüÄÖÜß»«ëïÿËÏáé\n"
    "íóúýÁÉÍÓÚÝàèìòùÀ\n"
    "ÈÌÒÙâêîôûÂÊÎÔÛåÅ\n"
    "øØãñõÃÑÕæÆçÇþðÞÐ\n"
    "£œŒ¡¿???????????\n"
    "????????????????\n"
    "?\n";

const char* const typed = "é\ncafé\nCAFÉ\nnaïve ÆØ αβ\nquit\n";

class UnicodeStory : public ::testing::TestWithParam<int> {
 protected:
  std::string story() const { return "unicode_chars.z" + std::to_string(GetParam()); }
};

TEST_P(UnicodeStory, ShowsEveryExtraCharacterAndTakesTypedOnesAsZscii) {
  RunResult r = play(story(), GetParam() >= 4 ? typed : std::string(typed).substr(3));
  ASSERT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_TRUE(contains(r.out, default_extras)) << r.out;
  // read_char: é is ZSCII 170, never Cursor Down.
  if (GetParam() >= 4) {
    EXPECT_TRUE(contains(r.out, "key> 170\n")) << r.out;
  }
  // Line input stores ZSCII; capitals, the extra ones too, are lower-cased
  // and "CAFÉ" is looked up as "café".
  EXPECT_TRUE(contains(r.out, "line> café\ncodes 99 97 102 170\nfound café\n"
                              "line> CAFÉ\ncodes 99 97 102 170\nfound café\n")) << r.out;
  // Æ and Ø lower-cased (211, 203); α and β, which the default set lacks,
  // were refused and are neither echoed nor stored.
  EXPECT_TRUE(contains(r.out, "line> naïve ÆØ\ncodes 110 97 165 118 101 32 211 203 32\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Done.")) << r.out;
}

// print_unicode, check_unicode and font 3: versions 5 and 8.
class UnicodeOpcodes : public UnicodeStory {};

TEST_P(UnicodeOpcodes, PrintUnicodeCheckUnicodeAndFontThree) {
  RunResult r = play(story(), typed);
  ASSERT_EQ(r.exit_code, 0) << r.summary();
  // Latin, Greek, Cyrillic, box drawing and the euro print; BEL, ESC, a C1
  // code, DEL, a combining acute, a double-width CJK letter, a surrogate and
  // a full-width plus print "?".
  EXPECT_TRUE(contains(r.out, "unicode: é Ç ß α Ω ж Я │ ╔ € ? ? ? ? ? ? ? ?\n")) << r.out;
  // Bit 0: printable; bit 1: can be typed (only what the story's set has).
  EXPECT_TRUE(contains(r.out, "check: 3 3 3 1 1 1 1 1 1 1 0 0 0 0 0 0 0 0\n")) << r.out;
  // Into a memory stream: é as 170, α (not in the set) and BEL as "?", A as
  // itself, and print_char's codes as they are.
  EXPECT_TRUE(contains(r.out, "memory: 170 63 65 63 179 220\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "table: äöüßé\n")) << r.out;
  // Font 3: a box of lines and corners around a left and a right arrow.
  EXPECT_TRUE(contains(r.out, "┌───┐\n│ ← │\n│ → │\n└───┘\nfont back 3\n")) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Versions, UnicodeStory, ::testing::Values(3, 5, 8));
INSTANTIATE_TEST_SUITE_P(Versions, UnicodeOpcodes, ::testing::Values(5, 8));

TEST(UnicodeOutput, InterpreterNumberSixDrawsThePcBoxCodes) {
  // Told it runs on an IBM PC, a story's ZSCII 179..218 are box drawing.
  RunResult r = play("unicode_chars.z5", typed, {"-i", "6"});
  ASSERT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_TRUE(contains(r.out, "extra:\näöüÄÖÜß»«ëïÿËÏáé\níóúýÁÉÍÓ│┤╡╢╖╕╣║\n╗╝╜╛┐└┴┬├─┼╞╟╚╔╩\n"
                              "╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌\n£œŒ¡¿")) << r.out;
  EXPECT_TRUE(contains(r.out, "memory: 170 63 65 63 179 220\n")) << r.out;
}

TEST(UnicodeOutput, TheStorysOwnTable) {
  RunResult r = play("unicode_table.z5", "ж\nαβγ\nΑΒΓ é ä Ж\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.summary();
  // ZSCII 155 on as the table gives them; the first code past it is "?".
  EXPECT_TRUE(contains(r.out, "table: α β γ Α Β Γ ж Ж é ?\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "memory: 155 162 63\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "check 1 3\n")) << r.out;  // ä: printable, not typed
  EXPECT_TRUE(contains(r.out, "key> 161\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "line> αβγ\ncodes 155 156 157\nfound greek\n")) << r.out;
  // Capitals lower-cased through the table; ä, which it lacks, refused.
  EXPECT_TRUE(contains(r.out, "line> ΑΒΓ é  Ж\ncodes 155 156 157 32 163 32 32 161\nfound greek\n")) << r.out;
}

TEST(UnicodeFiles, TranscriptAndCommandFileKeepAccentedText) {
  e2e::TempDir dir;
  RunOptions o;
  o.cwd = dir.path();
  o.args = {e2e::fixture("sidefiles_play.z5")};
  o.input = "script\nt.scr\nrecord\nr.rec\ncafé naïve\ncafe\nunrecord\nunscript\nreplay\nr.rec\nquit\n";
  RunResult r = e2e::run_velt(o);
  ASSERT_EQ(r.exit_code, 0) << r.summary();
  const std::string transcript = e2e::read_file(dir.file("t.scr"));
  EXPECT_TRUE(contains(transcript, "\n>café naïve\nUnknown.\n\n>cafe\nEin Mädchen.\n")) << transcript;
  EXPECT_EQ(e2e::read_file(dir.file("r.rec")), "café naïve\ncafe\nunrecord\n");
  // The replay gives the story the same line back.
  std::size_t replaying = r.out.find("Replaying.");
  ASSERT_NE(replaying, std::string::npos) << r.out;
  EXPECT_TRUE(contains(r.out.substr(replaying), ">café naïve\nUnknown.\n\n>cafe\nEin Mädchen.\n")) << r.out;
}

}  // namespace

namespace {

// The terminal back end in a UTF-8 and in a C locale: what the player sees
// and what typed characters become.
class UnicodeTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (e2e::Tmux::path().empty()) GTEST_SKIP() << "tmux is not installed (sh scripts/setup.sh installs it)";
  }
  // Starts unicode_chars.z5, types keys for read_char, then a line.
  std::string play_in(e2e::Tmux& tmux, const std::string& locale, const std::string& keys, const std::string& line) {
    std::string command = "unset VELT_DISPLAY; '" + e2e::velt_binary() + "' '" + e2e::fixture("unicode_chars.z5") +
                          "'; sleep 60";
    if (!tmux.start(command, 100, 30, locale) || !tmux.wait_for("key> ")) return tmux.screen();
    tmux.type(keys);
    if (!tmux.wait_for("line> ")) return tmux.screen();
    tmux.type(line);
    tmux.keys("Enter");
    tmux.wait_for("line> *");
    return tmux.screen();
  }
};

TEST_F(UnicodeTerminal, Utf8LocaleShowsAndTakesEveryCharacter) {
  e2e::Tmux tmux;
  std::string screen = play_in(tmux, "C.UTF-8", "é", "CAFÉ");
  EXPECT_TRUE(contains(screen, "┌─")) << screen;  // the frame in code page 437's glyphs
  EXPECT_TRUE(contains(screen, "│äöüÄÖÜß»«ëïÿËÏáé ")) << screen;
  EXPECT_TRUE(contains(screen, "unicode: é Ç ß α Ω ж Я │ ╔ € ? ? ? ? ? ? ? ?")) << screen;
  EXPECT_TRUE(contains(screen, "check: 3 3 3 1 1 1 1 1 1 1 0 0 0 0 0 0 0 0")) << screen;
  EXPECT_TRUE(contains(screen, "│┌───┐")) << screen;
  EXPECT_TRUE(contains(screen, "││ ← │")) << screen;
  EXPECT_TRUE(contains(screen, "key> 170")) << screen;
  EXPECT_TRUE(contains(screen, "line> CAFÉ")) << screen;
  EXPECT_TRUE(contains(screen, "found café")) << screen;
}

TEST_F(UnicodeTerminal, CLocaleWritesAsciiAndReadsOnlyAscii) {
  e2e::Tmux tmux;
  std::string screen = play_in(tmux, "C", "ée", "CAFÉ");
  EXPECT_TRUE(contains(screen, "+---")) << screen;
  EXPECT_FALSE(contains(screen, "┌")) << screen;
  // The Standard's textual equivalents, + - | for box drawing.
  EXPECT_TRUE(contains(screen, "|aeoeueAeOeUess>><<eiyEIae ")) << screen;
  EXPECT_TRUE(contains(screen, "unicode: e C ss ? ? ? ? | + EUR ? ? ? ? ? ? ? ?")) << screen;
  EXPECT_TRUE(contains(screen, "check: 1 1 1 0 0 0 0 1 1 1 0 0 0 0 0 0 0 0")) << screen;
  EXPECT_TRUE(contains(screen, "|+---+")) << screen;
  EXPECT_TRUE(contains(screen, "|| < |")) << screen;
  // é was refused; the e after it was the key. É was refused in the line.
  EXPECT_TRUE(contains(screen, "key> 101")) << screen;
  EXPECT_TRUE(contains(screen, "line> CAF  ")) << screen;
  EXPECT_TRUE(contains(screen, "codes 99 97 102  ")) << screen;
}

}  // namespace
