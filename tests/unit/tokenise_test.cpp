// Encoding words, splitting lines, dictionary search and the parse buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "story/header.h"
#include "core/page_cache.h"
#include "text/tokenise.h"
#include "text/zstring.h"

namespace {

constexpr zword text_addr = 0x100;
constexpr zword parse_addr = 0x200;
constexpr zword dict_addr = 0x3000;  // in static memory, as stories place it
constexpr zword coded_addr = 0x1C0;

// A story memory of 16 KB whose dynamic part ends at 0x3000.
class StoryMemory {
 public:
  explicit StoryMemory(int version, zword dynamic_end = 0x3000) : bytes_(0x4000, 0) {
    resident_memory = bytes_.data();
    resident_size = static_cast<zword>(bytes_.size());
    static_memory_base = dynamic_end;
    story_version = static_cast<zbyte>(version);
    alphabet_addr = 0;
    dictionary_addr = dict_addr;
    fill_alphabet_table();
  }
  ~StoryMemory() {
    resident_memory = nullptr;
    resident_size = 0;
  }
  zbyte& operator[](std::size_t a) { return bytes_[a]; }
  zword word(std::size_t a) const { return zword((bytes_[a] << 8) | bytes_[a + 1]); }
  void set_word(std::size_t a, zword w) {
    bytes_[a] = zbyte(w >> 8);
    bytes_[a + 1] = zbyte(w);
  }

  // The typed line in the version's text-buffer layout.
  void put_text(const std::string& s, int max = 80) {
    bytes_[text_addr] = zbyte(max);
    if (story_version >= 5) {
      bytes_[text_addr + 1] = zbyte(s.size());
      std::memcpy(&bytes_[text_addr + 2], s.data(), s.size());
    } else {
      std::memcpy(&bytes_[text_addr + 1], s.data(), s.size());
      bytes_[text_addr + 1 + s.size()] = 0;
    }
  }

  // A dictionary at dict_addr with the given separators and words; sorted
  // (positive count) unless unsorted is set. Returns each word's entry
  // address, in the order the words were given.
  std::vector<zword> put_dictionary(const std::string& separators, std::vector<std::string> words,
                                    bool unsorted = false) {
    int entry_len = story_version <= 3 ? 7 : 9;
    std::size_t a = dict_addr;
    bytes_[a++] = zbyte(separators.size());
    for (char c : separators) bytes_[a++] = zbyte(c);
    bytes_[a++] = zbyte(entry_len);
    std::int16_t n = static_cast<std::int16_t>(words.size());
    set_word(a, zword(unsorted ? -n : n));
    a += 2;
    std::vector<std::pair<std::array<zword, 3>, std::string>> entries;
    for (auto& w : words) entries.push_back({encode(w), w});
    if (!unsorted) std::sort(entries.begin(), entries.end());
    std::vector<zword> result(words.size(), 0);
    for (auto& [enc, w] : entries) {
      for (int i = 0; i < (story_version <= 3 ? 2 : 3); i++) set_word(a + 2 * i, enc[i]);
      for (std::size_t k = 0; k < words.size(); k++)
        if (words[k] == w && result[k] == 0) {
          result[k] = zword(a);
          break;
        }
      a += entry_len;
    }
    return result;
  }

  static std::array<zword, 3> encode(const std::string& w) {
    std::array<zword, 3> r{};
    encode_zchars(static_cast<int>(w.size()), reinterpret_cast<const zbyte*>(w.data()), r.data());
    return r;
  }

  struct entry {
    zword addr;
    int length;
    int position;
  };
  std::vector<entry> parse_entries() const {
    std::vector<entry> e;
    for (int k = 0; k < bytes_[parse_addr + 1]; k++) {
      std::size_t a = parse_addr + 2 + 4 * k;
      e.push_back({word(a), bytes_[a + 2], bytes_[a + 3]});
    }
    return e;
  }

