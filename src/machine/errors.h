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

// What shows the errors, registered at start-up by the floors that own the
// screen and the output (gem/text_screen, text/output). Until then a fatal
// error's lines and a warning go to standard error.
//
// reset_screen puts the screen back as it was before the story ran; it is
// not called for a fatal error raised while one is being shown.
// show_alert shows an alert of the form "[3][line|line...][Exit]" and closes
// the application.
struct fatal_display {
  void (*reset_screen)();
  void (*show_alert)(const char* alert);
};
void register_fatal_display(fatal_display display);
// Shows the output still held back (the line buffer's text) before a fatal
// error resets the screen; registered by screen/line_buffer.
void register_pending_output(void (*show)());
// Prints one line of story output: a strict-mode warning.
void register_warning_output(void (*print_line)(const char* line));
