// The headless writer, driven through the text screen as the interpreter
// drives it: finished rows, prompts at key waits, the upper window, console
// messages, the end of the run, alerts and the file selector.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "gem/bindings.h"
#include "gem/console.h"
#include "gem/text_screen.h"
#include "host/headless.h"
#include "host/host_internal.h"
#include "machine/output_state.h"
#include "startup/options.h"

namespace {

[[maybe_unused]] const int headless_display = setenv("VELT_DISPLAY", "headless", 1);

class Headless : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ready = screen_ready;
    screen_rows = 22;
    screen_cols = 80;
    upper_window_height = 0;
    console_open(80, 24, 0, 20);
    console_clear();
    std::memset(screen_grid, 0, sizeof(screen_grid));
    redraw_pending = 0;
    set_text_attribute(0);
    screen_ready = 1;
    clear_screen();
    headless_capture(&out);
  }
  void TearDown() override {
    upper_window_height = 0;
    screen_ready = saved_ready;
    headless_capture(nullptr);
  }
  // The text as the story prints it through the line buffer: characters, and
  // advance_line for each line end.
  static void story(const std::string& text) {
    for (char c : text) {
      if (c == '\n')
        advance_line();
      else
        display_char(static_cast<zbyte>(c));
    }
  }
  std::string written() {
    headless_flush();
    return out;
  }
  std::int16_t saved_ready = 0;
  std::string out;
};

TEST_F(Headless, FinishedRowsAreWrittenOnceWithoutTrailingBlanks) {
  move_cursor(22, 1);
  story("West of House   \nYou are standing in an open field.\n\nThere is a mailbox.   \n");
  EXPECT_EQ(written(), "West of House\nYou are standing in an open field.\n\nThere is a mailbox.\n");
  // Moving, clearing and redrawing finish nothing.
  move_cursor(3, 1);
  clear_screen();
  flush_screen();
  EXPECT_EQ(written(), "West of House\nYou are standing in an open field.\n\nThere is a mailbox.\n");
}

// A row ends at its last cell that is not blank, wherever that falls: blanks
// are spaces and empty cells (here "_"), in any style; anything else counts.
TEST_F(Headless, ARowEndsAtItsLastCellThatIsNotBlank) {
  const struct {
    std::string cells;
    std::string line;
  } cases[] = {
      {"a", "a"},
      {"ab__", "ab"},
      {"abc _ ", "abc"},
      {"abcd    ", "abcd"},
      {"a_ _b", "a   b"},
      {"_", ""},
      {std::string(78, ' ') + "z", std::string(78, ' ') + "z"},
      {"q" + std::string(78, '_'), "q"},
      {std::string(5, ' ') + "\xC4\xA0", "     \xC4\xA0"},  // U+0120: a space's code with more bits set
  };
  for (const auto& c : cases) {
    out.clear();
    headless_capture(&out);
    move_cursor(22, 1);
    std::u32string chars;
    for (std::size_t i = 0; i < c.cells.size(); i++) {
      unsigned char b = static_cast<unsigned char>(c.cells[i]);
      if (b == 0xC4) {
        chars += U'\u0120';
        i++;
      } else {
        chars += b;
      }
    }
    for (char32_t ch : chars) display_char(ch == '_' ? U' ' : ch);
    for (std::size_t i = 0; i < chars.size(); i++)
      if (chars[i] == '_') screen_grid[22][i + 1].ch = 0;
    set_text_attribute(1);  // the blanks to the row's end reversed: still blanks
    for (std::size_t i = chars.size(); i < 79; i++) display_char(U' ');
    set_text_attribute(0);
    advance_line();
    EXPECT_EQ(written(), c.line + "\n") << c.cells;
  }
}

TEST_F(Headless, ThePromptIsWrittenOnceAndTheCommandFollowsIt) {
  move_cursor(22, 1);
  story("Kitchen\n>");
  screen_key_wait();
  EXPECT_EQ(written(), "Kitchen\n>");
  screen_key_wait();  // a later wait on the same row writes nothing
  EXPECT_EQ(written(), "Kitchen\n>");
  story("take knife\nTaken.\n>");
  screen_key_wait();
  EXPECT_EQ(written(), "Kitchen\n>take knife\nTaken.\n>");
}

TEST_F(Headless, APromptWrittenOverIsWrittenWholeOnItsOwnLine) {
  move_cursor(10, 1);
  display_string("Press a key");
  screen_key_wait();
  move_cursor(10, 1);
  display_string("Something else");
  advance_line();
  EXPECT_EQ(written(), "Press a key\nSomething else\n");
}

