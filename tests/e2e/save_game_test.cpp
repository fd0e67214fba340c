// Saving and restoring whole games, undo and auxiliary tables, played
// headless: the file name is typed as a line of standard input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "runner.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// A copy of the fixture story in a fresh directory, run from there, so that
// the proposed save names and the typed names lie in that directory.
class SaveGame {
 public:
  explicit SaveGame(int version) : story_("save_game.z" + std::to_string(version)) {
    e2e::write_file(dir_.file(story_), e2e::read_file(e2e::fixture(story_)));
  }

  e2e::RunResult play(const std::string& input) const {
    e2e::RunOptions o;
    o.args = {story_};
    o.cwd = dir_.path();
    o.input = input;
    return e2e::run_velt(o);
  }

  // The same under a file-size limit of blocks * 512 bytes.
  e2e::RunResult play_limited(const std::string& input, int blocks) const {
    e2e::RunOptions o;
    o.args = {"-c", "ulimit -f " + std::to_string(blocks) + " && exec \"$0\" \"$@\"", e2e::velt_binary(),
              story_};
    o.cwd = dir_.path();
    o.input = input;
    o.env = {{"VELT_DISPLAY", "headless"}};
    return e2e::run_program("/bin/sh", o);
  }

  e2e::RunResult play_timed(const std::vector<e2e::Chunk>& chunks) const {
    e2e::RunOptions o;
    o.args = {story_};
    o.cwd = dir_.path();
    o.chunks = chunks;
    o.hold_open_ms = 300;
    return e2e::run_velt(o);
  }

  std::string file(const std::string& name) const { return dir_.file(name); }
  std::string read(const std::string& name) const { return e2e::read_file(dir_.file(name)); }
  void write(const std::string& name, const std::string& bytes) const {
    ASSERT_TRUE(e2e::write_file(dir_.file(name), bytes));
  }

  // The names in the directory besides the story.
  std::set<std::string> files() const {
    std::set<std::string> names;
    if (DIR* d = opendir(dir_.path().c_str())) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != ".." && n != story_) names.insert(n);
      }
      closedir(d);
    }
    return names;
  }

 private:
  e2e::TempDir dir_;
  std::string story_;
};

// The line "memory <seed> <sum>" that ShowMemory printed last.
std::string last_memory_line(const std::string& out) {
  std::regex line("memory [0-9]+ -?[0-9]+");
  std::string found;
  for (std::sregex_iterator i(out.begin(), out.end(), line), end; i != end; ++i) found = i->str();
  return found;
}

// ---- Chunks of a save file, for the damaged files below.

struct Chunk {
  std::string id;
  std::string data;
};

std::uint32_t long_at(const std::string& s, std::size_t at) {
  return std::uint32_t(std::uint8_t(s[at])) << 24 | std::uint32_t(std::uint8_t(s[at + 1])) << 16 |
         std::uint32_t(std::uint8_t(s[at + 2])) << 8 | std::uint8_t(s[at + 3]);
}

