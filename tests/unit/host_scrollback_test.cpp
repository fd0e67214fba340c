// The scrollback ring: the last rows kept in order, the oldest giving way,
// rows cut to the width and padded with blanks, styles as drawn.
#include <gtest/gtest.h>

#include <vector>

#include "host/scrollback.h"

namespace {

// A row whose every cell holds the number n as its character.
std::vector<display_cell> numbered(int n, int length) {
  return std::vector<display_cell>(static_cast<std::size_t>(length), display_cell{static_cast<char16_t>(n), 1, 0});
}

TEST(HostScrollback, KeepsTheLastRowsInOrder) {
  for (int kept : {1, 2, scrollback_capacity - 1, scrollback_capacity, scrollback_capacity + 1, 2 * scrollback_capacity + 37}) {
    SCOPED_TRACE(kept);
    scrollback_clear();
    for (int n = 0; n < kept; n++) scrollback_keep(numbered(n, 10).data(), 10, 7);
    int expected = kept < scrollback_capacity ? kept : scrollback_capacity;
    ASSERT_EQ(scrollback_count(), expected);
    for (int index = 0; index < expected; index++) {
      const display_cell* row = scrollback_row(index);
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(row[0].ch, kept - expected + index) << index;
      EXPECT_EQ(row[9].ch, kept - expected + index) << index;
    }
    EXPECT_EQ(scrollback_row(-1), nullptr);
    EXPECT_EQ(scrollback_row(expected), nullptr);
  }
  scrollback_clear();
  EXPECT_EQ(scrollback_count(), 0);
  EXPECT_EQ(scrollback_row(0), nullptr);
}

TEST(HostScrollback, RowsAreCutToTheWidthAndBlankBeyondTheirLength) {
  struct {
    int length;
    int stored;  // the cells that keep the row's character
  } cases[] = {{0, 0}, {1, 1}, {40, 40}, {scrollback_width, scrollback_width}, {scrollback_width + 19, scrollback_width}, {-3, 0}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.length);
    scrollback_clear();
    scrollback_keep(numbered(5, scrollback_width).data(), scrollback_width, 7);  // a full row first, in another slot
    std::vector<display_cell> cells = numbered(9, c.length > 0 ? c.length : 1);
    scrollback_keep(cells.data(), c.length, 7);
    const display_cell* row = scrollback_row(1);
    ASSERT_NE(row, nullptr);
    for (int col = 0; col < scrollback_width; col++) EXPECT_EQ(row[col].ch, col < c.stored ? 9 : 0) << col;
  }
  scrollback_clear();
}

TEST(HostScrollback, OnlyTheDrawnStylesAreKept) {
  struct {
    zbyte style, drawn, kept;
  } cases[] = {{15, 7, 15}, {1, 7, 1}, {6, 7, 6}, {8, 7, 8}, {7, 0, 0}, {15, 0, 8}, {7, 2, 2}};
  for (auto& c : cases) {
    scrollback_clear();
    display_cell cell = {'x', 4, c.style};
    scrollback_keep(&cell, 1, c.drawn);
    EXPECT_EQ(scrollback_row(0)[0].style, c.kept) << int(c.style) << " " << int(c.drawn);
    EXPECT_EQ(scrollback_row(0)[0].colour, 4);
  }
  scrollback_clear();
}

}  // namespace
