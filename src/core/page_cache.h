// Story memory: the resident block (dynamic memory, header and tables, the
// only writable part), the page cache through which everything else is read,
// and the memory opcodes.
#pragma once
#include <cstdint>
#include "types.h"
#include "machine/registers.h"
#include "story/header.h"

// Bytes of the following page kept behind each cached page: more than the
// longest instruction, so that an instruction whose first byte lies in a page
// can be read to its end from that page's block.
inline constexpr int code_tail_bytes = 32;

// The big-endian word at p, and writing one there. Both bytes are reached
// from one pointer, so that the compiler reads or writes them as one word.
[[gnu::always_inline]] inline zword word_at(const zbyte* p) { return zword((p[0] << 8) | p[1]); }
[[gnu::always_inline]] inline void put_word_at(zbyte* p, zword value) {
  p[0] = zbyte(value >> 8);
  p[1] = zbyte(value);
}

// One 512-byte page of the story file held in the cache.
struct cache_block {
  cache_block* next;        // next block of cache_list, or nullptr
  zword page_number;        // 0: the block is empty (page 0 is never cached)
  // The page as stored in the story file, followed by the first
  // code_tail_bytes of the next page (zeros after the story's last page).
  zbyte data[512 + code_tail_bytes];
  cache_block* prev;        // the block before this one in cache_list, or nullptr
};

extern zbyte* resident_memory;       // story bytes 0 .. resident_size - 1
extern zword resident_size;          // a whole number of pages, below 64 KB
extern cache_block* cache_list;      // every cache block, most recently used first
extern std::uint32_t story_pages;    // pages of the story file (file_length scaled, rounded up)

// At most this many blocks are added to the cache beyond the first one
// (as if allocation failed after them); unlimited unless lowered beforehand.
extern std::uint32_t cache_block_limit;

// The code fast path: the page the program counter is in and the data of the
// block holding it. code_page holds an impossible page number while empty, so
// the test in read_code_byte needs no separate check for "none".
extern std::uint32_t code_page;
extern const zbyte* code_data;
// The byte at address a of the code fast path's page (or of the next page's
// first code_tail_bytes), for an a the caller knows to lie there. Worked out
// where it is needed, so that a page switch in the loop stores nothing more.
[[gnu::always_inline]] inline const zbyte* code_byte_at(std::uint32_t a) { return code_data + (a - (code_page << 9)); }
// The data fast path, used only by read_data_byte for addresses outside the
// resident block.
extern std::uint32_t data_page;
extern const zbyte* data_data;

// Allocates the line and status buffers, resident memory and the cache, and
// loads the story into them; ends the program when the basic allocations
// fail.
void load_cache();
// Frees everything load_cache allocated.
void free_story_memory();

// Returns the cache block holding page, loading it into the least recently
// used block if needed; nullptr for page 0 and pages beyond the story.
cache_block* get_cache_page(zword page);

// For the inline paths below, the cache's own index: which block holds each
// page (nullptr: none), so that a page is found without walking the list
// (the list keeps the order of use), and the last block of cache_list, the
// least recently used page.
extern cache_block** page_index;
extern cache_block* cache_last;
// False while no page can be given up: the blocks hold every page outside
// resident memory and the spare block is still empty. The order of use is
// then not kept; the first page loaded after start-up turns it on.
extern bool cache_order_kept;
// story_pages while the order of use is not kept, 0 while it is: pages below
// it are found with one bound test and nothing to move.
extern std::uint32_t unordered_pages;

// Moves a block that is not the first to the front of cache_list.
inline void move_to_front(cache_block* block) {
  cache_block* prev = block->prev;
  cache_block* next = block->next;
  prev->next = next;
  if (next) next->prev = prev;
  else cache_last = prev;
  block->prev = nullptr;
  block->next = cache_list;
  cache_list->prev = block;
  cache_list = block;
}

// Makes block, which holds page, the code fast path. This and the next are
// always inlined: the loop switches pages through them at every call and
// return that leaves the page, and a call to them costs more than their work.
[[gnu::always_inline]] inline void set_code_page(std::uint32_t page, cache_block* block) {
  code_page = page;
  code_data = block->data;
}

// The code fast path to a page the cache holds: get_cache_page's work for a
// page it finds, without its tests. Returns the block's data (code_data), so
// that the loop need not read it back; nullptr, with nothing changed, for a
// page it would have to load or cannot give.
[[gnu::always_inline]] inline const zbyte* change_to_cached_code_page(std::uint32_t page) {
  // Page 0 is never held, so its entry is always empty.
  cache_block* block;
  if (page < unordered_pages) {
    block = page_index[page];
  } else {
    block = page < story_pages ? page_index[page] : nullptr;
    if (block && cache_order_kept && block != cache_list) move_to_front(block);
  }
  if (!block) return nullptr;
  set_code_page(page, block);
  return block->data;
}

// Slow paths of the fetches below; they switch the fast path to another page.
void switch_code_page(std::uint32_t page);
zbyte read_data_slow(std::uint32_t address);

// The byte at pc, advancing pc. Instruction bytes always come from the
// story file's pages, never from resident memory.
inline zbyte read_code_byte() {
  std::uint32_t p = pc;
  if ((p >> 9) != code_page) [[unlikely]] switch_code_page(p >> 9);
  zbyte b = code_data[p & 511];
  pc = p + 1;
  return b;
}

