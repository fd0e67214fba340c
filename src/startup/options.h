// The option processing that fills the user's settings (machine/settings.h)
// from GEMVELT.CFG and the command line.
#pragma once
#include <cstdint>
#include <string>
#include "types.h"
#include "machine/settings.h"


// The largest screen: the sizes given are kept to 1..80 columns and 1..22 rows.
inline constexpr std::int16_t max_screen_cols = 80;
inline constexpr std::int16_t max_screen_rows = 22;

// Reads GEMVELT.CFG and the options, then opens the story. Returns only when
// the story is open; every other outcome ends the program: the information
// asked for (status 0), a usage error (status 2), or the story choice.
void process_arguments(int argc, char** argv);

// Opens the story called name (open_story, which ends the program when it
// finds none) and names the side files after the name as given.
void open_named_story(const char* name);

// The option parser: the next option character, '?' on an error, -1 at the end.
int egetopt(int argc, char** argv, const char* optstring);
extern const char* option_arg;  // argument of the option just returned, or nullptr
extern int next_arg;            // index of the next argument to examine
extern int option_lead;         // the character that introduced the current argument

// Starts the option parser afresh at argument 1 (process_arguments does this).
void reset_option_parser();
// Reads GEMVELT.CFG (current directory, then PATH) into the settings; what
// it has to say about the file waits for show_start_messages.
void read_config_file();
// Shows GEMVELT.CFG's messages and the warning that -i may ask for, once the
// command line is known to start a story (at a terminal, with a key to
// read them by), and forgets them.
void show_start_messages();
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
