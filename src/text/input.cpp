// read and read_char: the story's requests for a line or a key.
#include "text/input.h"

#include <algorithm>

#include "core/calls.h"
#include "machine/registers.h"
#include "core/variables.h"
#include "gem/keyboard.h"
#include "gem/text_screen.h"
#include "machine/characters.h"
#include "screen/transcript.h"
#include "screen/line_buffer.h"
#include "machine/output_state.h"
#include "text/windows.h"
#include "machine/settings.h"
#include "story/header.h"
#include "core/page_cache.h"
#include "text/tokenise.h"

namespace {

// The longest line the editor ever works on (the screen is at most 80
// columns wide) and then some: the editing happens in this copy, which is
// written back into the story's text buffer.
constexpr int line_capacity = 256;

zbyte story_byte(std::uint32_t addr) { return read_data_byte(addr); }

// A read is where the screen follows a terminal that changed size, and the
// header tells the story the new size: as it begins, and again as it ends,
// so that the answer to a command typed while the size changed is laid out
// at the new width rather than clipped to it.
void follow_display() {
  if (screen_follows_display()) write_screen_size();
}

// The characters of the line as they stand in story memory.
void load_line(std::uint32_t chars, zbyte* line, int count) {
  for (int i = 0; i < count; i++) line[i] = story_byte(chars + static_cast<std::uint32_t>(i));
}

void store_line(std::uint32_t chars, const zbyte* line, int count) {
  for (int i = 0; i < count; i++) store_dynamic_byte(chars + static_cast<std::uint32_t>(i), line[i]);
}

// The function keys that end the story's lines: its terminating-characters
// table (header word 0x2E, a list ended by 0), in versions 5 and 8 only.
line_terminators story_terminators() {
  line_terminators terminators;
  if (story_version < 5 || resident_size < 0x30) return terminators;
  std::uint32_t addr = (std::uint32_t(resident_memory[0x2E]) << 8) | resident_memory[0x2F];
  if (addr == 0) return terminators;
  // Never past story memory, nor further than a list of distinct codes goes.
  for (int n = 0; n < 256 && addr < resident_size && resident_memory[addr] != 0; n++, addr++)
    terminators.add(resident_memory[addr]);
  return terminators;
}

// read_line_input with what the caller of read also needs: the line as it
// was stored (line, count) and the number of characters that were in the
// buffer before the player typed (preloaded).
int read_line(zword text, zword time, zword routine, zbyte* line, int& count, int& preloaded) {
  bool counted = story_version >= 5;
  // maximum is the editor's size: the characters that can be typed, plus 1.
  // The screen leaves room for the line's width less the margin and one.
  int maximum = std::min<int>(screen_cols, 127) - (right_margin + 1);
  // Byte 0 counts the characters in versions 5 and 8, and the characters
  // and their NUL in versions 1 to 4.
  int given = story_byte(text) + (counted ? 1 : 0);
  if (given <= maximum) maximum = given;
  if (maximum < 0) maximum = 0;

  // The line (and in versions 1 to 4 its NUL) takes the bytes from chars to
  // chars + maximum - 2, or - 1 with the NUL; keep them inside dynamic memory.
  std::uint32_t chars = text + (counted ? 2u : 1u);
  std::uint32_t limit = dynamic_memory_end() + (counted ? 1u : 0u);
  if (chars + static_cast<std::uint32_t>(maximum) > limit)
    maximum = limit > chars ? static_cast<int>(limit - chars) : 0;

  count = 0;
  if (counted) {
    count = story_byte(text + 1u);
    // Text the story placed in the buffer that would not leave room for the
    // line's limit is cut to it.
    count = std::min(count, std::max(maximum - 1, 0));
    load_line(chars, line, count);
  }
  preloaded = count;

  int terminator = -1;
  if (playback_active) {
    int replayed = 0;
    if (playback_line(maximum, line, replayed) != -1) {
      terminator = 10;
      count = std::clamp(replayed, 0, std::max(maximum - 1, 0));
    }
  }
  const line_terminators terminators = story_terminators();
  line_edit edit;
  while (terminator == -1) {
    terminator = input_line(maximum, line, static_cast<std::int16_t>(time), count, &edit, &terminators);
    if (terminator != -1) break;
    // The interrupt routine sees the partly typed line in its buffer, as the
    // player left it, and may change it.
    store_line(chars, line, count);
    std::int16_t row, col;
    read_cursor(row, col);
    zword result = run_interrupt_routine(routine);
    if (result != 0 || quit_flag) {
      count = 0;
      break;
    }
    // What the routine printed is shown now (a new line's count starts, as
    // at the start of read); when it printed in the line's place, the line
    // is drawn again after it and input goes on.
    bool printed = line_length > 0;
    flush_line(1);
    std::int16_t row_after, col_after;
    read_cursor(row_after, col_after);
    edit.redraw = printed || row_after != row || col_after != col;
    load_line(chars, line, count);
  }

  store_line(chars, line, count);
  if (counted)
    store_dynamic_byte(text + 1u, zbyte(count));
  else
    store_dynamic_byte(chars + static_cast<std::uint32_t>(count), 0);
  return terminator;
}

}  // namespace

