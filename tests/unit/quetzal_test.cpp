// The Quetzal writer byte for byte, and the reader: what it accepts, and that
// every file it refuses leaves the machine exactly as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "core/calls.h"
#include "startup/dispatch.h"
#include "savefiles/quetzal.h"
#include "machine/output_state.h"
#include "story/header.h"
#include "core/page_cache.h"
#include "story/story_file.h"

namespace {

using bytes = std::vector<zbyte>;

// The three sizes nest: the first 1024 bytes are dynamic memory, 1536 are resident and 2048 are
// the whole story. The gap between the first two lets a test change a resident byte that a save
// must leave out, and it holds the store byte at 1100, which changes to dynamic memory cannot
// touch.
constexpr int kStorySize = 2048;
constexpr int kResident = 1536;
constexpr int kDynamic = 1024;

void append(bytes& b, const bytes& more) {
  for (zbyte x : more) b.push_back(x);
}
void append_id(bytes& b, const char* id) {
  for (int i = 0; i < 4; i++) b.push_back(zbyte(id[i]));
}
void append_word(bytes& b, unsigned w) {
  b.push_back(zbyte(w >> 8));
  b.push_back(zbyte(w));
}
void append_long(bytes& b, std::uint32_t v) {
  append_word(b, v >> 16);
  append_word(b, v & 0xFFFF);
}

// The length field counts the data without the pad byte: 13 bytes of data are stored with length
// 13 but take 8 + 13 + 1 = 22 bytes.
bytes chunk(const char* id, const bytes& data) {
  bytes b;
  append_id(b, id);
  append_long(b, std::uint32_t(data.size()));
  append(b, data);
  if (data.size() & 1) b.push_back(0);
  return b;
}

// The FORM length leaves out its own 8-byte header but counts the "IFZS" id and each chunk with
// its header and pad, so a form without chunks has length 4.
bytes form(const std::vector<bytes>& chunks) {
  bytes body;
  append_id(body, "IFZS");
  for (const bytes& c : chunks) append(body, c);
  bytes b;
  append_id(b, "FORM");
  append_long(b, std::uint32_t(body.size()));
  append(b, body);
  return b;
}

// The chunks of a file, in order (id and data without pad).
std::vector<std::pair<std::string, bytes>> chunks_of(const bytes& file) {
  std::vector<std::pair<std::string, bytes>> out;
  // The first chunk follows "FORM", the length and "IFZS", 4 bytes each.
  std::size_t at = 12;
  while (at + 8 <= file.size()) {
    std::string id(file.begin() + at, file.begin() + at + 4);
    std::uint32_t n = std::uint32_t(file[at + 4]) << 24 | std::uint32_t(file[at + 5]) << 16 |
                      std::uint32_t(file[at + 6]) << 8 | file[at + 7];
    // The length is used as it stands, so the file must be complete; the tests pass what the
    // writer produced.
    out.emplace_back(id, bytes(file.begin() + at + 8, file.begin() + at + 8 + n));
    // Chunks start at even offsets: one with 3 bytes of data moves the position on by 8 + 3 + 1 =
    // 12.
    at += 8 + n + (n & 1);
  }
  return out;
}

// Returns the data of the first chunk with this id. A missing chunk is recorded as a failure, so a
// test that expects empty data cannot pass merely because the chunk is absent.
bytes chunk_data(const bytes& file, const std::string& id) {
  for (auto& [cid, data] : chunks_of(file))
    if (cid == id) return data;
  ADD_FAILURE() << "no chunk " << id;
  return {};
}

// The whole machine state a restore may touch.
struct snapshot {
  // Holds the resident bytes beyond dynamic memory too, and the 1024 stack words include those
  // below the stack pointer, so a stray write to either shows in the comparison.
  bytes memory;
  std::vector<zword> stack;
  std::uint32_t pc;
  zword sp, fp, frame_count;
  bool operator==(const snapshot&) const = default;
};

// Sets up a small version 5 machine in the process-wide variables. The vector keeps the original
// story, while the array is the machine's changeable copy; a save records how the dynamic part of
// the copy differs from the story stream.
class Quetzal : public ::testing::Test {
 protected:
  bytes story;
  zbyte memory[kResident];
  std::string story_path;
  gzFile gz = nullptr;

