// The user's settings and where they come from: the configuration file
// GEMVELT.CFG, then the command line. A command line that cannot be used is a
// usage error (status 2); without a story name at a terminal the player picks
// a story in the file selector and the program runs itself again on it.
#include "startup/options.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>

#include "gem/bindings.h"
#include "gem/console.h"
#include "gem/text_screen.h"
#include "host/host.h"
#include "savefiles/save_restore.h"
#include "machine/errors.h"
#include "startup/info.h"
#include "story/story_file.h"

std::int16_t screen_cols = 0;
std::int16_t screen_rows = 0;
std::int16_t right_margin = 1;
std::int16_t top_margin = 0;
zbyte interpreter_number = 14;
zbyte interpreter_version = 'D';
std::int16_t history_size = 1024;
std::int16_t strictz_mode = 0;
zbyte monochrome_mode = 0;
zword short_status = 0;
zbyte tandy_flag = 0;
zbyte gem_colours = 0;
std::int16_t undo_levels = 100;

const char* option_arg = nullptr;
int next_arg = 1;
int option_lead = 0;
int option_errors = 0;
int info_requests = 0;
std::string usage_problem;

namespace {

// Inside the argument at next_arg: the next character to read, or nullptr
// when no argument is started (or the last one is used up).
const char* option_place = nullptr;

constexpr const char option_string[] = "bgomxvzhy?l:c:k:r:t:s:i:u:";
constexpr const char config_name[] = "GEMVELT.CFG";
constexpr std::int16_t history_limit = 16384;
constexpr std::int16_t undo_limit = 100;

// What -v, -z, -h, --help and --version print, written when the options are
// all read: to standard output, past any window, so that it can be piped.
std::string info_text;

// What GEMVELT.CFG had to report, and whether -i asked for the warning: both
// wait until the command line is known to start a story, so that -v or a
// usage error neither opens the window nor waits for a key.
std::string config_messages;
bool interpreter_warning_due = false;

// More lines than any configuration needs: a device or a huge file named
// GEMVELT.CFG cannot keep the program reading.
constexpr int config_line_limit = 100;

// argv[0] after its last "/", for the parser's messages.
const char* program_name(char** argv) {
  const char* name = argv != nullptr && argv[0] != nullptr ? argv[0] : "";
  const char* slash = std::strrchr(name, '/');
  return slash != nullptr ? slash + 1 : name;
}

// Messages before the screen exists go to the console window, which is
// opened on first use. (In the headless display they reach standard output.)
void message_console() {
  if (!console_is_open()) open_message_console();
}

// A usage error: the first one is what the user is told.
void usage_error(const std::string& text) {
  option_errors++;
  if (usage_problem.empty()) usage_problem = text;
}

void raise_history(std::int32_t value) {
  if (value > history_size) history_size = static_cast<std::int16_t>(value < history_limit ? value : history_limit);
}

std::int16_t undo_levels_within(std::int32_t value) {
  return static_cast<std::int16_t>(value < 0 ? 0 : value > undo_limit ? undo_limit : value);
}

// A strictness level is a number from 0 to 3 and nothing else (blanks and
// the line end of a configuration line aside).
bool strictness_level(const char* text, std::int16_t& level) {
  if (text == nullptr) return false;
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
  if (*p == '+' || *p == '-') p++;
  if (*p < '0' || *p > '9') return false;
  while (*p >= '0' && *p <= '9') p++;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
  const std::int32_t value = decimal_value(text);
  if (*p != '\0' || value < 0 || value > 3) return false;
  level = static_cast<std::int16_t>(value);
  return true;
}

// The screen's sizes stay within the text screen. 0 keeps its old meaning,
// the full size (a configuration file may say c0); below 0 is the smallest.
std::int16_t clamped(std::int32_t value, std::int16_t most) {
  return static_cast<std::int16_t>(value < 0 ? 1 : value > most ? most : value);
}

// A margin is at least 0; the margins' upper bounds depend on the final
// screen size and are settled once everything is read.
std::int16_t margin(std::int32_t value) {
  return static_cast<std::int16_t>(value < 0 ? 0 : value > max_screen_cols ? max_screen_cols : value);
}

// One key, whole: an extended key's scan code goes with it.
void wait_for_key() {
  if (dos_read_key() == 0) dos_read_key();
  host_end_key_request(false);
}

// A message about GEMVELT.CFG, kept for show_start_messages; the line it
// names ends it.
void config_message(const std::string& text) {
  config_messages += text;
  if (config_messages.back() != '\n') config_messages += '\n';
}

bool file_exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// GEMVELT.CFG in the current directory, else in the first directory of PATH
// that holds it. Empty when there is none.
std::string find_config_file() {
  std::string found;
  if (file_exists(config_name)) {
    found.assign(config_name);
    return found;
  }
  const char* path = std::getenv("PATH");
  if (path == nullptr) return found;
  const char* start = path;
  for (;;) {
    const char* end = std::strchr(start, ':');
    std::string candidate = end != nullptr ? std::string(start, end) : std::string(start);
    if (candidate.empty()) candidate.push_back('.');
    if (candidate.back() != '/') candidate.push_back('/');
    candidate.append(config_name);
    if (file_exists(candidate)) {
      found.swap(candidate);
      return found;
    }
    if (end == nullptr) break;
    start = end + 1;
  }
  return found;
}

// The synopsis, one line.
std::string usage_synopsis(const char* program) {
  return std::string("Usage: ") + program +
         " [-bgmoxyvzh] [-c columns] [-l rows] [-r margin] [-t margin] [-k bytes] [-u levels] [-s level]"
         " [-i number] story";
}

// The text of -h and --help.
std::string usage_text(const char* program) {
  return usage_synopsis(program) +
         "\n"
         "Plays a Z-machine story file of version 1 to 5 or 8, plain or gzip-compressed,\n"
         "alone or in a Blorb package.\n"
         "A standalone copy plays its own story and takes no story name.\n"
         "\n"
         "Options (they may also begin with \"/\"; \"--\" ends them):\n"
         "  -c n        screen columns, 1 to 80 (default 80)\n"
         "  -l n        screen rows, 1 to 22 (default 22)\n"
         "  -r n        right margin in columns (default 1)\n"
         "  -t n        top margin in lines: fewer lines before a [MORE] pause (default 0)\n"
         "  -k n        line-input history in bytes, up to 16384 (default 1024)\n"
         "  -u n        undo levels kept, 0 (no undo) to 100 (default 100)\n"
         "  -s n        strictness towards story errors: 0 ignore (default), 1 warn once,\n"
         "              2 warn every time, 3 stop\n"
         "  -i n        interpreter number given to the story (default 14)\n"
         "  -x          short status line (\"Score: s/m\") in versions 1 to 3\n"
         "  -y          set the Tandy bit in version 3 stories\n"
         "  -b, -m      black-and-white or monochrome mode (no colours offered)\n"
         "  -g          text styles as GEM colours, not reversed, bold and italic\n"
         "  -o          accepted, no effect\n"
         "  -v          show information about this build and end\n"
         "  -z          show the licence and end\n"
         "  -h, --help  show this text and end\n"
         "  --version   show the version and end\n"
         "Settings may also come from GEMVELT.CFG (the current directory, then PATH);\n"
         "the command line wins.\n"
         "\n"
         "Environment:\n"
         "  VELT_DISPLAY   \"terminal\" or \"headless\": overrides the choice of display\n"
         "  INFOCOM_PATH   directories, separated by \";\", searched for the story\n"
         "  PATH           searched for GEMVELT.CFG and by a standalone copy for itself\n"
         "\n"
         "Exit status:\n"
         "  0  the story ended, or standard input ended while the story waited for input\n"
         "  1  a fatal error (output that cannot be written too), or Ctrl+Q\n"
         "  2  a usage error\n";
}

// Out of the window and GEM before the program writes to its own streams, so
// that the terminal is as it was and nothing is left half-written.
void leave_display() {
  if (console_is_open()) console_close();
  appl_exit();
}

// Options that begin with two minus signs. Returns false when the argument at
// next_arg is none (a short option, "--" or a name).
bool long_option(int argc, char** argv) {
  if (option_place != nullptr || next_arg >= argc || argv[next_arg] == nullptr) return false;
  const char* arg = argv[next_arg];
  if (arg[0] != '-' || arg[1] != '-' || arg[2] == '\0') return false;
  next_arg++;
  if (std::strcmp(arg, "--help") == 0) {
    info_text += usage_text(program_name(argv));
    info_requests++;
  } else if (std::strcmp(arg, "--version") == 0) {
    info_text += version_line();
    info_requests++;
  } else {
    usage_error(std::string(program_name(argv)) + ": unknown option " + arg);
  }
  return true;
}

// Writes what -v and the like asked for, and ends the program.
[[noreturn]] void end_with_information() {
  leave_display();
  std::fwrite(info_text.data(), 1, info_text.size(), stdout);
  // A text that did not arrive (a full disk, a closed pipe) is no success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "velt: cannot write to standard output: %s\n", std::strerror(errno));
    std::exit(1);
  }
  std::exit(0);
}

