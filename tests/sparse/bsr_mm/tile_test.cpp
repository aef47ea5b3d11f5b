#include <random>

#include "qel/sparse/bsr_mm.h"
#include "support/range.h"
#include "tests/sparse/forms.h"
#include "tests/support/complex_model.h"

namespace qel::test {
namespace {

template <class T, class I>
struct bsr_mm_kernel;
#define QEL_BSR_MM_KERNEL(p, T, w, I)                                      \
  template <>                                                              \
  struct bsr_mm_kernel<T, I> {                                             \
    static constexpr auto call = QEL_SPARSE_NAME(p##_bsr_ng_n_mm_rows, w); \
  }
QEL_SPARSE_FORMS(QEL_BSR_MM_KERNEL, ;)

/// How the blocks and the dense matrices are stored, as the kernels take the flags.
struct layouts {
  index blocks, dense;
};
const layouts all_layouts[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, -1}, {-1, 2}};

/// Six block rows over four block columns, with unsorted and repeated block columns and an empty
/// block row; blocks and B held in the wide type, the blocks by rows.
struct bsr_problem {
  static constexpr index block_rows = 6, block_columns = 4;
  index size;
  std::vector<index> pointers{0}, columns;
  std::vector<wide> values;

  bsr_problem(index size, const std::function<wide()>& value) : size(size) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> count(0, 3), column(0, block_columns - 1);
    for (index i = 0; i < block_rows; ++i) {
      const index n = i == 2 ? 0 : i == 4 ? 3 : count(random);
      for (index k = 0; k < n; ++k) {
        columns.push_back(i == 4 && k == 1 ? columns.back() : column(random));
        for (index e = 0; e < size * size; ++e) values.push_back(value());
      }
      pointers.push_back(index(columns.size()));
    }
  }

  /// beta C + alpha A B over the block rows of `slice`, the rest of C as it is.
  std::vector<wide> expected(range slice, index n, bool by_columns, wide alpha,
                             const std::vector<wide>& b, index ldb, wide beta,
                             const std::vector<wide>& c, index ldc) const {
    const auto at = [&](index r, index j, index ld) {
      return by_columns ? r + j * ld : r * ld + j;
    };
    std::vector<wide> result = c;
    for (index i = slice.begin; i < slice.end; ++i)
      for (index r = 0; r < size; ++r)
        for (index j = 0; j < n; ++j) {
          wide sum = 0;
          for (index k = pointers[i]; k < pointers[i + 1]; ++k)
            for (index l = 0; l < size; ++l)
              sum += values[(k * size + r) * size + l] * b[at(columns[k] * size + l, j, ldb)];
          wide& out = result[at(i * size + r, j, ldc)];
          out = alpha * sum + (beta == wide(0) ? 0 : beta * out);
        }
    return result;
  }

  template <class T, class I>
  std::vector<T> run(range slice, index n, layouts flags, index base, T alpha,
                     const std::vector<wide>& b, index ldb, T beta, const std::vector<wide>& c,
                     index ldc) const {
    std::vector<I> p, q;
    for (index v : pointers) p.push_back(I(v + base));
    for (index v : columns) q.push_back(I(v + base));
    guarded_array<T> stored(index(values.size()));
    const index s = size, s2 = s * s;
    for (index k = 0; k < index(columns.size()); ++k)
      for (index t = 0; t < s2; ++t)
        stored[k * s2 + t] = narrow<T>(values[k * s2 + offset_by_rows(t, s, flags.blocks != 0)]);
    const auto bs = narrow_all<T>(b);
    auto cs = narrow_all<T>(c);
    const int status = bsr_mm_kernel<T, I>::call(I(slice.begin), I(slice.end), I(-7), I(n), I(size),
                                                 I(flags.blocks), p.data(), q.data(), stored.data(),
                                                 passed(alpha), I(flags.dense), bs.data(), I(ldb),
                                                 passed(beta), cs.data(), I(ldc), I(base));
    EXPECT_EQ(status, 0);
    return {cs.begin(), cs.end()};
  }
};

/// B and C for n columns, with spare room in their leading dimensions; C's block rows in `slice`
/// hold drawn values, or poison where they must not be read, and the rest `outside`.
struct dense_pair {
  index ldb, ldc;
  std::vector<wide> b, c;

