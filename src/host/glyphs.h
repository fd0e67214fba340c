// What a display can show: the characters that take one column of the
// screen, and the ASCII that stands for a character where Unicode cannot be
// shown.
#pragma once

// What a cell's character is shown as: 0 (nothing drawn) as a blank, a C0
// control code or DEL as the PC's glyph for its byte (code page 437), a C1
// control code as "?", anything else as it is. No control code ever reaches
// a display.
char32_t cell_glyph(char32_t c);

// print_unicode's rule: a character that is printable and one column wide.
// Control codes (C0, DEL, C1), combining marks, format characters,
// double-width characters, surrogates and non-characters are not.
bool unicode_printable(char32_t u);
// The ASCII that stands for u on a display without Unicode: the Standard's
// textual equivalents, + - | for box drawing and the like; nullptr when
// there is none. ASCII 32..126 stands for itself.
const char* ascii_equivalent(char32_t u);

