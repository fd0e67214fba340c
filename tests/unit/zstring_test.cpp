// Z-string decoding: alphabets and shifts by version, abbreviations, the
// 10-bit escape, substitutes for characters the display lacks, numbers.
#include <gtest/gtest.h>

#include "host/utf8.h"
#include "machine/characters.h"
#include "text/zstring.h"
#include "text_output_story_memory.h"

using text_output_test::capture;
using text_output_test::StoryMemory;

namespace {

constexpr zword text_at = 0x2000;

std::string decode(StoryMemory& m, const std::vector<int>& z) {
  zword end = m.put_zchars(text_at, z);
  std::uint32_t addr = text_at;
  std::string out = capture(m, [&] { decode_zstring(addr); });
  EXPECT_EQ(addr, end) << "the address must end just past the string";
  return out;
}

struct ShiftCase {
  int version;
  std::vector<int> z;
  std::string expected;
  const char* what;
};

TEST(ZstringDecode, ShiftsAndSpecialCharactersByVersion) {
  const ShiftCase cases[] = {
      // a=6 .. z=31 in A0; A1 the capitals; A2 per version.
      {3, {4, 13, 10, 17, 17, 20}, "Hello", "v3: 4 shifts the next character only"},
      {3, {5, 8, 5, 9, 6}, "01a", "v3: 5 shifts one character into A2"},
      {3, {4, 0, 6, 6}, " Aa", "a shift still applies after a space"},
      {3, {5, 7, 6}, "\ra", "v3: A2/7 is a new line"},
      // Versions 1 and 2: 4 and 5 lock, 2 and 3 shift relative to the lock.
      {2, {4, 6, 2, 8, 6, 3, 6, 6}, "A0AaA", "v2: lock A1, 2 goes to A2, 3 to A0"},
      {1, {4, 6, 2, 8, 6, 3, 6, 6}, "A1AaA", "v1: the same shifts with v1's A2"},
      {2, {5, 9, 10, 4, 6}, "12a", "v2: 5 locks A2; from there 4 locks A0"},
      {1, {6, 1, 6}, "a\ra", "v1: z-character 1 is a new line"},
      {1, {5, 7, 27, 4}, "0<", "v1: A2/7 prints 0, and A2 has <"},
      {2, {5, 7, 27, 4}, "\r\\", "v2: A2/7 is a new line, no <"},
  };
  for (const ShiftCase& c : cases) {
    StoryMemory m(c.version);
    EXPECT_EQ(decode(m, c.z), c.expected) << c.what;
  }
}

TEST(ZstringDecode, TenBitEscapeMayStraddleTwoWords) {
  StoryMemory m(5);
  // 5, 6 start the escape; its halves 3 and 1 (0x61, 'a') sit in the last
  // slot of the first word and the first slot of the second.
  EXPECT_EQ(decode(m, {5, 6, 3, 1, 6, 5}), "aa");
  // 0x161: only the low 8 bits survive, giving 'a' again.
  EXPECT_EQ(decode(m, {6, 5, 6, 11, 1, 5}), "aa");
  // The escape does not touch the shift: after it the lock (A0) holds.
  EXPECT_EQ(decode(m, {5, 6, 2, 1, 6, 5}), "Aa");
}

TEST(ZstringDecode, Abbreviations) {
  StoryMemory m(3);
  // Abbreviation set 2, entry 3: "ab" at 0x3000 (word address 0x1800).
  m.put_zchars(0x3000, {6, 7});
  m.set_word(abbreviations_addr + 64 + 2 * 3, 0x1800);
  EXPECT_EQ(decode(m, {8, 2, 3, 4, 8}), "cabC");

  StoryMemory v2(2);
  v2.put_zchars(0x3000, {6, 7});
  v2.set_word(abbreviations_addr + 2 * 31, 0x1800);
  EXPECT_EQ(decode(v2, {1, 31, 6}), "aba") << "v2: only z-character 1 is an abbreviation";
}

TEST(ZstringDecode, SelfReferringAbbreviationIsBounded) {
  StoryMemory m(3);
  // Abbreviation 1/0 prints "x" and then itself.
  m.put_zchars(0x3000, {29, 1, 0});
  m.set_word(abbreviations_addr, 0x1800);
  std::string out = decode(m, {1, 0, 6});
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), 'a') << "the outer string carries on after the expansion";
  EXPECT_GE(out.size(), 2u);
  EXPECT_LE(out.size(), 10u) << out;
  EXPECT_EQ(out.substr(0, out.size() - 1), std::string(out.size() - 1, 'x'));
}

