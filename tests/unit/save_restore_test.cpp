// The save/restore front end's own logic: default names, auxiliary
// proposals and the undo copy.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/calls.h"
#include "startup/dispatch.h"
#include "savefiles/save_restore.h"
#include "story/header.h"
#include "core/page_cache.h"

namespace {

TEST(SaveNames, DefaultNamesFromTheStoryName) {
  struct Case {
    const char* story;
    const char* stem;
  };
  const Case cases[] = {
      {"/games/TALE.DAT", "/games/TALE"},
      {"TALE", "TALE"},
      {"tale.z5", "tale"},
      {"a.b.c", "a.b"},
      {"my.games/tale", "my"},  // the last "." may lie in a directory
      {".", ""},
  };
  for (const Case& c : cases) {
    set_default_names(c.story);
    std::string stem = c.stem;
    EXPECT_EQ(save_name, stem + ".sav") << c.story;
    EXPECT_EQ(transcript_name, stem + ".scr") << c.story;
    EXPECT_EQ(record_name, stem + ".rec") << c.story;
    EXPECT_EQ(aux_name, stem + ".aux") << c.story;
  }
}

TEST(SaveNames, OverlongStoryNameStillFitsItsExtension) {
  std::string story(name_buffer_size + 100, 'x');
  set_default_names(story.c_str());
  std::size_t n = std::strlen(save_name);
  ASSERT_LT(n, std::size_t(name_buffer_size));
  EXPECT_STREQ(save_name + n - 4, ".sav");
}

TEST(SaveNames, AuxiliaryProposals) {
  std::vector<zbyte> memory(512, 0);
  zbyte* old_memory = resident_memory;
  zword old_size = resident_size;
  resident_memory = memory.data();
  resident_size = 512;
  memory[100] = 4;
  std::memcpy(&memory[101], "DATA", 4);
  memory[200] = 8;
  std::memcpy(&memory[201], "DATA.TBL", 8);

  set_default_names("game.z5");
  char proposal[name_buffer_size];
  aux_default_name(0, proposal);
  EXPECT_STREQ(proposal, "game.aux");
  aux_default_name(100, proposal);
  EXPECT_STREQ(proposal, "DATA.aux");
  aux_default_name(200, proposal);
  EXPECT_STREQ(proposal, "DATA.TBL");

  resident_memory = old_memory;
  resident_size = old_size;
}

// Undo through the opcodes: the store byte after each opcode is 0, so every
// result is pushed, where the test reads it.
class Undo : public ::testing::Test {
 protected:
  std::vector<zbyte> memory = std::vector<zbyte>(1024, 0);
  std::vector<zbyte> undo_copy = std::vector<zbyte>(1024, 0);
  zbyte code[512] = {};
  zbyte* old_memory;
  zword old_size, old_base;
  zbyte* old_undo;
  std::uint32_t old_code_page;
  const zbyte* old_code_data;

  void SetUp() override {
    old_memory = resident_memory, old_size = resident_size, old_base = static_memory_base;
    old_undo = undo_buffer;
    old_code_page = code_page, old_code_data = code_data;
    resident_memory = memory.data();
    resident_size = 1024;
    static_memory_base = 768;
    undo_buffer = undo_copy.data();
    undo_valid = 0;
    code_page = 3;  // instructions at 0x600..0x7FF read from code[]
    code_data = code;
    sp = 1024, fp = 1023, frame_count = 0;
  }
  void TearDown() override {
    resident_memory = old_memory, resident_size = old_size, static_memory_base = old_base;
    undo_buffer = old_undo;
    code_page = old_code_page, code_data = old_code_data;
    undo_valid = 0;
  }

  zword run(void (*opcode)(const zword*, int), std::uint32_t at) {
    pc = at;
    opcode(nullptr, 0);
    EXPECT_EQ(pc, at + 1);
    return eval_stack[sp++];
  }
};

TEST_F(Undo, MissingBufferGivesMinusOne) {
  undo_buffer = nullptr;
  EXPECT_EQ(run(z_save_undo, 0x610), 0xFFFF);
  EXPECT_EQ(run(z_restore_undo, 0x620), 0xFFFF);
  EXPECT_EQ(undo_valid, 0);
}

TEST_F(Undo, RestoreBeforeAnySaveGivesZero) {
  memory[10] = 7;
  EXPECT_EQ(run(z_restore_undo, 0x620), 0);
  EXPECT_EQ(memory[10], 7);
}

TEST_F(Undo, RestoreReturnsToTheSaveRepeatedly) {
  // A frame with a local and a stack word, and changed memory.
  eval_stack[1023] = 3, eval_stack[1022] = 0x10, eval_stack[1021] = 1023, eval_stack[1020] = 0x0101;
  eval_stack[1019] = 99, eval_stack[1018] = 55;
  sp = 1018, fp = 1019, frame_count = 1;
  memory[100] = 0xAB;
  memory[800] = 1;  // above dynamic memory: not part of the copy

  EXPECT_EQ(run(z_save_undo, 0x650), 1);
  EXPECT_EQ(undo_valid, 1);
  EXPECT_EQ(sp, 1018);  // the machine is as before

  for (int round = 0; round < 2; round++) {
    memory[100] = 0;
    memory[800] = 2;
    sp = 1024, fp = 1023, frame_count = 0;
    eval_stack[1019] = 0;
    pc = 0x700;
    z_restore_undo(nullptr, 0);
    // Execution continues at the save_undo's store byte, which receives 2.
    EXPECT_EQ(pc, 0x651u);
    EXPECT_EQ(sp, 1017);
    EXPECT_EQ(eval_stack[1017], 2);
    EXPECT_EQ(fp, 1019);
    EXPECT_EQ(frame_count, 1);
    EXPECT_EQ(eval_stack[1019], 99);
    EXPECT_EQ(eval_stack[1018], 55);
    EXPECT_EQ(memory[100], 0xAB);
    EXPECT_EQ(memory[800], 2);
  }
}

}  // namespace
