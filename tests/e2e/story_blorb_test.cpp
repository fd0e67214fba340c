// Stories packaged as Blorb files: played as the story they hold, refused
// with a clear message when they hold none or are damaged, saves shared
// with the plain story, and the standalone copy tool taking one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>

#include <set>
#include <string>
#include <vector>

#include "blorb_writer.h"
#include "runner.h"

using e2e::gzip;

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// An unreadable or missing directory gives an empty set, not an error. The two entries "." and
// ".." are dropped so that a caller can compare the result with exactly the files it expects, and
// the set makes the order of readdir irrelevant.
std::set<std::string> names_in(const std::string& path) {
  std::set<std::string> names;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.insert(n);
    }
    closedir(d);
  }
  return names;
}

// The story name is resolved against the temporary directory, which is also the working directory,
// so a save the game writes under a bare name lands there and goes away with the test's other
// files.
e2e::RunResult play_in(const e2e::TempDir& dir, const std::string& story, const std::string& input) {
  e2e::RunOptions o;
  o.args = {story};
  o.cwd = dir.path();
  o.input = input;
  return e2e::run_velt(o);
}

// Overwrites four bytes in place, so the length of the string and the offsets taken from the
// layout stay valid for further patches. An offset past the end makes replace throw.
void put_be32(std::string& s, std::size_t at, std::uint32_t v) { s.replace(at, 4, blorb::be32(v)); }

}  // namespace

// The same game, line for line, from the plain story and from each package:
// the page reads, verify's checksum over the embedded story's length, and
// the story's own idea of its header all see exactly the story.
TEST(Blorb, PackagedStoryPlaysAsThePlainOne) {
  const char* const input = "look\nverify\nflags\nnorth\nquit\n";
  for (const char* name : {"sidefiles_play.z3", "sidefiles_play.z5"}) {
    SCOPED_TRACE(name);
    const std::string story = e2e::read_file(e2e::fixture(name));
    ASSERT_FALSE(story.empty());
    e2e::TempDir dir;
    ASSERT_TRUE(e2e::write_file(dir.file("plain"), story));
    // The baseline for every package below. It must have exited normally and got through verify,
    // or the later comparison could pass on two equally failed runs.
    e2e::RunResult plain = play_in(dir, "plain", input);
    ASSERT_EQ(plain.exit_code, 0) << plain.summary();
    ASSERT_THAT(plain.out, HasSubstr("Verify done."));

    struct Package {
      const char* what;
      std::string bytes;
    };
    const std::string metadata = blorb::ifiction("Side Files");
    // A story chunk of odd length: the padding byte after it is no part of it.
    std::string odd = story + "\x5A";
    // The packages vary one thing at a time: extra chunks, outer compression, the order of story
    // and resources, and a chunk one byte longer than the story. The last needs the story's length
    // to come from its own header, since the chunk length would take in the extra byte and spoil
    // the checksum.
    const std::vector<Package> packages = {
        {"with metadata", blorb::package(story, metadata)},
        {"without metadata", blorb::package(story)},
        {"gzip-compressed", gzip(blorb::package(story, metadata))},
        {"story first, resources after",
         blorb::write({{"ZCOD", story, "Exec", 0}, {"JPEG", std::string(3000, 'j'), "Pict", 2},
                       {"SNam", blorb::snam(U"Side"), "", 0}})},
        {"a chunk longer than the story", blorb::package(odd, metadata)},
    };
    for (const Package& p : packages) {
      SCOPED_TRACE(p.what);
      ASSERT_TRUE(e2e::write_file(dir.file("game.zblorb"), p.bytes));
      e2e::RunResult r = play_in(dir, "game.zblorb", input);
      EXPECT_EQ(r.exit_code, 0) << r.summary();
      // The whole output is compared, so even a file name or an extra notice shown for a package
      // would fail here.
      EXPECT_EQ(r.out, plain.out);
      EXPECT_EQ(r.err, "");
    }
  }
}

