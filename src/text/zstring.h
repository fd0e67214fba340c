// Z-string decoding: the three alphabets, shifts, abbreviations, the 10-bit
// escape, printing one ZSCII character with its substitutes, and the print
// opcodes.
#pragma once
#include <cstdint>
#include "types.h"

// Rows A0, A1, A2 of 26 characters each; column k is z-character k + 6.
// Filled at every restart (fill_alphabet_table).
extern signed char alphabet_table[3][26];
// Where each ZSCII code stands in the alphabets, filled with alphabet_table:
// row * 32 + column, the last match winning; a code found nowhere is row 2,
// column 0 (the escape).
extern zbyte alphabet_position[256];

// Fills alphabet_table from the story's own table (header word 0x34) or the
// defaults for the story's version.
void fill_alphabet_table();
// Takes the extra characters (ZSCII 155..251) from the story's Unicode
// translation table (versions 5 and 8: word 3 of the header extension
// table), or the default table (Standard 3.8.5.2).
void fill_extra_characters();

// Prints the Z-string at addr through print_zscii and new_line; on return
// addr points just past the string.
void decode_zstring(std::uint32_t& addr);

// Prints one ZSCII character (the low 8 bits of c) as its Unicode character
// (in font 3 as its picture), with substitutes for codes that are no
// character; into a memory stream as the code itself.
void print_zscii(zword c);
// Prints a Unicode character: one the display cannot show as it is goes out
// as its ASCII equivalent, or "?".
void print_character(char32_t u);

// n as a signed decimal number, straight to output_char.
void print_decimal(zword n);

// ---- Opcodes.
void z_print(const zword* op, int count);
void z_print_ret(const zword* op, int count);
void z_print_addr(const zword* op, int count);
void z_print_paddr(const zword* op, int count);
void z_print_obj(const zword* op, int count);
void z_print_char(const zword* op, int count);
void z_print_num(const zword* op, int count);
void z_print_unicode(const zword* op, int count);
void z_check_unicode(const zword* op, int count);
