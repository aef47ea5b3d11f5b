/*
 * Checks the small helpers that clear, negate, test, copy and sort values, and the pair that
 * allocates and releases memory. The tests work on arrays filled with a marker or NaN, so that a
 * write outside the range, or a read of something that should be ignored, changes the comparison.
 * The allocation test stands outside the fixture and covers both integer interfaces.
 */
#include "qel/spblas/utilities.h"

#include "tests/spblas/convert/forms.h"

namespace qel::test::forms {
namespace {

const wide nan = std::numeric_limits<float>::quiet_NaN();

class Utilities : public each_form {
 protected:
  QEL_TEST_ROUTINE(, zeros)
  QEL_TEST_ROUTINE(, ones)
  QEL_TEST_ROUTINE(, neones)
  QEL_TEST_ROUTINE(, zerocheck)
  QEL_TEST_ROUTINE(, matcopy)
  QEL_TEST_ROUTINE(, sortrow)
};
QEL_TEST_EACH_FORM(Utilities);

TEST_P(Utilities, ZerosClearsExactlyItsCount) {
  // fill_n does nothing for a count of zero or less, so -3 expects an untouched array. The last of
  // the 701 elements guards the end of the longest run.
  for (const index n : {-3, 0, 21, 700}) {
    numbers x(701, unset), expected = x;
    std::fill_n(expected.begin(), n, 0);
    zeros(x, n);
    EXPECT_EQ(x, expected);
  }
}

TEST_P(Utilities, Scalars) {
  wide x = number(3, 4);
  neones(x);
  EXPECT_EQ(x, number(-3, -4));
  ones(x);
  EXPECT_EQ(x, wide(1));
  // Negative zero compares equal to zero, while NaN differs from everything and so counts as
  // nonzero.
  for (const wide value : {wide(-0.0), nan, number(0, 2), number(2, 0)}) {
    index nonzero = unset;
    zerocheck(value, nonzero);
    EXPECT_EQ(nonzero, value != wide{});
  }
}

TEST_P(Utilities, MatcopyDoesNotReadWhatItScalesByZero) {
  constexpr index m = 37, n = 2, ldd = 40, lds = 38;
  const numbers src = draw(lds + m);
  for (const wide beta : {number(2, -1), wide(-0.0)}) {
    // With beta zero the target starts as NaN, which would survive a multiplication by zero.
    // Adding the -0.0 itself leaves each source value as it is, the sign of a zero included.
    numbers dst = beta == wide{} ? numbers(ldd + m, nan) : draw(ldd + m), expected = dst;
    for (index j = 0; j < n; ++j)
      for (index i = 0; i < m; ++i)
        expected[i + j * ldd] =
            src[i + j * lds] + (beta == wide{} ? beta : beta * dst[i + j * ldd]);
    matcopy(m, n, dst, ldd, src, lds, beta);
    EXPECT_TRUE(same_values(dst, expected));
  }
}

TEST_P(Utilities, SortrowIsStableAndFindsTheBaseFromAnyRow) {
  const sparse a{{1, 2, 3, 4, 5, 6, 7, 8}, {9, 1, 3, 1, 3, 2, 5, 4}, {1, 3, 7, 9}};
  const sparse expected{{1, 2, 4, 6, 3, 5, 7, 8}, {9, 1, 1, 2, 3, 3, 5, 4}, a.pointers};
  for (const index shift : {0, -1}) {
    sparse x = rebased(a, shift);
    // Sorts row 2 alone: columns 3, 1, 3, 2 become 1, 2, 3, 3, with values 3 and 5 still in that
    // order. Rows 1 and 3 stay unsorted, and the base has to come from the first pointer, not from
    // row 2's.
    sortrow(2, 2, x.pointers, x.columns, x.values);
    EXPECT_EQ(x, rebased(expected, shift));
  }
  // The range 2 to 1 is empty, so the null arrays must not be touched.
  sortrow(2, 1, nullptr, nullptr, nullptr);

  const sparse long_rows = draw(30, 100, 400, order::any_with_repeats);
  sparse x = long_rows;
  sortrow(1, 30, x.pointers, x.columns, x.values);
  EXPECT_EQ(x, sorted(long_rows));
}

TEST(SparseMemory, IsAlignedAndNeverEmpty) {
  for (const auto& [allocate, release] :
       {std::pair{&qel_spblas_avx512_kor_spmalloc, &qel_spblas_avx512_kor_spfree},
        {&qel_spblas_lp64_avx512_kor_spmalloc, &qel_spblas_lp64_avx512_kor_spfree}})
    for (const std::uint64_t bytes : {0, 100})
      refuse_each_allocation([&, allocate = allocate, release = release] {
        void* const block = allocate(&bytes);
        EXPECT_EQ(block == nullptr, bytes == 0 || refusal_met());
        // A null block passes this as well, since its address is 0.
        EXPECT_EQ(std::uintptr_t(block) % 128, 0u);
        release(&block);
      });
}

}  // namespace
}  // namespace qel::test::forms
