// Resident memory, the page cache with its two fast paths, and the memory
// opcodes.
#include "core/page_cache.h"

#include <cstdlib>
#include <cstring>

#include "core/variables.h"
#include "machine/output_state.h"
#include "machine/errors.h"
#include "machine/settings.h"
#include "story/header.h"
#include "story/story_file.h"

zbyte* resident_memory = nullptr;
zword resident_size = 0;
cache_block* cache_list = nullptr;
std::uint32_t story_pages = 0;
std::uint32_t cache_block_limit = 0xFFFFFFFFu;

namespace {
// An empty fast path names a page that never exists (page numbers are 16
// bits), so one comparison tells a hit from everything else.
constexpr std::uint32_t no_page = 0xFFFFFFFFu;

// The big-endian word of resident memory at address (address + 1 inside it).
zword word_at(std::uint32_t address) {
  return zword((resident_memory[address] << 8) | resident_memory[address + 1]);
}

// The address of word n of the header extension table, when the table has
// that word and it lies wholly below limit; 0 otherwise.
std::uint32_t extension_word_address(unsigned n, std::uint32_t limit) {
  if (story_version < 5 || resident_memory == nullptr || resident_size < 0x38) return 0;
  std::uint32_t table = word_at(0x36);
  if (table == 0 || table + 2 > resident_size) return 0;
  if (n > word_at(table)) return 0;
  std::uint32_t at = table + 2 * n;
  return at + 2 <= limit ? at : 0;
}

}  // namespace

std::uint32_t code_page = no_page;
const zbyte* code_data = nullptr;
std::uint32_t data_page = no_page;
const zbyte* data_data = nullptr;

cache_block** page_index = nullptr;
cache_block* cache_last = nullptr;
bool cache_order_kept = true;
std::uint32_t unordered_pages = 0;

namespace {

// The first block, always there, and the others, allocated together by
// load_cache: zeroed memory is an empty, unlinked block.
cache_block first_block;
cache_block* more_blocks = nullptr;

// Sets cache_order_kept and the bound that goes with it.
void keep_order_of_use(bool kept) {
  cache_order_kept = kept;
  unordered_pages = kept ? 0 : story_pages;
}

void push_front(cache_block* block) {
  block->prev = nullptr;
  block->next = cache_list;
  if (cache_list) cache_list->prev = block;
  cache_list = block;
  if (!cache_last) cache_last = block;
}

// The first bytes of the page after the block's own, behind its data.
void fill_tail(cache_block* block) {
  std::uint32_t next = std::uint32_t(block->page_number) + 1;
  zbyte* tail = block->data + 512;
  if (next >= story_pages) {
    std::memset(tail, 0, code_tail_bytes);
  } else if (page_index && page_index[next]) {
    std::memcpy(tail, page_index[next]->data, code_tail_bytes);
  } else {
    zbyte page[512];
    read_page(zword(next), page);
    std::memcpy(tail, page, code_tail_bytes);
  }
}

void forget_fast_paths(zword page) {
  if (code_page == page) {
    code_page = no_page;
    code_data = nullptr;
  }
  if (data_page == page) {
    data_page = no_page;
    data_data = nullptr;
  }
}

// Pages of resident memory: up to high memory, or further when the story
// asks for the dictionary to be resident as well.
std::uint32_t resident_pages() {
  if (story_flags1 & 0x04) {
    // Page 0 is never held in the cache, so a dictionary header inside it is
    // read from a copy of that page.
    zbyte page0[512];
    bool have_page0 = false;
    auto next_byte = [&](std::uint32_t& addr) -> zbyte {
      if (addr >= 512) return read_data_byte(addr);
      if (!have_page0) {
        read_page(0, page0);
        have_page0 = true;
      }
      return page0[addr++];
    };
    std::uint32_t addr = dictionary_addr;
    zbyte separators = next_byte(addr);
    addr += separators;
    zbyte entry_length = next_byte(addr);
    zword high = next_byte(addr);
    std::int16_t entries = std::int16_t((high << 8) | next_byte(addr));
    // The product is a signed 16-bit one, as the header holds it.
    std::int16_t table = std::int16_t(entry_length * entries);
    std::int32_t end = std::int32_t(addr) + table;
    std::int32_t size = high_memory_base > static_memory_base ? high_memory_base : static_memory_base;
    if (end > size) size = end;
    if (size < 0) size = 0;
    return (std::uint32_t(size) + 511) / 512;
  }
  return (std::uint32_t(high_memory_base) + 511) / 512;
}

[[noreturn]] void out_of_memory() { fatal_error("load_cache(): Insufficient memory to play game"); }

}  // namespace

