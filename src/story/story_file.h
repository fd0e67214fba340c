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

// The size of the opened file in bytes when it is read as it is stored; -1
// for a gzip stream, whose size is only known by reading it.
extern std::int64_t story_file_size;

// How many bytes of the story the file holds from story_offset on: set by
// measure_story (for a Blorb, the length of its Z-code chunk). No page read
// goes past them. Unbounded until the story is measured.
extern std::uint32_t story_bytes;

// The largest story a Z-machine version allows (Standard 1.1, section 1.1.4):
// 128 KB for versions 1-3, 256 KB for 4 and 5, 512 KB for 8.
std::uint32_t largest_story_size(int version);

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

// Reads up to count bytes at byte position of the opened file (not counted
// from story_offset); the number read, 0 at or past the end, -1 on error.
long read_story_file(std::int64_t position, void* buffer, unsigned count);

// Sets story_bytes from the file, or ends the program with "Story file is too
// large" when the story (from story_offset on) holds more than largest bytes.
// Reading stops at largest + 1 bytes, whatever the file or stream holds.
void measure_story(std::uint32_t largest);

// Looks through the opened file for a standalone marker that carries an
// offset; on success sets story_offset and returns true.
bool find_standalone_story();

// The length of the measured story in address-scaler units, a remainder
// counting as one more unit (at most 0xFFFF).
zword count_story_length();

// For a compressed stream, whose size is only known by reading it: true when
// it holds all story_bytes from story_offset on. They are decompressed once
// and kept for read_page until drop_story_copy (a compressed story is also
// kept this way as measure_story counts it).
bool hold_story();

// The story's pages are loaded: the decompressed copy is given back, and
// later reads go to the stream.
void drop_story_copy();

// Closes story_file if it is open.
void close_story_file();
