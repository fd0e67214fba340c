// The user's settings, from GEMVELT.CFG and the command line, and the
// option processing that fills them.
#pragma once
#include <cstdint>
#include "types.h"

extern std::int16_t screen_cols;     // 0 until the screen set-up makes it 1..80
extern std::int16_t screen_rows;     // 0 until the screen set-up makes it 1..22
extern std::int16_t right_margin;    // 1
extern std::int16_t top_margin;      // 0
extern zbyte interpreter_number;     // 14, header byte 30
extern zbyte interpreter_version;    // 'D', header byte 31
extern std::int16_t history_size;    // 1024..16384 bytes of line-input history
extern std::int16_t strictz_mode;    // 0..3
extern zbyte monochrome_mode;        // set to 1 by the screen set-up
extern zword short_status;           // -x
extern zbyte tandy_flag;             // -y
extern std::int16_t undo_levels;     // -u: undo states kept, 0..100 (0: no undo)

// Reads GEMVELT.CFG and the options, then opens the story. Returns only when
// the story is open; every other outcome ends the program.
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
// digits up to the first non-digit (none give 0), kept to 16 bits.
std::int16_t decimal_value(const char* text);
// Acts on one result of egetopt (with option_arg) as the option table says.
void apply_option(int c, char** argv);
extern int option_errors;       // option errors of this run (they lead to the story choice)
extern int info_requests;       // -v and -z of this run (the program ends after the options)
