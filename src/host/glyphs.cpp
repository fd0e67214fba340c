// What a display can show: the characters that take one column, and the
// ASCII that stands for a character on a display without Unicode.
#include "host/glyphs.h"

#include <cstddef>
#include "host/cp437.h"

namespace {

// Both ends belong to the range, so a single character is written with first equal to last, as in
// {0x0670, 0x0670}.
struct range {
  // Sixteen bits reach no further than U+FFFF; unicode_printable turns away larger characters
  // before it searches a table.
  char16_t first, last;
};

// The array's length is deduced as n, so a table can grow without a count to keep in step. The
// search is linear and ends at the first match, so the order of the entries does not affect the
// answer.
template <std::size_t n>
bool in_ranges(const range (&ranges)[n], char32_t u) {
  for (const range& r : ranges)
    if (u >= r.first && u <= r.last) return true;
  return false;
}

// Characters that take no column of their own: combining marks, format and
// zero-width characters, variation selectors.
constexpr range zero_width[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05C7}, {0x0610, 0x061C},
    {0x064B, 0x065F}, {0x0670, 0x0670}, {0x06D6, 0x06DD}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8},
    {0x06EA, 0x06ED}, {0x070F, 0x0711}, {0x0730, 0x074A}, {0x07A6, 0x07B0}, {0x07EB, 0x07F3},
    {0x0900, 0x0903}, {0x093A, 0x094F}, {0x0951, 0x0957}, {0x0962, 0x0963}, {0x0E31, 0x0E31},
    {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x0EB1, 0x0EB1}, {0x0EB4, 0x0EBC}, {0x0EC8, 0x0ECD},
    {0x1160, 0x11FF}, {0x180B, 0x180F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
    {0x2028, 0x202E}, {0x2060, 0x206F}, {0x20D0, 0x20FF}, {0x302A, 0x302F}, {0x3099, 0x309A},
    {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xFFF0, 0xFFFB},
};

// Characters that take two columns.
constexpr range double_width[] = {
    {0x1100, 0x115F}, {0x231A, 0x231B}, {0x2329, 0x232A}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0},
    {0x23F3, 0x23F3}, {0x25FD, 0x25FE}, {0x2614, 0x2615}, {0x2648, 0x2653}, {0x267F, 0x267F},
    {0x2693, 0x2693}, {0x26A1, 0x26A1}, {0x26AA, 0x26AB}, {0x26BD, 0x26BE}, {0x26C4, 0x26C5},
    {0x26CE, 0x26CE}, {0x26D4, 0x26D4}, {0x26EA, 0x26EA}, {0x26F2, 0x26F3}, {0x26F5, 0x26F5},
    {0x26FA, 0x26FA}, {0x26FD, 0x26FD}, {0x2705, 0x2705}, {0x270A, 0x270B}, {0x2728, 0x2728},
    {0x274C, 0x274C}, {0x274E, 0x274E}, {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797},
    {0x27B0, 0x27B0}, {0x27BF, 0x27BF}, {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55},
    {0x2E80, 0x303E}, {0x3040, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xA000, 0xA4CF},
    {0xA960, 0xA97F}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE10, 0xFE19}, {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6},
};

// Textual equivalents of Latin-1 (Standard 3.8.5.3, Table 1, and a few more),
// from U+00A0.
constexpr const char* latin1_ascii[96] = {
    " ",  "!",  "c",  "L",  "$",  "Y",  "|",  "S",  "\"", "(c)", "a",  "<<", "!",  "-",  "(R)", "-",   // A0
    "o",  "+-", "2",  "3",  "'",  "u",  "P",  ".",  ",",  "1",   "o",  ">>", "1/4", "1/2", "3/4", "?", // B0
    "A",  "A",  "A",  "A",  "Ae", "A",  "AE", "C",  "E",  "E",   "E",  "E",  "I",  "I",  "I",   "I",   // C0
    "Th", "N",  "O",  "O",  "O",  "O",  "Oe", "x",  "O",  "U",   "U",  "U",  "Ue", "Y",  "Th",  "ss",  // D0
    "a",  "a",  "a",  "a",  "ae", "a",  "ae", "c",  "e",  "e",   "e",  "e",  "i",  "i",  "i",   "i",   // E0
    "th", "n",  "o",  "o",  "o",  "o",  "oe", "/",  "o",  "u",   "u",  "u",  "ue", "y",  "th",  "y",   // F0
};

