// read_line_input: the line's limit from the buffer and the screen, the two
// text-buffer layouts, text placed in the buffer beforehand, and a buffer at
// the edge of dynamic memory. Keys come through the keyboard's seam.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "gem/keyboard.h"
#include "gem/text_screen.h"
#include "startup/options.h"
#include "story/header.h"
#include "core/page_cache.h"
#include "text/input.h"
#include "text/zstring.h"

namespace {

std::deque<int> keys;
int bells = 0;
std::uint32_t now = 0;
// In the key script: no key for the next 50 ticks.
constexpr int pause = -100;
std::uint32_t due = 0;

int next_key() {
  if (keys.empty()) {
    // A line editor that does not end on Enter would ask for ever: stop.
    static int asked = 0;
    if (++asked > 1000) {
      std::fprintf(stderr, "the key script ran out\n");
      std::_Exit(3);
    }
    return 13;
  }
  int k = keys.front();
  keys.pop_front();
  return k;
}
bool key_ready() {
  if (!keys.empty() && keys.front() == pause) {
    keys.pop_front();
    due = now + 50;
  }
  if (!keys.empty() && now >= due) return true;
  now++;
  return false;
}
std::uint32_t ticks() { return now; }
void bell() { bells++; }

constexpr zword text_addr = 0x100;

class ReadLine : public ::testing::Test {
 protected:
  std::vector<zbyte> memory = std::vector<zbyte>(0x2000, 0);

