// The scrollback ring.
#include "host/scrollback.h"

#include <cstring>

namespace {

drawn_cell rows[scrollback_capacity][scrollback_width];
int oldest = 0;  // the slot of row 0
int count = 0;

}  // namespace

void scrollback_keep(const drawn_cell* cells, int length) {
  // Worked out before count or oldest moves: in a full ring it is the oldest row's slot, so with
  // oldest 0 and count 1000 the new row overwrites slot 0 and oldest becomes 1.
  int slot = (oldest + count) % scrollback_capacity;
  if (count < scrollback_capacity)
    count++;
  else
    oldest = (oldest + 1) % scrollback_capacity;
  drawn_cell* row = rows[slot];
  if (length < 0) length = 0;
  if (length > scrollback_width) length = scrollback_width;
  std::memcpy(row, cells, static_cast<std::size_t>(length) * sizeof(drawn_cell));
  // A reused slot may still hold a longer row's cells.
  std::memset(row + length, 0, static_cast<std::size_t>(scrollback_width - length) * sizeof(drawn_cell));
}

int scrollback_count() { return count; }

const drawn_cell* scrollback_row(int index) {
  if (index < 0 || index >= count) return nullptr;
  return rows[(oldest + index) % scrollback_capacity];
}

// The cells stay in place; scrollback_row's check against count keeps them out of reach.
void scrollback_clear() { oldest = count = 0; }
