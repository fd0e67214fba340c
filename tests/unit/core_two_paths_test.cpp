// The loop's own paths and the opcode routines agree. Every two-operand
// opcode the opcode map names (calls, throw and set_colour aside), every
// one-operand opcode that does not print or jump, and the other opcodes the
// loop runs itself that neither call nor return nor jump, run as an
// instruction through the loop and through the routine the map names, over a
// table of operands; each run must end alike: the same stores, branch, stack, memory,
// reports, and the same fatal error when there is one. Each run happens in a
// child process, so that a fatal error ends only that run.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/variables.h"
#include "core_machine_story.h"

using namespace machine_test;

namespace {

constexpr zword first_operand = 32;  // the operands are read from globals 32, 33 and 34
constexpr zword third_value = 0x1357;  // global 34
constexpr zword store_target = 16;   // stores go to global 16
constexpr zword branch_mark = 17;    // global 17 counts branches not taken
constexpr std::uint32_t long_at = code_at;          // the instruction in its long or short form
constexpr std::uint32_t variable_at = code_at + 0x40;  // the same in the variable form

// First operands: zero, small numbers, the objects of the story and numbers
// past them, variable numbers, signs and limits; second operands: zero, an
// object, attributes and properties the story has and has not, signs and
// limits.
constexpr zword first_operands[] = {0, 1, 2, 3, 16, 255, 256, 0x7FFF, 0x8000, 0xFFFF};
constexpr zword second_operands[] = {0, 1, 3, 10, 0x7FFF, 0x8000, 0xFFFF};

// Objects 1 to 3 of the test story in either layout: 1 holds 2 and 3; 1 has
// attributes 0 and 10, 2 has attribute 31; 1 has properties 20 (word), 10
// (byte) and 3 (four bytes), 2 has property 5, 3 has none; property 7
// defaults to 0x0777.
void put_objects(Story& story, int version) {
  const bool small = version <= 3;
  const zword entry_size = small ? 9 : 14;
  const zword first = zword(objects_at + (small ? 62 : 126));
  story.put_word(objects_at + 2 * (7 - 1), 0x0777);
  const zword tables[3] = {0x0500, 0x0520, 0x0540};
  for (int n = 1; n <= 3; n++) {
    zword entry = zword(first + (n - 1) * entry_size);
    int parent = n == 1 ? 0 : 1, sibling = n == 2 ? 3 : 0, child = n == 1 ? 2 : 0;
    if (small) {
      story.put(entry + 4, {parent, sibling, child});
      story.put_word(entry + 7, tables[n - 1]);
    } else {
      story.put_word(entry + 6, parent);
      story.put_word(entry + 8, sibling);
      story.put_word(entry + 10, child);
      story.put_word(entry + 12, tables[n - 1]);
    }
  }
  story.put_byte(first, 0x80 | 0x20);          // object 1: attributes 0 and 10
  story.put_byte(first + 1, 0x20);
  story.put_byte(first + entry_size + 3, 0x01);  // object 2: attribute 31
  if (small) {
    story.put(0x0500, {0, 0x20 | 20, 0x12, 0x34, 10, 0x56, 0x60 | 3, 1, 2, 3, 4, 0});
    story.put(0x0520, {0, 0x20 | 5, 0xAB, 0xCD, 0});
  } else {
    story.put(0x0500, {0, 0x40 | 20, 0x12, 0x34, 10, 0x56, 0x80 | 3, 0x80 | 4, 1, 2, 3, 4, 0});
    story.put(0x0520, {0, 0x40 | 5, 0xAB, 0xCD, 0});
  }
  story.put(0x0540, {0, 0});
}

// The store byte and branch bytes of an instruction of the given shape,
// then quit: a branch taken skips the increment of the branch mark.
std::uint32_t put_tail(Story& story, std::uint32_t at, zbyte shape) {
  if (shape & stores) at = story.put(at, {store_target});
  if (shape & branches) at = story.put(at, {0xC4, 0x95, branch_mark});  // ?(skip the inc) inc g17
  return story.put(at, {0xBA});
}

// What a run leaves: its output and reports, then the machine's state.
std::string outcome() {
  std::fflush(stdout);
  unsigned long memory = 2166136261u;
  for (unsigned a = 0; a < static_at; a++) memory = (memory ^ resident_memory[a]) * 16777619u % 4294967296u;
  std::string counts;
  for (int n = 1; n <= 16; n++)
    if (strictz_counts[n] != 0) counts += " report" + std::to_string(n) + "x" + std::to_string(strictz_counts[n]);
  char state[256];
  std::snprintf(state, sizeof state, "store %04X mark %04X sp %d top %04X pc %X memory %08lX%s\n",
                global(store_target), global(branch_mark), int(sp), unsigned(eval_stack[sp < 1024 ? sp : 1023]),
                unsigned(pc), memory, counts.c_str());
  return state;
}

// Runs one path in a child process; returns its exit status, everything it
// wrote, and the state it ended in.
template <class Path>
std::string in_child(Path path) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return "no pipe";
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t child = fork();
  if (child == 0) {
    dup2(pipe_ends[1], 1);
    dup2(pipe_ends[1], 2);
    close(pipe_ends[0]);
    path();
    std::string state = outcome();
    if (write(1, state.data(), state.size()) < 0) _exit(3);
    _exit(0);
  }
  close(pipe_ends[1]);
  std::string text;
  char buffer[512];
  ssize_t n;
  while ((n = read(pipe_ends[0], buffer, sizeof buffer)) > 0) text.append(buffer, std::size_t(n));
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return "status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) + "\n" + text;
}