std::string long_bytes(std::uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::vector<Chunk> parse(const std::string& file) {
  std::vector<Chunk> chunks;
  for (std::size_t at = 12; at + 8 <= file.size();) {
    std::uint32_t n = long_at(file, at + 4);
    chunks.push_back({file.substr(at, 4), file.substr(at + 8, n)});
    at += 8 + n + (n & 1);
  }
  return chunks;
}

std::string build(const std::vector<Chunk>& chunks) {
  std::string body = "IFZS";
  for (const Chunk& c : chunks) {
    body += c.id + long_bytes(std::uint32_t(c.data.size())) + c.data;
    if (c.data.size() & 1) body += '\0';
  }
  return "FORM" + long_bytes(std::uint32_t(body.size())) + body;
}

// Dynamic memory as a UMem chunk holds it, from a CMem chunk and the story.
std::string expand(const std::string& cmem, const std::string& story) {
  std::size_t size = std::size_t(std::uint8_t(story[14])) << 8 | std::uint8_t(story[15]);
  std::string memory;
  for (std::size_t k = 0; k < cmem.size(); k++) {
    if (cmem[k] != 0) {
      memory += char(cmem[k] ^ story[memory.size()]);
    } else {
      for (int n = std::uint8_t(cmem[++k]) + 1; n > 0; n--) memory += story[memory.size()];
    }
  }
  while (memory.size() < size) memory += story[memory.size()];
  return memory;
}

std::string& chunk(std::vector<Chunk>& chunks, const std::string& id) {
  for (Chunk& c : chunks)
    if (c.id == id) return c.data;
  ADD_FAILURE() << "no " << id << " chunk";
  static std::string none;
  return none;
}

// ---- Round trips.

class SaveRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(SaveRoundTrip, DeepInsideRoutinesContinuesWhereTheSaveLeft) {
  const int v = GetParam();
  SaveGame game(v);
  const bool branch = v <= 3;
  e2e::RunResult first = game.play("deep\ngame.sav\nquit\n");
  ASSERT_EQ(first.exit_code, 0) << first.summary();
  EXPECT_THAT(first.out, HasSubstr(branch ? "save branched\n" : "save result 1\n"));
  EXPECT_THAT(first.out, HasSubstr("inner 8 6 48 r 1 stack 555 444\n"));
  EXPECT_THAT(first.out, HasSubstr("outer 7 21 -5 r 77 stack 333\n"));
  EXPECT_THAT(first.out, HasSubstr("main stack 111 222\n"));
  std::string saved_memory = last_memory_line(first.out);
  ASSERT_THAT(saved_memory, HasSubstr("memory 3 "));
  ASSERT_TRUE(e2e::file_exists(game.file("game.sav")));

  // Another run changes memory and the stack, then restores.
  e2e::RunResult second = game.play("scramble\nmemory\nrestore\ngame.sav\nmemory\nquit\n");
  ASSERT_EQ(second.exit_code, 0) << second.summary();
  EXPECT_THAT(second.out, HasSubstr("memory 11 "));
  std::string after = second.out.substr(second.out.find("memory 11 "));
  EXPECT_THAT(after, HasSubstr(branch ? "save branched\ninner 8 6 48 r 1 stack 555 444\n"
                                      : "save result 2\ninner 8 6 48 r 2 stack 555 444\n"));
  EXPECT_THAT(after, HasSubstr(saved_memory + "\nouter 7 21 -5 r 77 stack 333\nmain stack 111 222\n"));
  EXPECT_EQ(last_memory_line(second.out), saved_memory);
  EXPECT_THAT(second.out, Not(HasSubstr("restore failed")));
  EXPECT_THAT(second.out, Not(HasSubstr("restore result")));
  EXPECT_THAT(second.out, Not(HasSubstr("4242")));
}

TEST_P(SaveRoundTrip, AtTheTopLevel) {
  const int v = GetParam();
  SaveGame game(v);
  e2e::RunResult first = game.play("top\ntop.sav\nquit\n");
  ASSERT_EQ(first.exit_code, 0) << first.summary();
  EXPECT_THAT(first.out, HasSubstr(v <= 3 ? "top save branched\ntop stack 901\nmemory 3 "
                                          : "top save result 1\ntop stack 901\nmemory 3 "));
  e2e::RunResult second = game.play("scramble\nrestore\ntop.sav\nquit\n");
  ASSERT_EQ(second.exit_code, 0) << second.summary();
  EXPECT_THAT(second.out, HasSubstr(v <= 3 ? "top save branched\ntop stack 901\n"
                                           : "top save result 2\ntop stack 901\n"));
  EXPECT_EQ(last_memory_line(second.out), last_memory_line(first.out));
}

INSTANTIATE_TEST_SUITE_P(Versions, SaveRoundTrip, ::testing::Values(3, 4, 5, 8));

// ---- Restores that cannot be completed: the game goes on as it was.

TEST(SaveRestore, RefusedFilesLeaveTheGameAsItWas) {
  SaveGame game(5);
  ASSERT_EQ(game.play("deep\ndeep.sav\nquit\n").exit_code, 0);
  const std::string good = game.read("deep.sav");
  ASSERT_FALSE(good.empty());
  std::vector<Chunk> chunks = parse(good);
  // The Stks chunk: the dummy frame (6 zero bytes, a count, the words), then
  // the frame records, outermost first.
  const std::string stks = chunk(chunks, "Stks");
  std::size_t first_frame = 8 + 2 * ((std::uint8_t(stks[6]) << 8) | std::uint8_t(stks[7]));
  ASSERT_LT(first_frame + 8, stks.size());

  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> messages;
  };
  std::vector<Case> cases;
  cases.push_back({"text", "This is only a text file.\n", {"This is not a saved game file!"}});
  {
    std::string f = good;
    f.replace(8, 4, "IFZX");
    cases.push_back({"type", f, {"This is not a saved game file!"}});
  }
  {
    std::vector<Chunk> c = chunks;
    chunk(c, "IFhd")[1] ^= 1;  // another release of the story
    cases.push_back({"release", build(c), {"File was not saved from this story!"}});
  }
  {
    std::vector<Chunk> c = chunks;
    chunk(c, "Stks")[first_frame + 5] = 5;  // arguments 1 and 3 only
    cases.push_back(
        {"mask", build(c), {"error: this game uses incomplete argument lists (which I can't handle)."}});
  }
  {
    std::vector<Chunk> c = chunks;
    std::string big(6, '\0');
    big += std::string("\x03\xFD", 2) + std::string(2 * 1021, '\0');  // 1021 words
    chunk(c, "Stks") = big + stks.substr(first_frame);
    cases.push_back({"stack", build(c), {"error: this save-file has too much stack, and I can't cope."}});
  }
  {
    std::vector<Chunk> c = chunks;
    chunk(c, "CMem") += '\0';
    cases.push_back({"cmem", build(c), {"File contains bogus CMem chunk", "error: no memory chunk in file."}});
  }
  {
    std::vector<Chunk> c = chunks;
    c.erase(c.begin());  // no IFhd
    cases.push_back({"header", build(c), {"error: no header chunk in file."}});
  }
  // Refusals that say why the file cannot be taken.
  cases.push_back({"cut short", good.substr(0, good.size() / 2), {"Save file is truncated"}});
  cases.push_back({"cut in the form header", good.substr(0, 10), {"Save file is truncated"}});
  {
    std::string f = good;
    f.replace(4, 4, long_bytes(long_at(good, 4) - 1));  // odd, and short of the last chunk's end
    cases.push_back({"odd form length", f, {"Save file is damaged"}});
  }
  {
    std::string f = good;
    f.replace(16, 4, long_bytes(0x00FFFFF0));  // the first chunk reaches past the form
    cases.push_back({"chunk past the form", f, {"Save file is damaged"}});
  }
  {
    std::vector<Chunk> c = chunks;
    chunk(c, "IFhd")[10] = 0x7F;  // a program counter far beyond the story
    cases.push_back({"pc", build(c), {"Save file has a damaged header chunk"}});
  }
  {
    std::vector<Chunk> c = chunks;
    chunk(c, "Stks")[2] = 1;  // the dummy frame is not zero
    cases.push_back({"dummy frame", build(c), {"Save file has a damaged stack chunk"}});
  }
  {
    std::vector<Chunk> c = chunks;
    chunk(c, "Stks").resize(first_frame + 5);  // the first frame record cut
    cases.push_back({"frame cut", build(c), {"Save file has a damaged stack chunk"}});
  }

  for (const Case& c : cases) {
    game.write("bad.sav", c.file);
    std::remove(game.file("next.sav").c_str());
    e2e::RunResult r = game.play("scramble\nmemory\nrestore\nbad.sav\nmemory\ndeep\nnext.sav\nquit\n");
    EXPECT_EQ(r.exit_code, 0) << c.name << "\n" << r.summary();
    for (const std::string& m : c.messages) EXPECT_THAT(r.out, HasSubstr(m + "\n")) << c.name;
    // A refusal's reason is given once, and only its own.
    int reasons = 0;
    for (const char* reason : {"Save file is", "Save file has", "This is not a saved game file!",
                               "File was not saved from this story!", "File contains", "warning: ", "error: "})
      for (std::size_t at = r.out.find(reason); at != std::string::npos; at = r.out.find(reason, at + 1))
        reasons++;
    EXPECT_EQ(reasons, int(c.messages.size())) << c.name << "\n" << r.out;
    EXPECT_THAT(r.out, HasSubstr("restore result 0\n")) << c.name;
    EXPECT_THAT(r.err, Not(HasSubstr("Read from save file failed"))) << c.name;
    // The scrambled game is still there, and goes on.
    std::size_t after = r.out.find("restore result 0\n");
    ASSERT_NE(after, std::string::npos) << c.name;
    EXPECT_THAT(r.out.substr(after), HasSubstr("memory 11 ")) << c.name;
    EXPECT_THAT(r.out.substr(after), HasSubstr("save result 1\n")) << c.name;
    EXPECT_THAT(r.out.substr(after), HasSubstr("main stack 111 222\n")) << c.name;
  }
}

