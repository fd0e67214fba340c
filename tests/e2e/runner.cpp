// The end-to-end runner: fork/exec with three pipes, poll() over them so that
// neither side can block the other, and a deadline after which the whole
// process group is killed.
#include "runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Runs a program as a child process, feeds its stdin on a schedule and gathers its output, status
// and timing into one RunResult. run_program holds the whole mechanism: pipes, fork, then one poll
// loop that ends when the child is reaped and its pipes are done with. run_velt,
// make_standalone_copy and Tmux::run only fill in RunOptions for it. A Tmux object holds just a
// socket name: each call is a fresh tmux client that finds the server by it, so start must succeed
// before screen, keys or type have a session to act on.
extern char** environ;

namespace e2e {
namespace {

using clock_type = std::chrono::steady_clock;

// The steady clock never steps back, so a change of the system time cannot stretch or cut a
// deadline.
long ms_since(clock_type::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start).count());
}

std::string env_name(const std::string& entry) {
  std::size_t eq = entry.find('=');
  return eq == std::string::npos ? entry : entry.substr(0, eq);
}

// Starts from the inherited environment less the removed names, then adds options.env, which
// therefore wins over unset_env. VELT_DISPLAY is never inherited: it is "headless" unless
// options.env names it.
std::vector<std::string> build_environment(const RunOptions& options) {
  std::vector<std::string> removed = options.unset_env;
  bool has_display = false, has_infocom = false;
  for (const auto& [name, value] : options.env) {
    removed.push_back(name);
    if (name == "VELT_DISPLAY") has_display = true;
    if (name == "INFOCOM_PATH") has_infocom = true;
  }
  removed.push_back("VELT_DISPLAY");
  if (!has_infocom) removed.push_back("INFOCOM_PATH");

  std::vector<std::string> result;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    std::string name = env_name(entry);
    bool drop = false;
    // Whole names are compared, so removing TERM leaves TERMINFO alone.
    for (const auto& r : removed) drop = drop || r == name;
    if (!drop) result.push_back(entry);
  }
  if (!has_display) result.push_back("VELT_DISPLAY=headless");
  for (const auto& [name, value] : options.env) {
    // Later entries of env win over earlier ones.
    for (auto it = result.begin(); it != result.end();) {
      if (env_name(*it) == name) it = result.erase(it);
      else ++it;
    }
    result.push_back(name + "=" + value);
  }
  return result;
}

// Applied only to the parent's pipe ends. The flag belongs to one end of a pipe, so the child
// still sees ordinary blocking streams.
void set_nonblocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Writing to a pipe whose reader has gone must not kill the test binary.
void ignore_sigpipe_once() {
  // With the signal ignored such a write fails with EPIPE instead, and the poll loop answers by
  // closing stdin. The setting holds for the whole process, so once is enough.
  static bool done = false;
  if (!done) {
    signal(SIGPIPE, SIG_IGN);
    done = true;
  }
}

}  // namespace

// Stretches time limits for slow builds: at a scale of 3 a limit of 10000 ms becomes 30000. Chunk
// delays and hold_open_ms are not scaled.
int time_scale() {
#ifdef E2E_TIME_SCALE
  return E2E_TIME_SCALE;
#else
  return 1;
#endif
}

std::string RunResult::summary() const {
  std::ostringstream s;
  if (exec_failed) s << "could not start the program; ";
  if (timed_out) s << "TIMED OUT and killed; ";
  if (signalled) s << "ended by signal " << term_signal << "; ";
  else s << "exit status " << exit_code << "; ";
  s << elapsed_ms << " ms\n--- stdout (" << out.size() << " bytes) ---\n" << out
    << "\n--- stderr (" << err.size() << " bytes) ---\n" << err << "\n--- end ---";
  return s.str();
}