// The next byte of the instruction being executed, for the machine's own
// opcode routines reading their store and branch bytes. The interpreter
// fetches the first byte of every instruction through the fast path, and the
// block behind it holds the rest of any instruction starting in its page, so
// no page test is needed until the instruction ends or pc is set elsewhere.
inline zbyte next_instruction_byte() {
  std::uint32_t p = pc;
  pc = p + 1;
  return *code_byte_at(p);
}

inline zword read_code_word() {
  zword high = read_code_byte();
  return zword((high << 8) | read_code_byte());
}

// The byte at addr (resident memory when it lies there, otherwise the
// cache), advancing addr.
inline zbyte read_data_byte(std::uint32_t& addr) {
  std::uint32_t a = addr++;
  if (a < resident_size) [[likely]] return resident_memory[a];
  return read_data_slow(a);
}

inline zword read_data_word(std::uint32_t& addr) {
  std::uint32_t a = addr;
  if (a + 1 < resident_size) [[likely]] {
    addr = a + 2;
    return word_at(resident_memory + a);
  }
  // Both bytes in the page of the data fast path.
  if ((a >> 9) == data_page && (a & 511) != 511) {
    addr = a + 2;
    const zbyte* p = data_data + (a & 511);
    return zword((p[0] << 8) | p[1]);
  }
  zword high = read_data_byte(addr);
  return zword((high << 8) | read_data_byte(addr));
}

// The end of dynamic memory as the story may use it: the static memory
// base, or the end of resident memory when that comes first. A saved game
// and the undo copy carry the bytes below it; a story writes tables there.
inline std::uint32_t dynamic_memory_end() {
  return static_memory_base < resident_size ? std::uint32_t(static_memory_base) : std::uint32_t(resident_size);
}

// The word of resident memory at addr, which the caller knows to lie inside.
[[gnu::always_inline]] inline zword resident_word(std::uint32_t addr) { return word_at(resident_memory + addr); }

// ---- The work of the memory opcodes, for the interpreter loop and the
// routines alike. Elements lie at array + 2 * index (words) and array + index
// (bytes), modulo 65536. A load outside resident memory goes through the page
// cache (the slow half; the loop writes pc back first); a store outside it is
// the routines' fatal error.
[[gnu::always_inline]] inline std::uint32_t word_element(zword array, zword index) { return zword(array + 2 * index); }
[[gnu::always_inline]] inline std::uint32_t byte_element(zword array, zword index) { return zword(array + index); }

// Word addresses below this limit have both bytes in resident memory; the
// interpreter loop takes it once and hands it to the word halves below.
[[gnu::always_inline]] inline std::uint32_t resident_word_limit() {
  return resident_size > 0 ? std::uint32_t(resident_size) - 1 : 0;
}
[[gnu::always_inline]] inline bool loadw_fast(zword array, zword index, zword& value,
                                              std::uint32_t limit = resident_word_limit()) {
  std::uint32_t addr = word_element(array, index);
  if (addr >= limit) [[unlikely]] return false;
  value = resident_word(addr);
  return true;
}
[[gnu::always_inline]] inline bool loadb_fast(zword array, zword index, zword& value) {
  std::uint32_t addr = byte_element(array, index);
  if (addr >= resident_size) [[unlikely]] return false;
  value = resident_memory[addr];
  return true;
}
inline zword loadw_slow(zword array, zword index) {
  std::uint32_t addr = word_element(array, index);
  return read_data_word(addr);
}
inline zword loadb_slow(zword array, zword index) { return read_data_slow(byte_element(array, index)); }

[[gnu::always_inline]] inline bool storew_fast(zword array, zword index, zword value,
                                               std::uint32_t limit = resident_word_limit()) {
  std::uint32_t addr = word_element(array, index);
  if (addr >= limit) [[unlikely]] return false;
  put_word_at(resident_memory + addr, value);
  return true;
}
[[gnu::always_inline]] inline bool storeb_fast(zword array, zword index, zword value) {
  std::uint32_t addr = byte_element(array, index);
  if (addr >= resident_size) [[unlikely]] return false;
  resident_memory[addr] = zbyte(value);
  return true;
}

// Writes value at word index of array (address taken modulo 65536); fatal
// unless both bytes lie in resident memory.
void z_storew(zword array, zword index, zword value);
// Writes the low byte of value at byte index of array; fatal outside
// resident memory.
void z_storeb(zword array, zword index, zword value);

// ---- Opcodes.
void z_loadw(const zword* op, int count);
void z_loadb(const zword* op, int count);
void z_storew(const zword* op, int count);
void z_storeb(const zword* op, int count);
void z_scan_table(const zword* op, int count);
void z_copy_table(const zword* op, int count);

// The header extension table (versions 5 and later, at header word 0x36):
// word n (1 and up) as the story memory holds it, 0 where the table is
// missing, shorter than n words by its size word, or outside memory
// (Standard 11.1.7.1).
zword header_extension_word(unsigned n);
// Writes word n where the table has it inside dynamic memory; elsewhere
// nothing happens (Standard 11.1.7.2).
void set_header_extension_word(unsigned n, zword value);