TEST(ZstringDecode, StoryAlphabetTableInAnyVersion) {
  StoryMemory m(3);
  alphabet_addr = 0x4000;
  for (int i = 0; i < 78; ++i) m.data()[0x4000 + i] = static_cast<zbyte>('A' + (77 - i) % 26);
  fill_alphabet_table();
  EXPECT_EQ(decode(m, {6, 4, 6, 5, 31}), "ZZA");
  alphabet_addr = 0;
}

// A story's alphabet may hold codes that do not print as they are (an extra
// character, a control code, a line end): each goes out as print_zscii
// gives it, in any place of any row.
TEST(ZstringDecode, StoryAlphabetCodesThatAreNoPlainCharacter) {
  StoryMemory m(5);
  alphabet_addr = 0x4000;
  for (int i = 0; i < 78; ++i) m.data()[0x4000 + i] = static_cast<zbyte>('a' + i % 26);
  m.data()[0x4000 + 0] = 155;        // A0, z-character 6
  m.data()[0x4000 + 26 + 25] = 1;    // A1, z-character 31
  m.data()[0x4000 + 52 + 2] = 13;    // A2, z-character 8
  fill_alphabet_table();
  EXPECT_EQ(decode(m, {7, 6, 4, 31, 5, 8, 4, 30, 5, 9}), "b\x9b\x01\ryd");
  alphabet_addr = 0;
  fill_alphabet_table();
  EXPECT_EQ(decode(m, {6, 4, 31, 5, 8}), "aZ0");
}

// What print_zscii hands the screen (as UTF-8), caught in the status line's
// own stream of version 3, which keeps the characters shown.
template <typename F>
std::string displayed(F f) {
  char32_t buffer[81] = {};
  char32_t* saved = status_buffer;
  std::int16_t saved_cols = screen_cols;
  status_buffer = buffer;
  screen_cols = 80;
  open_memory_stream(0);
  f();
  zword length = status_length;
  close_memory_stream();
  status_buffer = saved;
  screen_cols = saved_cols;
  std::string text;
  for (zword i = 0; i < length; i++) utf8_append(text, buffer[i]);
  return text;
}

TEST(PrintZscii, SubstitutesAndTranslations) {
  StoryMemory m(3);
  struct {
    zword c;
    std::string expected;
  } cases[] = {
      {'a', "a"}, {13, "\r"}, {0, ""}, {9, "\\011"}, {1, "\\001"},
      {127, "?"}, {154, "?"}, {164, "ë"}, {252, "?"}, {255, "?"},
      {155, "ä"}, {161, "ß"}, {223, "¿"}, {220, "œ"},  // the default extra characters
      {224, "?"}, {251, "?"},                          // beyond the default table
      {179, "Ú"}, {218, "Ð"},                          // letters, not box drawing
      {24, "↑"}, {27, "←"},                            // the cursor keys' codes as arrows
      {0x161, "a"},            // only the low 8 bits count
  };
  for (const auto& c : cases) {
    std::string out = displayed([&] { print_zscii(c.c); });
    EXPECT_EQ(out, c.expected) << "ZSCII " << c.c;
  }
}

