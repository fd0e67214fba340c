// Output routing: memory streams, the line buffer, the transcript and the
// screen, and the output_stream opcode.
#include "text/output.h"

#include <cstdlib>

#include "screen/transcript.h"
#include "screen/line_buffer.h"
#include "machine/characters.h"
#include "machine/errors.h"
#include "machine/settings.h"
#include "story/header.h"
#include "core/page_cache.h"
#include "text/zstring.h"

zword screen_enabled = 1;
zword buffering = 1;
std::int16_t memory_level = 0;
zword saved_buffering = 1;
zword memory_table = 0;
zword memory_write = 0;
zword memory_count = 0;
zword memory_to_status = 0;
memory_stack_entry* memory_stack = nullptr;
std::int16_t memory_stack_capacity = 0;
char32_t* status_buffer = nullptr;
zword status_length = 0;

namespace {

// A memory stream's table may only be written inside dynamic memory.
bool dynamic_address(std::uint32_t addr) {
  return addr < dynamic_memory_end();
}

// One character into the status buffer, which keeps room for its final NUL.
void status_put(char32_t c) {
  if (status_buffer == nullptr || screen_cols < 1) return;
  if (status_length < static_cast<zword>(screen_cols)) status_buffer[status_length++] = c;
}

void memory_put(zbyte c) {
  if (!dynamic_address(memory_write)) return;  // the table has reached the end of dynamic memory
  resident_memory[memory_write] = c;
  ++memory_write;
  ++memory_count;
}

void grow_memory_stack() {
  if (memory_stack_capacity == 0) {
    memory_stack = static_cast<memory_stack_entry*>(std::malloc(4 * sizeof(memory_stack_entry)));
    if (memory_stack == nullptr) fatal_error("z_output_stream(): Could not allocate memory stream stack!");
    memory_stack_capacity = 4;
  }
  if (memory_level > memory_stack_capacity) {
    if (memory_stack_capacity >= 0x4000) fatal_error("z_output_stream(): Memory streams nested too deeply!");
    std::int16_t capacity = static_cast<std::int16_t>(memory_stack_capacity * 2);
    void* grown = std::realloc(memory_stack, static_cast<std::size_t>(capacity) * sizeof(memory_stack_entry));
    if (grown == nullptr) fatal_error("z_output_stream(): Could not allocate memory stream stack!");
    memory_stack = static_cast<memory_stack_entry*>(grown);
    memory_stack_capacity = capacity;
  }
}

// Strict-mode warnings are printed as story output, each on a line of its own.
void print_warning_line(const char* line) {
  output_text(line);
  new_line();
}

[[maybe_unused]] const bool warning_output_registered = (register_warning_output(print_warning_line), true);

}  // namespace

#ifdef VELT_COUNT_INSTRUCTIONS
unsigned long long characters_output = 0;
#endif

void output_char(char32_t c) {
#ifdef VELT_COUNT_INSTRUCTIONS
  ++characters_output;
#endif
  if (memory_level != 0) {
    if (memory_to_status) {
      status_put(c);
    } else if (c < 128) {
      memory_put(static_cast<zbyte>(c));
    } else {
      int z = unicode_to_zscii(c);
      memory_put(static_cast<zbyte>(z >= 0 ? z : '?'));
    }
  } else if (buffering == 1 && current_window == 0) {
    append_to_line(c);
  } else if (c == 13) {
    // A carriage return printed past the line buffer still ends the line,
    // as it does inside the buffer; the screen would only go back to the
    // start of the same row.
    new_line();
  } else {
    transcript_char(c);
    screen_char(c);
  }
}

void output_chars(const zbyte* s, int n) {
  int i = 0;
  if (memory_level != 0 && memory_to_status == 0) {
    // Into the story's table, each as it is (they are all ASCII).
#ifdef VELT_COUNT_INSTRUCTIONS
    characters_output += static_cast<unsigned long long>(n);
#endif
    for (; i < n; i++) memory_put(s[i]);
    return;
  }
  while (i < n) {
    if (memory_level == 0 && buffering == 1 && current_window == 0) {
      int taken = append_run_to_line(s + i, n - i);
#ifdef VELT_COUNT_INSTRUCTIONS
      characters_output += static_cast<unsigned long long>(taken);
#endif
      i += taken;
      if (i == n) break;
    }
    output_char(s[i++]);
  }
}

void output_text(const char* s) {
  for (; *s; ++s) output_char(static_cast<zbyte>(*s));
}

void output_text(const char32_t* s) {
  for (; *s; ++s) output_char(*s);
}

void memory_stream_zscii(zbyte c) {
  if (memory_level == 0) return;
  if (memory_to_status) {
    char32_t u = zscii_to_unicode(c);
    status_put(u != 0 ? u : U'?');
  } else {
    memory_put(c);
  }
}

void new_line() {
  if (memory_level != 0) {
    output_char(13);
    return;
  }
  end_buffered_line();
}

void open_memory_stream(zword table) {
  if (memory_level == 0) {
    saved_buffering = buffering;
    buffering = 0;
    memory_level = 1;
  } else {
    grow_memory_stack();
    memory_stack_entry& e = memory_stack[memory_level - 1];
    e.memory_count = memory_count;
    e.memory_table = memory_table;
    e.memory_write = memory_write;
    e.status_length = status_length;
    e.to_status = memory_to_status;
    ++memory_level;
  }
  // In versions 1 to 3 table 0 is the status line's own stream.
  memory_to_status = story_version <= 3 && table == 0;
  if (memory_to_status) {
    status_length = 0;
  } else {
    memory_count = 0;
    memory_table = table;
    memory_write = static_cast<zword>(table + 2);
  }
}

void close_memory_stream() {
  if (memory_level == 0) return;
  if (!memory_to_status && dynamic_address(memory_table) && dynamic_address(memory_table + 1u)) {
    resident_memory[memory_table] = static_cast<zbyte>(memory_count >> 8);
    resident_memory[memory_table + 1] = static_cast<zbyte>(memory_count & 0xFF);
  }
  if (memory_level == 1) {
    buffering = saved_buffering;
    memory_level = 0;
    return;
  }
  --memory_level;
  const memory_stack_entry& e = memory_stack[memory_level - 1];
  memory_count = e.memory_count;
  memory_table = e.memory_table;
  memory_write = e.memory_write;
  status_length = e.status_length;
  memory_to_status = e.to_status;
}

void reset_output_state() {
  buffering = 1;
  screen_enabled = 1;
  memory_level = 0;
  transcript_suppressed = 0;
}

void z_new_line(const zword*, int) { new_line(); }

void z_output_stream(const zword* op, int count) {
  std::int16_t n = static_cast<std::int16_t>(op[0]);
  switch (n) {
    case 1: screen_enabled = 1; break;
    case -1: screen_enabled = 0; break;
    case 2: start_transcript(); break;
    case -2: stop_transcript(); break;
    case 3: open_memory_stream(count > 1 ? op[1] : 0); break;
    case -3: close_memory_stream(); break;
    case 4: start_recording(); break;
    case -4: stop_command_file(); break;
    default: break;
  }
}
