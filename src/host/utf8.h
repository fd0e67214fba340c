// UTF-8, the encoding of everything VELT reads and writes as text.
#pragma once
#include <cstddef>
#include <string>

// The UTF-8 form of u into out (at least 4 bytes); its length. A code that
// is no character (a surrogate, beyond U+10FFFF) is written as U+FFFD.
std::size_t utf8_encode(char32_t u, char* out);
// Appends the UTF-8 form of u to text.
void utf8_append(std::string& text, char32_t u);
// Decodes the character at the start of s (n bytes, n > 0): returns its
// length, or 0 when s ends inside it. A byte that starts no character, or a
// broken sequence, gives U+FFFD for the bytes before the next possible start.
std::size_t utf8_decode(const char* s, std::size_t n, char32_t& u);
