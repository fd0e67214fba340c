// The whole program under AFL++: velt's own main() behind a small driver that
// turns one fuzz input into the files, arguments and keyboard input of a
// headless run, then hands over to velt. The run ends as velt's runs end (an
// exit with status 0 or 1); anything else - a signal, a sanitizer report, an
// abort from the checks below - is a finding.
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
std::string link_story(const char* story) {
  std::string path = story;
  if (path[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) std::exit(2);
    path = std::string(cwd) + "/" + path;
  }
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

// The save oracle. regress_restore prints "restore failed" when the restore
// reports failure and then checks its whole state, printing "state intact"
// when memory, globals, locals and the evaluation stack are as they were;
// "restored" when the save file's game took over. A failed restore must
// leave the game as it was, and a restore must never end the program.
void check_restore() {
  std::string out = kept_output();
  if (std::getenv("VELT_FUZZ_ECHO") != nullptr) std::fwrite(out.data(), 1, out.size(), stderr);
  std::size_t failed = out.find("restore failed");
  bool intact = failed != std::string::npos && out.find("state intact", failed) != std::string::npos;
  bool restored = out.find("restored") != std::string::npos;
  if (failed != std::string::npos ? !intact : !restored) {
    std::fprintf(stderr, "velt_fuzz: the game did not go on after the restore\n%s\n", out.c_str());
    std::abort();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) usage();
  const std::string mode = argv[1];
  const bool needs_story = mode != "story";
  if (mode != "story" && mode != "save" && mode != "config" && mode != "replay") usage();
  if (needs_story && argc < 4) usage();
  const std::string input = read_file(argv[2]);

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
    args.push_back(link_story(argv[3]));
    script = "fuzz.qzl\n";
  } else if (mode == "replay") {
    write_file("fuzz.rec", input);
    args.push_back(link_story(argv[3]));
    // The command file, then answers for the file questions it leads to.
    script = "fuzz.rec\n\nn\n";
  } else {
    std::string story = link_story(argv[3]);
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
