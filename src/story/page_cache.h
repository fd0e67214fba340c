// Story memory: the resident block (dynamic memory, header and tables, the
// only writable part), the page cache through which everything else is read,
// and the memory opcodes.
#pragma once
#include <cstdint>
#include "types.h"
#include "core/dispatch.h"

// One 512-byte page of the story file held in the cache.
struct cache_block {
  cache_block* next;        // next block of cache_list, or nullptr
  zword page_number;        // 0: the block is empty (page 0 is never cached)
  zbyte data[512];          // the page as stored in the story file
};

extern zbyte* resident_memory;       // story bytes 0 .. resident_size - 1
extern zword resident_size;          // a whole number of pages, below 64 KB
extern cache_block* cache_list;      // every cache block, most recently used first
extern std::uint32_t story_pages;    // pages of the story file (file_length scaled, rounded up)

// The code fast path: the page the program counter is in and the data of the
// block holding it. code_page holds an impossible page number while empty, so
// the test in read_code_byte needs no separate check for "none".
extern std::uint32_t code_page;
extern const zbyte* code_data;
// The data fast path, used only by read_data_byte for addresses outside the
// resident block.
extern std::uint32_t data_page;
extern const zbyte* data_data;

// Allocates the line and status buffers, resident memory, the undo buffer and
// the cache, and loads the story into them; ends the program when the basic
// allocations fail.
void load_cache();
// Frees everything load_cache allocated (after writing out the last line).
void release_story_memory();

// Returns the cache block holding page, loading it into the least recently
// used block if needed; nullptr for page 0 and pages beyond the story.
cache_block* get_cache_page(zword page);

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
  zword high = read_data_byte(addr);
  return zword((high << 8) | read_data_byte(addr));
}

// The word of resident memory at addr, which the caller knows to lie inside.
inline zword resident_word(std::uint32_t addr) {
  return zword((resident_memory[addr] << 8) | resident_memory[addr + 1]);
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
