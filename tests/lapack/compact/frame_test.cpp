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

TEST(compact_frame, answers_and_counts_where_the_products_leave_an_index) {
  constexpr std::int64_t big = std::numeric_limits<std::int64_t>::max();
  const std::int32_t layout = 102, whole = 183, narrow = 181, unknown = 0;
  const std::int64_t query = -1, ldap = 1, one = 1;
  struct case_type {
    std::int64_t n;
    const std::int32_t* format;
    double size;
  };
  // n groups of 2P reals (z: P = 8 for 183, 2 for 181) or P reals (s: P = 16, 4), and -2n for z
  // in an unknown format: products past an index give their nearest real.
  for (const case_type& c :
       {case_type{std::int64_t(1) << 62, &whole, 0x1p66},
        case_type{std::int64_t(1) << 61, &narrow, 0x1p63}, case_type{big, &unknown, -0x1p64}}) {
    double zwork = 7;
    float swork = 7;
    std::int64_t info = 5;
    double za = 0, ztau = 0;
    qel_lapack_ps_avx512_kor_zgetrinp_compact_ps(&layout, &c.n, &za, &ldap, &zwork, &query, &info,
                                                 c.format, &one);
    EXPECT_EQ(zwork, c.size) << c.n;
    qel_lapack_ps_avx512_kor_zgeqrf_compact_ps(&layout, &one, &c.n, &za, &ldap, &ztau, &zwork,
                                               &query, &info, c.format, &one);
    EXPECT_EQ(zwork, c.size) << c.n;
    float sa = 0;
    qel_lapack_ps_avx512_kor_sgetrinp_compact_ps(&layout, &c.n, &sa, &ldap, &swork, &query, &info,
                                                 c.format, &one);
    // s answers n P: the same products, but for the unknown format's -n, which fits.
    if (c.format != &unknown) {
      EXPECT_EQ(double(swork), c.size) << c.n;
    }
  }
  // As many matrices as an index holds, of order 0: no pack is touched, and the count of packs
  // does not overflow on the way.
  float pack = 3;
  std::int64_t info = 5;
  const std::int64_t zero = 0, many = big;
  qel_lapack_ps_avx512_kor_sgetrfnp_compact_ps(&layout, &zero, &zero, &pack, &ldap, &info, &whole,
                                               &many);
  EXPECT_EQ(info, 0);
  EXPECT_EQ(pack, 3);
  EXPECT_EQ(lapack::compact::pack_count(big, 16), (big >> 4) + 1);
  EXPECT_EQ(lapack::compact::pack_count(-5, 4), 0);
}

}  // namespace
}  // namespace qel::test::compact