 private:
  std::vector<zbyte> bytes_;
};

struct EncodeCase {
  int version;
  std::string text;
  std::array<zword, 3> expected;
};

TEST(Encode, KnownEncodings) {
  const EncodeCase cases[] = {
      // a, then five pads; end bit on the second word up to version 3.
      {3, "a", {0x18A5, 0x94A5, 0x14A5}},
      // A capital takes a single shift to A1 (4) in versions 3 and later.
      {3, "A", {0x10C5, 0x94A5, 0x14A5}},
      {5, "a", {0x18A5, 0x14A5, 0x94A5}},
      // 12a3 in version 2: lock A2 (5), 1 (9), 2 (10), single shift to A0
      // (2), a (6), and 3 (11) with the lock still on A2.
      {2, "12a3", {0x152A, 0x88CB, 0x14A5}},
      // The same in version 1, whose A2 row has no newline: 1 is 8, 2 is 9, 3 is 10.
      {1, "12a3", {0x1509, 0x88CA, 0x14A5}},
      // A character outside the alphabets (ZSCII 155) takes the 10-bit
      // escape: A2 shift, 6, then 155 >> 5 = 4 and 155 & 31 = 27.
      {5, "\x9b", {0x14C4, 0x6CA5, 0x94A5}},
  };
  for (const auto& c : cases) {
    StoryMemory mem(c.version);
    EXPECT_EQ(StoryMemory::encode(c.text), c.expected) << "version " << c.version << " \"" << c.text << "\"";
  }
}

// A story's own alphabet table decides the encoding: a character standing
// in two rows is encoded from the later one, and the default table comes
// back when the next story has none.
TEST(Encode, StoryAlphabetTableLastMatchWins) {
  StoryMemory mem(5);
  const std::string rows = std::string("abcdefghijklmnopqrstuvwxyz") + "ABCDEFGHIJKLMNOPQRSTUVWXYZ" + " \n012a456789.,!?_#'\"/\\-:()";
  for (std::size_t i = 0; i < rows.size(); i++) mem[0x3800 + i] = static_cast<zbyte>(rows[i]);
  alphabet_addr = 0x3800;
  fill_alphabet_table();
  const EncodeCase cases[] = {
      // a stands in A0 and in A2 (column 5): shift to A2 (5), then 11.
      {5, "a", {0x1565, 0x14A5, 0x94A5}},
      {5, "b", {0x1CA5, 0x14A5, 0x94A5}},
      // 3 is in no row now: the 10-bit escape, 51 >> 5 = 1 and 51 & 31 = 19.
      {5, "3", {0x14C1, 0x4CA5, 0x94A5}},
  };
  for (const auto& c : cases) EXPECT_EQ(StoryMemory::encode(c.text), c.expected) << "\"" << c.text << "\"";
  alphabet_addr = 0;
  fill_alphabet_table();
  EXPECT_EQ(StoryMemory::encode("a"), (std::array<zword, 3>{0x18A5, 0x14A5, 0x94A5}));
}

TEST(Encode, LongWordsKeepOnlyTheirFirstZCharacters) {
  {
    // Up to version 3 only the first two words take part in comparisons.
    StoryMemory mem(3);
    auto first_two = [](const std::string& w) {
      auto e = StoryMemory::encode(w);
      return std::pair{e[0], e[1]};
    };
    EXPECT_EQ(first_two("lanterns"), first_two("lanter"));
    EXPECT_NE(first_two("lanterns"), first_two("lante"));
  }
  {
    StoryMemory mem(5);
    EXPECT_EQ(StoryMemory::encode("staircases"), StoryMemory::encode("staircase"));
    EXPECT_NE(StoryMemory::encode("staircase"), StoryMemory::encode("staircas"));
    // Each capital costs a shift: four capitals and the fifth one's shift fill
    // the nine z-characters.
    EXPECT_EQ(StoryMemory::encode("ABCDE"), StoryMemory::encode("ABCDZ"));
    EXPECT_NE(StoryMemory::encode("ABCDE"), StoryMemory::encode("ABCZE"));
  }
}

TEST(Tokenise, WordsSeparatorsAndPositions) {
  for (int version : {3, 5}) {
    StoryMemory mem(version);
    auto addr = mem.put_dictionary(".,\"", {"take", "lamp", "then", "north", ",", "."});
    mem.put_text("take lamp,then north.");
    mem[parse_addr] = 10;
    tokenise_line(text_addr, parse_addr, dict_addr, 0);
    auto e = mem.parse_entries();
    ASSERT_EQ(e.size(), 6u) << "version " << version;
    const int positions[] = {1, 6, 10, 11, 16, 21};
    const int lengths[] = {4, 4, 1, 4, 5, 1};
    const int words[] = {0, 1, 4, 2, 3, 5};
    int offset = version >= 5 ? 1 : 0;
    for (int k = 0; k < 6; k++) {
      EXPECT_EQ(e[k].position, positions[k] + offset) << "word " << k << " version " << version;
      EXPECT_EQ(e[k].length, lengths[k]) << "word " << k;
      EXPECT_EQ(e[k].addr, addr[words[k]]) << "word " << k;
    }
  }
}

TEST(Tokenise, QuestionMarkEndsAWordUnlessItIsASeparator) {
  StoryMemory mem(3);
  auto addr = mem.put_dictionary(",", {"what"});
  mem.put_text("what?");
  mem[parse_addr] = 10;
  tokenise_line(text_addr, parse_addr, dict_addr, 0);
  auto e = mem.parse_entries();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].addr, addr[0]);
  EXPECT_EQ(e[0].length, 4);
  EXPECT_EQ(e[0].position, 1);

  addr = mem.put_dictionary("?", {"what", "?"});
  tokenise_line(text_addr, parse_addr, dict_addr, 0);
  e = mem.parse_entries();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[1].addr, addr[1]);
  EXPECT_EQ(e[1].position, 5);
}

