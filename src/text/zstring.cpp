// Z-string decoding and the print opcodes.
#include "text/zstring.h"

#include <cstdio>
#include <cstring>

#include "core/calls.h"
#include "core/variables.h"
#include "host/cp437.h"
#include "host/host.h"
#include "machine/characters.h"
#include "machine/output_state.h"
#include "machine/registers.h"
#include "objects/object_tree.h"
#include "story/header.h"
#include "core/page_cache.h"
#include "text/output.h"

signed char alphabet_table[3][26];
zbyte alphabet_position[256];

namespace {

// What print_zscii sends straight to output_char.
inline bool plain_zscii(zbyte c) { return (c >= 32 && c <= 126) || c == 13; }

// The character z-character z (6..31) of each alphabet prints when it goes
// out as it is, or 0: for the others, for the escape and for A2's second
// place (a new line from version 2 on), decoding takes the long way.
zbyte alphabet_plain[3][32];
// The same for font 3, where every character has its picture: none.
const zbyte no_plain[3][32] = {};

const char default_a0[] = "abcdefghijklmnopqrstuvwxyz";
const char default_a1[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const char default_a2_v1[] = " 0123456789.,!?_#'\"/\\<-:()";
const char default_a2_v2[] = " \n0123456789.,!?_#'\"/\\-:()";

// How many abbreviation expansions may be nested: one. A string's
// abbreviations are expanded, but not the abbreviations inside an
// abbreviation string (real ones never use any), so that a story whose
// abbreviations refer to themselves or to one another many times over can
// neither recurse without end nor multiply one print's text without bound.
constexpr int max_abbreviation_depth = 1;
int abbreviation_depth = 0;

// A byte of the story's tables: straight from resident memory when it lies
// there, otherwise through the data read (which reports an address beyond
// the story).
zbyte table_byte(std::uint32_t addr) {
  if (addr < resident_size) return resident_memory[addr];
  return read_data_byte(addr);
}

zword table_word(std::uint32_t addr) {
  return static_cast<zword>((table_byte(addr) << 8) | table_byte(addr + 1));
}

}  // namespace

void fill_alphabet_table() {
  if (alphabet_addr != 0) {
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 26; ++k)
        alphabet_table[r][k] = static_cast<signed char>(table_byte(alphabet_addr + 26u * unsigned(r) + unsigned(k)));
  } else {
    std::memcpy(alphabet_table[0], default_a0, 26);
    std::memcpy(alphabet_table[1], default_a1, 26);
    std::memcpy(alphabet_table[2], story_version == 1 ? default_a2_v1 : default_a2_v2, 26);
  }
  std::memset(alphabet_position, 2 * 32, sizeof alphabet_position);
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 26; ++k) alphabet_position[static_cast<zbyte>(alphabet_table[r][k])] = static_cast<zbyte>(r * 32 + k);
  std::memset(alphabet_plain, 0, sizeof alphabet_plain);
  for (int r = 0; r < 3; ++r)
    for (int k = r == 2 ? 2 : 0; k < 26; ++k) {
      zbyte c = static_cast<zbyte>(alphabet_table[r][k]);
      if (plain_zscii(c)) alphabet_plain[r][k + 6] = c;
    }
}

void fill_extra_characters() {
  use_default_extra_characters();
  if (story_version < 5 || resident_memory == nullptr) return;
  std::uint32_t table = header_extension_word(3);
  if (table == 0 || table >= resident_size) return;
  // One byte of count, then a word per character, all inside the story.
  auto word = [](std::uint32_t a) { return zword((resident_memory[a] << 8) | resident_memory[a + 1]); };
  int count = resident_memory[table];
  int whole = static_cast<int>((resident_size - table - 1) / 2);
  if (count > whole) count = whole;
  if (count > zscii_extra_last - zscii_extra_first + 1) count = zscii_extra_last - zscii_extra_first + 1;
  zword codes[zscii_extra_last - zscii_extra_first + 1];
  for (int i = 0; i < count; i++) codes[i] = word(table + 1 + 2u * static_cast<std::uint32_t>(i));
  use_extra_characters(codes, count);
}

