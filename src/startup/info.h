// What the interpreter says about itself: the verify opcode's report and
// checksum, the information text of option -v, the version line and the
// licence notice of option -z.
#pragma once
#include <string>
#include "types.h"

inline constexpr char product_name[] = "VELT V2.12";
// The revision of the Z-Machine Standard that this build follows, as the
// header's bytes 50 and 51 report it.
inline constexpr zbyte standard_revision_major = 1;
inline constexpr zbyte standard_revision_minor = 0;

// The machine the interpreter runs on; the screen set-up sets it to 14.
extern zbyte platform_code;

// verify (0OP): prints the interpreter report, then branches when the story
// file's checksum matches the header's.
void z_verify(const zword* op, int count);

// The texts of -v (argument 0 names a standalone copy), --version and -z,
// each ending with a line end.
std::string information_text(const char* argv0);
std::string version_line();
std::string licence_text();