// The command line cannot be used: what was wrong and the synopsis, on
// standard error, and status 2.
[[noreturn]] void end_with_usage_error(char** argv) {
  leave_display();
  std::fprintf(stderr, "%s\n%s\n", usage_problem.c_str(), usage_synopsis(program_name(argv)).c_str());
  std::exit(2);
}

// No story name at a terminal: the player picks one, and the program runs
// itself again on it. Never returns.
[[noreturn]] void choose_story(int argc, char** argv) {
  appl_init();
  char chosen[name_buffer_size] = "game.dat";
  if (choose_file(chosen)) {
    const char* self = argc > 0 && argv != nullptr && argv[0] != nullptr && argv[0][0] != '\0'
                           ? argv[0]
                           : "velt.app";
    host_exec_self(self, chosen);  // returns only when the new run could not start
    std::string alert = "[3][Cannot run myself (";
    alert += argc > 0 && argv != nullptr && argv[0] != nullptr ? argv[0] : "";
    alert += ")|with the file ";
    alert += chosen;
    alert += " ...][Exit]";
    form_alert(1, alert.c_str());
  }
  appl_exit();
  std::exit(1);
}


}  // namespace

// GEMVELT.CFG's messages and the interpreter-number warning, before the
// story starts. At a terminal the story's screen would clear the messages at
// once, so they wait for a key there, as the warning always does.
void show_start_messages() {
  if (!config_messages.empty()) {
    message_console();
    console_print("%s", config_messages.c_str());
  }
  if (interpreter_warning_due) {
    message_console();
    console_print("WARNING:  Some games may crash if an interpreter code outside of the\n");
    console_print("          range 1..11 is supplied.  You may wish to try omitting the\n");
    console_print("          -i switch or using one of the values 1, 2 or 6.\n");
    console_print("          Press any key to ignore and continue.\n");
    wait_for_key();
  } else if (!config_messages.empty() && !host_headless()) {
    console_print("          Press any key to continue.\n");
    wait_for_key();
  }
  config_messages.clear();
  interpreter_warning_due = false;
}