TEST_F(Headless, WrapAndUnbufferedNewlinesFinishRows) {
  move_cursor(5, 1);
  display_string(std::string(80, 'w').c_str());  // wraps past the last column
  display_string("tail");
  display_char(10);  // the newline of an unbuffered line end
  EXPECT_EQ(written(), std::string(80, 'w') + "\ntail\n");
}

TEST_F(Headless, TheUpperWindowIsWrittenWhenItChanges) {
  upper_window_height = 1;
  screen_key_wait();  // blank, as it has always been: nothing to write
  EXPECT_EQ(written(), "");
  move_cursor(1, 1);
  display_string(" Kitchen                         Score: 0   ");
  move_cursor(22, 1);
  story(">");
  screen_key_wait();
  EXPECT_EQ(written(), "|  Kitchen                         Score: 0\n>");
  story("wait\nTime passes.\n>");
  screen_key_wait();  // the status line is as it was
  EXPECT_EQ(written(), "|  Kitchen                         Score: 0\n>wait\nTime passes.\n>");
  move_cursor(1, 34);
  display_string("Score: 5");
  move_cursor(22, 2);
  story("\n>");
  screen_key_wait();
  EXPECT_EQ(written(),
            "|  Kitchen                         Score: 0\n>wait\nTime passes.\n>\n"
            "|  Kitchen                         Score: 5\n>");
}

// What counts is what the upper window shows: its text in another style is
// no change; the same cells seen on a narrower screen, or with a taller
// window, are.
TEST_F(Headless, TheUpperWindowIsComparedByWhatItShows) {
  upper_window_height = 1;
  move_cursor(1, 1);
  display_string(" Kitchen            Score: 0");
  move_cursor(22, 1);
  story(">");
  screen_key_wait();
  EXPECT_EQ(written(), "|  Kitchen            Score: 0\n>");
  struct step {
    const char* what;
    void (*change)();
    const char* added;
  } steps[] = {
      {"the same text reversed", [] {
         set_text_attribute(1);
         move_cursor(1, 1);
         display_string(" Kitchen");
         set_text_attribute(0);
       }, ""},
      {"a screen of 20 columns", [] { screen_cols = 20; }, "\n|  Kitchen\n"},
      {"80 columns again", [] { screen_cols = 80; }, "|  Kitchen            Score: 0\n"},
      {"nothing", [] {}, ""},
      {"a second row", [] {
         upper_window_height = 2;
         move_cursor(2, 1);
         display_string("Exits: north");
       }, "|  Kitchen            Score: 0\n| Exits: north\n"},
  };
  std::string expected = out;
  for (const step& s : steps) {
    s.change();
    move_cursor(22, 2);
    screen_key_wait();
    expected += s.added;
    EXPECT_EQ(written(), expected) << s.what;
  }
}

TEST_F(Headless, MessagesComeAsTheyAreAndStartOnTheirOwnLine) {
  move_cursor(22, 1);
  story(">");
  screen_key_wait();
  console_print("[[ Unicode support not enabled yet. ]]");
  console_print("\tsecond part %d\n", 2);
  console_goto(1, 22);
  console_print("[Hit any key to exit.]");
  EXPECT_EQ(written(), ">\n[[ Unicode support not enabled yet. ]]\tsecond part 2\n[Hit any key to exit.]");
  headless_finish();
  EXPECT_EQ(written(), ">\n[[ Unicode support not enabled yet. ]]\tsecond part 2\n[Hit any key to exit.]\n");
}

TEST_F(Headless, TheScreensOwnNewlinesAreNotMessages) {
  move_cursor(4, 1);
  display_char(10);  // put_cell's newline goes to the console, not out as a message
  EXPECT_EQ(written(), "\n");  // but the row it finished (empty) is story text
  out.clear();
  move_cursor(6, 1);
  reset_screen();  // the end of the run finishes nothing of its own
  EXPECT_EQ(written(), "");
}

TEST_F(Headless, TheEndWritesTheUnwrittenRestOfTheRow) {
  move_cursor(22, 1);
  story(">");
  screen_key_wait();
  story("inv");
  reset_screen();
  EXPECT_EQ(written(), ">inv\n");

  out.clear();
  headless_capture(&out);
  move_cursor(8, 1);
  display_string("Bye, then");
  reset_screen();
  headless_finish();
  EXPECT_EQ(written(), "Bye, then\n");
}