// A restart reloads dynamic memory from the story inside the package.
TEST(Blorb, RestartReloadsFromThePackagedStory) {
  const std::string story = e2e::read_file(e2e::fixture("startup_restart.z5"));
  e2e::TempDir dir;
  ASSERT_TRUE(e2e::write_file(dir.file("r.zblorb"), blorb::package(story, blorb::ifiction("Restart"))));
  // One restart must show "round" twice and then "bye". If the reload read from the start of the
  // package instead of the embedded story, the second round would not appear.
  e2e::RunResult r = play_in(dir, "r.zblorb", "rx");
  EXPECT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_THAT(r.out, HasSubstr("round\nround\nbye\n")) << r.summary();
}

TEST(Blorb, RefusedWithAMessageAndNothingTouched) {
  const std::string story = e2e::read_file(e2e::fixture("sidefiles_play.z5"));
  // Keeps half a story well above the 64 bytes of a header, so that the halved cases below test
  // the missing story data and not a missing header.
  ASSERT_GT(story.size(), 2048u);
  blorb::Layout layout;
  // The sound package that most damaged cases copy and patch. The picture comes first, so the
  // story is neither the first index entry nor the first chunk, and its odd length of 101 puts a
  // padding byte before the story chunk.
  const std::string good = blorb::write({{"PNG ", std::string(101, 'p'), "Pict", 1},
                                         {"ZCOD", story, "Exec", 0}},
                                        &layout);
  // An index entry is 12 bytes: usage, number and start offset, four each. With the entries
  // beginning at 24, this is 36, and the start offset patched below as exec_entry + 8 lies at 44.
  const std::size_t exec_entry = layout.index_entries + 12;  // the second entry
  const std::size_t zcod = layout.chunk_offsets[1];

  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  };
  std::vector<Case> cases;
  cases.push_back({"a Glulx story",
                   blorb::write({{"GLUL", std::string(4000, 'g'), "Exec", 0}}),
                   "This is a Glulx story: VELT plays Z-code stories only."});
  cases.push_back({"a TADS 3 story",
                   blorb::write({{"TAD3", std::string(4000, 't'), "Exec", 0}}),
                   "This Blorb holds a story for another system (TAD3)."});
  cases.push_back({"an AGT story, the type's trailing blank dropped",
                   blorb::write({{"AGT ", std::string(4000, 'a'), "Exec", 0}}),
                   "This Blorb holds a story for another system (AGT)."});
  cases.push_back({"pictures only",
                   blorb::write({{"PNG ", std::string(50, 'p'), "Pict", 1}, {"ZCOD", story, "", 0}}),
                   "This Blorb file holds no story."});
  // The usage alone is not enough: the story is Exec number 0, so a valid ZCOD chunk under number
  // 1 does not count.
  cases.push_back({"an Exec resource numbered 1",
                   blorb::write({{"ZCOD", story, "Exec", 1}}), "This Blorb file holds no story."});
  {
    std::string b = good;
    put_be32(b, exec_entry + 8, std::uint32_t(good.size() + 100));
    cases.push_back({"the index points past the end", b, "Damaged Blorb file"});
  }
  {
    std::string b = good;
    put_be32(b, 20, 1000);  // a thousand entries in an index of two
    cases.push_back({"the index runs past its chunk", b, "Damaged Blorb file"});
  }
  {
    std::string b = good;
    // Offset 16 holds the index chunk's length, after the 12-byte FORM header and the four-byte
    // chunk type.
    put_be32(b, 16, 0x7FFFFFF0);
    cases.push_back({"the index chunk runs past the end", b, "Damaged Blorb file"});
  }
  {
    // Keeps the 8-byte chunk header and half the data, so the chunk still declares the full length
    // while the file ends early.
    std::string b = good.substr(0, zcod + 8 + story.size() / 2);
    cases.push_back({"the story chunk runs past the end", b, "Damaged Blorb file"});
    // The bytes are cut before compression, so the gzip stream itself is complete and the early
    // end shows only in the decompressed data.
    cases.push_back({"the same, compressed", gzip(b), "Damaged Blorb file"});
  }
  {
    // Here the package is consistent and the chunk length is true; the fault shows only against
    // the length in the story's own header.
    std::string half = story.substr(0, story.size() / 2);
    cases.push_back({"a truncated story chunk", blorb::write({{"ZCOD", half, "Exec", 0}}),
                     "Damaged Blorb file"});
    cases.push_back({"a story chunk too short for a header",
                     blorb::write({{"ZCOD", story.substr(0, 40), "Exec", 0}}), "Damaged Blorb file"});
  }
  {
    std::string b = good;
    b.replace(12, 4, "RIdy");
    cases.push_back({"no index first", b, "Damaged Blorb file"});
  }
  {
    std::string b = good;
    put_be32(b, exec_entry + 8, 4);  // the FORM's own header
    cases.push_back({"the index points into the FORM header", b, "Damaged Blorb file"});
  }
  {
    std::string b = good;
    put_be32(b, exec_entry + 8, 12);  // the index's own chunk
    cases.push_back({"the index points at itself", b, "Damaged Blorb file"});
  }
  {
    // A FORM of nearly 4 GB whose story lies 3 GB in: a compressed file is
    // not decompressed that far, a plain one is shorter than that.
    std::string b = good;
    // The FORM length is raised along with the offset, so that 3 GB still lies inside the declared
    // FORM and the refusal has to come from the real data.
    put_be32(b, 4, 0xFFFFFFF0);
    put_be32(b, exec_entry + 8, 0xC0000000);
    cases.push_back({"the index points 3 GB in", b, "Damaged Blorb file"});
    cases.push_back({"the same, compressed", gzip(b), "Story file is too large"});
  }
  {
    std::string b = good;
    // Declares about 15.7 million bytes in a much shorter file. The expected message shows that
    // the size limit is applied before the check against the end of the file.
    put_be32(b, zcod + 4, 0x00F00000);
    cases.push_back({"a story chunk larger than any story", b, "Story file is too large"});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::TempDir dir;
    ASSERT_TRUE(e2e::write_file(dir.file("game.zblorb"), c.bytes));
    e2e::RunResult r = play_in(dir, "game.zblorb", "look\nquit\n");
    EXPECT_EQ(r.exit_code, 1) << r.summary();
    // The line ends on both sides pin the message to a whole line directly below the alert's
    // title.
    EXPECT_THAT(r.err, HasSubstr(std::string("Fatal Error!\n") + c.message + "\n")) << r.summary();
    EXPECT_THAT(r.out, Not(HasSubstr("Side files test."))) << r.summary();
    // The package must be the sole file left, so a refused start creates no save, transcript or
    // temporary file beside it.
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"game.zblorb"});
    // Bounds the time, so that a refusal reached by working through gigabytes of declared data
    // fails even with the right message.
    EXPECT_LT(r.elapsed_ms, 5000 * e2e::time_scale());
  }
}

