// The transcript and the command file.
//
// The transcript follows the transcript bit of the header (bit 0 of byte 17):
// the story may set or clear the bit itself, and the next character of output
// starts or stops the file. Line feeds and printable characters are written
// in UTF-8, nothing while the upper window is selected.
//
// The command file holds one record per line: an input line as typed, or a
// key as "<octal code>". Lines are UTF-8. Playback hands the records back to read and
// read_char in the order they were taken.
#include "screen/transcript.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "gem/text_screen.h"
#include "screen/side_files.h"
#include "screen/line_buffer.h"
#include "host/utf8.h"
#include "machine/characters.h"
#include "machine/output_state.h"
#include "core/page_cache.h"

zword transcript_open = 0;
zword transcript_created = 0;
std::FILE* transcript_file = nullptr;

zword recording_active = 0;
zword playback_active = 0;
std::FILE* command_file = nullptr;

char transcript_name[name_buffer_size] = "story.scr";
char record_name[name_buffer_size] = "story.rec";

namespace {

// Until the question is registered no name is ever chosen.
int no_file_chosen(char*, const char*, file_kind) { return 1; }
int (*ask_side_file_name)(char* result, const char* proposal, file_kind kind) = no_file_chosen;

// Header byte 17 holds the low byte of Flags 2; its bit 0 is the transcript bit.
constexpr int flags2_low = 17;

bool transcript_bit() {
  return resident_memory != nullptr && resident_size > flags2_low && (resident_memory[flags2_low] & 1) != 0;
}

void set_transcript_bit(bool on) {
  if (resident_memory == nullptr || resident_size <= flags2_low) return;
  if (on)
    resident_memory[flags2_low] |= 1;
  else
    resident_memory[flags2_low] &= static_cast<zbyte>(~1);
}

// The first failed write of a side file: said once, on a line of its own,
// with the system's reason; the caller closes the file and the game goes on.
void report_write_failure(const char* what, int error) {
  char message[160];
  std::snprintf(message, sizeof message, "%s write failed: %s", what, std::strerror(error));
  std::int16_t row, col;
  read_cursor(row, col);
  if (col > 1) screen_new_line();
  report_line(message);
}

// A transcript write failed: the file is closed and the story sees the
// transcript off.
void transcript_failed() {
  int error = errno;
  std::fclose(transcript_file);
  transcript_file = nullptr;
  transcript_open = 0;
  set_transcript_bit(false);
  report_write_failure("Transcript", error);
}

void recording_failed() {
  int error = errno;
  std::fclose(command_file);
  command_file = nullptr;
  recording_active = 0;
  report_write_failure("Command recording", error);
}

// Copies a chosen name into one of the name buffers, always terminated.
void keep_name(char* buffer, const char* chosen) {
  std::snprintf(buffer, name_buffer_size, "%s", chosen);
}

}  // namespace

void register_file_question(int (*ask)(char* result, const char* proposal, file_kind kind)) {
  ask_side_file_name = ask;
}

// ---------------------------------------------------------------- transcript

void start_transcript() {
  if (!transcript_open) {
    if (transcript_created) {
      transcript_file = open_output_in_place(transcript_name, file_kind::transcript, true);
      if (transcript_file == nullptr) report_line("Script file open failed");
    } else {
      char chosen[name_buffer_size];
      if (ask_side_file_name(chosen, transcript_name, file_kind::transcript) == 0) {
        transcript_file = open_output_in_place(chosen, file_kind::transcript, false);
        if (transcript_file != nullptr) {
          transcript_created = 1;
          keep_name(transcript_name, chosen);
        } else {
          report_line("Script file create failed");
        }
      }
    }
    transcript_open = transcript_file != nullptr ? 1 : 0;
  }
  set_transcript_bit(transcript_open != 0);
}