void load_cache() {
  std::size_t columns = screen_cols > 0 ? std::size_t(screen_cols) : 0;
  line_buffer = static_cast<char32_t*>(std::calloc(columns + 1, sizeof(char32_t)));
  if (!line_buffer) out_of_memory();
  status_buffer = static_cast<char32_t*>(std::calloc(columns + 1, sizeof(char32_t)));
  if (!status_buffer) out_of_memory();

  cache_list = cache_last = nullptr;
  cache_block* first = &first_block;
  *first = cache_block{};
  push_front(first);
  code_page = data_page = no_page;
  code_data = data_data = nullptr;

  // The dictionary header may be read from the cache while resident memory
  // does not exist yet: resident_size is still 0, so every read goes there.
  resident_size = 0;
  keep_order_of_use(true);
  story_pages = (std::uint32_t(file_length) * address_scaler + 511) / 512;
  page_index = static_cast<cache_block**>(std::calloc(story_pages + 1, sizeof(cache_block*)));
  if (!page_index) out_of_memory();
  std::uint32_t pages = resident_pages();
  // The header is always resident, even when the story puts high memory at 0.
  if (pages == 0) pages = 1;
  if (pages * 512 >= 65536) out_of_memory();

  resident_memory = static_cast<zbyte*>(std::calloc(pages ? pages * 512 : 1, 1));
  if (!resident_memory) out_of_memory();
  for (std::uint32_t page = 0; page < pages; page++) read_page(zword(page), resident_memory + page * 512);
  resident_size = zword(pages * 512);

  // Fill the cache. At least one block besides the first is needed when any
  // page lies outside the resident area: the page an instruction is read
  // from is never the one given up for a data read (see get_cache_page).
  // The blocks are allocated at once; when memory is short, as many as it
  // gives (halving the number asked for), so that the story plays with
  // fewer pages held.
  const std::uint32_t outside = story_pages > pages ? story_pages - pages : 0;
  const std::uint32_t most = cache_block_limit > 0 ? cache_block_limit : 1;
  const std::uint32_t tried = outside < most ? outside : most;
  std::uint32_t wanted = 0;
  for (std::uint32_t p = pages; p < pages + tried; p++)
    if (!page_index[p]) wanted++;
  while (wanted > 0 && !(more_blocks = static_cast<cache_block*>(std::calloc(wanted, sizeof(cache_block)))))
    wanted /= 2;
  std::uint32_t used = 0;
  std::uint32_t added = 0;
  std::uint32_t page = pages;
  for (; page < story_pages && (added < cache_block_limit || added == 0); page++, added++) {
    if (page_index[page]) continue;
    if (used == wanted) {
      if (added == 0) out_of_memory();
      break;
    }
    cache_block* block = &more_blocks[used++];
    block->page_number = zword(page);
    read_page(zword(page), block->data);
    page_index[page] = block;
    push_front(block);
  }
  keep_order_of_use(page < story_pages);
  // With every other page held, the spare block takes the resident page in
  // which high memory begins, where a story's first routines usually lie, as
  // just read: no page need be given up unless code runs from another. A
  // header may put high memory past the file's end, where no page is indexed.
  const std::uint32_t high_page = high_memory_base / 512u;
  if (!cache_order_kept && high_page > 0 && high_page < pages && high_page < story_pages) {
    first->page_number = zword(high_page);
    std::memcpy(first->data, resident_memory + high_page * 512, 512);
    page_index[high_page] = first;
  }
  for (cache_block* block = cache_list; block; block = block->next)
    if (block->page_number != 0) fill_tail(block);
  drop_story_copy();
}

cache_block* get_cache_page(zword page) {
  // Page 0 is always resident and never held here; an empty block's page
  // number is 0 too, so asking for it would hand out an empty block.
  if (page == 0 || page >= story_pages) return nullptr;
  cache_block* block = page_index[page];
  if (!block) {
    // Not held: an empty block if there is one (it is never moved before it
    // is used, so it is the last), otherwise the least recently used page -
    // but not the page instructions are being read from, which the code fast
    // path uses without touching the list.
    block = cache_last;
    if (block->page_number != 0 && block->data == code_data && block->prev) block = block->prev;
    if (block->page_number != 0) {
      forget_fast_paths(block->page_number);
      page_index[block->page_number] = nullptr;
    }
    block->page_number = page;
    read_page(page, block->data);
    fill_tail(block);
    page_index[page] = block;
    keep_order_of_use(true);  // the spare block is taken: the next miss gives up a page
  }
  if (cache_order_kept && block != cache_list) move_to_front(block);
  return block;
}

