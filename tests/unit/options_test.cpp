// The option parser, the options' effects on the settings, decimal values
// and the GEMVELT.CFG reader, called directly.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gem/console.h"
#include "host/headless.h"
#include "startup/options.h"

namespace {

// What the messages printed by f put on the (headless) display.
template <typename F>
std::string printed_by(F f) {
  setenv("VELT_DISPLAY", "headless", 0);  // unless the display is already chosen
  std::string out;
  headless_capture(&out);
  f();
  headless_capture(nullptr);
  return out;
}

// Argument strings that egetopt may point into for the whole test.
struct Argv {
  explicit Argv(std::vector<std::string> a) : strings(std::move(a)) {
    for (auto& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(strings.size()); }
  char** argv() { return pointers.data(); }
  std::vector<std::string> strings;
  std::vector<char*> pointers;
};

// Every result of egetopt until -1, each as "c" or "c=argument".
struct Parse {
  std::vector<std::string> results;
  int next_arg = 0;
  std::string printed;  // nothing: the parser's messages wait for the end
  std::string problem;  // the first usage error
};

Parse parse(std::vector<std::string> args) {
  Argv a(std::move(args));
  Parse p;
  reset_option_parser();
  usage_problem.clear();
  p.printed = printed_by([&] {
    int c;
    int guard = 0;
    while ((c = egetopt(a.argc(), a.argv(), "bomxvzhy?l:c:k:r:t:s:i:u:")) != -1 && ++guard < 50) {
      std::string r(1, static_cast<char>(c));
      if (c != '?' && option_arg != nullptr) r += "=" + std::string(option_arg);
      p.results.push_back(r);
    }
  });
  p.next_arg = next_arg;
  p.problem = usage_problem;
  return p;
}

struct ParseCase {
  std::vector<std::string> args;
  std::vector<std::string> results;
  int next_arg;          // where the story name would be taken from
  std::string problem;   // the first of the parser's messages, if any
};

TEST(Egetopt, LeadsArgumentsAndMessages) {
  const std::vector<ParseCase> cases = {
      {{"velt", "-bx", "-c", "40", "story"}, {"b", "x", "c=40"}, 4, ""},
      {{"velt", "/c", "40", "story"}, {"c=40"}, 3, ""},
      {{"velt", "-c40", "-l", "-x"}, {"c=40", "l=-x"}, 4, ""},  // a detached argument may start with "-"
      {{"velt", "-xs4", "/t", "2"}, {"x", "s=4", "t=2"}, 4, ""},
      // y takes only an attached argument: yz sets y alone, a detached z is the story.
      {{"velt", "-yz", "story"}, {"y=z"}, 2, ""},
      {{"velt", "-y", "z"}, {"y"}, 2, ""},
      {{"velt", "-by"}, {"b", "y"}, 2, ""},
      {{"velt", "+c", "40"}, {"?"}, 2, "velt: illegal '+' delimiter with option -- c"},
      {{"velt", "+xb"}, {"?", "?"}, 2, "velt: illegal '+' delimiter with option -- x"},
      {{"/usr/local/bin/velt", "-q", "story"}, {"?"}, 2, "velt: illegal option -- q"},
      {{"velt", "-x?"}, {"x", "?"}, 2, "velt: illegal option -- ?"},
      {{"velt", "-:"}, {"?"}, 2, "velt: illegal option -- :"},
      {{"velt", "-x", "+"}, {"x", "?"}, 3, "velt: illegal option -- +"},
      {{"velt", "-i"}, {"?"}, 2, "velt: option requires an argument -- i"},
      {{"velt", "-x", "--", "-story"}, {"x"}, 3, ""},
      {{"velt", "/-", "story"}, {}, 2, ""},
      {{"velt", "-", "story"}, {}, 1, ""},   // a lone lead stays for the story name
      {{"velt", "-x/"}, {"x"}, 1, ""},
      {{"velt", "story", "-x"}, {}, 1, ""},  // options end at the first other argument
      {{"velt", ""}, {}, 1, ""},
      {{"velt"}, {}, 1, ""},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += "[" + a + "]";
    SCOPED_TRACE(label);
    Parse p = parse(c.args);
    EXPECT_EQ(p.results, c.results);
    EXPECT_EQ(p.next_arg, c.next_arg);
    EXPECT_EQ(p.problem, c.problem);
    EXPECT_EQ(p.printed, "");
  }
}

TEST(Egetopt, ResetStartsAgainAtTheFirstArgument) {
  Argv a({"velt", "-bx"});
  reset_option_parser();
  EXPECT_EQ(egetopt(a.argc(), a.argv(), "bx"), 'b');
  reset_option_parser();  // abandon the half-read argument
  EXPECT_EQ(egetopt(a.argc(), a.argv(), "bx"), 'b');
  EXPECT_EQ(egetopt(a.argc(), a.argv(), "bx"), 'x');
  EXPECT_EQ(egetopt(a.argc(), a.argv(), "bx"), -1);
}

// Values are read like the integer conversion, but a huge one is held at a
// bound instead of wrapping, so that a setting clamps it.
TEST(DecimalValue, ReadsLikeTheIntegerConversionAndHoldsHugeValues) {
  const std::vector<std::pair<const char*, std::int32_t>> cases = {
      {"42", 42},        {"  42x", 42},     {"\t-7", -7},         {"+5", 5},
      {"abc", 0},        {"", 0},           {"- 3", 0},           {"16384", 16384},
      {"40000", 40000},  {"65537", 65537},  {"80\n", 80},         {"999999999", 999999999},
      {"99999999999999999999", 1000000000}, {"-4294967376", -1000000000},
  };
  for (auto [text, value] : cases) EXPECT_EQ(decimal_value(text), value) << "[" << text << "]";
  EXPECT_EQ(decimal_value(nullptr), 0);
}

// The settings as process_arguments starts them, before each case.
class Settings : public ::testing::Test {
 protected:
  // The settings are process-wide: other tests find them as they were.
  struct saved_settings {
    std::int16_t cols = screen_cols, rows = screen_rows, right = right_margin, top = top_margin;
    zbyte number = interpreter_number;
    std::int16_t history = history_size, strictz = strictz_mode;
    zbyte mono = monochrome_mode;
    zword status = short_status;
    zbyte tandy = tandy_flag;
    std::int16_t undo = undo_levels;
  } saved_;
  void TearDown() override {
    screen_cols = saved_.cols;
    screen_rows = saved_.rows;
    right_margin = saved_.right;
    top_margin = saved_.top;
    interpreter_number = saved_.number;
    history_size = saved_.history;
    strictz_mode = saved_.strictz;
    monochrome_mode = saved_.mono;
    short_status = saved_.status;
    tandy_flag = saved_.tandy;
    undo_levels = saved_.undo;
    option_errors = 0;
    info_requests = 0;
    reset_option_parser();
  }
  void SetUp() override {
    // Messages open the console, which settles the screen size once; open it
    // first so that every case starts from the same settings.
    if (!console_is_open()) open_message_console();
    screen_cols = 0;
    screen_rows = 0;
    right_margin = 1;
    top_margin = 0;
    interpreter_number = 14;
    history_size = 1024;
    strictz_mode = 0;
    monochrome_mode = 0;
    short_status = 0;
    tandy_flag = 0;
    undo_levels = 100;
    option_errors = 0;
    info_requests = 0;
  }
  // Applies the options of one command line, as process_arguments does.
  void apply(std::vector<std::string> args) {
    args.insert(args.begin(), "velt");
    Argv a(std::move(args));
    reset_option_parser();
    int c;
    while ((c = egetopt(a.argc(), a.argv(), "bomxvzhy?l:c:k:r:t:s:i:u:")) != -1) apply_option(c, a.argv());
  }
};

TEST_F(Settings, HistorySizeOnlyGrowsAndStopsAt16384) {
  apply({"-k", "500"});
  EXPECT_EQ(history_size, 1024);
  apply({"-k", "20000"});
  EXPECT_EQ(history_size, 16384);
  SetUp();
  apply({"-k3000", "-k", "2000"});
  EXPECT_EQ(history_size, 3000);
  apply({"-k", "-5"});
  EXPECT_EQ(history_size, 3000);
  apply({"-k", "70000"});  // held, not wrapped to 4464
  EXPECT_EQ(history_size, 16384);
}

TEST_F(Settings, StrictModeOutsideZeroToThreeIsAUsageError) {
  // A level is a number: "x" or "2x" is none.
  const std::vector<std::pair<const char*, int>> cases = {
      {"0", 0}, {"3", 0}, {"4", 1}, {"-1", 1}, {"65539", 1}, {"x", 1}, {"2x", 1}, {"", 1}};
  for (auto [level, errors] : cases) {
    SetUp();
    usage_problem.clear();
    apply({"-s", "2", "-s", level});
    EXPECT_EQ(strictz_mode, errors == 0 ? decimal_value(level) : 2) << level;  // a wrong level is not taken
    EXPECT_EQ(option_errors, errors) << level;
    EXPECT_EQ(usage_problem, errors == 0 ? "" : std::string("velt: strictness level outside 0 to 3 -- ") + level);
  }
}

// Sizes are kept to the screen before they reach 16 bits; a given 0 or less
// is the smallest. Margins are never negative.
TEST_F(Settings, ScreenSizesAndMarginsAreClamped) {
  struct Case {
    const char* option;
    const char* value;
    std::int16_t* setting;
    std::int16_t expected;
  };
  const std::vector<Case> cases = {
      {"-c", "40", &screen_cols, 40},     {"-c", "200", &screen_cols, 80},
      {"-c", "65537", &screen_cols, 80},  {"-c", "99999999999", &screen_cols, 80},
      {"-c", "-20", &screen_cols, 1},     {"-c", "0", &screen_cols, 0},
      {"-c", "-65535", &screen_cols, 1},  {"-l", "23", &screen_rows, 22},
      {"-l", "65558", &screen_rows, 22},  {"-l", "-1", &screen_rows, 1},
      {"-r", "-3", &right_margin, 0},     {"-r", "65536", &right_margin, 80},
      {"-t", "-1", &top_margin, 0},       {"-t", "7", &top_margin, 7},
  };
  for (const Case& c : cases) {
    SetUp();
    apply({c.option, c.value});
    EXPECT_EQ(*c.setting, c.expected) << c.option << " " << c.value;
    EXPECT_EQ(option_errors, 0);
  }
}

TEST_F(Settings, UndoLevelsAreKeptBetweenZeroAndAHundred) {
  const std::pair<const char*, int> cases[] = {{"0", 0}, {"7", 7}, {"100", 100}, {"101", 100}, {"-3", 0}, {"x", 0}};
  for (auto [value, levels] : cases) {
    SetUp();
    apply({"-u", value});
    EXPECT_EQ(undo_levels, levels) << value;
    EXPECT_EQ(option_errors, 0) << value;
  }
}

TEST_F(Settings, EachOptionSetsItsSetting) {
  // 6 is in range: no warning
  EXPECT_EQ(printed_by([&] { apply({"/c", "40", "-l12", "-r", "3", "-t", "2", "-x", "-o", "-yz", "-i", "6"}); }), "");
  EXPECT_EQ(screen_cols, 40);
  EXPECT_EQ(screen_rows, 12);
  EXPECT_EQ(right_margin, 3);
  EXPECT_EQ(top_margin, 2);
  EXPECT_EQ(short_status, 1);
  EXPECT_EQ(tandy_flag, 1);
  EXPECT_EQ(interpreter_number, 6);
  EXPECT_EQ(monochrome_mode, 0);
  EXPECT_EQ(info_requests, 0);  // the z of -yz is y's argument, not the licence
  EXPECT_EQ(option_errors, 0);

  apply({"-by", "-i", "258"});  // the low byte, 2
  EXPECT_EQ(monochrome_mode, 2);
  EXPECT_EQ(interpreter_number, 2);
  apply({"-m", "-c", "20"});
  EXPECT_EQ(monochrome_mode, 1);
  EXPECT_EQ(screen_cols, 20);
  EXPECT_EQ(option_errors, 0);
}

// -h asks for the usage text, like -v and -z for theirs; the parser's errors
// are usage errors, the first of them kept for the message.
TEST_F(Settings, HelpIsAnInformationRequestAndParserErrorsAreUsageErrors) {
  usage_problem.clear();
  std::string printed = printed_by([&] {
    apply({"-h"});
    EXPECT_EQ(info_requests, 1);
    EXPECT_EQ(option_errors, 0);
    apply({"-c"});
    apply({"-q"});
    apply({"+x"});
  });
  EXPECT_EQ(printed, "");  // nothing is written while the options are read
  EXPECT_EQ(option_errors, 3);
  EXPECT_EQ(short_status, 0);  // "+x" is refused, not acted on
  EXPECT_EQ(screen_cols, 0);
  EXPECT_EQ(usage_problem, "velt: option requires an argument -- c");
}

// GEMVELT.CFG in a scratch directory that is also the current directory.
class ConfigFile : public Settings {
 protected:
  void SetUp() override {
    Settings::SetUp();
    char pattern[] = "/tmp/velt_cfg_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    old_cwd_ = here;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    const char* path = std::getenv("PATH");
    old_path_ = path != nullptr ? path : "";
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    ASSERT_EQ(chdir(old_cwd_.c_str()), 0);
    std::filesystem::remove_all(dir_);
    Settings::TearDown();
  }
  void write(const std::string& name, const std::string& text) {
    std::string full = dir_ + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream(full, std::ios::binary) << text;
  }
  std::string read() {
    return printed_by([] {
      read_config_file();
      show_start_messages();
    });
  }
  std::string dir_, old_cwd_, old_path_;
};

TEST_F(ConfigFile, CommandsSetTheSettings) {
  write("GEMVELT.CFG", "c80\nl20\ns1\nr2\nt1\nk500\ni200\nx\ny9\nu250\n");
  EXPECT_EQ(read(), "");  // 200 is taken without the range warning
  EXPECT_EQ(screen_cols, 80);
  EXPECT_EQ(screen_rows, 20);
  EXPECT_EQ(strictz_mode, 1);
  EXPECT_EQ(right_margin, 2);
  EXPECT_EQ(top_margin, 1);
  EXPECT_EQ(history_size, 1024);
  EXPECT_EQ(interpreter_number, 200);
  EXPECT_EQ(short_status, 1);
  EXPECT_EQ(tandy_flag, 1);
  EXPECT_EQ(undo_levels, 100);  // at most 100
  EXPECT_EQ(option_errors, 0);
}

TEST_F(ConfigFile, OtherLinesAreReportedWholeAndTheLastLineNeedsNoLineEnd) {
  write("GEMVELT.CFG", "L24\n\n c30\ns2\ns4\nk20000\nc40");
  EXPECT_EQ(read(),
            "Invalid configuration command L24\n\n"
            "Invalid configuration command \n\n"
            "Invalid configuration command  c30\n\n"
            "GEMVELT.CFG line 5: strictness level outside 0 to 3, ignored: s4\n");
  EXPECT_EQ(screen_rows, 0);
  EXPECT_EQ(screen_cols, 40);
  EXPECT_EQ(history_size, 16384);
  EXPECT_EQ(strictz_mode, 2);  // s4 is left out: the level before it stays
  EXPECT_EQ(option_errors, 0);  // and the story still starts
}

// Out-of-range values: a strictness level is named and ignored, sizes and
// margins are clamped like the options' values.
TEST_F(ConfigFile, OutOfRangeValuesAreIgnoredOrClamped) {
  write("GEMVELT.CFG", "s2\ns-1\ns9\nc70000\nl-5\nr-2\nt99999999999\nsx\ns\ns 1 \r\ns65539");
  EXPECT_EQ(read(),
            "GEMVELT.CFG line 2: strictness level outside 0 to 3, ignored: s-1\n"
            "GEMVELT.CFG line 3: strictness level outside 0 to 3, ignored: s9\n"
            "GEMVELT.CFG line 8: strictness level outside 0 to 3, ignored: sx\n"
            "GEMVELT.CFG line 9: strictness level outside 0 to 3, ignored: s\n"
            "GEMVELT.CFG line 11: strictness level outside 0 to 3, ignored: s65539\n");
  EXPECT_EQ(strictz_mode, 1);  // s 1, with blanks around it and a DOS line end
  EXPECT_EQ(screen_cols, 80);
  EXPECT_EQ(screen_rows, 1);
  EXPECT_EQ(right_margin, 0);
  EXPECT_EQ(top_margin, 80);  // settled against the screen's rows once everything is read
  EXPECT_EQ(option_errors, 0);
}

// Margins that would leave no column or line for text are reduced until one
// is left; the typed line is two columns shorter than a line of text.
TEST_F(Settings, MarginsLeaveAColumnAndALine) {
  struct Case {
    std::vector<std::string> args;
    std::int16_t right, top;
  };
  const std::vector<Case> cases = {
      {{"-r", "500", "-t", "500"}, 77, 20},          {{"-c", "40", "-l", "10", "-r", "38"}, 37, 0},
      {{"-c", "40", "-r", "37", "-t", "20"}, 37, 20}, {{"-c", "2", "-l", "2", "-r", "5", "-t", "5"}, 0, 0},
      {{"-l", "1", "-t", "1"}, 1, 0},                 {{"-r", "3", "-t", "4"}, 3, 4},
  };
  for (const Case& c : cases) {
    SetUp();
    apply(c.args);
    settle_margins();
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    EXPECT_EQ(right_margin, c.right) << label;
    EXPECT_EQ(top_margin, c.top) << label;
  }
}

TEST_F(ConfigFile, ALineLongerThan126CharactersIsReadAsSeveral) {
  // The first read takes x and 125 blanks; the rest of the line, c50, is a line of its own.
  write("GEMVELT.CFG", "x" + std::string(125, ' ') + "c50\nl7\n");
  EXPECT_EQ(read(), "");
  EXPECT_EQ(short_status, 1);
  EXPECT_EQ(screen_cols, 50);
  EXPECT_EQ(screen_rows, 7);
}

TEST_F(ConfigFile, FoundAlongPathWhenNotInTheCurrentDirectory) {
  write("a/GEMVELT.CFG", "c33\n");
  write("b/GEMVELT.CFG", "c44\n");
  setenv("PATH", ("/nonexistent/dir:" + dir_ + "/a:" + dir_ + "/b").c_str(), 1);
  read();
  EXPECT_EQ(screen_cols, 33);

  // The current directory comes first.
  write("GEMVELT.CFG", "c22\n");
  read();
  EXPECT_EQ(screen_cols, 22);
}

TEST_F(ConfigFile, NoFileMeansNoConfigurationAndNoMessage) {
  setenv("PATH", (dir_ + "/nowhere").c_str(), 1);
  EXPECT_EQ(read(), "");
  EXPECT_EQ(screen_cols, 0);
  unsetenv("PATH");
  EXPECT_EQ(read(), "");
}

}  // namespace