// Blocks until the run is over. The program must be a path, since execve does not search PATH; a
// failure to start comes back as exec_failed with the reason in err.
RunResult run_program(const std::string& program, const RunOptions& options) {
  ignore_sigpipe_once();
  RunResult result;

  // Everything the child needs is prepared before fork, so that it only
  // calls async-signal-safe functions.
  std::vector<std::string> arg_strings;
  arg_strings.push_back(options.argv0.empty() ? program : options.argv0);
  for (const auto& a : options.args) arg_strings.push_back(a);
  std::vector<char*> argv;
  // These pointers lead into arg_strings, which must not grow or change between here and the fork;
  // the same holds for env_strings below.
  for (auto& a : arg_strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings = build_environment(options);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<Chunk> chunks = options.chunks;
  if (chunks.empty() && !options.input.empty()) chunks.push_back({0, options.input});

  int in_pipe[2], out_pipe[2], err_pipe[2], exec_pipe[2];
  // Close-on-exec keeps stray pipe ends out of the program, where they would hold back an end of
  // file. The copies dup2 makes lose the flag, so descriptors 0, 1 and 2 stay open.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 ||
      pipe2(err_pipe, O_CLOEXEC) != 0 || pipe2(exec_pipe, O_CLOEXEC) != 0) {
    result.exec_failed = true;
    result.err = std::string("pipe: ") + std::strerror(errno);
    return result;
  }

  auto start = clock_type::now();
  pid_t pid = fork();
  if (pid < 0) {
    result.exec_failed = true;
    result.err = std::string("fork: ") + std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    // A process group of its own lets one kill(-pid) reach the program's descendants too.
    setpgid(0, 0);
    // An ignored signal stays ignored across execve, so the default is restored for the program.
    signal(SIGPIPE, SIG_DFL);
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    int err = 0;
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) {
      err = errno;
    } else {
      execve(program.c_str(), argv.data(), envp.data());
      err = errno;
    }
    // Reached only when chdir or execve failed: the error number goes to the parent through the
    // fourth pipe.
    ssize_t ignored = write(exec_pipe[1], &err, sizeof err);
    (void)ignored;
    // _exit skips the exit handlers and stdio buffers copied from the test binary, which exit
    // would run and flush a second time.
    _exit(127);
  }
  setpgid(pid, pid);  // also here, so that the kill below cannot miss a group
  // The parent must give up the child's ends, or the output pipes would never report end of file
  // and the read below would wait for ever.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  close(exec_pipe[1]);

  int child_errno = 0;
  // Waits for the outcome of the exec. Success closes the last write end, so the read returns 0;
  // failure delivers the child's errno.
  if (read(exec_pipe[0], &child_errno, sizeof child_errno) == sizeof child_errno) {
    result.exec_failed = true;
  }
  close(exec_pipe[0]);

  int in_fd = in_pipe[1], out_fd = out_pipe[0], err_fd = err_pipe[0];
  set_nonblocking(in_fd);
  set_nonblocking(out_fd);
  set_nonblocking(err_fd);

  std::size_t chunk_index = 0, chunk_pos = 0;
  // The first delay counts from the start, each later one from the moment the chunk before it was
  // fully written: with delays of 0, 700 and 300 the third chunk is due about 1000 ms in.
  long next_due = chunks.empty() ? 0 : chunks[0].delay_ms;  // ms since start
  long close_due = -1;  // when stdin is to be closed, once all is written
  if (chunks.empty()) close_due = options.hold_open_ms;

  bool exited = false;
  int status = 0;
  long exit_seen_at = -1;
  const long limit = static_cast<long>(options.time_limit_ms) * time_scale();
  char buffer[65536];

  while (out_fd >= 0 || err_fd >= 0 || in_fd >= 0 || !exited) {
    long now = ms_since(start);
    if (!exited) {
      // The exited flag guards this call, so a child already reaped is not waited for again.
      pid_t w = waitpid(pid, &status, WNOHANG);
      if (w == pid) {
        exited = true;
        exit_seen_at = now;
      }
    }
    // Tested after waitpid, so a program that has just ended by itself is not reported as timed
    // out. The wait after the kill may block, as SIGKILL cannot be caught.
    if (!exited && now >= limit) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      exited = true;
      result.timed_out = true;
      exit_seen_at = now;
    }
    // Once the program has ended, its input is of no use; its output pipes
    // are drained briefly in case a descendant still holds them.
    if (exited && in_fd >= 0) {
      close(in_fd);
      in_fd = -1;
    }
    if (exited && (out_fd < 0 && err_fd < 0)) break;
    // A descendant that keeps stdout open would otherwise hold the loop here without end.
    if (exited && now - exit_seen_at > 500) break;

    // Close stdin when its time has come.
    if (in_fd >= 0 && close_due >= 0 && chunk_index >= chunks.size() && now >= close_due) {
      close(in_fd);
      in_fd = -1;
    }

    pollfd fds[3];
    int n = 0;
    int out_slot = -1, err_slot = -1, in_slot = -1;
    if (out_fd >= 0) { out_slot = n; fds[n++] = {out_fd, POLLIN, 0}; }
    if (err_fd >= 0) { err_slot = n; fds[n++] = {err_fd, POLLIN, 0}; }
    // Writability is polled for only when a chunk is due: a pipe with room is always writable, and
    // poll would return at once, round after round.
    bool want_write = in_fd >= 0 && chunk_index < chunks.size() && now >= next_due;
    if (want_write) { in_slot = n; fds[n++] = {in_fd, POLLOUT, 0}; }

    // Sleep until something happens or the next deadline.
    long wake = exited ? exit_seen_at + 500 : limit;
    if (in_fd >= 0 && chunk_index < chunks.size() && !want_write) wake = std::min(wake, next_due);
    if (in_fd >= 0 && chunk_index >= chunks.size() && close_due >= 0) wake = std::min(wake, close_due);
    long timeout = wake - now;
    if (timeout < 0) timeout = 0;
    // Re-check the child's state regularly; soon once its pipes are closed.
    long recheck = (out_fd < 0 && err_fd < 0) ? 2 : 20;
    // Nothing in the poll set signals the child's exit. With a limit of 10000 at 300 ms, the
    // timeout of 9700 is cut to 20 so that waitpid gets its turn.
    if (!exited && timeout > recheck) timeout = recheck;
    int ready = poll(fds, static_cast<nfds_t>(n), static_cast<int>(timeout));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;

    // Reads until the pipe is empty, then leaves it open for the next round. At end of file it
    // sets the caller's descriptor to -1, which the loop takes as closed. POLLHUP counts too,
    // because a pipe closed with nothing left may report only that.
    auto drain = [&](int& fd, int slot, std::string& into) {
      if (slot < 0 || !(fds[slot].revents & (POLLIN | POLLHUP | POLLERR))) return;
      for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
          into.append(buffer, static_cast<std::size_t>(got));
          continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
        close(fd);  // end of file or a real error
        fd = -1;
        return;
      }
    };
    drain(out_fd, out_slot, result.out);
    drain(err_fd, err_slot, result.err);

    if (in_slot >= 0 && in_fd >= 0) {
      if (fds[in_slot].revents & (POLLERR | POLLHUP)) {
        close(in_fd);  // the reader has gone
        in_fd = -1;
      } else if (fds[in_slot].revents & POLLOUT) {
        const std::string& bytes = chunks[chunk_index].bytes;
        // An empty chunk writes nothing and is finished at once, so it serves as a pure delay.
        ssize_t put = bytes.size() > chunk_pos
                          ? write(in_fd, bytes.data() + chunk_pos, bytes.size() - chunk_pos)
                          : 0;
        if (put < 0 && errno != EAGAIN && errno != EINTR) {
          close(in_fd);
          in_fd = -1;
        } else {
          // A write may be partial: if 65536 of 100000 bytes fit, chunk_pos keeps the place and
          // the other 34464 follow in later rounds. After EAGAIN it stays where it was.
          if (put > 0) chunk_pos += static_cast<std::size_t>(put);
          if (chunk_pos >= bytes.size()) {
            ++chunk_index;
            chunk_pos = 0;
            long written_at = ms_since(start);
            if (chunk_index < chunks.size()) next_due = written_at + chunks[chunk_index].delay_ms;
            else close_due = written_at + options.hold_open_ms;
          }
        }
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
  if (out_fd >= 0) close(out_fd);
  if (err_fd >= 0) close(err_fd);
  // Only a failed poll leaves the loop with the child not yet reaped.
  if (!exited) waitpid(pid, &status, 0);
  // Nothing of the run may outlive it.
  kill(-pid, SIGKILL);

  result.elapsed_ms = ms_since(start);
  if (result.exec_failed) {
    result.err += std::string("exec ") + program + ": " + std::strerror(child_errno);
  }
  // A failed start shows up here as exit code 127, a timeout as signal SIGKILL.
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signalled = true;
    result.term_signal = WTERMSIG(status);
  }
  return result;
}

