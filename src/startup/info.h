// What the interpreter says about itself: the verify opcode's report and
// checksum, and the licence notice of option -z.
#pragma once
#include "types.h"

// verify (0OP): prints the interpreter report, then branches when the story
// file's checksum matches the header's.
void z_verify(const zword* op, int count);

// Shows the licence notice in the console window.
void show_licence();
