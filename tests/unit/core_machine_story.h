// A small story built byte by byte for the machine's unit tests: it is
// written to a temporary file, opened as the story stream and loaded through
// load_cache, so that code runs through the page cache as in play.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/calls.h"
#include "startup/dispatch.h"
#include "savefiles/save_restore.h"
#include "machine/output_state.h"
#include "machine/errors.h"
#include "startup/options.h"
#include "story/header.h"
#include "core/page_cache.h"
#include "story/story_file.h"

namespace machine_test {

// Keep the host away from the terminal while the tests run.
[[maybe_unused]] inline const int headless_display = setenv("VELT_DISPLAY", "headless", 1);

// Story layout used by every test story.
inline constexpr zword globals_at = 0x0100;       // 240 globals: 0x100..0x2DF
inline constexpr zword objects_at = 0x0300;       // object table
inline constexpr zword tables_at = 0x0A00;        // free dynamic memory for table tests
inline constexpr zword static_at = 0x0E00;        // base of static memory
inline constexpr zword high_at = 0x1000;          // base of high memory: resident pages 0..7
inline constexpr std::uint32_t code_at = 0x1000;  // where test code usually goes

// Global n (16..255) as the test story's layout places it.
inline zword global_addr(int n) { return zword(globals_at + 2 * (n - 16)); }

class Story {
 public:
  explicit Story(int version, std::uint32_t size = 0x4000) : version_(version), bytes_(size, 0) {
    bytes_[0] = zbyte(version);
    put_word(4, high_at);
    put_word(6, zword(code_at));
    put_word(10, objects_at);
    put_word(12, globals_at);
    put_word(14, static_at);
  }

  std::vector<zbyte>& bytes() { return bytes_; }
  void put_byte(std::uint32_t addr, int value) { bytes_.at(addr) = zbyte(value); }
  void put_word(std::uint32_t addr, int value) {
    bytes_.at(addr) = zbyte(value >> 8);
    bytes_.at(addr + 1) = zbyte(value);
  }
  // Bytes from addr; returns the address after them.
  std::uint32_t put(std::uint32_t addr, std::initializer_list<int> values) {
    for (int v : values) bytes_.at(addr++) = zbyte(v);
    return addr;
  }

  // Writes the story file and loads it as the running story.
  void load() {
    unload();
    int scaler = version_ <= 3 ? 2 : version_ <= 5 ? 4 : 8;
    put_word(26, int(bytes_.size() / scaler));
    char path[] = "/tmp/velt_machine_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes_.data(), bytes_.size()), ssize_t(bytes_.size()));
    close(fd);
    story_file = gzopen(path, "rb");
    unlink(path);
    ASSERT_NE(story_file, nullptr);
    story_offset = 0;
    story_version = zbyte(version_);
    story_flags1 = bytes_[1];
    high_memory_base = word(4);
    initial_pc = word(6);
    dictionary_addr = word(8);
    object_table_addr = word(10);
    globals_addr = word(12);
    static_memory_base = word(14);
    file_length = word(26);
    address_scaler = zword(scaler);
    property_number_mask = version_ <= 3 ? 0x1F : 0x3F;
    property_size_mask = version_ <= 3 ? 0xE0 : 0x3F;
    strictz_mode = 0;
    load_cache();
    cache_block_limit = 0xFFFFFFFFu;
    sp = 1024;
    fp = 1023;
    frame_count = 0;
    quit_flag = 0;
    pc = initial_pc;
  }

  // Runs from pc until quit (the code under test ends with 0xBA).
  void run_from(std::uint32_t start) {
    pc = start;
    quit_flag = 0;
    interpret();
  }

  ~Story() { unload(); }

  static void unload() {
    free_story_memory();
    if (story_file) gzclose(story_file);
    story_file = nullptr;
  }

 private:
  zword word(std::uint32_t addr) const { return zword((bytes_[addr] << 8) | bytes_[addr + 1]); }
  int version_;
  std::vector<zbyte> bytes_;
};

// The live value of global n and of a word of resident memory.
inline zword live_word(zword addr) { return zword((resident_memory[addr] << 8) | resident_memory[addr + 1]); }
inline zword global(int n) { return live_word(global_addr(n)); }

}  // namespace machine_test
