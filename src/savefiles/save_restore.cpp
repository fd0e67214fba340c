// The save and restore opcodes and everything between them and the files:
// side-file names, the file-name question, auxiliary tables and undo.
#include "savefiles/save_restore.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "core/calls.h"
#include "machine/registers.h"
#include "core/variables.h"
#include "gem/bindings.h"
#include "gem/keyboard.h"
#include "gem/text_screen.h"
#include "host/host.h"
#include "savefiles/quetzal.h"
#include "screen/transcript.h"
#include "screen/line_buffer.h"
#include "text/windows.h"
#include "story/header.h"
#include "core/page_cache.h"
#include "savefiles/restart.h"
#include "story/story_file.h"

char save_name[name_buffer_size] = "story.sav";
char aux_name[name_buffer_size] = "story.aux";

zword undo_stack[stack_size];
zword undo_valid = 0;

namespace {

[[maybe_unused]] const bool file_question_registered = (register_file_question(ask_file_name), true);

// The registers that go with undo_stack.
machine_registers undo_registers;


// Copies src into a buffer of name_buffer_size bytes; false when it does not fit.
bool copy_name(char* dst, const char* src) {
  std::size_t n = std::strlen(src);
  if (n >= static_cast<std::size_t>(name_buffer_size)) return false;
  std::memmove(dst, src, n + 1);
  return true;
}

// Is the table wholly inside resident memory?
bool table_fits(zword table, zword bytes) {
  return static_cast<std::uint32_t>(table) + bytes <= resident_size;
}

bool aux_save(zword table, zword bytes, zword name) {
  static char proposal[name_buffer_size], chosen[name_buffer_size];
  static char target[name_buffer_size], temporary[name_buffer_size];
  if (!table_fits(table, bytes)) return false;
  aux_default_name(name, proposal);
  if (ask_file_name(chosen, proposal, file_kind::aux_save) != 0) return false;
  std::FILE* f = open_replacement(chosen, file_kind::aux_save, target, temporary);
  if (f == nullptr) return false;
  bool written = std::fwrite(resident_memory + table, 1, bytes, f) == bytes;
  if (!finish_replacement(f, temporary, target, written)) {
    report_line("Write to save file failed");
    return false;
  }
  copy_name(aux_name, proposal);
  return true;
}

bool aux_restore(zword table, zword bytes, zword name) {
  static char proposal[name_buffer_size], chosen[name_buffer_size];
  static zbyte block[65536];
  if (!table_fits(table, bytes)) return false;
  aux_default_name(name, proposal);
  if (ask_file_name(chosen, proposal, file_kind::aux_restore) != 0) return false;
  std::FILE* f = open_input_file(chosen);
  if (f == nullptr) return false;
  // Read aside first, so that a short file leaves the table as it was.
  bool complete = std::fread(block, 1, bytes, f) == bytes;
  std::fclose(f);
  if (!complete) {
    report_line("Save file is truncated");
    return false;
  }
  std::memcpy(resident_memory + table, block, bytes);
  copy_name(aux_name, proposal);
  return true;
}

void tell_story(bool success, zword stored_success) {
  if (story_version <= 3)
    take_branch(success);
  else
    store_result(success ? stored_success : 0);
}

}  // namespace

void set_default_names(const char* story_name) {
  ignore_file_size_signal();
  static const char* const extensions[4] = {".sav", ".scr", ".rec", ".aux"};
  char* const buffers[4] = {save_name, transcript_name, record_name, aux_name};
  std::size_t base = std::strlen(story_name);
  if (const char* dot = std::strrchr(story_name, '.')) base = static_cast<std::size_t>(dot - story_name);
  // Leave room for the extension in a name of any length.
  if (base > static_cast<std::size_t>(name_buffer_size) - 5) base = name_buffer_size - 5;
  for (int i = 0; i < 4; i++) {
    std::memcpy(buffers[i], story_name, base);
    std::memcpy(buffers[i] + base, extensions[i], 5);
  }
}

int choose_file(char* name) {
  static char pattern[name_buffer_size], file[name_buffer_size], chosen[name_buffer_size];
  // The directory part ends at the last "/"; the rest is the file part.
  const char* slash = std::strrchr(name, '/');
  std::size_t dir_length = slash ? static_cast<std::size_t>(slash - name) + 1 : 0;
  if (!copy_name(file, name + dir_length)) return 0;
  if (dir_length > 0) {
    std::memcpy(pattern, name, dir_length);
    pattern[dir_length] = '\0';
  } else if (getcwd(pattern, name_buffer_size) == nullptr) {
    pattern[0] = '\0';
  }
  std::size_t length = std::strlen(pattern);
  if (length == 0 || pattern[length - 1] != '/') {
    if (length + 1 >= static_cast<std::size_t>(name_buffer_size)) return 0;
    pattern[length++] = '/';
    pattern[length] = '\0';
  }
  if (length + 3 >= static_cast<std::size_t>(name_buffer_size)) return 0;
  std::strcat(pattern, "*.*");

  std::int16_t button = 0;
  fsel_input(pattern, file, &button);
  if (button == 0) return 0;
  pattern[name_buffer_size - 1] = '\0';
  file[name_buffer_size - 1] = '\0';

  if (file[0] == '/') {
    if (!copy_name(chosen, file)) return 0;
  } else {
    char* cut = std::strrchr(pattern, '/');
    if (cut != nullptr) *cut = '\0';
    else pattern[0] = '\0';
    // A name in the current directory stays as it was given.
    if (std::strcmp(pattern, ".") == 0) {
      if (!copy_name(chosen, file)) return 0;
    } else if (std::snprintf(chosen, name_buffer_size, "%s/%s", pattern, file) >= name_buffer_size) {
      return 0;
    }
  }
  copy_name(name, chosen);
  return 1;
}