std::string velt_binary() { return VELT_BINARY; }

std::string demo_story() { return DEMO_STORY; }

RunResult make_standalone_copy(const std::string& story, const std::string& out) {
  RunOptions o;
  o.args = {STANDALONE_TOOL, VELT_BINARY, story, out};
  return run_program("/bin/sh", o);
}

RunResult run_velt(const RunOptions& options) {
  RunOptions o = options;
  if (o.argv0.empty()) o.argv0 = VELT_BINARY;
  return run_program(VELT_BINARY, o);
}

RunResult run_velt(const std::vector<std::string>& args, const std::string& input) {
  RunOptions o;
  o.args = args;
  o.input = input;
  return run_velt(o);
}

std::string fixture(const std::string& name) { return std::string(FIXTURE_DIR) + "/" + name; }

std::string source_path(const std::string& relative) {
  return std::string(SOURCE_DIR) + "/" + relative;
}

// An empty TMPDIR counts as unset. mkdtemp replaces the X's in place, hence the writable,
// null-terminated copy.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/velt-e2e-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  // Without its directory a test would write to "/name": stop it instead.
  if (mkdtemp(buf.data()) == nullptr)
    throw std::runtime_error("TempDir: cannot create " + templ + ": " + std::strerror(errno));
  path_ = buf.data();
}

