// Scalar models of the orders of arithmetic that are fixed to the bit.
#include "blas/kernels/pack.h"
#include "tests/blas/level3/matrices.h"

namespace qel::test {
namespace {

/// One fused chain for real factors; for complex ones a chain for each part of y, joined at the
/// end.
template <class T>
struct chain {
  // For complex types total() rounds once more, when the chain for the imaginary part of y joins
  // the other one.
  T by_re{}, by_im{};

  static T step(T x, real_t<T> y, T sum) {
    return make<T>(fma(real_part(x), y, real_part(sum)), fma(imag_part(x), y, imag_part(sum)));
  }
  static T rotated(T x) { return make<T>(-imag_part(x), real_part(x)); }
  /// sum + x y in the way of a substitution.
  static T substituted(T x, T y, T sum) {
    // Unlike add, this folds both parts of a complex product into one running sum, the real part
    // of y first. Two chains joined at the end would round differently.
    sum = step(x, real_part(y), sum);
    return is_complex<T> ? step(rotated(x), imag_part(y), sum) : sum;
  }

  void add(T x, T y) { by_re = step(x, real_part(y), by_re), by_im = step(x, imag_part(y), by_im); }
  T total() const { return is_complex<T> ? by_re + rotated(by_im) : by_re; }
};

template <class T>
class level3_rounding : public testing::Test {};
TYPED_TEST_SUITE(level3_rounding, element_types);

/// A square A and B of one block of depth, seen by lines: a(i, k) is what line i takes from line k.
template <class T>
struct lines_case {
  static constexpr index order = 61;
  std::string letters;
  bool left = letters[0] == 'L', head = left == (letters[1] == 'L');
  guarded_array<T> a = random_source(1).uniforms<T>(order * order);
  guarded_array<T> b = random_source(2).uniforms<T>(order * order);

