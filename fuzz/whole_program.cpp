// The whole program under AFL++: velt's own main() behind a small driver that
// turns one fuzz input into the files, arguments and keyboard input of a
// headless run, then hands over to velt. The run ends as velt's runs end (an
// exit with status 0, 1, or 2 for a usage error); anything else - a signal, a
// sanitizer report, an abort from the checks below - is a finding.
//
//   velt_fuzz story  INPUT         INPUT is the story file
//   velt_fuzz save   INPUT STORY   INPUT is a save file that STORY restores
//   velt_fuzz config INPUT STORY   INPUT is GEMVELT.CFG, a NUL, then arguments
//   velt_fuzz replay INPUT STORY   INPUT is a command file that STORY replays
//
// STORY is a fixture: regress_restore.z* for save, regress_replay.z* for
// replay, any story for config. Each run works in a directory of its own:
// VELT_FUZZ_WORK when set (it is emptied first), otherwise a new temporary
// directory that is removed at the end.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define main velt_main
#include "startup/main.cpp"
#undef main

#include "core/calls.h"
#include "savefiles/quetzal.h"

namespace {

std::string work_dir;
bool remove_work_dir = false;
int output_fd = -1;  // standard output kept for the save oracle, or -1

[[noreturn]] void usage() {
  std::fprintf(stderr, "usage: velt_fuzz story|save|config|replay INPUT [STORY]\n");
  std::exit(2);
}

std::string read_file(const char* name) {
  std::string bytes;
  std::FILE* f = std::fopen(name, "rb");
  if (f == nullptr) {
    std::perror(name);
    std::exit(2);
  }
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

void write_file(const std::string& name, const std::string& bytes) {
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::perror(name.c_str());
    std::exit(2);
  }
  std::fclose(f);
}

void empty_directory(const std::string& dir) {
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      unlink((dir + "/" + e->d_name).c_str());
    }
    closedir(d);
  }
}

void remove_work() {
  if (!remove_work_dir) return;
  empty_directory(work_dir);
  rmdir(work_dir.c_str());
}

void make_work_dir() {
  if (const char* dir = std::getenv("VELT_FUZZ_WORK"); dir != nullptr && *dir != '\0') {
    work_dir = dir;
    mkdir(dir, 0700);
    empty_directory(work_dir);
  } else {
    char name[] = "/tmp/velt-fuzz-XXXXXX";
    if (mkdtemp(name) == nullptr) {
      std::perror("mkdtemp");
      std::exit(2);
    }
    work_dir = name;
    remove_work_dir = true;
  }
  if (chdir(work_dir.c_str()) != 0) {
    std::perror(work_dir.c_str());
    std::exit(2);
  }
}

// The keyboard: script as the whole of standard input, then its end.
void set_keyboard(const std::string& script) {
  std::string name = work_dir + "/.keys";
  write_file(name, script);
  int fd = open(name.c_str(), O_RDONLY);
  if (fd < 0 || dup2(fd, 0) < 0) std::exit(2);
  close(fd);
}

// The story as game.z<v> in the working directory, so that every side-file
// name the program proposes lies there.
std::string link_story(const std::string& path) {
  std::size_t dot = path.rfind('.');
  std::string name = "game" + (dot != std::string::npos ? path.substr(dot) : std::string(".z5"));
  if (symlink(path.c_str(), (work_dir + "/" + name).c_str()) != 0) {
    std::perror(path.c_str());
    std::exit(2);
  }
  return name;
}

// Standard output into memory, read back when the run ends.
void keep_output() {
  output_fd = memfd_create("velt-output", 0);
  if (output_fd < 0 || dup2(output_fd, 1) < 0) std::exit(2);
}

std::string kept_output() {
  std::fflush(stdout);
  std::string text;
  char buffer[65536];
  ssize_t n;
  off_t at = 0;
  while ((n = pread(output_fd, buffer, sizeof buffer, at)) > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  return text;
}

int restores_taken = 0;  // restores that took a save file's game over

// The save oracle, at the end of the run. Unless a restore took a file's
// game over (after which the game is the file's, and may do anything), the
// restore has failed: regress_restore then prints "restore failed", checks
// its memory, globals, locals and evaluation stack, and prints "state
// intact" when they are as they were. A failed restore must leave the game
// going on as it was.
void check_restore() {
  std::string out = kept_output();
  if (std::getenv("VELT_FUZZ_ECHO") != nullptr) std::fwrite(out.data(), 1, out.size(), stderr);
  if (restores_taken > 0) return;
  std::size_t failed = out.find("restore failed");
  if (failed == std::string::npos || out.find("state intact", failed) == std::string::npos) {
    std::fprintf(stderr, "velt_fuzz: the game did not go on as it was after a failed restore\n");
    std::abort();
  }
}

// The machine as a restore may change it.
struct machine_state {
  std::vector<zbyte> memory;
  std::vector<zword> stack;
  std::uint32_t pc;
  zword sp, fp, frame_count;
  bool operator==(const machine_state&) const = default;
};

machine_state current_machine() {
  return {std::vector<zbyte>(resident_memory, resident_memory + resident_size),
          std::vector<zword>(eval_stack, eval_stack + 1024), pc, sp, fp, frame_count};
}

}  // namespace

