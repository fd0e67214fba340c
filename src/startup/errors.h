// The two routines that carry every error the interpreter detects.
#pragma once
#include <cstdint>

// Resets the screen, shows the stop alert with the message and the program
// counter, and ends the process with status 1.
[[noreturn]] void fatal_error(const char* message);

// One of the seventeen recoverable story irregularities (1..17); ignored,
// warned about or made fatal according to strictz_mode.
void strictz_report(std::int16_t number, const char* message);

extern std::uint16_t strictz_counts[18];