// IFhd names the story, not its package: a save made from either restores
// into the other.
TEST(Blorb, SavesMoveBetweenThePackageAndThePlainStory) {
  for (int v : {3, 5, 8}) {
    SCOPED_TRACE(v);
    const std::string name = "save_game.z" + std::to_string(v);
    const std::string story = e2e::read_file(e2e::fixture(name));
    e2e::TempDir dir;
    ASSERT_TRUE(e2e::write_file(dir.file(name), story));
    ASSERT_TRUE(e2e::write_file(dir.file("save_game.zblorb"),
                                blorb::package(story, blorb::ifiction("Save Game"))));
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"save_game.zblorb", name},
                                   std::pair<std::string, std::string>{name, "save_game.zblorb"}}) {
      SCOPED_TRACE(from + " -> " + to);
      // Clears the save of the previous direction, so that the existence check below proves this
      // session wrote it. On the first pass there is nothing to remove, and the result is ignored.
      std::remove(dir.file("game.sav").c_str());
      e2e::RunResult first = play_in(dir, from, "deep\ngame.sav\nquit\n");
      ASSERT_EQ(first.exit_code, 0) << first.summary();
      ASSERT_TRUE(e2e::file_exists(dir.file("game.sav"))) << first.summary();
      const std::size_t at = first.out.find("memory 3 ");
      ASSERT_NE(at, std::string::npos) << first.out;
      // Cuts out the rest of the line from "memory 3 " on, as the record of the state at the save.
      const std::string saved = first.out.substr(at, first.out.find('\n', at) - at);

      // The state is scrambled before the restore, so the values expected below have to come from
      // the save file.
      e2e::RunResult second = play_in(dir, to, "scramble\nrestore\ngame.sav\nquit\n");
      ASSERT_EQ(second.exit_code, 0) << second.summary();
      EXPECT_THAT(second.out, Not(HasSubstr("restore failed")));
      // In version 3 save is a branch, and a restore resumes as if the save had succeeded. Later
      // versions store a result, where 2 means the game came back through a restore; hence "r 1"
      // against "r 2".
      EXPECT_THAT(second.out, HasSubstr(v <= 3 ? "save branched\ninner 8 6 48 r 1 stack 555 444\n"
                                               : "save result 2\ninner 8 6 48 r 2 stack 555 444\n"));
      // The calling routine's locals and stack must survive too, right after the memory line
      // recorded in the first session.
      EXPECT_THAT(second.out, HasSubstr(saved + "\nouter 7 21 -5 r 77 stack 333\n"));
    }
  }
}

