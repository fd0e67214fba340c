// Writes Blorb packages (Blorb 2.0.4) around a story for the tests: the
// chunks in the order given, the resource index listing those that are
// resources, odd lengths padded. Header-only, so that the unit tests can
// use it too.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace blorb {

inline std::string be32(std::uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

struct Chunk {
  std::string type;   // 'ZCOD', 'IFmd', 'Pict' type such as 'PNG ', ...
  std::string data;
  std::string usage;  // "Exec", "Pict", "Snd ", or "" for a chunk the index does not list
  std::uint32_t number = 0;
};

// The positions of the chunks in the written file, for damaging it.
struct Layout {
  std::size_t index_entries = 0;           // offset of the first index entry
  std::vector<std::size_t> chunk_offsets;  // offset of each chunk's header
};

inline std::string write(const std::vector<Chunk>& chunks, Layout* layout = nullptr) {
  std::uint32_t resources = 0;
  for (const Chunk& c : chunks)
    if (!c.usage.empty()) resources++;
  const std::size_t index_size = 4 + 12 * std::size_t(resources);
  std::string body;
  std::vector<std::size_t> offsets;
  std::size_t at = 12 + 8 + index_size;
  for (const Chunk& c : chunks) {
    offsets.push_back(at);
    body += c.type + be32(std::uint32_t(c.data.size())) + c.data;
    if (c.data.size() & 1) body += '\0';
    at = 12 + 8 + index_size + body.size();
  }
  std::string index = be32(resources);
  for (std::size_t i = 0; i < chunks.size(); i++)
    if (!chunks[i].usage.empty())
      index += chunks[i].usage + be32(chunks[i].number) + be32(std::uint32_t(offsets[i]));
  std::string form = "IFRS";
  form += "RIdx" + be32(std::uint32_t(index.size())) + index + body;
  if (layout) {
    layout->index_entries = 24;
    layout->chunk_offsets = offsets;
  }
  return "FORM" + be32(std::uint32_t(form.size())) + form;
}

// An iFiction record naming the title (given as it stands in the XML).
inline std::string ifiction(const std::string& title_xml) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<ifindex version=\"1.0\" xmlns=\"http://babel.ifarchive.org/protocol/iFiction/\">\n"
         "<story><identification><format>zcode</format></identification>\n"
         "<bibliographic><title>" + title_xml + "</title><author>The Tests</author>"
         "</bibliographic></story></ifindex>\n";
}

// A title as an SNam chunk holds it: UTF-16, big-endian.
inline std::string snam(const std::u32string& title) {
  std::string out;
  for (char32_t c : title) {
    if (c >= 0x10000) {
      const char32_t v = c - 0x10000;
      const char32_t hi = 0xD800 + (v >> 10), lo = 0xDC00 + (v & 0x3FF);
      out += {char(hi >> 8), char(hi), char(lo >> 8), char(lo)};
    } else {
      out += {char(c >> 8), char(c)};
    }
  }
  return out;
}

// The usual package: a picture, the story, metadata after them.
inline std::string package(const std::string& story, const std::string& metadata = "") {
  std::vector<Chunk> chunks = {{"PNG ", std::string(101, '\x89'), "Pict", 1},
                               {"ZCOD", story, "Exec", 0}};
  if (!metadata.empty()) chunks.push_back({"IFmd", metadata, "", 0});
  return write(chunks);
}

}  // namespace blorb