void stop_transcript() {
  if (transcript_open) {
    // The last buffered bytes go out here: a failure is reported like any other.
    if (transcript_file != nullptr && std::fflush(transcript_file) != 0) {
      transcript_failed();
    } else {
      if (transcript_file != nullptr) std::fclose(transcript_file);
      transcript_file = nullptr;
      transcript_open = 0;
    }
  }
  set_transcript_bit(transcript_open != 0);
}

namespace {

// One character into the open transcript: a line feed or a printable
// character, in UTF-8.
void write_transcript_char(char32_t c) {
  if (!transcript_open || transcript_suppressed != 0) return;
  if (c == 10 || (c >= 32 && c <= 126)) {
    if (std::fputc(static_cast<int>(c), transcript_file) == EOF) transcript_failed();
  } else if (unicode_printable(c)) {
    char bytes[4];
    std::size_t n = utf8_encode(c, bytes);
    if (std::fwrite(bytes, 1, n, transcript_file) != n) transcript_failed();
  }
}

}  // namespace

void transcript_char(char32_t c) {
  // No transcript, and the story asks for none: nothing to follow or write.
  const bool bit = transcript_bit();
  if (!bit && !transcript_open) return;
  if (bit && !transcript_open) start_transcript();
  if (!transcript_bit() && transcript_open) stop_transcript();
  write_transcript_char(c);
}

void transcript_text(const char32_t* s) {
  if (*s == 0) return;
  // The header bit is followed at the first character: no story code runs
  // before the last.
  transcript_char(*s++);
  if (!transcript_open) return;
  while (*s != 0) write_transcript_char(*s++);
}

void transcript_text(const zbyte* s, int count) {
  for (int i = 0; i < count; i++) transcript_char(zscii_to_unicode(s[i]));
}

void transcript_new_line() { transcript_char(10); }

void transcript_line(const zbyte* s, int count) {
  transcript_text(s, count);
  transcript_new_line();
}

void transcript_flush() {
  if (transcript_open && transcript_file != nullptr && std::fflush(transcript_file) != 0) transcript_failed();
}

// -------------------------------------------------------------- command file

namespace {

// Opens the command file for recording or playback, asking for its name:
// refused (with busy) while either is active; with failed when it cannot
// be opened.
void start_command_file(file_kind kind, zword& active, const char* busy, const char* failed) {
  if (recording_active || playback_active) {
    report_line(busy);
    return;
  }
  char chosen[name_buffer_size];
  if (ask_side_file_name(chosen, record_name, kind) != 0) return;
  command_file = kind == file_kind::record ? open_output_in_place(chosen, file_kind::record, false)
                                          : std::fopen(chosen, "r");
  if (command_file != nullptr) {
    keep_name(record_name, chosen);
    active = 1;
  } else {
    report_line(failed);
  }
}

}  // namespace

void start_recording() {
  start_command_file(file_kind::record, recording_active, "Recording or playback are already active.",
                     "Record file create failed");
}

void start_playback() {
  start_command_file(file_kind::playback, playback_active, "Recording or replaying is already active.",
                     "Record file open failed");
}

void stop_command_file() {
  if (command_file != nullptr) std::fclose(command_file);
  command_file = nullptr;
  recording_active = 0;
  playback_active = 0;
}

// Records are flushed one by one, so that a run that is killed still leaves
// every command taken so far in the file.
namespace {

void write_record(const char* bytes, std::size_t count) {
  if (!recording_active || playback_active || command_file == nullptr) return;
  bool ok = count == 0 || std::fwrite(bytes, 1, count, command_file) == count;
  ok = ok && std::fputc('\n', command_file) != EOF;
  if (!ok || std::fflush(command_file) != 0) recording_failed();
}

}  // namespace

void record_line(const zbyte* s, int count) {
  std::string line;
  for (int i = 0; i < count; i++) {
    char32_t u = zscii_to_unicode(s[i]);
    utf8_append(line, u != 0 ? u : U'?');
  }
  write_record(line.data(), line.size());
}

void record_line(const char* s) { write_record(s, std::strlen(s)); }

