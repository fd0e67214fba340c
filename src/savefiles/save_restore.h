// Saving and restoring from the story's point of view: the default names of
// the side files, the file-name question with its overwrite check, the save
// and restore opcodes (the whole game, or an auxiliary table of memory),
// and single-level undo kept in memory.
#pragma once
#include <climits>
#include <cstdint>
#include <cstdio>
#include "types.h"

#ifndef PATH_MAX
#define PATH_MAX 4096
#endif

// Size of every file-name buffer.
inline constexpr int name_buffer_size = PATH_MAX;

// The purpose of a file-name question or of a save operation.
enum class file_kind : int {
  restore = 0,
  save = 1,
  transcript = 2,
  record = 3,
  playback = 4,
  save_undo = 5,     // in memory, no file
  restore_undo = 6,  // in memory, no file
  aux_save = 7,
  aux_restore = 8,
};

// ---- The default side-file names (NUL-terminated).
extern char save_name[name_buffer_size];        // last save or restore file chosen
extern char transcript_name[name_buffer_size];  // set by the transcript code after its first creation
extern char record_name[name_buffer_size];      // set by the command-file code at each start
extern char aux_name[name_buffer_size];         // last auxiliary proposal that succeeded

// ---- Undo.
// resident_size bytes, allocated by load_cache, which assigns the pointer;
// nullptr when memory ran short, and then undo is not available.
extern zbyte* undo_buffer;
extern zword undo_stack[1024];   // the evaluation stack as it was at the last save_undo
extern zword undo_valid;         // 1 once a save_undo has been made; never cleared

// Derives save_name, transcript_name, record_name and aux_name from the
// story's name: cut at its last "." (if any) and ".sav", ".scr", ".rec" and
// ".aux" appended. Called by open_story.
void set_default_names(const char* story_name);

// Offers the file selector starting from name (a buffer of name_buffer_size
// bytes). Returns 1 with name replaced by the full path chosen, or 0 when the
// player cancelled (name unchanged).
int choose_file(char* name);

// Asks for a file name, starting from proposal; result is a buffer of
// name_buffer_size bytes. For the kinds that write (save, transcript, record,
// aux_save) an existing file is only taken after "Overwrite existing file?"
// is answered Y. Returns 0 with the chosen name in result, or 1 when no name
// was chosen (cancelled or refused).
int ask_file_name(char* result, const char* proposal, file_kind kind);

// ---- Side files on the disk. Every file the program writes or reads back as
// a game goes through these, so that each kind gets the same checks.

// Checks a name that a file is about to be written under (a save, an
// auxiliary save, a transcript, a command record). A symbolic link is
// followed: the file it leads to (which need not exist yet) goes into target,
// a buffer of name_buffer_size bytes. Refused, with a message naming the
// file: a name that exists and is not a regular file (it is never opened), a
// file the player may not write, and, for saves, which are replaced by a new
// file, one with other hard links. Returns 1 when the file may be written
// (exists then tells whether it is there), 0 when it is refused.
int check_output_file(const char* name, file_kind kind, char* target, bool& exists);

// Opens a saved game or an auxiliary table for reading: only a regular file,
// so that a FIFO or a device can never block or feed the program. Returns
// nullptr with a message when it is refused or cannot be opened.
std::FILE* open_input_file(const char* name);

// Opens a transcript or a command record to be written in place (appended to,
// or emptied first), after the checks of check_output_file. Returns nullptr
// when it is refused (with a message) or cannot be opened.
std::FILE* open_output_in_place(const char* name, file_kind kind, bool append);

// A save goes into a new hidden file beside the one it replaces,
// ".NAME.velt-PID.tmp" (NAME the file's name, PID this process), which takes
// the old file's permission bits and is renamed over it only when complete.
// open_replacement checks name, finds the file a symbolic link leads to (into
// target), removes the hidden files of that name left by processes that no
// longer run, and creates the new one (its name into temporary); both buffers
// hold name_buffer_size bytes. nullptr, with a message, when refused or the
// file cannot be made.
std::FILE* open_replacement(const char* name, file_kind kind, char* target, char* temporary);
// Closes a file from open_replacement. When written is true and every write,
// the flush, the sync and the close succeeded, it replaces target and true is
// returned; otherwise it is removed and target stays as it was.
bool finish_replacement(std::FILE* f, const char* temporary, const char* target, bool written);

// The proposal of an auxiliary save or restore: aux_name when name is 0,
// otherwise the length-prefixed string at story address name, with ".aux"
// appended when it holds no ".". proposal is a buffer of name_buffer_size bytes.
void aux_default_name(zword name, char* proposal);

// Saves (kind save) or restores (kind restore) the whole game with the file
// file_name, or makes (save_undo) or takes back (restore_undo) the undo copy,
// with file_name unused. Returns 0 on success, 1 on failure. A failed save
// leaves any earlier file of that name as it was; a failed restore leaves the
// game as it was.
int save_restore(const char* file_name, file_kind kind);

// ---- Opcodes. The 0OP forms come with count 0; the EXT forms pass their
// operands (table, bytes, name: an auxiliary save or restore with count 3).
void z_save(const zword* op, int count);
void z_restore(const zword* op, int count);
void z_save_undo(const zword* op, int count);
void z_restore_undo(const zword* op, int count);
