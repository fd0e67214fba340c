// Operands, variables, the stack top, stores and branches.
#include "core/variables.h"
#include "core_machine_story.h"

using namespace machine_test;

namespace {

// A version 5 routine at 0x1100 has the packed address 0x0440.
constexpr std::uint32_t routine = 0x1100;

TEST(Variables, StackTopOperandsStoresAndPulls) {
  Story story(5);
  story.put(code_at, {
      0xE8, 0x7F, 0x07,   // push 7
      0xE8, 0x7F, 0x05,   // push 5
      0xE9, 0x7F, 0x00,   // pull [0]: pops 5, which replaces the new top (7)
      0xE8, 0x7F, 0x09,   // push 9
      0x9E, 0x00, 0x00,   // load [0] -> sp: duplicates the top
      0x0D, 0x00, 0x03,   // store [0] 3: replaces the top, depth unchanged
      0x74, 0x00, 0x00, 0x10,  // add sp sp -> g16: pops 3 and 9
      0xBA});
  story.load();
  story.run_from(code_at);
  EXPECT_EQ(global(16), 12);
  ASSERT_EQ(sp, 1023);
  EXPECT_EQ(eval_stack[1023], 5);
}

TEST(Variables, OperandsAreFetchedLeftToRight) {
  Story story(5);
  story.put(code_at, {0xE8, 0x7F, 10, 0xE8, 0x7F, 3,   // push 10, push 3
                      0x75, 0x00, 0x00, 0x10,          // sub sp sp -> g16: 3 - 10
                      0xBA});
  story.load();
  story.run_from(code_at);
  EXPECT_EQ(global(16), zword(-7));
  EXPECT_EQ(sp, 1024);
}

// The loop's own reads and writes of a global find it where the routines'
// get_variable and set_variable do, at the table's first, last and middle
// words, touching no neighbour.
TEST(Variables, TheLoopsGlobalsAreTheRoutinesGlobals) {
  for (int n : {16, 17, 100, 254, 255}) {
    Story story(5);
    story.put(code_at, {0x54, zbyte(n), 0x01, 0x00,  // add gn 1 -> sp
                        0x0D, zbyte(n), 0x34,        // store gn 0x34
                        0x95, zbyte(n),              // inc gn
                        0x54, zbyte(n), 0x01, 0x00,  // add gn 1 -> sp
                        0xBA});
    story.load();
    set_variable(unsigned(n), 0x0102);
    story.run_from(code_at);
    EXPECT_EQ(get_variable(unsigned(n)), 0x35) << n;
    EXPECT_EQ(global(n), 0x35) << n;
    ASSERT_EQ(sp, 1022) << n;
    EXPECT_EQ(eval_stack[1023], 0x0103) << n;
    EXPECT_EQ(eval_stack[1022], 0x36) << n;
    for (int other : {n - 1, n + 1}) {
      if (other >= 16 && other <= 255) {
        EXPECT_EQ(global(other), 0) << n << " " << other;
      }
    }
  }
}

TEST(Variables, IncrementsWrapAndCompareSigned) {
  Story story(5);
  story.put(code_at, {
      0x95, 0x10,                                  // inc g16 (0xFFFF)
      0xE0, 0x0F, 0x04, 0x40, 0x7F, 0xFF, 0x11,    // call_vs routine 32767 -> g17
      0x96, 0x12,                                  // dec g18 (0)
      0xBA});
  // inc_chk L1 0 ?rtrue ; ret L1
  story.put(routine, {0x01, 0x05, 0x01, 0x00, 0xC1, 0xAB, 0x01});
  story.put_word(global_addr(16), 0xFFFF);
  story.load();
  story.run_from(code_at);
  EXPECT_EQ(global(16), 0);
  EXPECT_EQ(global(17), 0x8000);  // -32768 is not above 0: no branch
  EXPECT_EQ(global(18), 0xFFFF);
}

TEST(Branches, OffsetsZeroAndOneReturnFromTheRoutine) {
  struct Case {
    int condition_operand;  // jz of this constant
    int branch_byte;
    zword result;
  };
  const Case cases[] = {
      {0, 0xC0, 0},  // on true, offset 0: return false
      {1, 0x40, 0},  // on false, offset 0: return false
      {0, 0xC1, 1},  // on true, offset 1: return true
      {1, 0x41, 1},
      {1, 0xC1, 99},  // not taken: falls through to ret 99
  };
  for (const auto& c : cases) {
    Story story(5);
    story.put(code_at, {0xE0, 0x3F, 0x04, 0x40, 0x10, 0xBA});
    story.put(routine, {0x00, 0x90, c.condition_operand, c.branch_byte, 0x9B, 99});
    story.load();
    story.run_from(code_at);
    EXPECT_EQ(global(16), c.result) << std::hex << c.branch_byte;
    EXPECT_EQ(frame_count, 0);
  }
}

TEST(Branches, LongAndNegativeOffsets) {
  Story story(5);
  story.put(0x1200, {0x81, 0x00});  // on true, offset 256
  story.put(0x1300, {0x3F, 0xFE});  // on false, offset -2
  story.put(0x1400, {0x1F, 0xFF});  // on false, offset 0x1FFF = 8191
  story.put(0x3000, {0x20, 0x00});  // on false, offset 0x2000 = -8192
  story.load();
  pc = 0x1200;
  take_branch(1);
  EXPECT_EQ(pc, 0x1202u + 254);
  pc = 0x1300;
  take_branch(0);
  EXPECT_EQ(pc, 0x1302u - 4);
  pc = 0x1400;
  take_branch(0);
  EXPECT_EQ(pc, 0x1402u + 8191 - 2);
  pc = 0x3000;
  take_branch(0);
  EXPECT_EQ(pc, 0x3002u - 8192 - 2);
  // A branch not taken still reads both bytes of a long branch.
  pc = 0x1200;
  take_branch(0);
  EXPECT_EQ(pc, 0x1202u);
}

TEST(VariablesDeath, StackEndsAndVariableNumbersStayInside) {
  {
    Story story(3);
    story.put(code_at, {0xB9, 0xBA});  // pop on an empty stack
    story.load();
    EXPECT_EXIT(story.run_from(code_at), ::testing::ExitedWithCode(1), "pop_stack\\(\\): Stack underflow");
  }
  {
    Story story(5);
    story.put(code_at, {0xE8, 0x7F, 0x01, 0x8C, 0xFF, 0xFC});  // push 1; jump back, for ever
    story.load();
    EXPECT_EXIT(story.run_from(code_at), ::testing::ExitedWithCode(1), "push_stack\\(\\): Stack overflow");
  }
  {
    Story story(5);
    story.put(code_at, {0xE9, 0x7F, 0x00, 0xBA});  // pull [0] with one word: no top is left
    story.load();
    push_stack(4);
    EXPECT_EXIT(story.run_from(code_at), ::testing::ExitedWithCode(1), "Stack underflow");
  }
  {
    Story story(5);
    story.put(code_at, {0xCD, 0x1F, 0x01, 0x2C, 0x01, 0xBA});  // store 300 1
    story.load();
    EXPECT_EXIT(story.run_from(code_at), ::testing::ExitedWithCode(1),
                "z_store\\(\\): Variable number out of range");
  }
  {
    Story story(5);
    story.load();
    fp = 5;  // local 15 would be index -9
    EXPECT_EXIT(get_variable(15), ::testing::ExitedWithCode(1), "Local variable lies outside the stack");
    EXPECT_EXIT(set_variable(7, 1), ::testing::ExitedWithCode(1), "Local variable lies outside the stack");
    fp = 1023;
  }
  {
    Story story(5);
    story.put_word(12, 0x0F00);  // globals running past the resident area at 0x1000
    story.load();
    EXPECT_EQ(get_variable(16 + 127), 0);
    EXPECT_EXIT(get_variable(16 + 128), ::testing::ExitedWithCode(1), "Global variable lies outside of data area");
    EXPECT_EXIT(set_variable(255, 1), ::testing::ExitedWithCode(1), "Global variable lies outside of data area");
  }
}

}  // namespace
