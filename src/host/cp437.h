// Code page 437, the display character set, and its Unicode equivalents.
#pragma once
#include <cstddef>
#include "types.h"

// The Unicode character each byte shows (byte 0: a blank).
extern const char32_t cp437_to_unicode[256];

// The byte that shows code, or -1 when code page 437 has no such character.
// ASCII maps to itself.
int unicode_to_cp437(char32_t code);

// Writes the UTF-8 form of the glyph of byte into out (at least 3 bytes) and
// returns its length; byte 0 gives a blank.
std::size_t cp437_utf8(zbyte byte, char* out);
