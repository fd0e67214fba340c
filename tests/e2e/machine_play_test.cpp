// The machine run as a whole: a compiled story that checks the opcodes as
// compiled code uses them, and stories built byte by byte that end in each
// of the machine's fatal errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner.h"

namespace {

class MachineOpcodes : public ::testing::TestWithParam<std::string> {};

TEST_P(MachineOpcodes, EveryCheckPasses) {
  e2e::RunResult r = e2e::run_velt({e2e::fixture(GetParam())}, "\n");
  EXPECT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
  const bool early = GetParam().back() == '3';
  EXPECT_NE(r.out.find(early ? "machine checks: 59 failures: 0" : "machine checks: 72 failures: 0"), std::string::npos)
      << r.out;
}

INSTANTIATE_TEST_SUITE_P(Versions, MachineOpcodes,
                         ::testing::Values("machine_opcodes.z3", "machine_opcodes.z5", "machine_opcodes.z8"));

// A story of 2 KB whose code starts at 0x400: dynamic memory up to 0x400,
// globals at 0x100, objects at 0x200, an empty dictionary at 0x300.
std::string tiny_story(int version, const std::vector<int>& code) {
  std::string s(0x800, '\0');
  auto word = [&](int at, int value) {
    s[at] = char(value >> 8);
    s[at + 1] = char(value);
  };
  s[0] = char(version);
  word(4, 0x400);
  word(6, 0x400);
  word(8, 0x300);
  word(10, 0x200);
  word(12, 0x100);
  word(14, 0x400);
  word(26, 0x800 / (version <= 3 ? 2 : version <= 5 ? 4 : 8));
  s[0x300] = 0;   // no word separators
  s[0x301] = 7;   // entry length
  for (size_t i = 0; i < code.size(); i++) s[0x400 + i] = char(code[i]);
  return s;
}

struct FatalCase {
  const char* name;
  int version;
  std::vector<int> code;
  const char* message;
};

TEST(MachineFatal, EndsWithTheAlertAndStatus1) {
  const FatalCase cases[] = {
      {"illegal 2OP", 5, {0xC0, 0xFF}, "interpret(): Illegal 2 or more operand instruction"},
      {"0xBE in version 4", 4, {0xBE}, "interpret(): Illegal zero operand instruction"},
      {"illegal EXT", 5, {0xBE, 0x07, 0xFF}, "interpret(): Illegal extended operand instruction"},
      {"jump into page 0", 5, {0x8C, 0xFC, 0x02}, "read_code_byte(): read from non-existant page!"},
      // The routine at 0x408 (packed 0x102) calls itself.
      {"recursion without end", 5, {0xE0, 0x3F, 0x01, 0x02, 0x00, 0, 0, 0, 0x00, 0xE0, 0x3F, 0x01, 0x02, 0x00},
       "enter_routine(): Stack overflow"},
      {"16 locals", 5, {0xE0, 0x3F, 0x01, 0x02, 0x00, 0, 0, 0, 0x10},
       "enter_routine(): Routine header with more than 15 local variables"},
      {"pop of an empty stack", 3, {0xB9}, "pop_stack(): Stack underflow"},
      {"return from the main routine", 5, {0xB0}, "leave_routine(): Return without a routine frame"},
      {"throw to no frame", 5, {0x1C, 0x01, 0x03}, "z_throw(): nonexistant frame"},
      {"store outside memory", 5, {0xE1, 0x17, 0xFF, 0xFF, 0x00, 0x00}, "z_storew(): Attempted write outside of data area"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::TempDir dir;
    std::string path = dir.file("fatal.z" + std::to_string(c.version));
    ASSERT_TRUE(e2e::write_file(path, tiny_story(c.version, c.code)));
    e2e::RunResult r = e2e::run_velt({path}, "\n");
    EXPECT_EQ(r.exit_code, 1) << r.summary();
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.summary();
  }
}

}  // namespace