// Plain line mode: what the terminal echoed as it was typed, read as the
// terminal hands it over, is not written again; the rest of the row is.
TEST_F(Headless, TextALineModeTerminalEchoedIsNotWrittenAgain) {
  struct {
    const char* first_read;
    const char* message;  // a console message between the reads
    const char* second_read;
    const char* story;    // the row's text after the prompt; a line end finishes the row
    const char* written;
  } cases[] = {
      {nullptr, nullptr, nullptr, "look\nDark.\n", ">look\nDark.\n"},  // from a pipe: nothing echoed
      {"look\n", nullptr, nullptr, "look\nDark.\n", ">Dark.\n"},
      {"look\r\n", nullptr, nullptr, "look\nDark.\n", ">Dark.\n"},
      {"lo", nullptr, "ok\n", "look\nDark.\n", ">Dark.\n"},
      {"look\n", nullptr, nullptr, "LOOK\nDark.\n", ">LOOK\nDark.\n"},
      // Ctrl+Q, Ctrl+C and text sent by Ctrl+D leave the terminal on the
      // prompt's line: a message after them starts a line of its own.
      {"look\x11", "[Hit any key to exit.]", "\n", "look", ">\n[Hit any key to exit.]"},
      {"look\x03", "[Hit any key to exit.]", "\n", "look", ">\n[Hit any key to exit.]"},
      {"look", "[Hit any key to exit.]", nullptr, "look", ">\n[Hit any key to exit.]\n"},
      {"lo", nullptr, "ok\x11", "look", ">\n"},
      {"look\x11", nullptr, nullptr, "look more", "> more\n"},
  };
  for (auto c : cases) {
    out.clear();
    headless_capture(&out);
    clear_screen();
    move_cursor(22, 1);
    story(">");
    screen_key_wait();
    if (c.first_read != nullptr) headless_echoed(c.first_read, std::strlen(c.first_read));
    if (c.message != nullptr) console_print("%s", c.message);
    if (c.second_read != nullptr) headless_echoed(c.second_read, std::strlen(c.second_read));
    story(c.story);
    reset_screen();
    headless_finish();
    EXPECT_EQ(written(), c.written) << c.story << " after " << (c.first_read ? c.first_read : "nothing");
  }
}

TEST_F(Headless, CellsAndMessagesLeaveAsUtf8) {
  move_cursor(3, 1);
  display_string("äöß» ╔═╗Ωж€");
  // A control code in a cell is never written as one: C0 codes show the
  // PC's glyphs, C1 codes "?".
  display_char(1);
  display_char(0x85);
  advance_line();
  console_print("%s\n", "üÜ");
  EXPECT_EQ(written(), "äöß» ╔═╗Ωж€☺?\nüÜ\n");
}

TEST_F(Headless, AlertsGoToStandardErrorOneLineEach) {
  std::string alerts;
  headless_capture_alerts(&alerts);
  EXPECT_EQ(form_alert(1, "[3][Fatal Error!|open_story(): Game file not found|PC = 0x00000000][Exit]"), 1);
  headless_capture_alerts(nullptr);
  EXPECT_EQ(alerts, "Fatal Error!\nopen_story(): Game file not found\nPC = 0x00000000\n");
}

// A name typed by a script is taken from the current directory, whatever
// directory was proposed; the question and the answer are written out.
TEST_F(Headless, TheFileSelectorReadsOneLine) {
  struct {
    const char* line;
    const char* path_in;
    std::int16_t button;
    const char* path_out;
    const char* name_out;
    const char* shown;
  } cases[] = {
      {"story.sav\n", "/home/p/*.*", 1, "./*.*", "story.sav", "File name [/home/p/game.sav]: story.sav\n"},
      {"saves/one.sav\r\n", "/home/p/*.*", 1, "saves/*.*", "one.sav", "File name [/home/p/game.sav]: saves/one.sav\n"},
      {"/tmp/x.sav\n", "games/*.*", 1, "/tmp/*.*", "x.sav", "File name [games/game.sav]: /tmp/x.sav\n"},
      {"/top.sav\n", "/*.*", 1, "/*.*", "top.sav", "File name [/game.sav]: /top.sav\n"},
      {"\n", "/home/p/*.*", 0, "/home/p/*.*", "game.sav", "File name [/home/p/game.sav]: \n"},
      {"dir/\n", "/home/p/*.*", 0, "/home/p/*.*", "game.sav", "File name [/home/p/game.sav]: dir/\n"},
  };
  for (auto c : cases) {
    out.clear();
    key_decoder_feed(host_keys, c.line, std::strlen(c.line));
    char path[host_name_size], name[host_name_size];
    std::strcpy(path, c.path_in);
    std::strcpy(name, "game.sav");
    std::int16_t button = -1;
    fsel_input(path, name, &button);
    EXPECT_EQ(button, c.button) << c.line;
    EXPECT_STREQ(path, c.path_out) << c.line;
    EXPECT_STREQ(name, c.name_out) << c.line;
    EXPECT_EQ(written(), c.shown) << c.line;
  }
  EXPECT_TRUE(host_keys.pending.empty());
}

}  // namespace
