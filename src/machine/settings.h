// The user's settings, read by every floor. startup/options fills them from
// GEMVELT.CFG and the command line and defines them (platform_code is
// startup/info's, the verify report's); the screen set-up
// settles the screen's size and the platform.
#pragma once
#include <cstdint>
#include "types.h"

extern std::int16_t screen_cols;     // 0 until given (1..80) or the screen set-up makes it 80
extern std::int16_t screen_rows;     // 0 until given (1..22) or the screen set-up makes it 22
extern std::int16_t right_margin;    // 1; leaves the typed line at least one column
extern std::int16_t top_margin;      // 0; leaves at least one line before a pause
extern zbyte interpreter_number;     // 14, header byte 30
extern zbyte interpreter_version;    // 'D', header byte 31
extern std::int16_t history_size;    // 1024..16384 bytes of line-input history
extern std::int16_t strictz_mode;    // 0..3
extern zbyte monochrome_mode;        // set to 1 by the screen set-up
extern zword short_status;           // -x
extern zbyte tandy_flag;             // -y
extern std::int16_t undo_levels;     // -u: undo states kept, 0..100 (0: no undo)
extern zbyte platform_code;           // the machine the verify report names; set by the screen set-up

// What this build is: its name, and the revision of the Z-Machine Standard
// it follows, as the header's bytes 50 and 51 report it.
inline constexpr char product_name[] = "VELT V2.12";
inline constexpr zbyte standard_revision_major = 1;
inline constexpr zbyte standard_revision_minor = 1;
