// Arithmetic, comparisons, shifts and the random generator, run as
// instructions through the dispatch loop.
#include <cstring>
#include <vector>

#include "core/arithmetic.h"
#include "core_machine_story.h"

using namespace machine_test;

namespace {

// Runs one variable-form instruction of 2OP/VAR number opnum with large
// constant operands, storing into global 16, and returns what was stored.
zword run_store(int version, int opnum, std::vector<int> operands, bool extended = false) {
  Story story(version);
  std::uint32_t at = code_at;
  if (extended) at = story.put(at, {0xBE, opnum});
  else at = story.put(at, {0xC0 | opnum});
  int types = 0xFF;
  for (size_t i = 0; i < operands.size(); i++) types &= ~(3 << (6 - 2 * i));
  at = story.put(at, {types});
  for (int v : operands) at = story.put(at, {(v >> 8) & 0xFF, v & 0xFF});
  story.put(at, {0x10, 0xBA});
  story.put_word(global_addr(16), 0xDEAD);
  story.load();
  story.run_from(code_at);
  return global(16);
}

// Runs one variable-form branch instruction and tells whether it branched.
bool run_branch(int opnum, std::vector<int> operands) {
  Story story(5);
  std::uint32_t at = story.put(code_at, {0xC0 | opnum});
  int types = 0xFF;
  for (size_t i = 0; i < operands.size(); i++) types &= ~(3 << (6 - 2 * i));
  at = story.put(at, {types});
  for (int v : operands) at = story.put(at, {(v >> 8) & 0xFF, v & 0xFF});
  // Taken: skip the quit and store 1 in global 16.
  story.put(at, {0xC3, 0xBA, 0x0D, 0x10, 0x01, 0xBA});
  story.load();
  story.run_from(code_at);
  return global(16) == 1;
}

struct StoreCase {
  int opnum;
  int a, b;
  int expected;
};

TEST(Arithmetic, SignedResultsWrapAt16Bits) {
  const StoreCase cases[] = {
      {20, 32767, 1, 0x8000},         // add
      {21, 0, 1, 0xFFFF},             // sub
      {22, 300, 300, 24464},          // mul keeps the low 16 bits
      {23, -7 & 0xFFFF, 2, -3 & 0xFFFF},   // div truncates toward zero
      {24, -7 & 0xFFFF, 2, -1 & 0xFFFF},   // mod has the dividend's sign
      {23, 7, -2 & 0xFFFF, -3 & 0xFFFF},
      {24, 7, -2 & 0xFFFF, 1},
      {23, 0x8000, 2, -16384 & 0xFFFF},
      {23, 0x8000, 0xFFFF, 0x8000},   // -32768 / -1 wraps
      {24, 0x8000, 0xFFFF, 0},
      {9, 0xF0F0, 0x3C3C, 0x3030},    // and
      {8, 0xF000, 0x000F, 0xF00F},    // or
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run_store(5, c.opnum, {c.a, c.b}), c.expected) << "opcode " << c.opnum << " " << c.a << " " << c.b;
  }
}

TEST(ArithmeticDeath, DivisionByZeroEndsThePlay) {
  for (int opnum : {23, 24})
    EXPECT_EXIT(run_store(5, opnum, {5, 0}), ::testing::ExitedWithCode(1), "Division by zero") << opnum;
}

TEST(Arithmetic, NotInBothItsPlaces) {
  // VAR 56 in any version.
  EXPECT_EQ(run_store(5, 0x38, {0x00FF}), 0xFF00);
  // 1OP 15 in version 3: not with a large constant.
  Story story(3);
  story.put(code_at, {0x8F, 0x12, 0x34, 0x10, 0xBA});
  story.load();
  story.run_from(code_at);
  EXPECT_EQ(global(16), 0xEDCB);
}

