// Key decoding: terminal and VT100 sequences to PC scan codes, UTF-8 to code
// page 437, line ends, and sequences that arrive in pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/cp437.h"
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

TEST(HostKeys, Utf8BecomesCodePage437OrNothing) {
  EXPECT_EQ(decode("ä"), (keys{0x84}));
  EXPECT_EQ(decode("Straße"), (keys{'S', 't', 'r', 'a', 0xE1, 'e'}));
  EXPECT_EQ(decode("«»£"), (keys{0xAE, 0xAF, 0x9C}));
  EXPECT_EQ(decode("€x"), (keys{'x'}));             // not in the code page
  EXPECT_EQ(decode("\xff" "a\xc3"), (keys{'a'}));   // broken bytes are dropped
  EXPECT_EQ(decode("\xc3" "b"), (keys{'b'}));
  EXPECT_EQ(decode("😀"), (keys{}));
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
  EXPECT_EQ(got, (keys{0, 0x73, 0x94, 13}));
  feed("\n", false);  // the LF of that CR
  feed("\n", false);
  EXPECT_EQ(got, (keys{0, 0x73, 0x94, 13, 13}));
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
  for (int b = 1; b < 256; b++) EXPECT_EQ(unicode_to_cp437(cp437_to_unicode[b]), b) << b;
  EXPECT_EQ(unicode_to_cp437(U'€'), -1);
  char utf8[4];
  EXPECT_EQ(std::string(utf8, cp437_utf8(0, utf8)), " ");
  EXPECT_EQ(std::string(utf8, cp437_utf8(0xE1, utf8)), "ß");
  EXPECT_EQ(std::string(utf8, cp437_utf8(0xC9, utf8)), "╔");
}

}  // namespace
