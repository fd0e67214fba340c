// Abbreviations that fuzzing turned against the decoder: an abbreviation
// string that uses abbreviations itself, many times over, once made a single
// print multiply its text with every level of nesting (minutes for a string
// of a few hundred bytes). Abbreviations inside an abbreviation string are
// not expanded.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "story/header.h"
#include "text/zstring.h"
#include "text_output_story_memory.h"

using text_output_test::capture;
using text_output_test::StoryMemory;

namespace {

constexpr zword text_at = 0x2000;
constexpr zword abbreviation_at = 0x3000;  // word address 0x1800

std::string decode_at(StoryMemory& m, zword at) {
  std::uint32_t addr = at;
  return capture(m, [&] { decode_zstring(addr); });
}

TEST(RegressZstring, AbbreviationInsideAnAbbreviationIsNotExpanded) {
  for (int version : {2, 3, 5}) {
    SCOPED_TRACE(version);
    StoryMemory m(version);
    // Abbreviation 0 of the first set: "b", abbreviation 1, "c". Abbreviation
    // 1: "x". In version 2 only z-character 1 names an abbreviation set.
    m.put_zchars(abbreviation_at, {7, 1, 1, 8});
    m.put_zchars(abbreviation_at + 0x10, {29});
    m.set_word(abbreviations_addr, abbreviation_at / 2);
    m.set_word(abbreviations_addr + 2, (abbreviation_at + 0x10) / 2);
    m.put_zchars(text_at, {6, 1, 0, 9});
    EXPECT_EQ(decode_at(m, text_at), "abcd");
    m.put_zchars(text_at, {1, 1, 1, 0});
    EXPECT_EQ(decode_at(m, text_at), "xbc");
  }
}

TEST(RegressZstring, SelfReferringAbbreviationsStayLinear) {
  // The shape of the fuzzer's input: an abbreviation string of k letters,
  // each followed by a reference to itself, printed m times by one string.
  // Every expansion prints its k letters once: m * k letters in all.
  StoryMemory m(3);
  constexpr int k = 40, times = 40;
  std::vector<int> abbreviation, text;
  for (int i = 0; i < k; i++) abbreviation.insert(abbreviation.end(), {6, 1, 0});
  for (int i = 0; i < times; i++) text.insert(text.end(), {1, 0});
  m.put_zchars(abbreviation_at, abbreviation);
  m.set_word(abbreviations_addr, abbreviation_at / 2);
  m.put_zchars(text_at, text);
  auto start = std::chrono::steady_clock::now();
  std::string out = decode_at(m, text_at);
  auto spent = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(out, std::string(k * times, 'a'));
  EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(spent).count(), 2);
}

}  // namespace
