// Finding, opening and reading the story file.
#include "story/story_file.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gem/console.h"
#include "machine/errors.h"
#include "story/header.h"

gzFile story_file = nullptr;
std::int32_t story_offset = 0;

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

// The last path an attempt tried; reported when nothing opened.
std::string last_path_tried;

bool is_directory(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// One attempt: opens path as the story if it can. A directory is no story
// (the operating system lets it be opened, but it cannot be read).
bool try_open(const std::string& path) {
  last_path_tried = path;
  if (is_directory(path.c_str())) return false;
  story_file = gzopen(path.c_str(), "rb");
  return story_file != nullptr;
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

void open_story(const char* name) {
  if (is_standalone_copy()) {
    unsigned char bytes[3] = {static_cast<unsigned char>(standalone_marker[17]),
                              static_cast<unsigned char>(standalone_marker[18]),
                              static_cast<unsigned char>(standalone_marker[19])};
    story_offset = offset_from_marker_bytes(bytes);
  } else {
    story_offset = 0;
  }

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
  open_message_console();
  console_print("%s ", last_path_tried.c_str());
  fatal_error("open_story(): Game file not found");
}

void read_page(zword page, zbyte* buffer) {
  const long position = static_cast<long>(story_offset) + static_cast<long>(page) * page_size;
  if (story_file != nullptr) {
    if (gzseek(story_file, position, SEEK_SET) >= 0 &&
        gzread(story_file, buffer, page_size) >= 0)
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

bool find_standalone_story() {
  if (story_offset > 0 || story_file == nullptr) return false;

  gzrewind(story_file);
  int matched = 0;
  while (matched < marker_length) {
    int c = gzgetc(story_file);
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
  if (story_file == nullptr) return 0;
  gzrewind(story_file);
  std::uint32_t count = 0;
  while (gzgetc(story_file) != -1) ++count;
  gzrewind(story_file);
  // The story of a standalone copy starts at story_offset: only its own bytes count.
  const std::uint32_t offset = static_cast<std::uint32_t>(story_offset);
  count = count > offset ? count - offset : 0;
  const std::uint32_t scaler = address_scaler != 0 ? address_scaler : 1;
  return static_cast<zword>((count + scaler - 1) / scaler);
}

void close_story_file() {
  if (story_file != nullptr) {
    gzclose(story_file);
    story_file = nullptr;
  }
}
