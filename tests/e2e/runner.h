// The end-to-end runner: starts a program (normally the built velt, headless)
// with arguments, environment, working directory, a time limit and scripted
// standard input, and hands back what it wrote and how it ended.
//
//   e2e::RunResult r = e2e::run_velt({e2e::fixture("basic.z5")}, "look\n");
//   EXPECT_EQ(r.exit_code, 0) << r.summary();
//   EXPECT_THAT(r.out, HasSubstr("..."));
//
// Timed input: each chunk is written after its delay (counted from the moment
// the previous chunk was written, or from the start); the pipe stays open
// until the last chunk is written, then for hold_open_ms more, and is closed.
#pragma once
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// Does text hold part; how many times (overlapping ones counted).
inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
inline std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

struct Chunk {
  int delay_ms = 0;   // wait this long before writing the bytes
  std::string bytes;
};

struct RunOptions {
  std::vector<std::string> args;  // arguments after argument 0
  // Extra environment variables, set on top of the test's own environment
  // (later entries win). VELT_DISPLAY=headless is set unless given here.
  std::vector<std::pair<std::string, std::string>> env;
  // Variables removed from the environment. INFOCOM_PATH is always removed
  // unless it is given in env, so the user's settings do not leak in.
  std::vector<std::string> unset_env;
  std::string cwd;                // working directory; empty: the test's own
  // The whole process group is killed after this long (times time_scale()).
  int time_limit_ms = 20000;
  // Standard input: used whole unless chunks is non-empty.
  std::string input;
  std::vector<Chunk> chunks;
  int hold_open_ms = 0;           // keep stdin open this long after the last chunk
  std::string argv0;              // argument 0; empty: the program path
};

struct RunResult {
  std::string out;             // everything written to standard output
  std::string err;             // everything written to standard error
  int exit_code = -1;          // the exit status, or -1 if it did not exit
  bool signalled = false;      // ended by a signal (including the time-out kill)
  int term_signal = 0;         // that signal
  bool timed_out = false;      // the time limit expired and the group was killed
  bool exec_failed = false;    // the program could not be started
  long elapsed_ms = 0;         // from start to the end of the process
  // One text describing all of the above, for failure messages.
  std::string summary() const;
};

// Runs `program` with the options.
RunResult run_program(const std::string& program, const RunOptions& options);

// Runs the built velt.
RunResult run_velt(const RunOptions& options);
RunResult run_velt(const std::vector<std::string>& args, const std::string& input = "");

// How much longer than usual the program under test may take: more than 1 in
// a sanitizer build. Time limits are multiplied by it; input delays are not.
int time_scale();

// The path of a compiled fixture story: fixture("basic.z5").
std::string fixture(const std::string& name);
// The path of a file in the source tree: source_path("stories/demo.inf").
std::string source_path(const std::string& relative);
// The path of the built velt.
std::string velt_binary();
// The compiled demo story.
std::string demo_story();

// Writes a standalone copy of the built velt carrying story, at out. Returns
// the tool's result (exit_code 0 on success).
RunResult make_standalone_copy(const std::string& story, const std::string& out);

// A fresh directory for one test, removed with everything in it when the
// object goes out of scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

// Whole-file helpers (binary-exact). read_file returns "" for a missing file;
// use file_exists to tell the two apart. write_file creates missing parent
// directories and returns false on failure.
bool write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
// The bytes compressed as a gzip file would hold them.
std::string gzip(const std::string& bytes);
bool file_exists(const std::string& path);

// Splits text into lines at "\n" (a trailing line end adds no empty line).
std::vector<std::string> split_lines(const std::string& text);

// A private tmux server for one test, shut down with it: a real terminal to
// type into (send-keys) and read back (capture-pane).
class Tmux {
 public:
  Tmux();
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;
  RunResult run(const std::vector<std::string>& args);
  // Starts command in a new session of the given size, in the locale given
  // (LANG and LC_ALL).
  bool start(const std::string& command, int width, int height, const std::string& locale = "C.UTF-8");
  std::string screen();
  std::vector<std::string> rows();
  // Polls the screen until it shows text, for up to ten seconds.
  bool wait_for(const std::string& text);
  void keys(const std::string& key);
  // Types text as it stands (UTF-8), each character a key.
  void type(const std::string& text);
  // The tmux program, or "" when it is not installed.
  static std::string path();

 private:
  std::string socket_;
};

}  // namespace e2e