  dense_pair(index size, index n, bool by_columns, range slice, const std::function<wide()>& value,
             bool unread, wide outside) {
    const index rows_b = bsr_problem::block_columns * size, rows_c = bsr_problem::block_rows * size;
    ldb = by_columns ? rows_b + 1 : n + 2;
    ldc = by_columns ? rows_c + 3 : n + 1;
    b.assign(by_columns ? ldb * n : rows_b * ldb, wide(0));
    c.assign(by_columns ? ldc * n : rows_c * ldc, outside);
    for (index r = 0; r < rows_b; ++r)
      for (index j = 0; j < n; ++j) b[by_columns ? r + j * ldb : r * ldb + j] = value();
    for (index r = slice.begin * size; r < slice.end * size; ++r)
      for (index j = 0; j < n; ++j) {
        const wide x = unread ? wide(NAN, NAN) : value();
        c[by_columns ? r + j * ldc : r * ldc + j] = x;
      }
  }
};

template <class Form>
class BsrTimesDense : public testing::Test {};
TYPED_TEST_SUITE(BsrTimesDense, all_forms);

/// Small integers: every order and both paths are exact.
std::function<wide()> small_integers(bool complex, unsigned seed) {
  auto random = std::make_shared<std::mt19937>(seed);
  return [=] {
    std::uniform_int_distribution<int> small(-3, 3);
    const int re = small(*random);
    return wide(re, complex ? small(*random) : 0);
  };
}

// Every layout pair, block size and column count gives the dense product on a middle slice and
// leaves the other rows alone; a beta of zero never reads C, on the tile path and the direct path.
TYPED_TEST(BsrTimesDense, MatchesTheDenseProduct) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  constexpr bool complex = is_complex<T>;
  const range slice{1, 5};
  for (index size : {1, 2, 3, 4, 5, 7, 8, 17}) {
    const bsr_problem a(size, small_integers(complex, unsigned(size)));
    for (const layouts flags : all_layouts)
      for (index n : {1, 2, 3, 4, 5, 9, 17, 70})
        for (wide beta : {wide(-1, complex ? 2 : 0), wide(0), wide(-0.0L)}) {
          const index base = n % 2;
          SCOPED_TRACE(testing::Message() << "size " << size << ", flags " << flags.blocks << " "
                                          << flags.dense << ", " << n << " columns, beta " << beta);
          const bool zero = beta == wide(0);
          const dense_pair d(size, n, flags.dense != 0, slice, small_integers(complex, 3), zero,
                             widen(sentinel<T>));
          const wide alpha(2, complex ? -1 : 0);
          const auto expected =
              a.expected(slice, n, flags.dense != 0, alpha, d.b, d.ldb, beta, d.c, d.ldc);
          EXPECT_TRUE(same_values(a.run<T, I>(slice, n, flags, base, narrow<T>(alpha), d.b, d.ldb,
                                              narrow<T>(beta), d.c, d.ldc),
                                  expected));
        }
  }
}