TEST(Blorb, StandaloneToolStoresTheStoryItHolds) {
  const std::string story = e2e::read_file(e2e::demo_story());
  const std::string program = e2e::read_file(e2e::velt_binary());
  e2e::TempDir dir;
  struct Case {
    const char* what;
    std::string bytes;
  };
  for (const Case& c : {Case{"plain", blorb::package(story, blorb::ifiction("Tidewatch"))},
                        Case{"compressed", gzip(blorb::package(story))},
                        Case{"odd length", blorb::package(story + "!")}}) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(e2e::write_file(dir.file("demo.zblorb"), c.bytes));
    const std::string copy = dir.file("tide");
    e2e::RunResult made = e2e::make_standalone_copy(dir.file("demo.zblorb"), copy);
    ASSERT_EQ(made.exit_code, 0) << made.summary();
    const std::string bytes = e2e::read_file(copy);
    // Guards the substr below, which throws when its start lies past the end of the string.
    ASSERT_GE(bytes.size(), program.size());
    // The tool copies the chunk by its declared length, so the extra "!" is kept, but the padding
    // byte that follows an odd chunk is not.
    const std::string held = std::string(c.what) == "odd length" ? story + "!" : story;
    EXPECT_EQ(bytes.substr(program.size()), held);

    e2e::RunOptions o;
    o.input = "quit\ny\n\n";
    // No story name is passed, so the title can come only from the story appended to the copy.
    e2e::RunResult r = e2e::run_program(copy, o);
    EXPECT_EQ(r.exit_code, 0) << r.summary();
    EXPECT_THAT(r.out, HasSubstr("TIDEWATCH"));
  }

  // Packages without a Z-code story are refused, and nothing is written.
  std::string into_index = blorb::package(story);
  // 24 + 12 + 8 is 44, the start offset in the second entry, and 12 is where the index chunk
  // begins.
  put_be32(into_index, 24 + 12 + 8, 12);  // the Exec entry points at the index itself
  for (const std::string& bad :
       {blorb::write({{"GLUL", std::string(100, 'g'), "Exec", 0}}),
        blorb::write({{"PNG ", std::string(10, 'p'), "Pict", 1}}),
        blorb::package(story).substr(0, 2000), into_index}) {
    ASSERT_TRUE(e2e::write_file(dir.file("bad.zblorb"), bad));
    e2e::RunResult made = e2e::make_standalone_copy(dir.file("bad.zblorb"), dir.file("bad"));
    EXPECT_NE(made.exit_code, 0) << made.summary();
    EXPECT_THAT(made.err, HasSubstr("make-standalone:")) << made.summary();
    // No earlier step creates this name, so a file found here would be a partial copy left by the
    // refused call.
    EXPECT_FALSE(e2e::file_exists(dir.file("bad")));
  }
}
