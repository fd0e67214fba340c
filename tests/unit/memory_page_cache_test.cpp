// Resident memory and the page cache, the store bounds, and the memory
// opcodes scan_table and copy_table.
#include <vector>

#include "core/variables.h"
#include "gem/text_screen.h"
#include "savefiles/restart.h"
#include "core_machine_story.h"

using namespace machine_test;

namespace {

int cache_length() {
  int n = 0;
  for (cache_block* b = cache_list; b; b = b->next) n++;
  return n;
}

std::vector<int> cache_pages() {
  std::vector<int> pages;
  for (cache_block* b = cache_list; b; b = b->next) pages.push_back(b->page_number);
  return pages;
}

TEST(PageCache, ResidentMemoryIsLiveAndCodeComesFromTheStoryFile) {
  Story story(5);
  story.put_word(0x2000, 0xBEEF);           // high memory
  story.put_word(tables_at, 0x1111);
  story.put(0x0200, {0x95, 0x10, 0xBA});    // code in a resident page: inc g16; quit
  story.put(code_at, {0xCF, 0x0F, 0x20, 0x00, 0x00, 0x00, 0x11,                   // loadw 0x2000 0 -> g17
                      0xCF, 0x0F, (tables_at >> 8), (tables_at & 0xFF), 0x00, 0x00, 0x12,  // loadw tables 0 -> g18
                      0xBA});
  story.load();
  EXPECT_EQ(resident_size, 0x1000);
  // The whole story is cached: pages 8..31 and the first, still empty, block.
  EXPECT_EQ(cache_length(), 32 - 8 + 1);
  resident_memory[tables_at] = 0x22;
  resident_memory[0x0200] = 0xBA;  // the story overwrites its code in memory
  story.run_from(code_at);
  EXPECT_EQ(global(17), 0xBEEF);
  EXPECT_EQ(global(18), 0x2211);
  story.run_from(0x0200);
  EXPECT_EQ(global(16), 1);  // the file's bytes ran, not the ones written
}

TEST(PageCache, DictionaryCanExtendTheResidentArea) {
  Story story(3);
  story.put_byte(1, 0x04);
  story.put_word(8, 0x1800);
  story.put(0x1800, {3, '.', ',', '"', 7, 0x01, 0x00});  // 256 entries of 7 bytes: ends at 0x1F07
  story.load();
  EXPECT_EQ(resident_size, 0x2000);
  Story negative(3);
  negative.put_byte(1, 0x04);
  negative.put_word(8, 0x1800);
  negative.put(0x1800, {0, 7, 0xFE, 0x00});  // -512 entries: the end falls below high memory
  negative.load();
  EXPECT_EQ(resident_size, 0x1000);
}

TEST(PageCache, LeastRecentlyUsedBlockIsReused) {
  Story story(5);
  for (int page = 1; page < 32; page++) story.put(page * 512u, {page});
  cache_block_limit = 2;  // as if memory ran out after pages 8 and 9
  story.load();
  EXPECT_EQ(cache_pages(), (std::vector<int>{9, 8, 0}));
  // Each block holds the first bytes of the next page behind its own.
  EXPECT_EQ(cache_list->data[512], 10);

  // A resident page needed for code takes the empty block first.
  get_cache_page(3);
  EXPECT_EQ(cache_pages(), (std::vector<int>{3, 9, 8}));
  // Pages found in the last and in the second place move to the front.
  get_cache_page(8);
  EXPECT_EQ(cache_pages(), (std::vector<int>{8, 3, 9}));
  get_cache_page(3);
  EXPECT_EQ(cache_pages(), (std::vector<int>{3, 8, 9}));

  // Data from page 9, code from page 8.
  std::uint32_t addr = 9 * 512;
  EXPECT_EQ(read_data_byte(addr), 9);
  pc = 8 * 512;
  EXPECT_EQ(read_code_byte(), 8);
  EXPECT_EQ(cache_pages(), (std::vector<int>{8, 9, 3}));

  // A page not held reuses the least recently used block.
  cache_block* b = get_cache_page(12);
  EXPECT_EQ(b->data[0], 12);
  EXPECT_EQ(b->data[512], 13);
  EXPECT_EQ(cache_pages(), (std::vector<int>{12, 8, 9}));
  // Evicting the data fast path's page empties that fast path.
  get_cache_page(13);
  EXPECT_EQ(cache_pages(), (std::vector<int>{13, 12, 8}));
  EXPECT_EQ(data_data, nullptr);
  // The page instructions come from is kept while another block is left:
  // page 12 goes instead of page 8.
  addr = 9 * 512;
  EXPECT_EQ(read_data_byte(addr), 9);
  EXPECT_EQ(cache_pages(), (std::vector<int>{9, 13, 8}));
  pc = 8 * 512 + 1;
  EXPECT_EQ(read_code_byte(), 0);
  pc = 12 * 512;
  EXPECT_EQ(read_code_byte(), 12);
  get_cache_page(20);
  get_cache_page(21);
  EXPECT_EQ(cache_pages(), (std::vector<int>{21, 20, 12}));
  EXPECT_EQ(read_code_byte(), 0);  // still page 12's byte 1

  EXPECT_EQ(get_cache_page(0), nullptr);
  EXPECT_EQ(get_cache_page(32), nullptr);
}

// While the blocks hold the whole story and the spare block is empty, no
// page can be given up and the order of use is not kept, by the code fast
// path or by the slow path. Once a page can go, both keep it again.
TEST(PageCache, OrderOfUseIsKeptOnlyOncePagesCanBeGivenUp) {
  Story story(5);
  for (int page = 1; page < 32; page++) story.put(page * 512u, {page});
  story.load();
  EXPECT_FALSE(cache_order_kept);
  const std::vector<int> loaded = cache_pages();
  EXPECT_EQ(loaded.front(), 31);
  EXPECT_EQ(get_cache_page(9)->data[0], 9);
  std::uint32_t addr = 12 * 512;
  EXPECT_EQ(read_data_byte(addr), 12);
  pc = 10 * 512;
  EXPECT_EQ(read_code_byte(), 10);
  EXPECT_TRUE(change_to_cached_code_page(11));
  EXPECT_EQ(cache_pages(), loaded);

  // A resident page needed for code takes the spare block: the next page
  // not held would give one up.
  get_cache_page(3);
  EXPECT_TRUE(cache_order_kept);
  get_cache_page(9);
  pc = 10 * 512;
  EXPECT_EQ(read_code_byte(), 10);
  EXPECT_TRUE(change_to_cached_code_page(11));
  std::vector<int> used = cache_pages();
  used.resize(4);
  EXPECT_EQ(used, (std::vector<int>{11, 10, 9, 3}));
  // The least recently used page goes: page 8, touched only by the load.
  EXPECT_EQ(get_cache_page(4)->data[0], 4);
  EXPECT_EQ(page_index[8], nullptr);
  EXPECT_EQ(cache_pages().front(), 4);

  // A cache too small for the story keeps the order from the start.
  cache_block_limit = 2;
  story.load();
  EXPECT_TRUE(cache_order_kept);
}

// The code fast path's switch finds what the cache's index holds, by its
// short path while the order of use is not kept and by the full one once it
// is, and nothing past the story's end - also after a longer story played.
TEST(PageCache, CodePageSwitchFindsTheIndexedPagesOnly) {
  struct Case {
    std::uint32_t size;   // story file bytes
    std::uint32_t limit;  // cache_block_limit
    bool kept;            // the order of use kept from the start
  };
  const Case cases[] = {{0x4000, 0xFFFFFFFFu, false}, {0x2000, 0xFFFFFFFFu, false}, {0x4000, 4, true},
                        {0x2000, 4, true}};
  for (const Case& c : cases) {
    Story story(5, c.size);
    for (std::uint32_t page = 1; page < c.size / 512; page++) story.put(page * 512u, {int(page)});
    cache_block_limit = c.limit;
    story.load();
    ASSERT_EQ(cache_order_kept, c.kept) << c.size;
    const std::uint32_t pages = c.size / 512;
    for (std::uint32_t page : {0u, 7u, 8u, 9u, 10u, 15u, 16u, 17u, 31u, 32u, 33u, 0xFFFFu, 0x10000u, 0xFFFFFFF0u}) {
      const std::vector<int> before = cache_pages();
      cache_block* held = page < pages ? page_index[page] : nullptr;
      const zbyte* data = change_to_cached_code_page(page);
      EXPECT_EQ(data, held ? held->data : nullptr) << c.size << " page " << page;
      if (held) {
        EXPECT_EQ(code_page, page);
        EXPECT_EQ(data[0], int(page));
        EXPECT_EQ(cache_pages().front() == int(page), c.kept || before.front() == int(page)) << page;
      }
      if (!held || !c.kept) {
        EXPECT_EQ(cache_pages(), before) << page;
      }
    }
  }
}

// High memory beginning inside a resident page: with the rest of the story
// held, the spare block holds that page from the start, as the file has it.
TEST(PageCache, SpareBlockHoldsThePageHighMemoryBeginsIn) {
  for (std::uint32_t limit : {0xFFFFFFFFu, 2u}) {
    Story story(5);
    story.put_word(4, 0x0F00);
    story.put(0x0F00, {0x95, 0x10, 0xBA});  // inc g16; quit
    story.put_byte(0x1000, 0x77);
    cache_block_limit = limit;
    story.load();
    EXPECT_EQ(resident_size, 0x1000);
    EXPECT_EQ(page_index[7] != nullptr, limit != 2u) << limit;
    EXPECT_EQ(cache_order_kept, limit == 2u);
    resident_memory[0x0F00] = 0xBA;  // the story overwrites its code in memory
    story.run_from(0x0F00);
    EXPECT_EQ(global(16), 1);  // the file's bytes ran
    EXPECT_EQ(cache_order_kept, limit == 2u);  // no page was loaded
    ASSERT_NE(page_index[7], nullptr);
    EXPECT_EQ(page_index[7]->data[512], 0x77);  // its tail: page 8's first byte
  }
}

// A header that puts high memory past the end of a short file: the resident
// area reaches beyond the file and the spare block has no page to take.
TEST(PageCache, HighMemoryPastTheFileEnd) {
  Story story(5, 0x0800);
  story.put_word(4, 0x1F00);
  story.put(0x0700, {0x95, 0x10, 0xBA});  // inc g16; quit
  story.load();
  EXPECT_EQ(resident_size, 0x2000);
  story.run_from(0x0700);
  EXPECT_EQ(global(16), 1);
}

TEST(PageCache, InstructionsMayStraddlePages) {
  for (std::uint32_t limit : {0xFFFFFFFFu, 1u}) {
    Story story(5);
    story.put(0x13FE, {0x14, 0x01, 0x02, 0x10,          // add 1 2 -> g16 across 0x1400
                       0x8C, 0x01, 0xFC});              // jump to 0x15FF
    story.put(0x15FF, {0x90, 0x00, 0xC3, 0xBA,          // jz 0 ?(skip the quit), across 0x1600
                       0x95, 0x11, 0xBA});              // inc g17
    cache_block_limit = limit;
    story.load();
    story.run_from(0x13FE);
    EXPECT_EQ(global(16), 3);
    EXPECT_EQ(global(17), 1);
  }
}

TEST(PageCacheDeath, FetchesOutsideTheStory) {
  Story story(5);
  story.put(code_at, {0x8C, 0xF0, 0x3F});  // jump to 0x0040, in page 0
  story.put(0x1100, {0x8C, 0x6E, 0xFF});   // jump to 0x8000, beyond the story's last page
  story.put(0x1200, {0xCF, 0x0F, 0xFF, 0xF0, 0x00, 0x00, 0x10, 0xBA});  // loadw 0xFFF0 0
  story.load();
  const char* code_message =
      "read_code_byte\\(\\): read from non-existant page!\n\t\\(Your dynamic memory usage _may_ be over 64k in size!\\)";
  EXPECT_EXIT(story.run_from(0x0040), ::testing::ExitedWithCode(1), code_message);
  EXPECT_EXIT(story.run_from(code_at), ::testing::ExitedWithCode(1), code_message);
  EXPECT_EXIT(story.run_from(0x1100), ::testing::ExitedWithCode(1), code_message);
  EXPECT_EXIT(story.run_from(0x1200), ::testing::ExitedWithCode(1),
              "read_data_byte\\(\\): Fetching data from invalid page!");
}

TEST(Stores, BoundsAreThoseOfResidentMemory) {
  Story story(5);
  story.load();
  z_storeb(0x0FFF, 0, 0x1AB);
  EXPECT_EQ(resident_memory[0x0FFF], 0xAB);
  z_storew(0x0FF0, 7, 0x1234);  // 0x0FFE..0x0FFF
  EXPECT_EQ(live_word(0x0FFE), 0x1234);
  z_storew(0xFFFE, 1, 0x5678);  // wraps to address 0
  EXPECT_EQ(live_word(0), 0x5678);
  z_storeb(0x0F00, 0x0100 - 1, 0x42);  // static memory inside the resident area is writable
  EXPECT_EQ(resident_memory[0x0FFF], 0x42);
  EXPECT_EXIT(z_storeb(0x0FFF, 1, 0), ::testing::ExitedWithCode(1),
              "z_storeb\\(\\): Attempted write outside of data area");
  EXPECT_EXIT(z_storew(0x0FFF, 0, 0), ::testing::ExitedWithCode(1),
              "z_storew\\(\\): Attempted write outside of data area");
}

// Runs "scan_table x table length [form] -> g16 ?(inc g17)" and returns g16;
// branched tells whether it branched.
zword scan(Story& story, std::vector<int> operands, bool& branched) {
  std::uint32_t at = story.put(0x1800, {0xF7, operands.size() == 3 ? 0x03 : 0x00});
  for (int v : operands) at = story.put(at, {(v >> 8) & 0xFF, v & 0xFF});
  story.put(at, {0x10, 0xC3, 0xBA, 0x95, 0x11, 0xBA});
  story.load();
  story.run_from(0x1800);
  branched = global(17) == 1;
  return global(16);
}

TEST(ScanTable, WordAndByteForms) {
  Story story(5);
  const int t = tables_at;
  for (int i = 0; i < 4; i++) story.put_word(t + 2 * i, 10 * (i + 1));  // words 10 20 30 40
  story.put(t + 0x20, {0x11, 0, 0, 0, 0x22, 0, 0, 0, 0x55, 0, 0, 0});  // bytes 4 apart
  bool branched = false;
  EXPECT_EQ(scan(story, {30, t, 4}, branched), t + 4);
  EXPECT_TRUE(branched);
  EXPECT_EQ(scan(story, {40, t, 3}, branched), 0);  // beyond the length
  EXPECT_FALSE(branched);
  EXPECT_EQ(scan(story, {0x55, t + 0x20, 3, 0x04}, branched), t + 0x28);
  EXPECT_TRUE(branched);
  // A byte entry is compared against the whole of x.
  EXPECT_EQ(scan(story, {0x155, t + 0x20, 3, 0x04}, branched), 0);
  EXPECT_FALSE(branched);
  // Word entries 4 bytes apart see only every second word.
  EXPECT_EQ(scan(story, {20, t, 2, 0x84}, branched), 0);
  EXPECT_EQ(scan(story, {30, t, 2, 0x84}, branched), t + 4);
}

TEST(CopyTable, OverlapsZeroingAndBounds) {
  struct Case {
    int first_offset, second_offset, size;
    std::vector<int> expected;  // the bytes at the table afterwards
  };
  const Case cases[] = {
      {0, 1, 4, {1, 1, 2, 3, 4}},
      {0, 1, -4, {1, 1, 1, 1, 1}},   // forwards, one byte at a time
      {1, 0, 4, {2, 3, 4, 5, 5}},
      {1, 0, -4, {2, 3, 4, 5, 5}},
      {0, 0, 4, {1, 2, 3, 4, 5}},    // the same table: nothing happens
      {0, 2, 0, {1, 2, 3, 4, 5}},
  };
  const int t = tables_at;
  for (const auto& c : cases) {
    Story story(5);
    story.put(t, {1, 2, 3, 4, 5});
    int first = t + c.first_offset, second = t + c.second_offset, size = c.size & 0xFFFF;
    story.put(0x1800, {0xFD, 0x03, first >> 8, first & 0xFF, second >> 8, second & 0xFF, size >> 8, size & 0xFF, 0xBA});
    story.load();
    story.run_from(0x1800);
    std::vector<int> got(resident_memory + t, resident_memory + t + 5);
    EXPECT_EQ(got, c.expected) << c.first_offset << " " << c.second_offset << " " << c.size;
  }
  // Second operand 0 zeroes size bytes at first.
  Story story(5);
  story.put(t, {1, 2, 3, 4, 5});
  story.put(0x1800, {0xFD, 0x03, t >> 8, (t + 1) & 0xFF, 0, 0, 0, 3, 0xBA});
  story.load();
  story.run_from(0x1800);
  EXPECT_EQ(std::vector<int>(resident_memory + t, resident_memory + t + 5), (std::vector<int>{1, 0, 0, 0, 5}));
  // Every byte written goes through the store check.
  story.put(0x1800, {0xFD, 0x03, 0x0F, 0xF0, 0x0F, 0xFE, 0, 4, 0xBA});
  story.load();
  EXPECT_EXIT(story.run_from(0x1800), ::testing::ExitedWithCode(1),
              "z_storeb\\(\\): Attempted write outside of data area");
  EXPECT_EQ(resident_memory[0x0FFF], 0);
}

}  // namespace

// The first start uses dynamic memory as load_cache read it; a restart reads
// it again. Both leave the machine in the same state.
TEST(StartStory, LeavesWhatARestartLeaves) {
  if (!screen_ready) initialize_screen();
  Story story(5);
  story.put_word(tables_at, 0x1234);
  story.put_byte(0x0DFF, 0x56);  // the last byte of dynamic memory
  story.load();
  start_story();
  const std::vector<zbyte> started(resident_memory, resident_memory + resident_size);
  const std::uint32_t started_pc = pc;
  EXPECT_EQ(resident_word(tables_at), 0x1234);
  resident_memory[tables_at] = 0;
  resident_memory[0x0DFF] = 0;
  pc = 0;
  restart_story();
  EXPECT_EQ(std::vector<zbyte>(resident_memory, resident_memory + resident_size), started);
  EXPECT_EQ(pc, started_pc);
}