  void SetUp() override {
    story.resize(kStorySize);
    // The factor 37 is odd, so 256 neighbouring bytes of the pattern are all different, and
    // reading the story at a slightly wrong offset gives visibly wrong bytes. The header fields
    // are written over the pattern afterwards.
    for (int i = 0; i < kStorySize; i++) story[i] = zbyte(i * 37 + 11);
    story[0] = 5;
    story[2] = 0x00, story[3] = 0x2A;                     // release 42
    std::memcpy(&story[18], "250101", 6);                 // serial
    story[28] = 0xBE, story[29] = 0xEF;                   // checksum
    // A stored call whose return address is 1100 finds its result variable, 5, in this byte; the
    // frame tests expect that number in the file.
    story[1100] = 5;                                      // a call's store byte
    open_story_stream(story, 0);
    // Memory starts equal to the story, so a test's own changes are the only differences a save
    // can find.
    std::memcpy(memory, story.data(), kResident);
    resident_memory = memory;
    resident_size = kResident;
    static_memory_base = kDynamic;
    story_release = 42;
    story_checksum = 0xBEEF;
    // The length is kept in units of the scaler: 512 * 4 = 2048 bytes.
    file_length = kStorySize / 4;
    address_scaler = 4;
    story_version = 5;
    std::memset(eval_stack, 0, sizeof eval_stack);
    // The stack grows down from 1024, where it is empty. The frame pointer is then one below the
    // stack pointer, the same relation that call() sets up before it pushes locals.
    sp = 1024;
    fp = 1023;
    frame_count = 0;
    pc = 0x567;
    screen_enabled = 0;  // no screen here: messages go nowhere
  }

  void TearDown() override {
    if (gz) gzclose(gz);
    if (!story_path.empty()) unlink(story_path.c_str());
    story_offset = 0;
    // The pointer refers to an array inside the fixture, which is destroyed after the test, so it
    // must not stay in the global.
    resident_memory = nullptr;
    resident_size = 0;
    screen_enabled = 1;
  }

  // The story stream: the story's bytes behind a prefix of `offset` bytes.
  void open_story_stream(const bytes& data, int offset) {
    // A test may call this again to swap the stream, so the previous one is closed and its file
    // removed first; otherwise TearDown, which knows just the latest path, would leave the older
    // file behind.
    if (gz) gzclose(gz);
    if (!story_path.empty()) unlink(story_path.c_str());
    char name[] = "/tmp/quetzal_story_XXXXXX";
    // mkstemp replaces the X characters in place, which is why the name is a writable array and is
    // copied to story_path only afterwards.
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    story_path = name;
    bytes all(offset, 0xA5);
    append(all, data);
    ASSERT_EQ(write(fd, all.data(), all.size()), ssize_t(all.size()));
    close(fd);
    gz = gzopen(name, "rb");
    ASSERT_NE(gz, nullptr);
    // Tells the code under test where the story's byte 0 lies in the stream; it has to match the
    // prefix just written.
    story_offset = offset;
  }

  // Saves the current machine to a temporary file and returns the bytes read back from its start.
  // A failed save is recorded here, and the bytes are returned all the same.
  bytes save() {
    std::FILE* f = std::tmpfile();
    EXPECT_EQ(quetzal_save(f, gz), 1);
    std::fflush(f);
    bytes out;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(zbyte(c));
    std::fclose(f);
    return out;
  }

  // Feeds the bytes to the reader through a temporary file and hands its result back unchecked,
  // since some tests expect 1 and others 0.
  int restore(const bytes& file) {
    std::FILE* f = std::tmpfile();
    // An empty vector may have a null data pointer, so nothing is written for it and the reader
    // gets a file of length 0.
    if (!file.empty()) std::fwrite(file.data(), 1, file.size(), f);
    std::rewind(f);
    int r = quetzal_restore(f, gz);
    std::fclose(f);
    return r;
  }

  snapshot state() const {
    return {bytes(memory, memory + kResident), std::vector<zword>(eval_stack, eval_stack + 1024), pc, sp,
            fp, frame_count};
  }

  // The stack pointer is lowered first and so names the newest word: after 100 pushes on an empty
  // stack it is 924.
  void push(zword w) { eval_stack[--sp] = w; }

