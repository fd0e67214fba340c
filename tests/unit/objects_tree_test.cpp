// The object tree and attributes in both table layouts, object 0, and
// corrupt trees.
#include <cstring>
#include <vector>

#include "objects/object_tree.h"
#include "core_machine_story.h"

using namespace machine_test;

namespace {

constexpr std::uint32_t snippet_at = 0x1800;

// Object n's entry in the test story's bytes, before loading.
std::uint32_t entry_of(int version, int n) {
  return version <= 3 ? objects_at + 62 + (n - 1) * 9 : objects_at + 126 + (n - 1) * 14;
}

void put_links(Story& story, int version, int n, int parent, int sibling, int child) {
  std::uint32_t e = entry_of(version, n);
  if (version <= 3) {
    story.put(e + 4, {parent, sibling, child});
  } else {
    story.put_word(e + 6, parent);
    story.put_word(e + 8, sibling);
    story.put_word(e + 10, child);
  }
}

// Parent 2 with children 8 then 9; object 8 has a child 5.
void small_tree(Story& story, int version) {
  put_links(story, version, 2, 0, 0, 8);
  put_links(story, version, 8, 2, 9, 5);
  put_links(story, version, 9, 2, 0, 0);
  put_links(story, version, 5, 8, 0, 0);
}

// Code snippets, each ending with quit, placed one after another before the
// story is loaded; run() then runs them in order on the same memory.
class Snippets {
 public:
  explicit Snippets(Story& story) : story_(story) {}
  Snippets& add(std::vector<int> code) {
    starts_.push_back(next_);
    for (int b : code) story_.put_byte(next_++, b);
    story_.put_byte(next_++, 0xBA);
    return *this;
  }
  void load() { story_.load(); }
  void run(size_t i) { story_.run_from(starts_.at(i)); }

