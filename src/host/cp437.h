// Code page 437, the PC's character set: the glyphs of the GEM look and of
// the PC's box-drawing codes, as Unicode.
#pragma once

// The Unicode character each byte shows (byte 0: a blank).
extern const char32_t cp437_to_unicode[256];
