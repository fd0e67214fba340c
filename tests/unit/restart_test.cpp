// The header values the interpreter writes about itself at every restart and
// after a restore.
#include <gtest/gtest.h>

#include "gem/text_screen.h"
#include "savefiles/restart.h"
#include "core_machine_story.h"
#include "text_output_story_memory.h"

using text_output_test::Screen;

namespace {

struct Settings {
  Settings() : number(interpreter_number), version(interpreter_version), mono(monochrome_mode), tandy(tandy_flag) {}
  ~Settings() {
    interpreter_number = number;
    interpreter_version = version;
    monochrome_mode = mono;
    tandy_flag = tandy;
  }
  zbyte number, version, mono, tandy;
};

TEST(HeaderFixups, InterpreterAndScreenBytes) {
  Settings keep;
  Screen s(5);
  interpreter_number = 14;
  interpreter_version = 'D';
  screen_cols = 40;  // the fixture's buffers hold 80
  write_header_fixups(false);
  const zbyte expected[10] = {14, 0x44, 22, 40, 0, 40, 0, 22, 1, 1};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(s.memory.data()[30 + i], expected[i]) << "byte " << 30 + i;
  screen_cols = 80;
}

TEST(HeaderFixups, FlagsByVersionAndSettings) {
  struct Case {
    int version;
    bool transcript;
    zbyte mono, tandy;
    zbyte flags1_before, flags2_before;
    zbyte flags1, flags2;
  } cases[] = {
      {3, false, 0, 1, 0x00, 0x00, 0x08, 0x00},  // tandy sets bit 3 in version 3
      {4, false, 0, 1, 0x00, 0x00, 0x00, 0x00},  // ... and never in version 4
      {5, true, 1, 0, 0x01, 0x10, 0x00, 0x11},   // monochrome clears bit 0; transcript bit set
      {3, false, 0, 0, 0x20, 0x10, 0x20, 0x10},  // other bits are left alone
  };
  for (const Case& c : cases) {
    Settings keep;
    Screen s(c.version);
    monochrome_mode = c.mono;
    tandy_flag = c.tandy;
    s.memory.data()[1] = c.flags1_before;
    s.memory.data()[17] = c.flags2_before;
    write_header_fixups(c.transcript);
    EXPECT_EQ(s.memory.data()[1], c.flags1) << "version " << c.version;
    EXPECT_EQ(s.memory.data()[17], c.flags2) << "version " << c.version;
  }
}

TEST(HeaderFixups, Version3DrawsAnEmptyStatusLine) {
  Screen s(3);
  move_cursor(1, 1);
  display_string("old status");
  write_header_fixups(false);
  EXPECT_EQ(upper_window_height, 1);
  std::string row;
  for (int col = 1; col <= 80; ++col) {
    char32_t c;
    zbyte colour;
    grid_cell_at(col, 1, c, colour);
    row += static_cast<char>(c);
    EXPECT_EQ(screen_grid[1][col].style & 1, 1) << "reverse video";
  }
  EXPECT_EQ(row, std::string(80, ' '));
}

// The header extension table is written only where its size word says it
// has the word, inside dynamic memory, and only in versions 5 and later:
// Flags 3 (word 4) cleared, words 5 and 6 the default true colours.
TEST(HeaderFixups, ExtensionTableWithinItsSize) {
  constexpr zword fill = 0xAAAA;
  struct Case {
    int version;
    zword table;  // header word 0x36
    zword size;   // the table's word 0
    zword words[4];  // words 4 to 7 afterwards
  } cases[] = {
      {5, 0x400, 3, {fill, fill, fill, fill}},
      {5, 0x400, 4, {0, fill, fill, fill}},
      {5, 0x400, 5, {0, 0, fill, fill}},
      {5, 0x400, 6, {0, 0, 0x7FFF, fill}},
      {8, 0x400, 8, {0, 0, 0x7FFF, fill}},
      {4, 0x400, 8, {fill, fill, fill, fill}},       // no extension table before version 5
      {5, 0, 8, {fill, fill, fill, fill}},           // none at all (words at 0x400 untouched)
      {5, 0x7000 - 10, 8, {0, fill, fill, fill}},    // words 5 on lie in static memory
      {5, 0x8000 - 1, 0xFFFF, {fill, fill, fill, fill}},  // the size word itself outside memory
      {5, 0xFFFE, 0xFFFF, {fill, fill, fill, fill}},
  };
  for (const Case& c : cases) {
    Screen s(c.version);
    zbyte* m = s.memory.data();
    auto word_at = [m](std::uint32_t at) { return zword(m[at] << 8 | m[at + 1]); };
    auto put = [m](std::uint32_t at, zword value) {
      m[at] = zbyte(value >> 8);
      m[at + 1] = zbyte(value);
    };
    const std::uint32_t table = c.table != 0 ? c.table : 0x400;
    for (std::uint32_t at = table + 2; at + 1 < 0x8000 && at < table + 16; at += 2) put(at, fill);
    if (table + 1 < 0x8000) put(table, c.size);
    put(0x36, c.table);
    write_header_fixups(false);
    for (int k = 0; k < 4; k++) {
      std::uint32_t at = table + 2 * (4 + std::uint32_t(k));
      if (at + 1 < 0x8000) {
        EXPECT_EQ(word_at(at), c.words[k]) << "version " << c.version << " table " << c.table << " size " << c.size
                                           << " word " << 4 + k;
      }
    }
    // Reading stops at the size word too.
    EXPECT_EQ(header_extension_word(c.size + 1u), 0) << c.table;
    if (c.version >= 5 && c.table == 0x400) {
      EXPECT_EQ(header_extension_word(3), fill);
    }
  }
}

// Without undo, a version 5 story is told so by Flags 2 bit 4.
TEST(HeaderFixups, UndoBitClearedWhenUndoIsOff) {
  const std::int16_t levels = undo_levels;
  struct Case {
    int version;
    std::int16_t levels;
    zbyte flags2;
  } cases[] = {{5, 0, 0x00}, {8, 0, 0x00}, {5, 1, 0x10}, {5, 100, 0x10}, {4, 0, 0x10}};
  for (const Case& c : cases) {
    Screen s(c.version);
    undo_levels = c.levels;
    s.memory.data()[17] = 0x10;
    write_header_fixups(false);
    EXPECT_EQ(s.memory.data()[17], c.flags2) << "version " << c.version << " levels " << c.levels;
  }
  undo_levels = levels;
}

}  // namespace

namespace {

// Where colours are offered, a restart (and the first start) leaves them
// offered in the header and puts the story's colours back to the defaults.
TEST(StartStory, ARestartOffersColoursAgainInTheDefaults) {
  if (!screen_ready) initialize_screen();
  Settings keep;
  monochrome_mode = 0;
  machine_test::Story story(5);
  story.load();
  start_story();
  EXPECT_EQ(resident_memory[1] & 1, 1);
  EXPECT_EQ(resident_memory[0x2C], 9);
  EXPECT_EQ(resident_memory[0x2D], 2);
  set_display_colours(3, 4);
  EXPECT_NE(text_colour, 1);
  resident_memory[1] = 0;
  restart_story();
  EXPECT_EQ(text_colour, 1);
  EXPECT_EQ(colour_paper(text_colour), 0);
  EXPECT_EQ(resident_memory[1] & 1, 1);
  EXPECT_EQ(resident_memory[0x2C], 9);
}

}  // namespace
