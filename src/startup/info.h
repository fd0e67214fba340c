// What the interpreter says about itself: the verify opcode's report and
// checksum, the information text of option -v, the version line and the
// licence notice of option -z.
#pragma once
#include <string>
#include "types.h"

// verify (0OP): prints the interpreter report, then branches when the story
// file's checksum matches the header's.
void z_verify(const zword* op, int count);

// The texts of -v (argument 0 names a standalone copy), --version and -z,
// each ending with a line end.
std::string information_text(const char* argv0);
std::string version_line();
std::string licence_text();
