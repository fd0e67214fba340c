// Property tables in both header formats: lengths, lookup, defaults,
// get_next_prop, object 0 and the fatal cases.
#include <cstring>
#include <vector>

#include "objects/object_tree.h"
#include "objects/properties.h"
#include "core_machine_story.h"

using namespace machine_test;

namespace {

constexpr std::uint32_t code = 0x1800;
constexpr int props1 = 0x0600;  // object 1's property table
constexpr int props2 = 0x0680;  // object 2's: no properties

std::uint32_t entry_of(int version, int n) {
  return version <= 3 ? objects_at + 62 + (n - 1) * 9 : objects_at + 126 + (n - 1) * 14;
}

// Objects 1 and 2 with the given property list for object 1 (after a short
// name of one word) and none for object 2. Default of property n is 0x100 + n.
void property_story(Story& story, int version, std::initializer_list<int> properties) {
  int pointer = version <= 3 ? 7 : 12;
  int defaults = version <= 3 ? 31 : 63;
  for (int n = 1; n <= defaults; n++) story.put_word(objects_at + 2 * (n - 1), 0x100 + n);
  story.put_word(entry_of(version, 1) + pointer, props1);
  story.put_word(entry_of(version, 2) + pointer, props2);
  std::uint32_t at = story.put(props1, {1, 0x94, 0xA5});
  at = story.put(at, properties);
  story.put(at, {0});
  story.put(props2, {0, 0});
}

// Assembles instructions from 0x1800, each storing into the next global
// from g16 up, then quit.
class Program {
 public:
  explicit Program(Story& story) : story_(story) {}
  // op2: a long-form 2OP with small constants; op1l: a 1OP with a large constant.
  Program& op2(int opnum, int a, int b) { return emit({opnum, a, b, next_global_++}); }
  Program& op1l(int opnum, int a) { return emit({0x80 | opnum, a >> 8, a & 0xFF, next_global_++}); }
  Program& put_prop(int obj, int n, int value) {
    return emit({0xE3, 0x53, obj, n, value >> 8, value & 0xFF});
  }
  void run() {
    story_.put_byte(at_, 0xBA);
    story_.load();
    story_.run_from(code);
  }