TEST(Tokenise, BlanksMakeNoWords) {
  StoryMemory mem(5);
  mem.put_dictionary("", {"go"});
  mem[parse_addr] = 10;
  mem.put_text("   go \t  north   ");
  tokenise_line(text_addr, parse_addr, dict_addr, 0);
  auto e = mem.parse_entries();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].position, 5);
  EXPECT_EQ(e[1].position, 11);
  EXPECT_EQ(e[1].addr, 0);  // north is not in the dictionary
  mem.put_text("      ");
  tokenise_line(text_addr, parse_addr, dict_addr, 0);
  EXPECT_EQ(mem[parse_addr + 1], 0);
}

TEST(Tokenise, LongWordsMatchOnTheirStartAndKeepTheirLength) {
  for (auto [version, word, typed] : {std::tuple{3, "lantern", "lanterns"}, {5, "staircase", "staircases"}}) {
    StoryMemory mem(version);
    auto addr = mem.put_dictionary("", {"lamp", word});
    mem.put_text(typed);
    mem[parse_addr] = 4;
    tokenise_line(text_addr, parse_addr, dict_addr, 0);
    auto e = mem.parse_entries();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].addr, addr[1]) << typed;
    EXPECT_EQ(e[0].length, static_cast<int>(std::strlen(typed)));
  }
}

TEST(Dictionary, EveryEntryOfSortedDictionariesIsFound) {
  const char* pool[] = {"apple", "bat",  "cat",   "dog",  "eel",   "fig",   "gnu",
                        "hat",   "ink",  "jam",   "kite", "lamp",  "moss",  "nut",
                        "oak",   "pear", "quill", "rope", "sword", "torch", "zzz"};
  for (int version : {3, 5}) {
    for (int n = 1; n <= 20; n++) {
      StoryMemory mem(version);
      std::vector<std::string> words(pool, pool + n);
      auto addr = mem.put_dictionary("", words);
      for (int k = 0; k < n; k++) {
        mem.put_text(words[k]);
        mem[parse_addr] = 2;
        tokenise_line(text_addr, parse_addr, dict_addr, 0);
        EXPECT_EQ(mem.word(parse_addr + 2), addr[k]) << words[k] << " of " << n << ", version " << version;
      }
      // A word that is not there: below, between and above the entries.
      for (const char* absent : {"aaa", "cow", "zzzz"}) {
        mem.put_text(absent);
        tokenise_line(text_addr, parse_addr, dict_addr, 0);
        EXPECT_EQ(mem.word(parse_addr + 2), 0) << absent << " in " << n;
      }
    }
  }
}

TEST(Dictionary, UnsortedIsSearchedInOrderAndEmptyFindsNothing) {
  StoryMemory mem(5);
  auto addr = mem.put_dictionary("", {"zebra", "look", "apple", "look"}, true);
  mem.put_text("look apple");
  mem[parse_addr] = 4;
  tokenise_line(text_addr, parse_addr, dict_addr, 0);
  auto e = mem.parse_entries();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].addr, addr[1]);  // the first of the two look entries
  EXPECT_LT(addr[1], addr[3]);
  EXPECT_EQ(e[1].addr, addr[2]);

  mem.put_dictionary("", {});
  tokenise_line(text_addr, parse_addr, dict_addr, 0);
  EXPECT_EQ(mem.word(parse_addr + 2), 0);
}

