// Saving and restoring from the story's point of view: the default names of
// the side files, the file-name question with its overwrite check, the save
// and restore opcodes (the whole game, or an auxiliary table of memory),
// and undo kept in memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include "types.h"
#include "machine/registers.h"
#include "screen/side_files.h"
#include "screen/transcript.h"

// ---- The default side-file names (NUL-terminated).
extern char save_name[name_buffer_size];        // last save or restore file chosen
// (transcript_name and record_name: screen/transcript.h)
extern char aux_name[name_buffer_size];         // last auxiliary proposal that succeeded

// ---- Undo: the last undo_levels states of save_undo (machine/settings.h; 0
// turns undo off), newest last. Each holds the stack in use and dynamic
// memory: the newest whole, each older one compressed against the next newer
// as a "CMem" chunk is against the story's original.
// The states held, and the bytes they take.
std::size_t undo_states_held();
std::size_t undo_bytes_held();
// Drops every state (for a new story).
void forget_undo_states();

// Derives save_name, transcript_name, record_name and aux_name from the
// story's name: cut at its last "." (if any) and ".sav", ".scr", ".rec" and
// ".aux" appended. Called by open_named_story.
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
// (registered at start-up as the transcript's file-name question)

// The proposal of an auxiliary save or restore: aux_name when name is 0,
// otherwise the length-prefixed string at story address name, with ".aux"
// appended when it holds no ".". proposal is a buffer of name_buffer_size bytes.
void aux_default_name(zword name, char* proposal);

// Saves (kind save) or restores (kind restore) the whole game with the file
// file_name, or keeps a new undo state (save_undo) or goes back to the newest
// one and drops it (restore_undo), with file_name unused. Returns 0 on
// success, 1 on failure. A failed save leaves any earlier file of that name
// as it was; a failed restore leaves the game as it was.
int save_restore(const char* file_name, file_kind kind);

// ---- Opcodes. The 0OP forms come with count 0; the EXT forms pass their
// operands (table, bytes, name: an auxiliary save or restore with count 3).
void z_save(const zword* op, int count);
void z_restore(const zword* op, int count);
void z_save_undo(const zword* op, int count);
void z_restore_undo(const zword* op, int count);
