// Routine calls and returns, the frame layout, catch and throw, interrupt
// routines, and the fatal ends of the stack.
#include "core/calls.h"
#include "core/variables.h"
#include "core_machine_story.h"

using namespace machine_test;

namespace {

// Routines go to 0x1100: packed 0x0880 in version 3, 0x0440 in version 5.
constexpr std::uint32_t routine = 0x1100;

TEST(Calls, CallToAddressZeroStoresZeroAndMakesNoFrame) {
  Story story(5);
  story.put(code_at, {0xE0, 0x3F, 0x00, 0x00, 0x10,   // call_vs 0 -> g16
                      0xF9, 0x3F, 0x00, 0x00,         // call_vn 0
                      0xBA});
  story.put_word(global_addr(16), 0x5555);
  story.load();
  story.run_from(code_at);
  EXPECT_EQ(global(16), 0);
  EXPECT_EQ(sp, 1024);
  EXPECT_EQ(frame_count, 0);
}

TEST(Calls, Version3LocalsTakeArgumentsThenHeaderDefaults) {
  Story story(3);
  story.put(code_at, {0xE0, 0x1F, 0x08, 0x80, 42, 0x10, 0xBA});  // call routine 42 -> g16
  story.put(routine, {0x03, 0x11, 0x11, 0x22, 0x22, 0x33, 0x33,   // 3 locals and their defaults
                      0x2D, 0x11, 0x02,                           // store g17 L2
                      0x2D, 0x12, 0x03,                           // store g18 L3
                      0xAB, 0x01});                               // ret L1
  story.load();
  story.run_from(code_at);
  EXPECT_EQ(global(16), 42);
  EXPECT_EQ(global(17), 0x2222);
  EXPECT_EQ(global(18), 0x3333);
}

TEST(Calls, Version5ArgumentsBeyondLocalsAreDroppedButCounted) {
  Story story(5);
  story.put(code_at, {0xE0, 0x15, 0x04, 0x40, 10, 20, 30, 0x10, 0xBA});  // call_vs routine 10 20 30 -> g16
  story.put(routine, {0x02,
                      0xFF, 0x7F, 0x04, 0xC1,   // check_arg_count 4 ?rtrue
                      0xFF, 0x7F, 0x03, 0x40,   // check_arg_count 3 ?~rfalse
                      0x74, 0x01, 0x02, 0x00,   // add L1 L2 -> sp
                      0xB8});                   // ret_popped
  story.load();
  story.run_from(code_at);
  EXPECT_EQ(global(16), 30);
}

TEST(Calls, FrameLayoutAndReturn) {
  Story story(5);
  story.put(code_at, {0xE0, 0x1F, 0x04, 0x40, 0x05, 0x10, 0xBA});  // call_vs routine 5 -> g16
  story.put(routine, {0x01, 0xBA});                                // one local; quit inside
  story.load();
  story.run_from(code_at);
  // The return address is that of the call's store byte, 0x1005.
  EXPECT_EQ(eval_stack[1023], 0x1005 / 512);
  EXPECT_EQ(eval_stack[1022], 0x1005 % 512);
  EXPECT_EQ(eval_stack[1021], 1023);
  EXPECT_EQ(eval_stack[1020], 0x0101);  // 1 argument, 1 local, call type store
  EXPECT_EQ(fp, 1019);
  EXPECT_EQ(eval_stack[1019], 5);
  EXPECT_EQ(sp, 1019);
  EXPECT_EQ(frame_count, 1);
  leave_routine(77);
  EXPECT_EQ(sp, 1024);
  EXPECT_EQ(fp, 1023);
  EXPECT_EQ(frame_count, 0);
  EXPECT_EQ(pc, 0x1006u);
  EXPECT_EQ(global(16), 77);
}

TEST(Calls, CatchAndThrowAcrossFrames) {
  // R(n, f): at depth 3 catch into f (and g17); at depth 6 throw 55 to f;
  // otherwise return R(n + 1, f).
  Story story(5);
  story.put(code_at, {0xE0, 0x17, 0x04, 0x40, 0x01, 0x00, 0x10, 0xBA});  // call_vs R 1 0 -> g16
  story.put(routine, {0x02,
                      0x41, 0x01, 0x03, 0x47,                    // je L1 3 ?~(skip 5 bytes)
                      0xB9, 0x02,                                // catch -> L2
                      0x2D, 0x11, 0x02,                          // store g17 L2
                      0x41, 0x01, 0x06, 0x45,                    // je L1 6 ?~(skip 3 bytes)
                      0x3C, 0x37, 0x02,                          // throw 55 L2
                      0x54, 0x01, 0x01, 0x00,                    // add L1 1 -> sp
                      0xE0, 0x2B, 0x04, 0x40, 0x00, 0x02, 0x00,  // call_vs R sp L2 -> sp
                      0xB8});                                    // ret_popped
  story.load();
  story.run_from(code_at);
  EXPECT_EQ(global(17), 3);
  EXPECT_EQ(global(16), 55);
  EXPECT_EQ(frame_count, 0);
  EXPECT_EQ(sp, 1024);
}

TEST(Calls, CheckArgCountInTheMainRoutineSeesNoArguments) {
  Story story(5);
  story.put(code_at, {0xFF, 0x7F, 0x00, 0xC3, 0xBA, 0x95, 0x10,  // check_arg_count 0 ?(inc g16)
                      0xFF, 0x7F, 0x01, 0xC3, 0xBA, 0x95, 0x11,  // check_arg_count 1 ?(inc g17)
                      0xBA});
  story.load();
  story.run_from(code_at);
  EXPECT_EQ(global(16), 1);
  EXPECT_EQ(global(17), 0);
}

TEST(Calls, InterruptRoutinesRunInANestedLoop) {
  Story story(5);
  story.put(routine, {0x00, 0x9B, 0x07});  // ret 7
  story.put(0x1200, {0x00, 0xBA});         // quit
  story.load();
  pc = 0x1234;
  zword operands[1] = {0x0440};
  EXPECT_EQ(enter_routine(1, operands, call_interrupt), 7);
  EXPECT_EQ(running_flag, 1);
  EXPECT_EQ(interrupt_result, 1);
  EXPECT_EQ(pc, 0x1234u);
  EXPECT_EQ(frame_count, 0);
  EXPECT_EQ(sp, 1024);
  // A quit inside the interrupt ends the nested loop and every loop around it.
  operands[0] = 0x1200 / 4;
  enter_routine(1, operands, call_interrupt);
  EXPECT_EQ(quit_flag, 1);
  pc = code_at;
  story.put(code_at, {0x95, 0x10});
  interpret();
  EXPECT_EQ(pc, code_at);  // nothing more ran
}

// A routine whose frame lies so deep in the stack that its fifteen locals
// would not all fit (fp below 14) runs as a shallow one does: the same
// results, stack and frames, whichever of the routines lies deep, through
// every form of instruction.
struct deep_run {
  zword g16, g17, g18, g19, sp;
  zword frames;
  bool operator==(const deep_run&) const = default;
};

deep_run run_with_stack_at(zword start) {
  Story story(5);
  story.put(code_at, {0xE0, 0x17, 0x04, 0x40, 5, 7, 0x10,  // call_vs R 5 7 -> g16
                      0xBA});
  story.put(routine, {0x03,                                // R: three locals
                      0x74, 0x01, 0x02, 0x03,              // add L1 L2 -> L3
                      0x95, 0x03,                          // inc L3
                      0xE8, 0xBF, 0x03,                    // push L3
                      0xE0, 0x2F, 0x04, 0x50, 0x03, 0x02,  // call_vs S L3 -> L2
                      0x75, 0x02, 0x00, 0x01,              // sub L2 sp -> L1
                      0xFA, 0x2F, 0xFF, 0x04, 0x60, 0x01,  // call_vn2 T L1
                      0xBE, 0x02, 0x9F, 0x01, 0x01, 0x13,  // log_shift L1 1 -> g19
                      0x2D, 0x11, 0x01,                    // store g17 L1
                      0xAB, 0x02});                        // ret L2
  story.put(0x1140, {0x02, 0x76, 0x01, 0x01, 0x00, 0xB8});  // S: mul L1 L1 -> sp; ret_popped
  story.put(0x1180, {0x01, 0x2D, 0x12, 0x01, 0xB0});        // T: store g18 L1; rtrue
  story.load();
  sp = start;
  story.run_from(code_at);
  return {global(16), global(17), global(18), global(19), sp, frame_count};
}

TEST(Calls, FramesDeepInTheStackRunAsShallowOnes) {
  const deep_run shallow = run_with_stack_at(1024);
  EXPECT_NE(shallow.g16, 0);
  // From 16 words left (the deepest start with room for every frame) R's fp
  // runs from 11 up, S's from 3.
  for (zword start = 16; start <= 40; start++) {
    deep_run deep = run_with_stack_at(start);
    EXPECT_EQ(deep.sp, start) << "start " << start;
    deep.sp = shallow.sp;
    EXPECT_EQ(deep, shallow) << "start " << start;
  }
}

TEST(CallsDeath, StackAndFrameFailuresAreFatal) {
  {
    Story story(5);
    story.put(code_at, {0x1C, 0x01, 0x05, 0xBA});  // throw 1 5 from the main routine
    story.load();
    EXPECT_EXIT(story.run_from(code_at), ::testing::ExitedWithCode(1), "z_throw\\(\\): nonexistant frame");
  }
  {
    Story story(5);
    story.put(code_at, {0xE0, 0x3F, 0x04, 0x40, 0x10, 0xBA});
    story.put(routine, {0x00, 0x1C, 0x01, 0x00});  // throw 1 0
    story.load();
    EXPECT_EXIT(story.run_from(code_at), ::testing::ExitedWithCode(1), "z_throw\\(\\): nonexistant frame");
  }
  {
    Story story(5);
    story.put(code_at, {0xB0});  // rtrue from the main routine
    story.load();
    EXPECT_EXIT(story.run_from(code_at), ::testing::ExitedWithCode(1),
                "leave_routine\\(\\): Return without a routine frame");
  }
  {
    Story story(5);
    story.put(code_at, {0xE0, 0x3F, 0x04, 0x40, 0x10, 0xBA});
    story.put(routine, {0x10, 0xB0});  // 16 locals
    story.load();
    EXPECT_EXIT(story.run_from(code_at), ::testing::ExitedWithCode(1),
                "enter_routine\\(\\): Routine header with more than 15 local variables");
  }
  {
    Story story(5);
    story.put(code_at, {0xF9, 0x3F, 0x04, 0x40, 0xBA});
    story.put(routine, {0x00, 0xF9, 0x3F, 0x04, 0x40, 0xB0});  // recursion without end
    story.load();
    EXPECT_EXIT(story.run_from(code_at), ::testing::ExitedWithCode(1), "enter_routine\\(\\): Stack overflow");
  }
  {
    // A local past the stack's end in a frame deep in the stack.
    Story story(5);
    story.put(code_at, {0xE0, 0x3F, 0x04, 0x40, 0x10, 0xBA});
    story.put(routine, {0x01, 0x9E, 0x0F, 0x10, 0xB0});  // load L15 -> g16
    story.load();
    sp = 10;
    EXPECT_EXIT(story.run_from(code_at), ::testing::ExitedWithCode(1),
                "get_variable\\(\\): Local variable lies outside the stack");
  }
  {
    // A routine that pops its own frame words and pushes over them.
    Story story(5);
    story.put(code_at, {0xE0, 0x3F, 0x04, 0x40, 0x10, 0xBA});
    story.put(routine, {0x00, 0xE9, 0x7F, 0x10, 0xE9, 0x7F, 0x10,  // pull g16, twice
                        0xE8, 0x3F, 0x0F, 0xFF,                    // push 0x0FFF over the saved fp
                        0xB0});
    story.load();
    EXPECT_EXIT(story.run_from(code_at), ::testing::ExitedWithCode(1), "leave_routine\\(\\): Corrupt routine frame");
  }
}

}  // namespace
