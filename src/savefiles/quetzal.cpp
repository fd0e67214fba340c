// Quetzal save files: writing the running machine, and reading a file back
// with every check made before anything in the machine changes.
#include "savefiles/quetzal.h"

#include <cstdint>
#include <cstring>
#include <sys/stat.h>

#include "core/calls.h"
#include "machine/registers.h"
#include "screen/line_buffer.h"
#include "story/header.h"
#include "core/page_cache.h"
#include "story/story_file.h"
#include "text/output.h"

namespace {

// The length of the story in bytes, 0 when it is not known.
std::uint32_t story_size() {
  return static_cast<std::uint32_t>(file_length) * address_scaler;
}

// Puts the story stream at the story's first byte.
bool position_story(gzFile story) {
  if (gzrewind(story) != 0) return false;
  if (story_offset > 0 && gzseek(story, story_offset, SEEK_SET) < 0) return false;
  return true;
}

// ---- Writing. Every byte goes out singly; a failed write stops the save.

bool put_byte(std::FILE* f, unsigned b) { return std::fputc(static_cast<int>(b & 0xFF), f) != EOF; }

bool put_word(std::FILE* f, unsigned w) { return put_byte(f, w >> 8) && put_byte(f, w); }

bool put_long(std::FILE* f, std::uint32_t v) {
  return put_byte(f, v >> 24) && put_byte(f, v >> 16) && put_byte(f, v >> 8) && put_byte(f, v);
}

bool put_id(std::FILE* f, const char* id) {
  for (int i = 0; i < 4; i++)
    if (!put_byte(f, static_cast<unsigned char>(id[i]))) return false;
  return true;
}

bool put_address(std::FILE* f, std::uint32_t a) {
  return put_byte(f, a >> 16) && put_byte(f, a >> 8) && put_byte(f, a);
}

// ---- Reading.

int get_byte(std::FILE* f) { return std::fgetc(f); }  // -1 at the end or on an error

bool get_word(std::FILE* f, std::uint32_t& w) {
  int a = get_byte(f), b = get_byte(f);
  if (a < 0 || b < 0) return false;
  w = static_cast<std::uint32_t>(a) << 8 | static_cast<std::uint32_t>(b);
  return true;
}

bool get_long(std::FILE* f, std::uint32_t& v) {
  std::uint32_t hi, lo;
  if (!get_word(f, hi) || !get_word(f, lo)) return false;
  v = hi << 16 | lo;
  return true;
}

bool get_id(std::FILE* f, char id[5]) {
  for (int i = 0; i < 4; i++) {
    int c = get_byte(f);
    if (c < 0) return false;
    id[i] = static_cast<char>(c);
  }
  id[4] = '\0';
  return true;
}

// No saved game of any story comes near this: dynamic memory is at most
// 64 KB, the stack 1024 words. Larger files are refused unread.
constexpr long long largest_save = 16ll * 1024 * 1024;

// Seeks past n bytes. The reader has checked that the form lies inside the
// file, so a chunk inside the form is there to be skipped.
bool skip_bytes(std::FILE* f, std::uint32_t n) {
  return n == 0 || std::fseek(f, static_cast<long>(n), SEEK_CUR) == 0;
}

// A refusal's reason, said once: the first one found is the one the player
// sees, and a chunk reader that has said something specific is not
// followed by the general message of its chunk.
bool reason_given;

void refuse(const char* reason) {
  if (reason_given) return;
  report_line(reason);
  reason_given = true;
}

// The state a file describes, built up while it is read and only copied into
// the machine once the whole file has passed.
struct staged_state {
  zbyte memory[65536];
  zword stack[stack_size];
  std::uint32_t pc;
  std::int32_t sp;
  zword fp;
  zword frame_count;
};
staged_state staged;

bool push_staged(zword w) {
  if (staged.sp <= 0) return false;
  staged.stack[--staged.sp] = w;
  return true;
}

// "IFhd": the story's identity and the program counter.
bool read_header_chunk(std::FILE* f, std::uint32_t length) {
  if (length < 13) return false;
  std::uint32_t release, checksum;
  zbyte serial[6];
  if (!get_word(f, release)) return false;
  for (int i = 0; i < 6; i++) {
    int c = get_byte(f);
    if (c < 0) return false;
    serial[i] = static_cast<zbyte>(c);
  }
  if (!get_word(f, checksum)) return false;
  if (release != story_release || std::memcmp(serial, resident_memory + 18, 6) != 0 ||
      checksum != story_checksum) {
    refuse("File was not saved from this story!");
    return false;
  }
  std::uint32_t saved_pc = 0;
  for (int i = 0; i < 3; i++) {
    int c = get_byte(f);
    if (c < 0) return false;
    saved_pc = saved_pc << 8 | static_cast<std::uint32_t>(c);
  }
  // A program counter outside the story cannot come from a game of it.
  if (story_size() != 0 && saved_pc >= story_size()) return false;
  staged.pc = saved_pc;
  return skip_bytes(f, length - 13);
}

// "Stks": the dummy frame, then one record per routine frame, outermost first.
bool read_stack_chunk(std::FILE* f, std::uint32_t length) {
  staged.sp = stack_size;
  if (length < 8) return false;
  for (int i = 0; i < 6; i++)
    if (get_byte(f) != 0) return false;
  std::uint32_t e;
  if (!get_word(f, e)) return false;
  std::uint32_t left = length - 8;
  if (2 * e > left) return false;
  if (e >= static_cast<std::uint32_t>(staged.sp)) {
    refuse("error: this save-file uses more stack than I can cope with.");
    return false;
  }
  for (std::uint32_t i = 0; i < e; i++) {
    std::uint32_t w;
    if (!get_word(f, w) || !push_staged(static_cast<zword>(w))) return false;
  }
  left -= 2 * e;
  staged.fp = no_frame_fp;
  staged.frame_count = 0;

  while (left > 0) {
    if (left < 8) return false;
    if (staged.sp < 4) {
      refuse("error: this save-file has too much stack, and I can't cope.");
      return false;
    }
    std::uint32_t v;
    if (!get_long(f, v)) return false;
    unsigned flags = v & 0xFF;
    unsigned locals = flags & 0x0F;
    unsigned info = locals * 256;
    int r = get_byte(f);
    if (r < 0) return false;
    std::uint32_t address;
    if (flags & 0x10) {
      info += 4096;
      address = v >> 8;
      // A return address outside the story cannot come from a game of it.
      if (story_size() != 0 && address >= story_size()) return false;
    } else {
      // The record holds the address after the store byte; the frame keeps
      // the store byte's own address, which must name the same variable.
      bool sane = (v >> 8) != 0;
      address = (v >> 8) - 1;
      if (sane && story_size() != 0 && address >= story_size()) sane = false;
      if (sane) {
        std::uint32_t a = address;
        sane = read_data_byte(a) == r;
      }
      if (!sane) {
        refuse("error: wrong variable number on stack (wrong story file?).");
        return false;
      }
    }
    push_staged(static_cast<zword>(address / 512));
    push_staged(static_cast<zword>(address % 512));
    push_staged(staged.fp);
    int m = get_byte(f);
    if (m < 0) return false;
    if ((m & (m + 1)) != 0) {
      refuse("error: this game uses incomplete argument lists (which I can't handle).");
      return false;
    }
    unsigned arguments = 0;
    for (int bits = m; bits != 0; bits >>= 1) arguments++;
    info += arguments;
    push_staged(static_cast<zword>(info));
    staged.fp = static_cast<zword>(staged.sp - 1);
    staged.frame_count++;
    if (!get_word(f, e)) return false;
    std::uint32_t t = e + locals;
    if (t >= static_cast<std::uint32_t>(staged.sp)) {
      refuse("error: this save-file uses more stack than I can cope with.");
      return false;
    }
    if (2 * t > left - 8) return false;
    for (std::uint32_t i = 0; i < t; i++) {
      std::uint32_t w;
      if (!get_word(f, w) || !push_staged(static_cast<zword>(w))) return false;
    }
    left -= 2 * t + 8;
  }
  return true;
}

// "CMem": dynamic memory XORed with the story, with runs of unchanged bytes
// as (0, count - 1). taken is set when the chunk described the whole memory.
bool read_cmem_chunk(std::FILE* f, std::uint32_t length, gzFile story, bool& taken) {
  taken = false;
  if (!position_story(story)) return false;
  std::uint32_t left = 0;
  switch (expand_memory(length, left, staged.memory, dynamic_memory_end(), [f] { return get_byte(f); },
                        [story] { return gzgetc(story); })) {
    case expand_result::complete: taken = true; return true;
    case expand_result::too_long: report_line("warning: CMem chunk too long!"); return skip_bytes(f, left);
    case expand_result::bogus: report_line("File contains bogus CMem chunk"); return true;
    case expand_result::failed: break;
  }
  return false;
}

// Shows every "ANNO" chunk of a file that has passed all checks.
void print_annotations(std::FILE* f) {
  if (std::fseek(f, 12, SEEK_SET) != 0) return;
  char id[5];
  std::uint32_t length;
  bool mode_set = false;
  while (get_id(f, id) && get_long(f, length)) {
    if (std::strcmp(id, "ANNO") == 0) {
      if (!mode_set) {
        zword one = 1;
        z_buffer_mode(&one, 1);
        mode_set = true;
      }
      for (std::uint32_t i = 0; i < length; i++) {
        int c = get_byte(f);
        if (c < 0) return;
        output_char(static_cast<zbyte>(c));
      }
      output_char(13);
      if (length & 1) get_byte(f);
    } else if (std::fseek(f, static_cast<long>(length + (length & 1)), SEEK_CUR) != 0) {
      return;
    }
  }
}

}  // namespace

