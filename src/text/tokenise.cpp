// Encoding, tokenising and dictionary lookup.
//
// Every read of the story's buffers and of the dictionary goes through
// read_data_byte, so that a buffer or dictionary placed anywhere in the story
// is read safely; every write goes through store_dynamic_byte and stays inside
// dynamic memory.
#include "text/tokenise.h"

#include <cstring>

#include "screen/line_buffer.h"
#include "machine/characters.h"
#include "story/header.h"
#include "core/page_cache.h"
#include "text/zstring.h"

const char word_enders[8] = {' ', '\t', '\n', '\f', '.', ',', '?', '\0'};

zword dict_entry_length = 0;
std::int16_t dict_entry_count = 0;
zword dict_first_entry = 0;


bool store_dynamic_byte(std::uint32_t addr, zbyte value) {
  if (addr >= dynamic_memory_end() || resident_memory == nullptr) return false;
  resident_memory[addr] = value;
  return true;
}

namespace {

// The row and column of c in the alphabets; the last match wins, and a
// character found nowhere counts as row 2, column 0 (the escape).
void find_in_alphabets(zbyte c, int& row, int& column) {
  row = alphabet_position[c] >> 5;
  column = alphabet_position[c] & 31;
}

int alphabet_row(zbyte c) { return alphabet_position[c] >> 5; }

bool in_list(zbyte c, const zbyte* list) {
  for (; *list != 0; list++)
    if (*list == c) return true;
  return false;
}

// A NUL in the line (a story may place one there) ends a word like a blank.
bool is_word_ender(zbyte c) {
  return std::memchr(word_enders, c, sizeof word_enders) != nullptr;
}

// -1, 0 or 1: the sign of the first non-zero difference of the encoded word
// and the dictionary entry at addr, each difference a signed 16-bit number.
int compare_entry(const zword encoded[3], zword addr) {
  int words = story_version <= 3 ? 2 : 3;
  std::uint32_t a = addr;
  for (int i = 0; i < words; i++) {
    zword entry = read_data_word(a);
    std::int16_t diff = static_cast<std::int16_t>(zword(encoded[i] - entry));
    if (diff != 0) return diff < 0 ? -1 : 1;
  }
  return 0;
}

}  // namespace

void encode_zchars(int length, const zbyte* text, zword result[3]) {
  zbyte zchars[9];
  int held = 0;
  auto emit = [&](int z) {
    if (held < 9) zchars[held++] = static_cast<zbyte>(z & 31);
  };
  int lock = 0;
  for (int i = 0; i < length; i++) {
    zbyte c = text[i];
    int a, k;
    find_in_alphabets(c, a, k);
    if (story_version <= 2) {
      if (a != lock) {
        int next_row = i + 1 < length ? alphabet_row(text[i + 1]) : 0;
        int shift = (2 * lock + a) % 3;
        if (next_row == a) {
          shift += 2;
          lock = a;
        }
        emit(shift + 1);
      }
    } else if (a != 0) {
      emit(a + 3);
    }
    emit(k + 6);
    if (a == 2 && k == 0) {
      emit((c >> 5) & 7);
      emit(c & 31);
    }
  }
  while (held < 9) zchars[held++] = 5;
  for (int w = 0; w < 3; w++)
    result[w] = zword((zchars[3 * w] << 10) | (zchars[3 * w + 1] << 5) | zchars[3 * w + 2]);
  if (story_version <= 3)
    result[1] |= 0x8000;
  else
    result[2] |= 0x8000;
}

const zbyte* next_token(const zbyte* position, const zbyte* end, const zbyte* separators,
                        const zbyte*& start, int& length) {
  length = 0;
  start = position;
  while (position < end) {
    zbyte c = *position;
    if (c != 0 && in_list(c, separators)) {
      if (length > 0) return position;
      start = position;
      length = 1;
      return position + 1;
    }
    if (is_word_ender(c)) {
      if (length > 0) return position + 1;
    } else {
      if (length == 0) start = position;
      length++;
    }
    position++;
  }
  return position;
}

std::int32_t dictionary_chop(std::int32_t n) {
  std::int32_t x = n / 2;
  std::int32_t chop = 1;
  do {
    chop *= 2;
    x /= 2;
  } while (x != 0);
  return chop;
}

zword lookup_word(int length, const zbyte* word, std::int32_t chop) {
  std::int32_t n = dict_entry_count;
  if (n == 0) return 0;
  zword encoded[3];
  encode_zchars(length, word, encoded);
  if (n > 0) {
    std::int32_t index = chop - 1;
    while (chop != 0) {
      chop /= 2;
      if (index > n - 1) index = n - 1;
      zword addr = zword(dict_first_entry + index * dict_entry_length);
      int order = compare_entry(encoded, addr);
      if (order == 0) return addr;
      if (order > 0) {
        index += chop;
        if (index >= n) index = n - 1;
      } else {
        index -= chop;
        if (index < 0) index = 0;
      }
    }
    return 0;
  }
  for (std::int32_t i = 0; i < -n; i++) {
    zword addr = zword(dict_first_entry + i * dict_entry_length);
    if (compare_entry(encoded, addr) == 0) return addr;
  }
  return 0;
}

