// The interpreter's report about itself: verify, -v, --version and -z.
#include "startup/info.h"

#include <cstdio>
#include <cstring>

#include "core/variables.h"
#include "machine/settings.h"
#include "gem/console.h"
#include "story/header.h"
#include "core/page_cache.h"
#include "story/story_file.h"
#include "text/output.h"
#include "text/zstring.h"

// Read by z_verify, which turns it into a name through machine_name; the starting value 0 reports
// "Generic".
zbyte platform_code = 0;

namespace {

// When this file was compiled: the build's date (SOURCE_DATE_EPOCH fixes it
// for a reproducible build).
constexpr char build_date[] = __DATE__;
// Fixed when this file is compiled, like build_date, so rebuilding other files alone leaves both
// unchanged.
constexpr char build_time[] = __TIME__;

// An unlisted code gives an empty string rather than nullptr, so z_verify can print the result
// unchecked; its report then shows empty parentheses.
const char* machine_name(zbyte code) {
  switch (code) {
    case 0: return "Generic";
    case 4: return "Amiga";
    case 5: return "Atari ST";
    case 6: return "DOS";
    case 12: return "UNIX";
    case 13: return "VMS";
    case 14: return "GEM VELT 0.11";
    default: return "";
  }
}

// The notice of option -z.
const char* const licence_lines[] = {
    product_name,
    "Copyright (c) 2026 The VELT developers",
    "",
    "Permission is hereby granted, free of charge, to any person obtaining a copy",
    "of this software and associated documentation files (the \"Software\"), to deal",
    "in the Software without restriction, including without limitation the rights",
    "to use, copy, modify, merge, publish, distribute, sublicense, and/or sell",
    "copies of the Software, and to permit persons to whom the Software is",
    "furnished to do so, subject to the following conditions:",
    "",
    "The above copyright notice and this permission notice shall be included in all",
    "copies or substantial portions of the Software.",
    "",
    "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR",
    "IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,",
    "FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE",
    "AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER",
    "LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,",
    "OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE",
    "SOFTWARE.",
    "VELT is released under the MIT License (the file LICENSE).",
};

}  // namespace

// The operands are unused. The report comes first and the checksum second, and take_branch must
// come last because it needs the result; there is no early return, so every run reaches it.
void z_verify(const zword* /*op*/, int /*count*/) {
  char revision[16];
  // Bytes 50 and 51 of the story header hold the standard revision, major then minor: 1 and 1
  // print as "1.1". They are read from memory, so the report shows what the story itself sees
  // there.
  std::snprintf(revision, sizeof revision, "%d.%d", resident_memory[50], resident_memory[51]);

  new_line();
  output_text("Running on ");
  output_text(product_name);
  output_text(" (");
  output_text(machine_name(platform_code));
  output_text("). Reporting Spec ");
  output_text(revision);
  output_text(" Compliance.");
  new_line();
  output_text("Compile options: ");
  output_text("USE_QUETZAL ");
  output_text("STRICTZ ");
  output_text("USE_ZLIB ");
  output_text("LOUSY_RANDOM ");
  output_text("HARD_COLORS ");
  new_line();
  output_text("Built ");
  output_text("Apr 01 2002");
  output_text(" ");
  output_text("23:34:08");
  output_text(".");
  new_line();
  output_text("Playing a Version ");
  print_decimal(story_version);
  output_text(" Story.");
  new_line();
  new_line();

  // The checksum of the file as shipped: every byte after the header, up to
  // the length the header gives, read from the story file itself.
  const std::uint32_t length = static_cast<std::uint32_t>(file_length) * address_scaler;
  // Index of the page in which the length ends, with rest as the bytes counted there. If page_size
  // were 512, a length of 1300 would give last 2 and rest 276. An exact multiple gives rest 0, so
  // the final pass adds nothing.
  const std::uint32_t last = length / page_size;
  const std::uint32_t rest = length % page_size;
  // The sum is kept modulo 65536, as the header's checksum is a 16-bit word: 65535 plus 2 becomes
  // 1.
  zword sum = 0;
  zbyte page[page_size];
  for (std::uint32_t p = 0; p <= last; ++p) {
    // A page the file does not fully hold counts its missing bytes as zero.
    std::memset(page, 0, sizeof page);
    // A running story can change its dynamic memory, so summing resident_memory instead could fail
    // for an intact file.
    read_page(static_cast<zword>(p), page);
    // Only page 0 contains the 64-byte header, so only there does the sum start late. With a
    // length below 64, from exceeds to, the loop adds nothing and the sum stays 0.
    const std::uint32_t from = p == 0 ? 64 : 0;
    const std::uint32_t to = p == last ? rest : page_size;
    for (std::uint32_t i = from; i < to; ++i) sum = static_cast<zword>(sum + page[i]);
  }
  // Called for a mismatch too, since the routine has to deal with its own branch bytes whichever
  // way the test goes.
  take_branch(sum == story_checksum);
}

// Returns the text instead of printing it, so that apply_option can collect it and
// end_with_information can write it once the display is closed.
std::string information_text(const char* argv0) {
  std::string text;
  text += "\nVELT - an Infocom/Inform Z-code interpreter program \n";
  text += std::string("       ") + product_name + ", built " + build_date + " " + build_time + "\n";
  // A null argv0 is replaced by an empty string, because appending a null pointer to a std::string
  // is undefined.
  if (is_standalone_copy()) text += std::string("       Standalone game: ") + (argv0 != nullptr ? argv0 : "") + "\n";
  text += "---------------------------------------------------------\n";
  text += "Bugs:    Please report a problem as README.md in VELT's sources describes.\n";
  text += std::string("         ") + licence_lines[1] + "; MIT License (velt -z).\n";
  text += "\nInterpreter:\n\n";
  text += "\tThis interpreter plays stories of versions 1 to 5 and 8, alone or in a\n";
  text += "\tBlorb package (without its pictures and sounds), plain or\n";
  text += "\tgzip-compressed, as a Z-Machine Standard " + std::to_string(standard_revision_major) + "." +
          std::to_string(standard_revision_minor) + " interpreter.\n";
  text += "\tIt saves games in the portable Quetzal format, and has transcripts,\n";
  text += "\tcommand recording and replay, auxiliary save files, timed input and\n";
  text += "\tthe extended save and load opcodes.\n";
  text += "\tCharacters: the story's extra characters (the default table or its\n";
  text += "\town Unicode table), print_unicode and font 3 are shown as Unicode in\n";
  text += "\ta UTF-8 terminal and headless, as ASCII equivalents in any other\n";
  text += "\tlocale; typed characters reach the story as ZSCII; transcripts and\n";
  text += "\tcommand files are UTF-8.\n";
  return text;
}

std::string version_line() { return std::string(product_name) + "\n"; }

// Each array entry becomes one line and an empty entry a blank one, so lines can be added to
// licence_lines without touching this loop.
std::string licence_text() {
  std::string text;
  for (const char* line : licence_lines) text += std::string(line) + "\n";
  return text;
}
