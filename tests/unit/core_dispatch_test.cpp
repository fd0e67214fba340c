// Decoding of every form, operand types and counts, the version-dependent
// opcodes, and the illegal instructions.
#include "core/variables.h"
#include "core_machine_story.h"

using namespace machine_test;

namespace {

constexpr std::uint32_t routine = 0x1100;  // packed 0x0440 in version 5

TEST(Dispatch, ExtendedFormInVersion5) {
  Story story(5);
  story.put(code_at, {0xBE, 0x02, 0x5F, 0x01, 0x04, 0x10,   // log_shift 1 4 -> g16
                      0xBE, 0x03, 0x0F, 0x80, 0x00, 0xFF, 0xFE, 0x11,  // art_shift 0x8000 -2
                      0xBA});
  story.load();
  story.run_from(code_at);
  EXPECT_EQ(global(16), 16);
  EXPECT_EQ(global(17), 0xE000);
}

TEST(Dispatch, TypeBytesEndAtTheFirstOmittedPair) {
  Story story(5);
  story.put(code_at, {0xE8, 0x3F, 0x12, 0x34,   // push 0x1234: one large constant
                      0xE8, 0xCC,               // push with no operand; the pairs after 11 are ignored
                      0xE8, 0x7F, 0x05,         // push 5
                      0xBA});
  story.load();
  story.run_from(code_at);
  ASSERT_EQ(sp, 1021);
  EXPECT_EQ(eval_stack[1023], 0x1234);
  EXPECT_EQ(eval_stack[1022], 0);  // a missing operand reads as 0
  EXPECT_EQ(eval_stack[1021], 5);
}

TEST(Dispatch, DoubleVariableCallsTakeEightOperands) {
  Story story(5);
  std::uint32_t at = story.put(code_at, {0xEC, 0x00, 0x00, 0x04, 0x40});  // call_vs2, type word 0
  for (int i = 1; i <= 7; i++) at = story.put(at, {0x00, 10 * i});
  at = story.put(at, {0x10});
  at = story.put(at, {0xFA, 0x00, 0x00, 0x04, 0x40});  // call_vn2 with the same operands
  for (int i = 1; i <= 7; i++) at = story.put(at, {0x00, 10 * i});
  story.put(at, {0xBA});
  story.put(routine, {0x07,
                      0xFF, 0x7F, 0x07, 0x40,   // check_arg_count 7 ?~rfalse
                      0x95, 0x11,               // inc g17
                      0xAB, 0x07});             // ret L7
  story.load();
  story.run_from(code_at);
  EXPECT_EQ(global(16), 70);
  EXPECT_EQ(global(17), 2);
}

TEST(Dispatch, VersionDependentZeroAndOneOperandOpcodes) {
  {
    Story story(4);  // 0OP 9 is pop
    story.put(code_at, {0xE8, 0x7F, 0x01, 0xE8, 0x7F, 0x02, 0xB9, 0xBA});
    story.load();
    story.run_from(code_at);
    EXPECT_EQ(sp, 1023);
    EXPECT_EQ(eval_stack[1023], 1);
  }
  {
    Story story(5);  // 0OP 9 is catch; 1OP 15 is call_1n
    story.put(code_at, {0xB9, 0x10,           // catch -> g16
                        0x8F, 0x04, 0x40,     // call_1n routine
                        0xBF, 0xC3, 0xBA,     // branch always, over the quit
                        0x95, 0x12,           // inc g18
                        0xB4, 0xBA});         // nop, quit
    story.put(routine, {0x00, 0x0D, 0x11, 0x07, 0xB0});  // store g17 7; rtrue
    story.put_word(global_addr(16), 0xAAAA);
    story.load();
    story.run_from(code_at);
    EXPECT_EQ(global(16), 0);
    EXPECT_EQ(global(17), 7);
    EXPECT_EQ(global(18), 1);
  }
}

TEST(Dispatch, ExtendedOpcodesFrom29OnArePassedOverWithTheirOperands) {
  // EXT n with a large and a small constant, then store 7 into global 16
  // and quit: the store runs, so the operands were read and nothing else.
  for (int number : {29, 64 + 2, 128, 255}) {
    Story story(5);
    story.put(code_at, {0xBE, number, 0x1F, 0x12, 0x34, 0x56, 0x0D, 0x10, 0x07, 0xBA});
    story.put_word(global_addr(16), 0);
    story.load();
    story.run_from(code_at);
    EXPECT_EQ(global(16), 7) << "EXT " << number;
  }
}

TEST(DispatchDeath, IllegalInstructions) {
  struct Case {
    int version;
    std::initializer_list<int> code;
    const char* message;
  };
  const Case cases[] = {
      {4, {0xBE}, "interpret\\(\\): Illegal zero operand instruction\nPC = 0x00001001"},
      {3, {0xBE}, "interpret\\(\\): Illegal zero operand instruction"},
      {5, {0xC0, 0xFF}, "interpret\\(\\): Illegal 2 or more operand instruction\nPC = 0x00001002"},
      {3, {0xF0, 0xFF}, "interpret\\(\\): Illegal 2 or more operand instruction"},  // get_cursor is 4+
      {5, {0x1D, 0x01, 0x02}, "interpret\\(\\): Illegal 2 or more operand instruction\nPC = 0x00001003"},
      {5, {0xDF, 0xFF}, "interpret\\(\\): Illegal 2 or more operand instruction"},
      {5, {0xBE, 0x05, 0xFF}, "interpret\\(\\): Illegal extended operand instruction\nPC = 0x00001003"},
      {8, {0xBE, 0x0E, 0xFF}, "interpret\\(\\): Illegal extended operand instruction"},
  };
  for (const auto& c : cases) {
    Story story(c.version);
    story.put(code_at, c.code);
    story.load();
    EXPECT_EXIT(story.run_from(code_at), ::testing::ExitedWithCode(1), c.message) << c.message;
  }
}

}  // namespace
