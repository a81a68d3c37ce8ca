// Packing mapped rows with and without padding.
#include "platform/row_packing.h"

#include <gtest/gtest.h>

namespace kestova::platform {
namespace {

// pitch is the distance in bytes between row starts in the mapped memory, row the bytes each row
// keeps, and rows the row count.
struct PackCase {
  const char* name;
  std::size_t pitch;
  std::size_t row;
  std::size_t rows;
  std::size_t packing_before;  // size of the packing buffer beforehand
};

class PackRows : public ::testing::TestWithParam<PackCase> {};

TEST_P(PackRows, GivesTheRowsWithoutPadding) {
  const PackCase& c = GetParam();
  std::vector<std::uint8_t> mapped(c.pitch * c.rows);
  // Since 31 and 256 share no factor, i*31+7 gives distinct bytes across any 256 in a row, and
  // every case maps at most 128. A row copied from the wrong offset therefore shows up as a
  // mismatch.
  for (std::size_t i = 0; i < mapped.size(); ++i) mapped[i] = static_cast<std::uint8_t>(i * 31 + 7);
  std::vector<std::uint8_t> expected;
  for (std::size_t y = 0; y < c.rows; ++y) {
    // Keeps the first row bytes of each pitch. For "padded" (pitch 24, row 16, 3 rows) that is
    // bytes 0-15, 24-39 and 48-63.
    expected.insert(expected.end(), mapped.begin() + y * c.pitch, mapped.begin() + y * c.pitch + c.row);
  }
  // The 0xEE fill makes stale buffer contents visible if they leak into the result.
  std::vector<std::uint8_t> packing(c.packing_before, 0xEE);
  auto rows = pack_rows(mapped.data(), c.pitch, c.row, c.rows, packing);
  EXPECT_EQ(std::vector<std::uint8_t>(rows.begin(), rows.end()), expected);
  // Without padding, no copy is expected: the result points at the mapped memory and the buffer
  // keeps its size.
  if (c.pitch == c.row) {
    EXPECT_EQ(rows.data(), mapped.data());  // the mapped memory itself
    EXPECT_EQ(packing.size(), c.packing_before);
  } else {
    // "padded_into_larger_buffer" needs only 12*2 = 24 bytes but keeps its 500.
    EXPECT_EQ(packing.size(), std::max(c.packing_before, c.row * c.rows));  // only grows
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PackRows,
                         ::testing::Values(PackCase{"no_padding", 16, 16, 3, 0}, PackCase{"padded", 24, 16, 3, 0},
                                           PackCase{"padded_into_larger_buffer", 64, 12, 2, 500},
                                           PackCase{"one_row", 40, 8, 1, 4}, PackCase{"no_rows", 32, 16, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestova::platform
