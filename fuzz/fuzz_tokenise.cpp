// libFuzzer target: the encoder, the tokeniser and the dictionary search,
// against the story's own dictionary or a hostile one, with the text and
// parse buffers placed in dynamic memory, the parse buffer also right at its
// end.
//
// Input: choices, the parse buffer's maximum, the text buffer's first byte
// (in versions 5 and later the count of characters that follows it comes
// from the text itself), a dictionary length d and, when chosen, d bytes of
// dictionary, then the text. Choices: bit 0 the tokeniser's flag; bit 1 the
// dictionary from the input; bit 2 the parse buffer at the very end of
// dynamic memory; bit 3 encode_text on the text as well.
//
// A dictionary from the input is placed in dynamic memory and its entry
// count is cut so that its entries end inside the story: what is fuzzed is
// the tokeniser, not a read beyond the story (which ends the program, and is
// the whole-program target's business).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "in_process.h"
#include "story/header.h"
#include "core/page_cache.h"
#include "text/tokenise.h"

namespace {

// Offsets in the free memory the target works in. The parse buffer may run
// over the dictionary behind it, as a story's may.
constexpr std::uint32_t parse_offset = 0x110;
constexpr std::uint32_t dictionary_offset = parse_offset + 0x100;
constexpr std::size_t dictionary_most = 0x200;
constexpr std::uint32_t coded_offset = dictionary_offset + dictionary_most;
constexpr std::uint32_t needed = coded_offset + 6;

std::uint32_t text_at, parse_at, dictionary_at, coded_at;

std::uint32_t story_bytes() { return std::uint32_t(file_length) * address_scaler; }

// Cuts the entry count of the dictionary at dictionary_at so that every
// entry lies inside the story.
void bound_dictionary() {
  zbyte* d = resident_memory + dictionary_at;
  std::uint32_t header = 1u + d[0];
  std::uint32_t length = d[header];
  std::int32_t count = static_cast<std::int16_t>(d[header + 1] << 8 | d[header + 2]);
  std::uint32_t first = dictionary_at + header + 3;
  std::uint32_t magnitude = count < 0 ? std::uint32_t(-count) : std::uint32_t(count);
  std::uint32_t room = story_bytes() > first ? story_bytes() - first : 0;
  // Entries are read three words at a time, whatever their length.
  std::uint32_t span = length > 6 ? length : 6;
  if (magnitude > 0 && (magnitude - 1) * length + 6 > room) {
    magnitude = room >= 6 ? (room - 6) / span + 1 : 0;
    if (magnitude > 0x7FFF) magnitude = 0x7FFF;
    std::int32_t cut = count < 0 ? -std::int32_t(magnitude) : std::int32_t(magnitude);
    d[header + 1] = static_cast<zbyte>(cut >> 8);
    d[header + 2] = static_cast<zbyte>(cut);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  load_fuzz_story("input_lib.z5");
  text_at = fuzz_free_memory(needed);
  if (text_at == 0) {
    std::fprintf(stderr, "fuzz_tokenise: the story has no %u bytes of free dynamic memory\n", needed);
    std::exit(2);
  }
  parse_at = text_at + parse_offset;
  dictionary_at = text_at + dictionary_offset;
  coded_at = text_at + coded_offset;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const unsigned choices = data[0];
  const zbyte parse_maximum = data[1];
  const zbyte text_size = data[2];
  std::size_t dictionary_bytes = data[3];
  data += 4;
  size -= 4;

  zword dictionary = dictionary_addr;
  if (choices & 2) {
    // A dictionary needs its separator count, entry length and entry count.
    dictionary_bytes *= 2;
    if (dictionary_bytes > size) dictionary_bytes = size;
    std::memset(resident_memory + dictionary_at, 0, dictionary_most);
    std::memcpy(resident_memory + dictionary_at, data, dictionary_bytes);
    data += dictionary_bytes;
    size -= dictionary_bytes;
    bound_dictionary();
    dictionary = static_cast<zword>(dictionary_at);
  }

  // The text buffer: its size byte, then the text as it lies in memory.
  std::size_t length = size > 257 ? 257 : size;
  resident_memory[text_at] = text_size;
  std::memcpy(resident_memory + text_at + 1, data, length);
  if (story_version <= 4) resident_memory[text_at + 1 + (length < 256 ? length : 255)] = 0;

  std::uint32_t parse = parse_at;
  if (choices & 4) parse = fuzz_dynamic_end() - 1 - (parse_maximum & 7);
  resident_memory[parse] = parse_maximum;

  tokenise_line(static_cast<zword>(text_at), static_cast<zword>(parse), dictionary, choices & 1);
  // No more words than the parse buffer has room for.
  if (parse + 1 < fuzz_dynamic_end() && resident_memory[parse + 1] > parse_maximum) __builtin_trap();

  if (choices & 8) {
    zword op[4] = {static_cast<zword>(text_at), static_cast<zword>(length), 1,
                   static_cast<zword>(coded_at)};
    z_encode_text(op, 4);
  }

  // Nothing but the parse buffer and the encoded word was written: the rest
  // of dynamic memory is as the target left it.
  const zbyte* pristine = fuzz_pristine_memory();
  const std::uint32_t end = fuzz_dynamic_end();
  const std::uint32_t parse_end = parse + 2 + 4u * parse_maximum;
  for (std::uint32_t a = 0; a < end; a++) {
    bool set_up = (a >= text_at && a < text_at + 2 + length) || a == parse ||
                  ((choices & 2) && a >= dictionary_at && a < dictionary_at + dictionary_most);
    bool result = (a > parse && a < parse_end) || ((choices & 8) && a >= coded_at && a < coded_at + 6);
    if (!set_up && !result && resident_memory[a] != pristine[a]) __builtin_trap();
  }
  restore_fuzz_story();
  return 0;
}
