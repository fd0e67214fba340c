// The header values the interpreter writes about itself at every restart and
// after a restore.
#include <gtest/gtest.h>

#include "savefiles/restart.h"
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
    EXPECT_EQ(colour, 7) << "reverse video";
  }
  EXPECT_EQ(row, std::string(80, ' '));
}

}  // namespace
