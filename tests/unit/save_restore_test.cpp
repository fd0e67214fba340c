// The save/restore front end's own logic: default names, auxiliary
// proposals and the undo states.
#include <gtest/gtest.h>
#include <algorithm>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core_machine_story.h"
#include "core/calls.h"
#include "startup/dispatch.h"
#include "savefiles/save_restore.h"
#include "startup/options.h"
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
// result is pushed, where the test reads it. Memory is that of a large
// story: 56 KB of dynamic memory, none of it zero.
class Undo : public ::testing::Test {
 protected:
  static constexpr std::uint32_t dynamic = 0xE000;
  static constexpr std::uint32_t code_at = 0xF000;  // zeros: every store byte pushes
  static zbyte original_byte(std::size_t i) { return zbyte(1 + (i * 7919 + i / 251) % 255); }
  machine_test::Story story{5, 0x10000};
  zbyte* memory = nullptr;
  std::int16_t old_levels = 0;

  void SetUp() override {
    for (std::uint32_t i = 0x40; i < dynamic; i++) story.put_byte(i, original_byte(i));
    story.put_word(4, int(code_at));
    story.put_word(14, int(dynamic));
    story.load();
    memory = resident_memory;
    old_levels = undo_levels;
    undo_levels = 100;
    forget_undo_states();
  }
  void TearDown() override {
    undo_levels = old_levels;
    forget_undo_states();
  }

  zword run(void (*opcode)(const zword*, int), std::uint32_t at) {
    pc = at;
    opcode(nullptr, 0);
    EXPECT_EQ(pc, at + 1);
    return eval_stack[sp++];
  }

  // restore_undo: its result, stored through whichever instruction pc is at.
  zword undo() {
    pc = code_at + 0x100;
    z_restore_undo(nullptr, 0);
    return eval_stack[sp++];
  }

  // Turn n of a game: a routine frame with n as its local, n words on its
  // stack, and memory changed in a few places.
  void play_turn(int n) {
    sp = 1024, fp = 1023, frame_count = 0;
    eval_stack[1023] = 3, eval_stack[1022] = 0x10, eval_stack[1021] = 1023, eval_stack[1020] = 0x0101;
    eval_stack[1019] = zword(n);
    sp = 1019, fp = 1019, frame_count = 1;
    for (int k = 0; k < n; k++) eval_stack[--sp] = zword(1000 * n + k);
    memory[100] = zbyte(n);
    memory[0x5000 + n] = zbyte(0xF0 + n);
    memory[dynamic - 1] = zbyte(n);
    memory[dynamic + 10] = zbyte(n);  // static memory: no part of a state
  }

  // Is the machine as play_turn(n) left it (static memory aside)?
  void expect_turn(int n, int turns_played) {
    EXPECT_EQ(fp, 1019);
    EXPECT_EQ(frame_count, 1);
    EXPECT_EQ(eval_stack[1019], n);
    for (int k = 0; k < n; k++) EXPECT_EQ(eval_stack[1018 - k], 1000 * n + k) << n;
    EXPECT_EQ(memory[100], n);
    for (int t = 1; t <= turns_played; t++)
      EXPECT_EQ(memory[0x5000 + t], t <= n ? 0xF0 + t : original_byte(std::size_t(0x5000 + t)))
          << "turn " << n << ", byte of turn " << t;
    EXPECT_EQ(memory[dynamic - 1], n);
  }
};

TEST_F(Undo, TurnedOffSaveGivesMinusOneAndRestoreZero) {
  undo_levels = 0;
  memory[10] = 7;
  EXPECT_EQ(run(z_save_undo, code_at + 0x10), 0xFFFF);
  memory[10] = 8;
  EXPECT_EQ(run(z_restore_undo, code_at + 0x20), 0);
  EXPECT_EQ(memory[10], 8);
  EXPECT_EQ(undo_states_held(), 0u);
}

TEST_F(Undo, RestoreBeforeAnySaveGivesZeroAndChangesNothing) {
  memory[10] = 7;
  EXPECT_EQ(run(z_restore_undo, code_at + 0x20), 0);
  EXPECT_EQ(memory[10], 7);
}

// Each restore_undo goes back one level, through the store byte of the
// save_undo that made it, and uses the level up; with none left it gives 0.
TEST_F(Undo, EachRestoreGoesBackOneLevel) {
  for (int n = 1; n <= 4; n++) {
    play_turn(n);
    std::uint32_t before = sp;
    EXPECT_EQ(run(z_save_undo, code_at + 0x10 * std::uint32_t(n)), 1);
    EXPECT_EQ(sp, before);  // the machine is as before
  }
  EXPECT_EQ(undo_states_held(), 4u);
  play_turn(9);
  for (int n = 4; n >= 1; n--) {
    pc = code_at + 0x100;
    z_restore_undo(nullptr, 0);
    EXPECT_EQ(pc, code_at + 0x10 * std::uint32_t(n) + 1);
    ASSERT_EQ(sp, 1019 - n - 1) << n;
    EXPECT_EQ(eval_stack[sp], 2);  // the save_undo's result
    sp++;
    expect_turn(n, 4);
    EXPECT_EQ(memory[dynamic + 10], 9);
    EXPECT_EQ(undo_states_held(), std::size_t(n - 1));
  }
  memory[100] = 55;
  EXPECT_EQ(run(z_restore_undo, code_at + 0x100), 0);
  EXPECT_EQ(memory[100], 55);
}