int quetzal_save(std::FILE* f, gzFile story) {
  if (!put_id(f, "FORM") || !put_long(f, 0) || !put_id(f, "IFZS")) return 0;

  if (!put_id(f, "IFhd") || !put_long(f, 13) || !put_word(f, story_release)) return 0;
  for (int i = 18; i < 24; i++)
    if (!put_byte(f, resident_memory[i])) return 0;
  if (!put_word(f, story_checksum) || !put_address(f, pc) || !put_byte(f, 0)) return 0;

  long cmem_position = std::ftell(f);
  if (cmem_position < 0) return 0;
  if (!put_id(f, "CMem") || !put_long(f, 0)) return 0;
  if (!position_story(story)) return 0;
  std::uint32_t n = 0;
  if (!compress_memory(resident_memory, dynamic_memory_end(), [story] { return gzgetc(story); },
                       [f, &n](unsigned b) {
                         n++;
                         return put_byte(f, b);
                       }))
    return 0;
  if ((n & 1) && !put_byte(f, 0)) return 0;

  long stks_position = std::ftell(f);
  if (stks_position < 0) return 0;
  if (!put_id(f, "Stks") || !put_long(f, 0)) return 0;

  // The frames from the innermost outwards; entry 0 marks the inner end of
  // the innermost frame.
  int frames[256];
  int entries = 0;
  frames[entries++] = static_cast<int>(sp) - 5;
  for (int link = fp; link <= highest_frame_fp; link = caller_fp_of(unsigned(link))) {
    if (entries == 256 || link <= frames[entries - 1]) return 0;  // a broken chain
    frames[entries++] = link;
  }

  int b = frames[entries - 1] + 4;
  std::uint32_t count = static_cast<std::uint32_t>(stack_size - 1 - b);
  if (!put_long(f, 0) || !put_word(f, 0) || !put_word(f, count)) return 0;
  for (int i = stack_size - 1; i > b; i--)
    if (!put_word(f, static_cast<zword>(eval_stack[i]))) return 0;
  std::uint32_t stks_length = 2 * count + 8;

  for (int k = entries - 1; k >= 1; k--) {
    int frame = frames[k];
    unsigned info = frame_info_of(unsigned(frame));
    unsigned locals = (info / 256) % 16;
    unsigned arguments = info % 256;
    unsigned call_type = info / 4096;
    int e = frame - frames[k - 1] - static_cast<int>(locals) - 4;
    if (e < 0) return 0;
    std::uint32_t address = return_address_of(unsigned(frame));
    unsigned flags, variable;
    if (call_type == 0) {
      variable = read_data_byte(address);
      flags = locals;
    } else if (call_type == 1) {
      variable = 0;
      flags = locals + 16;
    } else {
      report_line("Illegal Z-machine operation: can't save while in interrupt.");
      return 0;
    }
    unsigned mask = arguments == 0 ? 0 : ((1u << (arguments > 8 ? 8 : arguments)) - 1) & 0xFF;
    if (!put_address(f, address) || !put_byte(f, flags) || !put_byte(f, variable) ||
        !put_byte(f, mask) || !put_word(f, static_cast<unsigned>(e)))
      return 0;
    for (int i = 0; i < static_cast<int>(locals) + e; i++)
      if (!put_word(f, static_cast<zword>(eval_stack[frame - i]))) return 0;
    stks_length += 2 * (locals + static_cast<unsigned>(e)) + 8;
  }

  std::uint32_t form_length = stks_length + n + 42 + (n & 1);
  if (std::fseek(f, 4, SEEK_SET) != 0 || !put_long(f, form_length)) return 0;
  if (std::fseek(f, cmem_position + 4, SEEK_SET) != 0 || !put_long(f, n)) return 0;
  if (std::fseek(f, stks_position + 4, SEEK_SET) != 0 || !put_long(f, stks_length)) return 0;
  return 1;
}

