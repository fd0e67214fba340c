// Reading the story header: the copies of its fields and the parameters that
// follow from the story's version.
#include "story/header.h"

#include <cstring>

#include "machine/errors.h"
#include "gem/text_screen.h"
#include "story/blorb.h"
#include "story/story_file.h"

zbyte story_version = 0;
std::uint16_t story_version_word = 0;
zbyte story_flags1 = 0;
zword story_release = 0;
zword high_memory_base = 0;
zword initial_pc = 0;
zword dictionary_addr = 0;
zword object_table_addr = 0;
zword globals_addr = 0;
zword static_memory_base = 0;
zword abbreviations_addr = 0;
zword file_length = 0;
zword story_checksum = 0;
zword unicode_word = 0;
zword alphabet_addr = 0;

zword address_scaler = 2;
zbyte property_number_mask = 0x1F;
zbyte property_size_mask = 0xE0;

namespace {

zword header_word(const zbyte* header, int offset) {
  return static_cast<zword>((header[offset] << 8) | header[offset + 1]);
}

// Page 0 of a DOS executable ("MZ", either order) or of an ELF file: a program
// file, possibly a standalone copy with a story appended.
bool is_program_file(const zbyte* page) {
  if ((page[0] == 'M' && page[1] == 'Z') || (page[0] == 'Z' && page[1] == 'M')) return true;
  return page[0] == 0x7F && page[1] == 'E' && page[2] == 'L' && page[3] == 'F';
}

}  // namespace

void read_story_header(int lowest_version, int highest_version) {
  // Story memory does not exist yet: the header is read into a page of its own.
  // It starts out zeroed, so a file shorter than the header reads as zeros.
  zbyte page[page_size];
  std::memset(page, 0, sizeof page);
  read_page(0, page);

  story_in_blorb = false;
  banner_title.clear();
  if (is_program_file(page) && find_standalone_story()) {
    std::memset(page, 0, sizeof page);
    read_page(0, page);
  }
  if (is_blorb(page)) {
    open_blorb();
    std::memset(page, 0, sizeof page);
    read_page(0, page);
  }
  story_version = page[0];
  story_version_word = story_version;

  if (story_version < lowest_version || story_version > highest_version || (page[1] & 0x01) != 0)
    fatal_error("Wrong game or version");
  if (story_version == 6 || story_version == 7)
    fatal_error("This Z-code version is not yet supported.");
  measure_story(largest_story_size(story_version));

  if (story_version <= 3) {
    address_scaler = 2;
    property_number_mask = 0x1F;
    property_size_mask = 0xE0;
  } else if (story_version <= 5) {
    address_scaler = 4;
    property_number_mask = 0x3F;
    property_size_mask = 0x3F;
  } else {
    address_scaler = 8;
    property_number_mask = 0x3F;
    property_size_mask = 0x3F;
  }

  story_flags1 = page[1];
  story_release = header_word(page, 2);
  high_memory_base = header_word(page, 4);
  initial_pc = header_word(page, 6);
  dictionary_addr = header_word(page, 8);
  object_table_addr = header_word(page, 10);
  globals_addr = header_word(page, 12);
  static_memory_base = header_word(page, 14);
  abbreviations_addr = header_word(page, 24);
  file_length = header_word(page, 26);
  story_checksum = header_word(page, 28);
  alphabet_addr = header_word(page, 52);
  if (story_version >= 5) unicode_word = header_word(page, 34);

  // The story must hold what its header says it holds, so that nothing is
  // found missing in the middle of play. Without a length in the header, the
  // story is what the file holds.
  if (file_length == 0)
    file_length = count_story_length();
  else if (std::uint32_t(file_length) * address_scaler > story_bytes)
    fatal_error(story_in_blorb ? "Damaged Blorb file" : "Story file is shorter than its header says");
  // The marks may lie in padding after the length the header gives, but not
  // beyond what the file holds.
  if (high_memory_base > story_bytes) fatal_error("High memory mark lies beyond the end of the story file");
  if (static_memory_base > story_bytes) fatal_error("Static memory mark lies beyond the end of the story file");
}