void switch_code_page(std::uint32_t page) {
  if (change_to_cached_code_page(page)) return;
  cache_block* block = page <= 0xFFFF ? get_cache_page(zword(page)) : nullptr;
  if (!block) {
    pc++;
    fatal_error("read_code_byte(): read from non-existant page!\n\t(Your dynamic memory usage _may_ be over 64k in size!)");
  }
  set_code_page(page, block);
}

zbyte read_data_slow(std::uint32_t address) {
  std::uint32_t page = address >> 9;
  if (page != data_page) {
    cache_block* block = page <= 0xFFFF ? get_cache_page(zword(page)) : nullptr;
    if (!block) fatal_error("read_data_byte(): Fetching data from invalid page!");
    data_page = page;
    data_data = block->data;
  }
  return data_data[address & 511];
}

void z_storew(zword array, zword index, zword value) {
  if (!storew_fast(array, index, value)) fatal_error("z_storew(): Attempted write outside of data area");
}

void z_storeb(zword array, zword index, zword value) {
  if (!storeb_fast(array, index, value)) fatal_error("z_storeb(): Attempted write outside of data area");
}

void free_story_memory() {
  std::free(line_buffer);
  line_buffer = nullptr;
  std::free(status_buffer);
  status_buffer = nullptr;
  std::free(resident_memory);
  resident_memory = nullptr;
  resident_size = 0;
  std::free(more_blocks);
  more_blocks = nullptr;
  cache_list = cache_last = nullptr;
  keep_order_of_use(true);
  std::free(page_index);
  page_index = nullptr;
  code_page = data_page = no_page;
  code_data = data_data = nullptr;
}

void z_loadw(const zword* op, int) {
  zword value;
  if (!loadw_fast(op[0], op[1], value)) value = loadw_slow(op[0], op[1]);
  store_instruction_result(value);
}

void z_loadb(const zword* op, int) {
  zword value;
  if (!loadb_fast(op[0], op[1], value)) value = loadb_slow(op[0], op[1]);
  store_instruction_result(value);
}

void z_storew(const zword* op, int) { z_storew(op[0], op[1], op[2]); }

void z_storeb(const zword* op, int) { z_storeb(op[0], op[1], op[2]); }

void z_scan_table(const zword* op, int count) {
  zword x = op[0];
  zword form = count > 3 ? op[3] : 0x82;
  std::uint32_t entry = op[1];
  std::uint32_t step = form & 0x7F;
  for (zword n = op[2]; n > 0; n--) {
    std::uint32_t addr = entry;
    zword value = (form & 0x80) ? read_data_word(addr) : read_data_byte(addr);
    if (value == x) {
      store_instruction_result(zword(entry));
      take_instruction_branch(1);
      return;
    }
    entry += step;
  }
  store_instruction_result(0);
  take_instruction_branch(0);
}

void z_copy_table(const zword* op, int) {
  zword first = op[0];
  zword second = op[1];
  zword size = op[2];
  if (first == second || size == 0) return;
  if (second == 0) {
    for (zword i = 0; i != size; i++) z_storeb(first, i, 0);
    return;
  }
  auto copy_byte = [&](zword i) {
    std::uint32_t from = zword(first + i);
    z_storeb(second, i, read_data_byte(from));
  };
  if (std::int16_t(size) < 0) {
    zword n = zword(-std::int16_t(size));
    for (zword i = 0; i != n; i++) copy_byte(i);
  } else if (second > first) {
    for (zword i = size; i-- > 0;) copy_byte(i);
  } else {
    for (zword i = 0; i != size; i++) copy_byte(i);
  }
}

zword header_extension_word(unsigned n) {
  std::uint32_t at = extension_word_address(n, resident_size);
  return at != 0 ? word_at(at) : zword(0);
}

void set_header_extension_word(unsigned n, zword value) {
  std::uint32_t at = extension_word_address(n, dynamic_memory_end());
  if (at == 0) return;
  resident_memory[at] = static_cast<zbyte>(value >> 8);
  resident_memory[at + 1] = static_cast<zbyte>(value);
}