int quetzal_restore(std::FILE* f, gzFile story) {
  reason_given = false;
  // The size first: a file no save could be is not read at all.
  struct stat st;
  long long file_size = -1;
  if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) file_size = static_cast<long long>(st.st_size);
  if (file_size > largest_save) {
    refuse("Save file is too large");
    return 0;
  }

  char id[5], type[5];
  std::uint32_t form_length;
  if (!get_id(f, id) || std::strcmp(id, "FORM") != 0) {
    refuse("This is not a saved game file!");
    return 0;
  }
  if (!get_long(f, form_length) || !get_id(f, type)) {
    refuse("Save file is truncated");
    return 0;
  }
  if (std::strcmp(type, "IFZS") != 0) {
    refuse("This is not a saved game file!");
    return 0;
  }
  if (file_size >= 0 && static_cast<long long>(form_length) + 8 > file_size) {
    refuse("Save file is truncated");
    return 0;
  }
  if ((form_length & 1) || form_length < 4) {
    refuse("Save file is damaged");
    return 0;
  }

  bool have_header = false, have_stack = false, have_memory = false;
  std::int64_t remaining = static_cast<std::int64_t>(form_length) - 4;
  while (remaining > 0) {
    std::uint32_t length;
    if (remaining < 8 || !get_id(f, id) || !get_long(f, length)) {
      refuse("Save file is damaged");
      return 0;
    }
    remaining -= 8;
    if (length > remaining) {
      refuse("Save file is damaged");
      return 0;
    }
    remaining -= length + (length & 1);

    bool ok = true;
    const char* damage = "Save file is damaged";
    if (std::strcmp(id, "IFhd") == 0) {
      if (have_header) {
        refuse("Save file has two IFhd chunks!");
        return 0;
      }
      damage = "Save file has a damaged header chunk";
      ok = read_header_chunk(f, length);
      have_header = ok;
    } else if (std::strcmp(id, "Stks") == 0) {
      if (have_stack) {
        report_line("File contains two stack chunks!");
        ok = skip_bytes(f, length);
      } else {
        damage = "Save file has a damaged stack chunk";
        ok = read_stack_chunk(f, length);
        have_stack = ok;
      }
    } else if (std::strcmp(id, "CMem") == 0 && !have_memory) {
      damage = "Save file has a damaged memory chunk";
      ok = read_cmem_chunk(f, length, story, have_memory);
    } else if (std::strcmp(id, "UMem") == 0 && !have_memory) {
      damage = "Save file has a damaged memory chunk";
      if (length == dynamic_memory_end()) {
        for (std::uint32_t i = 0; ok && i < length; i++) {
          int c = get_byte(f);
          if (c < 0) ok = false;
          else staged.memory[i] = static_cast<zbyte>(c);
        }
        have_memory = ok;
      } else {
        report_line("warning: UMem chunk wrong size!");
        ok = skip_bytes(f, length);
      }
    } else {
      ok = skip_bytes(f, length);
    }
    if (ok && (length & 1)) ok = get_byte(f) >= 0;
    if (!ok) {
      refuse(damage);
      return 0;
    }
  }

  if (!have_header) report_line("error: no header chunk in file.");
  if (!have_stack) report_line("error: no stack chunk in file.");
  if (!have_memory) report_line("error: no memory chunk in file.");
  if (!have_header || !have_stack || !have_memory) return 0;

  // The file has passed: show its annotations, then take its state over.
  print_annotations(f);
  std::memcpy(resident_memory, staged.memory, dynamic_memory_end());
  restore_registers({staged.pc, static_cast<zword>(staged.sp), staged.fp, staged.frame_count},
                    staged.stack + staged.sp);
  return 1;
}
