// A small story memory for the text and output unit tests: resident memory
// with every header copy they read, and capture of printed text through a
// memory stream.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "screen/output_state.h"
#include "startup/options.h"
#include "story/header.h"
#include "story/page_cache.h"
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

}  // namespace text_output_test
