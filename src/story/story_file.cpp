// Finding, opening and reading the story file.
#include "story/story_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gem/console.h"
#include "host/host.h"
#include "machine/errors.h"
#include "story/header.h"

gzFile story_file = nullptr;
std::int32_t story_offset = 0;
std::int64_t story_file_size = -1;

namespace {
// story_bytes before the story is measured: no bound of its own.
constexpr std::uint32_t unmeasured = 0xFFFFFFFFu;

// The story as it is loaded: its bytes from copy_start (the story_offset
// they were read for) on, in blocks, until the pages are loaded. A compressed
// stream can only be read front to back (a seek backwards decompresses it
// again from its start), so its story is decompressed once, as far as it has
// been read. A file stored as it is is read ahead a block at a time, in place
// (a page at a time through zlib's buffer cost more than the copying).
// Each block is mapped on its own, so that giving one back while the pages
// are loaded gives its memory back to the system at once: the copy and the
// page cache are then never both whole.
constexpr unsigned copy_block = 65536;  // a whole number of pages
struct unmap_block {
  void operator()(zbyte* block) const { munmap(block, copy_block); }
};
using held_block = std::unique_ptr<zbyte, unmap_block>;
std::vector<held_block> copy_blocks;  // a block given back once read is empty
std::int64_t copy_start = -1;
std::uint64_t copy_held = 0;  // bytes decompressed; the stream ended there if it ended
bool copy_ended = false;
bool copy_wanted = true;      // false once the pages are loaded or a read failed

held_block new_copy_block() {
  void* block = mmap(nullptr, copy_block, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return held_block(block == MAP_FAILED ? nullptr : static_cast<zbyte*>(block));
}

void forget_copy() {
  copy_blocks.clear();
  copy_blocks.shrink_to_fit();
  copy_start = -1;
  copy_held = 0;
  copy_ended = false;
}

// Reads the story's bytes into the copy up to until (counted from
// story_offset) or the file's end. False when the copy is not used: the pages
// loaded, or a read that failed (the file is then read as it always was, so
// an error shows where it showed before).
bool copy_to(std::uint64_t until) {
  if (!copy_wanted || story_file == nullptr) return false;
  if (copy_start != story_offset) {
    // A story found inside the bytes read so far (a Blorb's, whose header
    // page was read at the file's start) keeps them, so the file is not read
    // again from there.
    const std::int64_t shift = std::int64_t(story_offset) - copy_start;
    if (copy_start >= 0 && shift > 0 && std::uint64_t(shift) < copy_held && copy_blocks.size() == 1 && copy_blocks[0]) {
      std::memmove(copy_blocks[0].get(), copy_blocks[0].get() + shift, copy_held - std::uint64_t(shift));
      copy_held -= std::uint64_t(shift);
    } else {
      forget_copy();
    }
    copy_start = story_offset;
  }
  // A stream is read no further than asked, so that it stays where a read
  // that follows may want it. A file stored as it is is read to the end of
  // the block once the story is measured (before, the header's page is all
  // that is sure to be the story's).
  const bool ahead = story_file_size >= 0 && story_bytes != unmeasured;
  const std::uint64_t end = ahead && story_bytes > until ? story_bytes : until;
  while (copy_held < until && !copy_ended) {
    const unsigned filled = unsigned(copy_held % copy_block);
    if (filled == 0) copy_blocks.push_back(new_copy_block());
    const unsigned want = unsigned(std::min<std::uint64_t>(copy_block - filled, end - copy_held));
    zbyte* block = copy_blocks.back().get();
    const long got = block ? read_story_file(copy_start + std::int64_t(copy_held), block + filled, want) : -1;
    if (got < 0) {
      forget_copy();
      copy_wanted = false;
      return false;
    }
    copy_held += std::uint64_t(got);
    copy_ended = got < long(want);
  }
  return true;
}

// The copy's bytes for a page read (inside one block, as pages never straddle
// one), or false when the copy cannot give them. Pages are loaded in order, so
// a block is given back once its last page has been read; a page read from a
// block already given back makes the stream the source again.
bool read_from_copy(std::uint32_t start, unsigned count, zbyte* buffer) {
  // Held already (the usual case while the story is loaded), or read now.
  const std::uint64_t end = std::uint64_t(start) + count;
  if (!(copy_start == story_offset && end <= copy_held) && !copy_to(end)) return false;
  const std::size_t index = start / copy_block;
  if (start >= copy_held) return true;  // past the stream's end: nothing to read
  if (!copy_blocks[index]) {
    forget_copy();
    copy_wanted = false;
    return false;
  }
  const std::uint64_t available = copy_held - start;
  const zbyte* bytes = copy_blocks[index].get() + start % copy_block;
  if (count == unsigned(page_size) && available >= count)
    std::memcpy(buffer, bytes, page_size);  // a whole page: copied as fast as the size is known
  else
    std::memcpy(buffer, bytes, count < available ? count : available);
  if ((start + count) % copy_block == 0) copy_blocks[index].reset();
  return true;
}
}  // namespace

std::uint32_t story_bytes = unmeasured;

// The marker of this copy of the program. The standalone tool finds these 20
// bytes in a copy of the binary and replaces the last four, so they must stay
// in the program's data as written: volatile keeps every read of them a real
// read of the array, and "used" keeps the array itself through optimisation
// and linking.
__attribute__((used)) volatile const char standalone_marker[20] = {
    'K', 'e', 's', 't', '/', 'm', 'a', 'g', 'i', 'c',
    ' ', '(', 'q', 'o', 'r', ')', '~', '~', '~', '~'};

namespace {

constexpr int marker_length = 16;  // "Kest/magic (qor)", the marker proper

// The descriptor under story_file, for reading a file stored as it is.
int story_fd = -1;

// The last path an attempt tried; reported when nothing opened.
std::string last_path_tried;
// Why the first attempt, the name as given, did not open: the reason said
// when nothing opened.
std::string first_failure;

bool failed(const char* why) {
  if (first_failure.empty()) first_failure = why;
  return false;
}

// One attempt: opens path as the story if it can. Only a regular file is a
// story: a directory cannot be read, and a FIFO, a pipe or a device cannot
// be read at the places the pages lie (O_NONBLOCK keeps a FIFO without a
// writer from blocking the open; on a regular file it changes nothing). The
// size of a file read as stored is kept, so that its story can be measured
// without reading it.
bool try_open(const std::string& path) {
  last_path_tried = path;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return failed(std::strerror(errno));
  struct stat info;
  const bool stated = fstat(fd, &info) == 0;
  if (!stated || !S_ISREG(info.st_mode)) {
    const char* why = !stated ? std::strerror(errno) : "is not a regular file";
    if (stated && S_ISDIR(info.st_mode)) why = "is a directory";
    close(fd);
    return failed(why);
  }
  // A gzip stream begins with the bytes 1F 8B; zlib reads anything else as
  // it is stored. Looking here spares zlib's first look, a buffer's worth.
  unsigned char magic[2] = {0, 0};
  const bool compressed = pread(fd, magic, 2, 0) == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
  story_file = gzdopen(fd, "rb");
  if (story_file == nullptr) {
    const char* why = std::strerror(errno);
    close(fd);
    return failed(why);
  }
  story_file_size = compressed ? -1 : std::int64_t(info.st_size);
  story_fd = fd;
  return true;
}

// name, then name with ".exe".
bool try_name_in(const std::string& directory, const char* name) {
  std::string base = directory.empty() ? std::string(name) : directory + "/" + name;
  return try_open(base) || try_open(base + ".exe");
}

// The unsigned 24-bit offset held in marker bytes 17..19, low byte first.
std::int32_t offset_from_marker_bytes(const unsigned char bytes[3]) {
  return static_cast<std::int32_t>(bytes[0]) | (static_cast<std::int32_t>(bytes[1]) << 8) |
         (static_cast<std::int32_t>(bytes[2]) << 16);
}

}  // namespace

bool is_standalone_copy() { return standalone_marker[16] == 0; }

std::uint32_t largest_story_size(int version) {
  if (version <= 3) return 128u * 1024;
  if (version <= 5) return 256u * 1024;
  return 512u * 1024;
}

void open_story(const char* name) {
  story_bytes = unmeasured;
  story_file_size = -1;
  forget_copy();
  copy_wanted = true;
  if (is_standalone_copy()) {
    unsigned char bytes[3] = {static_cast<unsigned char>(standalone_marker[17]),
                              static_cast<unsigned char>(standalone_marker[18]),
                              static_cast<unsigned char>(standalone_marker[19])};
    story_offset = offset_from_marker_bytes(bytes);
  } else {
    story_offset = 0;
  }

  first_failure.clear();
  bool opened = try_name_in("", name);
  if (!opened) {
    // An ordinary copy looks along INFOCOM_PATH (";" between directories); a
    // standalone copy looks for its own program file along PATH (":").
    const char* variable = is_standalone_copy() ? "PATH" : "INFOCOM_PATH";
    const char separator = is_standalone_copy() ? ':' : ';';
    const char* value = std::getenv(variable);
    if (value != nullptr) {
      std::string list = value;
      std::size_t start = 0;
      while (!opened && start <= list.size()) {
        std::size_t end = list.find(separator, start);
        if (end == std::string::npos) end = list.size();
        std::string directory = list.substr(start, end - start);
        if (!directory.empty()) opened = try_name_in(directory, name);
        start = end + 1;
      }
    }
  }

  if (opened) return;
  host_say_at_exit(("cannot open '" + std::string(name) + "': " + first_failure).c_str());
  open_message_console();
  console_print("%s ", last_path_tried.c_str());
  fatal_error("open_story(): Game file not found");
}

void read_page(zword page, zbyte* buffer) {
  const long position = static_cast<long>(story_offset) + static_cast<long>(page) * page_size;
  // Nothing past the story's own bytes is read: in a Blorb, the chunks that
  // follow its Z-code are no part of it.
  const std::uint32_t start = std::uint32_t(page) * page_size;
  if (start >= story_bytes) return;
  const unsigned count = story_bytes - start < unsigned(page_size) ? story_bytes - start : page_size;
  if (read_from_copy(start, count, buffer)) return;
  if (story_file != nullptr) {
    // A seek empties zlib's buffer even when it goes nowhere, so pages read
    // in order are read without one.
    if ((gztell(story_file) == position || gzseek(story_file, position, SEEK_SET) >= 0) &&
        gzread(story_file, buffer, count) >= 0)
      return;
    // The last page of a story may fail a whole-page read; read only the
    // bytes the header says it has.
    const std::uint32_t length = static_cast<std::uint32_t>(file_length) * address_scaler;
    if (page == length / page_size) {
      gzclearerr(story_file);
      if (gzseek(story_file, position, SEEK_SET) >= 0 &&
          gzread(story_file, buffer, length % page_size) >= 0)
        return;
    }
  }
  open_message_console();
  fatal_error("read_page(): Could not read from the game file!");
}

long read_story_file(std::int64_t position, void* buffer, unsigned count) {
  if (story_file == nullptr || position < 0) return -1;
  if (story_file_size >= 0) {
    if (position >= story_file_size) return 0;
    // A file stored as it is is read in place, without moving zlib's
    // position: through zlib, each of these scattered reads would refill
    // its whole buffer.
    long done = 0;
    while (done < long(count)) {
      const ssize_t got = pread(story_fd, static_cast<char*>(buffer) + done, count - unsigned(done), position + done);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return -1;
      if (got == 0) break;
      done += got;
    }
    return done;
  }
  // What the copy holds is not read again: the stream would have to go back.
  const std::uint64_t at = std::uint64_t(position - copy_start);
  if (copy_start >= 0 && position >= copy_start && count > 0 && at + count <= copy_held &&
      at / copy_block == (at + count - 1) / copy_block && copy_blocks[at / copy_block]) {
    std::memcpy(buffer, copy_blocks[at / copy_block].get() + at % copy_block, count);
    return long(count);
  }
  gzclearerr(story_file);
  if (gzseek(story_file, static_cast<z_off_t>(position), SEEK_SET) < 0) return -1;
  return gzread(story_file, buffer, count);
}

void measure_story(std::uint32_t largest) {
  if (story_bytes == unmeasured) {
    // Counted as far as one byte beyond the largest story, never further: a
    // sparse or compressed file of any size costs no more than that.
    std::uint64_t count = 0;
    if (story_file_size >= 0) {
      count = story_file_size > story_offset ? std::uint64_t(story_file_size - story_offset) : 0;
    } else if (copy_to(std::uint64_t(largest) + 1)) {
      count = copy_held;
    } else {
      zbyte block[16384];
      std::int64_t position = story_offset;
      while (count <= largest) {
        const long got = read_story_file(position, block, sizeof block);
        if (got < 0) {
          open_message_console();
          fatal_error("read_page(): Could not read from the game file!");
        }
        if (got == 0) break;
        count += std::uint64_t(got);
        position += got;
      }
    }
    story_bytes = count > largest ? largest + 1 : std::uint32_t(count);
  }
  if (story_bytes > largest) fatal_error("Story file is too large");
}

bool find_standalone_story() {
  if (story_offset > 0 || story_file == nullptr) return false;

  gzrewind(story_file);
  // The marker lies in the program part, which is under 16 MiB (its offset
  // has 24 bits): the scan never looks further, whatever the file holds.
  constexpr std::uint32_t program_limit = 1u << 24;
  std::uint32_t scanned = 0;
  int matched = 0;
  while (matched < marker_length) {
    int c = ++scanned <= program_limit ? gzgetc(story_file) : -1;
    if (c == -1) return false;
    if (c == static_cast<unsigned char>(standalone_marker[matched]))
      ++matched;
    else
      matched = (c == static_cast<unsigned char>(standalone_marker[0])) ? 1 : 0;
  }
  // An ordinary copy of the program has '~' here.
  if (gzgetc(story_file) != 0) return false;

  unsigned char offset_bytes[3];
  for (unsigned char& b : offset_bytes) {
    int c = gzgetc(story_file);
    if (c == -1) return false;
    b = static_cast<unsigned char>(c);
  }

  gzrewind(story_file);
  unsigned char head[28] = {};
  if (gzread(story_file, head, sizeof head) < static_cast<int>(sizeof head)) return false;

  std::int32_t offset;
  if ((head[0] == 'M' && head[1] == 'Z') || (head[0] == 'Z' && head[1] == 'M')) {
    // A DOS executable: the story follows its load image.
    const std::int32_t last = head[2] | (head[3] << 8);
    const std::int32_t pages = head[4] | (head[5] << 8);
    offset = last != 0 ? (pages - 1) * page_size + last : pages * page_size;
  } else {
    // An ELF file records no load-image size; the marker carries the offset.
    offset = offset_from_marker_bytes(offset_bytes);
  }
  if (offset <= 0) return false;
  story_offset = offset;
  return true;
}

zword count_story_length() {
  // The story's own bytes (a standalone copy's from story_offset, a Blorb's
  // in its chunk), already measured and capped: nothing is read again.
  if (story_file == nullptr || story_bytes == unmeasured) return 0;
  const std::uint32_t scaler = address_scaler != 0 ? address_scaler : 1;
  const std::uint32_t units = (story_bytes + scaler - 1) / scaler;
  return static_cast<zword>(units > 0xFFFF ? 0xFFFF : units);
}

bool hold_story() {
  if (copy_to(story_bytes)) return copy_held >= story_bytes;
  zbyte last;
  return story_bytes > 0 && read_story_file(std::int64_t(story_offset) + story_bytes - 1, &last, 1) == 1;
}

void drop_story_copy() {
  forget_copy();
  copy_wanted = false;
}

void close_story_file() {
  drop_story_copy();
  if (story_file != nullptr) {
    gzclose(story_file);
    story_file = nullptr;
    story_fd = -1;
  }
}
