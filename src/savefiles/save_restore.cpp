// The save and restore opcodes and everything between them and the files:
// side-file names, the file-name question, auxiliary tables and undo.
#include "savefiles/save_restore.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <sys/stat.h>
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
#include "machine/errors.h"
#include "machine/settings.h"
#include "story/header.h"
#include "core/page_cache.h"
#include "savefiles/restart.h"
#include "story/story_file.h"

char save_name[name_buffer_size] = "story.sav";
char aux_name[name_buffer_size] = "story.aux";

namespace {

[[maybe_unused]] const bool file_question_registered = (register_file_question(ask_file_name), true);

// One undo state: what save_undo found, with the registers that go with it.
// Only the newest state's memory is held whole (newest_memory); each older
// one is held as its difference from the next newer, which a turn keeps to a
// few bytes, however far the game has moved from its start.
struct undo_state {
  std::vector<zbyte> memory;  // as a "CMem" chunk, against the next newer state; empty in the newest
  std::vector<zword> stack;   // eval_stack from sp to its end
  machine_registers registers{};  // pc at the save_undo's store byte
};

// A ring of undo_levels states: the oldest at undo_oldest, undo_held of them.
std::vector<undo_state> undo_ring;
std::size_t undo_oldest = 0, undo_held = 0;
// The newest state's dynamic memory.
std::vector<zbyte> newest_memory;
// A state's difference is compressed here first, so that the state takes
// only the room it needs.
std::vector<zbyte> compressed;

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

// The identity of the story's own file, so that a name the story gives can
// never replace it.
struct stat story_identity;
bool story_identified = false;

// A name taken without asking: a plain file name of the current directory,
// with letters, digits, "-", "_" and at most one ".", which does not lead.
bool plain_file_name(const char* name) {
  if (name[0] == '\0' || name[0] == '.') return false;
  int dots = 0;
  for (const char* p = name; *p != '\0'; p++) {
    char c = *p;
    if (c == '.') dots++;
    else if (!(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9') && c != '-' && c != '_')
      return false;
  }
  return dots <= 1;
}

// Does the story's name string (a length byte, then the characters) hold a
// NUL, which would cut it short?
bool holds_nul(zword name) {
  std::uint32_t address = name;
  for (unsigned n = read_data_byte(address); n > 0; n--)
    if (read_data_byte(address) == 0) return true;
  return false;
}

// The file of an auxiliary save or restore, in chosen; proposal is set as
// aux_default_name makes it. With ask the player answers the file-name
// question; without it the story's own name is used if it is a plain file
// name (never the story's file when saving), otherwise the request is refused
// with a strict-mode report. False when there is no file to use.
bool aux_file(zword name, bool ask, file_kind kind, char* proposal, char* chosen) {
  aux_default_name(name, proposal);
  if (ask) return ask_file_name(chosen, proposal, kind) == 0;
  const bool saving = kind == file_kind::aux_save;
  if (!plain_file_name(proposal) || (name != 0 && holds_nul(name))) {
    strictz_report(17, saving ? "@save called with a file name that is not a plain file name"
                              : "@restore called with a file name that is not a plain file name");
    return false;
  }
  struct stat existing;
  if (saving && story_identified && ::stat(proposal, &existing) == 0 && existing.st_dev == story_identity.st_dev &&
      existing.st_ino == story_identity.st_ino) {
    strictz_report(17, "@save called with the name of the story file");
    return false;
  }
  return copy_name(chosen, proposal);
}

bool aux_save(zword table, zword bytes, zword name, bool ask) {
  static char proposal[name_buffer_size], chosen[name_buffer_size];
  static char target[name_buffer_size], temporary[name_buffer_size];
  if (!table_fits(table, bytes)) return false;
  if (!aux_file(name, ask, file_kind::aux_save, proposal, chosen)) return false;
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

// Returns the number of bytes read into the table: at most bytes, fewer when
// the file is shorter, 0 when it cannot be read.
zword aux_restore(zword table, zword bytes, zword name, bool ask) {
  static char proposal[name_buffer_size], chosen[name_buffer_size];
  static zbyte block[65536];
  if (!table_fits(table, bytes)) return 0;
  if (!aux_file(name, ask, file_kind::aux_restore, proposal, chosen)) return 0;
  std::FILE* f = open_input_file(chosen);
  if (f == nullptr) return 0;
  // Read aside first, so that a failed read leaves the table as it was.
  std::size_t read = std::fread(block, 1, bytes, f);
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed || read == 0) return 0;
  std::memcpy(resident_memory + table, block, read);
  copy_name(aux_name, proposal);
  return static_cast<zword>(read);
}

// Is an interrupt routine running? Its frame is then on the stack.
bool in_interrupt_routine() {
  for (zword link = fp; link <= highest_frame_fp;) {
    if ((frame_info_of(link) >> 12) == call_interrupt) return true;
    zword caller = caller_fp_of(link);
    if (!valid_caller_fp(caller, link)) return false;
    link = caller;
  }
  return false;
}

// A new undo state from the machine; the oldest gives way when all levels
// are held. False when undo is off, inside an interrupt routine (where
// saving is illegal, Standard 6.1.1.3) or when memory ran short (the states
// held are then as they were).
bool keep_undo_state() {
  if (undo_levels <= 0 || in_interrupt_routine()) return false;
  try {
    const std::uint32_t size = dynamic_memory_end();
    std::size_t levels = static_cast<std::size_t>(undo_levels);
    if (undo_ring.size() != levels || newest_memory.size() != size) {
      undo_ring.assign(levels, undo_state{});
      newest_memory.assign(size, 0);
      undo_oldest = undo_held = 0;
    }
    if (undo_held == levels) {
      undo_oldest = (undo_oldest + 1) % levels;
      undo_held--;
    }
    undo_state& state = undo_ring[(undo_oldest + undo_held) % levels];
    state.stack.assign(eval_stack + sp, eval_stack + stack_size);
    if (undo_held > 0) {
      // The newest state so far is held from now on as its difference from
      // this one.
      compressed.clear();
      compress_memory(newest_memory.data(), resident_memory, size, [](unsigned b) {
        compressed.push_back(zbyte(b));
        return true;
      });
      undo_ring[(undo_oldest + undo_held - 1) % levels].memory.assign(compressed.begin(), compressed.end());
    }
    std::memcpy(newest_memory.data(), resident_memory, size);
    state.memory.clear();
    state.registers = save_registers();
    undo_held++;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Puts the machine back to the newest undo state and drops it; the state
// before it becomes the newest, its memory made whole again. Flags 2 stays
// as it is (Standard 6.1.2). False when no state is held.
bool take_undo_state() {
  if (undo_held == 0) return false;
  undo_held--;
  const undo_state& state = undo_ring[(undo_oldest + undo_held) % undo_ring.size()];
  const std::uint32_t size = dynamic_memory_end();
  zbyte flags2[2] = {resident_memory[16], resident_memory[17]};
  std::memcpy(resident_memory, newest_memory.data(), size);
  resident_memory[16] = flags2[0];
  resident_memory[17] = flags2[1];
  restore_registers(state.registers, state.stack.data());
  if (undo_held > 0) {
    undo_state& older = undo_ring[(undo_oldest + undo_held - 1) % undo_ring.size()];
    std::size_t i = 0, k = 0;
    std::uint32_t left = 0;
    zbyte* whole = newest_memory.data();
    expand_memory(static_cast<std::uint32_t>(older.memory.size()), left, whole, size,
                  [&] { return int(older.memory[k++]); }, [&] { return int(whole[i++]); });
    older.memory.clear();
  }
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
  story_identified = ::stat(story_name, &story_identity) == 0;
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
  if (kind == file_kind::save_undo) return keep_undo_state() ? 0 : 1;
  if (kind == file_kind::restore_undo) {
    if (!take_undo_state()) return 1;
    write_screen_size();  // the screen as it is now, though it changed size since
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

// The extended forms with a table: table, bytes, and optionally the name the
// story proposes and whether to ask the player with it (prompt, 1 when
// absent).
void z_save(const zword* op, int count) {
  bool success;
  if (count >= 2) {
    success = aux_save(op[0], op[1], count >= 3 ? op[2] : 0, count < 4 || op[3] != 0);
  } else {
    static char chosen[name_buffer_size];
    success = ask_file_name(chosen, save_name, file_kind::save) == 0 &&
              save_restore(chosen, file_kind::save) == 0;
    if (success) copy_name(save_name, chosen);
  }
  tell_story(success, 1);
}

void z_restore(const zword* op, int count) {
  if (count >= 2) {
    store_result(aux_restore(op[0], op[1], count >= 3 ? op[2] : 0, count < 4 || op[3] != 0));
    return;
  }
  static char chosen[name_buffer_size];
  bool success = ask_file_name(chosen, save_name, file_kind::restore) == 0 &&
                 save_restore(chosen, file_kind::restore) == 0;
  if (success) {
    if (story_version <= 3) {
      split_window(0);
      blank_status_line();
    }
    copy_name(save_name, chosen);
  }
  // After a restore pc is the saved one: the store or branch is that of the
  // save instruction that made the file.
  tell_story(success, 2);
}

void z_save_undo(const zword*, int) {
  if (undo_levels <= 0) {
    store_result(0xFFFF);
    return;
  }
  store_result(save_restore(nullptr, file_kind::save_undo) == 0 ? 1 : 0);
}

void z_restore_undo(const zword*, int) {
  // Back at a state, pc is at the store byte of the save_undo that made it,
  // which gets the 2; otherwise this instruction's own gets the 0.
  store_result(save_restore(nullptr, file_kind::restore_undo) == 0 ? 2 : 0);
}

std::size_t undo_states_held() { return undo_held; }

std::size_t undo_bytes_held() {
  std::size_t bytes =
      newest_memory.capacity() + compressed.capacity() + undo_ring.capacity() * sizeof(undo_state);
  for (const undo_state& state : undo_ring)
    bytes += state.memory.capacity() + state.stack.capacity() * sizeof(zword);
  return bytes;
}

void forget_undo_states() {
  undo_ring.clear();
  undo_ring.shrink_to_fit();
  undo_oldest = undo_held = 0;
  newest_memory.clear();
  newest_memory.shrink_to_fit();
  compressed.clear();
  compressed.shrink_to_fit();
}
