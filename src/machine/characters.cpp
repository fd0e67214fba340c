// ZSCII's characters and their Unicode forms.
#include "machine/characters.h"

#include "host/cp437.h"
#include "host/glyphs.h"
#include "machine/settings.h"

namespace {

// Standard 3.8.5.3, Table 1: ZSCII 155..223.
constexpr char16_t default_extra[69] = {
    0x00E4, 0x00F6, 0x00FC, 0x00C4, 0x00D6, 0x00DC, 0x00DF, 0x00BB, 0x00AB, 0x00EB,  // 155..164
    0x00EF, 0x00FF, 0x00CB, 0x00CF, 0x00E1, 0x00E9, 0x00ED, 0x00F3, 0x00FA, 0x00FD,  // 165..174
    0x00C1, 0x00C9, 0x00CD, 0x00D3, 0x00DA, 0x00DD, 0x00E0, 0x00E8, 0x00EC, 0x00F2,  // 175..184
    0x00F9, 0x00C0, 0x00C8, 0x00CC, 0x00D2, 0x00D9, 0x00E2, 0x00EA, 0x00EE, 0x00F4,  // 185..194
    0x00FB, 0x00C2, 0x00CA, 0x00CE, 0x00D4, 0x00DB, 0x00E5, 0x00C5, 0x00F8, 0x00D8,  // 195..204
    0x00E3, 0x00F1, 0x00F5, 0x00C3, 0x00D1, 0x00D5, 0x00E6, 0x00C6, 0x00E7, 0x00C7,  // 205..214
    0x00FE, 0x00F0, 0x00DE, 0x00D0, 0x00A3, 0x0153, 0x0152, 0x00A1, 0x00BF,          // 215..223
};

constexpr int extra_size = zscii_extra_last - zscii_extra_first + 1;  // 97
// The Unicode of ZSCII 155 + i; 0: undefined.
char16_t extra[extra_size];

// Codes outside the range give 0, the same answer as an undefined slot, so callers need one test
// for both.
char16_t extra_unicode(zbyte c) {
  return c >= zscii_extra_first && c <= zscii_extra_last ? extra[c - zscii_extra_first] : 0;
}

// Fills the table during static initialisation; the comma expression turns the void call into an
// initialiser.
[[maybe_unused]] const bool defaults_set = (use_default_extra_characters(), true);

// The lower-case form of a Unicode letter of the Latin, Greek and Cyrillic
// alphabets; anything else as it is.
char32_t unicode_lower(char32_t u) {
  if (u >= 'A' && u <= 'Z') return u + 32;
  // 0xD7 is the multiplication sign, which sits among the capitals but has no lower case.
  if ((u >= 0xC0 && u <= 0xDE && u != 0xD7)) return u + 32;
  if (u >= 0x100 && u <= 0x17F) {
    // This capital's partner lies in Latin-1, not in the next code.
    if (u == 0x178) return 0xFF;
    // Pairs here are adjacent, capital first. Capitals are mostly even (0x100 to 0x101), but odd
    // in these two runs (0x139 to 0x13A).
    bool odd_upper = (u >= 0x139 && u <= 0x148) || (u >= 0x179 && u <= 0x17E);
    // Without this exit, the even codes 0x130 and 0x138 would pass for capitals and move to 0x131
    // and 0x139.
    if (u == 0x130 || u == 0x138 || u == 0x149 || u == 0x17F) return u;
    if (odd_upper ? (u & 1) != 0 : (u & 1) == 0) return u + 1;
    return u;
  }
  if (u >= 0x391 && u <= 0x3AB && u != 0x3A2) return u + 32;
  if (u == 0x386) return 0x3AC;
  // The accented Greek capitals lie at other distances from their small letters than the plain
  // ones: 0x388 + 37 = 0x3AD, 0x38E + 63 = 0x3CD.
  if (u >= 0x388 && u <= 0x38A) return u + 37;
  if (u == 0x38C) return 0x3CC;
  if (u == 0x38E || u == 0x38F) return u + 63;
  if (u >= 0x410 && u <= 0x42F) return u + 32;
  if (u >= 0x400 && u <= 0x40F) return u + 80;
  // Even capitals again; the gap from 0x482 to 0x489 holds signs and combining marks, not letter
  // pairs.
  if (((u >= 0x460 && u <= 0x481) || (u >= 0x48A && u <= 0x4BF)) && (u & 1) == 0) return u + 1;
  return u;
}

// Font 3 (Standard 16) for ZSCII 32..126: arrows, lines, corners, blocks; the
// runes (97..122) are their Latin letters.
constexpr char16_t font3[95] = {
    0x0020, 0x2190, 0x2192, 0x2571, 0x2572, 0x0020, 0x2500, 0x2500,  // 32..39
    0x2502, 0x2502, 0x2534, 0x252C, 0x251C, 0x2524, 0x2514, 0x250C,  // 40..47
    0x2510, 0x2518, 0x2514, 0x250C, 0x2510, 0x2518, 0x2588, 0x2580,  // 48..55
    0x2584, 0x258C, 0x2590, 0x2584, 0x2580, 0x258C, 0x2590, 0x259D,  // 56..63
    0x2597, 0x2596, 0x2598, 0x259D, 0x2597, 0x2596, 0x2598, 0x00B7,  // 64..71
    0x00B7, 0x00B7, 0x00B7, 0x2594, 0x2581, 0x258F, 0x2595, 0x2550,  // 72..79
    0x258F, 0x258E, 0x258D, 0x258C, 0x258B, 0x258A, 0x2589, 0x2588,  // 80..87
    0x2595, 0x258F, 0x2573, 0x253C, 0x2191, 0x2193, 0x2195, 0x25A1,  // 88..95
    0x003F, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 96..103
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 104..111
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 112..119
    0x0078, 0x0079, 0x007A, 0x2588, 0x2588, 0x2588, 0x2588,          // 120..126
};

}  // namespace

