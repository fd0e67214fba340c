// UTF-8 encoding and decoding.
#include "host/utf8.h"

// Converts single code points to UTF-8 bytes and back, keeping no state between calls. Encoding
// first swaps an invalid code for U+FFFD, then picks one to four bytes by range. Decoding takes
// the length from the lead byte, gathers six bits from each continuation byte and checks the
// finished code last.
std::size_t utf8_encode(char32_t u, char* out) {
  if ((u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF) u = 0xFFFD;
  if (u < 0x80) {
    out[0] = static_cast<char>(u);
    return 1;
  }
  if (u < 0x800) {
    out[0] = static_cast<char>(0xC0 | (u >> 6));
    out[1] = static_cast<char>(0x80 | (u & 0x3F));
    return 2;
  }
  if (u < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (u >> 12));
    out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (u & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (u >> 18));
  out[1] = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (u & 0x3F));
  return 4;
}

void utf8_append(std::string& text, char32_t u) {
  char bytes[4];
  text.append(bytes, utf8_encode(u, bytes));
}

std::size_t utf8_decode(const char* s, std::size_t n, char32_t& u) {
  unsigned char lead = static_cast<unsigned char>(s[0]);
  std::size_t length;
  char32_t code;
  if (lead < 0x80) {
    u = lead;
    return 1;
  }
  // 0xC0 and 0xC1 could only start overlong forms, so they fall through to the U+FFFD case.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    u = 0xFFFD;
    return 1;
  }
  for (std::size_t i = 1; i < length; i++) {
    // u is not written on this path.
    if (i >= n) return 0;
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The offending byte is left for the next call: E2 41 returns 1, and 41 then decodes as 'A'.
    if ((c & 0xC0) != 0x80) {
      u = 0xFFFD;
      return i;
    }
    code = (code << 6) | (c & 0x3F);
  }
  // Overlong forms, surrogates and codes beyond U+10FFFF are no characters.
  static const char32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
  // E0 80 80 gathers to 0, below the 0x800 minimum for three bytes, so it gives U+FFFD with all
  // three consumed.
  if (code < least[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) code = 0xFFFD;
  u = code;
  return length;
}