  // A routine frame as a call leaves it.
  void call(std::uint32_t return_address, int call_type, int arguments, std::vector<zword> locals) {
    // The return address takes two words, its quotient and remainder by 512: 1100 becomes 2 and
    // 76.
    push(zword(return_address / 512));
    push(zword(return_address % 512));
    push(fp);
    // One word packs the call type, the number of locals and the number of arguments. Type 1 with
    // 2 locals and 1 argument gives 4096 + 512 + 1 = 0x1201.
    push(zword(call_type * 4096 + int(locals.size()) * 256 + arguments));
    // Taken before the locals are pushed, so it is the index of the first local; the later ones
    // follow at falling indices. The caller's frame pointer was pushed above and must be saved
    // before this line replaces it.
    fp = zword(sp - 1);
    frame_count++;
    for (zword l : locals) push(l);
  }

  // Main stack 111 222; a discarded call with locals 7 21 and stack 333; in
  // it a stored call (store byte at 1100) with locals 8 6 48 and stack 444 555.
  void build_nested_stack() {
    // The stack ends up holding 18 words, 2 + (4 + 2 + 1) + (4 + 3 + 2), so the stack pointer is
    // 1006 and the frame count 2. Offsets into the saved stack chunk in other tests depend on
    // exactly this shape.
    push(111);
    push(222);
    call(0x703, 1, 1, {7, 21});
    push(333);
    call(1100, 0, 2, {8, 6, 48});
    push(444);
    push(555);
  }

