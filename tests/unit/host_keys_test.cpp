// Key decoding: terminal and VT100 sequences to PC scan codes, UTF-8 to
// Unicode codes, line ends, and sequences that arrive in pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <cstring>
#include "host/cp437.h"
#include "host/utf8.h"
#include "host/keys.h"

namespace {

std::vector<int> decode(const std::string& input, bool final = true) {
  key_decoder d;
  key_decoder_feed(d, input.data(), input.size());
  std::vector<int> keys;
  while (key_decoder_step(d, final))
    for (int k; (k = key_decoder_take(d)) >= 0;) keys.push_back(k);
  return keys;
}

using keys = std::vector<int>;

TEST(HostKeys, SequencesBecomeByteZeroAndTheScanCode) {
  struct {
    const char* input;
    keys expected;
  } cases[] = {
      {"\x1b[A", {0, 0x48}},    {"\x1b[B", {0, 0x50}},    {"\x1b[C", {0, 0x4D}},    {"\x1b[D", {0, 0x4B}},
      {"\x1bOA", {0, 0x48}},    {"\x1bOD", {0, 0x4B}},    {"\x1bOP", {0, 0x3B}},    {"\x1bOS", {0, 0x3E}},
      {"\x1b[11~", {0, 0x3B}},  {"\x1b[15~", {0, 0x3F}},  {"\x1b[17~", {0, 0x40}},  {"\x1b[21~", {0, 0x44}},
      {"\x1b[[A", {0, 0x3B}},   {"\x1b[[E", {0, 0x3F}},   {"\x1b[H", {0, 0x47}},    {"\x1b[F", {0, 0x4F}},
      {"\x1b[1~", {0, 0x47}},   {"\x1b[4~", {0, 0x4F}},   {"\x1b[7~", {0, 0x47}},   {"\x1b[8~", {0, 0x4F}},
      {"\x1bOH", {0, 0x47}},    {"\x1bOF", {0, 0x4F}},    {"\x1b[5~", {0, 0x49}},   {"\x1b[6~", {0, 0x51}},
      {"\x1b[3~", {0, 0x53}},   {"\x1b[1;5D", {0, 0x73}}, {"\x1b[1;5C", {0, 0x74}}, {"\x1bOd", {0, 0x73}},
      {"\x1bOc", {0, 0x74}},    {"\x1b[1;2A", {0, 0x48}}, {"\x1b[1;3D", {0, 0x4B}}, {"\x1b[2~", {}},
      {"\x1b[Z", {}},           {"\x1b[200~", {}},        {"\x1bOM", {13}},
      // F11 and F12; Alt+B and Alt+F as the word moves.
      {"\x1b[23~", {0, 0x85}},  {"\x1b[24~", {0, 0x86}},  {"\x1b" "b", {0, 0x73}},  {"\x1b" "f", {0, 0x74}},
      // Without a scrollback Shift+Page Up/Down are Page Up/Down.
      {"\x1b[5;2~", {0, 0x49}}, {"\x1b[6;2~", {0, 0x51}},
  };
  for (auto& c : cases) EXPECT_EQ(decode(c.input), c.expected) << testing::PrintToString(std::string(c.input));
}

TEST(HostKeys, PlainBytesLineEndsAndControlKeys) {
  EXPECT_EQ(decode("go n"), (keys{'g', 'o', ' ', 'n'}));
  EXPECT_EQ(decode("a\nb"), (keys{'a', 13, 'b'}));
  EXPECT_EQ(decode("a\rb"), (keys{'a', 13, 'b'}));
  EXPECT_EQ(decode("a\r\nb"), (keys{'a', 13, 'b'}));
  EXPECT_EQ(decode("\n\n"), (keys{13, 13}));
  EXPECT_EQ(decode("\r\r\n"), (keys{13, 13}));
  EXPECT_EQ(decode("\x08\x7f\x11"), (keys{8, 127, 17}));
  EXPECT_EQ(decode("\x1b"), (keys{27}));       // a lone Escape once no more can come
  EXPECT_EQ(decode("\x1bx"), (keys{27, 'x'}));  // Escape before an ordinary key
}

TEST(HostKeys, Utf8BecomesUnicodeCodes) {
  EXPECT_EQ(decode("ä"), (keys{0xE4}));
  EXPECT_EQ(decode("Straße"), (keys{'S', 't', 'r', 'a', 0xDF, 'e'}));
  EXPECT_EQ(decode("«»£€Ωж"), (keys{0xAB, 0xBB, 0xA3, 0x20AC, 0x3A9, 0x436}));
  EXPECT_EQ(decode("😀"), (keys{0x1F600}));
  // Broken bytes become U+FFFD, which no story's character set has; C1
  // control codes reach nobody.
  EXPECT_EQ(decode("\xff" "a\xc3"), (keys{0xFFFD, 'a', 0xFFFD}));
  EXPECT_EQ(decode("\xc3" "b"), (keys{0xFFFD, 'b'}));
  EXPECT_EQ(decode("\xc2\x85x"), (keys{'x'}));
}

TEST(HostKeys, WithoutUtf8InputEveryCharacterBeyondAsciiIsRefused) {
  key_decoder d;
  d.unicode = false;
  std::string bytes = "\xc3\xa9t\xe9";
  key_decoder_feed(d, bytes.data(), bytes.size());
  keys got;
  while (key_decoder_step(d, true))
    for (int k; (k = key_decoder_take(d)) >= 0;) got.push_back(k);
  EXPECT_EQ(got, (keys{0xFFFD, 't', 0xFFFD}));
}

TEST(HostKeys, PiecesWaitForTheRest) {
  key_decoder d;
  std::vector<int> got;
  auto feed = [&](const std::string& s, bool final) {
    key_decoder_feed(d, s.data(), s.size());
    while (key_decoder_step(d, final))
      for (int k; (k = key_decoder_take(d)) >= 0;) got.push_back(k);
  };
  feed("\x1b", false);
  EXPECT_TRUE(got.empty());
  feed("[1;", false);
  EXPECT_TRUE(got.empty());
  feed("5D", false);
  EXPECT_EQ(got, (keys{0, 0x73}));
  feed("\xc3", false);
  feed("\xb6\r", false);
  EXPECT_EQ(got, (keys{0, 0x73, 0xF6, 13}));
  feed("\n", false);  // the LF of that CR
  feed("\n", false);
  EXPECT_EQ(got, (keys{0, 0x73, 0xF6, 13, 13}));
}

// At the terminal Shift+Page Up/Down are keys of their own (Shift and
// Ctrl+Shift; Ctrl alone is Page Up/Down), and so are the terminal's own
// sequences for them (terminfo kPRV, kNXT), also when they arrive in
// pieces; other keys around them as before.
TEST(HostKeys, TheTerminalsShiftPageSequences) {
  struct {
    std::vector<std::string> pieces;
    keys expected;
  } cases[] = {
      {{"\x1b[5$"}, {0, scan_shift_page_up}},
      {{"\x1b[6$x"}, {0, scan_shift_page_down, 'x'}},
      {{"\x1b[", "5", "$"}, {0, scan_shift_page_up}},
      {{"a\x1b[5$\x1b[5~"}, {'a', 0, scan_shift_page_up, 0, 0x49}},
      {{"\x1b[A\x1b", "[6$"}, {0, 0x48, 0, scan_shift_page_down}},
      {{"\x1b[5;2~"}, {0, scan_shift_page_up}},
      {{"\x1b[6;2~"}, {0, scan_shift_page_down}},
      {{"\x1b[5;6~"}, {0, scan_shift_page_up}},
      {{"\x1b[5;5~\x1b[6;5~"}, {0, 0x49, 0, 0x51}},
  };
  for (auto& c : cases) {
    key_decoder d;
    d.shift_pages = true;
    d.shift_page_up = "\x1b[5$";
    d.shift_page_down = "\x1b[6$";
    keys got;
    for (const std::string& piece : c.pieces) {
      key_decoder_feed(d, piece.data(), piece.size());
      while (key_decoder_step(d, false))
        for (int k; (k = key_decoder_take(d)) >= 0;) got.push_back(k);
    }
    while (key_decoder_step(d, true))
      for (int k; (k = key_decoder_take(d)) >= 0;) got.push_back(k);
    EXPECT_EQ(got, c.expected) << testing::PrintToString(c.pieces);
  }
}

TEST(HostKeys, LinesForTheFileSelector) {
  key_decoder d;
  std::string line;
  key_decoder_feed(d, "a.sav\r\nb", 8);
  ASSERT_TRUE(key_decoder_take_line(d, false, line));
  EXPECT_EQ(line, "a.sav");
  EXPECT_FALSE(key_decoder_take_line(d, false, line));
  ASSERT_TRUE(key_decoder_take_line(d, true, line));
  EXPECT_EQ(line, "b");
  EXPECT_FALSE(key_decoder_take_line(d, true, line));
}

// A one-key request owes the line end right after its key (with whole_line,
// the rest of its line); the debt is paid from bytes that arrive later too,
// and an Enter owes nothing. Pieces of input are fed one after the other:
// the key of the request is the first key of the first piece.
TEST(HostKeys, AKeyRequestTakesItsLine) {
  struct {
    std::vector<std::string> pieces;
    bool whole_line;
    keys after;       // the keys decoded after the request's key
    std::string line;  // then the line the file selector would read ("-": none)
  } cases[] = {
      {{"y\nlook\n"}, false, {'l', 'o', 'o', 'k', 13}, "-"},
      {{"y\r\nlook\n"}, false, {'l', 'o', 'o', 'k', 13}, "-"},
      {{"y", "\r", "\nab"}, false, {'a', 'b'}, "-"},  // CR LF split over pieces
      {{"yz\n"}, false, {'z', 13}, "-"},                // no line end right after: nothing dropped
      {{"y", "z\n"}, false, {'z', 13}, "-"},
      {{"\n\n"}, false, {13}, "-"},                     // Enter owes nothing
      {{"\x1b[A\nx"}, false, {'x'}, "-"},               // a sequence is one key
      {{"yes\nno\n"}, true, {'n', 'o', 13}, "-"},
      {{"ye", "s\r\nno"}, true, {'n', 'o'}, "-"},
      {{"y\nname.sav\n"}, false, {}, "name.sav"},        // the file selector's line is not cut
      {{"yes\nname.sav\n"}, true, {}, "name.sav"},
  };
  for (auto& c : cases) {
    std::string label;
    for (const auto& p : c.pieces) label += testing::PrintToString(p) + " ";
    SCOPED_TRACE(label);
    key_decoder d;
    key_decoder_feed(d, c.pieces[0].data(), c.pieces[0].size());
    ASSERT_TRUE(key_decoder_step(d, false));
    int key = key_decoder_take(d);
    if (key == 0) key = key_decoder_take(d);  // the scan code of an extended key
    key_decoder_end_request(d, key, c.whole_line);
    keys got;
    std::string line = "-";
    for (std::size_t i = 0; i < c.pieces.size(); i++) {
      if (i > 0) key_decoder_feed(d, c.pieces[i].data(), c.pieces[i].size());
      if (c.line != "-") continue;
      while (key_decoder_step(d, i + 1 == c.pieces.size()))
        for (int k; (k = key_decoder_take(d)) >= 0;) got.push_back(k);
    }
    if (c.line != "-") key_decoder_take_line(d, true, line);
    EXPECT_EQ(got, c.after);
    EXPECT_EQ(line, c.line);
  }
}

TEST(HostKeys, CodePage437Glyphs) {
  EXPECT_EQ(cp437_to_unicode[0x84], U'ä');
  EXPECT_EQ(cp437_to_unicode[0xB3], U'│');
  EXPECT_EQ(cp437_to_unicode[0x18], U'↑');
  EXPECT_EQ(cp437_to_unicode[0xFF], U'\u00A0');
  EXPECT_EQ(cp437_to_unicode[0xC9], U'╔');
  EXPECT_EQ(cp437_to_unicode[0xE1], U'ß');
}

TEST(HostKeys, Utf8EncodesAndDecodes) {
  struct {
    char32_t code;
    const char* bytes;
  } cases[] = {{U'A', "A"}, {0xE9, "\xC3\xA9"}, {0x20AC, "\xE2\x82\xAC"}, {0x1F600, "\xF0\x9F\x98\x80"},
               {0xD800, "\xEF\xBF\xBD"}, {0x110000, "\xEF\xBF\xBD"}};
  for (const auto& c : cases) {
    char out[4];
    EXPECT_EQ(std::string(out, utf8_encode(c.code, out)), c.bytes) << static_cast<unsigned>(c.code);
    char32_t back;
    std::string bytes = c.bytes;
    EXPECT_EQ(utf8_decode(bytes.data(), bytes.size(), back), bytes.size());
    if (c.code <= 0x10FFFF && (c.code < 0xD800 || c.code > 0xDFFF)) {
      EXPECT_EQ(back, c.code);
    }
  }
  // Broken input: a stray continuation byte, an overlong form, a surrogate,
  // a sequence cut short by another byte, and one that has not ended yet.
  struct {
    const char* bytes;
    std::size_t length;
  } broken[] = {{"\x80", 1}, {"\xC0\xAF", 1}, {"\xED\xA0\x80", 3}, {"\xC3" "A", 1}};
  for (const auto& b : broken) {
    char32_t u = 0;
    EXPECT_EQ(utf8_decode(b.bytes, std::strlen(b.bytes), u), b.length) << b.bytes;
    EXPECT_EQ(u, 0xFFFDu);
  }
  char32_t u;
  EXPECT_EQ(utf8_decode("\xE2\x82", 2, u), 0u);
}

}  // namespace
