// The story header's copies and the parameters that follow from the version.
#pragma once
#include <cstdint>
#include "types.h"

extern zbyte story_version;          // header byte 0
extern std::uint16_t story_version_word;  // the version widened, for the information report
extern zbyte story_flags1;           // Flags 1 as stored in the file
extern zword story_release;
extern zword high_memory_base;
extern zword initial_pc;
extern zword dictionary_addr;
extern zword object_table_addr;
extern zword globals_addr;
extern zword static_memory_base;
extern zword abbreviations_addr;
extern zword file_length;            // in address-scaler units
extern zword story_checksum;
extern zword unicode_word;           // header word 0x22, versions 5 and 8 only
extern zword alphabet_addr;

extern zword address_scaler;         // 2, 4 or 8
extern zbyte property_number_mask;   // 0x1F or 0x3F
extern zbyte property_size_mask;     // 0xE0 or 0x3F

// Reads and checks the header of the open story; refuses unusable versions.
void read_story_header(int lowest_version, int highest_version);