// Every Quetzal restore passes through here (the link wraps it): one that
// fails must not have changed anything in the machine.
extern "C" int __real__Z15quetzal_restoreP8_IO_FILEP8gzFile_s(std::FILE* save_file, gzFile story);
extern "C" int __wrap__Z15quetzal_restoreP8_IO_FILEP8gzFile_s(std::FILE* save_file, gzFile story) {
  machine_state before = current_machine();
  int result = __real__Z15quetzal_restoreP8_IO_FILEP8gzFile_s(save_file, story);
  if (result == 1) {
    restores_taken++;
  } else if (!(current_machine() == before)) {
    std::fprintf(stderr, "velt_fuzz: a failed restore changed the machine\n");
    std::abort();
  }
  return result;
}

namespace {

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) usage();
  const std::string mode = argv[1];
  const bool needs_story = mode != "story";
  if (mode != "story" && mode != "save" && mode != "config" && mode != "replay") usage();
  if (needs_story && argc < 4) usage();
  const std::string input = read_file(argv[2]);
  // The story's full path, taken before the run moves to its directory.
  std::string story_path;
  if (needs_story) {
    char* full = realpath(argv[3], nullptr);
    if (full == nullptr) {
      std::perror(argv[3]);
      return 2;
    }
    story_path = full;
    std::free(full);
  }

  make_work_dir();
  std::atexit(remove_work);
  setenv("VELT_DISPLAY", "headless", 1);
  unsetenv("INFOCOM_PATH");
  // No GEMVELT.CFG but the one written here, and no program to start again:
  // a story choice that ends in a new run finds nothing to run.
  setenv("PATH", work_dir.c_str(), 1);

  std::vector<std::string> args = {"velt"};
  std::string script;
  if (mode == "story") {
    write_file("game.z5", input);
    args.push_back("game.z5");
    // Line input with history recall and editing keys, a cancelled file
    // question, then keys for the character reads.
    script = "look\n\x1b[A\x1b[D\x7fx\n\nn\nyes\n ";
  } else if (mode == "save") {
    write_file("fuzz.qzl", input);
    args.push_back(link_story(story_path));
    script = "fuzz.qzl\n";
  } else if (mode == "replay") {
    write_file("fuzz.rec", input);
    args.push_back(link_story(story_path));
    // The command file, then answers for the file questions it leads to.
    script = "fuzz.rec\n\nn\n";
  } else {
    std::string story = link_story(story_path);
    std::size_t nul = input.find('\0');
    write_file("GEMVELT.CFG", input.substr(0, nul));
    if (nul == std::string::npos) {
      args.push_back(story);
    } else {
      // One argument a line, "STORY" standing for the story's name; no path
      // leads out of the working directory.
      std::string rest = input.substr(nul + 1);
      if (!rest.empty() && rest.back() == '\n') rest.pop_back();
      std::size_t start = 0;
      while (start <= rest.size() && args.size() < 32) {
        std::size_t end = rest.find('\n', start);
        if (end == std::string::npos) end = rest.size();
        std::string arg = rest.substr(start, end - start);
        for (char& c : arg)
          if (c == '/') c = '_';
        if (arg.find('\0') != std::string::npos) arg.resize(arg.find('\0'));
        args.push_back(arg == "STORY" ? story : arg);
        start = end + 1;
      }
    }
    script = "look\n";
  }
  set_keyboard(script);
  if (mode == "save") {
    keep_output();
    std::atexit(check_restore);
  }

  std::vector<char*> velt_argv;
  for (std::string& a : args) velt_argv.push_back(a.data());
  velt_argv.push_back(nullptr);
  return velt_main(static_cast<int>(args.size()), velt_argv.data());
}
