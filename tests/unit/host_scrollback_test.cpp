// The scrollback ring: the last rows kept in order, the oldest giving way,
// rows cut to the width and padded with blanks.
#include <gtest/gtest.h>

#include <vector>

#include "host/scrollback.h"

namespace {

// A row whose every cell holds the number n as its character, in ink 2 on
// paper 3, bold.
std::vector<drawn_cell> numbered(int n, int length) {
  return std::vector<drawn_cell>(static_cast<std::size_t>(length), drawn_cell{static_cast<char16_t>(n), 2, 3, 2});
}

TEST(HostScrollback, KeepsTheLastRowsInOrder) {
  for (int kept : {1, 2, scrollback_capacity - 1, scrollback_capacity, scrollback_capacity + 1, 2 * scrollback_capacity + 37}) {
    SCOPED_TRACE(kept);
    scrollback_clear();
    for (int n = 0; n < kept; n++) scrollback_keep(numbered(n, 10).data(), 10);
    int expected = kept < scrollback_capacity ? kept : scrollback_capacity;
    ASSERT_EQ(scrollback_count(), expected);
    for (int index = 0; index < expected; index++) {
      const drawn_cell* row = scrollback_row(index);
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(row[0].ch, kept - expected + index) << index;
      EXPECT_EQ(row[9].ch, kept - expected + index) << index;
      EXPECT_EQ(row[9].ink, 2);
      EXPECT_EQ(row[9].paper, 3);
      EXPECT_EQ(row[9].style, 2);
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
    scrollback_keep(numbered(5, scrollback_width).data(), scrollback_width);  // a full row first, in another slot
    std::vector<drawn_cell> cells = numbered(9, c.length > 0 ? c.length : 1);
    scrollback_keep(cells.data(), c.length);
    const drawn_cell* row = scrollback_row(1);
    ASSERT_NE(row, nullptr);
    for (int col = 0; col < scrollback_width; col++) {
      EXPECT_EQ(row[col].ch, col < c.stored ? 9 : 0) << col;
      EXPECT_EQ(row[col].ink, col < c.stored ? 2 : 0) << col;
    }
  }
  scrollback_clear();
}

}  // namespace