int ask_file_name(char* result, const char* proposal, file_kind kind) {
  static char working[name_buffer_size];
  if (!copy_name(working, proposal)) working[0] = '\0';
  if (choose_file(working) == 0) return 1;
  copy_name(result, working);

  bool refused = false;
  if (kind == file_kind::save || kind == file_kind::transcript || kind == file_kind::record ||
      kind == file_kind::aux_save) {
    // Only looked at, never opened: opening a FIFO would wait for ever.
    static char target[name_buffer_size];
    bool exists;
    if (check_output_file(result, kind, target, exists) == 0) return 1;
    if (exists) {
      const char* question = "Overwrite existing file? (Y/N) ";
      screen_text(question);
      int key;
      for (;;) {
        key = input_answer();
        if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
        if (key == 'Y' || key == 'N') break;
        // From a script each line is an answer: another one is asked again.
        if (host_headless()) {
          screen_new_line();
          screen_text(question);
        }
      }
      screen_char(static_cast<zbyte>(key));
      screen_new_line();
      refused = key == 'N';
    }
  }
  if (refused) return 1;
  record_line(result);
  return 0;
}

void aux_default_name(zword name, char* proposal) {
  if (name == 0) {
    copy_name(proposal, aux_name);
    return;
  }
  std::uint32_t address = name;
  unsigned n = read_data_byte(address);
  for (unsigned i = 0; i < n; i++) proposal[i] = static_cast<char>(read_data_byte(address));
  proposal[n] = '\0';
  if (std::strchr(proposal, '.') == nullptr) std::strcat(proposal, ".aux");
}

int save_restore(const char* file_name, file_kind kind) {
  if (kind == file_kind::save_undo) {
    undo_registers = save_registers(undo_stack);
    std::memcpy(undo_buffer, resident_memory, dynamic_memory_end());
    return 0;
  }
  if (kind == file_kind::restore_undo) {
    restore_registers(undo_registers, undo_stack);
    std::memcpy(resident_memory, undo_buffer, dynamic_memory_end());
    return 0;
  }

  if (kind == file_kind::save) {
    static char target[name_buffer_size], temporary[name_buffer_size];
    std::FILE* f = open_replacement(file_name, file_kind::save, target, temporary);
    if (f == nullptr) return 1;
    // A saved game never carries the transcript bit.
    zbyte transcript_bit = resident_memory[17] & 1;
    resident_memory[17] &= ~1;
    bool written = quetzal_save(f, story_file) == 1;
    resident_memory[17] |= transcript_bit;
    if (!finish_replacement(f, temporary, target, written)) {
      report_line("Write to save file failed");
      return 1;
    }
    return 0;
  }

  // kind restore
  std::FILE* f = open_input_file(file_name);
  if (f == nullptr) return 1;
  bool transcript_bit = (resident_memory[17] & 1) != 0;
  bool restored = quetzal_restore(f, story_file) == 1;
  std::fclose(f);
  if (!restored) return 1;  // the game is as it was
  // The transcript runs on exactly when it ran before the restore.
  resident_memory[17] &= ~1;
  set_screen_flags(resident_memory, story_version);
  write_header_fixups(transcript_bit);
  return 0;
}

void z_save(const zword* op, int count) {
  bool success;
  if (count == 3) {
    success = aux_save(op[0], op[1], op[2]);
  } else {
    static char chosen[name_buffer_size];
    success = ask_file_name(chosen, save_name, file_kind::save) == 0 &&
              save_restore(chosen, file_kind::save) == 0;
    if (success) copy_name(save_name, chosen);
  }
  tell_story(success, 1);
}

void z_restore(const zword* op, int count) {
  bool success;
  if (count == 3) {
    success = aux_restore(op[0], op[1], op[2]);
  } else {
    static char chosen[name_buffer_size];
    success = ask_file_name(chosen, save_name, file_kind::restore) == 0 &&
              save_restore(chosen, file_kind::restore) == 0;
    if (success) {
      if (story_version <= 3) {
        split_window(0);
        blank_status_line();
      }
      copy_name(save_name, chosen);
    }
  }
  // After a restore pc is the saved one: the store or branch is that of the
  // save instruction that made the file.
  tell_story(success, 2);
}

void z_save_undo(const zword*, int) {
  if (undo_buffer == nullptr) {
    store_result(0xFFFF);
    return;
  }
  save_restore(nullptr, file_kind::save_undo);
  undo_valid = 1;
  store_result(1);
}

void z_restore_undo(const zword*, int) {
  if (undo_buffer == nullptr) {
    store_result(0xFFFF);
    return;
  }
  if (undo_valid != 1) {
    store_result(0);
    return;
  }
  save_restore(nullptr, file_kind::restore_undo);
  store_result(2);
}