 private:
  Story& story_;
  std::uint32_t next_ = snippet_at;
  std::vector<std::uint32_t> starts_;
};

void run_snippet(Story& story, std::vector<int> code) {
  Snippets s(story);
  s.add(code).load();
  s.run(0);
}

zword link(int n, int which) { return get_object_link(object_address(zword(n)), which); }

std::vector<int> children(int n) {
  std::vector<int> list;
  for (zword c = link(n, link_child); c != 0; c = link(c, link_sibling)) list.push_back(c);
  return list;
}

TEST(ObjectTree, InsertAndRemoveInBothLayouts) {
  for (int version : {3, 5}) {
    SCOPED_TRACE(version);
    Story story(version);
    small_tree(story, version);
    Snippets code(story);
    code.add({0x0E, 7, 2})   // insert_obj 7 2
        .add({0x99, 8})      // remove_obj 8, the middle child
        .add({0x99, 3})      // remove_obj 3, which has no parent
        // get_child, get_sibling, get_parent and jin store and branch.
        .add({0x92, 2, 0x10, 0x44, 0x95, 0x14,    // get_child 2 -> g16 ?(inc g20), never quitting
              0x92, 9, 0x11, 0x44, 0x95, 0x15,    // get_child 9 (none) -> g17
              0x91, 7, 0x12, 0x44, 0x95, 0x16,    // get_sibling 7 -> g18 ?(inc g22), never quitting
              0x93, 5, 0x13,                            // get_parent 5 -> g19
              0x06, 9, 2, 0x44, 0x95, 0x17,       // jin 9 2 ?(inc g23), never quitting
              0x06, 9, 8, 0x44, 0x95, 0x18});     // jin 9 8 ?(inc g24), never quitting
    code.load();
    code.run(0);
    EXPECT_EQ(children(2), (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(link(7, link_parent), 2);

    code.run(1);
    EXPECT_EQ(children(2), (std::vector<int>{7, 9}));
    EXPECT_EQ(link(8, link_parent), 0);
    EXPECT_EQ(link(8, link_sibling), 0);
    EXPECT_EQ(children(8), (std::vector<int>{5}));

    std::vector<zbyte> before(resident_memory, resident_memory + resident_size);
    code.run(2);
    EXPECT_EQ(std::memcmp(before.data(), resident_memory, before.size()), 0);

    code.run(3);
    EXPECT_EQ(global(16), 7);
    EXPECT_EQ(global(20), 1);
    EXPECT_EQ(global(17), 0);
    EXPECT_EQ(global(21), 0);
    EXPECT_EQ(global(18), 9);
    EXPECT_EQ(global(22), 1);
    EXPECT_EQ(global(19), 8);
    EXPECT_EQ(global(23), 1);
    EXPECT_EQ(global(24), 0);
  }
}

TEST(ObjectTree, AttributesAreBitsFromTheTopOfEachByte) {
  for (int version : {3, 5}) {
    SCOPED_TRACE(version);
    Story story(version);
    std::uint32_t e = entry_of(version, 1);
    story.put(e, {0x80, 0x00, 0x00, 0x01});  // attributes 0 and 31
    run_snippet(story, {0x0A, 1, 0, 0x44, 0x95, 0x10,   // test_attr 1 0 ?(inc g16), never quitting
                        0x0A, 1, 31, 0x44, 0x95, 0x11,  // test_attr 1 31
                        0x0A, 1, 1, 0x44, 0x95, 0x12,   // test_attr 1 1 (clear)
                        0x0B, 1, 9,                           // set_attr 1 9
                        0x0C, 1, 0});                         // clear_attr 1 0
    EXPECT_EQ(global(16), 1);
    EXPECT_EQ(global(17), 1);
    EXPECT_EQ(global(18), 0);
    std::uint32_t live = object_address(1);
    EXPECT_EQ(resident_memory[live], 0x00);
    EXPECT_EQ(resident_memory[live + 1], 0x40);
  }
  // Version 5 has 48 attributes: 47 is bit 0 of the sixth byte.
  Story story(5);
  run_snippet(story, {0x0B, 1, 47});
  EXPECT_EQ(resident_memory[object_address(1) + 5], 0x01);
}

TEST(ObjectTree, ObjectZeroIsReportedAndChangesNothing) {
  Story story(5);
  small_tree(story, 5);
  std::memset(strictz_counts, 0, sizeof strictz_counts);
  story.put_word(global_addr(16), 0x5555);
  story.put_word(global_addr(17), 0x5555);
  story.put_word(global_addr(18), 0x5555);
  run_snippet(story, {0x92, 0, 0x10, 0x44, 0x95, 0x14,   // get_child 0 -> g16 ?(inc g20), never quitting
                      0x91, 0, 0x11, 0x44, 0x95, 0x15,   // get_sibling 0 -> g17
                      0x93, 0, 0x12,                           // get_parent 0 -> g18
                      0x06, 0, 0, 0x44, 0x95, 0x16,      // jin 0 0 ?(inc g22), never quitting
                      0x06, 0, 5, 0x44, 0x95, 0x17,      // jin 0 5 ?(inc g23), never quitting
                      0x0A, 0, 3, 0x44, 0x95, 0x18,      // test_attr 0 3
                      0x0B, 0, 3, 0x0C, 0, 3,                  // set_attr, clear_attr
                      0x99, 0,                                 // remove_obj 0
                      0x0E, 0, 0, 0x0E, 8, 0});                // insert_obj 0 0, insert_obj 8 0
  EXPECT_EQ(global(16), 0);
  EXPECT_EQ(global(17), 0);
  EXPECT_EQ(global(18), 0);
  EXPECT_EQ(global(20), 0);
  EXPECT_EQ(global(21), 0);
  EXPECT_EQ(global(22), 1);
  EXPECT_EQ(global(23), 0);
  EXPECT_EQ(global(24), 0);
  const int expected[17] = {0, 2, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 2, 2, 0, 0, 0};
  for (int n = 1; n <= 16; n++) EXPECT_EQ(strictz_counts[n], expected[n]) << "report " << n;
  // Neither the defaults table nor the tree changed.
  for (int i = 0; i < 126; i++) EXPECT_EQ(resident_memory[objects_at + i], 0) << i;
  EXPECT_EQ(children(2), (std::vector<int>{8, 9}));
}

TEST(ObjectTree, BrokenSiblingChains) {
  // Object 3 claims parent 2, which does not list it: it is detached only.
  Story story(3);
  small_tree(story, 3);
  put_links(story, 3, 3, 2, 0, 0);
  run_snippet(story, {0x99, 3});
  EXPECT_EQ(link(3, link_parent), 0);
  EXPECT_EQ(children(2), (std::vector<int>{8, 9}));
  // A chain that loops without reaching the object is fatal, not endless.
  Story looped(5);
  put_links(looped, 5, 2, 0, 0, 4);
  put_links(looped, 5, 4, 2, 6, 0);
  put_links(looped, 5, 6, 2, 4, 0);
  put_links(looped, 5, 3, 2, 0, 0);
  looped.put(snippet_at, {0x99, 3, 0xBA});
  looped.load();
  EXPECT_EXIT(looped.run_from(snippet_at), ::testing::ExitedWithCode(1), "remove_obj\\(\\): Object tree is corrupt");
}

TEST(ObjectTree, ObjectsOutsideResidentMemoryAreFatal) {
  Story story(5);
  story.put(snippet_at, {0x83, 0xEA, 0x60, 0x10, 0xBA});  // get_parent 60000
  story.load();
  EXPECT_EXIT(story.run_from(snippet_at), ::testing::ExitedWithCode(1),
              "object_address\\(\\): Object lies outside of data area");
  Story attributes(3);
  attributes.put(snippet_at, {0xCB, 0x4F, 1, 0xFF, 0xFF, 0xBA});  // set_attr 1 65535
  attributes.load();
  EXPECT_EXIT(attributes.run_from(snippet_at), ::testing::ExitedWithCode(1),
              "z_set_attr\\(\\): Attribute lies outside of data area");
}

}  // namespace
