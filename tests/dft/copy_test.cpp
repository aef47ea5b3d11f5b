/*
 * Compares the strided copy and scaling routines bit for bit with plain element loops. Targets
 * start out full of sentinels, so an element written out of place shows as well as a wrong value.
 * What was scattered from packed rows is gathered back into a second set of rows, which must equal
 * the first.
 */
#include "dft/compute/copy.h"

#include "qel/dft.h"
#include "tests/support/check.h"

namespace qel::test {
namespace {

template <class T>
class dft_copies : public testing::Test {};
TYPED_TEST_SUITE(dft_copies, element_types);

TYPED_TEST(dft_copies, scatter_and_gather_follow_the_element_loop) {
  using T = TypeParam;
  constexpr auto scatter =
      by_type<T>(scatter_strided<float>, scatter_strided<double>, qel_dft_avx512_kor_scatter_c_c,
                 qel_dft_avx512_kor_scatter_z_z);
  // The counts of a batch's blocks have transposing copies of their own.
  for (const index length : {1, 3, 5, 16, 37})
    for (const index count : {1, 2, 3, 4, 8, 16, 19})
      for (const auto& [stride, distance] :
           {std::pair<index, index>{1, length + 2}, {count + 1, 1}, {2, 2 * length}}) {
        // The size is the index of the last element plus one: length 3, count 2, stride 3 and
        // distance 1 give 2 * 3 + 1 + 1 = 8. Rows keep one sentinel between them, none after the
        // last.
        const index pitch = length + 1, size = (length - 1) * stride + (count - 1) * distance + 1;
        guarded_array<T> rows(count * pitch - 1, sentinel<T>), back = rows;
        guarded_array<T> data(size, sentinel<T>), expected = data;
        for (index v = 0; v < count; ++v)
          for (index i = 0; i < length; ++i)
            expected[v * distance + i * stride] = rows[v * pitch + i] = make<T>(v * 100 + i, -i);
        // Length zero must return before it touches the null target.
        scatter(0, count, rows.data(), pitch, nullptr, stride, distance);
        scatter(length, count, rows.data(), pitch, data.data(), stride, distance);
        gather_strided(length, count, back.data(), pitch, data.data(), stride, distance);
        ASSERT_TRUE(same_bits(data, expected));
        ASSERT_TRUE(same_bits(back, rows));
      }
}

TYPED_TEST(dft_copies, increments_walk_from_the_given_address) {
  using T = TypeParam;
  constexpr auto copy = by_type<T>(qel_dft_avx512_kor_dft_scopy, qel_dft_avx512_kor_dft_dcopy,
                                   qel_dft_avx512_kor_dft_ccopy, qel_dft_avx512_kor_dft_zcopy);
  // Walks start in the middle so that steps of -2 stay inside: 42 - 20 * 2 = 2.
  const index n = 21, middle = 2 * n;
  const auto x = random_source().uniforms<T>(2 * middle);
  for (const index incx : {1, -2, 0})
    for (const index incy : {1, 2, -1, 0}) {
      guarded_array<T> y(2 * middle, sentinel<T>), expected = y;
      // With a zero increment on either side nothing may be copied.
      for (index i = 0; i < n && incx * incy != 0; ++i)
        expected[middle + i * incy] = x[middle + i * incx];
      copy(&n, &x[middle], &incx, &y[middle], &incy);
      EXPECT_TRUE(same_bits(y, expected));
    }
}

TEST(dft_scalings, take_any_increment) {
  const index three = 3, down = -2, none = 0;
  const float half = 0.5f;
  const double twice = 2;
  std::vector<cfloat> x(5, {2, 4});
  // Starting at x[4], the step of -2 scales elements 4, 2 and 0.
  qel_dft_avx512_kor_dft_csscal(&three, &half, &x[4], &down);
  EXPECT_TRUE(same_bits(x, std::vector<cfloat>{{1, 2}, {2, 4}, {1, 2}, {2, 4}, {1, 2}}));
  cdouble z{1, -1};
  // A zero increment scales the same element three times, by 2 * 2 * 2 = 8.
  qel_dft_avx512_kor_dft_zdscal(&three, &twice, &z, &none);
  EXPECT_TRUE(same_bits(z, cdouble{8, -8}));
}

}  // namespace
}  // namespace qel::test
