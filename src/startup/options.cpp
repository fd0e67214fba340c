// The user's settings and where they come from: the configuration file
// GEMVELT.CFG, then the command line. Without a usable story name the player
// picks a story in the file selector and the program runs itself again on it.
#include "startup/options.h"

#include <sys/stat.h>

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

const char* option_arg = nullptr;
int next_arg = 1;
int option_lead = 0;
int option_errors = 0;
int info_requests = 0;

namespace {

// Inside the argument at next_arg: the next character to read, or nullptr
// when no argument is started (or the last one is used up).
const char* option_place = nullptr;

constexpr const char option_string[] = "bomxvzhy?l:c:k:r:t:s:i:";
constexpr const char config_name[] = "GEMVELT.CFG";
constexpr std::int16_t history_limit = 16384;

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

void raise_history(std::int16_t value) {
  if (value > history_size) history_size = value;
  if (history_size > history_limit) history_size = history_limit;
}

void set_strictz(std::int16_t value) {
  strictz_mode = value;
  if (value < 0 || value > 3) option_errors++;
}

void interpreter_number_warning() {
  message_console();
  console_print("WARNING:  Some games may crash if an interpreter code outside of the\n");
  console_print("          range 1..11 is supplied.  You may wish to try omitting the\n");
  console_print("          -i switch or using one of the values 1, 2 or 6.\n");
  console_print("          Press any key to ignore and continue.\n");
  dos_read_key();
}

// The console is opened here unless an earlier message opened it already:
// opening it again would clear those messages before anyone could read them.
void show_information(char** argv) {
  message_console();
  console_print("\nVELT - an Infocom/Inform Z-code interpreter program \n");
  console_print("       %s, built %s %s\n", "VELT V2.12", "Apr 01 2002", "06:23:03");
  if (is_standalone_copy())
    console_print("       Standalone game: %s\n", argv != nullptr && argv[0] != nullptr ? argv[0] : "");
  console_print("---------------------------------------------------------\n");
  console_print("Bugs:    Please report bugs and portability bugs to the maintainer.");
  console_print("\n\nInterpreter:\n\n");
  console_print("\tThis interpreter will run all Infocom V1 to V5 and V8 games.\n");
  console_print("\tThis is a Z-machine standard 1.0 interpreter, including support for\n");
  console_print("\tthe Quetzal portable save file format, ISO 8859-1 (Latin-1)\n");
  console_print("\tinternational character support, gzip-compressed game files, and the\n");
  console_print("\textended save and load opcodes.\n");
  console_print("\t\n");
}

bool file_exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// GEMVELT.CFG in the current directory, else in the first directory of PATH
// that holds it. Empty when there is none.
std::string find_config_file() {
  if (file_exists(config_name)) return config_name;
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  const char* start = path;
  for (;;) {
    const char* end = std::strchr(start, ':');
    std::string dir = end != nullptr ? std::string(start, end) : std::string(start);
    if (dir.empty()) dir.push_back('.');  // an empty entry is the current directory
    std::string candidate = dir;
    if (candidate.back() != '/') candidate += '/';
    candidate += config_name;
    if (file_exists(candidate)) return candidate;
    if (end == nullptr) break;
    start = end + 1;
  }
  return {};
}

// No usable story on the command line: the player picks one, and the program
// runs itself again on it. Never returns.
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

std::int16_t decimal_value(const char* text) {
  if (text == nullptr) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  unsigned value = 0;
  while (*p >= '0' && *p <= '9') value = (value * 10 + (*p++ - '0')) & 0xFFFFu;
  if (negative) value = (0x10000u - value) & 0xFFFFu;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

void apply_option(int c, char** argv) {
  switch (c) {
    case 'b': monochrome_mode = 2; break;
    case 'm': monochrome_mode = 1; break;
    case 'o': break;
    case 'x': short_status = 1; break;
    case 'v':
      show_information(argv);
      info_requests++;
      break;
    case 'z':
      show_licence();
      info_requests++;
      break;
    case 'h': option_errors++; break;
    case 'y': tandy_flag = 1; break;
    case 'l': screen_rows = decimal_value(option_arg); break;
    case 'c': screen_cols = decimal_value(option_arg); break;
    case 'k': raise_history(decimal_value(option_arg)); break;
    case 'r': right_margin = decimal_value(option_arg); break;
    case 't': top_margin = decimal_value(option_arg); break;
    case 's': set_strictz(decimal_value(option_arg)); break;
    case 'i':
      interpreter_number = static_cast<zbyte>(decimal_value(option_arg) & 0xFF);
      if (interpreter_number < 1 || interpreter_number > 11) interpreter_number_warning();
      break;
    default: option_errors++; break;
  }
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
      message_console();
      console_print("%s: illegal '+' delimiter with option -- %c\n", program_name(argv), c);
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
          message_console();
          console_print("%s: option requires an argument -- %c\n", program_name(argv), c);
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
  message_console();
  console_print("%s: illegal option -- %c\n", program_name(argv), c);
  return '?';
}

void read_config_file() {
  std::string name = find_config_file();
  if (name.empty()) return;
  std::FILE* file = std::fopen(name.c_str(), "r");
  if (file == nullptr) return;
  // One read takes at most 126 characters: a longer line counts as several.
  char line[127];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    const std::int16_t value = decimal_value(line + (line[0] != '\0' ? 1 : 0));
    switch (line[0]) {
      case 'c': screen_cols = value; break;
      case 'i': interpreter_number = static_cast<zbyte>(value & 0xFF); break;
      case 'k': raise_history(value); break;
      case 'l': screen_rows = value; break;
      case 'r': right_margin = value; break;
      case 's': set_strictz(value); break;
      case 't': top_margin = value; break;
      case 'x': short_status = 1; break;
      case 'y': tandy_flag = 1; break;
      default:
        message_console();
        console_print("Invalid configuration command %s\n", line);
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
  short_status = 0;
  option_errors = 0;
  info_requests = 0;
  reset_option_parser();

  read_config_file();

  int c;
  while ((c = egetopt(argc, argv, option_string)) != -1) apply_option(c, argv);

  if (info_requests != 0) exit_after_key(0);

  const bool standalone = is_standalone_copy();
  const int expected = standalone ? 0 : 1;
  if (option_errors == 0 && argc - next_arg == expected) {
    if (!standalone) {
      open_named_story(argv[next_arg]);
    } else {
      if (argc < 1 || argv[0] == nullptr || argv[0][0] == '\0')
        fatal_error("process_arguments(): I don't know my own file name!  Cannot load.");
      open_named_story(argv[0]);
    }
    return;
  }
  choose_story(argc, argv);
}
