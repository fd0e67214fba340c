// The text path end to end, headless: word wrap, paging, memory streams,
// the status line, print_table, the interpreter's header values, restart,
// and the third-party conformance story.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "runner.h"

using e2e::RunOptions;
using e2e::RunResult;

namespace {

std::vector<std::string> lines_of(const RunResult& r) { return e2e::split_lines(r.out); }

// Index of the first line equal to text, or -1.
int find_line(const std::vector<std::string>& lines, const std::string& text) {
  auto it = std::find(lines.begin(), lines.end(), text);
  return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
}

bool has_line(const std::vector<std::string>& lines, const std::string& text) {
  return find_line(lines, text) >= 0;
}

// The status row as headless output shows it: fields at their positions of
// an N-column line, trailing blanks trimmed, behind "| ".
std::string status_row(int n, const std::vector<std::pair<int, std::string>>& fields) {
  std::string row(n, ' ');
  for (const auto& [pos, text] : fields) row.replace(pos, text.size(), text);
  row.erase(row.find_last_not_of(' ') + 1);
  return "| " + row;
}

TEST(OutputWrap, LinesBreakAtTheLastSpaceWithinWidth79) {
  for (int version : {3, 5}) {
    RunResult r = e2e::run_velt({e2e::fixture("output_wrap.z" + std::to_string(version))});
    ASSERT_EQ(r.exit_code, 0) << r.summary();
    auto lines = lines_of(r);
    const std::string eight = "aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee fffffffff ggggggggg";
    int first = find_line(lines, eight + " hhhhhhhhh");
    ASSERT_GE(first, 0) << r.out;
    ASSERT_EQ(eight.size() + 10, 79u);
    std::vector<std::string> expected = {
        eight + " hhhhhhhhh",  // the space after it came when the line was full: dropped
        "tail end.",
        eight,                 // the word that crossed the width moved down, its space dropped
        "kkkkkkkkkkkkkkk more.",
        std::string(79, 'z'),
        std::string(11, 'z'),
    };
    // In version 5 the text before the style change is already out: the
    // word after it still moves down whole.
    expected.push_back(std::string(70, 'x'));
    expected.push_back(std::string(20, 'y'));
    for (int i = 1; i <= 30; ++i) expected.push_back("Line " + std::to_string(i));
    expected.push_back("Done.");
    ASSERT_LE(first + expected.size(), lines.size()) << r.out;
    for (size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(lines[first + i], expected[i]) << "version " << version << ", line " << i;
    EXPECT_EQ(r.out.find("[MORE]"), std::string::npos) << "no paging prompt headless";
  }
}

// Lower-window text reaching the last column: whatever the right margin, the
// last column stays blank, nothing is lost, and a word moves down whole while
// a space is on its line (after an input line ended by F1, after style
// changes, unbuffered on the bottom row, behind a long prompt).
TEST(OutputLastColumn, TextNeverReachesItAndNoWordBreaksWhileASpaceIsOnTheLine) {
  const std::string input =
      "reply\033OPstyles\ntight\nunbuffered\nprompt\nabcdefghijklmnopqrstuvwxyz\nquit\n";
  const std::string t = "ttttttttt ", s9 = "sssssssss ";
  std::string t7, s7;
  for (int i = 0; i < 7; i++) t7 += t, s7 += s9;
  const std::vector<std::string> expected = {
      ">reply[133]Whoever you meant to ask about that, you are not sure, and you can't",
      "see whom.",
      "",
      ">styles",
      "A bold word, an underlined one, a reversed one, and the field's edge, then one",
      "short. The end.",
      "",
      ">tight",
      t7 + "ttttttt",
      "lamp.",
      s7 + "ssss",
      "field.",
      std::string(60, 'w') + std::string(19, 'v'),  // no space on the line: it breaks
      std::string(11, 'v'),
      "",
      ">unbuffered",
      std::string(79, 'u'),
      std::string(58, 'u') + " end",
      "",
      ">prompt",
      "A prompt long enough to leave only a little room on its row for the reply:",
      "abcdefghijklmnopqrstuvwxyz",  // typed on a row of its own
      "Read 26 characters.",
  };
  for (const std::vector<std::string>& margin : {std::vector<std::string>{}, {"-r", "0"}, {"-r", "1"}}) {
    RunOptions o;
    o.args = margin;
    o.args.push_back(e2e::fixture("output_lastcol.z5"));
    o.input = input;
    RunResult r = e2e::run_velt(o);
    ASSERT_EQ(r.exit_code, 0) << r.summary();
    auto lines = lines_of(r);
    int first = find_line(lines, expected[0]);
    ASSERT_GE(first, 0) << r.out;
    ASSERT_LE(first + expected.size(), lines.size()) << r.out;
    for (size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(lines[first + i], expected[i]) << (margin.empty() ? "" : margin[1]) << ", line " << i;
    for (const std::string& line : lines) EXPECT_LE(line.size(), 79u) << line;
  }
  // A wider margin narrows the line; the words still move down whole.
  RunOptions o;
  o.args = {"-r", "5", e2e::fixture("output_lastcol.z5")};
  o.input = input;
  RunResult r = e2e::run_velt(o);
  auto lines = lines_of(r);
  EXPECT_TRUE(has_line(lines, ">reply[133]Whoever you meant to ask about that, you are not sure, and you")) << r.out;
  EXPECT_TRUE(has_line(lines, "can't see whom.")) << r.out;
  EXPECT_TRUE(has_line(lines, t7.substr(0, t7.size() - 1))) << r.out;
  EXPECT_TRUE(has_line(lines, "ttttttt lamp.")) << r.out;
}

// The lines of text broken at the last blank that leaves at most width
// characters on each.
std::vector<std::string> wrapped(const std::string& text, std::size_t width) {
  std::vector<std::string> lines;
  std::istringstream words(text);
  std::string word, line;
  while (words >> word) {
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// After a clear - of the screen or of the lower window, from either window,
// with the line before it buffered, unbuffered, in bold or ended by a key -
// the next paragraph's first line has the whole width, not what the
// unfinished line before the clear left of it.
TEST(OutputClear, TheFirstLineAfterAClearHasTheWholeWidth) {
  for (const char* version : {"4", "5", "8"}) {
    for (int columns : {80, 50}) {
      SCOPED_TRACE(std::string("version ") + version + ", " + std::to_string(columns) + " columns");
      RunOptions o;
      o.args = {"-c", std::to_string(columns), e2e::fixture(std::string("output_clear.z") + version)};
      o.input = "x\n";
      RunResult r = e2e::run_velt(o);
      ASSERT_EQ(r.exit_code, 0) << r.summary();
      auto lines = lines_of(r);
      for (int n = 1; n <= 7; n++) {
        const std::string number = std::to_string(n);
        const std::vector<std::string> expected = wrapped(
            "Case " + number +
                ": the paragraph after the clear runs on for several lines, its words of many lengths, so that a "
                "line broken at a width left over from the title would show at once; End " + number + ".",
            static_cast<std::size_t>(columns - 1));
        int first = find_line(lines, expected[0]);
        ASSERT_GE(first, 0) << "case " << n << "\n" << r.out;
        ASSERT_LE(first + expected.size(), lines.size()) << r.out;
        for (size_t i = 1; i < expected.size(); ++i) EXPECT_EQ(lines[first + i], expected[i]) << "case " << n;
      }
    }
  }
}

TEST(OutputStreams, NestedCountsConversionAndTheScreenStream) {
  for (int version : {3, 5, 8}) {
    RunResult r = e2e::run_velt({e2e::fixture("output_streams.z" + std::to_string(version))});
    ASSERT_EQ(r.exit_code, 0) << r.summary();
    auto lines = lines_of(r);
    // A version 3 story's own table is an ordinary memory stream too.
    EXPECT_TRUE(has_line(lines, "outer 3: 97 98 99")) << "version " << version << "\n" << r.out;
    EXPECT_TRUE(has_line(lines, "inner 7: 120 121 122 13 45 52 50")) << r.out;
    // A memory stream keeps the ZSCII codes printed, whatever the screen
    // would show for them (155 is byte 0x84 there, 9 is \011).
    EXPECT_TRUE(has_line(lines, "converted 3: 200 155 9")) << r.out;
    EXPECT_EQ(r.out.find("not shown"), std::string::npos);
    EXPECT_TRUE(has_line(lines, "Done."));
    EXPECT_EQ(r.out.find("xyz"), std::string::npos) << "text in a memory stream never reaches the screen";
  }
}

TEST(OutputStatus, ScoreAndTimeGamesAt80And40Columns) {
  struct Case {
    const char* story;
    int columns;
    std::vector<std::pair<int, std::string>> fields;
  } cases[] = {
      {"output_status.z3", 80, {{1, "Kitchen"}, {49, " Score: 10"}, {65, " Moves: 7"}}},
      {"output_status.z3", 40, {{1, "Kitchen"}, {25, " Score: 10/7"}}},
      {"output_time.z3", 80, {{1, "Cellar"}, {59, " Time:  9:05 am"}}},
      {"output_time.z3", 40, {{1, "Cellar"}, {23, " Time: 9:05 am"}}},
  };
  for (const Case& c : cases) {
    RunOptions o;
    o.args = {"-c", std::to_string(c.columns), e2e::fixture(c.story)};
    RunResult r = e2e::run_velt(o);
    ASSERT_EQ(r.exit_code, 0) << r.summary();
    auto lines = lines_of(r);
    EXPECT_TRUE(has_line(lines, status_row(c.columns, c.fields)))
        << c.story << " at " << c.columns << " columns, expected\n"
        << status_row(c.columns, c.fields) << "\nin\n" << r.out;
    EXPECT_TRUE(has_line(lines, "Status shown."));
  }
}

TEST(OutputScreen, HeaderValuesFontsAndPrintTable) {
  RunResult r = e2e::run_velt({e2e::fixture("output_screen.z5")});
  ASSERT_EQ(r.exit_code, 0) << r.summary();
  auto lines = lines_of(r);
  EXPECT_TRUE(has_line(lines, "Header: 14 68 22 80 0 80 0 22 1 1")) << r.out;
  int flags = -1;
  for (const auto& l : lines)
    if (l.rfind("Flags1: ", 0) == 0) flags = std::stoi(l.substr(8));
  ASSERT_GE(flags, 0) << r.out;
  EXPECT_EQ(flags & 0x9C, 0x9C) << "bold, italic, fixed pitch and timed input offered";
  EXPECT_EQ(flags & 0x23, 0) << "no colours, pictures or sound";
  EXPECT_TRUE(has_line(lines, "Font was 1, then 4")) << r.out;
  EXPECT_TRUE(has_line(lines, "Fixed pitch accepted.")) << "set_colour 12 12 and style 8 must not stop it";
  // print_table from row 2, column 5 of the upper window: the second row
  // directly below the first.
  EXPECT_TRUE(has_line(lines, "|     abc")) << r.out;
  EXPECT_TRUE(has_line(lines, "|     def")) << r.out;
  EXPECT_LT(find_line(lines, "|     abc"), find_line(lines, "|     def"));
}

// Flags 2 is kept whole over a restart (Standard 6.1.3), the requests for
// what is not offered (pictures 3, mouse 5, sound 7, menus 8) refused again.
TEST(OutputRestart, Flags2SurvivesRestart) {
  e2e::TempDir dir;
  RunOptions o;
  o.args = {e2e::fixture("output_restart.z5")};
  o.cwd = dir.path();
  o.input = dir.file("restart.scr") + "\n";  // the file selector's answer
  RunResult r = e2e::run_velt(o);
  ASSERT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_NE(r.out.find("Transcript bit kept after restart."), std::string::npos) << r.out;
  auto flags_after = [&r](const std::string& label) {
    std::size_t at = r.out.find(label);
    if (at == std::string::npos) return -1;
    std::istringstream in(r.out.substr(at + label.size()));
    int high = -1, low = -1;
    in >> high >> low;
    return high < 0 || low < 0 ? -1 : high << 8 | low;
  };
  const int before = flags_after("Flags 2 before restart: ");
  const int after = flags_after("Flags 2 after restart: ");
  ASSERT_GE(before, 0) << r.out;
  ASSERT_GE(after, 0) << r.out;
  const std::string file = e2e::read_file(e2e::fixture("output_restart.z5"));
  ASSERT_GT(file.size(), 0x11u);
  EXPECT_EQ(file[0x11] & 0x02, 0) << "the story file itself asks for no fixed pitch";
  EXPECT_NE(before & 0x02, 0) << "the story set fixed pitch";
  EXPECT_NE(before & 0x08, 0) << "the story asked for pictures";
  EXPECT_EQ(after, before & ~0x1A8) << r.out;
  std::string transcript = e2e::read_file(dir.file("restart.scr"));
  EXPECT_NE(transcript.find("Before restart."), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("Transcript bit kept after restart."), std::string::npos) << transcript;
}

// The conformance story, when the shared data is present; in CI (CI=true) it
// must be.
TEST(OutputConformance, CzechRunsToTheEndAndMatchesItsExpectedOutput) {
  const std::string story = std::string(SHARED_DIR) + "/conformance/czech.z5";
  const std::string expected_file = std::string(SHARED_DIR) + "/conformance/czech.out5";
  if (!e2e::file_exists(story) || !e2e::file_exists(expected_file)) {
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string(ci) == "true")
      FAIL() << "conformance story not present at " << story << " (set VELT_SHARED_DIR when configuring)";
    GTEST_SKIP() << "conformance story not present at " << story
                 << " (it comes with the shared data: a conformance/ folder beside this tree's ../shared)";
  }
  RunResult r = e2e::run_velt({story});
  ASSERT_EQ(r.exit_code, 0) << r.summary();
  EXPECT_NE(r.out.find("Failed: 0"), std::string::npos) << r.out;

  auto normalise = [](const std::string& text) {
    std::vector<std::string> lines = e2e::split_lines(text);
    for (auto& line : lines)
      if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> out;
    bool in_header = false;
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string line = lines[i];
      // The header section describes the interpreter that ran it.
      if (line.rfind("Header (No tests)", 0) == 0) {
        in_header = true;
        continue;
      }
      if (in_header) {  // up to the first empty line
        if (!line.empty()) continue;
        in_header = false;
      }
      // The verify test prints the interpreter's report into the Misc line:
      // its lines go, and the line carries on after them.
      if (line.rfind("Misc [", 0) == 0 && i + 1 < lines.size() && lines[i + 1].rfind("Running on ", 0) == 0) {
        size_t j = i + 1;
        while (j < lines.size() && lines[j].rfind("Playing a Version ", 0) != 0) ++j;
        if (j < lines.size() && j + 1 < lines.size() && lines[j + 1].empty()) ++j;
        if (j + 1 < lines.size()) line += lines[j + 1];
        i = j + 1;
      }
      out.push_back(line);
      if (line == "Last test: quit!") break;  // what shutdown adds follows
    }
    while (!out.empty() && out.front().empty()) out.erase(out.begin());
    return out;
  };
  std::vector<std::string> expected = normalise(e2e::read_file(expected_file));
  std::vector<std::string> got = normalise(r.out);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(got.size(), expected.size()) << r.out;
  for (size_t i = 0; i < std::min(got.size(), expected.size()); ++i)
    EXPECT_EQ(got[i], expected[i]) << "line " << i;
}

}  // namespace