// The same machine state before each run: the operands in their globals,
// two words on the stack, every report counted afresh.
void prepare(zword a, zword b) {
  resident_memory[global_addr(first_operand)] = zbyte(a >> 8);
  resident_memory[global_addr(first_operand) + 1] = zbyte(a);
  resident_memory[global_addr(first_operand + 1)] = zbyte(b >> 8);
  resident_memory[global_addr(first_operand + 1) + 1] = zbyte(b);
  resident_memory[global_addr(first_operand + 2)] = zbyte(third_value >> 8);
  resident_memory[global_addr(first_operand + 2) + 1] = zbyte(third_value);
  eval_stack[1023] = 0x1234;
  eval_stack[1022] = 0xFEDC;
  sp = 1022;
  for (auto& count : strictz_counts) count = 0;
  strictz_mode = 2;  // every report is printed
}

// The instruction run by the loop from start.
void through_loop(zword a, zword b, std::uint32_t start) {
  prepare(a, b);
  pc = start;
  quit_flag = 0;
  interpret();
}

// The routine called with the operands as the loop would hand them, pc at
// the store or branch bytes at tail; then the loop runs on to the quit.
void through_routine(const opcode_row& row, zword a, zword b, int count, std::uint32_t tail) {
  prepare(a, b);
  pc = tail;
  switch_code_page(pc >> 9);
  const zword op[8] = {a, b, count > 2 ? third_value : zword(0), 0, 0, 0, 0, 0};
  quit_flag = 0;
  row.routine(op, count);
  if (quit_flag == 0) interpret();
}

struct opcode_case {
  int version;
  opcode_form form;
  unsigned number;
  int count = 0;  // of the variable form's operands (VAR opcodes)
};

std::string case_name(const testing::TestParamInfo<opcode_case>& info) {
  const opcode_row* row = find_opcode(info.param.form, info.param.number, info.param.version);
  const char* form = info.param.form == opcode_form::var ? "_var" : "";  // not is both 1OP and VAR
  return std::string(row ? row->name : "illegal") + form + "_v" + std::to_string(info.param.version);
}

class TwoPaths : public testing::TestWithParam<opcode_case> {};

TEST_P(TwoPaths, LoopAndRoutineAgree) {
  const opcode_case c = GetParam();
  const opcode_row* row = find_opcode(c.form, c.number, c.version);
  ASSERT_NE(row, nullptr);
  Story story(c.version);
  put_objects(story, c.version);
  std::uint32_t long_tail, variable_tail;
  if (c.form == opcode_form::op2) {
    // Long form with two variables; variable form with two variables.
    long_tail = story.put(long_at, {0x60 | int(c.number), first_operand, first_operand + 1});
    variable_tail = story.put(variable_at, {0xC0 | int(c.number), 0xAF, first_operand, first_operand + 1});
  } else if (c.form == opcode_form::op1) {
    // Short form with a variable; the variable form has no 1OP opcodes.
    long_tail = story.put(long_at, {0xA0 | int(c.number), first_operand});
    variable_tail = 0;
  } else if (c.form == opcode_form::op0) {
    long_tail = story.put(long_at, {0xB0 | int(c.number)});
    variable_tail = 0;
  } else {
    // The variable form with c.count variables, its only form.
    const int types[] = {0xFF, 0xBF, 0xAF, 0xAB};
    long_tail = story.put(long_at, {0xE0 | int(c.number), types[c.count]});
    for (int i = 0; i < c.count; i++) long_tail = story.put(long_tail, {first_operand + i});
    variable_tail = 0;
  }
  put_tail(story, long_tail, row->shape);
  if (variable_tail != 0) put_tail(story, variable_tail, row->shape);
  story.load();
  const int count = c.form == opcode_form::op2   ? 2
                    : c.form == opcode_form::op1 ? 1
                    : c.form == opcode_form::op0 ? 0
                                                 : c.count;

  for (zword a : first_operands) {
    for (zword b : second_operands) {
      if (count < 2 && b != second_operands[0]) continue;
      if (count < 1 && a != first_operands[0]) continue;
      std::string loop = in_child([&] { through_loop(a, b, long_at); });
      std::string routine = in_child([&] { through_routine(*row, a, b, count, long_tail); });
      EXPECT_EQ(loop, routine) << row->name << " " << a << " " << b;
      if (variable_tail != 0 && row->entry != loop_entry::by_routine) {
        loop = in_child([&] { through_loop(a, b, variable_at); });
        routine = in_child([&] { through_routine(*row, a, b, count, variable_tail); });
        EXPECT_EQ(loop, routine) << row->name << " " << a << " " << b << " (variable form)";
      }
    }
  }
}