  void SetUp() override {
    if (!screen_ready) {
      setenv("VELT_DISPLAY", "headless", 1);
      initialize_screen();
    }
    resident_memory = memory.data();
    resident_size = static_cast<zword>(memory.size());
    static_memory_base = 0x1000;
    key_source = {next_key, key_ready, ticks, bell};
    keys.clear();
    bells = 0;
    move_cursor(3, 1);
  }
  void TearDown() override {
    EXPECT_TRUE(keys.empty());
    key_source = key_source_hooks{};
    resident_memory = nullptr;
    resident_size = 0;
  }
  void type(const std::string& s) {
    for (unsigned char c : s) keys.push_back(c);
  }
  std::string v5_text(zword at = text_addr) const {
    return std::string(reinterpret_cast<const char*>(&memory[at + 2]), memory[at + 1]);
  }
  std::string v3_text(zword at = text_addr) const { return reinterpret_cast<const char*>(&memory[at + 1]); }
};

TEST_F(ReadLine, LimitComesFromTheBufferAndTheScreen) {
  story_version = 5;
  ASSERT_EQ(screen_cols, 80);
  ASSERT_EQ(right_margin, 1);
  // Byte 0 counts the characters in versions 5 and 8, and the characters
  // with their NUL in versions 1 to 4. The screen's 80 - 2 = 78 bytes give
  // 77 characters, whatever larger size the buffer claims.
  struct { int version, byte0; std::size_t typed, kept; } cases[] = {
      {5, 200, 100, 77}, {5, 78, 100, 77}, {5, 77, 100, 77}, {5, 10, 20, 10}, {5, 1, 5, 1}, {5, 0, 5, 0},
      {8, 10, 20, 10},   {3, 200, 100, 77}, {3, 10, 20, 9},  {3, 1, 5, 0},  {4, 10, 20, 9},
  };
  for (auto c : cases) {
    story_version = zbyte(c.version);
    memory[text_addr] = zbyte(c.byte0);
    memory[text_addr + 1] = 0;
    type(std::string(c.typed, 'a') + "\r");
    bells = 0;
    EXPECT_EQ(read_line_input(text_addr, 0, 0), 10);
    std::size_t kept = c.version >= 5 ? v5_text().size() : v3_text().size();
    EXPECT_EQ(kept, c.kept) << "version " << c.version << ", byte 0 = " << c.byte0;
    EXPECT_EQ(bells, static_cast<int>(c.typed - c.kept));
  }
}

TEST_F(ReadLine, LayoutsOfTheTwoVersionGroups) {
  story_version = 3;
  memory[text_addr] = 40;
  std::memset(&memory[text_addr + 1], 'x', 40);
  type("Open Door\r");
  EXPECT_EQ(read_line_input(text_addr, 0, 0), 10);
  EXPECT_EQ(v3_text(), "Open Door");  // NUL-terminated; read lower-cases it later

  story_version = 5;
  memory[text_addr + 1] = 0;
  type("north\r");
  EXPECT_EQ(read_line_input(text_addr, 0, 0), 10);
  EXPECT_EQ(memory[text_addr + 1], 5);
  EXPECT_EQ(v5_text(), "north");
}

TEST_F(ReadLine, TextAlreadyInTheBufferStaysAndIsPartOfTheLine) {
  story_version = 5;
  memory[text_addr] = 40;
  memory[text_addr + 1] = 3;
  std::memcpy(&memory[text_addr + 2], "GO ", 3);
  // Backspace cannot remove it.
  type("\b\b\b\bNorth\r");
  EXPECT_EQ(read_line_input(text_addr, 0, 0), 10);
  EXPECT_EQ(v5_text(), "GO North");

  // More text than the line may hold is cut to its limit.
  memory[text_addr] = 5;
  memory[text_addr + 1] = 30;
  type("xyz\r");
  EXPECT_EQ(read_line_input(text_addr, 0, 0), 10);
  EXPECT_EQ(v5_text(), "GO No");
}

TEST_F(ReadLine, TimeOutWithoutRoutineGoesOnWithTheTypedText) {
  story_version = 5;
  memory[text_addr] = 40;
  memory[text_addr + 1] = 0;
  // Time-outs of one tick expire again and again in the pauses; with no
  // routine the line goes on each time, keeping what was typed. F2, which
  // the story lists as a terminating character, ends it.
  memory[0x2E] = 0x00;
  memory[0x2F] = 0x80;
  memory[0x80] = 134;
  memory[0x81] = 0;
  now = 0;
  type("a");
  keys.push_back(pause);
  type("b");
  keys.push_back(pause);
  keys.push_back(0);
  keys.push_back(0x3C);
  EXPECT_EQ(read_line_input(text_addr, 1, 0), 134);
  EXPECT_EQ(v5_text(), "ab");
  EXPECT_GE(now, 100u);
  memory[0x2F] = 0;
}

TEST_F(ReadLine, FunctionKeysEndTheLineOnlyWhenTheStoryListsThem) {
  // The terminating-characters table at 0x80; each case types "go", one key
  // (F1 133, F12 144, Up 129, Home 152, End 146, Delete 150, Page Up 154,
  // Page Down 148) and then Enter if that key did not end the line.
  const std::vector<int> F1 = {0, 0x3B}, UP = {0, 0x48}, HOME = {0, 0x47}, END = {0, 0x4F}, DEL = {0, 0x53},
                         PGUP = {0, 0x49}, PGDN = {0, 0x51};
  struct Case {
    int version;
    std::vector<int> table;  // without its 0
    std::vector<int> key;
    int ends;                // the terminator, or 10 for the Enter after it
    const char* line;
  } cases[] = {
      {5, {133}, F1, 133, "go"},
      {8, {255}, F1, 133, "go"},
      {5, {255}, UP, 129, "go"},
      {5, {}, F1, 10, "go"},           // not listed: ignored
      {5, {134}, F1, 10, "go"},
      {5, {129}, UP, 129, "go"},
      {5, {130}, UP, 10, "go"},        // Up does its job: recall of the newest line, "go"
      {4, {133}, F1, 10, "go"},        // versions 1 to 4 never end on one
      {3, {255}, F1, 10, "go"},
      {5, {255}, HOME, 10, "xgo"},     // editing keys edit, whatever the table says
      {5, {152}, HOME, 10, "xgo"},
      {5, {255}, END, 10, "gox"},
      {5, {150}, DEL, 10, "go"},
      {5, {255}, PGUP, 10, "gox"},
      {5, {148}, PGDN, 10, "x"},
      {5, {13, 10, 65, 200, 133}, F1, 133, "go"},  // codes that are no function keys are passed over
  };
  history_used = 0;
  history_free = static_cast<std::int16_t>(history_size - 1);
  history_deselect();
  for (const Case& c : cases) {
    story_version = zbyte(c.version);
    memory[0x2E] = 0x00;
    memory[0x2F] = 0x80;
    std::size_t i = 0;
    for (; i < c.table.size(); i++) memory[0x80 + i] = zbyte(c.table[i]);
    memory[0x80 + i] = 0;
    memory[text_addr] = 40;
    memory[text_addr + 1] = 0;
    history_add(reinterpret_cast<const zbyte*>("go"), 2);
    type("go");
    keys.insert(keys.end(), c.key.begin(), c.key.end());
    if (c.ends == 10) {
      if (c.key == HOME || c.key == END || c.key == PGUP || c.key == PGDN) type("x");
      type("\r");
    }
    int got = read_line_input(text_addr, 0, 0);
    std::string label = "version " + std::to_string(c.version) + ", key " + std::to_string(c.key.back());
    EXPECT_EQ(got, c.ends) << label;
    EXPECT_EQ(c.version >= 5 ? v5_text() : v3_text(), c.line) << label;
    move_cursor(3, 1);
  }
  memory[0x2F] = 0;
}

TEST_F(ReadLine, BufferAtTheEndOfDynamicMemory) {
  // The buffer claims 50 bytes but dynamic memory ends 8 bytes after its
  // start: the characters (from byte 2) get 6 bytes.
  story_version = 5;
  zword at = static_cast<zword>(static_memory_base - 8);
  memory[at] = 50;
  memory[at + 1] = 0;
  for (int i = 0; i < 40; i++) memory[static_memory_base + i] = 0xEE;
  type("abcdefghij\r");
  EXPECT_EQ(read_line_input(at, 0, 0), 10);
  EXPECT_EQ(v5_text(at), "abcdef");
  for (int i = 0; i < 40; i++) ASSERT_EQ(memory[static_memory_base + i], 0xEE) << i;

  // Versions 1 to 4: characters and their NUL in the 7 bytes from byte 1.
  story_version = 3;
  type("abcdefghij\r");
  EXPECT_EQ(read_line_input(at, 0, 0), 10);
  EXPECT_EQ(v3_text(at), "abcdef");
  for (int i = 0; i < 40; i++) ASSERT_EQ(memory[static_memory_base + i], 0xEE) << i;

  // A buffer wholly outside takes nothing and writes nothing.
  type("abc\r");
  EXPECT_EQ(read_line_input(static_cast<zword>(static_memory_base + 4), 0, 0), 10);
  for (int i = 0; i < 40; i++) ASSERT_EQ(memory[static_memory_base + i], 0xEE) << i;
}

}  // namespace