namespace {

// Characters of a Z-string that print as they are, collected so that they go
// to output_chars together; flushed before anything else is printed. The
// bytes lie apart from the count, which only they are handed on: the count
// can then stay in a register.
struct pending_text {
  static constexpr int capacity = 64;
  zbyte* bytes;  // capacity of them
  int count = 0;
  void flush() {
    if (count > 0) output_chars(bytes, count);
    count = 0;
  }
  void add(zbyte c) {
    if (count == capacity) flush();
    bytes[count++] = c;
  }
};

}  // namespace

void decode_zstring(std::uint32_t& addr) {
  std::int16_t shift_state = 0;
  std::int16_t shift_lock = 0;
  std::int16_t abbreviation_set = 0;
  bool abbreviation_pending = false;
  std::int16_t escape_stage = 0;
  zword escape_high = 0;
  zbyte pending[pending_text::capacity];
  pending_text text{pending};
  // In font 3 every character has its picture: none goes out as it is.
  const bool plain_font = current_font != 3;
  const zbyte(*const plain)[32] = plain_font ? alphabet_plain : no_plain;

  for (;;) {
    // A word outside resident memory and the data fast path's page may end
    // the program (a string running off the end of the story): what came
    // before it is printed first.
    if (addr + 1 >= resident_size && ((addr >> 9) != data_page || (addr & 511) == 511)) text.flush();
    zword w = read_data_word(addr);
    for (int shift = 10; shift >= 0; shift -= 5) {
      int z = (w >> shift) & 31;
      // Most z-characters are a character that prints as it is.
      if ((static_cast<int>(abbreviation_pending) | escape_stage) == 0) {
        zbyte c = plain[shift_state][z];
        if (c != 0) {
          text.add(c);
          shift_state = shift_lock;
          continue;
        }
      }
      if (abbreviation_pending) {
        abbreviation_pending = false;
        if (abbreviation_depth < max_abbreviation_depth) {
          text.flush();
          zword entry = table_word(abbreviations_addr + 64u * unsigned(abbreviation_set - 1) + 2u * unsigned(z));
          std::uint32_t sub = 2u * entry;
          ++abbreviation_depth;
          decode_zstring(sub);
          --abbreviation_depth;
        }
        shift_state = shift_lock;
      } else if (escape_stage != 0) {
        if (escape_stage == 1) {
          escape_high = static_cast<zword>(z * 32);
          escape_stage = 2;
        } else {
          escape_stage = 0;
          zbyte c = static_cast<zbyte>((escape_high | z) & 255);
          if (plain_font && plain_zscii(c)) {
            text.add(c);
          } else {
            text.flush();
            print_zscii(c);
          }
        }
      } else if (z >= 6) {
        int k = z - 6;
        if (shift_state == 2 && k == 0) {
          escape_stage = 1;
        } else if (shift_state == 2 && k == 1 && story_version >= 2) {
          text.flush();
          new_line();
        } else {
          zbyte c = static_cast<zbyte>(alphabet_table[shift_state][k]);
          if (plain_font && plain_zscii(c)) {
            text.add(c);
          } else {
            text.flush();
            print_zscii(c);
          }
        }
        shift_state = shift_lock;
      } else if (z == 0) {
        text.add(32);
      } else if (story_version <= 2) {
        if (z == 1) {
          if (story_version == 1) {
            text.flush();
            new_line();
          } else {
            abbreviation_pending = true;
            abbreviation_set = 1;
          }
        } else if (z == 2 || z == 3) {
          shift_state = static_cast<std::int16_t>((shift_lock + z + 2) % 3);
        } else {
          shift_state = static_cast<std::int16_t>((shift_lock + z) % 3);
          shift_lock = shift_state;
        }
      } else {
        if (z <= 3) {
          abbreviation_pending = true;
          abbreviation_set = static_cast<std::int16_t>(z);
        } else {
          shift_state = static_cast<std::int16_t>(z - 3);
          shift_lock = 0;
        }
      }
    }
    if (w & 0x8000) break;
  }
  text.flush();
}

void print_character(char32_t u) {
  if (u < 0x80 || host_unicode_display()) {
    output_char(u);
    return;
  }
  const char* ascii = ascii_equivalent(u);
  output_text(ascii != nullptr ? ascii : "?");
}

