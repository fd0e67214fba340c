// Keys: the bytes that a terminal or standard input delivers, turned into the
// keys of the PC keyboard read (printable ASCII as itself, a typed character
// beyond ASCII as its Unicode code, 13 for Enter, and 0 followed by the PC
// scan code for the cursor, function and editing keys).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// PC scan codes of the extended keys that reach the program.
enum : int {
  scan_f1 = 0x3B,  // F1..F10 are 0x3B..0x44
  scan_home = 0x47,
  scan_up = 0x48,
  scan_page_up = 0x49,
  scan_left = 0x4B,
  scan_right = 0x4D,
  scan_end = 0x4F,
  scan_down = 0x50,
  scan_page_down = 0x51,
  scan_delete = 0x53,
  scan_ctrl_left = 0x73,
  scan_ctrl_right = 0x74,
  scan_f11 = 0x85,
  scan_f12 = 0x86,
  // Beyond the PC's scan codes: Shift+Page Up and Shift+Page Down, which
  // page the terminal's scrollback (see key_decoder::shift_pages).
  scan_shift_page_up = 0x100,
  scan_shift_page_down = 0x101,
};

// Bytes received but not yet decoded, and key bytes decoded but not yet read.
struct key_decoder {
  std::string pending;       // raw input bytes
  int queue[4];              // decoded keys waiting to be read
  bool unicode = true;       // input is UTF-8; otherwise a byte beyond ASCII is U+FFFD
  int queued = 0;
  bool skip_line_feed = false;  // the last byte was CR: a LF right after it belongs to it
  // Shift+Page Up and Down are keys of their own (the terminal's scrollback)
  // rather than Page Up and Down; and the terminal's own sequences for them
  // (terminfo kPRV and kNXT), when it names them (empty: none).
  bool shift_pages = false;
  std::string shift_page_up, shift_page_down;
  // A one-key request took its key: what of the input still belongs to it.
  enum class after_key { nothing, line_end, rest_of_line } owed = after_key::nothing;
};

// The key just taken answered a one-key request: a line end right after it
// (or, with whole_line, everything up to and including the next line end) is
// dropped as it arrives. An Enter key owes nothing.
void key_decoder_end_request(key_decoder& decoder, int key, bool whole_line);

// Adds input bytes.
void key_decoder_feed(key_decoder& decoder, const char* bytes, std::size_t count);

// Decodes pending bytes until at least one key byte is queued. Returns false
// when the pending bytes end inside a sequence (or there are none) and more
// input is needed. With final set no more input will come (end of input, or
// the terminal sent nothing further in time): an unfinished sequence is then
// settled (a lone Escape is the key 27, anything else is dropped).
bool key_decoder_step(key_decoder& decoder, bool final);

// The next queued key, or -1 when none is queued.
int key_decoder_take(key_decoder& decoder);

// Takes one line of raw bytes from the pending input, without its line end
// (LF, CR or CR LF), for the file name typed at the headless file selector.
// Returns false when no whole line is pending; with final set, the rest of
// the input counts as the line (false if there is none).
bool key_decoder_take_line(key_decoder& decoder, bool final, std::string& line);
