// Colours as terminals have them: the standard palette of 8, 16 or 256
// colours, the 15-bit true colours of the Z-machine, and the nearest
// palette colour to a true colour.
#pragma once
#include <cstdint>
#include "types.h"

// A colour as 0xRRGGBB.
using rgb24 = std::uint32_t;

// The red, green and blue of palette colour index (0..255) as terminals
// commonly show them: the 16 system colours, the 6 x 6 x 6 cube, the greys.
rgb24 palette_rgb(int index);

// The palette colour nearest to colour among a terminal's count colours (8,
// 16 or 256). With 256 only the cube and the greys are candidates: their
// values are fixed, while the first 16 follow the terminal's theme.
int nearest_palette_colour(rgb24 colour, int count);

// A true colour of the Z-machine (bits 0-4 red, 5-9 green, 10-14 blue) as
// 0xRRGGBB.
rgb24 true_colour_rgb(zword colour);
