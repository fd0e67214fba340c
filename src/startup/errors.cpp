// Fatal errors and the strict-mode reports of story irregularities.
#include "startup/errors.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/dispatch.h"
#include "gem/bindings.h"
#include "gem/text_screen.h"
#include "startup/options.h"
#include "text/output.h"

std::uint16_t strictz_counts[18] = {};

namespace {

// How many fatal errors are on their way out. One raised while the screen is
// reset skips the reset and shows its own alert; one raised while an alert is
// shown ends the process at once, so the routine can never recurse for ever.
int fatal_depth = 0;

}  // namespace

void fatal_error(const char* message) {
  ++fatal_depth;
  if (fatal_depth > 2) std::exit(1);
  if (fatal_depth == 1) reset_screen();

  // The detail line, sized for any message.
  const char* text = message != nullptr ? message : "";
  const unsigned long counter = pc;
  int needed = std::snprintf(nullptr, 0, "%s|PC = 0x%08lX", text, counter);
  std::string detail(needed > 0 ? static_cast<std::size_t>(needed) : 0, '\0');
  std::snprintf(detail.data(), detail.size() + 1, "%s|PC = 0x%08lX", text, counter);

  std::string alert = "[3][Fatal Error!|" + detail + "][Exit]";
  form_alert(1, alert.c_str());
  appl_exit();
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
    output_text(line);
    if (strictz_mode == 1) {
      output_text(" (will ignore further occurrences)");
    } else {
      std::snprintf(line, sizeof line, " (occurrence %d)", static_cast<int>(strictz_counts[number]));
      output_text(line);
    }
    new_line();
  }
}
