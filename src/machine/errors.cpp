// Fatal errors and the strict-mode reports of story irregularities.
#include "machine/errors.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "machine/registers.h"
#include "machine/settings.h"

std::uint16_t strictz_counts[18] = {};

namespace {

// How many fatal errors are on their way out. One raised while the screen is
// reset skips the reset and shows its own alert; one raised while an alert is
// shown ends the process at once, so the routine can never recurse for ever.
int fatal_depth = 0;

// Before the screen and the output have registered themselves.
void no_reset() {}
void alert_to_stderr(const char* alert) { std::fprintf(stderr, "%s\n", alert); }
void line_to_stderr(const char* line) { std::fprintf(stderr, "%s\n", line); }

fatal_display display = {no_reset, alert_to_stderr};
void (*show_pending_output)() = no_reset;
void (*print_warning)(const char* line) = line_to_stderr;

}  // namespace

void register_fatal_display(fatal_display shown) { display = shown; }

void register_pending_output(void (*show)()) { show_pending_output = show; }

void register_warning_output(void (*print_line)(const char* line)) { print_warning = print_line; }

void fatal_error(const char* message) {
  ++fatal_depth;
  if (fatal_depth > 2) std::exit(1);
  if (fatal_depth == 1) {
    // The text still waiting to be shown was printed before the fault.
    show_pending_output();
    display.reset_screen();
  }

  // The alert with the detail line, sized for any message.
  const char* text = message != nullptr ? message : "";
  const unsigned long counter = pc;
  const char* form = "[3][Fatal Error!|%s|PC = 0x%08lX][Exit]";
  int needed = std::snprintf(nullptr, 0, form, text, counter);
  std::string alert(needed > 0 ? static_cast<std::size_t>(needed) : 0, '\0');
  std::snprintf(alert.data(), alert.size() + 1, form, text, counter);

  display.show_alert(alert.c_str());
  std::exit(1);
}

void strictz_report(std::int16_t number, const char* message) {
  if (number < 1 || number > 17) return;
  const char* text = message != nullptr ? message : "";
  const unsigned long counter = pc;
  char line[512];

  if (strictz_mode == 3) {
    std::snprintf(line, sizeof line, "STRICTZ: %s (PC = %lx)", text, counter);
    fatal_error(line);
  }

  const bool first = strictz_counts[number] == 0;
  ++strictz_counts[number];

  if (strictz_mode == 2 || (strictz_mode == 1 && first)) {
    std::snprintf(line, sizeof line, "STRICTZ Warning: %s (PC = %lx)", text, counter);
    char warning[sizeof line + 64];
    if (strictz_mode == 1)
      std::snprintf(warning, sizeof warning, "%s (will ignore further occurrences)", line);
    else
      std::snprintf(warning, sizeof warning, "%s (occurrence %d)", line, static_cast<int>(strictz_counts[number]));
    print_warning(warning);
  }
}