// An infinite alpha gives infinities, and a NaN in B gives NaN only in the rows that use it: the
// lanes beyond a block or B's columns must carry neither into a sum. Entries and B are positive;
// complex products meet infinities in both parts, and take only the NaN. Empty block rows hold NaN
// in C, where alpha meets 0 on one road and nothing on another.
TYPED_TEST(BsrTimesDense, InfinitiesAndNaNStayWhereTheEntriesPutThem) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  constexpr bool complex = is_complex<T>;
  const auto positive_integers = [](unsigned seed) {
    const auto draw = small_integers(complex, seed);
    return [=] { return positive(draw()); };
  };
  const range all{0, bsr_problem::block_rows};
  for (index size : {1, 2, 3, 4, 5, 7, 8, 17}) {
    const bsr_problem a(size, positive_integers(unsigned(size)));
    for (const layouts flags : all_layouts)
      for (index n : {1, 3, 9, 17}) {
        SCOPED_TRACE(testing::Message() << "size " << size << ", flags " << flags.blocks << " "
                                        << flags.dense << ", " << n << " columns");
        const bool by_columns = flags.dense != 0;
        dense_pair d(size, n, by_columns, all, positive_integers(3), false, 0);
        for (index i = 0; i < bsr_problem::block_rows; ++i)
          for (index r = i * size; r < (i + 1) * size && a.pointers[i] == a.pointers[i + 1]; ++r)
            for (index j = 0; j < n; ++j) d.c[by_columns ? r + j * d.ldc : r * d.ldc + j] = NAN;
        const wide beta(-1, complex ? 2 : 0);
        const auto check = [&](wide alpha, const std::vector<wide>& b) {
          const auto expected =
              as_given(complex, a.expected(all, n, by_columns, alpha, b, d.ldb, beta, d.c, d.ldc));
          EXPECT_TRUE(same_values(a.run<T, I>(all, n, flags, n % 2, narrow<T>(alpha), b, d.ldb,
                                              narrow<T>(beta), d.c, d.ldc),
                                  expected));
        };
        if (!complex) check(std::numeric_limits<long double>::infinity() * (n % 2 ? -1 : 1), d.b);
        std::vector<wide> b = d.b;
        b[by_columns ? size : size * d.ldb] = NAN;  // Row size, column 0: block column 1.
        check(wide(2, complex ? -1 : 0), b);
      }
  }
}

// Nothing is written for an empty slice or no columns; the tile is still asked for and released,
// and the direct path asks for none.
TYPED_TEST(BsrTimesDense, WritesNothingForAnEmptySliceOrNoColumns) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  const bsr_problem a(3, small_integers(false, 1));
  for (const layouts flags : all_layouts)
    for (const auto& [slice, n] :
         {std::pair{range{3, 3}, index{4}}, {range{4, 2}, 4}, {range{0, 6}, 0}}) {
      const dense_pair d(3, 4, flags.dense != 0, {0, 0}, small_integers(false, 2), false,
                         widen(sentinel<T>));
      const auto requests = core::allocation_requests(), live = core::live_blocks();
      const auto c = a.run<T, I>(slice, n, flags, 0, one<T>, d.b, d.ldb, T{}, d.c, d.ldc);
      const bool direct = !is_complex<T> && flags.blocks == 1 && flags.dense == 1;
      EXPECT_EQ(core::allocation_requests() - requests, direct ? 0 : 1);
      EXPECT_EQ(core::live_blocks(), live);
      EXPECT_TRUE(same_bits(c, narrow_all<T>(d.c)));
    }
}

// With the tile refused, C is scaled first and the blocks add straight into it: exact data gives
// the same bits, beta zero still reads nothing of C, and nothing leaks.
TYPED_TEST(BsrTimesDense, RunsInPlaceWithoutATile) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  constexpr bool complex = is_complex<T>;
  const range slice{1, 5};
  for (index size : {2, 3, 5, 6})
    for (const layouts flags : {layouts{0, 0}, {0, 1}, {1, 0}, {2, 2}})
      for (wide beta : {wide(3, complex ? -1 : 0), wide(0)}) {
        SCOPED_TRACE(testing::Message() << "size " << size << ", flags " << flags.blocks << " "
                                        << flags.dense << ", beta " << beta);
        const bsr_problem a(size, small_integers(complex, 5));
        const bool zero = beta == wide(0);
        const dense_pair d(size, 6, flags.dense != 0, slice, small_integers(complex, 6), zero,
                           widen(sentinel<T>));
        const wide alpha(-2, complex ? 1 : 0);
        const auto expected = narrow_all<T>(
            a.expected(slice, 6, flags.dense != 0, alpha, d.b, d.ldb, beta, d.c, d.ldc));
        const int refused = refuse_each_allocation([&] {
          const auto c = a.run<T, I>(slice, 6, flags, 1, narrow<T>(alpha), d.b, d.ldb,
                                     narrow<T>(beta), d.c, d.ldc);
          EXPECT_TRUE(same_bits(c, expected)) << (refusal_met() ? "in place" : "with a tile");
        });
        EXPECT_EQ(refused, 1);
      }
}