  // A valid file of the current machine with the given chunk order.
  bytes ifhd() const {
    // Builds just the 13 data bytes of the header chunk: release, serial, checksum and a
    // three-byte program counter. That counter is fixed at 0x567, whatever the machine's own is at
    // the time.
    bytes d;
    append_word(d, 42);
    d.insert(d.end(), story.begin() + 18, story.begin() + 24);
    append_word(d, 0xBEEF);
    d.push_back(0), d.push_back(0x05), d.push_back(0x67);
    return d;
  }
};

TEST_F(Quetzal, UnchangedMemoryAtTopLevelGivesTheExactMinimalFile) {
  bytes expected;
  append_id(expected, "FORM");
  // 4 for "IFZS", 22 for the padded header chunk, 8 for the empty memory chunk and 16 for the
  // stack chunk make 50.
  append_long(expected, 50);
  append_id(expected, "IFZS");
  append_id(expected, "IFhd");
  append_long(expected, 13);
  append(expected, {0x00, 0x2A, '2', '5', '0', '1', '0', '1', 0xBE, 0xEF, 0x00, 0x05, 0x67, 0x00});
  append_id(expected, "CMem");
  // Unchanged memory is one long run of zero differences, and a run that reaches the end is not
  // written, so the chunk has no data.
  append_long(expected, 0);
  append_id(expected, "Stks");
  append_long(expected, 8);
  // Even an empty main stack gets its dummy frame, eight zero bytes.
  append(expected, {0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(save(), expected);
}

TEST_F(Quetzal, CompressedMemoryRuns) {
  struct Case {
    std::vector<int> changed;  // indices XORed with 0x5A
    bytes cmem;
  };
  // A run of unchanged bytes is written as 0 and its length less one, at most 256 bytes at a time.
  // Between the changes at 0 and 1023 lie 1022 equal bytes: three runs of 256 and one of 254,
  // hence 0 255 three times and then 0 253.
  const std::vector<Case> cases = {
      {{10}, {0, 9, 0x5A}},
      {{0}, {0x5A}},                                  // the trailing run is left out
      {{256}, {0, 255, 0x5A}},                        // a run of exactly 256
      {{257}, {0, 255, 0, 0, 0x5A}},                  // a run of 257
      {{512}, {0, 255, 0, 255, 0x5A}},
      {{0, 1023}, {0x5A, 0, 255, 0, 255, 0, 255, 0, 253, 0x5A}},
      {{3, 4}, {0, 2, 0x5A, 0x5A}},
  };
  for (const Case& c : cases) {
    // Starts each case from the unchanged story, or the changes of earlier cases would add up.
    std::memcpy(memory, story.data(), kResident);
    for (int i : c.changed) memory[i] ^= 0x5A;
    bytes file = save();
    EXPECT_EQ(chunk_data(file, "CMem"), c.cmem) << "first change at " << c.changed[0];
    // The FORM length counts the pad byte of an odd CMem chunk.
    std::uint32_t form_length = std::uint32_t(file[4]) << 24 | file[5] << 16 | file[6] << 8 | file[7];
    EXPECT_EQ(form_length + 8, file.size());
    EXPECT_EQ(file.size() % 2, 0u);
  }
}

TEST_F(Quetzal, MemoryBeyondTheDynamicPartIsNotSaved) {
  // Index 1024 is the first byte after dynamic memory, so this change is right at the border.
  memory[kDynamic] ^= 0xFF;
  EXPECT_TRUE(chunk_data(save(), "CMem").empty());
}

TEST_F(Quetzal, FrameRecords) {
  build_nested_stack();
  // A record is a three-byte address, flags, result variable, argument mask and a word count,
  // followed by the locals and the frame's own stack words, oldest first. The count leaves the
  // locals out: the discarded call has 2 locals but a count of 1.
  bytes expected = {0, 0, 0, 0, 0, 0, 0, 2, 0, 111, 0, 222};  // the dummy frame
  // Discarded: address unchanged, flags 2 locals + 16, variable 0, mask 1.
  append(expected, {0x00, 0x07, 0x03, 0x12, 0, 0x01, 0, 1, 0, 7, 0, 21, 0x01, 0x4D});
  // Stored: address one past the store byte, its variable, mask 3.
  append(expected, {0x00, 0x04, 0x4D, 0x03, 5, 0x03, 0, 2, 0, 8, 0, 6, 0, 48, 0x01, 0xBC, 0x02, 0x2B});
  EXPECT_EQ(chunk_data(save(), "Stks"), expected);
}

TEST_F(Quetzal, DummyFrameHoldsTheMainStack) {
  for (int i = 0; i < 100; i++) push(zword(i * 3));
  bytes stks = chunk_data(save(), "Stks");
  // Stops the test on a wrong size, because the checks below index up to the last byte, 207.
  ASSERT_EQ(stks.size(), 8u + 200u);
  EXPECT_EQ(stks[6] << 8 | stks[7], 1024 - sp);
  EXPECT_EQ(stks[8 + 2 * 99] << 8 | stks[8 + 2 * 99 + 1], 99 * 3);  // the newest word last
}

TEST_F(Quetzal, ArgumentMasks) {
  for (int arguments : {0, 1, 3, 7}) {
    // Empties the stack for each case, so the one frame's record starts right after the 8-byte
    // dummy frame and its mask is at 8 + 5.
    sp = 1024, fp = 1023, frame_count = 0;
    call(1100, 0, arguments, {1, 2, 3, 4, 5, 6, 7});
    bytes stks = chunk_data(save(), "Stks");
    // The mask has one low bit set per argument: 3 arguments give 7, and 7 give 127.
    EXPECT_EQ(stks[8 + 5], (1 << arguments) - 1) << arguments << " arguments";
  }
}

TEST_F(Quetzal, SaveInsideAnInterruptRoutineFails) {
  call(1100, 0, 0, {1});
  // Call type 2 marks the interrupt routine's frame; with it on the stack the writer must report
  // 0.
  call(0x800, 2, 0, {});
  std::FILE* f = std::tmpfile();
  EXPECT_EQ(quetzal_save(f, gz), 0);
  std::fclose(f);
}

TEST_F(Quetzal, SaveChangesNothing) {
  build_nested_stack();
  memory[77] = 1;
  memory[17] = 1;
  snapshot before = state();
  save();
  EXPECT_EQ(state(), before);
}

TEST_F(Quetzal, StoryInsideTheProgramFileGivesTheSameFile) {
  memory[300] = 0;
  memory[900] = 0xFF;
  bytes plain = save();
  // The same story now begins 777 bytes into the stream. If the writer compared memory with the
  // start of the stream, nearly every byte would differ and the two files could not match.
  open_story_stream(story, 777);
  EXPECT_EQ(save(), plain);
}

TEST_F(Quetzal, RoundTripRestoresEveryPart) {
  build_nested_stack();
  // Starts at 64 to leave the story header as it is.
  for (int i = 64; i < kDynamic; i += 5) memory[i] = zbyte(i / 3);
  memory[1000] = 0x11;
  pc = 0x7FE;
  snapshot saved = state();
  bytes file = save();

  // Change everything a restore replaces.
  for (int i = 0; i < kDynamic; i++) memory[i] = zbyte(i * 7);
  // A file with another serial number is refused, so the overwritten serial is put back before the
  // restore.
  std::memcpy(&memory[18], "250101", 6);
  sp = 1024, fp = 1023, frame_count = 0, pc = 0x100;
  push(9);
  EXPECT_EQ(restore(file), 1);
  snapshot now = state();
  EXPECT_EQ(now.memory, saved.memory);
  EXPECT_EQ(now.pc, saved.pc);
  EXPECT_EQ(now.sp, saved.sp);
  EXPECT_EQ(now.fp, saved.fp);
  EXPECT_EQ(now.frame_count, 2);
  // Compares just the words in use, as those below the stack pointer are leftovers. The return
  // addresses are among them, so the file's 1101 for the stored call must have become 1100 again.
  EXPECT_TRUE(std::equal(now.stack.begin() + sp, now.stack.end(), saved.stack.begin() + sp));
}

TEST_F(Quetzal, ChunksInAnyOrderUMemAndUnknownChunks) {
  build_nested_stack();
  memory[40] = 0x99;
  snapshot saved = state();
  bytes file = save();
  bytes stks = chunk_data(file, "Stks");
  bytes umem(memory, memory + kDynamic);
  std::memcpy(memory, story.data(), kDynamic);
  sp = 1024, fp = 1023, frame_count = 0;

  // The first order puts the stack and memory before the header, so the reader cannot count on
  // seeing the header first, and its unknown chunk has an odd length whose pad must be skipped. In
  // the last order a second memory chunk of zeros would show in the memory comparison if it were
  // used.
  std::vector<bytes> orders[] = {
      {chunk("Stks", stks), chunk("XtrA", {1, 2, 3}), chunk("UMem", umem), chunk("IFhd", ifhd())},
      {chunk("UMem", umem), chunk("IFhd", ifhd()), chunk("(c) ", {'m', 'e'}), chunk("Stks", stks)},
      // A second stack chunk is skipped; a second memory chunk too.
      {chunk("IFhd", ifhd()), chunk("Stks", stks), chunk("Stks", {0, 0, 1}),
       chunk("CMem", chunk_data(file, "CMem")), chunk("UMem", bytes(kDynamic, 0))},
  };
  for (auto& order : orders) {
    // The previous order left the restored state behind, so it is cleared; otherwise a restore
    // that did nothing would pass.
    std::memcpy(memory, story.data(), kDynamic);
    sp = 1024, fp = 1023, frame_count = 0, pc = 0;
    ASSERT_EQ(restore(form(order)), 1);
    snapshot now = state();
    EXPECT_EQ(now.memory, saved.memory);
    EXPECT_EQ(now.pc, 0x567u);
    EXPECT_EQ(now.fp, saved.fp);
    EXPECT_EQ(now.sp, saved.sp);
    EXPECT_EQ(now.frame_count, 2);
  }
}

// Every refused file: the restore fails and the machine is as it was.
TEST_F(Quetzal, RefusedFilesLeaveTheMachineUnchanged) {
  build_nested_stack();
  memory[40] = 0x99;
  bytes good = save();
  bytes cmem = chunk_data(good, "CMem");
  bytes stks = chunk_data(good, "Stks");
  bytes header = ifhd();

  // Builds a file from three pieces of chunk data, so a case can replace one piece and keep the
  // other two valid, leaving a single cause for the refusal.
  auto with = [&](bytes h, bytes s, bytes m, const char* memory_id = "CMem") {
    return form({chunk("IFhd", h), chunk(memory_id, m), chunk("Stks", s)});
  };
  // Works on its own copy, so the valid data stays usable for later cases.
  auto changed = [](bytes b, std::size_t at, zbyte value) {
    b[at] = value;
    return b;
  };
  // The first real frame starts at 12, after the 8-byte dummy header and two main stack words. Its
  // record is 14 bytes long, so the stored call's begins at 26. Mask 5 is binary 101, which leaves
  // a gap in the arguments.
  bytes mask5 = changed(stks, 12 + 5, 5);             // the discarded frame's mask
  bytes bad_variable = changed(stks, 26 + 4, 6);      // the stored frame's variable
  // A stored frame's address is one past its store byte, and address 0 has no byte before it.
  bytes zero_address = changed(changed(changed(stks, 26, 0), 27, 0), 28, 0);
  bytes huge_address = changed(stks, 26, 0xFF);
  bytes huge_discarded = changed(stks, 12, 0xFF);
  // The 1021 words would fit by themselves, but the next frame needs 4 + 2 + 1 more, which makes
  // 1028 on a stack of 1024.
  bytes big_dummy = {0, 0, 0, 0, 0, 0, 0x03, 0xFD};   // 1021 words, then a frame
  big_dummy.resize(8 + 2 * 1021, 0);
  append(big_dummy, bytes(stks.begin() + 12, stks.end()));
  bytes full_dummy = {0, 0, 0, 0, 0, 0, 0x04, 0x00};  // 1024 words
  full_dummy.resize(8 + 2048, 0);
  bytes deep_frame = stks;                            // the inner frame claims 1000 words
  deep_frame[26 + 6] = 0x03, deep_frame[26 + 7] = 0xE8;
  // The added 0 opens a run but the chunk ends before its length.
  bytes bogus_cmem = cmem;
  bogus_cmem.push_back(0);
  // Four runs of 256 fill the 1024 bytes exactly, so the last byte has no place to go.
  bytes long_cmem = {0, 255, 0, 255, 0, 255, 0, 255, 0x44};  // past the end of memory
  bytes not_ifzs = good;
  std::memcpy(&not_ifzs[8], "IFZX", 4);
  bytes not_form = good;
  std::memcpy(&not_form[0], "LIST", 4);
  bytes odd_form = good;
  // The length of a padded form is even, so flipping its lowest bit makes it one too large and
  // odd.
  odd_form[7] ^= 1;

  struct Case {
    const char* what;
    bytes file;
  };
  const std::vector<Case> cases = {
      {"not a FORM", not_form},
      {"not IFZS", not_ifzs},
      {"odd FORM length", odd_form},
      {"empty", {}},
      {"another release", with(changed(header, 1, 43), stks, cmem)},
      {"another serial", with(changed(header, 7, '9'), stks, cmem)},
      {"another checksum", with(changed(header, 9, 0xEE), stks, cmem)},
      {"short IFhd", with(bytes(header.begin(), header.begin() + 12), stks, cmem)},
      {"pc outside the story", with(changed(header, 10, 0x01), stks, cmem)},
      {"argument mask 5", with(header, mask5, cmem)},
      {"wrong result variable", with(header, bad_variable, cmem)},
      {"stored frame at address 0", with(header, zero_address, cmem)},
      {"stored frame beyond the story", with(header, huge_address, cmem)},
      {"discarded frame beyond the story", with(header, huge_discarded, cmem)},
      {"too much stack", with(header, big_dummy, cmem)},
      {"dummy frame fills the stack", with(header, full_dummy, cmem)},
      {"frame longer than its chunk", with(header, deep_frame, cmem)},
      {"dummy frame not zero", with(header, changed(stks, 2, 1), cmem)},
      {"stack chunk cut inside a record", with(header, bytes(stks.begin(), stks.end() - 3), cmem)},
      {"bogus CMem", with(header, stks, bogus_cmem)},
      {"CMem too long", with(header, stks, long_cmem)},
      {"UMem of the wrong size", with(header, stks, bytes(kDynamic - 1, 0), "UMem")},
      {"no header", form({chunk("CMem", cmem), chunk("Stks", stks)})},
      {"no stack", form({chunk("IFhd", header), chunk("CMem", cmem)})},
      {"no memory", form({chunk("IFhd", header), chunk("Stks", stks)})},
      {"two IFhd", form({chunk("IFhd", header), chunk("CMem", cmem), chunk("IFhd", header),
                          chunk("Stks", stks)})},
  };

  // Another state in the machine, which every refused file must leave alone.
  for (int i = 0; i < kDynamic; i += 3) memory[i] = zbyte(i * 5 + 1);
  std::memcpy(&memory[18], "250101", 6);
  // Gives the machine a program counter, a stack word and a frame that differ from the file's, so
  // a partial restore of any of them would show.
  sp = 1024, fp = 1023, frame_count = 0, pc = 0x321;
  push(17);
  call(1100, 0, 1, {3});
  const snapshot before = state();
  for (const Case& c : cases) {
    EXPECT_EQ(restore(c.file), 0) << c.what;
    EXPECT_TRUE(state() == before) << c.what;
  }
  // Every file cut short, the valid one included.
  for (std::size_t n = 0; n < good.size(); n++) {
    EXPECT_EQ(restore(bytes(good.begin(), good.begin() + n)), 0) << "cut at " << n;
    // Ends the test at the first damaged state, since later cuts would be compared with a machine
    // that is already wrong.
    ASSERT_TRUE(state() == before) << "cut at " << n;
  }
  // A UMem chunk whose length is right but whose file ends early.
  bytes cut_umem = form({chunk("IFhd", header), chunk("Stks", stks), chunk("UMem", bytes(kDynamic, 0))});
  // The memory chunk comes last, so the cut leaves 924 of its 1024 bytes while the header and
  // stack are complete. The reader must find this out without having changed memory.
  cut_umem.resize(cut_umem.size() - 100);
  EXPECT_EQ(restore(cut_umem), 0);
  EXPECT_TRUE(state() == before);
  // The valid file still restores afterwards.
  EXPECT_EQ(restore(good), 1);
  EXPECT_EQ(memory[40], 0x99);
}

TEST_F(Quetzal, MemoryRestoresFromTheStoryOfAStandaloneCopy) {
  memory[500] = 0x42;
  bytes file = save();
  memory[500] = story[500];
  // The file was written with the story at offset 0 and is read with it at 300. Unchanged bytes
  // are not in the file and come from the stream, so byte 501 checks that the offset is applied.
  open_story_stream(story, 300);
  EXPECT_EQ(restore(file), 1);
  EXPECT_EQ(memory[500], 0x42);
  EXPECT_EQ(memory[501], story[501]);
}

}  // namespace

// The undo states compress against the original in memory, saves against the
// story stream: both must give the same bytes, so that one expander reads both.
TEST(CompressMemory, AnOriginalInMemoryGivesTheSameBytesAsAStreamedOne) {
  struct shape {
    std::uint32_t size;
    std::uint32_t first_change, every;  // bytes changed from first_change on, each every-th (0: none)
  };
  // The sizes 7, 8 and 9 lie around eight bytes, and several gaps lie around the 256-byte run
  // limit: the first change at 257 follows a run of 257, and a step of 256 leaves runs of 255.
  const shape shapes[] = {{0, 0, 0},    {1, 0, 1},     {7, 6, 0},     {8, 7, 1},    {9, 8, 1},
                          {300, 0, 0},  {300, 0, 1},   {300, 299, 1}, {1000, 3, 9}, {1000, 257, 300},
                          {5000, 0, 64}, {5000, 600, 513}, {4096, 255, 256}, {33, 8, 8}};
  for (const shape& c : shapes) {
    std::vector<zbyte> original(c.size), memory(c.size);
    // A fixed seed makes the bytes the same on each run; the unsigned arithmetic below wraps by
    // definition.
    std::uint32_t seed = 12345u + c.size;
    for (std::uint32_t i = 0; i < c.size; i++) {
      seed = seed * 1103515245u + 12345u;
      original[i] = memory[i] = static_cast<zbyte>(seed >> 16);
      // The value XORed in is between 1 and 255, never 0, so a byte chosen for change really
      // differs.
      if (c.every != 0 && i >= c.first_change && (i - c.first_change) % c.every == 0)
        memory[i] = static_cast<zbyte>(memory[i] ^ (1u + (seed >> 24) % 255u));
    }
    std::vector<zbyte> streamed, in_memory;
    std::size_t k = 0;
    // The streamed form asks for the original one byte at a time, in order, and k keeps the place.
    ASSERT_TRUE(compress_memory(memory.data(), c.size, [&] { return int(original[k++]); },
                                [&](unsigned b) {
                                  streamed.push_back(zbyte(b));
                                  return true;
                                }));
    ASSERT_TRUE(compress_memory(memory.data(), original.data(), c.size, [&](unsigned b) {
      in_memory.push_back(zbyte(b));
      return true;
    }));
    EXPECT_EQ(in_memory, streamed) << "size " << c.size << ", first change " << c.first_change;
    // And it expands back to the memory it came from.
    std::vector<zbyte> expanded(c.size, 0);
    std::uint32_t left = 0;
    // Separate positions in the compressed bytes and in the original, as the expander draws on the
    // two at different rates.
    std::size_t n = 0, o = 0;
    EXPECT_EQ(expand_memory(static_cast<std::uint32_t>(in_memory.size()), left, expanded.data(), c.size,
                            [&] { return int(in_memory[n++]); }, [&] { return int(original[o++]); }),
              expand_result::complete);
    // The target began as zeros, so an unchanged tail that the compressor left out must have been
    // filled in from the original.
    EXPECT_EQ(expanded, memory) << "size " << c.size;
  }
}
