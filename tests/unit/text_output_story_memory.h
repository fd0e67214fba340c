// A small story memory for the text and output unit tests: resident memory
// with every header copy they read, capture of printed text through a memory
// stream, and a 22 x 80 text screen with the line and status buffers.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "host/utf8.h"
#include "gem/text_screen.h"
#include "screen/line_buffer.h"
#include "machine/output_state.h"
#include "text/windows.h"
#include "startup/options.h"
#include "story/header.h"
#include "core/page_cache.h"
#include "text/output.h"
#include "text/zstring.h"

namespace text_output_test {

inline constexpr zword capture_table = 0x6000;

class StoryMemory {
 public:
  explicit StoryMemory(int version, zword size = 0x8000) : bytes_(size, 0) {
    saved_memory_ = resident_memory;
    saved_size_ = resident_size;
    saved_version_ = story_version;
    saved_static_ = static_memory_base;
    saved_abbreviations_ = abbreviations_addr;
    saved_alphabet_ = alphabet_addr;
    saved_unicode_ = unicode_word;
    saved_scaler_ = address_scaler;
    resident_memory = bytes_.data();
    resident_size = size;
    story_version = static_cast<zbyte>(version);
    static_memory_base = 0x7000;
    abbreviations_addr = 0x0100;
    alphabet_addr = 0;
    unicode_word = 0;
    address_scaler = version <= 3 ? 2 : version <= 5 ? 4 : 8;
    memory_level = 0;
    buffering = 1;
    screen_enabled = 1;
    memory_to_status = 0;
    fill_alphabet_table();
  }
  ~StoryMemory() {
    memory_level = 0;
    memory_to_status = 0;
    buffering = 1;
    resident_memory = saved_memory_;
    resident_size = saved_size_;
    story_version = saved_version_;
    static_memory_base = saved_static_;
    abbreviations_addr = saved_abbreviations_;
    alphabet_addr = saved_alphabet_;
    unicode_word = saved_unicode_;
    address_scaler = saved_scaler_;
    fill_alphabet_table();
  }
  zbyte* data() { return bytes_.data(); }
  zword word(zword addr) const { return static_cast<zword>((bytes_[addr] << 8) | bytes_[addr + 1]); }
  void set_word(zword addr, zword value) {
    bytes_[addr] = static_cast<zbyte>(value >> 8);
    bytes_[addr + 1] = static_cast<zbyte>(value);
  }
  // Packs z-characters three to a word from addr, marking the last word
  // (padding with 5s). Returns the address after the string.
  zword put_zchars(zword addr, const std::vector<int>& z) {
    std::vector<int> padded = z;
    while (padded.empty() || padded.size() % 3 != 0) padded.push_back(5);
    for (size_t i = 0; i < padded.size(); i += 3) {
      zword w = static_cast<zword>((padded[i] << 10) | (padded[i + 1] << 5) | padded[i + 2]);
      if (i + 3 == padded.size()) w |= 0x8000;
      set_word(addr, w);
      addr = static_cast<zword>(addr + 2);
    }
    return addr;
  }
  // The text a memory stream on table holds after closing: its count must
  // match what was stored.
  std::string table_text(zword table) const {
    return std::string(reinterpret_cast<const char*>(bytes_.data()) + table + 2, word(table));
  }

 private:
  std::vector<zbyte> bytes_;
  zbyte* saved_memory_;
  zword saved_size_;
  zbyte saved_version_;
  zword saved_static_, saved_abbreviations_, saved_alphabet_, saved_unicode_, saved_scaler_;
};

// Runs f with a memory stream open on capture_table and returns what it printed.
template <typename F>
std::string capture(StoryMemory& m, F f) {
  open_memory_stream(capture_table);
  f();
  close_memory_stream();
  return m.table_text(capture_table);
}

inline constexpr zword globals_at = 0x0200;
inline constexpr zword objects_at = 0x0300;

// A version's story memory on a 22 x 80 screen with the line and status
// buffers, globals and an object table.
class Screen {
 public:
  explicit Screen(int version) : memory(version) {
    saved_rows_ = screen_rows;
    saved_cols_ = screen_cols;
    saved_right_ = right_margin;
    saved_top_ = top_margin;
    saved_short_ = short_status;
    saved_globals_ = globals_addr;
    saved_objects_ = object_table_addr;
    screen_rows = 22;
    screen_cols = 80;
    right_margin = 1;
    top_margin = 0;
    short_status = 0;
    globals_addr = globals_at;
    object_table_addr = objects_at;
    line_buffer = line;
    status_buffer = status;
    line_length = 0;
    lines_since_input = 0;
    current_window = 0;
    upper_window_height = 0;
    transcript_suppressed = 0;
    cursor_saved = 0;
    set_text_attribute(0);
    clear_screen();
    split_window(0);
    erase_window(0xFFFF);
    flush_line(1);
  }
  ~Screen() {
    split_window(0);
    current_window = 0;
    transcript_suppressed = 0;
    line_length = 0;
    line_buffer = nullptr;
    status_buffer = nullptr;
    screen_rows = saved_rows_;
    screen_cols = saved_cols_;
    right_margin = saved_right_;
    top_margin = saved_top_;
    short_status = saved_short_;
    globals_addr = saved_globals_;
    object_table_addr = saved_objects_;
  }
  // The row's characters, blanks for empty cells, trailing blanks trimmed.
  static std::string row_text(int row) {
    std::string s;
    for (int col = 1; col <= screen_cols; ++col) {
      char32_t c;
      zbyte colour;
      grid_cell_at(col, row, c, colour);
      utf8_append(s, c == 0 ? U' ' : c);
    }
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  void set_global(int n, zword value) { memory.set_word(static_cast<zword>(globals_at + 2 * n), value); }
  // Object 1 (version 3 layout) named by the z-characters.
  void name_object_1(const std::vector<int>& z) {
    memory.set_word(objects_at + 62 + 7, 0x0400);
    memory.data()[0x0400] = static_cast<zbyte>((z.size() + 2) / 3);
    memory.put_zchars(0x0401, z);
  }
  StoryMemory memory;
  char32_t line[81] = {};
  char32_t status[81] = {};

 private:
  std::int16_t saved_rows_, saved_cols_, saved_right_, saved_top_;
  zword saved_short_, saved_globals_, saved_objects_;
};

}  // namespace text_output_test
