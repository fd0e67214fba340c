// libFuzzer target: the Z-string decoder on a buffer of story memory, with
// the story's own abbreviations and alphabets or with hostile ones.
//
// Input: one byte of choices, then (when chosen) 78 bytes of alphabets and
// up to 192 bytes of abbreviation table, then the string. The string's last
// word gets the end bit, and every abbreviation entry is made to point into
// the string, so that each string the decoder reads ends inside the buffer:
// what is fuzzed is the decoding, not a read beyond the story (which ends
// the program, and is the whole-program target's business).
//
// Choices: bits 0-1 the version the decoder follows (the story's, 1, 2, 3);
// bit 2 abbreviation table from the input; bit 3 alphabets from the input;
// bit 4 output into a memory stream instead of the screen.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "in_process.h"
#include "story/header.h"
#include "core/page_cache.h"
#include "text/output.h"
#include "text/zstring.h"

namespace {

// The buffers lie at the end of dynamic memory, clear of the header, the
// story's abbreviation table and its abbreviation strings at the start.
constexpr std::uint32_t area_size = 0x380;
constexpr std::uint32_t abbreviations_offset = 78;                   // after the alphabets
constexpr std::uint32_t string_offset = abbreviations_offset + 192;  // 0x10E
constexpr std::size_t string_most = 512;
constexpr std::uint32_t table_offset = string_offset + string_most + 2;  // memory stream table

void put_word(std::uint32_t addr, zword w) {
  resident_memory[addr] = static_cast<zbyte>(w >> 8);
  resident_memory[addr + 1] = static_cast<zbyte>(w);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  load_fuzz_story("input_lib.z5");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || fuzz_dynamic_end() < 0x40 + area_size) return 0;
  const std::uint32_t alphabet_at = (fuzz_dynamic_end() - area_size) & ~1u;
  const std::uint32_t abbreviations_at = alphabet_at + abbreviations_offset;
  const std::uint32_t string_at = alphabet_at + string_offset;
  const std::uint32_t table_at = alphabet_at + table_offset;
  const unsigned choices = data[0];
  data++;
  size--;

  std::size_t alphabet_bytes = 0, abbreviation_bytes = 0;
  if (choices & 8) alphabet_bytes = size < 78 ? size : 78;
  const std::uint8_t* alphabet = data;
  data += alphabet_bytes;
  size -= alphabet_bytes;
  if (choices & 4) abbreviation_bytes = (size < 192 ? size : 192) & ~std::size_t(1);
  const std::uint8_t* abbreviations = data;
  data += abbreviation_bytes;
  size -= abbreviation_bytes;
  std::size_t length = (size > string_most ? string_most : size) & ~std::size_t(1);
  if (length == 0) return 0;

  std::memcpy(resident_memory + string_at, data, length);
  resident_memory[string_at + length - 2] |= 0x80;
  if (choices & 8) {
    std::memset(resident_memory + alphabet_at, 0, 78);
    std::memcpy(resident_memory + alphabet_at, alphabet, alphabet_bytes);
    alphabet_addr = alphabet_at;
    fill_alphabet_table();
  }
  if (choices & 4) {
    // Entries are word addresses; each is moved to a word of the string.
    for (std::size_t i = 0; i < 192; i += 2) {
      zword entry = i < abbreviation_bytes ? zword(abbreviations[i] << 8 | abbreviations[i + 1]) : 0;
      std::uint32_t offset = (2u * entry) % length;
      put_word(abbreviations_at + i, static_cast<zword>((string_at + offset) / 2));
    }
    abbreviations_addr = abbreviations_at;
  }
  static const zbyte versions[4] = {0, 1, 2, 3};
  if ((choices & 3) != 0) story_version = versions[choices & 3];

  if (choices & 16) open_memory_stream(static_cast<zword>(table_at));
  std::uint32_t addr = string_at;
  decode_zstring(addr);
  // The decoder stops at the word with the end bit: just past the buffer.
  if (addr > string_at + length) __builtin_trap();
  restore_fuzz_story();
  return 0;
}
