// The headless back end. Story text leaves as rows of the lower window, each
// once when it is finished; at a key wait the prompt is written (without a
// line end) and the upper window when it changed; console messages go out as
// they come. Alerts go to standard error; the file selector reads a line.
#include "host/headless.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "host/glyphs.h"
#include "host/utf8.h"
#include "host/host_internal.h"

namespace {

enum class open_line { none, prompt, message };

struct writer_state {
  std::string out;                 // written, not yet handed to standard output
  open_line line = open_line::none;
  bool prompt_active = false;      // a prompt of prompt_row has been written
  int prompt_row = 0;
  std::u32string prompt_cells;     // the characters written as that prompt
  std::vector<std::u32string> upper_written;  // the upper window's rows as last written
  std::u32string echoed;           // typed at a line-mode terminal, shown by it
  std::u32string left_in_place;    // the same, the line ended by Ctrl+Q or Ctrl+C
  std::u32string typing;           // typed since the last line end, shown where typed
};
writer_state writer;
std::string* capture = nullptr;
std::string* alert_capture = nullptr;

bool ascii_only = false;      // the locale cannot show more than ASCII
bool cells_kept = false;      // the window's cells are drawn even so (tests)
bool finishing = false;       // headless_finish runs, on the way out
bool output_failed = false;   // standard output could not be written

// The upper window's cells at the last key wait, when writer.upper_written
// was last made to match them (upper_seen_rows -1: none): while the cells
// are the same, so is what the rows show, and a key wait compares them in
// one go.
display_cell upper_seen[grid_row_count][grid_column_count];
int upper_seen_rows = -1, upper_seen_cols = 0;

// Story text that cannot reach standard output (a full disk, a reader gone
// while SIGPIPE is ignored) would be lost without a word: the program says
// so once and ends with 1, as after a fatal error. On the way out already,
// it ends at once (exit must not be called twice).
void write_all(std::FILE* stream, const char* bytes, std::size_t length) {
  if (output_failed && stream == stdout) return;
  std::fwrite(bytes, 1, length, stream);
  if (std::fflush(stream) == 0 || stream != stdout) return;
  output_failed = true;
  std::fprintf(stderr, "velt: cannot write to standard output: %s\n", std::strerror(errno));
  if (finishing) _exit(1);
  std::exit(1);
}

void emit(const std::string& text) {
  writer.out += text;
  if (writer.out.size() >= 1 << 16) headless_flush();
}

// A cell's character beyond ASCII as the output shows it.
void append_glyph(std::string& text, char32_t c) {
  c = cell_glyph(c);
  if (!ascii_only) {
    utf8_append(text, c);
    return;
  }
  const char* ascii = ascii_equivalent(c);
  text += ascii != nullptr && ascii[0] != '\0' ? ascii : "?";
}

// Cells as UTF-8 text; an empty cell is a blank.
std::string glyphs(const std::u32string& cells) {
  // Most rows are ASCII: those characters go straight into their places.
  std::string text(cells.size(), ' ');
  char* out = text.data();
  const char32_t* in = cells.data();
  const std::size_t size = cells.size();
  std::size_t i = 0;
  for (; i < size; i++) {
    char32_t c = in[i];
    if (c >= 0x20 && c < 0x7F)
      out[i] = static_cast<char>(c);
    else if (c != 0)
      break;
  }
  if (i == cells.size()) return text;
  text.resize(i);
  for (char32_t c : cells.substr(i)) {
    if (c >= 0x20 && c < 0x7F)
      text += static_cast<char>(c);
    else if (c == 0)
      text += ' ';
    else
      append_glyph(text, c);
  }
  return text;
}

bool blank(char32_t c) { return c == ' ' || c == 0; }

// The columns 1..count of a grid row up to its last cell that is not blank.
// Rows end in long runs of blanks: four cells are tested at a time, each
// blank when its character is ' ' or 0 (nothing but bit 5 set).
int shown_length(const display_cell* cells, int count) {
  static_assert(sizeof(display_cell) == 4 && offsetof(display_cell, ch) == 0, "a cell is its character and two bytes");
  constexpr std::uint64_t characters = 0x0000FFDF0000FFDFull;  // both characters of two cells, less bit 5
  while (count >= 4) {
    std::uint64_t a, b;
    std::memcpy(&a, cells + count - 3, sizeof a);
    std::memcpy(&b, cells + count - 1, sizeof b);
    if (((a | b) & characters) != 0) break;
    count -= 4;
  }
  while (count > 0 && blank(cells[count].ch)) count--;
  return count;
}

std::u32string trimmed(const std::u32string& cells) {
  std::size_t end = cells.size();
  while (end > 0 && blank(cells[end - 1])) end--;
  return cells.substr(0, end);
}

bool starts_with(const std::u32string& s, const std::u32string& prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// The characters of columns 1..count of a row (count capped at the screen and
// the grid), empty outside the grid.
std::u32string row_cells(const screen_view& view, int row, int count) {
  if (row < 0 || row >= grid_row_count) return {};
  if (count > view.cols) count = view.cols;
  if (count > grid_column_count - 1) count = grid_column_count - 1;
  if (count <= 0) return {};
  std::u32string cells(static_cast<std::size_t>(count), U'\0');
  const display_cell* from = view.grid[row] + 1;
  for (int i = 0; i < count; i++) cells[static_cast<std::size_t>(i)] = from[i].ch;
  return cells;
}

// The text after a prompt less what a line-mode terminal shows of it already.
std::u32string not_shown(std::u32string rest) {
  std::u32string typing = trimmed(writer.typing);
  for (const std::u32string* shown : {&writer.left_in_place, &writer.echoed, &typing}) {
    if (!shown->empty() && starts_with(rest, *shown)) {
      rest.erase(0, shown->size());
      break;
    }
  }
  writer.left_in_place.clear();
  writer.echoed.clear();
  return rest;
}

bool in_lower_window(const screen_view& view, int row) {
  return row > view.upper_rows && row >= 1 && row < grid_row_count;
}

// Whatever is written starts on a line of its own.
void begin_line() {
  if (writer.line != open_line::none) emit("\n");
  writer.line = open_line::none;
}

void write_line(const std::u32string& cells) {
  begin_line();
  emit(glyphs(trimmed(cells)));
  emit("\n");
}

// A finished row as a line of its own, straight from the grid: the glyphs of
// its cells up to the last one that is not blank.
void write_row_line(const screen_view& view, int row) {
  begin_line();
  int count = view.cols;
  if (count > grid_column_count - 1) count = grid_column_count - 1;
  const display_cell* cells = view.grid[row];
  count = shown_length(cells, count);
  char text[4 * grid_column_count + 1];
  std::size_t length = 0;
  for (int col = 1; col <= count; col++) {
    char32_t c = cells[col].ch;
    if (c >= 0x20 && c < 0x7F) {
      text[length++] = static_cast<char>(c);
    } else if (!ascii_only) {
      length += utf8_encode(cell_glyph(c), text + length);
    } else {
      writer.out.append(text, length);
      length = 0;
      append_glyph(writer.out, c);
    }
  }
  text[length++] = '\n';
  writer.out.append(text, length);
  if (writer.out.size() >= 1 << 16) headless_flush();
}

void row_finished(const screen_view& view) {
  if (!(writer.prompt_active && writer.prompt_row == view.row) && view.row >= 0 && view.row < grid_row_count) {
    write_row_line(view, view.row);
    return;
  }
  // The row's characters up to its last one that is not blank, and at least
  // those of the prompt: what lies after that is blank.
  int count = static_cast<int>(writer.prompt_cells.size());
  if (view.row >= 0 && view.row < grid_row_count) {
    int shown = shown_length(view.grid[view.row], view.cols < grid_column_count - 1 ? view.cols : grid_column_count - 1);
    if (shown > count) count = shown;
  }
  std::u32string cells = row_cells(view, view.row, count);
  if (writer.prompt_active && writer.prompt_row == view.row) {
    writer.prompt_active = false;
    if (starts_with(cells, writer.prompt_cells)) {
      std::u32string rest = not_shown(trimmed(cells.substr(writer.prompt_cells.size())));
      if (writer.line == open_line::prompt) {
        emit(glyphs(rest));
        emit("\n");
        writer.line = open_line::none;
      } else if (!rest.empty()) {
        write_line(rest);
      }
      return;
    }
  }
  write_line(cells);
}

// Whether a row shows the text before (as trimmed): read from the grid, with
// no string built, since this runs at every key wait.
bool row_shows(const screen_view& view, int row, const std::u32string& before) {
  if (row < 0 || row >= grid_row_count) return before.empty();
  int count = view.cols < grid_column_count - 1 ? view.cols : grid_column_count - 1;
  const display_cell* cells = view.grid[row];
  count = shown_length(cells, count);
  if (count < 0) count = 0;
  if (static_cast<std::size_t>(count) != before.size()) return false;
  for (int col = 1; col <= count; col++)
    if (cells[col].ch != before[static_cast<std::size_t>(col - 1)]) return false;
  return true;
}

// Whether the row's columns from 1 begin with the characters of prefix, read
// from the grid.
bool row_begins_with(const screen_view& view, int row, const std::u32string& prefix) {
  if (row < 0 || row >= grid_row_count) return prefix.empty();
  int count = view.cols < grid_column_count - 1 ? view.cols : grid_column_count - 1;
  if (count < 0 || static_cast<std::size_t>(count) < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); i++)
    if (view.grid[row][i + 1].ch != prefix[i]) return false;
  return true;
}

void key_wait(const screen_view& view) {
  // A row never written counts as blank: an empty upper window is not worth
  // a line.
  static const std::u32string never_written;
  const int upper_rows = view.upper_rows < grid_row_count - 1 ? view.upper_rows : grid_row_count - 1;
  const std::size_t upper_bytes = upper_rows > 0 ? sizeof upper_seen[0] * static_cast<std::size_t>(upper_rows) : 0;
  bool changed = false;
  if (upper_rows != upper_seen_rows || view.cols != upper_seen_cols ||
      std::memcmp(upper_seen[1], view.grid[1], upper_bytes) != 0) {
    for (int row = 1; row <= view.upper_rows && !changed; row++) {
      std::size_t i = static_cast<std::size_t>(row - 1);
      changed = !row_shows(view, row, i < writer.upper_written.size() ? writer.upper_written[i] : never_written);
    }
    if (upper_rows == view.upper_rows) {
      std::memcpy(upper_seen[1], view.grid[1], upper_bytes);
      upper_seen_rows = upper_rows;
      upper_seen_cols = view.cols;
    }
  }
  if (changed) {
    std::vector<std::u32string> upper;
    const int cols = view.cols < grid_column_count - 1 ? view.cols : grid_column_count - 1;
    for (int row = 1; row <= view.upper_rows; row++)
      upper.push_back(row < grid_row_count ? row_cells(view, row, shown_length(view.grid[row], cols)) : std::u32string());
    begin_line();
    for (const std::u32string& row : upper) emit("| " + glyphs(row) + "\n");
    writer.upper_written = upper;
  }

  int row = view.write_row;
  if (!in_lower_window(view, row) || view.write_row_done) return;
  if (writer.prompt_active && writer.prompt_row == row) {
    // Later key waits on the same row write nothing, unless the row has been
    // written over since.
    if (row_begins_with(view, row, writer.prompt_cells)) return;
    writer.prompt_active = false;
  }
  std::u32string cells = row_cells(view, row, view.write_col - 1);
  if (trimmed(cells).empty()) return;
  begin_line();
  emit(glyphs(cells));
  writer.line = open_line::prompt;
  writer.prompt_active = true;
  writer.prompt_row = row;
  writer.prompt_cells = cells;
}

// The program ends: the unwritten rest of the write row goes out.
void closing(const screen_view& view) {
  int row = view.write_row;
  if (!in_lower_window(view, row) || view.write_row_done) return;
  std::u32string cells = row_cells(view, row, view.cols);
  if (writer.prompt_active && writer.prompt_row == row && starts_with(cells, writer.prompt_cells)) {
    std::u32string rest = not_shown(trimmed(cells.substr(writer.prompt_cells.size())));
    if (!rest.empty()) {
      if (writer.line != open_line::prompt) begin_line();
      emit(glyphs(rest));
      emit("\n");
      writer.line = open_line::none;
    }
  } else if (!trimmed(cells).empty()) {
    write_line(cells);
  }
  writer.prompt_active = false;
}

}  // namespace