  T& at(guarded_array<T>& x, index line, index k) const {
    return left ? x[line + k * order] : x[k + line * order];
  }
  /// The factor of the A panel comes first.
  void add(chain<T>& sum, T coefficient, T x) const {
    // The order matters for complex types: chain::add splits its second argument into parts, so
    // swapped factors round differently.
    left ? sum.add(coefficient, x) : sum.add(x, coefficient);
  }
  guarded_array<T> run(decltype(LEVEL3(T, x, trmm)) routine) const {
    guarded_array<T> result = b;
    const char* l = letters.data();
    routine(l, l + 1, l + 2, l + 3, &order, &order, &one<T>, a.data(), &order, result.data(),
            &order);
    return result;
  }
};

TYPED_TEST(level3_rounding, trmm_is_one_chain_for_each_element) {
  using T = TypeParam;
  for (const std::string& letters : combinations({"LR", "UL", "N", "N"})) {
    lines_case<T> c{letters};
    guarded_array<T> model = c.b;
    for (index j = 0; j < c.order; ++j) {
      for (index i = 0; i < c.order; ++i) {
        chain<T> sum;
        // k rises even for an upper triangle, as another order would round differently. The model
        // is a separate array, so b stays unmultiplied.
        for (index k = c.head ? 0 : i; k < (c.head ? i + 1 : c.order); ++k)
          c.add(sum, c.at(c.a, i, k), c.at(c.b, k, j));
        c.at(model, i, j) = sum.total();
      }
    }
    EXPECT_TRUE(same_bits(c.run(LEVEL3(T, x, trmm)), model)) << letters;
  }
}

TYPED_TEST(level3_rounding, trsm_adds_the_known_lines_and_substitutes_within_a_tile) {
  using T = TypeParam;
  for (const std::string& letters : combinations({"LR", "UL", "N", "U"})) {
    lines_case<T> c{letters};
    std::vector<range> tile_of;
    // resize appends copies of the tile up to tile.end, so tile_of[i] is the tile that holds line
    // i. This needs tiles in rising order from 0: after {0, 8}, {8, 16} fills entries 8 to 15.
    blas::for_each_micro_panel(c.order, c.left ? blas::tile_rows<T> : blas::tile_columns<T>,
                               [&](range tile) { tile_of.resize(tile.end, tile); });
    guarded_array<T> x = c.b;
    const index step = c.head ? 1 : -1;
    for (index j = 0; j < c.order; ++j) {
      for (index i = c.head ? 0 : c.order - 1; i >= 0 && i < c.order; i += step) {
        const range tile = tile_of[i],
                    known = c.head ? range{0, tile.begin} : range{tile.end, c.order};
        chain<T> sum;
        // The known lines are summed from zero and meet the right-hand side in one addition. A
        // chain started at the right-hand side would round differently.
        for (index k = known.begin; k < known.end; ++k) c.add(sum, -c.at(c.a, i, k), c.at(x, k, j));
        T value = sum.total() + c.at(x, i, j);
        // Within the tile each solved line enters the running value directly, in the order of
        // solving. The unit diagonal leaves no division to model.
        for (index k = c.head ? tile.begin : tile.end - 1; k != i; k += step)
          value = chain<T>::substituted(c.at(x, k, j), -c.at(c.a, i, k), value);
        c.at(x, i, j) = value;
      }
    }
    EXPECT_TRUE(same_bits(c.run(LEVEL3(T, x, trsm)), x)) << letters;
  }
}

TYPED_TEST(level3_rounding, reciprocals_are_accurate_over_the_whole_range) {
  using T = TypeParam;
  random_source random;
  const index n = 1;
  // The powers of two reach 100 in single and 900 in double precision. A squared modulus near
  // 2^200 or 2^1800 is out of range, so a complex reciprocal formed through it without scaling
  // would fail.
  for (const int power : {-100, 0, 100}) {
    for (int trial = 0; trial < 20; ++trial) {
      const T a =
          real_t<T>(std::ldexp(1.0, is_single<T> ? power : 9 * power)) * random.uniform<T>();
      T x = one<T>;
      LEVEL3(T, x, trsm)("L", "U", "N", "N", &n, &n, &one<T>, &a, &n, &x, &n);
      EXPECT_TRUE(within(widen(x) * widen(a), one<T>, 2 * epsilon<T>));
    }
  }
}

TEST(small_trmm, longest_lines_follow_their_formulas) {
  const index order = 10, n = 1, none = 0;
  const double alpha = 1;
  for (int seed = 1; seed <= 20; ++seed) {
    const guarded_array<double> a = random_source(seed).uniforms<double>(order * order);
    const guarded_array<double> b = random_source(seed + 100).uniforms<double>(order);
    // Row 9 takes from all ten rows, or with a unit diagonal from nine and b[9] itself. For one
    // column ldb cannot change the exact result, but 0 is expected to bring other orders of
    // addition.
    const auto last_row = [&](const char* diag, const index* ldb) {
      guarded_array<double> x = b;
      qel_blas_avx512_kor_xdtrmm("L", "L", "N", diag, &order, &n, &alpha, a.data(), &order,
                                 x.data(), ldb);
      return x[9];
    };
    const auto plus = [&](double sum, int k) { return fma(a[9 + k * order], b[k], sum); };
    const auto pair = [&](int k, int l) { return plus(a[9 + k * order] * b[k], l); };
    EXPECT_EQ(last_row("N", &order),
              ((pair(4, 2) + pair(5, 3)) + (pair(8, 6) + pair(9, 7))) + pair(1, 0));
    EXPECT_EQ(last_row("U", &order),
              (pair(8, 6) + plus(plus(b[9], 7), 5)) + plus(pair(3, 0) + pair(4, 2), 1));
    EXPECT_EQ(last_row("N", &none),
              ((pair(7, 9) + pair(8, 6)) + (pair(4, 2) + pair(5, 3))) + pair(1, 0));
    EXPECT_EQ(last_row("U", &none),
              ((plus(pair(0, 7), 5) + pair(8, 6)) + (pair(3, 1) + pair(4, 2))) + b[9]);
  }
}

TEST(small_trmm, zero_leading_dimension_multiplies_one_column_repeatedly) {
  const index order = 10, times = 3, none = 0;
  const double alpha = 1;
  for (const std::string& l : combinations({"UL", "NU"})) {
    dense a = triangle_only(l[0], integer_matrix(order, order, false, 1), {});
    if (l[1] == 'U') a = with_diagonal(a, [](cdouble) { return one<cdouble>; });
    const dense x = integer_matrix(order, 1, false, 2);
    stored_matrix<double> factor(a), column(x);
    // The three columns share one address, so each multiplies what the one before it left. They
    // must be finished one after another, not side by side.
    qel_blas_avx512_kor_xdtrmm("L", &l[0], "N", &l[1], &order, &times, &alpha, factor.data(),
                               &factor.ld, column.data(), &none);
    EXPECT_TRUE(column.holds(a * (a * (a * x)))) << l;
  }
}

template <class T>
void check_order_4(bool transposed, index k) {
  constexpr index lanes = simd::vec<T>::lanes, n = 4;
  const guarded_array<T> a = random_source(k).uniforms<T>(n * k);
  const auto x = [&](index i, index l) { return transposed ? a[l + i * k] : a[i + l * n]; };
  guarded_array<T> c(n * n), model = c;
  for (index j = 0; j < n; ++j) {
    for (index i = 0; i <= j; ++i) {
      T scalar = x(i, 0) * x(j, 0), h[lanes]{};
      for (index l = 1; l < k; ++l) {
        // In double precision without transposition, the terms after the last full vector join the
        // scalar sum. With 8 lanes, k = 45 puts terms 1 to 40 in lanes and 41 to 44 in the scalar,
        // k = 33 leaves none over and k = 6 fills no vector.
        const bool in_lanes = is_single<T> || transposed || l <= round_down(k - 1, lanes);
        T& sum = in_lanes ? h[(l - 1) % lanes] : scalar;
        sum = fma(x(i, l), x(j, l), sum);
      }
      for (index q = 0; q < lanes / 2; ++q) h[q] += h[q + lanes / 2];
      model[i + j * n] =
          scalar + (is_single<T> ? ((h[1] + h[7]) + (h[3] + h[5])) + ((h[0] + h[6]) + (h[2] + h[4]))
                                 : (h[0] + h[3]) + (h[1] + h[2]));
    }
  }
  const T zero = 0;
  // The order passed is 7 though c holds 4 x 4, so the routine must go by 4 whatever it is told.
  // The comparison covers the untouched lower triangle too.
  const index not_four = 7;
  REAL_LEVEL3(T, , syrk_4k)
  ("U", transposed ? "T" : "N", &not_four, &k, &one<T>, a.data(), transposed ? &k : &n, &zero,
   c.data(), &n);
  EXPECT_TRUE(same_bits(c, model)) << k << transposed;
}

TEST(order_4_update, sums_follow_their_trees) {
  for (const bool transposed : {false, true}) {
    for (const index k : {6, 33, 45}) {
      check_order_4<float>(transposed, k);
      check_order_4<double>(transposed, k);
    }
  }
}

}  // namespace
}  // namespace qel::test