zword run_interrupt_routine(zword routine) {
  if (routine == 0) return 0;
  zword operands[1] = {routine};
  return enter_routine(1, operands, call_interrupt);
}

int read_line_input(zword text, zword time, zword routine) {
  zbyte line[line_capacity];
  int count, preloaded;
  return read_line(text, time, routine, line, count, preloaded);
}

void z_read(const zword* op, int count) {
  zword text = op[0];
  zword parse = count > 1 ? op[1] : 0;
  zword time = count > 2 ? op[2] : 0;
  zword routine = count > 3 ? op[3] : 0;

  follow_display();
  if (story_version <= 3) show_status();
  flush_line(1);
  lines_since_input = 0;

  zbyte line[line_capacity];
  int length, start;
  int terminator = read_line(text, time, routine, line, length, start);
  follow_display();
  // The next page starts with the row that holds the typed line: one row up
  // when Enter ended it with a new line, the cursor's row otherwise.
  lines_since_input = terminator == 10 ? 1 : 0;

  // The line as typed goes to the transcript and the record file.
  bool counted = story_version >= 5;
  std::uint32_t chars = text + (counted ? 2u : 1u);
  transcript_line(line, length);
  record_line(line, length);

  // The story sees the typed part in lower case, its extra characters too
  // where its character set has the lower-case form; text it placed there
  // itself stays as it was.
  for (int i = start; i < length; i++) {
    zbyte lower = zscii_lower(line[i]);
    if (lower != line[i]) store_dynamic_byte(chars + static_cast<std::uint32_t>(i), lower);
  }

  if (parse != 0) tokenise_line(text, parse, dictionary_addr, 0);
  // Enter is stored as 13 (Standard 15, read), a time-out as 0.
  if (counted) store_result(terminator == -1 ? 0 : terminator == 10 ? 13 : zword(terminator));
}

void z_read_char(const zword* op, int count) {
  std::int16_t time = count > 1 ? static_cast<std::int16_t>(op[1]) : 0;
  zword routine = count > 2 ? op[2] : 0;

  follow_display();
  flush_line(0);
  lines_since_input = 0;

  zword result = 0;
  if (count >= 1 && op[0] == 1) {
    int key = playback_active ? playback_key() : -1;
    if (key != -1) {
      result = zword(key);
    } else {
      for (;;) {
        flush_line(0);
        key = input_key(time);
        if (key != -1) {
          // The story gets the key's ZSCII code; a character its set
          // lacks is refused with the bell, and the next key is read.
          key = key_to_zscii(key);
          if (key != -1) break;
          ring_bell();
          continue;
        }
        if (run_interrupt_routine(routine) != 0 || quit_flag) break;
      }
      if (key != -1) {
        record_key(key);
        result = zword(key);
      }
    }
  }
  follow_display();
  // The player has seen the screen: the next page starts at the cursor's row.
  lines_since_input = 0;
  store_result(result);
}
