// The characters of ZSCII and their Unicode forms: the extra characters
// 155..251 (the default table or the story's own), the textual equivalents a
// display without Unicode shows, the pictures of font 3, and the rule for the
// characters a story may print by their Unicode code.
#pragma once
#include <cstddef>
#include "types.h"
#include "host/glyphs.h"

// ZSCII 155 to 251 hold the story's extra characters.
inline constexpr int zscii_extra_first = 155;
inline constexpr int zscii_extra_last = 251;

// The default extra characters (Standard 3.8.5.3, Table 1): 155..223.
void use_default_extra_characters();
// The story's own table: count Unicode codes for ZSCII 155 onwards (at most
// 97 are kept). A code that could never be shown (a control code, a
// surrogate) leaves its ZSCII code undefined.
void use_extra_characters(const zword* codes, int count);

// The Unicode character of a ZSCII code that prints as a character: 32..126
// as themselves, 155..251 from the table (ZSCII 179..218 as the PC's box
// drawing while the story is told it runs on an IBM PC, interpreter number
// 6); 0 for every other code and for undefined extra characters.
char32_t zscii_to_unicode(zbyte c);
// The ZSCII code of a Unicode character (ASCII 32..126 as itself, others
// through the table), or -1 when the story's character set lacks it.
int unicode_to_zscii(char32_t u);
// The lower-case form of a ZSCII letter where the character set has it
// (A..Z, and the extra characters); every other code as it is.
zbyte zscii_lower(zbyte c);

// The picture of a character of font 3 (Standard 16): ZSCII 32..126 as the
// closest Unicode box-drawing, block or arrow character, the runes as their
// Latin letters. Other codes are not font 3's.
char32_t font3_to_unicode(zbyte c);

