// Terminal colours: the standard palette, true colours as 0xRRGGBB, and the
// nearest colour a terminal of 8, 16 or 256 colours has.
#include <gtest/gtest.h>

#include "host/palette.h"

namespace {

// Indices 16 to 231 are a cube, 16 + 36r + 6g + b: 208 - 16 = 192 gives r 5, g 2, b 0, hence
// 0xFF8700. The greys rise by 10 from 8, so 255 is 8 + 23 * 10 = 0xEE.
TEST(HostPalette, ThePaletteHasTheSystemColoursTheCubeAndTheGreys) {
  struct {
    int index;
    rgb24 rgb;
  } cases[] = {{0, 0x000000}, {1, 0xCD0000}, {9, 0xFF0000}, {15, 0xFFFFFF}, {16, 0x000000}, {21, 0x0000FF},
               {196, 0xFF0000}, {208, 0xFF8700}, {231, 0xFFFFFF}, {232, 0x080808}, {255, 0xEEEEEE}};
  for (const auto& c : cases) EXPECT_EQ(palette_rgb(c.index), c.rgb) << c.index;
}

// Red is in the low five bits and blue in the high ones, the reverse of rgb24. The top bits also
// fill the low ones: 16 becomes 16 * 8 + 16 / 4 = 0x84, and 31 reaches 0xFF.
TEST(HostPalette, TrueColoursSpreadTheirFiveBitsOverEight) {
  struct {
    zword colour;
    rgb24 rgb;
  } cases[] = {{0x0000, 0x000000}, {0x7FFF, 0xFFFFFF}, {0x001F, 0xFF0000}, {0x03E0, 0x00FF00},
               {0x7C00, 0x0000FF}, {0x0010, 0x840000}, {0x0200, 0x008400}, {0x4000, 0x000084}};
  for (const auto& c : cases) EXPECT_EQ(true_colour_rgb(c.colour), c.rgb) << std::hex << c.colour;
}

TEST(HostPalette, EachColourGoesToTheNearestTheTerminalHas) {
  // The expected colour with 256, 16 and 8 colours; -1: not asked.
  struct {
    rgb24 colour;
    int with256, with16, with8;
  } cases[] = {
      {0xFF0000, 196, 9, 1},  {0x00FF00, 46, 10, 2},  {0x0000FF, 21, 4, 4},   {0xFFFFFF, 231, 15, 7},
      {0x000000, 16, 0, 0},   {0x808080, 244, 8, 7},  {0x303030, 236, 0, 0},  {0xC0C0C0, 250, 7, 7},
      {0xFFFF55, 227, 11, 3}, {0x00C0C0, -1, 6, 6},   {0xFF8700, 208, -1, -1}, {0x800000, 88, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.colour);
    if (c.with256 >= 0) {
      // Pure red is both 9 and 196, and black both 0 and 16; the higher index is expected.
      EXPECT_EQ(nearest_palette_colour(c.colour, 256), c.with256);
    }
    if (c.with16 >= 0) {
      EXPECT_EQ(nearest_palette_colour(c.colour, 16), c.with16);
    }
    if (c.with8 >= 0) {
      // Bright red falls to 1, which is only 0xCD0000.
      EXPECT_EQ(nearest_palette_colour(c.colour, 8), c.with8);
    }
  }
}

}  // namespace