 private:
  Program& emit(std::initializer_list<int> bytes) {
    at_ = story_.put(at_, bytes);
    return *this;
  }
  Story& story_;
  std::uint32_t at_ = code;
  int next_global_ = 0x10;
};

TEST(Properties, Version3SizeBytes) {
  Story story(3);
  // Property 5 with 5 bytes (0x85), property 3 with one byte (0x03).
  property_story(story, 3, {0x85, 0x12, 0x34, 0x56, 0x78, 0x9A, 0x03, 0x77});
  const int data5 = props1 + 4, data3 = props1 + 10;
  Program(story)
      .op2(17, 1, 5)            // g16 get_prop 1 5: the first two bytes as a word
      .op2(17, 1, 3)            // g17 get_prop 1 3: a byte
      .op2(17, 1, 4)            // g18 get_prop 1 4: the default
      .op2(18, 1, 5)            // g19 get_prop_addr 1 5
      .op2(18, 1, 4)            // g20 get_prop_addr 1 4: 0
      .op1l(4, data5)           // g21 get_prop_len
      .op1l(4, 0)               // g22 get_prop_len 0
      .op2(19, 1, 0)            // g23 get_next_prop 1 0
      .op2(19, 1, 5)            // g24 get_next_prop 1 5
      .op2(19, 1, 3)            // g25 get_next_prop 1 3: after the last
      .op2(19, 2, 0)            // g26 get_next_prop 2 0: no properties
      .put_prop(1, 3, 0x1FF)    // writes the low byte
      .put_prop(1, 5, 0xABCD)   // writes a word
      .op2(17, 1, 3)            // g27
      .op2(17, 1, 5)            // g28
      .run();
  EXPECT_EQ(global(16), 0x1234);
  EXPECT_EQ(global(17), 0x77);
  EXPECT_EQ(global(18), 0x104);
  EXPECT_EQ(global(19), data5);
  EXPECT_EQ(global(20), 0);
  EXPECT_EQ(global(21), 5);
  EXPECT_EQ(global(22), 0);
  EXPECT_EQ(global(23), 5);
  EXPECT_EQ(global(24), 3);
  EXPECT_EQ(global(25), 0);
  EXPECT_EQ(global(26), 0);
  EXPECT_EQ(global(27), 0xFF);
  EXPECT_EQ(global(28), 0xABCD);
  EXPECT_EQ(resident_memory[data3], 0xFF);
  EXPECT_EQ(resident_memory[data5 + 2], 0x56);  // the rest of property 5 untouched
}

TEST(Properties, Version5OneAndTwoByteHeaders) {
  Story story(5);
  std::vector<int> list = {0x85, 0x82, 0x12, 0x34,   // property 5, two-byte header, 2 bytes
                           0x84, 0x80};              // property 4, 64 bytes
  for (int i = 0; i < 64; i++) list.push_back(i);
  for (int b : {0x43, 0xAA, 0xBB,                    // property 3, 2 bytes
                0x02, 0x99})                         // property 2, 1 byte
    list.push_back(b);
  property_story(story, 5, {});
  std::uint32_t at = props1 + 3;
  for (int b : list) story.put_byte(at++, b);
  story.put_byte(at, 0);
  const int data5 = props1 + 5, data4 = props1 + 9, data3 = data4 + 65, data2 = data3 + 3;
  Program(story)
      .op2(18, 1, 5)            // g16 get_prop_addr 1 5: after both header bytes
      .op1l(4, data5)           // g17 get_prop_len: 2
      .op2(17, 1, 5)            // g18 get_prop 1 5: word
      .op1l(4, data4)           // g19 get_prop_len: 64
      .op2(17, 1, 4)            // g20 get_prop 1 4: first two bytes
      .op1l(4, data3)           // g21: 2
      .op1l(4, data2)           // g22: 1
      .op2(17, 1, 2)            // g23 get_prop 1 2: byte
      .op2(19, 1, 0)            // g24..g28: the chain 5 4 3 2 0
      .op2(19, 1, 5)
      .op2(19, 1, 4)
      .op2(19, 1, 3)
      .op2(19, 1, 2)
      .op2(17, 1, 63)           // g29: a default from the 63-word table
      .put_prop(1, 2, 0x1234)
      .op2(17, 1, 2)            // g30
      .run();
  EXPECT_EQ(global(16), data5);
  EXPECT_EQ(global(17), 2);
  EXPECT_EQ(global(18), 0x1234);
  EXPECT_EQ(global(19), 64);
  EXPECT_EQ(global(20), 0x0001);
  EXPECT_EQ(global(21), 2);
  EXPECT_EQ(global(22), 1);
  EXPECT_EQ(global(23), 0x99);
  EXPECT_EQ(global(24), 5);
  EXPECT_EQ(global(25), 4);
  EXPECT_EQ(global(26), 3);
  EXPECT_EQ(global(27), 2);
  EXPECT_EQ(global(28), 0);
  EXPECT_EQ(global(29), 0x100 + 63);
  EXPECT_EQ(global(30), 0x34);
}

// The walks' masks, constants of the table layout, are the story's own in
// every version: the property number bits, and the length bits of the
// second size byte where the layout has one.
TEST(Properties, TheLayoutsMasksAreTheStorysMasks) {
  for (int version : {1, 2, 3, 4, 5, 8}) {
    Story story(version);
    story.load();
    const object_layout layout = story_object_layout();
    EXPECT_EQ(number_mask_of(layout), property_number_mask) << "version " << version;
    if (!layout.small) {
      EXPECT_EQ(large_length_mask, property_size_mask) << "version " << version;
    }
  }
}

TEST(Properties, ObjectZeroIsReported) {
  Story story(5);
  property_story(story, 5, {0x05, 0x11});
  for (int g = 16; g < 20; g++) story.put_word(global_addr(g), 0x5555);
  std::memset(strictz_counts, 0, sizeof strictz_counts);
  Program(story).op2(18, 0, 5).op2(17, 0, 5).op2(19, 0, 0).put_prop(0, 5, 9).run();
  EXPECT_EQ(global(16), 0);
  EXPECT_EQ(global(17), 0);
  EXPECT_EQ(global(18), 0);
  for (int n : {5, 6, 7, 14}) EXPECT_EQ(strictz_counts[n], 1) << n;
  EXPECT_EQ(live_word(objects_at + 8), 0x105);  // the defaults are left alone
}

TEST(PropertiesDeath, MissingPropertiesAndTablesOutsideMemory) {
  {
    Story story(3);
    property_story(story, 3, {0x85, 1, 2, 3, 4, 5});
    story.put(code, {0xE3, 0x57, 1, 4, 9, 0xBA});  // put_prop 1 4 9
    story.load();
    EXPECT_EXIT(story.run_from(code), ::testing::ExitedWithCode(1), "store_property\\(\\): No such property");
  }
  {
    Story story(3);
    property_story(story, 3, {0x85, 1, 2, 3, 4, 5});
    story.put(code, {0x13, 1, 4, 0x10, 0xBA});  // get_next_prop 1 4
    story.load();
    EXPECT_EXIT(story.run_from(code), ::testing::ExitedWithCode(1), "load_next_property\\(\\): No such property");
  }
  {
    Story story(5);
    property_story(story, 5, {});
    story.put_word(entry_of(5, 1) + 12, 0x3000);  // beyond the resident area
    story.put(code, {0x11, 1, 4, 0x10, 0xBA});
    story.load();
    EXPECT_EXIT(story.run_from(code), ::testing::ExitedWithCode(1),
                "load_property\\(\\): Property lies outside of data area");
  }
  {
    // A list without its terminating 0 up to the end of resident memory.
    Story story(5);
    property_story(story, 5, {});
    story.put_word(entry_of(5, 1) + 12, 0x0F00);
    for (int a = 0x0F01; a < 0x1000; a++) story.put_byte(a, 0x45);
    story.put_byte(0x0F00, 0);
    story.put(code, {0x11, 1, 4, 0x10, 0xBA});
    story.load();
    EXPECT_EXIT(story.run_from(code), ::testing::ExitedWithCode(1),
                "load_property\\(\\): Property lies outside of data area");
  }
}

}  // namespace