// With the levels all held, a new state pushes out the oldest.
TEST_F(Undo, TheOldestGivesWayWhenAllLevelsAreHeld) {
  undo_levels = 3;
  for (int n = 1; n <= 5; n++) {
    play_turn(n);
    EXPECT_EQ(run(z_save_undo, code_at + 0x10 * std::uint32_t(n)), 1);
  }
  EXPECT_EQ(undo_states_held(), 3u);
  for (int n = 5; n >= 3; n--) {
    EXPECT_EQ(undo(), 2);
    expect_turn(n, 5);
  }
  EXPECT_EQ(run(z_restore_undo, code_at + 0x100), 0);
  // A save after undoing starts the ring again.
  play_turn(6);
  EXPECT_EQ(run(z_save_undo, code_at + 0x60), 1);
  play_turn(7);
  EXPECT_EQ(undo(), 2);
  expect_turn(6, 0);
  EXPECT_EQ(memory[0x5006], 0xF6);
  EXPECT_EQ(memory[0x5004], original_byte(0x5004));  // undone before turn 6
}

// Flags 2 (transcript, fixed pitch) is the player's, not the game's: undo
// leaves it as it is (Standard 6.1.2).
TEST_F(Undo, FlagsTwoSurvivesUndo) {
  memory[16] = 0x00, memory[17] = 0x10;
  EXPECT_EQ(run(z_save_undo, code_at + 0x10), 1);
  memory[16] = 0x00, memory[17] = 0x13;
  EXPECT_EQ(undo(), 2);
  EXPECT_EQ(memory[17], 0x13);
}

// Every undo gives back exactly the dynamic memory and stack of the save it
// goes back to, through any mix of saves and undos, with the ring full or
// not, after turns that changed nothing, a few bytes, or all of memory.
TEST_F(Undo, EveryUndoGivesBackExactlyTheStateSaved) {
  struct Case {
    int levels;
    const char* steps;  // s: play a turn and save; u: undo
  };
  const Case cases[] = {
      {100, "sssuuu"}, {100, "ssusssuuuus"}, {3, "sssssuuuu"}, {3, "ssssuussssuuu"},
      {1, "ssuussu"},  {2, "susususs"},     {5, "ssssssssuuuusssuuuuuu"},
  };
  for (const Case& c : cases) {
    forget_undo_states();
    undo_levels = std::int16_t(c.levels);
    std::vector<std::vector<zbyte>> saved;  // the memory at each state held, oldest first
    std::vector<std::vector<zword>> stacks;
    int turn = 0;
    for (const char* step = c.steps; *step; step++) {
      SCOPED_TRACE(std::string(c.steps) + " step " + std::to_string(step - c.steps));
      if (*step == 's') {
        turn++;
        play_turn(turn % 30);
        if (turn % 4 == 0)  // every byte of dynamic memory changes
          for (std::uint32_t i = 0x40; i < dynamic; i++) memory[i] = zbyte(memory[i] + turn);
        if (turn % 4 == 1)  // bytes far apart, and one at the very end
          for (std::uint32_t i = 0x40; i < dynamic; i += 997) memory[i] ^= zbyte(turn);
        // (turn % 4 == 2 or 3: play_turn's few bytes only, or none new)
        EXPECT_EQ(run(z_save_undo, code_at + 0x10), 1);
        saved.emplace_back(memory + 0x40, memory + dynamic);
        stacks.emplace_back(eval_stack + sp, eval_stack + stack_size);
        if (saved.size() > std::size_t(c.levels)) {
          saved.erase(saved.begin());
          stacks.erase(stacks.begin());
        }
      } else {
        memory[0x300] ^= 0x55;  // changed since the save, undone by it
        if (saved.empty()) {
          EXPECT_EQ(undo(), 0);
          continue;
        }
        pc = code_at + 0x100;
        z_restore_undo(nullptr, 0);
        EXPECT_EQ(eval_stack[sp++], 2);
        EXPECT_TRUE(std::equal(saved.back().begin(), saved.back().end(), memory + 0x40));
        EXPECT_TRUE(std::equal(stacks.back().begin(), stacks.back().end(), eval_stack + sp));
        saved.pop_back();
        stacks.pop_back();
      }
      EXPECT_EQ(undo_states_held(), saved.size());
    }
  }
}

// 100 states of a large story cost little more than one copy of its dynamic
// memory: each holds only what differs from the original, and its stack.
TEST_F(Undo, AHundredStatesOfALargeStoryCostLittle) {
  for (int n = 1; n <= 100; n++) {
    play_turn(n % 40);
    memory[0x6000 + 3 * n] = zbyte(n);
    EXPECT_EQ(run(z_save_undo, code_at + 0x10), 1);
  }
  EXPECT_EQ(undo_states_held(), 100u);
  const std::size_t whole_copies = 100 * (dynamic + 2 * 1024);
  const std::size_t held = undo_bytes_held();
  std::printf("100 undo states of %u bytes of dynamic memory: %zu bytes held (whole copies: %zu)\n",
              unsigned(dynamic), held, whole_copies);
  // One copy of the original, and for each state its few hundred changed
  // bytes and its stack.
  EXPECT_LT(held, dynamic + 100 * 1024);
  // And every one of them comes back.
  for (int n = 100; n >= 1; n--) {
    ASSERT_EQ(undo(), 2) << n;
    EXPECT_EQ(memory[0x6000 + 3 * n], n);
    if (n > 1) {
      EXPECT_NE(memory[0x6000 + 3 * (n - 1)], n);
    }
  }
}

}  // namespace