std::int32_t decimal_value(const char* text) {
  if (text == nullptr) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // Held at a bound far past every setting's range, so that no value wraps.
  constexpr std::int32_t bound = 1000000000;
  std::int32_t value = 0;
  while (*p >= '0' && *p <= '9') {
    value = value >= bound / 10 ? bound : value * 10 + (*p - '0');
    p++;
  }
  return negative ? -value : value;
}

void apply_option(int c, char** argv) {
  const std::int32_t value = option_arg != nullptr ? decimal_value(option_arg) : 0;
  switch (c) {
    case 'b': monochrome_mode = 2; break;
    case 'm': monochrome_mode = 1; break;
    case 'g': gem_colours = 1; break;
    case 'o': break;
    case 'x': short_status = 1; break;
    case 'v':
      info_text += information_text(argv != nullptr ? argv[0] : nullptr);
      info_requests++;
      break;
    case 'z':
      info_text += licence_text();
      info_requests++;
      break;
    case 'h':
      info_text += usage_text(program_name(argv));
      info_requests++;
      break;
    case 'y': tandy_flag = 1; break;
    case 'l': screen_rows = clamped(value, max_screen_rows); break;
    case 'c': screen_cols = clamped(value, max_screen_cols); break;
    case 'k': raise_history(value); break;
    case 'u': undo_levels = undo_levels_within(value); break;
    case 'r': right_margin = margin(value); break;
    case 't': top_margin = margin(value); break;
    case 's':
      if (!strictness_level(option_arg, strictz_mode))
        usage_error(std::string(program_name(argv)) + ": strictness level outside 0 to 3 -- " +
                    (option_arg != nullptr ? option_arg : ""));
      break;
    case 'i':
      interpreter_number = static_cast<zbyte>(value & 0xFF);
      // The default, 14, is this system's own number and needs no warning.
      interpreter_warning_due = interpreter_number < 1 || (interpreter_number > 11 && interpreter_number != 14);
      break;
    default: break;  // egetopt has reported it
  }
}