// In font 3 a Z-string's letters are pictures, a space stays a space; back
// in font 1 they are letters again.
TEST(ZstringDecode, FontThreeShowsEveryCharacterAsItsPicture) {
  StoryMemory m(3);
  m.put_zchars(text_at, {6, 0, 7, 4, 6});  // "a bA"
  std::string pictures;
  for (char c : std::string("a bA"))
    if (c == ' ')
      pictures += ' ';
    else
      utf8_append(pictures, font3_to_unicode(static_cast<zbyte>(c)));
  const struct {
    zword font;
    std::string expected;
  } cases[] = {{3, pictures}, {1, "a bA"}};
  for (const auto& c : cases) {
    current_font = c.font;
    std::uint32_t addr = text_at;
    EXPECT_EQ(displayed([&] { decode_zstring(addr); }), c.expected) << "font " << c.font;
  }
  current_font = 1;
}

TEST(PrintOpcodes, NumbersCharactersAndObjectZero) {
  StoryMemory m(5);
  struct {
    zword n;
    const char* expected;
  } numbers[] = {{0, "0"}, {1, "1"}, {0xFFFF, "-1"}, {32767, "32767"}, {0x8000, "-32768"}};
  for (const auto& n : numbers) {
    zword op[] = {n.n};
    EXPECT_EQ(capture(m, [&] { z_print_num(op, 1); }), n.expected);
  }
  zword nine[] = {9};
  EXPECT_EQ(capture(m, [&] { z_print_char(nine, 1); }), "\t") << "a memory stream keeps the code";
  zword zero[] = {0};
  EXPECT_EQ(capture(m, [&] { z_print_obj(zero, 1); }), "");
  EXPECT_EQ(capture(m, [&] { z_print_char(zero, 1); }), "");
}

TEST(PrintOpcodes, AddressesAndPackedAddresses) {
  StoryMemory m(5);
  m.put_zchars(0x2400, {13, 14});
  zword byte_addr[] = {0x2400};
  EXPECT_EQ(capture(m, [&] { z_print_addr(byte_addr, 1); }), "hi");
  zword packed[] = {0x2400 / 4};
  EXPECT_EQ(capture(m, [&] { z_print_paddr(packed, 1); }), "hi");
}

}  // namespace

namespace {

// The story's Unicode translation table, found through word 3 of the header
// extension table, read only where the story has it.
TEST(ExtraCharacters, TheStorysTableAsFarAsTheStoryGoes) {
  struct {
    int version;
    zword extension_words;  // the extension table's size word
    zword table;            // its word 3
    int count;              // the table's count byte
    char32_t at_155, at_156, at_157;
  } cases[] = {
      {5, 3, 0x7000, 2, U'α', U'ж', 0},      // the story's own
      {8, 3, 0x7000, 1, U'α', 0, 0},         // 156 is past the table
      {5, 2, 0x7000, 2, U'ä', U'ö', U'ü'},   // the extension table ends before word 3
      {5, 3, 0, 2, U'ä', U'ö', U'ü'},        // word 3 is 0: the default table
      {4, 3, 0x7000, 2, U'ä', U'ö', U'ü'},   // versions 1 to 4 always use the default
      {5, 3, 0x7FFB, 97, U'α', U'ж', 0},     // a count beyond the story: the words inside
      {5, 3, 0x9000, 2, U'ä', U'ö', U'ü'},   // a table beyond the story
  };
  for (const auto& c : cases) {
    StoryMemory m(c.version);
    m.set_word(0x36, 0x6000);
    m.set_word(0x6000, c.extension_words);
    m.set_word(0x6006, c.table);
    if (c.table != 0 && c.table < 0x8000) {
      m.data()[c.table] = static_cast<zbyte>(c.count);
      m.set_word(static_cast<zword>(c.table + 1), 0x3B1);
      m.set_word(static_cast<zword>(c.table + 3), 0x436);
    }
    fill_extra_characters();
    EXPECT_EQ(zscii_to_unicode(155), c.at_155) << c.version << " " << c.table;
    EXPECT_EQ(zscii_to_unicode(156), c.at_156) << c.version << " " << c.table;
    EXPECT_EQ(zscii_to_unicode(157), c.at_157) << c.version << " " << c.table;
  }
  use_default_extra_characters();
}

}  // namespace
