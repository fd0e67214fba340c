// The story file: finding it, opening it (plain, gzip-compressed, or appended
// to a standalone copy of the program) and reading it in 512-byte pages.
#pragma once
#include <cstdint>
#include <zlib.h>
#include "types.h"

// Bytes per page of the story file.
inline constexpr int page_size = 512;

// The open story stream, or nullptr. Opened once by open_story, closed at
// shutdown by close_story_file.
extern gzFile story_file;

// Where the story begins inside the opened file; 0 for a story file of its
// own. Every page read adds it.
extern std::int32_t story_offset;

// "Kest/magic (qor)~~~~" in an ordinary copy of the program. A standalone copy
// has byte 16 set to 0 and bytes 17..19 holding the story's offset inside the
// program file (unsigned, least significant byte first). Read only.
extern volatile const char standalone_marker[20];

// True when the program's own marker says this is a standalone copy.
bool is_standalone_copy();

// Opens the story called name (trying the search path), or ends the program.
void open_story(const char* name);

// Reads page number page of the story into buffer (page_size bytes), or ends
// the program. A short last page leaves the rest of buffer as it was.
void read_page(zword page, zbyte* buffer);

// Looks through the opened file for a standalone marker that carries an
// offset; on success sets story_offset and returns true.
bool find_standalone_story();

// The length of the opened file in address-scaler units, a remainder counting
// as one more unit.
zword count_story_length();

// Closes story_file if it is open.
void close_story_file();
