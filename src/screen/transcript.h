// The side files that accompany a game: the transcript (output stream 2), a
// text copy of the lower window and of the player's input lines, and the
// command file, which records input lines and keys (output stream 4) and
// plays them back as input (input_stream).
#pragma once
#include <cstdint>
#include <climits>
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

// The side files' names that the question proposes next (set_default_names
// derives them from the story's name).
extern char transcript_name[name_buffer_size];  // set by the transcript code after its first creation
extern char record_name[name_buffer_size];      // set by the command-file code at each start

// The file-name question, with its overwrite check: ask_file_name of
// savefiles/save_restore, which registers it at start-up. It returns 0 with
// the chosen name in result (name_buffer_size bytes), or 1 when none was
// chosen.
void register_file_question(int (*ask)(char* result, const char* proposal, file_kind kind));


// ---- Transcript state.
extern zword transcript_open;        // 1 while transcript_file is open
extern zword transcript_created;     // 1 once a transcript was created in this run: reopen for appending
extern std::FILE* transcript_file;   // the open transcript (text mode), or nullptr

// ---- Command-file state. At most one of the two flags is 1.
extern zword recording_active;       // 1 while input lines and keys are recorded
extern zword playback_active;        // 1 while input is replayed from command_file
extern std::FILE* command_file;      // the open record or playback file, or nullptr

// ---- Transcript.
// A write that fails (a full disk, a file-size limit) is reported once as
// "Transcript write failed: <reason>"; the file is closed and the header's
// transcript bit cleared, and the game goes on. The command record does the
// same with "Command recording write failed: <reason>".
//
// Opens the transcript (asking for a name the first time, appending later)
// and makes the header's transcript bit follow transcript_open.
void start_transcript();
// Closes the transcript and clears the header's transcript bit.
void stop_transcript();
// The transcript is UTF-8. One character of lower-window output: follows the
// header bit (starting or stopping the transcript when the story changed it),
// then writes c if it is a line feed or a printable character (no control
// code) and the upper window is not selected.
void transcript_char(char32_t c);
// transcript_char for each character of the NUL-terminated s.
void transcript_text(const char32_t* s);
// transcript_char for count ZSCII characters of s (input lines, which carry
// no NUL).
void transcript_text(const zbyte* s, int count);
// transcript_char(10).
void transcript_new_line();
// transcript_text(s, count), then transcript_new_line().
void transcript_line(const zbyte* s, int count);
// Writes the transcript's buffered bytes out if it is open.
void transcript_flush();

// ---- Command file.
// Output stream 4: asks for a record file and starts recording.
void start_recording();
// Output stream -4: ends recording or playback, whichever is active.
void stop_command_file();
// input_stream: asks for a command file and starts playback.
void start_playback();
// Writes a line record while recording: s as it is (UTF-8, NUL-terminated:
// a file name), or count ZSCII characters of s (an input line) in UTF-8.
void record_line(const char* s);
void record_line(const zbyte* s, int count);
// Writes the key k as a "<octal>" record while recording.
void record_key(int k);
// The next replayed line (UTF-8 in the file): at most maximum - 1 ZSCII
// characters into characters, their number in count, a character the story's
// set lacks as "?"; shows the line on the screen. Returns 10, or -1 when
// nothing is being replayed or the file has ended (playback then stops).
int playback_line(int maximum, zbyte* characters, int& count);
// The next replayed key code, or -1 when nothing is being replayed, the file
// has ended (playback then stops) or the next record is a line record.
int playback_key();

// ---- Opcode.
// input_stream n: 1 starts playback, 0 ends it.
void z_input_stream(const zword* op, int count);
