// Finding the Z-code story inside a Blorb package, and its title.
//
// Every position read is checked against the end of the FORM and of the file
// first, and nothing is allocated from a length the file gives except within
// a fixed bound, so a hostile package can neither make a read leave the file
// nor ask for unbounded memory or time.
#include "story/blorb.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "gem/text_screen.h"
#include "machine/errors.h"
#include "story/story_file.h"

bool story_in_blorb = false;

namespace {

// A gzip-compressed file is read by decompressing it up to the place wanted,
// so no place beyond this is ever looked for in one.
constexpr std::int64_t compressed_reach = 64ll << 20;
// Index entries looked at; Z-machine resources have 16-bit numbers, so a real
// index holds far fewer.
constexpr std::uint32_t index_entries_looked_at = 1u << 18;
// Chunks walked when looking for the metadata, and the most of each read.
constexpr int metadata_chunks_walked = 4096;
constexpr std::uint32_t ifmd_bytes_read = 64u << 10;
constexpr std::uint32_t snam_bytes_read = 2048;
// Characters of the title kept: a screen's width.
constexpr std::size_t title_length = 80;

std::uint32_t be32(const zbyte* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

bool read_exact(std::int64_t position, void* buffer, unsigned count) {
  return read_story_file(position, buffer, count) == long(count);
}

[[noreturn]] void damaged() { fatal_error("Damaged Blorb file"); }

// A chunk type as text for a message: four characters, trailing blanks
// dropped, anything unprintable shown as '?'.
std::string type_text(const zbyte* type) {
  std::string text;
  for (int i = 0; i < 4; i++) text += (type[i] >= 0x20 && type[i] < 0x7F) ? char(type[i]) : '?';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

void add_title_char(std::u32string& title, char32_t c) {
  if (title.size() >= title_length) return;
  // Runs of white space become one space; other control characters go.
  if (c == U' ' || c == U'\t' || c == U'\n' || c == U'\r') {
    if (!title.empty() && title.back() != U' ') title += U' ';
    return;
  }
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return;
  title += c;
}

void trim_title(std::u32string& title) {
  while (!title.empty() && title.back() == U' ') title.pop_back();
}

// The next character of UTF-8 text at text[i], advancing i; U+FFFD for a
// byte that does not begin a well-formed sequence.
char32_t next_utf8(const std::string& text, std::size_t& i) {
  const unsigned char lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) return lead;
  const int extra = lead >= 0xC2 && lead < 0xE0 ? 1 : lead >= 0xE0 && lead < 0xF0 ? 2
                    : lead >= 0xF0 && lead < 0xF5 ? 3 : -1;
  if (extra < 0) return 0xFFFD;
  char32_t c = lead & (0x3F >> extra);
  for (int k = 0; k < extra; k++) {
    if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
  }
  return c > 0x10FFFF || (c >= 0xD800 && c < 0xE000) ? char32_t(0xFFFD) : c;
}

// An XML character reference or one of the five predefined entities at
// text[i] (just after the '&'); advances i past the ';'. Anything else is
// taken as a plain '&'.
char32_t entity(const std::string& text, std::size_t& i) {
  const std::size_t end = text.find(';', i);
  if (end == std::string::npos || end - i > 10) return U'&';
  const std::string name = text.substr(i, end - i);
  char32_t c = 0;
  if (name == "amp") c = U'&';
  else if (name == "lt") c = U'<';
  else if (name == "gt") c = U'>';
  else if (name == "quot") c = U'"';
  else if (name == "apos") c = U'\'';
  else if (name.size() > 1 && name[0] == '#') {
    const bool hex = name[1] == 'x' || name[1] == 'X';
    std::uint32_t value = 0;
    std::size_t k = hex ? 2 : 1;
    if (k >= name.size()) return U'&';
    for (; k < name.size(); k++) {
      const char d = name[k];
      int digit = d >= '0' && d <= '9' ? d - '0'
                  : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                  : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10 : -1;
      if (digit < 0 || value > 0x10FFFF) return U'&';
      value = value * (hex ? 16 : 10) + std::uint32_t(digit);
    }
    c = value <= 0x10FFFF ? char32_t(value) : char32_t(0xFFFD);
  } else {
    return U'&';
  }
  i = end + 1;
  return c;
}

// The text of the first <title> element of an iFiction record.
std::u32string title_from_ifmd(const std::string& xml) {
  std::u32string title;
  const std::size_t open = xml.find("<title>");
  if (open == std::string::npos) return title;
  const std::size_t start = open + 7;
  const std::size_t close = xml.find("</title>", start);
  if (close == std::string::npos) return title;
  const std::string text = xml.substr(start, close - start);
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '&') {
      ++i;
      add_title_char(title, entity(text, i));
    } else {
      add_title_char(title, next_utf8(text, i));
    }
  }
  trim_title(title);
  return title;
}

// The title of an SNam chunk: UTF-16, big-endian.
std::u32string title_from_snam(const zbyte* data, std::uint32_t length) {
  std::u32string title;
  for (std::uint32_t i = 0; i + 1 < length; i += 2) {
    char32_t unit = char32_t((data[i] << 8) | data[i + 1]);
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < length) {
      const char32_t low = char32_t((data[i + 2] << 8) | data[i + 3]);
      if (low >= 0xDC00 && low < 0xE000) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if (unit >= 0xD800 && unit < 0xE000) unit = 0xFFFD;
    add_title_char(title, unit);
  }
  trim_title(title);
  return title;
}

// A compressed file's size is unknown: the story's bytes must be there. They
// are decompressed into the story's copy (hold_story), which also keeps the
// file from being decompressed again for them.
void hold_compressed_story() {
  if (!hold_story()) damaged();
}