void record_key(int k) {
  if (!recording_active || playback_active || command_file == nullptr) return;
  bool ok = std::fprintf(command_file, "<%o>\n", static_cast<unsigned>(k) & 0xFFFFu) > 0;
  if (!ok || std::fflush(command_file) != 0) recording_failed();
}

// A file name chosen at the file-name question while recording was written
// as a line record. During playback the question is answered in the file
// selector and never reads the command file, so such a record is simply the
// next line and goes to the next read request as ordinary input: the replay
// stays in the order the file was written, and nothing here guesses which
// lines were once file names.
int playback_line(int maximum, zbyte* characters, int& count) {
  if (recording_active || !playback_active || command_file == nullptr) return -1;

  // At most maximum - 1 characters per read; the rest of a longer line is the
  // next line. A line that fills the request exactly takes its line end with
  // it, so that it does not come back as an extra empty line. A request with
  // no room at all still consumes one line (and delivers it empty), so that
  // replay always moves on.
  int room = maximum - 1;
  std::string line;
  bool any = false;
  bool ended = false;
  while (room < 1 || static_cast<int>(line.size()) < room) {
    int ch = std::getc(command_file);
    if (ch == EOF) break;
    any = true;
    if (ch == '\n') {
      ended = true;
      break;
    }
    line.push_back(static_cast<char>(ch));
  }
  if (!any) {
    stop_command_file();
    return -1;
  }
  if (!ended && room >= 1 && static_cast<int>(line.size()) == room) {
    int next = std::getc(command_file);
    if (next == '\n')
      ended = true;
    else if (next != EOF)
      std::ungetc(next, command_file);
  }
  if (room < 1) line.clear();
  // A file written with DOS line ends carries a carriage return before the
  // line feed; text mode would have removed it.
  if (ended && !line.empty() && line.back() == '\r') line.pop_back();

  // The line's characters as the story's ZSCII codes.
  count = 0;
  for (std::size_t i = 0; i < line.size();) {
    char32_t u;
    std::size_t used = utf8_decode(line.data() + i, line.size() - i, u);
    if (used == 0) break;
    i += used;
    int z = unicode_to_zscii(u);
    characters[count++] = static_cast<zbyte>(z >= 0 ? z : '?');
  }
  report_line(line.c_str());
  return 10;
}

// A key record is "<", octal digits, ">", then any white space up to the next
// record. When the next record is not a key record (an input line), nothing
// is consumed and -1 sends the request to the keyboard.
int playback_key() {
  if (recording_active || !playback_active || command_file == nullptr) return -1;

  long start = std::ftell(command_file);
  int ch = std::getc(command_file);
  if (ch == EOF) {
    stop_command_file();
    return -1;
  }
  bool matched = false;
  unsigned long value = 0;
  if (ch == '<') {
    int digits = 0;
    while ((ch = std::getc(command_file)) >= '0' && ch <= '7') {
      value = ((value << 3) | static_cast<unsigned long>(ch - '0')) & 0xFFFFu;
      digits++;
    }
    matched = digits > 0 && ch == '>';
  }
  if (!matched) {
    // Put the record back whole (a seekable file), or at least its first
    // character when the file cannot seek.
    if (start < 0 || std::fseek(command_file, start, SEEK_SET) != 0) {
      if (ch != EOF) std::ungetc(ch, command_file);
    }
    return -1;
  }
  while ((ch = std::getc(command_file)) != EOF) {
    if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r' && ch != '\v' && ch != '\f') {
      std::ungetc(ch, command_file);
      break;
    }
  }
  return static_cast<int>(value);
}

// 1 starts a playback; 0 goes back to the keyboard, ending a playback (a
// recording goes on). Other streams do not exist here.
void z_input_stream(const zword* op, int count) {
  zword stream = count > 0 ? op[0] : 0;
  if (stream == 1) {
    start_playback();
  } else if (stream == 0 && playback_active) {
    std::fclose(command_file);
    command_file = nullptr;
    playback_active = 0;
  }
}