// Every opcode of the two forms in versions 3 and 5 but those that call,
// throw, print or jump; the other opcodes the loop runs itself but calls,
// returns and jumps; and put_prop, run by its routine.
std::vector<opcode_case> opcode_cases() {
  std::vector<opcode_case> cases;
  for (int version : {3, 5}) {
    for (unsigned n = 1; n <= 24; n++) cases.push_back({version, opcode_form::op2, n});
    for (unsigned n : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 9u, 14u}) cases.push_back({version, opcode_form::op1, n});
    for (unsigned n : {4u, 9u, 15u}) cases.push_back({version, opcode_form::op0, n});  // nop, pop or catch, piracy
    cases.push_back({version, opcode_form::var, 1, 3});   // storew
    cases.push_back({version, opcode_form::var, 2, 3});   // storeb
    cases.push_back({version, opcode_form::var, 3, 3});   // put_prop
    cases.push_back({version, opcode_form::var, 8, 1});   // push
    cases.push_back({version, opcode_form::var, 9, 1});   // pull
    cases.push_back({version, opcode_form::var, 24, 1});  // not
  }
  cases.push_back({3, opcode_form::op1, 15});  // not
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Opcodes, TwoPaths, testing::ValuesIn(opcode_cases()), case_name);

// The loop fills its tables from the map in every version without finding a
// row whose entry it has not: a quit runs and ends cleanly, printing nothing.
TEST(OpcodeMap, TheLoopHasEveryEntryTheMapNames) {
  for (int version : {1, 2, 3, 4, 5, 8}) {
    Story story(version);
    story.put(code_at, {0xBA});
    story.load();
    std::string run = in_child([] {
      pc = code_at;
      quit_flag = 0;
      interpret();
    });
    EXPECT_EQ(run.rfind("status 0\nstore ", 0), 0u) << "version " << version << ": " << run;
  }
}

// The map names a routine for every opcode the loop runs inline, so that
// the loop can always hand over what it does not do itself.
TEST(OpcodeMap, EveryRowHasARoutineAndEveryNumberOneRowPerVersion) {
  for (int version : {1, 2, 3, 4, 5, 8}) {
    for (auto form : {opcode_form::op2, opcode_form::op1, opcode_form::op0, opcode_form::var, opcode_form::ext}) {
      for (unsigned n = 0; n < 32; n++) {
        const opcode_row* row = find_opcode(form, n, version);
        if (row == nullptr) continue;
        EXPECT_NE(row->routine, nullptr) << row->name;
        EXPECT_EQ(row->number, n);
        EXPECT_EQ(row->form, form);
      }
    }
    // 1OP 15 and 0OP 9 change with the version; 0OP 14 is the extended form from 5 on.
    EXPECT_STREQ(find_opcode(opcode_form::op1, 15, version)->name, version < 5 ? "not" : "call_1n");
    EXPECT_STREQ(find_opcode(opcode_form::op0, 9, version)->name, version < 5 ? "pop" : "catch");
    EXPECT_EQ(find_opcode(opcode_form::op0, 14, version) != nullptr, version >= 5);
  }
  EXPECT_STREQ(find_opcode(opcode_form::var, 3, 5)->name, "put_prop");  // byte 0xE3
  EXPECT_EQ(find_opcode(opcode_form::op2, 0, 5), nullptr);
  EXPECT_EQ(find_opcode(opcode_form::var, 16, 3), nullptr);  // get_cursor from version 4 on
  EXPECT_STREQ(find_opcode(opcode_form::var, 16, 4)->name, "get_cursor");
}

}  // namespace
