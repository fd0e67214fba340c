// Finding and opening the story, page reads, standalone copies and the
// story header.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../e2e/blorb_writer.h"
#include "core/page_cache.h"
#include "savefiles/save_restore.h"
#include "gem/text_screen.h"
#include "story/blorb.h"
#include "story/header.h"
#include "story/story_file.h"
#include "startup/options.h"

namespace fs = std::filesystem;

namespace {

// Keep the host away from the terminal while the tests run.
[[maybe_unused]] const int headless_display = setenv("VELT_DISPLAY", "headless", 1);

using bytes = std::vector<unsigned char>;

void put_word(bytes& b, std::size_t at, unsigned value) {
  b[at] = static_cast<unsigned char>(value >> 8);
  b[at + 1] = static_cast<unsigned char>(value);
}

// A story of size bytes with a plausible header; every byte after the header
// is a pattern that differs from page to page.
bytes make_story(int version, std::size_t size, unsigned length_word, int flags1 = 0) {
  bytes b(size);
  for (std::size_t i = 64; i < size; ++i) b[i] = static_cast<unsigned char>(i * 7 + i / 512);
  if (size < 64) return b;
  b[0] = static_cast<unsigned char>(version);
  b[1] = static_cast<unsigned char>(flags1);
  put_word(b, 26, length_word);
  return b;
}

void write_bytes(const fs::path& path, const bytes& b) {
  if (!path.parent_path().empty()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

void write_gzip(const fs::path& path, const bytes& b) {
  gzFile f = gzopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(gzwrite(f, b.data(), static_cast<unsigned>(b.size())), static_cast<int>(b.size()));
  gzclose(f);
}

// A story file whose byte 100 tells which of several candidates was opened.
bytes tagged_story(int tag) {
  bytes b = make_story(5, 1024, 256);
  b[100] = static_cast<unsigned char>(tag);
  return b;
}

// Each test runs in an empty working directory of its own, with no search
// path set and no story open.
class StoryFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_cwd_ = fs::current_path();
    char pattern[] = "/tmp/velt-story-file-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "cwd");
    fs::current_path(root_ / "cwd");
    unsetenv("INFOCOM_PATH");
    const char* path = std::getenv("PATH");
    saved_path_ = path != nullptr ? path : "";
    close_story_file();
    story_offset = 0;
    file_length = 0;
    address_scaler = 2;
    unicode_word = 0;
  }
  void TearDown() override {
    close_story_file();
    story_offset = 0;
    fs::current_path(saved_cwd_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    unsetenv("INFOCOM_PATH");
    setenv("PATH", saved_path_.c_str(), 1);
  }

  // The tag byte of the story that is open now.
  int opened_tag() {
    zbyte page[page_size];
    read_page(0, page);
    return page[100];
  }

  fs::path saved_cwd_;
  fs::path root_;
  std::string saved_path_;
};

TEST_F(StoryFileTest, AttemptsNameThenExeThenEachSearchDirectoryInOrder) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, int>> files;  // path below root, tag
    const char* infocom_path;                         // below root, or nullptr
    int expected_tag;
  };
  const std::vector<Case> cases = {
      {"the plain name beats .exe", {{"cwd/game", 1}, {"cwd/game.exe", 2}}, nullptr, 1},
      {"only game.exe in the current directory", {{"cwd/game.exe", 2}}, nullptr, 2},
      {"the current directory beats the search path", {{"cwd/game.exe", 2}, {"A/game", 3}}, "A", 2},
      {"only in the second directory", {{"B/game", 4}}, "A;B", 4},
      {"A/game.exe comes before B/game", {{"A/game.exe", 5}, {"B/game", 4}}, "A;B", 5},
      {"empty entries are skipped", {{"B/game.exe", 6}}, ";A;;B;", 6},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A tree of its own for each case: <case>/cwd is the working directory.
    const fs::path base = root_ / ("case" + std::to_string(++number));
    fs::create_directories(base / "cwd");
    fs::current_path(base / "cwd");
    for (const auto& [path, tag] : c.files) write_bytes(base / path, tagged_story(tag));
    if (c.infocom_path != nullptr) {
      std::string value;
      std::string list = c.infocom_path;
      std::size_t start = 0;
      while (start <= list.size()) {
        std::size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        std::string dir = list.substr(start, end - start);
        if (!dir.empty()) value += (base / dir).string();
        if (end < list.size()) value += ";";
        start = end + 1;
      }
      setenv("INFOCOM_PATH", value.c_str(), 1);
    } else {
      unsetenv("INFOCOM_PATH");
    }
    open_named_story("game");
    EXPECT_EQ(opened_tag(), c.expected_tag);
    EXPECT_EQ(story_offset, 0);
    // The side-file names come from the name as given, not the path found.
    EXPECT_STREQ(save_name, "game.sav");
    close_story_file();
  }
}

