// ZSCII's characters and their Unicode forms: the default and a story's own
// table, lower-casing, the PC's box-drawing codes for interpreter number 6,
// print_unicode's printable rule, the ASCII equivalents, font 3, and keys
// kept apart from characters.
#include <gtest/gtest.h>

#include <string>

#include "gem/keyboard.h"
#include "host/glyphs.h"
#include "machine/characters.h"
#include "machine/settings.h"

namespace {

// The extra-character table and interpreter_number are shared by the whole process, so a test that
// changes either would alter what later tests see. Tests that set them belong on this fixture,
// which puts both back afterwards.
class Characters : public ::testing::Test {
 protected:
  // Runs after a failed assertion too. The Keys test below has no fixture yet expects default
  // codes such as 170 for é, so a table left behind by TheStorysOwnTable would break it.
  void TearDown() override {
    use_default_extra_characters();
    interpreter_number = saved_number_;
  }
  // Initialized when the fixture object is built, before the test body runs, so it holds the
  // number from before any assignment in the test.
  zbyte saved_number_ = interpreter_number;
};

TEST_F(Characters, DefaultTableBothWays) {
  struct {
    int zscii;
    char32_t unicode;
  } cases[] = {{155, U'ä'}, {161, U'ß'}, {162, U'»'}, {170, U'é'}, {179, U'Ú'}, {186, U'À'},
               {200, U'Û'}, {211, U'æ'}, {219, U'£'}, {220, U'œ'}, {221, U'Œ'}, {223, U'¿'}};
  for (const auto& c : cases) {
    EXPECT_EQ(zscii_to_unicode(static_cast<zbyte>(c.zscii)), c.unicode) << c.zscii;
    EXPECT_EQ(unicode_to_zscii(c.unicode), c.zscii) << c.zscii;
  }
  // The round trip also proves that no character stands twice in the default table: a duplicate
  // would come back as the code of only one of its places.
  for (int z = 155; z <= 223; z++) EXPECT_EQ(unicode_to_zscii(zscii_to_unicode(static_cast<zbyte>(z))), z) << z;
  // Codes that are no character here, and characters the set lacks.
  for (int z : {0, 8, 13, 27, 127, 129, 154, 224, 251, 252, 255}) EXPECT_EQ(zscii_to_unicode(static_cast<zbyte>(z)), 0u) << z;
  EXPECT_EQ(unicode_to_zscii('A'), 'A');
  // A character must not pass through as its own number: 0x85 is 133, the code key_f1 gives in the
  // Keys test, and 13 is the code for Enter.
  for (char32_t u : {U'α', U'€', char32_t(7), char32_t(13), char32_t(0x85), char32_t(0x1F600)})
    EXPECT_EQ(unicode_to_zscii(u), -1) << static_cast<unsigned>(u);
}

TEST_F(Characters, LowerCaseWhereTheSetHasIt) {
  struct {
    int from, to;
  } cases[] = {{'A', 'a'}, {'Z', 'z'}, {'a', 'a'}, {'1', '1'}, {158, 155}, {176, 170}, {212, 211},
               {221, 220}, {179, 173}, {209, 206}, {161, 161}, {155, 155}, {162, 162}, {250, 250}};
  // Capitals go to the code of their small letter, so 158 (Ä) gives 155 (ä). Codes without a
  // capital form, such as 161 (ß), and undefined ones, such as 250, come back unchanged.
  for (const auto& c : cases) EXPECT_EQ(zscii_lower(static_cast<zbyte>(c.from)), c.to) << c.from;
}

TEST_F(Characters, TheStorysOwnTable) {
  // Alpha, Alpha capital, a control code, Zhe capital and small, a CJK letter
  // (two columns), a combining mark: those that cannot be shown stay undefined.
  const zword codes[] = {0x3B1, 0x391, 0x1B, 0x416, 0x436, 0x4E2D, 0x301};
  // Codes are given by position from 155, and an entry that cannot be shown still uses up its
  // place: the control code takes 157, so the two Zhes are 158 and 159.
  use_extra_characters(codes, 7);
  EXPECT_EQ(zscii_to_unicode(155), U'α');
  EXPECT_EQ(zscii_to_unicode(156), U'Α');
  EXPECT_EQ(zscii_to_unicode(157), 0u);
  EXPECT_EQ(zscii_to_unicode(160), 0u);
  EXPECT_EQ(zscii_to_unicode(161), 0u);
  // 162 is 155 + 7, the first code past the table. It does not fall back to the default set's ».
  EXPECT_EQ(zscii_to_unicode(162), 0u);
  EXPECT_EQ(unicode_to_zscii(U'ж'), 159);
  // The story's table replaces the default one, where ä was 155, and is not added to it.
  EXPECT_EQ(unicode_to_zscii(U'ä'), -1);
  // The small letter may stand before its capital (155, 156) or after it (158, 159), so pairs are
  // matched by letter and not by a fixed distance.
  EXPECT_EQ(zscii_lower(156), 155);
  EXPECT_EQ(zscii_lower(158), 159);
  // An empty table leaves every extra character undefined.
  use_extra_characters(nullptr, 0);
  EXPECT_EQ(zscii_to_unicode(155), 0u);
}

TEST_F(Characters, InterpreterNumberSixShowsThePcBoxCodes) {
  interpreter_number = 6;
  // 178 and 219 lie just outside the box-drawing range 179 to 218 and keep their usual characters.
  EXPECT_EQ(zscii_to_unicode(178), U'Ó');
  EXPECT_EQ(zscii_to_unicode(179), U'│');
  EXPECT_EQ(zscii_to_unicode(196), U'─');
  EXPECT_EQ(zscii_to_unicode(201), U'╔');
  EXPECT_EQ(zscii_to_unicode(218), U'┌');
  EXPECT_EQ(zscii_to_unicode(219), U'£');
  // Typed, Ú is still the story's 179; lower-casing uses the table's letters.
  EXPECT_EQ(unicode_to_zscii(U'Ú'), 179);
  EXPECT_EQ(zscii_lower(179), 173);
  // The number takes effect at the next call, with no need to load the table again.
  interpreter_number = 14;
  EXPECT_EQ(zscii_to_unicode(179), U'Ú');
}

TEST(Glyphs, PrintableAndOneColumnWide) {
  // The refused codes cover controls, combining marks, zero-width and direction marks,
  // double-width characters, surrogates and noncharacters. Each would upset a screen that counts
  // one column per character.
  struct {
    char32_t u;
    bool printable;
  } cases[] = {
      {'A', true},      {' ', true},       {0xE9, true},    {0xA0, true},     {0x3B1, true},  {0x416, true},
      {0x5D0, true},    {0x2502, true},    {0x2554, true},  {0x20AC, true},   {0x2190, true}, {0xE000, true},
      {0, false},       {7, false},        {9, false},      {0x1B, false},    {0x7F, false},  {0x85, false},
      {0x9B, false},    {0x301, false},    {0x20D7, false}, {0x200B, false},  {0x202E, false}, {0xFEFF, false},
      {0x4E2D, false},  {0xAC00, false},   {0xFF0B, false}, {0x3042, false},  {0xD800, false}, {0xDFFF, false},
      {0xFFFE, false},  {0xFFFF, false},   {0xFDD0, false}, {0x1F600, false},
  };
  for (const auto& c : cases) EXPECT_EQ(unicode_printable(c.u), c.printable) << std::hex << static_cast<unsigned>(c.u);
}

TEST(Glyphs, AsciiEquivalents) {
  struct {
    char32_t u;
    const char* ascii;
  } cases[] = {{'x', "x"},     {0xE4, "ae"},   {0xD6, "Oe"},   {0xDF, "ss"},  {0xBB, ">>"},  {0xAB, "<<"},
               {0xE9, "e"},    {0xC6, "AE"},   {0xFE, "th"},   {0xD0, "Th"},  {0xA3, "L"},   {0x153, "oe"},
               {0x152, "OE"},  {0xA1, "!"},    {0xBF, "?"},    {0x2500, "-"}, {0x2550, "-"}, {0x2502, "|"},
               {0x2551, "|"},  {0x250C, "+"},  {0x256C, "+"},  {0x2588, "#"}, {0x2190, "<"}, {0x2192, ">"},
               {0x20AC, "EUR"}};
  for (const auto& c : cases) {
    const char* got = ascii_equivalent(c.u);
    // This must be an ASSERT: the next line builds a std::string from the pointer, which is
    // undefined for null.
    ASSERT_NE(got, nullptr) << std::hex << static_cast<unsigned>(c.u);
    EXPECT_EQ(std::string(got), c.ascii) << std::hex << static_cast<unsigned>(c.u);
  }
  // Null means there is no equivalent, which differs from a real answer of "?" as for 0xBF.
  for (char32_t u : {char32_t(0x3B1), char32_t(0x436), char32_t(0x4E2D)}) EXPECT_EQ(ascii_equivalent(u), nullptr);
}

// Codes below 32 and 0x7F get pictures, so 0x1B is drawn as an arrow and does not start an escape
// sequence. 0x85 has no picture and becomes "?".
TEST(Glyphs, CellsNeverShowControlCodes) {
  EXPECT_EQ(cell_glyph(0), U' ');
  EXPECT_EQ(cell_glyph(1), U'☺');
  EXPECT_EQ(cell_glyph(0x1B), U'←');
  EXPECT_EQ(cell_glyph(0x7F), U'⌂');
  EXPECT_EQ(cell_glyph(0x85), U'?');
  EXPECT_EQ(cell_glyph(U'é'), U'é');
}

TEST(FontThree, PicturesOfTheStandardsFont) {
  struct {
    zbyte c;
    char32_t u;
  } cases[] = {{' ', U' '},  {'!', U'←'}, {'"', U'→'}, {'#', U'╱'}, {'$', U'╲'}, {'\'', U'─'}, {'(', U'│'},
               {'+', U'┬'},  {',', U'├'}, {'/', U'┌'}, {'0', U'┐'}, {'.', U'└'}, {'1', U'┘'}, {'6', U'█'},
               {'7', U'▀'},  {'8', U'▄'}, {'9', U'▌'}, {':', U'▐'}, {'[', U'┼'}, {'\\', U'↑'}, {']', U'↓'},
               {'^', U'↕'},  {'a', U'a'}, {'z', U'z'}, {'Z', U'╳'}};
  for (const auto& c : cases) EXPECT_EQ(font3_to_unicode(c.c), c.u) << c.c;
  // Every picture is one column wide and printable.
  for (int c = 32; c <= 126; c++) EXPECT_TRUE(unicode_printable(font3_to_unicode(static_cast<zbyte>(c)))) << c;
}

// Characters come in as Unicode and special keys as numbers of their own. So 0x81, which is 129,
// gives -1 and not the 129 of key_up, while 0xE9 goes through the default table to 170.
TEST(Keys, SpecialKeysAndCharactersNeverShareACode) {
  struct {
    int key, zscii;
  } cases[] = {{key_up, 129},         {key_down, 130},       {key_left, 131},     {key_right, 132},
               {key_f1, 133},         {key_f10, 142},        {key_home, 152},     {key_end, 146},
               {key_page_up, 154},    {key_page_down, 148},  {key_delete, 150},   {key_ctrl_left, 131},
               {key_ctrl_right, 132}, {'a', 'a'},            {13, 13},            {8, 8},
               {0xE9, 170},           {0xC0, 186},           {0xFC, 157},         {0xE0, 181},
               {0x3B1, -1},           {0xFFFD, -1},          {0x81, -1}};
  for (const auto& c : cases) EXPECT_EQ(key_to_zscii(c.key), c.zscii) << c.key;
  // Every special key lies above every character.
  for (int k : {key_up, key_down, key_f1, key_home, key_ctrl_left, key_ctrl_right}) EXPECT_GT(k, 0x10FFFF);
}

}  // namespace