void headless_capture(std::string* text) {
  headless_flush();
  capture = text;
  writer = writer_state();
  upper_seen_rows = -1;
}

void headless_capture_alerts(std::string* text) { alert_capture = text; }

void headless_screen_event(screen_event event, const screen_view& view) {
  switch (event) {
    case screen_event::row_finished:
      row_finished(view);
      break;
    case screen_event::key_wait:
      key_wait(view);
      headless_flush();
      break;
    case screen_event::closing:
      closing(view);
      break;
  }
}

void headless_message(const char* text, std::size_t length) {
  if (writer.line == open_line::prompt) begin_line();
  std::string out;
  // The text is UTF-8; other control codes than tab and line feed are left out.
  for (std::size_t i = 0; i < length; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 10) {
      out += '\n';
      writer.line = open_line::none;
      continue;
    }
    if ((c < 0x20 && c != 9) || c == 0x7F) continue;  // the console's carriage return moves nothing on a page
    out += static_cast<char>(c);
    writer.line = open_line::message;
  }
  emit(out);
}

void headless_alert(const alert_text& alert) {
  headless_flush();
  std::string text;
  for (const std::string& line : alert.lines) text += line + "\n";
  if (alert_capture != nullptr)
    *alert_capture += text;
  else
    write_all(stderr, text.data(), text.size());
}

