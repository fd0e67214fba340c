// The scrollback: the last rows that scrolled off the top of the lower
// window, as they were drawn, for the terminal to page back through. A
// fixed ring: nothing is allocated as rows come and go.
#pragma once
#include "host/host.h"

inline constexpr int scrollback_capacity = 1000;  // rows kept; the oldest gives way
inline constexpr int scrollback_width = 80;       // the widest story screen

// Keeps a row: the cells of its columns 1..count (more than the width are
// cut); its other columns are blank (character 0).
void scrollback_keep(const drawn_cell* cells, int count);
// The rows kept, at most scrollback_capacity.
int scrollback_count();
// Row index (0 the oldest), scrollback_width cells for columns 1 onwards;
// nullptr outside 0..scrollback_count() - 1.
const drawn_cell* scrollback_row(int index);
// Forgets every row.
void scrollback_clear();