TempDir::~TempDir() {
  if (!path_.empty()) {
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

bool write_file(const std::string& path, const std::string& bytes) {
  std::error_code ec;
  std::filesystem::path p(path);
  // An error here is not checked by itself, since the open below fails if the directory is
  // missing.
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

// A file that cannot be opened and an empty one both give "", so a caller who must tell them apart
// needs file_exists.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return "";
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A final newline adds no empty line, but empty lines between others are kept: "a\n\nb\n" gives
// "a", "" and "b". A '\r' stays on its line.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

Tmux::Tmux() {
  static int made = 0;
  // The process id keeps parallel test binaries apart, the counter the objects within one.
  socket_ = "velt-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++made);
}

Tmux::~Tmux() { run({"kill-server"}); }

RunResult Tmux::run(const std::vector<std::string>& args) {
  RunOptions o;
  // -u: the panes' characters come back as UTF-8 whatever this locale is.
  o.args = {"-u", "-L", socket_};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.time_limit_ms = 10000;
  return run_program(path(), o);
}

// True means that the session was created, not that the command works, so callers follow with
// wait_for. The tmux client runs with VELT_DISPLAY=headless from build_environment, and a command
// that wants the real terminal must unset it.
bool Tmux::start(const std::string& command, int width, int height, const std::string& locale) {
  return run({"new-session", "-d", "-x", std::to_string(width), "-y", std::to_string(height), "-e",
              "TERM=xterm-256color", "-e", "LANG=" + locale, "-e", "LC_ALL=" + locale, command})
             .exit_code == 0;
}

std::string Tmux::screen() { return run({"capture-pane", "-p", "-t", "0"}).out; }

std::vector<std::string> Tmux::rows() { return split_lines(screen()); }

// Looks up to 100 times with 100 ms between, so it gives up after 10 seconds plus the time of the
// captures.
bool Tmux::wait_for(const std::string& text) {
  for (int i = 0; i < 100; ++i) {
    if (screen().find(text) != std::string::npos) return true;
    usleep(100000);
  }
  return false;
}

// Without -l tmux looks the word up as a key name, so "Enter" presses the key; type sends the same
// word as five letters.
void Tmux::keys(const std::string& key) { run({"send-keys", "-t", "0", key}); }

void Tmux::type(const std::string& text) { run({"send-keys", "-t", "0", "-l", text}); }

std::string Tmux::path() {
  for (const char* p : {"/usr/bin/tmux", "/usr/local/bin/tmux", "/bin/tmux"})
    if (file_exists(p)) return p;
  return "";
}

}  // namespace e2e

std::string e2e::gzip(const std::string& bytes) {
  TempDir dir;
  gzFile f = gzopen(dir.file("s.gz").c_str(), "wb9");
  gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size()));
  // Closing writes out what zlib still buffers, so it must come before the file is read back.
  gzclose(f);
  return read_file(dir.file("s.gz"));
}
