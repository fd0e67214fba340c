// Encoding words into dictionary form, splitting an input line into words,
// looking them up in the story's dictionary and filling the parse buffer;
// the tokenise and encode_text opcodes.
#pragma once
#include <cstdint>
#include "types.h"

// The characters that end a word without being words themselves (besides the
// dictionary's own separators): space, tab, newline, form feed, full stop,
// comma, question mark.
extern const char word_enders[8];

// The dictionary the tokeniser is working with (set by tokenise_line).
extern zword dict_entry_length;      // bytes per entry
extern std::int16_t dict_entry_count;  // > 0 sorted, < 0 unsorted (-count entries), 0 none
extern zword dict_first_entry;       // story address of entry 0

// Encodes length characters of text into the three words of a dictionary
// word (9 z-characters, end bit set for the story's version).
void encode_zchars(int length, const zbyte* text, zword result[3]);

// Splits the text buffer at story address text into words, looks each up in
// the dictionary at story address dictionary and fills the parse buffer at
// story address parse. flag non-zero leaves the address field of words not
// found untouched.
void tokenise_line(zword text, zword parse, zword dictionary, int flag);

// The next word of the characters from position up to end (exclusive), with
// separators the dictionary's separator list (NUL-terminated). Sets start and
// length (0: no further word) and returns the position to continue from.
const zbyte* next_token(const zbyte* position, const zbyte* end, const zbyte* separators,
                        const zbyte*& start, int& length);

// Encodes the word of length characters and searches the current dictionary
// (chop: the search step of a sorted dictionary, as tokenise_line computes it).
// Returns the entry's story address, or 0.
zword lookup_word(int length, const zbyte* word, std::int32_t chop);

// The first search step for a sorted dictionary of n entries: the largest
// power of two not above n, and 2 when n is 1.
std::int32_t dictionary_chop(std::int32_t n);

// The writes of this subsystem into story memory (parse buffers, encoded
// text, text buffers) stay below dynamic_memory_end (core/page_cache.h); a
// write at or above it is dropped.
// Writes one byte at addr if it lies inside dynamic memory; returns whether it did.
bool store_dynamic_byte(std::uint32_t addr, zbyte value);

// ---- Opcodes.
void z_tokenise(const zword* op, int count);
void z_encode_text(const zword* op, int count);