TEST(SaveRestore, MissingFileAndVersion3Failure) {
  SaveGame game(3);
  e2e::RunResult r = game.play("restore\nnothing.sav\nrestore\n\nquit\n");
  EXPECT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_THAT(r.out, HasSubstr("Cannot open save file\nrestore failed\n"));
  // A cancelled question (empty line) fails without a message.
  EXPECT_EQ(r.out.find("Cannot open save file"), r.out.rfind("Cannot open save file"));
  EXPECT_THAT(r.out, HasSubstr("Bye."));
}

TEST(SaveRestore, AnnotationIsPrintedAndUnknownChunksSkipped) {
  SaveGame game(5);
  ASSERT_EQ(game.play("top\ntop.sav\nquit\n").exit_code, 0);
  std::vector<Chunk> chunks = parse(game.read("top.sav"));
  // An annotation and a chunk of no known kind first, memory uncompressed.
  std::vector<Chunk> other = {{"ANNO", "Made by a test"}, {"Zzzz", "odd"}};
  for (const Chunk& c : chunks) {
    if (c.id == "CMem")
      other.push_back({"UMem", expand(c.data, e2e::read_file(e2e::fixture("save_game.z5")))});
    else
      other.push_back(c);
  }
  game.write("other.sav", build(other));
  e2e::RunResult r = game.play("scramble\nrestore\nother.sav\nquit\n");
  EXPECT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_THAT(r.out, HasSubstr("Made by a test"));
  EXPECT_THAT(r.out, HasSubstr("top save result 2\ntop stack 901\nmemory 3 "));
}

