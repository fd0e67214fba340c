// The user's settings, from GEMVELT.CFG and the command line, and the
// option processing that fills them.
#pragma once
#include <cstdint>
#include <string>
#include "types.h"

extern std::int16_t screen_cols;     // 0 until given or the screen set-up makes it 1..80
extern std::int16_t screen_rows;     // 0 until given or the screen set-up makes it 1..22
extern std::int16_t right_margin;    // 1; leaves at least one column for text
extern std::int16_t top_margin;      // 0; leaves at least one line before a pause
extern zbyte interpreter_number;     // 14, header byte 30
extern zbyte interpreter_version;    // 'D', header byte 31
extern std::int16_t history_size;    // 1024..16384 bytes of line-input history
extern std::int16_t strictz_mode;    // 0..3
extern zbyte monochrome_mode;        // set to 1 by the screen set-up
extern zword short_status;           // -x
extern zbyte tandy_flag;             // -y

// The largest screen: the sizes given are kept to 1..80 columns and 1..22 rows.
inline constexpr std::int16_t max_screen_cols = 80;
inline constexpr std::int16_t max_screen_rows = 22;

// Reads GEMVELT.CFG and the options, then opens the story. Returns only when
// the story is open; every other outcome ends the program: the information
// asked for (status 0), a usage error (status 2), or the story choice.
void process_arguments(int argc, char** argv);

// The option parser: the next option character, '?' on an error, -1 at the end.
int egetopt(int argc, char** argv, const char* optstring);
extern const char* option_arg;  // argument of the option just returned, or nullptr
extern int next_arg;            // index of the next argument to examine
extern int option_lead;         // the character that introduced the current argument

// Starts the option parser afresh at argument 1 (process_arguments does this).
void reset_option_parser();
// Reads GEMVELT.CFG (current directory, then PATH) into the settings.
void read_config_file();
// A decimal value as the settings take it: blanks skipped, an optional sign,
// digits up to the first non-digit (none give 0). A huge value is held at
// plus or minus 10^9, so that each setting clamps it instead of wrapping.
std::int32_t decimal_value(const char* text);
// Once everything is read: the margins reduced so that the screen keeps a
// column for text and for the typed line, and a line before each pause.
void settle_margins();
// Acts on one result of egetopt (with option_arg) as the option table says.
void apply_option(int c, char** argv);
extern int option_errors;       // usage errors of this run (the program ends with status 2)
extern int info_requests;       // -v, -z, -h, --help, --version (the program ends after the options)
extern std::string usage_problem;  // the first usage error, as the user is told it