// Walks the chunks after the index for the metadata; an IFmd title wins over
// an SNam one. Damaged metadata is no reason to refuse the story: the walk
// just stops. In a compressed file (story_chunk >= 0) the story's chunk is
// held when the walk comes to it, so that the file is read in one pass.
void find_title(std::int64_t first_chunk, std::int64_t end, std::int64_t story_chunk) {
  banner_title.clear();
  std::u32string snam;
  bool ifmd_read = false;  // only the first record is read (Blorb leaves more than one undefined)
  std::int64_t position = first_chunk;
  for (int n = 0; n < metadata_chunks_walked && position + 8 <= end; n++) {
    if (position == story_chunk) {
      // Its head was read last; reading it again would mean going back.
      hold_compressed_story();
      story_chunk = -1;
      position = story_offset + std::int64_t(story_bytes) + (story_bytes & 1);
      continue;
    }
    zbyte head[8];
    if (!read_exact(position, head, sizeof head)) break;
    const std::uint32_t length = be32(head + 4);
    const std::int64_t data = position + 8;
    if (data + length > end) break;
    if (std::memcmp(head, "IFmd", 4) == 0 && !ifmd_read) {
      ifmd_read = true;
      std::string xml(length < ifmd_bytes_read ? length : ifmd_bytes_read, '\0');
      if (read_exact(data, xml.data(), unsigned(xml.size()))) banner_title = title_from_ifmd(xml);
      if (!banner_title.empty()) break;
    } else if (std::memcmp(head, "SNam", 4) == 0 && snam.empty()) {
      zbyte text[snam_bytes_read];
      const unsigned count = length < snam_bytes_read ? length : snam_bytes_read;
      if (read_exact(data, text, count)) snam = title_from_snam(text, count);
    }
    // A chunk of odd length is followed by a padding byte.
    position = data + length + (length & 1);
  }
  if (banner_title.empty()) banner_title = snam;
  if (story_chunk >= 0) hold_compressed_story();
}

}  // namespace

bool is_blorb(const zbyte* page) {
  return std::memcmp(page, "FORM", 4) == 0 && std::memcmp(page + 8, "IFRS", 4) == 0;
}

void open_blorb() {
  const std::int64_t base = story_offset;
  zbyte head[12];
  if (!read_exact(base, head, sizeof head) || !is_blorb(head)) damaged();

  // Everything used must lie inside the FORM and inside the file.
  const std::int64_t form_end = base + 8 + std::int64_t(be32(head + 4));
  std::int64_t end = form_end;
  if (story_file_size >= 0 && end > story_file_size) end = story_file_size;
  const bool compressed = story_file_size < 0;
  const std::int64_t reach = compressed ? base + compressed_reach : end;
  if (end > reach) end = reach;

  // The resource index is the first chunk.
  zbyte index_head[12];
  if (base + 20 > end || !read_exact(base + 12, index_head, sizeof index_head) ||
      std::memcmp(index_head, "RIdx", 4) != 0)
    damaged();
  const std::uint32_t index_length = be32(index_head + 4);
  const std::uint32_t entries = be32(index_head + 8);
  if (index_length < 4 || base + 20 + std::int64_t(index_length) > end ||
      4 + 12 * std::uint64_t(entries) > index_length)
    damaged();

  // The executable resource, number 0.
  std::int64_t exec_start = -1;
  const std::uint32_t looked_at = entries < index_entries_looked_at ? entries : index_entries_looked_at;
  zbyte block[12 * 64];
  for (std::uint32_t done = 0; done < looked_at && exec_start < 0;) {
    const std::uint32_t count = looked_at - done < 64 ? looked_at - done : 64;
    if (!read_exact(base + 24 + 12 * std::int64_t(done), block, 12 * count)) damaged();
    for (std::uint32_t k = 0; k < count; k++) {
      const zbyte* entry = block + 12 * k;
      if (std::memcmp(entry, "Exec", 4) == 0 && be32(entry + 4) == 0) {
        exec_start = be32(entry + 8);
        break;
      }
    }
    done += count;
  }
  if (exec_start < 0) fatal_error("This Blorb file holds no story.");

  // Its chunk: after the index, its header inside the file.
  const std::int64_t chunk = base + exec_start;
  // Inside the FORM but out of reach in a compressed file: too far to look.
  if (compressed && chunk + 8 > reach && chunk + 8 <= form_end) fatal_error("Story file is too large");
  zbyte chunk_head[8];
  if (exec_start < 20 + std::int64_t(index_length) || chunk + 8 > end ||
      !read_exact(chunk, chunk_head, sizeof chunk_head))
    damaged();
  if (std::memcmp(chunk_head, "GLUL", 4) == 0)
    fatal_error("This is a Glulx story: VELT plays Z-code stories only.");
  if (std::memcmp(chunk_head, "ZCOD", 4) != 0) {
    const std::string message = "This Blorb holds a story for another system (" + type_text(chunk_head) + ").";
    fatal_error(message.c_str());
  }

  const std::uint32_t length = be32(chunk_head + 4);
  const std::int64_t data = chunk + 8;
  // No Z-code story is larger than a version 8 one; a header needs 64 bytes.
  if (length > largest_story_size(8) || data + length > 0x7FFFFFFF) fatal_error("Story file is too large");
  if (length < 64 || data + length > end) damaged();

  story_offset = static_cast<std::int32_t>(data);
  story_bytes = length;
  story_in_blorb = true;
  // The walk starts after the index, already read.
  find_title(base + 20 + std::int64_t(index_length) + (index_length & 1), end, compressed ? chunk : -1);
}