// ---- Writing over files, and writes that fail.

TEST(SaveFiles, OverwriteQuestion) {
  SaveGame game(5);
  ASSERT_EQ(game.play("top\ngame.sav\nquit\n").exit_code, 0);
  const std::string original = game.read("game.sav");

  // From a script each line is one answer: any other answer asks again,
  // once per line; N refuses and the file stays as it was.
  e2e::RunResult refused = game.play("scramble\ntop\ngame.sav\nxq5\nmaybe\nN\nquit\n");
  EXPECT_EQ(refused.exit_code, 0) << refused.summary();
  EXPECT_THAT(refused.out, HasSubstr("Overwrite existing file? (Y/N) \nOverwrite existing file? (Y/N) \n"
                                     "Overwrite existing file? (Y/N) N\n"));
  EXPECT_THAT(refused.out, HasSubstr("top save result 0\n"));
  EXPECT_EQ(game.read("game.sav"), original);

  // y is taken as Y: the scrambled game replaces the file.
  e2e::RunResult accepted = game.play("scramble\ntop\ngame.sav\ny\nquit\n");
  EXPECT_THAT(accepted.out, HasSubstr("Overwrite existing file? (Y/N) Y\n"));
  EXPECT_THAT(accepted.out, HasSubstr("top save result 1\n"));
  EXPECT_NE(game.read("game.sav"), original);
  EXPECT_EQ(game.files(), std::set<std::string>{"game.sav"});

  // A restore never asks.
  e2e::RunResult restored = game.play("restore\ngame.sav\nquit\n");
  EXPECT_THAT(restored.out, Not(HasSubstr("Overwrite")));
  EXPECT_THAT(restored.out, HasSubstr("top save result 2\n"));
}

TEST(SaveFiles, FailedWriteKeepsTheEarlierFileAndLeavesNothingBehind) {
  SaveGame game(5);
  ASSERT_EQ(game.play("top\ngame.sav\nquit\n").exit_code, 0);
  const std::string original = game.read("game.sav");
  ASSERT_LT(original.size(), 1024u);

  // Filling another table makes a file larger than the limit.
  e2e::RunResult r = game.play_limited("bulk\ntop\ngame.sav\ny\ntop\nfresh.sav\nquit\n", 2);
  EXPECT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_THAT(r.out, HasSubstr("Write to save file failed\ntop save result 0\n"));
  EXPECT_EQ(game.read("game.sav"), original);
  EXPECT_EQ(game.files(), std::set<std::string>{"game.sav"});
}

TEST(SaveFiles, SaveAndSaveUndoInsideAnInterruptRoutineFail) {
  SaveGame game(5);
  e2e::RunResult r = game.play_timed({{0, "timed\n"}, {1200, "int.sav\n"}, {300, "undo\nmemory\nquit\n"}});
  EXPECT_EQ(r.exit_code, 0) << r.summary();
  // Nor is an undo state kept there (Standard 6.1.1.3).
  EXPECT_THAT(r.out, HasSubstr("interrupt save_undo 0\n"));
  EXPECT_THAT(r.out, HasSubstr("restore_undo 0\n"));
  EXPECT_THAT(r.out, HasSubstr("Illegal Z-machine operation: can't save while in interrupt.\n"));
  EXPECT_THAT(r.out, HasSubstr("interrupt save 0\n"));
  EXPECT_THAT(r.out, HasSubstr("timed done\n"));
  EXPECT_TRUE(game.files().empty());
}

// ---- Names that must not be written over, or not that way.