TEST_F(StoryFileTest, MissingStoryIsFatal) {
  // An ordinary copy does not search PATH, and a directory is no story file.
  write_bytes(root_ / "bin/game", tagged_story(1));
  fs::create_directories(root_ / "cwd/game");
  setenv("PATH", (root_ / "bin").c_str(), 1);
  EXPECT_EXIT(open_story("game"), ::testing::ExitedWithCode(1), "open_story\\(\\): Game file not found");
  setenv("INFOCOM_PATH", (root_ / "empty").c_str(), 1);
  EXPECT_EXIT(open_story("nosuch"), ::testing::ExitedWithCode(1), "open_story\\(\\): Game file not found");
}

TEST_F(StoryFileTest, CompressedStoryReadsLikeThePlainOneIncludingTheShortLastPage) {
  const bytes story = make_story(3, 1500, 750);
  write_bytes("plain", story);
  write_gzip("packed.gz", story);
  ASSERT_NE(fs::file_size("packed.gz"), story.size());

  for (const char* name : {"plain", "packed.gz"}) {
    SCOPED_TRACE(name);
    open_story(name);
    read_story_header(1, 8);
    EXPECT_EQ(file_length, 750);
    // Pages out of order, as the page cache asks for them.
    for (int page : {2, 0, 1}) {
      zbyte buffer[page_size];
      std::memset(buffer, 0xEE, sizeof buffer);
      read_page(static_cast<zword>(page), buffer);
      const std::size_t start = static_cast<std::size_t>(page) * page_size;
      const std::size_t have = std::min<std::size_t>(page_size, story.size() - start);
      EXPECT_EQ(std::memcmp(buffer, story.data() + start, have), 0) << "page " << page;
      // The short last page leaves the rest of the buffer alone.
      for (std::size_t i = have; i < page_size; ++i) ASSERT_EQ(buffer[i], 0xEE) << "byte " << i;
    }
    close_story_file();
  }
}

// While the story is loaded it is read in blocks of 128 pages (a compressed
// one decompressed), each given back once its last page is read, and all of
// them once the story is loaded. A page read after that comes from the
// stream: pages read in order skip the seek; any other read moves the
// position, and the next page is then found by seeking again.
TEST_F(StoryFileTest, PagesReadInOrderOrNotGiveTheSameBytes) {
  const bytes story = make_story(5, 300 * page_size, 300 * page_size / 4);
  write_bytes("plain", story);
  write_gzip("packed.gz", story);
  constexpr int elsewhere = -1, loaded = -2;
  for (const char* name : {"plain", "packed.gz"}) {
    SCOPED_TRACE(name);
    open_story(name);
    read_story_header(1, 8);
    for (int page : {0, 1, 2, 3, 1, 2, elsewhere, 3, 0, 0, 1, 126, 127, 128, 129, 255, 256, 299, 5, 140, elsewhere,
                     141, loaded, 0, 299, 1}) {
      SCOPED_TRACE(page);
      zbyte buffer[page_size];
      if (page == elsewhere) {  // a read elsewhere in the file, as a Blorb's chunk reads are
        ASSERT_EQ(read_story_file(700, buffer, 10), 10);
        EXPECT_EQ(std::memcmp(buffer, story.data() + 700, 10), 0);
        continue;
      }
      if (page == loaded) {
        drop_story_copy();
        continue;
      }
      read_page(static_cast<zword>(page), buffer);
      EXPECT_EQ(std::memcmp(buffer, story.data() + page * page_size, page_size), 0) << "page " << page;
    }
    close_story_file();
  }
}

