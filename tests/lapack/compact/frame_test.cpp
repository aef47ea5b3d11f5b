#include "lapack/compact/frame.h"
#include "tests/lapack/compact/batch.h"

namespace qel::test::compact {
namespace {

using lapack::compact::ceil_to_double, lapack::compact::ceil_to_float;

TEST(compact_frame, converts_a_workspace_size_to_a_real_not_below_it) {
  const std::int64_t p24 = std::int64_t(1) << 24, p53 = std::int64_t(1) << 53;
  for (const auto& [x, expected] : {std::pair<std::int64_t, double>{0, 0},
                                    {-3, -3},
                                    {p24, double(p24)},
                                    {p24 + 1, double(p24 + 2)},
                                    {2 * p24 + 1, double(2 * p24 + 8)},
                                    {4 * p24 + 2, double(4 * p24 + 16)},
                                    {2 * p24 + 3, double(2 * p24 + 4)}})
    EXPECT_EQ(double(ceil_to_float(x)), expected) << x;
  EXPECT_EQ(ceil_to_double(p53 + 1), double(p53 + 2));
  EXPECT_EQ(ceil_to_double(2 * p53 + 1), double(2 * p53 + 8));
  EXPECT_EQ(ceil_to_double(p53 - 1), double(p53 - 1));
  // Past the largest real below 2^63 the nearest real stands.
  EXPECT_EQ(ceil_to_double(std::numeric_limits<std::int64_t>::max()), 0x1p63);
}

TEST(compact_frame, maps_the_processor_to_its_format_and_widths) {
  for (const auto& [path, format] : {std::pair<std::int32_t, std::int32_t>{3, 181},
                                     {4, 182},
                                     {5, 182},
                                     {6, 183},
                                     {7, 183},
                                     {8, 181},
                                     {-1, 181}}) {
    const processor_path processor(path);
    EXPECT_EQ(lapack::compact::native_compact_format(), format) << path;
  }
  EXPECT_EQ(lapack::compact::pack_width<float>(181), 4);
  EXPECT_EQ(lapack::compact::pack_width<float>(183), 16);
  EXPECT_EQ(lapack::compact::pack_width<double>(182), 4);
  EXPECT_EQ(lapack::compact::pack_width<double>(184), -1);
  EXPECT_EQ(lapack::compact::pack_width<double>(0), -1);
}

}  // namespace
}  // namespace qel::test::compact