void tokenise_line(zword text, zword parse, zword dictionary, int flag) {
  // The typed characters, copied out of the text buffer with their offsets
  // kept: line[i] is the byte at text + i. A NUL follows the last one, so
  // that the rest of the line can be shown as a string.
  zbyte line[260];
  std::uint32_t a = text;
  int first, end;
  if (story_version >= 5) {
    a = text + 1u;
    int count = read_data_byte(a);
    first = 2;
    end = first + count;
    for (int i = first; i < end; i++) line[i] = read_data_byte(a);
  } else {
    a = text + 1u;
    first = 1;
    end = first;
    // A version 1 to 4 line ends at its NUL; the buffer never holds more than
    // 255 characters, so the scan stops there whatever the memory holds.
    while (end < 256) {
      zbyte c = read_data_byte(a);
      if (c == 0) break;
      line[end++] = c;
    }
  }
  line[end] = 0;

  // The dictionary header. Every separator is kept, however many the
  // dictionary lists (a byte count allows up to 255).
  zbyte separators[256];
  std::uint32_t d = dictionary;
  int n = read_data_byte(d);
  int kept = 0;
  for (int i = 0; i < n; i++) {
    zbyte c = read_data_byte(d);
    if (c != 0) separators[kept++] = c;  // a NUL would end the list early
  }
  separators[kept] = 0;
  dict_entry_length = read_data_byte(d);
  dict_entry_count = static_cast<std::int16_t>(read_data_word(d));
  dict_first_entry = zword(d);
  std::int32_t chop = dict_entry_count > 0 ? dictionary_chop(dict_entry_count) : 0;

  // The parse buffer: no more entries than fit in dynamic memory.
  std::uint32_t p = parse;
  int maximum = read_data_byte(p);
  std::uint32_t limit = dynamic_memory_end();
  std::uint32_t room = limit > parse + 2u ? (limit - (parse + 2u)) / 4 : 0;
  if (static_cast<std::uint32_t>(maximum) > room) maximum = static_cast<int>(room);

  int words = 0;
  const zbyte* position = line + first;
  const zbyte* stop = line + end;
  for (;;) {
    const zbyte* start;
    int length;
    position = next_token(position, stop, separators, start, length);
    if (length == 0) break;
    if (words >= maximum) {
      // The rest of the line, ZSCII shown as its characters.
      char32_t rest[256];
      int shown = 0;
      for (const zbyte* c = start; c < stop && *c != 0 && shown < 255; ++c) {
        char32_t u = zscii_to_unicode(*c);
        rest[shown++] = u != 0 ? u : U'?';
      }
      rest[shown] = 0;
      screen_text("Too many words typed, discarding: ");
      screen_text(rest);
      screen_new_line();
      continue;
    }
    zword addr = lookup_word(length, start, chop);
    std::uint32_t entry = parse + 2u + 4u * static_cast<std::uint32_t>(words);
    if (!(addr == 0 && flag != 0)) {
      store_dynamic_byte(entry, zbyte(addr >> 8));
      store_dynamic_byte(entry + 1, zbyte(addr));
    }
    store_dynamic_byte(entry + 2, zbyte(length));
    store_dynamic_byte(entry + 3, zbyte(start - line));
    words++;
  }
  store_dynamic_byte(parse + 1u, zbyte(words));
}

void z_tokenise(const zword* op, int count) {
  // A dictionary of 0 is taken as the story's own, as a missing one is: the
  // header at address 0 is never a dictionary.
  zword dictionary = count >= 3 && op[2] != 0 ? op[2] : dictionary_addr;
  int flag = count >= 4 ? op[3] : 0;
  tokenise_line(op[0], op[1], dictionary, flag);
}

void z_encode_text(const zword* op, int count) {
  if (count < 4) return;
  // Only the first characters can reach the nine z-characters of the result
  // (each character gives at least one, and the one after the ninth is only
  // looked at for a shift), so a longer text is read no further.
  int length = op[1] < 16 ? op[1] : 16;
  zbyte text[16];
  std::uint32_t a = zword(op[0] + op[2]);
  for (int i = 0; i < length; i++) text[i] = read_data_byte(a);
  zword result[3];
  encode_zchars(length, text, result);
  for (int w = 0; w < 3; w++) {
    store_dynamic_byte(op[3] + 2u * unsigned(w), zbyte(result[w] >> 8));
    store_dynamic_byte(op[3] + 2u * unsigned(w) + 1, zbyte(result[w]));
  }
}