// Alpha enters after the row sums of sizes 2 and 3, which overflow first, and before the products
// of the other sizes, which do not; the real direct path sums every block row before alpha.
TYPED_TEST(BsrTimesDense, AppliesAlphaWhereTheSizeSays) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  using R = real_t<T>;
  const R big = std::numeric_limits<R>::max() / 2, tiny = R(1) / 64;
  for (index size : {1, 2, 3, 4, 5})
    for (const layouts flags : {layouts{0, 0}, {0, 1}, {1, 0}, {1, 1}}) {
      const auto value = [&] { return wide(big); };
      bsr_problem a(size, value);
      const dense_pair d(
          size, 3, flags.dense != 0, {0, 6}, [] { return wide(4); }, false, 0);
      const auto c = a.run<T, I>({0, 6}, 3, flags, 0, make<T>(tiny), d.b, d.ldb, T{}, d.c, d.ldc);
      const bool direct = !is_complex<T> && flags.blocks == 1 && flags.dense == 1;
      const bool overflows = size == 2 || size == 3 || direct;
      for (index i = 0; i < 6; ++i) {
        if (a.pointers[i + 1] == a.pointers[i]) continue;
        const index first = flags.dense != 0 ? i * size : i * size * d.ldc;
        EXPECT_EQ(std::isinf(widen(c[first]).real()), overflows)
            << "size " << size << ", flags " << flags.blocks << " " << flags.dense << ", row " << i;
      }
    }
}

template <class Form>
class BsrTimesDenseReal : public testing::Test {};
TYPED_TEST_SUITE(BsrTimesDenseReal, real_forms);

// With h at half the precision, (1 + h)^2 - 1 keeps its h^2 only when the product is fused into
// the -1. The direct path sums a block of 2 from its last column down, so it keeps h^2 where the
// tile's row sum, from the first column up, loses it. A block of 1 on the direct path scales C by
// beta first, losing the h^2 of beta C, which the tile's merge keeps.
TYPED_TEST(BsrTimesDenseReal, RoundsInTheOrderOfThePath) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  const T h = std::ldexp(T(1), -(std::numeric_limits<T>::digits / 2 + 1));
  const T fused = 2 * h + h * h, rounded = 2 * h;
  const std::vector<I> pointers{0, 1}, columns{0};
  for (const layouts flags : {layouts{1, 1}, {2, 2}}) {
    const bool direct = flags.blocks == 1;
    SCOPED_TRACE(direct ? "direct" : "tile");
    // Row 0 of a block of 2 by columns is (1 + h, -1); B by columns is (1 + h, 1).
    const std::vector<T> pair{T(1) + h, T(0), T(-1), T(0)}, b2{T(1) + h, T(1)};
    std::vector<T> c2{poison<T>, poison<T>};
    bsr_mm_kernel<T, I>::call(0, 1, 0, 1, 2, I(flags.blocks), pointers.data(), columns.data(),
                              pair.data(), T(1), I(flags.dense), b2.data(), 2, T(0), c2.data(), 2,
                              0);
    EXPECT_EQ(c2[0], direct ? fused : rounded);
    // C := (1 + h) (1 + h) - 1 for a block of 1.
    const std::vector<T> single{T(-1)}, b1{T(1)};
    std::vector<T> c1{T(1) + h};
    bsr_mm_kernel<T, I>::call(0, 1, 0, 1, 1, I(flags.blocks), pointers.data(), columns.data(),
                              single.data(), T(1), I(flags.dense), b1.data(), 1, T(1) + h,
                              c1.data(), 1, 0);
    EXPECT_EQ(c1[0], direct ? rounded : fused);
  }
}