// A right margin leaves at least one column for text, the typed line
// included (it is two columns shorter than a line of text); a top margin
// leaves at least one line that scrolls by before a pause.
void settle_margins() {
  const int cols = screen_cols > 0 ? screen_cols : max_screen_cols;
  const int rows = screen_rows > 0 ? screen_rows : max_screen_rows;
  if (right_margin > cols - 3) right_margin = static_cast<std::int16_t>(cols > 3 ? cols - 3 : 0);
  if (top_margin > rows - 2) top_margin = static_cast<std::int16_t>(rows > 2 ? rows - 2 : 0);
}

void reset_option_parser() {
  next_arg = 1;
  option_place = nullptr;
  option_lead = 0;
  option_arg = nullptr;
}

int egetopt(int argc, char** argv, const char* optstring) {
  if (option_place == nullptr || *option_place == '\0') {
    option_place = nullptr;
    if (next_arg >= argc || argv[next_arg] == nullptr) return -1;
    const char* arg = argv[next_arg];
    if (arg[0] != '-' && arg[0] != '/' && arg[0] != '+') return -1;
    // On this system "/" also starts every absolute path: an argument with a
    // second "/" in it, or naming an existing file, is a path, and so ends
    // the options like any story name.
    if (arg[0] == '/' && (std::strchr(arg + 1, '/') != nullptr || access(arg, F_OK) == 0)) return -1;
    option_lead = arg[0];
    if (arg[1] == '-' && arg[2] == '\0') {
      next_arg++;
      return -1;
    }
    // A lead character alone is read as the option character itself.
    option_place = arg[1] != '\0' ? arg + 1 : arg;
  }

  int c = static_cast<unsigned char>(*option_place++);
  const bool used_up = *option_place == '\0';
  const char* found = c != ':' && c != '?' ? std::strchr(optstring, c) : nullptr;

  if (found != nullptr) {
    if (option_lead == '+') {
      usage_error(std::string(program_name(argv)) + ": illegal '+' delimiter with option -- " + static_cast<char>(c));
      if (used_up) next_arg++;
      return '?';
    }
    if (found[1] == ':' || found[1] == '?') {
      option_arg = nullptr;
      if (!used_up) {
        option_arg = option_place;
      } else if (found[1] == ':') {
        if (next_arg + 1 >= argc) {
          next_arg++;
          option_place = nullptr;
          usage_error(std::string(program_name(argv)) + ": option requires an argument -- " + static_cast<char>(c));
          return '?';
        }
        option_arg = argv[++next_arg];
      }
      next_arg++;
      option_place = nullptr;
      return c;
    }
    option_arg = nullptr;
    if (used_up) next_arg++;
    return c;
  }

  if ((c == '-' || c == '/') && used_up) {
    // A lone "-" or "/" ends the options and stays for the story name.
    option_place = nullptr;
    return -1;
  }

  if (used_up) next_arg++;
  usage_error(std::string(program_name(argv)) + ": illegal option -- " + static_cast<char>(c));
  return '?';
}