TEST(Tokenise, FlagLeavesTheAddressOfUnknownWordsAlone) {
  StoryMemory mem(5);
  auto addr = mem.put_dictionary("", {"take"});
  mem.put_text("take xyzzy");
  mem[parse_addr] = 4;
  mem.set_word(parse_addr + 2, 0x1111);
  mem.set_word(parse_addr + 6, 0xABCD);
  tokenise_line(text_addr, parse_addr, dict_addr, 1);
  auto e = mem.parse_entries();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].addr, addr[0]);
  EXPECT_EQ(e[1].addr, 0xABCD);
  EXPECT_EQ(e[1].length, 5);
  EXPECT_EQ(e[1].position, 7);
  // Without the flag the unknown word's address becomes 0.
  tokenise_line(text_addr, parse_addr, dict_addr, 0);
  EXPECT_EQ(mem.word(parse_addr + 6), 0);
}

TEST(Tokenise, TooManyWordsStoresOnlyTheMaximum) {
  StoryMemory mem(3);
  mem.put_dictionary("", {"go", "north", "now"});
  mem.put_text("go north now");
  mem[parse_addr] = 2;
  mem.set_word(parse_addr + 10, 0x5555);  // where a third entry would go
  tokenise_line(text_addr, parse_addr, dict_addr, 0);
  EXPECT_EQ(mem[parse_addr + 1], 2);
  auto e = mem.parse_entries();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[1].position, 4);
  EXPECT_EQ(mem.word(parse_addr + 10), 0x5555);
}

TEST(Tokenise, ManySeparatorsAreAllHonoured) {
  StoryMemory mem(5);
  // Twenty separators, more than a fixed list of 17 would hold.
  std::string seps = "!\"#$%&'()*+-/:;<=>@[";
  ASSERT_EQ(seps.size(), 20u);
  mem.put_dictionary(seps, {"a", "b"});
  mem.put_text("a@b[a");
  mem[parse_addr] = 10;
  tokenise_line(text_addr, parse_addr, dict_addr, 0);
  EXPECT_EQ(mem[parse_addr + 1], 5);
}

TEST(Tokenise, WritesStayInsideDynamicMemory) {
  // Dynamic memory ends 10 bytes after the parse buffer: room for its two
  // header bytes and two entries.
  StoryMemory mem(5, parse_addr + 10);
  mem.put_dictionary("", {"go"});
  mem.put_text("go go go go");
  mem[parse_addr] = 20;
  for (int a = parse_addr + 10; a < parse_addr + 40; a++) mem[a] = 0xEE;
  tokenise_line(text_addr, parse_addr, dict_addr, 0);
  EXPECT_EQ(mem[parse_addr + 1], 2);
  for (int a = parse_addr + 10; a < parse_addr + 40; a++) ASSERT_EQ(mem[a], 0xEE) << a;

  // encode_text: the six bytes are written in full inside, and never beyond.
  zbyte word[] = {'l', 'a', 'm', 'p'};
  std::memcpy(&mem[0x120], word, 4);
  const zword ops[4] = {0x11E, 4, 2, coded_addr};
  z_encode_text(ops, 4);
  auto enc = StoryMemory::encode("lamp");
  for (int i = 0; i < 3; i++) EXPECT_EQ(mem.word(coded_addr + 2 * i), enc[i]);
  const zword outside[4] = {0x11E, 4, 2, static_cast<zword>(parse_addr + 7)};
  z_encode_text(outside, 4);
  EXPECT_EQ(mem[parse_addr + 7], zbyte(enc[0] >> 8));
  EXPECT_EQ(mem[parse_addr + 9], zbyte(enc[1] >> 8));
  for (int a = parse_addr + 10; a < parse_addr + 13; a++) EXPECT_EQ(mem[a], 0xEE) << a;
}

TEST(Tokenise, OpcodeTakesTheStoryDictionaryWhenNoneIsGiven) {
  StoryMemory mem(5);
  auto addr = mem.put_dictionary("", {"look"});
  mem.put_text("look");
  mem[parse_addr] = 2;
  const zword two[2] = {text_addr, parse_addr};
  z_tokenise(two, 2);
  EXPECT_EQ(mem.word(parse_addr + 2), addr[0]);
  mem.set_word(parse_addr + 2, 0);
  const zword zero_dict[4] = {text_addr, parse_addr, 0, 0};
  z_tokenise(zero_dict, 4);
  EXPECT_EQ(mem.word(parse_addr + 2), addr[0]);
}

}  // namespace