bool headless_file_selector(std::string& directory, std::string& name) {
  // The question and the answer as a reader of the screen would see them.
  std::string proposal = directory == "." ? name : (directory == "/" ? "/" : directory + "/") + name;
  begin_line();
  emit("File name [" + proposal + "]: ");
  writer.line = open_line::prompt;
  headless_flush();
  std::string line;
  bool given = host_next_line(line);
  std::string shown;
  for (char c : line)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) shown += c;
  // A line-mode terminal has shown the answer, and its line end, already.
  if (writer.line == open_line::prompt) emit(shown + "\n");
  writer.line = open_line::none;
  if (!given || line.empty()) return false;
  // A name from a script is taken from the current directory, as a shell
  // would take it, not from the directory proposed.
  std::size_t slash = line.rfind('/');
  if (slash == std::string::npos) {
    directory = ".";
    name = line;
  } else {
    directory = slash == 0 ? "/" : line.substr(0, slash);
    name = line.substr(slash + 1);
  }
  return !name.empty();
}

void headless_echoed(const char* bytes, std::size_t length) {
  // Enter ends a line and moves the terminal to the next; Ctrl+Q and Ctrl+C
  // end it where it is, and text sent without a line end (Ctrl+D) stays
  // where it is as well.
  for (std::size_t i = 0; i < length;) {
    char32_t c;
    std::size_t n = utf8_decode(bytes + i, length - i, c);
    if (n == 0) break;  // a character cut short by the read
    bool pair = c == '\n' && i > 0 && bytes[i - 1] == '\r';  // one line end
    i += n;
    if (pair) continue;
    if (c == '\r' || c == '\n') {
      writer.echoed = trimmed(writer.typing);
      writer.typing.clear();
      writer.line = open_line::none;
    } else if (c == 17 || c == 3) {
      writer.left_in_place = trimmed(writer.typing);
      writer.typing.clear();
    } else if (c >= 0x20) {
      writer.typing += c;
    }
  }
}

void headless_set_ascii(bool ascii) { ascii_only = ascii; }

void headless_keep_cells(bool keep) { cells_kept = keep; }

bool headless_cells_kept() { return cells_kept; }

void headless_flush() {
  if (writer.out.empty()) return;
  if (capture != nullptr)
    *capture += writer.out;
  else
    write_all(stdout, writer.out.data(), writer.out.size());
  writer.out.clear();
}

void headless_finish() {
  finishing = true;
  if (writer.line != open_line::none) emit("\n");
  writer.line = open_line::none;
  headless_flush();
}
