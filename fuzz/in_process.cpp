// Loads a fixture story in-process the way main() starts a game, so that the
// libFuzzer targets call the text functions on real resident memory, page
// cache and header copies.
#include "in_process.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/calls.h"
#include "gem/text_screen.h"
#include "screen/line_buffer.h"
#include "text/windows.h"
#include "startup/options.h"
#include "story/header.h"
#include "core/page_cache.h"
#include "savefiles/restart.h"
#include "text/output.h"
#include "text/zstring.h"

namespace {

std::vector<zbyte> pristine;  // dynamic memory after the restart
zbyte saved_version;
zword saved_abbreviations, saved_alphabet, saved_unicode;

}  // namespace

void load_fuzz_story(const char* default_story) {
  setenv("VELT_DISPLAY", "headless", 1);
  std::string story = FUZZ_STORY_DIR "/";
  story += default_story;
  if (const char* chosen = std::getenv("VELT_FUZZ_STORY"); chosen != nullptr && *chosen != '\0')
    story = chosen;
  std::string self = "velt";
  char* argv[] = {self.data(), story.data(), nullptr};
  process_arguments(2, argv);
  read_story_header(1, 8);
  initialize_screen();
  load_cache();
  restart_story();
  pristine.assign(resident_memory, resident_memory + fuzz_dynamic_end());
  saved_version = story_version;
  saved_abbreviations = abbreviations_addr;
  saved_alphabet = alphabet_addr;
  saved_unicode = unicode_word;
}

const zbyte* fuzz_pristine_memory() { return pristine.data(); }

std::uint32_t fuzz_free_memory(std::uint32_t size) {
  // The globals count as used even while they are 0.
  auto used = [](std::uint32_t a) {
    return pristine[a] != 0 || (a >= globals_addr && a < globals_addr + 480u);
  };
  std::uint32_t best_end = 0, best_length = 0;
  for (std::uint32_t i = 64; i < pristine.size();) {
    if (used(i)) {
      i++;
      continue;
    }
    std::uint32_t j = i;
    while (j < pristine.size() && !used(j)) j++;
    if (j - i > best_length) {
      best_end = j;
      best_length = j - i;
    }
    i = j;
  }
  // The end of the run: an unused array declared last lies there.
  if (best_length < size + 1) return 0;
  return (best_end - size) & ~1u;
}

std::uint32_t fuzz_dynamic_end() {
  return static_memory_base < resident_size ? static_memory_base : resident_size;
}

void restore_fuzz_story() {
  while (memory_level > 0) close_memory_stream();
  flush_line(1);
  std::memcpy(resident_memory, pristine.data(), pristine.size());
  story_version = saved_version;
  abbreviations_addr = saved_abbreviations;
  alphabet_addr = saved_alphabet;
  unicode_word = saved_unicode;
  fill_alphabet_table();
  reset_output_state();
  if (current_window != 0) {
    zword lower = 0;
    z_set_window(&lower, 1);
  }
}
