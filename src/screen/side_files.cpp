// The side files on the disk: the checks every file goes through before it
// is written or read back as a game, the hidden temporary file a save is
// written into, and its clean-up.
#include "screen/side_files.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "screen/line_buffer.h"

namespace {

// "Cannot write to NAME: why" (or read), as an interpreter message.
void refuse_file(const char* verb, const char* name, const char* why) {
  static char message[name_buffer_size + 64];
  std::snprintf(message, sizeof message, "Cannot %s %s: %s", verb, name, why);
  report_line(message);
}

// Follows symbolic links from name to the file they lead to, which need not
// exist, into target. A relative link counts from the link's own directory.
// False (errno set) when the chain is too long or a name does not fit.
bool follow_links(const char* name, char* target) {
  if (std::snprintf(target, name_buffer_size, "%s", name) >= name_buffer_size) {
    errno = ENAMETOOLONG;
    return false;
  }
  static char link[name_buffer_size], joined[name_buffer_size];
  for (int hops = 0; hops < 40; hops++) {
    struct stat st;
    if (lstat(target, &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    ssize_t n = readlink(target, link, sizeof link - 1);
    if (n < 0) return false;
    link[n] = '\0';
    const char* slash = std::strrchr(target, '/');
    int dir_length = link[0] == '/' || slash == nullptr ? 0 : static_cast<int>(slash - target) + 1;
    if (std::snprintf(joined, sizeof joined, "%.*s%s", dir_length, target, link) >= name_buffer_size) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::memcpy(target, joined, std::strlen(joined) + 1);
  }
  errno = ELOOP;
  return false;
}

// The length of path's directory part (up to and including its last "/"),
// which is where its last component starts.
std::size_t directory_length(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? static_cast<std::size_t>(slash - path) + 1 : 0;
}

// The directory path lies in, as a name to open ("." for none), into
// directory (name_buffer_size bytes).
void directory_of(const char* path, char* directory) {
  std::size_t dir_length = directory_length(path);
  if (dir_length == 0) {
    std::strcpy(directory, ".");
  } else {
    std::memcpy(directory, path, dir_length);
    directory[dir_length] = '\0';
  }
}

// The hidden temporary names of a file are ".BASE.velt-PID.tmp"; BASE is cut
// so that the whole name stays within a file-name component.
constexpr int temporary_base_length = 200;

// Is entry a hidden temporary name of base? Its PID into pid.
bool is_temporary_of(const char* entry, const char* base, long& pid) {
  std::size_t base_length = std::strlen(base);
  if (base_length > temporary_base_length) base_length = temporary_base_length;
  if (entry[0] != '.' || std::strncmp(entry + 1, base, base_length) != 0) return false;
  const char* p = entry + 1 + base_length;
  if (std::strncmp(p, ".velt-", 6) != 0) return false;
  p += 6;
  pid = 0;
  int digits = 0;
  for (; *p >= '0' && *p <= '9'; p++, digits++) {
    if (digits == 9) return false;
    pid = pid * 10 + (*p - '0');
  }
  return digits > 0 && pid > 0 && std::strcmp(p, ".tmp") == 0;
}

// Removes the hidden temporary files of target left by processes that no
// longer run (or by an earlier holder of this process's number); nothing else.
void remove_stale_temporaries(const char* target) {
  static char directory[name_buffer_size];
  directory_of(target, directory);
  const std::size_t dir_length = directory_length(target);
  DIR* dir = opendir(directory);
  if (dir == nullptr) return;
  const long own = static_cast<long>(getpid());
  while (dirent* entry = readdir(dir)) {
    long pid;
    if (!is_temporary_of(entry->d_name, target + dir_length, pid)) continue;
    bool gone = pid == own || (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
    struct stat st;
    if (gone && fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      unlinkat(dirfd(dir), entry->d_name, 0);
  }
  closedir(dir);
}

// Makes the directory entry of a renamed file durable.
void sync_directory(const char* path) {
  static char directory[name_buffer_size];
  directory_of(path, directory);
  int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

// A file-size limit must reach the program as a failed write, not end it.
void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

int check_output_file(const char* name, file_kind kind, char* target, bool& exists) {
  exists = false;
  if (!follow_links(name, target)) {
    refuse_file("write to", name, std::strerror(errno));
    return 0;
  }
  struct stat st;
  if (stat(target, &st) != 0) return 1;  // not there yet (or unreachable: the open will say so)
  exists = true;
  if (!S_ISREG(st.st_mode)) {
    refuse_file("write to", name, "not a regular file");
    return 0;
  }
  if (access(target, W_OK) != 0) {
    refuse_file("write to", name, std::strerror(errno));
    return 0;
  }
  // A save replaces the file by a new one, which would silently part it
  // from its other names.
  bool replaced = kind == file_kind::save || kind == file_kind::aux_save;
  if (replaced && st.st_nlink > 1) {
    refuse_file("write to", name, "it has other hard links");
    return 0;
  }
  return 1;
}

std::FILE* open_input_file(const char* name) {
  struct stat st;
  if (stat(name, &st) == 0 && !S_ISREG(st.st_mode)) {
    refuse_file("read", name, "not a regular file");
    return nullptr;
  }
  // Without blocking, in case the name became something else meanwhile.
  int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    report_line("Cannot open save file");
    return nullptr;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    refuse_file("read", name, "not a regular file");
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* f = fdopen(fd, "rb");
  if (f == nullptr) {
    close(fd);
    report_line("Cannot open save file");
  }
  return f;
}

std::FILE* open_output_in_place(const char* name, file_kind kind, bool append) {
  ignore_file_size_signal();
  static char target[name_buffer_size];
  bool exists;
  if (check_output_file(name, kind, target, exists) == 0) return nullptr;
  // O_NONBLOCK: a FIFO put there meanwhile fails instead of waiting for a reader.
  int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  int fd = open(target, flags, 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    refuse_file("write to", name, "not a regular file");
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* f = fdopen(fd, append ? "a" : "w");
  if (f == nullptr) close(fd);
  return f;
}

std::FILE* open_replacement(const char* name, file_kind kind, char* target, char* temporary) {
  ignore_file_size_signal();
  bool exists;
  if (check_output_file(name, kind, target, exists) == 0) return nullptr;
  struct stat old;
  if (exists && stat(target, &old) != 0) exists = false;
  remove_stale_temporaries(target);
  std::size_t dir_length = directory_length(target);
  if (std::snprintf(temporary, name_buffer_size, "%.*s.%.*s.velt-%ld.tmp", static_cast<int>(dir_length), target,
                    temporary_base_length, target + dir_length,
                    static_cast<long>(getpid())) >= name_buffer_size) {
    report_line("Cannot open save file");
    return nullptr;
  }
  // A new file gets the permissions an ordinary new file would have; one
  // that replaces another gets the old one's bits, and its owner when the
  // system allows it.
  int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
  if (fd < 0) {
    report_line("Cannot open save file");
    return nullptr;
  }
  if (exists) {
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Only the super-user may give a file away; the file stays the player's.
    }
    fchmod(fd, old.st_mode & 0777);
  }
  std::FILE* f = fdopen(fd, "wb");
  if (f == nullptr) {
    close(fd);
    unlink(temporary);
    report_line("Cannot open save file");
  }
  return f;
}

bool finish_replacement(std::FILE* f, const char* temporary, const char* target, bool written) {
  bool ok = written && std::ferror(f) == 0;
  if (ok && std::fflush(f) != 0) ok = false;
  if (ok && fsync(fileno(f)) != 0) ok = false;
  if (std::fclose(f) != 0) ok = false;
  if (ok && std::rename(temporary, target) != 0) ok = false;
  if (ok) sync_directory(target);
  else unlink(temporary);
  return ok;
}