TEST_F(StoryFileTest, UnreadableStoryIsFatal) {
  // A compressed file whose first deflate block has the reserved block type:
  // the page read reports an error before it delivers any byte.
  write_gzip("broken.gz", make_story(5, 4096, 1024));
  bytes packed;
  {
    std::ifstream in("broken.gz", std::ios::binary);
    packed.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_GT(packed.size(), 10u);
  packed[10] = 0x07;  // final block, type 3
  write_bytes("broken.gz", packed);

  open_story("broken.gz");
  file_length = 1024;
  address_scaler = 4;
  zbyte buffer[page_size];
  EXPECT_EXIT(read_page(0, buffer), ::testing::ExitedWithCode(1),
              "read_page\\(\\): Could not read from the game file!");
}

TEST_F(StoryFileTest, HeaderCopiesAndVersionParameters) {
  struct Case {
    int version;
    zword scaler;
    zbyte number_mask;
    zbyte size_mask;
  };
  for (const Case& c : {Case{1, 2, 0x1F, 0xE0}, Case{2, 2, 0x1F, 0xE0}, Case{3, 2, 0x1F, 0xE0},
                        Case{4, 4, 0x3F, 0x3F}, Case{5, 4, 0x3F, 0x3F}, Case{8, 8, 0x3F, 0x3F}}) {
    SCOPED_TRACE(c.version);
    // Large enough for the memory marks below, which must lie inside it.
    const unsigned length_word = 0x8000 / c.scaler;
    bytes b = make_story(c.version, 0x8000, length_word, 0x02);
    const unsigned fields[][2] = {{2, 0x1234}, {4, 0x2345}, {6, 0x3456}, {8, 0x4567},
                                  {10, 0x5678}, {12, 0x6789}, {14, 0x789A}, {24, 0x89AB},
                                  {28, 0x9ABC}, {34, 0xABCD}, {52, 0xBCDE}};
    for (const auto& f : fields) put_word(b, f[0], f[1]);
    write_bytes("story", b);
    unicode_word = 0;
    open_story("story");
    read_story_header(1, 8);
    EXPECT_EQ(story_version, c.version);
    EXPECT_EQ(story_version_word, c.version);
    EXPECT_EQ(story_flags1, 0x02);
    EXPECT_EQ(story_release, 0x1234);
    EXPECT_EQ(high_memory_base, 0x2345);
    EXPECT_EQ(initial_pc, 0x3456);
    EXPECT_EQ(dictionary_addr, 0x4567);
    EXPECT_EQ(object_table_addr, 0x5678);
    EXPECT_EQ(globals_addr, 0x6789);
    EXPECT_EQ(static_memory_base, 0x789A);
    EXPECT_EQ(abbreviations_addr, 0x89AB);
    EXPECT_EQ(file_length, length_word);
    EXPECT_EQ(story_checksum, 0x9ABC);
    EXPECT_EQ(alphabet_addr, 0xBCDE);
    // The word at 0x22 is only read for versions 5 and 8.
    EXPECT_EQ(unicode_word, c.version >= 5 ? 0xABCD : 0);
    EXPECT_EQ(address_scaler, c.scaler);
    EXPECT_EQ(property_number_mask, c.number_mask);
    EXPECT_EQ(property_size_mask, c.size_mask);
    close_story_file();
  }
}

TEST_F(StoryFileTest, UnusableVersionsAreRefused) {
  struct Case {
    int version;
    int flags1;
    const char* message;
  };
  const Case cases[] = {
      {0, 0, "Wrong game or version"},
      {9, 0, "Wrong game or version"},
      {255, 0, "Wrong game or version"},
      {3, 1, "Wrong game or version"},
      {5, 3, "Wrong game or version"},
      {6, 0, "This Z-code version is not yet supported\\."},
      {7, 0, "This Z-code version is not yet supported\\."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    write_bytes("story", make_story(c.version, 1024, 256, c.flags1));
    open_story("story");
    EXPECT_EXIT(read_story_header(1, 8), ::testing::ExitedWithCode(1), c.message);
    close_story_file();
  }
  // A file too short to hold a header reads as version 0.
  write_bytes("empty", bytes());
  open_story("empty");
  EXPECT_EXIT(read_story_header(1, 8), ::testing::ExitedWithCode(1), "Wrong game or version");
}

TEST_F(StoryFileTest, ZeroLengthWordIsCountedFromTheFile) {
  struct Case {
    int version;
    std::size_t size;
    bool packed;
    zword expected;
  };
  for (const Case& c : {Case{3, 999, false, 500}, Case{3, 999, true, 500}, Case{5, 999, false, 250},
                        Case{5, 1000, false, 250}, Case{8, 1001, false, 126}, Case{8, 1024, true, 128}}) {
    SCOPED_TRACE(testing::Message() << "v" << c.version << " " << c.size << (c.packed ? " gz" : ""));
    const bytes story = make_story(c.version, c.size, 0);
    if (c.packed)
      write_gzip("story", story);
    else
      write_bytes("story", story);
    open_story("story");
    read_story_header(1, 8);
    EXPECT_EQ(file_length, c.expected);
    // The count rewinds: page reads still start at the beginning.
    zbyte page[page_size];
    read_page(0, page);
    EXPECT_EQ(page[0], c.version);
    close_story_file();
  }
}

// A program file with a marker somewhere inside it and a story appended.
bytes program_file(const char* magic, std::size_t marker_at, const unsigned char tail[4],
                   std::size_t story_at, const bytes& story) {
  bytes b(story_at, 0x90);
  std::memcpy(b.data(), magic, std::strlen(magic));
  const char proper[] = "Kest/magic (qor)";
  std::memcpy(b.data() + marker_at, proper, 16);
  std::memcpy(b.data() + marker_at + 16, tail, 4);
  b.insert(b.end(), story.begin(), story.end());
  return b;
}

TEST_F(StoryFileTest, StandaloneCopyOpenedAsAStoryIsReadFromItsAppendedStory) {
  const bytes story = make_story(5, 1536, 0);
  struct Case {
    const char* what;
    bytes file;
    std::int32_t offset;
  };
  // An ELF copy: the offset is in the marker's bytes 17..19, all unsigned.
  const unsigned char elf_tail[4] = {0, 0xB3, 0xA2, 0x01};
  bytes elf = program_file("\x7f" "ELF", 5000, elf_tail, 0x01A2B3, story);
  // A "KKest..." run before the marker must not hide it.
  elf[4999] = 'K';
  // A DOS executable: the story follows the load image given by its header.
  const unsigned char mz_tail[4] = {0, 0, 0, 0};
  bytes mz = program_file("MZ", 700, mz_tail, (3 - 1) * 512 + 0x50, story);
  // Little-endian words: bytes in the last page at 2, pages at 4.
  auto set_mz_words = [](bytes& b, unsigned last, unsigned pages) {
    b[2] = static_cast<unsigned char>(last);
    b[3] = static_cast<unsigned char>(last >> 8);
    b[4] = static_cast<unsigned char>(pages);
    b[5] = static_cast<unsigned char>(pages >> 8);
  };
  set_mz_words(mz, 0x50, 3);
  bytes zm = program_file("ZM", 700, mz_tail, 2 * 512, story);
  set_mz_words(zm, 0, 2);  // whole pages
  for (const Case& c : {Case{"ELF", elf, 0x01A2B3}, Case{"MZ", mz, 1104}, Case{"ZM", zm, 1024}}) {
    SCOPED_TRACE(c.what);
    write_bytes("copy", c.file);
    open_story("copy");
    read_story_header(1, 8);
    EXPECT_EQ(story_offset, c.offset);
    EXPECT_EQ(story_version, 5);
    // Only the appended story counts towards its length.
    EXPECT_EQ(file_length, 1536 / 4);
    zbyte page[page_size];
    read_page(2, page);
    EXPECT_EQ(std::memcmp(page, story.data() + 1024, page_size), 0);
    close_story_file();
    story_offset = 0;
  }
}

TEST_F(StoryFileTest, ProgramFileWithoutAStoryIsRefused) {
  // An ordinary copy's marker is followed by '~': not a standalone game, and
  // its own first byte then fails the version check.
  const unsigned char ordinary[4] = {'~', '~', '~', '~'};
  write_bytes("velt-copy", program_file("\x7f" "ELF", 3000, ordinary, 4096, make_story(5, 512, 0)));
  open_story("velt-copy");
  EXPECT_FALSE(find_standalone_story());
  EXPECT_EQ(story_offset, 0);
  EXPECT_EXIT(read_story_header(1, 8), ::testing::ExitedWithCode(1), "Wrong game or version");
  close_story_file();

  // No marker at all.
  bytes plain(2048, 0x11);
  std::memcpy(plain.data(), "MZ", 2);
  write_bytes("program", plain);
  open_story("program");
  EXPECT_FALSE(find_standalone_story());
  close_story_file();

  // Once an offset is known, no further scan is made.
  const unsigned char tail[4] = {0, 0, 0x10, 0};
  write_bytes("copy", program_file("\x7f" "ELF", 100, tail, 4096, make_story(5, 512, 0)));
  open_story("copy");
  story_offset = 5;
  EXPECT_FALSE(find_standalone_story());
  EXPECT_EQ(story_offset, 5);
}

bytes as_bytes(const std::string& s) { return bytes(s.begin(), s.end()); }
std::string as_string(const bytes& b) { return std::string(b.begin(), b.end()); }

// Bytes this process has read so far (every read and pread), from the
// kernel's count; 0 if it cannot be read.
std::uint64_t bytes_read_so_far() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

// The story is read in one pass, from the header to the last page the cache
// loads: at most a tenth more than the file (a compressed one as it is
// stored), or than the story a plain Blorb holds, whose pictures are not read.
TEST_F(StoryFileTest, TheStoryIsReadInOnePass) {
  if (bytes_read_so_far() == 0) GTEST_SKIP() << "no /proc/self/io to count the bytes read";
  bytes story = make_story(5, 200 * page_size, 200 * page_size / 4);
  std::uint32_t noise = 1;  // bytes that do not compress, so a compressed file is near the story's size
  for (std::size_t i = 64; i < story.size(); ++i) story[i] = static_cast<unsigned char>((noise = noise * 1103515245 + 12345) >> 24);
  put_word(story, 4, 30 * page_size);  // high memory: 30 pages resident, the rest cached
  put_word(story, 14, 20 * page_size);
  std::string noisy(40000, 'p');
  for (char& c : noisy) c = static_cast<char>((noise = noise * 1103515245 + 12345) >> 24);
  const bytes blorb = as_bytes(blorb::write({{"PNG ", noisy, "Pict", 1},
                                             {"ZCOD", as_string(story), "Exec", 0},
                                             {"PNG ", noisy, "Pict", 2},
                                             {"IFmd", blorb::ifiction("One Pass"), "", 0}}));
  struct Case {
    const char* name;
    const bytes& contents;
    bool packed;
    std::size_t measure;  // 0: the file's size
  };
  for (const Case& c : std::vector<Case>{{"plain.z5", story, false, 0},
                                         {"packed.z5.gz", story, true, 0},
                                         {"game.zblorb", blorb, false, story.size()},
                                         {"game.zblorb.gz", blorb, true, 0}}) {
    SCOPED_TRACE(c.name);
    if (c.packed)
      write_gzip(c.name, c.contents);
    else
      write_bytes(c.name, c.contents);
    const std::size_t size = c.measure != 0 ? c.measure : fs::file_size(c.name);
    const std::uint64_t before = bytes_read_so_far();
    open_story(c.name);
    read_story_header(1, 8);
    load_cache();
    const std::uint64_t read = bytes_read_so_far() - before;
    EXPECT_LE(read, size + size / 10) << read << " bytes read for " << size;
    // Every page as the file has it.
    for (zword page = 1; page < 200; page++) {
      const cache_block* block = page < 30 ? nullptr : get_cache_page(page);
      const zbyte* data = block != nullptr ? block->data : resident_memory + page * page_size;
      ASSERT_EQ(std::memcmp(data, story.data() + page * page_size, page_size), 0) << "page " << page;
    }
    free_story_memory();
    close_story_file();
  }
}

TEST_F(StoryFileTest, BlorbMakesItsZcodeChunkTheStory) {
  bytes story = make_story(5, 3000, 0);
  put_word(story, 4, 2000);  // high memory
  put_word(story, 14, 1000);  // static memory
  blorb::Layout layout;
  const std::string file = blorb::write({{"PNG ", std::string(333, 'p'), "Pict", 7},
                                         {"ZCOD", as_string(story), "Exec", 0},
                                         {"PNG ", std::string(5000, 'q'), "Pict", 8}},
                                        &layout);
  for (bool packed : {false, true}) {
    SCOPED_TRACE(packed ? "compressed" : "plain");
    if (packed)
      write_gzip("game.zblorb", as_bytes(file));
    else
      write_bytes("game.zblorb", as_bytes(file));
    open_named_story("game.zblorb");
    read_story_header(1, 8);
    EXPECT_TRUE(story_in_blorb);
    EXPECT_EQ(story_offset, std::int32_t(layout.chunk_offsets[1] + 8));
    EXPECT_EQ(story_bytes, 3000u);
    // The length word 0: the story is the chunk, not the rest of the file.
    EXPECT_EQ(file_length, 750);
    // The last page stops at the chunk's end; the picture after it is unread.
    zbyte page[page_size];
    std::memset(page, 0xEE, sizeof page);
    read_page(5, page);
    EXPECT_EQ(std::memcmp(page, story.data() + 2560, 440), 0);
    for (int i = 440; i < page_size; ++i) ASSERT_EQ(page[i], 0xEE) << "byte " << i;
    // The side files are named after the package.
    EXPECT_STREQ(save_name, "game.sav");
    EXPECT_STREQ(transcript_name, "game.scr");
    EXPECT_STREQ(record_name, "game.rec");
    EXPECT_STREQ(aux_name, "game.aux");
    close_story_file();
  }
  // A plain story opened next is no Blorb.
  write_bytes("plain.z5", story);
  open_story("plain.z5");
  read_story_header(1, 8);
  EXPECT_FALSE(story_in_blorb);
  EXPECT_TRUE(banner_title.empty());
  EXPECT_EQ(story_offset, 0);
}

TEST_F(StoryFileTest, BlorbTitleComesFromItsMetadata) {
  const std::string story = as_string(make_story(3, 1024, 0));
  struct Case {
    const char* what;
    std::vector<blorb::Chunk> extra;  // after the story
    std::u32string title;
    std::vector<blorb::Chunk> before = {};  // before it
  };
  const std::vector<Case> cases = {
      {"none", {}, U""},
      {"iFiction", {{"IFmd", blorb::ifiction("The  Lighthouse\n Keeper"), "", 0}}, U"The Lighthouse Keeper"},
      {"entities and UTF-8",
       {{"IFmd", blorb::ifiction("Caf\xC3\xA9 &amp; &lt;Th\xC3\xA9&gt; &#233;&#x2014;&quot;&apos;&bogus;"), "", 0}},
       U"Caf\u00E9 & <Th\u00E9> \u00E9\u2014\"'&bogus;"},
      {"broken UTF-8 and control characters",
       {{"IFmd", blorb::ifiction("A\xFF\x01" "B\tC\r\n\xF8\x80"), "", 0}}, U"A\uFFFDB C \uFFFD\uFFFD"},
      {"SNam, odd length, padded", {{"SNam", blorb::snam(U"Old \U0001F600 Name") + "x", "", 0}},
       U"Old \U0001F600 Name"},
      {"iFiction wins over an earlier SNam",
       {{"SNam", blorb::snam(U"Old"), "", 0}, {"IFmd", blorb::ifiction("New"), "", 0}}, U"New"},
      {"an SNam when the record has no title",
       {{"IFmd", "<ifindex></ifindex>", "", 0}, {"SNam", blorb::snam(U"Only"), "", 0}}, U"Only"},
      {"an unfinished title", {{"IFmd", "<title>Never closed", "", 0}}, U""},
      {"a long title is cut to a screen's width",
       {{"IFmd", blorb::ifiction(std::string(200, 'w')), "", 0}}, std::u32string(80, U'w')},
      {"iFiction before the story", {}, U"First", {{"IFmd", blorb::ifiction("First"), "", 0}}},
      {"SNam before, a picture after",
       {{"PNG ", std::string(3000, 'p'), "Pict", 1}}, U"Early", {{"SNam", blorb::snam(U"Early"), "", 0}}},
      {"a picture before, iFiction after",
       {{"IFmd", blorb::ifiction("Late"), "", 0}}, U"Late", {{"PNG ", std::string(3001, 'p'), "Pict", 1}}},
  };
  // A compressed package is read front to back, its story held when the walk
  // through the chunks comes to it.
  for (const Case& c : cases) {
    for (bool packed : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (packed ? ", compressed" : ""));
      std::vector<blorb::Chunk> chunks = c.before;
      chunks.push_back({"ZCOD", story, "Exec", 0});
      chunks.insert(chunks.end(), c.extra.begin(), c.extra.end());
      if (packed)
        write_gzip("t.zblorb", as_bytes(blorb::write(chunks)));
      else
        write_bytes("t.zblorb", as_bytes(blorb::write(chunks)));
      open_story("t.zblorb");
      read_story_header(1, 8);
      std::string got;
      for (char32_t ch : banner_title) got += " " + std::to_string(std::uint32_t(ch));
      EXPECT_TRUE(banner_title == c.title) << "got" << got;
      zbyte page[page_size];
      read_page(1, page);
      EXPECT_EQ(std::memcmp(page, story.data() + page_size, page_size), 0);
      close_story_file();
    }
  }
  // Metadata that runs past the end of the file is left alone; the story plays.
  std::string cut = blorb::write({{"ZCOD", story, "Exec", 0}, {"IFmd", blorb::ifiction("Cut"), "", 0}});
  cut.resize(cut.size() - 20);
  write_bytes("cut.zblorb", as_bytes(cut));
  open_story("cut.zblorb");
  read_story_header(1, 8);
  EXPECT_TRUE(banner_title.empty());
  EXPECT_EQ(file_length, 512);
}

TEST_F(StoryFileTest, LargestStoryOfEachVersion) {
  struct Case {
    int version;
    std::uint32_t largest;
  };
  for (const Case& c : {Case{1, 128u << 10}, Case{2, 128u << 10}, Case{3, 128u << 10}, Case{4, 256u << 10},
                        Case{5, 256u << 10}, Case{8, 512u << 10}})
    EXPECT_EQ(largest_story_size(c.version), c.largest) << c.version;
  // A version 8 story of the largest size with the length word 0: the count
  // is the largest length word, not a wrap to 0.
  write_bytes("big.z8", make_story(8, 512u << 10, 0));
  open_story("big.z8");
  read_story_header(1, 8);
  EXPECT_EQ(file_length, 0xFFFF);
}

TEST(StandaloneMarker, OrdinaryCopyCarriesTheWholeMarker) {
  char marker[21] = {};
  for (int i = 0; i < 20; ++i) marker[i] = standalone_marker[i];
  EXPECT_STREQ(marker, "Kest/magic (qor)~~~~");
  EXPECT_FALSE(is_standalone_copy());
}

}  // namespace
