// The scrollback ring.
#include "host/scrollback.h"

#include <cstring>

namespace {

display_cell rows[scrollback_capacity][scrollback_width];
int oldest = 0;  // the slot of row 0
int count = 0;

}  // namespace

void scrollback_keep(const display_cell* cells, int length, zbyte drawn_styles) {
  int slot = (oldest + count) % scrollback_capacity;
  if (count < scrollback_capacity)
    count++;
  else
    oldest = (oldest + 1) % scrollback_capacity;
  display_cell* row = rows[slot];
  if (length < 0) length = 0;
  if (length > scrollback_width) length = scrollback_width;
  std::memcpy(row, cells, static_cast<std::size_t>(length) * sizeof(display_cell));
  // Reverse, bold and italic that are shown as colours are not kept.
  if ((drawn_styles & 7) != 7)
    for (int col = 0; col < length; col++) row[col].style &= static_cast<zbyte>(drawn_styles | ~7);
  std::memset(row + length, 0, static_cast<std::size_t>(scrollback_width - length) * sizeof(display_cell));
}

int scrollback_count() { return count; }

const display_cell* scrollback_row(int index) {
  if (index < 0 || index >= count) return nullptr;
  return rows[(oldest + index) % scrollback_capacity];
}

void scrollback_clear() { oldest = count = 0; }