TEST(Arithmetic, ShiftsInsideAndOutsideFifteenPlaces) {
  const StoreCase cases[] = {
      {2, 0x8000, -1 & 0xFFFF, 0x4000},  // log_shift right brings in zeros
      {3, 0x8000, -1 & 0xFFFF, 0xC000},  // art_shift right copies the sign
      {2, 1, 15, 0x8000},
      {3, 0x0101, 4, 0x1010},
      {2, 0x1234, 0, 0x1234},
      // Beyond 15 places every bit has moved out.
      {2, 0xFFFF, 16, 0},
      {3, 0xFFFF, 200, 0},
      {2, 0x8000, -16 & 0xFFFF, 0},
      {3, 0x8000, -40 & 0xFFFF, 0xFFFF},
      {3, 0x7FFF, -16 & 0xFFFF, 0},
      {3, 0x8000, 0x8000, 0xFFFF},       // -32768 places
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run_store(5, c.opnum, {c.a, c.b}, true), c.expected) << "ext " << c.opnum << " " << c.a << " " << c.b;
  }
}

TEST(Arithmetic, ComparisonsAndTests) {
  EXPECT_TRUE(run_branch(1, {5, 3, 5}));       // je with a match in third place
  EXPECT_FALSE(run_branch(1, {5, 3, 4, 6}));
  EXPECT_FALSE(run_branch(1, {5}));            // je alone never branches
  EXPECT_TRUE(run_branch(2, {0xFFFF, 1}));     // jl is signed
  EXPECT_FALSE(run_branch(2, {1, 0xFFFF}));
  EXPECT_TRUE(run_branch(3, {1, 0x8000}));     // jg is signed
  EXPECT_TRUE(run_branch(7, {0x0F, 0x03}));    // test: all flag bits set
  EXPECT_FALSE(run_branch(7, {0x0F, 0x10}));
  EXPECT_TRUE(run_branch(7, {0, 0}));          // no flags always branches
}

TEST(Random, SeedOneSequence) {
  random_reseed(1);
  EXPECT_EQ(random_next(), 346);
  EXPECT_EQ(random_next(), 130);
  EXPECT_EQ(random_next(), 10982);
}

TEST(Random, ZeroReseedsFromTheClock) {
  // random 0 -> g16 stores 0 and leaves a seed nobody chose: not the one
  // random -1 set, and another one a moment later.
  std::uint32_t seeds[2];
  for (std::uint32_t& seed : seeds) {
    Story story(5);
    story.put(code_at, {0xE7, 0x3F, 0xFF, 0xFF, 0x10, 0xE7, 0x7F, 0x00, 0x10, 0xBA});
    story.put_word(global_addr(16), 0xAAAA);
    story.load();
    story.run_from(code_at);
    EXPECT_EQ(global(16), 0);
    seed = random_seed;
    EXPECT_NE(seed, 1u);
  }
  EXPECT_NE(seeds[0], seeds[1]);
}

TEST(Random, RangesNegativeZeroAndPositive) {
  // random -1, then random 32767 three times, random -1 and random 6.
  Story story(5);
  story.put(code_at, {
      0xE7, 0x3F, 0xFF, 0xFF, 0x10,   // random -1 -> g16 (reseeds, stores 0)
      0xE7, 0x3F, 0x7F, 0xFF, 0x11,   // random 32767 -> g17
      0xE7, 0x3F, 0x7F, 0xFF, 0x12,
      0xE7, 0x3F, 0x7F, 0xFF, 0x14,
      0xE7, 0x3F, 0xFF, 0xFF, 0x15,   // random -1 again
      0xE7, 0x7F, 0x06, 0x16,         // random 6 -> g22
      0xBA});
  story.load();
  story.run_from(code_at);
  EXPECT_EQ(global(16), 0);
  EXPECT_EQ(global(17), 347);
  EXPECT_EQ(global(18), 131);
  EXPECT_EQ(global(20), 10983);
  EXPECT_EQ(global(21), 0);
  EXPECT_EQ(global(22), 5);
  // -32768 reseeds with 32768, so the sequence is that of seed 32768.
  random_reseed(32768);
  zword expected = zword(random_next() % 100 + 1);
  Story again(5);
  again.put(code_at, {0xE7, 0x3F, 0x80, 0x00, 0x10, 0xE7, 0x7F, 100, 0x11, 0xBA});
  again.load();
  again.run_from(code_at);
  EXPECT_EQ(global(17), expected);
}

}  // namespace
