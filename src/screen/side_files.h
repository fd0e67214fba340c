// The side files on the disk. Every file the program writes (a save, an
// auxiliary save, a transcript, a command record) or reads back as a game
// goes through these, so that each kind gets the same checks.
#pragma once
#include <cstdio>
#include "screen/transcript.h"

// Makes a file-size limit reach the program as a failed write instead of
// ending it.
void ignore_file_size_signal();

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