// ASCII 32..126, each standing for itself.
constexpr char ascii_text[96][2] = {
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/", "0", "1", "2", "3",
    "4", "5", "6",  "7", "8", "9", ":", ";", "<", "=", ">", "?", "@", "A", "B", "C", "D", "E", "F", "G",
    "H", "I", "J",  "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[",
    "\\", "]", "^", "_", "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r",  "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "",
};

}  // namespace

// The plain comparisons come first and the table searches last, so ordinary text is settled
// without a search.
bool unicode_printable(char32_t u) {
  // These codes must be refused here, since the test for u < 0x300 below would accept them.
  if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) return false;  // control codes
  if (u >= 0xD800 && u <= 0xDFFF) return false;             // surrogates
  if (u > 0xFFFF) return false;                             // beyond the Basic Multilingual Plane
  // With everything above U+FFFF already gone, the second half catches just U+FFFE and U+FFFF.
  if ((u >= 0xFDD0 && u <= 0xFDEF) || u >= 0xFFFE) return false;  // non-characters
  // Both tables start at or above 0x300, so nothing smaller needs a search; an entry added below
  // that would have no effect.
  if (u < 0x300) return true;
  // U+0301 falls in 0x0300..0x036F and U+4E2D in 0x4E00..0x9FFF, so both are refused; U+2500 is in
  // neither table and passes.
  return !in_ranges(zero_width, u) && !in_ranges(double_width, u);
}

// The result points to constant text that the caller must not free. It can be longer than one
// character ("1/4"), so a row may come out wider than its cells; append_glyph writes "?" where the
// result is nullptr.
const char* ascii_equivalent(char32_t u) {
  // 'A' is 65, giving index 33; the highest index used is 94, for '~'.
  if (u >= 32 && u <= 126) return ascii_text[u - 32];
  // U+00E9 gives index 0x49, which is 73: "e".
  if (u >= 0xA0 && u <= 0xFF) return latin1_ascii[u - 0xA0];
  // Single characters go before the ranges below: U+2571 would otherwise come out as "+", and
  // U+2581 as "#".
  switch (u) {
    case 0x0152: return "OE";
    case 0x0153: return "oe";
    case 0x2018: case 0x2019: return "'";
    case 0x201C: case 0x201D: return "\"";
    case 0x2013: case 0x2014: return "-";
    case 0x2026: return "...";
    case 0x20AC: return "EUR";
    case 0x2122: return "TM";
    case 0x2190: return "<";
    case 0x2192: return ">";
    case 0x2191: return "^";
    case 0x2193: return "v";
    case 0x2195: return "|";
    case 0x2571: return "/";
    case 0x2572: return "\\";
    case 0x2573: return "X";
    case 0x2594: case 0x2581: return "-";
    case 0x258F: case 0x2595: return "|";
    case 0x25A1: return "#";
    case 0x00B7: return ".";
    default: break;
  }
  if (u >= 0x2500 && u <= 0x257F) {
    // Box drawing: horizontal lines, vertical lines, and corners and joins.
    static const char16_t horizontal[] = {0x2500, 0x2501, 0x2504, 0x2505, 0x2508, 0x2509, 0x254C, 0x254D, 0x2550};
    static const char16_t vertical[] = {0x2502, 0x2503, 0x2506, 0x2507, 0x250A, 0x250B, 0x254E, 0x254F, 0x2551};
    for (char16_t h : horizontal)
      if (u == h) return "-";
    for (char16_t v : vertical)
      if (u == v) return "|";
    // What is neither in the two lists nor answered by the switch ends here, such as the corner
    // U+250C.
    return "+";
  }
  if (u >= 0x2580 && u <= 0x259F) return "#";  // blocks and shades
  return nullptr;
}


char32_t cell_glyph(char32_t c) {
  if (c == 0) return U' ';
  // The index is at most 0x7F, well inside the table's 256 entries. The glyph found may itself lie
  // beyond ASCII, which is why append_glyph asks for the ASCII equivalent after this call, not
  // before.
  if (c < 0x20 || c == 0x7F) return cp437_to_unicode[c];
  // Cells hold Unicode, not PC bytes, so these codes are not looked up in the code page although
  // it has entries for them.
  if (c >= 0x80 && c <= 0x9F) return U'?';
  return c;
}
