// Key decoding: terminal and VT100 key sequences, UTF-8, and line ends.
#include "host/keys.h"

#include "host/utf8.h"

namespace {

void queue_byte(key_decoder& d, int key) {
  if (d.queued < static_cast<int>(sizeof(d.queue) / sizeof(d.queue[0]))) d.queue[d.queued++] = key;
}

void queue_extended(key_decoder& d, int scan) {
  queue_byte(d, 0);
  queue_byte(d, scan);
}

// The modifier of a sequence such as ESC [ 1 ; 5 D: Shift is bit 0 of
// m - 1, Ctrl bit 2.
bool has_shift(int modifier) { return modifier > 1 && ((modifier - 1) & 1) != 0; }
bool has_ctrl(int modifier) { return modifier > 1 && ((modifier - 1) & 4) != 0; }

// Keys named by the final byte of ESC [ ... or ESC O ...; 0 for none.
int scan_of_final(char final, int modifier) {
  switch (final) {
    case 'A': return scan_up;
    case 'B': return scan_down;
    case 'C': return has_ctrl(modifier) ? scan_ctrl_right : scan_right;
    case 'D': return has_ctrl(modifier) ? scan_ctrl_left : scan_left;
    case 'H': return scan_home;
    case 'F': return scan_end;
    case 'P': return scan_f1;
    case 'Q': return scan_f1 + 1;
    case 'R': return scan_f1 + 2;
    case 'S': return scan_f1 + 3;
    default: return 0;
  }
}

// Keys named by the number of ESC [ n ~; 0 for none.
int scan_of_number(int n) {
  switch (n) {
    case 1: case 7: return scan_home;
    case 4: case 8: return scan_end;
    case 3: return scan_delete;
    case 5: return scan_page_up;
    case 6: return scan_page_down;
    case 11: case 12: case 13: case 14: case 15: return scan_f1 + (n - 11);
    case 17: case 18: case 19: case 20: case 21: return scan_f1 + 5 + (n - 17);
    case 23: return scan_f11;
    case 24: return scan_f12;
    default: return 0;
  }
}

// ESC [ ...: returns the bytes it takes, 0 when unfinished. A sequence that
// names no key reaches nobody.
std::size_t decode_csi(key_decoder& d, const std::string& p, bool final) {
  std::size_t i = 2;
  if (i < p.size() && p[i] == '[') {  // the Linux console's F1..F5: ESC [ [ A..E
    if (i + 1 >= p.size()) return final ? p.size() : 0;
    char c = p[i + 1];
    if (c >= 'A' && c <= 'E') queue_extended(d, scan_f1 + (c - 'A'));
    return i + 2;
  }
  int numbers[4] = {0, 0, 0, 0};
  int count = 0;
  bool any_digit = false;
  while (i < p.size()) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c >= '0' && c <= '9') {
      if (count < 4 && numbers[count] < 1000) numbers[count] = numbers[count] * 10 + (c - '0');
      any_digit = true;
    } else if (c == ';') {
      count++;
    } else if (c >= 0x20 && c <= 0x3F) {
      // other parameter or intermediate bytes: carried along, not used
    } else {
      break;
    }
    i++;
  }
  if (i >= p.size()) return final ? p.size() : 0;
  unsigned char c = static_cast<unsigned char>(p[i]);
  if (c < 0x40 || c > 0x7E) return i;  // broken sequence: drop what came before this byte
  int modifier = count >= 1 ? numbers[1] : 0;
  int scan = 0;
  if (c == '~') {
    scan = any_digit ? scan_of_number(numbers[0]) : 0;
    if (d.shift_pages && has_shift(modifier) && scan == scan_page_up) scan = scan_shift_page_up;
    if (d.shift_pages && has_shift(modifier) && scan == scan_page_down) scan = scan_shift_page_down;
  } else
    scan = scan_of_final(static_cast<char>(c), modifier);
  if (scan != 0) queue_extended(d, scan);
  return i + 1;
}

// ESC O x.
std::size_t decode_ss3(key_decoder& d, const std::string& p, bool final) {
  if (p.size() < 3) return final ? p.size() : 0;
  char c = p[2];
  int scan = scan_of_final(c, 0);
  if (c == 'd') scan = scan_ctrl_left;   // rxvt's Ctrl+Left
  if (c == 'c') scan = scan_ctrl_right;  // and Ctrl+Right
  if (c == 'a') scan = scan_up;
  if (c == 'b') scan = scan_down;
  if (scan != 0) {
    queue_extended(d, scan);
  } else if (c == 'M') {
    queue_byte(d, 13);  // the keypad's Enter
  } else if (c >= 'p' && c <= 'y') {
    queue_byte(d, '0' + (c - 'p'));  // keypad digits in application mode
  } else {
    static const char keypad[] = "*+,-./";
    if (c >= 'j' && c <= 'o') queue_byte(d, keypad[c - 'j']);
  }
  return 3;
}

// A typed character beyond ASCII: its Unicode code. Bytes that make no
// character, and any such byte when input is not UTF-8, come as U+FFFD,
// which no story's character set has; C1 control codes reach nobody.
std::size_t decode_utf8(key_decoder& d, const std::string& p, bool final) {
  char32_t code;
  std::size_t length = utf8_decode(p.data(), p.size(), code);
  if (length == 0) {
    if (!final) return 0;
    length = p.size();
    code = 0xFFFD;
  }
  if (!d.unicode) code = 0xFFFD;
  if (code >= 0xA0) queue_byte(d, static_cast<int>(code));
  return length;
}