// With dense matrices by columns and no row sums, each element of the tile takes its products one
// fused step at a time, block by block and down the block's columns, alpha B rounded first; the
// merge then fuses beta C. Random data, so any other order shows in the bits.
TYPED_TEST(BsrTimesDenseReal, FusesTheEntriesInOrderDownTheColumns) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  random_source random(5);
  // Block row 1 has three blocks, in block columns 2, 0 and 2 again; block row 0 has one.
  const std::vector<I> pointers{0, 1, 4}, columns{1, 2, 0, 2};
  const index n = 11;
  for (index size : {1, 4, 5, 8, 9})
    for (index blocks : {0, 2}) {
      SCOPED_TRACE(testing::Message() << "size " << size << ", blocks " << blocks);
      const index rows = 3 * size, s2 = size * size;
      const auto values = random.uniforms<T>(4 * s2), b = random.uniforms<T>(rows * n),
                 old = random.uniforms<T>(2 * size * n);
      const T alpha = random.uniform<T>(), beta = random.uniform<T>();
      const auto a = [&](index k, index r, index l) {
        return values[k * s2 + (blocks != 0 ? r + l * size : r * size + l)];
      };
      std::vector<T> c(old.begin(), old.end()), expected = c;
      for (index i = 0; i < 2; ++i)
        for (index j = 0; j < n; ++j)
          for (index r = 0; r < size; ++r) {
            T sum = 0;
            for (index k = index(pointers[i]); k < index(pointers[i + 1]); ++k)
              for (index l = 0; l < size; ++l)
                sum = std::fma(alpha * b[index(columns[k]) * size + l + j * rows], a(k, r, l), sum);
            T& out = expected[i * size + r + j * 2 * size];
            out = std::fma(beta, out, sum);
          }
      bsr_mm_kernel<T, I>::call(0, 2, 0, I(n), I(size), I(blocks), pointers.data(), columns.data(),
                                values.data(), alpha, 1, b.data(), I(rows), beta, c.data(),
                                I(2 * size), 0);
      EXPECT_TRUE(same_bits(c, expected));
    }
}

template <class T>
class BsrTimesDenseComplex : public testing::Test {};
TYPED_TEST_SUITE(BsrTimesDenseComplex, complex_types);

// C leads its product with beta, in the merge and in place.
TYPED_TEST(BsrTimesDenseComplex, LeadsTheProductWithBetaByC) {
  using T = TypeParam;
  random_source random(2);
  const T old = random.uniform<T>();
  T beta = random.uniform<T>();
  while (mul(old, beta) == mul(beta, old)) beta = random.uniform<T>();
  const std::vector<index> pointers{0, 1}, columns{0};
  const std::vector<T> block{T{}}, b{one<T>};
  for (index flags : {0, 1})
    refuse_each_allocation([&] {
      std::vector<T> c{old};
      bsr_mm_kernel<T, index>::call(0, 1, 0, 1, 1, flags, pointers.data(), columns.data(),
                                    block.data(), passed(one<T>), flags, b.data(), 1, passed(beta),
                                    c.data(), 1, 0);
      EXPECT_TRUE(same_bits(c[0], led_product(old, beta)))
          << flags << (refusal_met() ? " in place" : "");
    });
}

// Both widths share one body: the same bits on data whose sums do round.
TYPED_TEST(BsrTimesDense, WidthsGiveTheSameBits) {
  using T = typename TypeParam::element;
  random_source random(8);
  const auto value = [&] { return widen(random.uniform<T>()); };
  for (index size : {2, 3, 4, 5, 9})
    for (const layouts flags : all_layouts) {
      const bsr_problem a(size, value);
      const dense_pair d(size, 7, flags.dense != 0, {0, 6}, value, false, 0);
      const T alpha = random.uniform<T>(), beta = random.uniform<T>();
      EXPECT_TRUE(same_bits(
          a.run<T, std::int32_t>({0, 6}, 7, flags, 1, alpha, d.b, d.ldb, beta, d.c, d.ldc),
          a.run<T, std::int64_t>({0, 6}, 7, flags, 1, alpha, d.b, d.ldb, beta, d.c, d.ldc)))
          << "size " << size << ", flags " << flags.blocks << " " << flags.dense;
    }
}

}  // namespace
}  // namespace qel::test