namespace {

// print_zscii for all but the plain characters.
[[gnu::noinline]] void print_special_zscii(zbyte c) {
  // A memory stream keeps the ZSCII code itself: what follows is for the
  // screen (the status line's own stream is the screen's too).
  bool to_memory = memory_level != 0 && memory_to_status == 0;
  if (c >= 32 && c <= 126) {  // in font 3
    if (to_memory)
      output_char(c);
    else
      print_character(font3_to_unicode(c));
    return;
  }
  if (to_memory) {
    if (c != 0) memory_stream_zscii(c);
    return;
  }
  char32_t u = zscii_to_unicode(c);
  if (u != 0) {
    print_character(u);
  } else if (c >= 24 && c <= 27) {
    print_character(cp437_to_unicode[c]);  // the cursor keys' codes as the PC's arrows
  } else if (c >= 1 && c < 32) {
    char text[5];
    std::snprintf(text, sizeof text, "\\%03o", c);
    output_text(text);
  } else if (c != 0) {
    output_char('?');  // 127..154, 252..255 and undefined extra characters
  }
}

}  // namespace

void print_zscii(zword code) {
  zbyte c = static_cast<zbyte>(code & 0xFF);
  if (((c >= 32 && c <= 126) && current_font != 3) || c == 13)
    output_char(c);
  else
    print_special_zscii(c);
}

void print_decimal(zword n) {
  // As "%d" would format it, without the formatting machinery.
  int value = static_cast<std::int16_t>(n);
  unsigned magnitude = value < 0 ? static_cast<unsigned>(-value) : static_cast<unsigned>(value);
  char digits[6];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) output_char('-');
  while (count > 0) output_char(static_cast<zbyte>(digits[--count]));
}

void z_print(const zword*, int) { decode_zstring(pc); }

void z_print_ret(const zword*, int) {
  decode_zstring(pc);
  new_line();
  leave_routine(1);
}

void z_print_addr(const zword* op, int) {
  std::uint32_t addr = op[0];
  decode_zstring(addr);
}

void z_print_paddr(const zword* op, int) {
  std::uint32_t addr = static_cast<std::uint32_t>(op[0]) * address_scaler;
  decode_zstring(addr);
}

void z_print_obj(const zword* op, int) {
  zword o = op[0];
  if (o == 0) return;
  std::uint32_t entry = object_address(o);
  zword table = table_word((entry + (story_version <= 3 ? 7u : 12u)) & 0xFFFF);
  std::uint32_t addr = table + 1u;
  decode_zstring(addr);
}

void z_print_char(const zword* op, int) { print_zscii(op[0] & 0xFF); }

void z_print_num(const zword* op, int) { print_decimal(op[0]); }

// A character that is printable and one column wide prints; any other (a
// control code, a combining mark, a double-width character, a surrogate)
// prints "?", so that a story can never send control codes to the terminal.
// Into a memory stream it is stored as the story's ZSCII code (Standard
// 7.5.3).
void z_print_unicode(const zword* op, int) {
  char32_t u = op[0];
  if (u >= 32 && u <= 126) {
    output_char(u);
  } else if (memory_level != 0 && memory_to_status == 0) {
    int z = unicode_to_zscii(u);
    memory_stream_zscii(static_cast<zbyte>(z >= 0 ? z : '?'));
  } else if (!unicode_printable(u)) {
    output_char('?');
  } else {
    print_character(u);
  }
}

// Bit 0: the character can be printed (as itself, or on a display without
// Unicode as its ASCII equivalent); bit 1: it can be typed, reaching the
// story as a ZSCII code.
void z_check_unicode(const zword* op, int) {
  char32_t u = op[0];
  bool printable = u >= 32 && u <= 126;
  if (!printable && unicode_printable(u)) printable = host_unicode_display() || ascii_equivalent(u) != nullptr;
  bool typed = u >= 32 && unicode_to_zscii(u) >= 0 && (u < 128 || host_unicode_keyboard());
  store_result(static_cast<zword>((printable ? 1 : 0) | (typed ? 2 : 0)));
}