// Drops what a key request still owes from the front of the pending bytes.
// False while the bytes are used up before the debt is settled.
// One of the terminal's own sequences at the front of p: the bytes it takes,
// 0 while p may still become it (more input needed), -1 when it is not it.
int match_sequence(const std::string& p, const std::string& sequence, bool final) {
  if (sequence.empty()) return -1;
  std::size_t n = p.size() < sequence.size() ? p.size() : sequence.size();
  if (p.compare(0, n, sequence, 0, n) != 0) return -1;
  if (n < sequence.size()) return final ? -1 : 0;
  return static_cast<int>(sequence.size());
}

// The terminal's own Shift+Page Up or Down at the front of p, queued: the
// bytes taken, 0 while more input is needed, -1 when p starts with neither.
int decode_own_sequence(key_decoder& d, const std::string& p, bool final) {
  int up = match_sequence(p, d.shift_page_up, final), down = match_sequence(p, d.shift_page_down, final);
  if (up == 0 || down == 0) return 0;
  if (up < 0 && down < 0) return -1;
  queue_extended(d, up > 0 ? scan_shift_page_up : scan_shift_page_down);
  return up > 0 ? up : down;
}

// Escape and what follows it: the bytes taken, 0 when more input is needed.
// Kept out of line, off the way of the ordinary keys.
[[gnu::noinline]] std::size_t decode_escape(key_decoder& d, const std::string& p, bool final) {
  int own = d.shift_pages ? decode_own_sequence(d, p, final) : -1;
  if (own >= 0) return static_cast<std::size_t>(own);
  if (p.size() == 1) {
    if (!final) return 0;
    queue_byte(d, 27);  // a lone Escape
    return 1;
  }
  if (p[1] == '[') return decode_csi(d, p, final);
  if (p[1] == 'O') return decode_ss3(d, p, final);
  if (p[1] == 'b' || p[1] == 'f') {
    // Alt+B and Alt+F: a word left and right, as Ctrl+Left and Ctrl+Right.
    queue_extended(d, p[1] == 'b' ? scan_ctrl_left : scan_ctrl_right);
    return 2;
  }
  queue_byte(d, 27);  // Escape followed by an ordinary key
  return 1;
}

bool settle_debt(key_decoder& d) {
  using owed = key_decoder::after_key;
  while (d.owed != owed::nothing) {
    if (d.pending.empty()) return false;
    char b = d.pending[0];
    bool line_end = b == '\n' || b == '\r';
    if (!line_end && d.owed == owed::line_end) {
      d.owed = owed::nothing;
      break;
    }
    d.pending.erase(0, 1);
    if (line_end) {
      d.owed = owed::nothing;
      d.skip_line_feed = b == '\r';
    }
  }
  return true;
}

}  // namespace

void key_decoder_end_request(key_decoder& d, int key, bool whole_line) {
  using owed = key_decoder::after_key;
  d.owed = key == 13 ? owed::nothing : whole_line ? owed::rest_of_line : owed::line_end;
}

void key_decoder_feed(key_decoder& decoder, const char* bytes, std::size_t count) {
  decoder.pending.append(bytes, count);
}

bool key_decoder_step(key_decoder& d, bool final) {
  while (d.queued == 0) {
    if (!settle_debt(d)) return false;
    const std::string& p = d.pending;
    if (p.empty()) return false;
    unsigned char b = static_cast<unsigned char>(p[0]);
    bool after_cr = d.skip_line_feed;
    d.skip_line_feed = false;
    std::size_t used = 1;
    if (b == 10) {
      if (!after_cr) queue_byte(d, 13);
    } else if (b == 13) {
      queue_byte(d, 13);
      d.skip_line_feed = true;
    } else if (b == 27) {
      used = decode_escape(d, p, final);
    } else if (b >= 0x80) {
      used = decode_utf8(d, p, final);
    } else {
      queue_byte(d, b);
    }
    if (used == 0) {
      d.skip_line_feed = after_cr;
      return false;
    }
    d.pending.erase(0, used);
  }
  return true;
}

int key_decoder_take(key_decoder& d) {
  if (d.queued == 0) return -1;
  int key = d.queue[0];
  for (int i = 1; i < d.queued; i++) d.queue[i - 1] = d.queue[i];
  d.queued--;
  return key;
}

bool key_decoder_take_line(key_decoder& d, bool final, std::string& line) {
  d.queued = 0;
  if (!settle_debt(d)) return false;
  if (d.skip_line_feed && !d.pending.empty()) {
    if (d.pending[0] == '\n') d.pending.erase(0, 1);
    d.skip_line_feed = false;
  }
  std::size_t end = d.pending.find_first_of("\r\n");
  if (end == std::string::npos) {
    if (!final || d.pending.empty()) return false;
    line = d.pending;
    d.pending.clear();
    return true;
  }
  line = d.pending.substr(0, end);
  if (d.pending[end] == '\r') {
    if (end + 1 < d.pending.size()) {
      if (d.pending[end + 1] == '\n') end++;
    } else {
      d.skip_line_feed = true;
    }
  }
  d.pending.erase(0, end + 1);
  return true;
}
