// Restart: reload dynamic memory and reset output, screen, header, alphabets
// and stack.
#include "savefiles/restart.h"

#include <ctime>

#include "core/arithmetic.h"
#include "core/calls.h"
#include "machine/registers.h"
#include "gem/text_screen.h"
#include "screen/line_buffer.h"
#include "text/windows.h"
#include "machine/settings.h"
#include "story/header.h"
#include "core/page_cache.h"
#include "story/story_file.h"
#include "text/output.h"
#include "text/zstring.h"

namespace {

// The starting state; reload reads dynamic memory from the story again.
void reset_story(bool reload) {
  flush_line(1);
  reset_output_state();
  random_reseed(static_cast<zword>(std::time(nullptr) & 0xFFFF));

  // Flags 2 outlives a restart whole (Standard 6.1.3): the story's own
  // settings, such as fixed pitch, and the transcript bit stay as they were;
  // the requests the interpreter answers are answered again below.
  const zbyte flags2_high = resident_memory[16], flags2_low = resident_memory[17];

  std::uint32_t pages = (static_cast<std::uint32_t>(static_memory_base) + 511) / 512;
  for (std::uint32_t n = 0; reload && n < pages && (n + 1) * 512u <= resident_size; ++n)
    read_page(static_cast<zword>(n), resident_memory + n * 512);
  resident_memory[16] = flags2_high;
  resident_memory[17] = flags2_low;

  split_window(0);
  set_display_colours(1, 1);
  set_text_attribute(0);
  erase_window(0xFFFF);
  set_screen_flags(resident_memory, story_version);

  write_header_fixups((flags2_low & 1) != 0);
  fill_alphabet_table();
  fill_extra_characters();

  reset_registers(initial_pc);
}

}  // namespace

void start_story() { reset_story(false); }

void restart_story() { reset_story(true); }

void write_header_fixups(bool transcript_bit) {
  zbyte* h = resident_memory;
  if (transcript_bit) h[17] |= 1;
  h[30] = interpreter_number;
  h[31] = interpreter_version;
  write_screen_size();
  h[38] = 1;
  h[39] = 1;
  if (story_version <= 3) {
    split_window(0);
    blank_status_line();
  }
  if (monochrome_mode != 0) h[1] &= static_cast<zbyte>(~0x01);
  if (story_version == 3 && tandy_flag != 0) h[1] |= 0x08;
  // Without undo the story is told so (Standard 6.1.4).
  if (story_version >= 5 && undo_levels <= 0) h[17] &= static_cast<zbyte>(~0x10);
  // None of Flags 3 is offered; the default true colours are GEM's black ink
  // on white paper.
  set_header_extension_word(4, 0);
  set_header_extension_word(5, 0x0000);
  set_header_extension_word(6, 0x7FFF);
}

void z_restart(const zword*, int) { restart_story(); }