void use_default_extra_characters() {
  // The defaults stop at ZSCII 223; 224 to 251 become undefined, which also clears what an earlier
  // story table left there.
  for (int i = 0; i < extra_size; i++) extra[i] = i < 69 ? default_extra[i] : 0;
}

void use_extra_characters(const zword* codes, int count) {
  for (int i = 0; i < extra_size; i++) {
    // Slots past count become 0 without reading codes, so a short table replaces the defaults
    // entirely and does not extend them.
    char32_t u = i < count ? codes[i] : 0;
    extra[i] = unicode_printable(u) ? static_cast<char16_t>(u) : 0;
  }
}

char32_t zscii_to_unicode(zbyte c) {
  if (c >= 32 && c <= 126) return c;
  // Tested before the table, so box drawing hides any extra characters at 179 to 218. The reverse
  // lookup and zscii_lower use the table alone.
  if (c >= 179 && c <= 218 && interpreter_number == 6) return cp437_to_unicode[c];
  return extra_unicode(c);
}

int unicode_to_zscii(char32_t u) {
  if (u >= 32 && u <= 126) return static_cast<int>(u);
  // Keeps 0 out of the search below, where it would match the first undefined slot. If a character
  // occurs twice in the table, the lowest ZSCII code wins.
  if (u < 0xA0 || u > 0xFFFF) return -1;
  for (int i = 0; i < extra_size; i++)
    if (extra[i] == u) return zscii_extra_first + i;
  return -1;
}

zbyte zscii_lower(zbyte c) {
  if (c >= 'A' && c <= 'Z') return static_cast<zbyte>(c + 32);
  // Extra letters are lowered through Unicode and back. With the default table, 158 gives 0xC4,
  // which lowers to 0xE4 and is found again as 155.
  char32_t u = extra_unicode(c);
  if (u == 0) return c;
  char32_t lower = unicode_lower(u);
  if (lower == u) return c;
  int z = unicode_to_zscii(lower);
  // A story table may hold a capital without its small letter; the code then stays unchanged.
  return z >= 0 ? static_cast<zbyte>(z) : c;
}

// Codes outside font 3 come back unchanged, not as 0 as in zscii_to_unicode.
char32_t font3_to_unicode(zbyte c) { return c >= 32 && c <= 126 ? font3[c - 32] : c; }
