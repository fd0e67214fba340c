// Memory streams: nesting with their counts, the stack's growth,
// the ZSCII codes they keep, the bounds of dynamic memory and the status buffer,
// and the two kinds of stream of versions 1 to 3.
#include <gtest/gtest.h>

#include <cstdlib>

#include "screen/line_buffer.h"
#include "text/output.h"
#include "text/zstring.h"
#include "text_output_story_memory.h"

using text_output_test::StoryMemory;

namespace {

void stream(int n, zword table = 0) {
  zword op[] = {static_cast<zword>(n), table};
  z_output_stream(op, n == 3 ? 2 : 1);
}

TEST(MemoryStream, NestedStreamsKeepTheirOwnTextAndCounts) {
  for (int version : {3, 5}) {
    StoryMemory m(version);
    stream(3, 0x1000);
    output_text("ab");
    stream(3, 0x2000);
    output_text("xyz");
    new_line();
    print_decimal(static_cast<zword>(-42));
    stream(-3);
    output_text("c");
    stream(-3);
    EXPECT_EQ(memory_level, 0);
    EXPECT_EQ(m.table_text(0x1000), "abc") << "version " << version;
    EXPECT_EQ(m.table_text(0x2000), "xyz\r-42") << "version " << version;
  }
}

TEST(MemoryStream, DeepNestingGrowsTheStack) {
  StoryMemory m(5);
  std::free(memory_stack);
  memory_stack = nullptr;
  memory_stack_capacity = 0;
  stream(3, 0x1000);
  EXPECT_EQ(memory_stack_capacity, 0) << "one stream needs no stack";
  for (int level = 2; level <= 10; ++level) {
    stream(3, static_cast<zword>(0x1000 + 0x100 * (level - 1)));
    output_char(static_cast<zbyte>('a' + level - 1));
    if (level == 2) {
      EXPECT_EQ(memory_stack_capacity, 4);
    }
    if (level == 5) {
      EXPECT_EQ(memory_stack_capacity, 4);
    }
    if (level == 6) {
      EXPECT_EQ(memory_stack_capacity, 8);
    }
    if (level == 9) {
      EXPECT_EQ(memory_stack_capacity, 8);
    }
  }
  EXPECT_EQ(memory_stack_capacity, 16);
  for (int level = 10; level >= 1; --level) {
    output_char('.');
    stream(-3);
  }
  EXPECT_EQ(m.table_text(0x1000), ".");
  for (int level = 2; level <= 10; ++level)
    EXPECT_EQ(m.table_text(static_cast<zword>(0x1000 + 0x100 * (level - 1))),
              std::string(1, static_cast<char>('a' + level - 1)) + ".");
}

TEST(MemoryStream, ClosingTheOutermostRestoresBuffering) {
  StoryMemory m(5);
  buffering = 1;
  stream(3, 0x1000);
  EXPECT_EQ(buffering, 0);
  zword off[] = {0};
  z_buffer_mode(off, 1);
  stream(3, 0x1100);
  stream(-3);
  EXPECT_EQ(buffering, 0);
  stream(-3);
  EXPECT_EQ(buffering, 1);
  stream(-3);  // nothing open: ignored
  EXPECT_EQ(memory_level, 0);
  EXPECT_EQ(buffering, 1);
}

TEST(MemoryStream, KeepsTheZsciiCodesTheStoryPrinted) {
  // Accented letters, quotes, a ligature, the inverted question mark, a
  // cursor code and a box-drawing code come back as the story printed them,
  // whatever the screen shows for them. A character given straight to
  // output_char is stored as its ZSCII code, or "?" when the set lacks it.
  for (int version : {3, 4, 5, 8}) {
    StoryMemory m(version);
    stream(3, 0x1000);
    for (zword c : {zword('A'), zword(155), zword(163), zword(170), zword(220), zword(223), zword(24), zword(179),
                    zword(13), zword(0)})
      print_zscii(c);
    output_char(0xE9);
    output_char(0x20AC);
    stream(-3);
    EXPECT_EQ(m.table_text(0x1000), std::string("A\x9B\xA3\xAA\xDC\xDF\x18\xB3\r\xAA?")) << "version " << version;
  }

  // The status line's own stream (versions 1 to 3) is for the screen: it gets
  // the character itself (155 is a-umlaut).
  StoryMemory v3(3);
  char32_t buffer[81] = {};
  char32_t* saved = status_buffer;
  status_buffer = buffer;
  std::int16_t saved_cols = screen_cols;
  screen_cols = 80;
  stream(3, 0);
  print_zscii(155);
  stream(-3);
  EXPECT_EQ(std::u32string(buffer, 1), U"ä");
  status_buffer = saved;
  screen_cols = saved_cols;
}

TEST(MemoryStream, WritesStayInsideDynamicMemory) {
  StoryMemory m(5);
  static_memory_base = 0x1006;
  stream(3, 0x1000);
  output_text("abcdefgh");
  stream(-3);
  EXPECT_EQ(m.word(0x1000), 4);
  EXPECT_EQ(m.table_text(0x1000), "abcd");
  EXPECT_EQ(m.data()[0x1006], 0) << "nothing past the end of dynamic memory";

  // A table whose count word itself lies outside is never written.
  m.data()[0x1005] = 0x77;
  stream(3, 0x1005);
  output_text("xy");
  stream(-3);
  EXPECT_EQ(m.data()[0x1005], 0x77);
  EXPECT_EQ(m.data()[0x1006], 0);
  static_memory_base = 0x7000;
  stream(3, 0xFFFF);  // table + 2 wraps to 1: inside, and written there
  output_char('q');
  stream(-3);
  EXPECT_EQ(m.data()[0x0001], 'q');
}

TEST(MemoryStream, Version3StatusStreamAndStoryStreamsNestInAnyOrder) {
  StoryMemory m(3);
  char32_t buffer[81] = {};
  char32_t* saved = status_buffer;
  status_buffer = buffer;
  std::int16_t saved_cols = screen_cols;
  screen_cols = 80;

  stream(3, 0x1000);
  output_text("12");
  stream(3, 0);  // the status line's own stream
  output_text("room");
  stream(3, 0x2000);
  output_text("inner");
  stream(-3);
  output_text("!");
  EXPECT_EQ(status_length, 5);
  stream(-3);
  output_text("3");
  stream(-3);
  EXPECT_EQ(std::u32string(buffer, 5), U"room!");
  EXPECT_EQ(m.table_text(0x1000), "123");
  EXPECT_EQ(m.table_text(0x2000), "inner");
  EXPECT_EQ(m.word(0), 0) << "the status stream writes no count into story memory";

  // The status buffer keeps its last byte for the closing NUL.
  stream(3, 0);
  for (int i = 0; i < 200; ++i) output_char('x');
  EXPECT_EQ(status_length, 80);
  stream(-3);

  status_buffer = saved;
  screen_cols = saved_cols;
}

TEST(OutputStream, OtherNumbersDoNothing) {
  StoryMemory m(5);
  stream(-1);
  EXPECT_EQ(screen_enabled, 0);
  stream(1);
  EXPECT_EQ(screen_enabled, 1);
  for (int n : {0, 5, -5, 100}) stream(n, 0x1000);
  EXPECT_EQ(memory_level, 0);
  EXPECT_EQ(screen_enabled, 1);
}

TEST(MemoryStreamDeathTest, NestingWithoutEndIsFatal) {
  EXPECT_EXIT(
      {
        StoryMemory m(5);
        for (int i = 0; i < 0x5000; ++i) stream(3, 0x1000);
      },
      ::testing::ExitedWithCode(1), "z_output_stream\\(\\)");
}

}  // namespace