void read_config_file() {
  std::string name = find_config_file();
  if (name.empty()) return;
  // Only a regular file: a FIFO would block the start, a device feed it for
  // ever. O_NONBLOCK keeps the open itself from waiting for a writer.
  int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info;
  std::FILE* file = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? fdopen(fd, "r") : nullptr;
  if (file == nullptr) {
    ::close(fd);
    config_message(name + ": not a regular file, ignored");
    return;
  }
  // One read takes at most 126 characters: a longer line counts as several.
  char line[127];
  int number = 0;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (++number > config_line_limit) {
      config_message(name + ": only the first " + std::to_string(config_line_limit) + " lines are read");
      break;
    }
    const std::int32_t value = decimal_value(line + (line[0] != '\0' ? 1 : 0));
    switch (line[0]) {
      case 'c': screen_cols = clamped(value, max_screen_cols); break;
      case 'g': gem_colours = 1; break;
      case 'i': interpreter_number = static_cast<zbyte>(value & 0xFF); break;
      case 'k': raise_history(value); break;
      case 'l': screen_rows = clamped(value, max_screen_rows); break;
      case 'r': right_margin = margin(value); break;
      case 's':
        // A wrong level is named and left out; the story still starts.
        if (!strictness_level(line + 1, strictz_mode))
          config_message(name + " line " + std::to_string(number) + ": strictness level outside 0 to 3, ignored: " +
                         line);
        break;
      case 't': top_margin = margin(value); break;
      case 'u': undo_levels = undo_levels_within(value); break;
      case 'x': short_status = 1; break;
      case 'y': tandy_flag = 1; break;
      default:
        config_message(std::string("Invalid configuration command ") + line + "\n");
        break;
    }
  }
  std::fclose(file);
}

void open_named_story(const char* name) {
  open_story(name);
  set_default_names(name);
}

void process_arguments(int argc, char** argv) {
  strictz_mode = 0;
  for (auto& count : strictz_counts) count = 0;
  monochrome_mode = 0;  // the text mode here is a colour mode
  history_size = 1024;
  undo_levels = undo_limit;
  short_status = 0;
  option_errors = 0;
  info_requests = 0;
  usage_problem.clear();
  info_text.clear();
  config_messages.clear();
  interpreter_warning_due = false;
  reset_option_parser();

  read_config_file();

  for (;;) {
    if (long_option(argc, argv)) continue;
    int c = egetopt(argc, argv, option_string);
    if (c == -1) break;
    apply_option(c, argv);
  }
  settle_margins();

  const bool standalone = is_standalone_copy();
  const int names = argc - next_arg;
  if (standalone && names > 0)
    usage_error(std::string(program_name(argv)) + ": a standalone copy takes no story name -- " + argv[next_arg]);
  else if (names > 1)
    usage_error(std::string(program_name(argv)) + ": more than one story name -- " + argv[next_arg + 1]);

  if (option_errors != 0) end_with_usage_error(argv);
  if (info_requests != 0) end_with_information();

  if (standalone) {
    if (argc < 1 || argv[0] == nullptr || argv[0][0] == '\0')
      fatal_error("process_arguments(): I don't know my own file name!  Cannot load.");
    show_start_messages();
    open_named_story(argv[0]);
    return;
  }
  if (names == 1) {
    show_start_messages();
    open_named_story(argv[next_arg]);
    return;
  }
  // No story name: a player at a terminal picks one (the run on the chosen
  // story shows the start messages); a script has said nothing about what
  // to play.
  if (host_headless()) {
    usage_error(std::string(program_name(argv)) + ": no story name");
    end_with_usage_error(argv);
  }
  choose_story(argc, argv);
}