mode_t mode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST(SaveFiles, NamesThatAreNotRegularFilesAreRefusedWithoutBeingOpened) {
  SaveGame game(5);
  ASSERT_EQ(mkfifo(game.file("pipe.sav").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(game.file("folder.sav").c_str(), 0755), 0);
  struct Case {
    const char* input;
    const char* name;
    const char* verb;
    const char* result;
  };
  // Opening the FIFO (to write, or to read) would wait for ever: the time limit catches it.
  const Case cases[] = {
      {"top\npipe.sav\n", "pipe.sav", "write to", "top save result 0\n"},
      {"auxsave\npipe.sav\n", "pipe.sav", "write to", "aux save 0\n"},
      {"restore\npipe.sav\n", "pipe.sav", "read", "restore result 0\n"},
      {"auxload\npipe.sav\n", "pipe.sav", "read", "aux restore 0\n"},
      {"top\nfolder.sav\n", "folder.sav", "write to", "top save result 0\n"},
      {"restore\nfolder.sav\n", "folder.sav", "read", "restore result 0\n"},
  };
  for (const Case& c : cases) {
    e2e::RunOptions o;
    o.args = {"save_game.z5"};
    o.cwd = game.file("");
    o.input = std::string(c.input) + "memory\nquit\n";
    o.time_limit_ms = 5000;
    e2e::RunResult r = e2e::run_velt(o);
    EXPECT_FALSE(r.timed_out) << c.input;
    EXPECT_EQ(r.exit_code, 0) << c.input << r.summary();
    std::string message = std::string("Cannot ") + c.verb + " " + c.name + ": not a regular file\n";
    EXPECT_THAT(r.out, HasSubstr(message + c.result)) << c.input << r.out;
    EXPECT_THAT(r.out, Not(HasSubstr("Overwrite"))) << c.input;
    EXPECT_THAT(r.out, HasSubstr("memory 3 ")) << c.input;  // the game goes on
  }
  EXPECT_TRUE(S_ISFIFO(mode_of(game.file("pipe.sav"))));
  EXPECT_TRUE(S_ISDIR(mode_of(game.file("folder.sav"))));
  EXPECT_EQ(game.files(), (std::set<std::string>{"folder.sav", "pipe.sav"}));
}

TEST(SaveFiles, ASymbolicLinkIsFollowedAndTheFileItNamesReplacedInItsDirectory) {
  SaveGame game(5);
  game.write("saves/real.sav", "old");
  ASSERT_EQ(chmod(game.file("saves/real.sav").c_str(), 0600), 0);
  ASSERT_EQ(symlink("saves/real.sav", game.file("link.sav").c_str()), 0);   // relative to its directory
  ASSERT_EQ(symlink("link.sav", game.file("chain.sav").c_str()), 0);        // a link to the link
  ASSERT_EQ(symlink("saves/new.sav", game.file("dangling.sav").c_str()), 0);

  e2e::RunResult r = game.play("top\nchain.sav\ny\ntop\ndangling.sav\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_THAT(r.out, HasSubstr("Overwrite existing file? (Y/N) Y\ntop save result 1\n"));
  EXPECT_THAT(r.out, HasSubstr(": dangling.sav\ntop save result 1\n"));  // the dangling link: no question
  // The links are still links; the files they lead to are saves.
  for (const char* link : {"link.sav", "chain.sav", "dangling.sav"})
    EXPECT_TRUE(S_ISLNK([&] {
      struct stat st;
      return lstat(game.file(link).c_str(), &st) == 0 ? st.st_mode : 0;
    }())) << link;
  EXPECT_EQ(game.read("saves/real.sav").substr(0, 4), "FORM");
  EXPECT_EQ(game.read("saves/new.sav").substr(0, 4), "FORM");
  EXPECT_EQ(mode_of(game.file("saves/real.sav")) & 0777, 0600u);
  EXPECT_EQ(game.files(), (std::set<std::string>{"chain.sav", "dangling.sav", "link.sav", "saves"}));

  e2e::RunResult restored = game.play("scramble\nrestore\nlink.sav\nquit\n");
  EXPECT_THAT(restored.out, HasSubstr("top save result 2\n"));
}

TEST(SaveFiles, TheNewFileKeepsTheOldOnesPermissionBits) {
  SaveGame game(5);
  const mode_t mask = umask(0);
  umask(mask);
  struct Case {
    const char* input;
    const char* name;
    mode_t before;  // 0: no file before
  };
  const Case cases[] = {
      {"top\nprivate.sav\ny\n", "private.sav", 0600},
      {"top\ngroup.sav\ny\n", "group.sav", 0640},
      {"top\nshared.sav\ny\n", "shared.sav", 0666},
      {"auxsave\ntable.aux\ny\n", "table.aux", 0604},
      {"top\nfresh.sav\n", "fresh.sav", 0},
  };
  for (const Case& c : cases) {
    if (c.before != 0) {
      game.write(c.name, "old");
      ASSERT_EQ(chmod(game.file(c.name).c_str(), c.before), 0);
    }
    e2e::RunResult r = game.play(std::string(c.input) + "quit\n");
    EXPECT_THAT(r.out, Not(HasSubstr("result 0"))) << c.name << r.out;
    EXPECT_NE(game.read(c.name), "old") << c.name;
    mode_t expected = c.before != 0 ? c.before : (0666 & ~mask);
    EXPECT_EQ(mode_of(game.file(c.name)) & 07777, expected) << c.name;
  }
}

TEST(SaveFiles, AReadOnlySaveIsRefusedForAPlayerWhoMayNotWriteIt) {
  SaveGame game(5);
  game.write("locked.sav", "old");
  game.write("locked.aux", "old");
  ASSERT_EQ(chmod(game.file("locked.sav").c_str(), 0444), 0);
  ASSERT_EQ(chmod(game.file("locked.aux").c_str(), 0444), 0);
  // The super-user may write anything: the player is then nobody.
  e2e::RunOptions o;
  o.cwd = game.file("");
  o.input = "top\nlocked.sav\nauxsave\nlocked.aux\nquit\n";
  std::string program = e2e::velt_binary();
  o.args = {"save_game.z5"};
  if (geteuid() == 0) {
    const char* setpriv = "/usr/bin/setpriv";
    if (access(setpriv, X_OK) != 0) GTEST_SKIP() << "running as root and no " << setpriv << " to become nobody"
                                                 << " (util-linux has it; or run the tests as another user)";
    ASSERT_EQ(chmod(game.file("").c_str(), 0777), 0);
    o.args = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", e2e::velt_binary(), "save_game.z5"};
    o.env = {{"VELT_DISPLAY", "headless"}};
    program = setpriv;
  }
  e2e::RunResult r = e2e::run_program(program, o);
  if (geteuid() == 0 && r.exit_code != 0 && r.out.find("Save test.") == std::string::npos)
    GTEST_SKIP() << "nobody cannot run velt here (build in a folder that others may read, or run the "
                       "tests as another user): "
                    << r.summary();
  ASSERT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_THAT(r.out, HasSubstr("Cannot write to locked.sav: Permission denied\n"
                               "top save result 0\n"));
  EXPECT_THAT(r.out, HasSubstr("Cannot write to locked.aux: Permission denied\n"
                               "aux save 0\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("Overwrite")));
  EXPECT_EQ(game.read("locked.sav"), "old");
  EXPECT_EQ(game.read("locked.aux"), "old");
  EXPECT_EQ(game.files(), (std::set<std::string>{"locked.aux", "locked.sav"}));
}

// A rename would part the file from its other names: refused.
TEST(SaveFiles, AHardLinkedSaveIsRefused) {
  SaveGame game(5);
  game.write("game.sav", "old");
  ASSERT_EQ(link(game.file("game.sav").c_str(), game.file("other.sav").c_str()), 0);
  e2e::RunResult r = game.play("top\ngame.sav\nquit\n");
  EXPECT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_THAT(r.out, HasSubstr("Cannot write to game.sav: it has other hard links\n"
                               "top save result 0\n"));
  EXPECT_EQ(game.read("game.sav"), "old");
  EXPECT_EQ(game.read("other.sav"), "old");
}

TEST(SaveFiles, HiddenTemporariesOfProcessesThatNoLongerRunAreRemovedAndNothingElse) {
  SaveGame game(5);
  // A process number that no longer runs: a child that has ended.
  pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  waitpid(child, nullptr, 0);
  const std::string dead = std::to_string(child), alive = std::to_string(getpid());
  const std::vector<std::string> stale = {".game.sav.velt-" + dead + ".tmp"};
  const std::vector<std::string> kept = {
      ".game.sav.velt-" + alive + ".tmp",      // its process still runs
      ".other.sav.velt-" + dead + ".tmp",      // another file's
      ".game.sav.velt-" + dead + ".tmp.keep",  // not such a name
      ".game.sav.velt-x" + dead + ".tmp",
      "game.sav.velt-" + dead + ".tmp",
  };
  for (const std::string& n : stale) game.write(n, "stale");
  for (const std::string& n : kept) game.write(n, "kept");
  ASSERT_EQ(mkdir(game.file(".game.sav.velt-1.tmp").c_str(), 0755), 0);  // a directory stays

  e2e::RunResult r = game.play("top\ngame.sav\nquit\n");
  EXPECT_THAT(r.out, HasSubstr("top save result 1\n"));
  std::set<std::string> expected(kept.begin(), kept.end());
  expected.insert({"game.sav", ".game.sav.velt-1.tmp"});
  EXPECT_EQ(game.files(), expected);
}

TEST(SaveRestore, AFileLargerThanAnySaveIsRefusedUnread) {
  SaveGame game(5);
  ASSERT_EQ(game.play("top\ntop.sav\nquit\n").exit_code, 0);
  const std::string good = game.read("top.sav");
  // 4 GB, nearly all of it a hole: a FORM that claims it all.
  game.write("huge.sav", "FORM\xFF\xFF\xFF\xF0IFZS" + good.substr(12));
  ASSERT_EQ(truncate(game.file("huge.sav").c_str(), 0xFFFFFFF8ll), 0);
  // Just under the limit, a 15 MB chunk of no known kind before the game: skipped.
  std::string skipped = "Zzzz" + long_bytes(15u << 20);
  std::string body = "IFZS" + skipped + std::string(15u << 20, '\0') + good.substr(12);
  game.write("big.sav", "FORM" + long_bytes(std::uint32_t(body.size())) + body);

  e2e::RunOptions o;
  o.args = {"save_game.z5"};
  o.cwd = game.file("");
  o.input = "scramble\nrestore\nhuge.sav\nmemory\nrestore\nbig.sav\nquit\n";
  o.time_limit_ms = 5000;
  e2e::RunResult r = e2e::run_velt(o);
  EXPECT_FALSE(r.timed_out) << r.summary();
  EXPECT_LT(r.elapsed_ms, 3000 * e2e::time_scale()) << r.summary();
  EXPECT_THAT(r.out, HasSubstr("Save file is too large\nrestore result 0\n\n>memory\nmemory 11 "));
  EXPECT_THAT(r.out, HasSubstr("top save result 2\n"));
}

// ---- Undo.

TEST(SaveUndo, RestoreUndoReturnsToTheLastSaveUndoOnce) {
  SaveGame game(5);
  e2e::RunResult r = game.play("undo\nsaveundo\nscramble\nmemory\nundo\nmemory\nscramble\nundo\nmemory\nquit\n");
  EXPECT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_THAT(r.out, HasSubstr("restore_undo 0\n"));
  EXPECT_THAT(r.out, HasSubstr("save_undo 1\nmemory 3 "));
  std::string three = last_memory_line(r.out.substr(0, r.out.find("scrambled")));
  // The undo continues at the save_undo, which now gives 2, and uses the
  // state up: the next undo has nothing left and changes nothing.
  std::size_t first = r.out.find("save_undo 2\n" + three + "\n");
  ASSERT_NE(first, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("save_undo 2\n", first + 1), std::string::npos) << r.out;
  EXPECT_THAT(r.out.substr(first), HasSubstr("scrambled\n\n>undo\nrestore_undo 0\n"));
  EXPECT_THAT(last_memory_line(r.out), HasSubstr("memory 11 "));
}

// ---- Auxiliary tables.

TEST(SaveAuxiliary, SaveAndRestoreATable) {
  SaveGame game(5);
  e2e::RunResult saved = game.play("auxsave\ntable.bin\nauxsave0\nzero.bin\nquit\n");
  EXPECT_EQ(saved.exit_code, 0) << saved.summary();
  EXPECT_THAT(saved.out, HasSubstr("aux save 1\n"));
  std::string table = game.read("table.bin");
  ASSERT_EQ(table.size(), 600u);
  for (int i = 0; i < 600; i++) ASSERT_EQ(std::uint8_t(table[i]), (i * 3 + 7) & 0xFF) << i;
  EXPECT_EQ(game.read("zero.bin"), table);

  // Restored into scrambled memory, the table comes back; g_value does not.
  e2e::RunResult restored = game.play("memory\nscramble\nauxloadt\ntable.bin\nmemory\nquit\n");
  std::string original = last_memory_line(restored.out.substr(0, restored.out.find("scrambled")));
  std::string sum = original.substr(original.rfind(' '));
  EXPECT_THAT(restored.out, HasSubstr("aux restore 600\n"));  // the bytes read
  EXPECT_EQ(last_memory_line(restored.out), "memory 11" + sum);

  // A file shorter than the table gives what it has, and says how much; an
  // empty one gives nothing and leaves the table alone.
  game.write("short.bin", std::string(100, 'x'));
  e2e::RunResult short_file = game.play("scramble\nmemory\nauxload\nshort.bin\nmemory\nquit\n");
  EXPECT_THAT(short_file.out, HasSubstr("aux restore 100\n"));
  EXPECT_THAT(short_file.out, Not(HasSubstr("truncated")));  // a table file has no length to fall short of
  std::string scrambled = short_file.out.substr(short_file.out.find("memory 11 "));
  scrambled = scrambled.substr(0, scrambled.find('\n'));
  EXPECT_NE(last_memory_line(short_file.out), scrambled);
  game.write("empty.bin", "");
  e2e::RunResult empty = game.play("scramble\nmemory\nauxload\nempty.bin\nmemory\nquit\n");
  EXPECT_THAT(empty.out, HasSubstr("aux restore 0\n"));
  EXPECT_EQ(last_memory_line(empty.out), scrambled);

  // A table reaching beyond memory is refused before any question.
  e2e::RunResult bad = game.play("auxbad\nmemory\nquit\n");
  EXPECT_THAT(bad.out, HasSubstr("aux save 0\n"));
  EXPECT_THAT(bad.out, HasSubstr("memory 3 "));
}

// Four operands: table, bytes, name, prompt. Prompt 0 takes the story's name
// without a question, as a plain file name of the current directory only;
// prompt 1 asks with it. Two operands are enough for a table.
TEST(SaveAuxiliary, TheStorysNameWithAndWithoutAsking) {
  SaveGame game(5);
  // No input line is read for the prompt-0 requests: the next command follows.
  e2e::RunResult saved = game.play("auxp0\nauxbare\nauxodd\nauxp1\nasked.bin\nauxtwo\ntwo.bin\nquit\n");
  EXPECT_EQ(saved.exit_code, 0) << saved.summary();
  EXPECT_THAT(saved.out, HasSubstr(">auxp0\naux save 1\n\n>auxbare\naux save 1\n\n>auxodd\naux save 1\n"));
  EXPECT_EQ(game.files(), (std::set<std::string>{"plain.dat", "PLAIN.aux", "a-b_C.9", "asked.bin", "two.bin"}));
  const std::string table = game.read("plain.dat");
  ASSERT_EQ(table.size(), 600u);
  for (const char* name : {"PLAIN.aux", "a-b_C.9", "asked.bin", "two.bin"}) EXPECT_EQ(game.read(name), table) << name;

  // Restored without a question into scrambled memory; a longer file gives
  // the table's bytes only.
  game.write("PLAIN.aux", table + "more");
  e2e::RunResult restored = game.play("memory\nscramble\nauxr0\nmemory\nscramble\nauxrbare\nmemory\nquit\n");
  std::string original = last_memory_line(restored.out.substr(0, restored.out.find("scrambled")));
  std::string sum = original.substr(original.rfind(' '));
  EXPECT_THAT(restored.out, HasSubstr(">auxr0\naux restore 600\n\n>memory\nmemory 11" + sum + "\n"));
  EXPECT_THAT(restored.out, HasSubstr(">auxrbare\naux restore 600\n\n>memory\nmemory 11" + sum + "\n"));
  // Without the file, nothing is read.
  ASSERT_EQ(std::remove(game.file("plain.dat").c_str()), 0);
  EXPECT_THAT(game.play("auxr0\nquit\n").out, HasSubstr("aux restore 0\n"));
}

// Names that are no plain file name of the current directory, and the
// story's own file, are refused without a question, each with a strict-mode
// report; a restore from the story's file is only a read.
TEST(SaveAuxiliary, NamesThatAreNotPlainAreRefused) {
  SaveGame game(5);
  const char* const cases[] = {
      "../up.dat", "/tmp/abs.dat", ".hidden", "a.b.c", "sp ace.dat", "dir/x.dat", "(empty)", "a NUL inside",
      "caf\xC3\xA9.dat",
  };
  e2e::RunResult r = game.play("auxnames\nquit\n");
  EXPECT_EQ(r.exit_code, 0) << r.summary();
  for (int n = 1; n <= 9; n++)
    EXPECT_THAT(r.out, HasSubstr("name " + std::to_string(n) + " save 0 restore 0\n")) << cases[n - 1];
  EXPECT_THAT(r.out, HasSubstr("name 10 save 0 restore 600\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("STRICTZ")));
  EXPECT_TRUE(game.files().empty());
  EXPECT_FALSE(e2e::file_exists(game.file("../up.dat")));
  EXPECT_EQ(game.read("save_game.z5"), e2e::read_file(e2e::fixture("save_game.z5")));

  // Each refusal is reported in strict mode: 9 names refused twice, the
  // story's file once.
  e2e::RunOptions o;
  o.args = {"-s", "2", "save_game.z5"};
  o.cwd = game.file("");
  o.input = "auxnames\nquit\n";
  std::string out = std::regex_replace(e2e::run_velt(o).out, std::regex("\n"), " ");
  EXPECT_THAT(out, HasSubstr("STRICTZ Warning: @save called with a file name that is not a plain file name"));
  EXPECT_THAT(out, HasSubstr("STRICTZ Warning: @restore called with a file name that is not a plain file name"));
  EXPECT_THAT(out, HasSubstr("STRICTZ Warning: @save called with the name of the story file"));
  EXPECT_THAT(out, HasSubstr("(occurrence 19)"));
  EXPECT_THAT(out, Not(HasSubstr("(occurrence 20)")));
}

TEST(SaveAuxiliary, FailedWriteKeepsTheEarlierTable) {
  SaveGame game(5);
  game.write("table.bin", "old");
  e2e::RunResult r = game.play_limited("auxsave\ntable.bin\ny\nquit\n", 1);
  EXPECT_THAT(r.out, HasSubstr("Write to save file failed\naux save 0\n"));
  EXPECT_EQ(game.read("table.bin"), "old");
  EXPECT_EQ(game.files(), std::set<std::string>{"table.bin"});
}

}  // namespace
