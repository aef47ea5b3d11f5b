// The small LU drivers: factors, solves and inverses against residuals in long double, on padded
// arrays whose padding must come back untouched; then the argument checks and the special values.
#include "qel/lapack.h"
#include "tests/support/check.h"

namespace qel::test {
namespace {

// Maps an element type to its six routines. Only the four specialisations below are defined, so
// another type fails to compile.
template <class T>
struct lu_entries;

// p is pasted into the routine names as the precision letter, so s with float gives sgetrf_small
// and its siblings.
#define QEL_LU_ENTRIES(p, T)                                                     \
  template <>                                                                    \
  struct lu_entries<T> {                                                         \
    static constexpr auto getrf = qel_lapack_ps_avx512_kor_##p##getrf_small;     \
    static constexpr auto getrs = qel_lapack_ps_avx512_kor_##p##getrs_small;     \
    static constexpr auto getri = qel_lapack_ps_avx512_kor_##p##getri_small;     \
    static constexpr auto getrfnp = qel_lapack_ps_avx512_kor_##p##getrfnp_small; \
    static constexpr auto getrinp = qel_lapack_ps_avx512_kor_##p##getrinp_small; \
    static constexpr auto getc2 = qel_lapack_ps_avx512_kor_##p##getc2;           \
  };
QEL_LU_ENTRIES(s, float)
QEL_LU_ENTRIES(d, double)
QEL_LU_ENTRIES(c, cfloat)
QEL_LU_ENTRIES(z, cdouble)
#undef QEL_LU_ENTRIES

/// A column-major matrix with `pad` rows of sentinels under each column.
template <class T>
struct padded {
  index rows, cols, ld;
  guarded_array<T> data;

  // ld and the number of stored columns are kept at 1 or more, so that an empty matrix still has a
  // valid leading dimension and storage.
  padded(index m, index n, index pad = 3)
      : rows(m), cols(n), ld(max<index>(1, m + pad)), data(ld * max<index>(1, n), sentinel<T>) {}
  T& operator()(index i, index j) { return data[i + j * ld]; }
  T operator()(index i, index j) const { return data[i + j * ld]; }

  // Compares bits, so that even a rewritten value with another zero sign or NaN payload would
  // count as a change.
  bool padding_untouched() const {
    for (index j = 0; j < cols; ++j)
      for (index i = rows; i < ld; ++i)
        if (!same_bits(data[i + j * ld], sentinel<T>)) return false;
    return true;
  }
};

// Draws only the entries inside the matrix and leaves the sentinels below each column for
// padding_untouched.
template <class T>
padded<T> random_matrix(index m, index n, random_source& random) {
  padded<T> a(m, n);
  for (index j = 0; j < n; ++j)
    for (index i = 0; i < m; ++i) a(i, j) = random.uniform<T>();
  return a;
}

/// P L U rebuilt in long double, as an m x n row-major list.
template <class T>
std::vector<wide> rebuild(const padded<T>& f, const index* ipiv) {
  // Only k columns of L and k rows of U exist; for 3 x 5 that is 3.
  const index m = f.rows, n = f.cols, k = min(m, n);
  std::vector<wide> product(m * n);
  for (index i = 0; i < m; ++i)
    for (index j = 0; j < n; ++j) {
      // When l equals i the factor of L is the implied 1, as f(i, i) belongs to U. Stopping at
      // min(i, j) keeps out the zero halves of both factors.
      wide sum = 0;
      for (index l = 0; l <= min(i, j) && l < k; ++l)
        sum += (l == i ? wide(1) : widen(f(i, l))) * widen(f(l, j));
      product[i * n + j] = sum;
    }
  // The factorization swapped rows from the first step to the last, so they are undone from the
  // last. ipiv counts from 1: {2, 2} swaps row 1 with itself, then rows 0 and 1.
  for (index l = k - 1; l >= 0; --l)
    for (index j = 0; j < n; ++j) std::swap(product[l * n + j], product[(ipiv[l] - 1) * n + j]);
  return product;
}

// Lists the matrix by rows, the order in which rebuild returns its product.
template <class T>
std::vector<wide> entries(const padded<T>& a) {
  std::vector<wide> all;
  for (index i = 0; i < a.rows; ++i)
    for (index j = 0; j < a.cols; ++j) all.push_back(widen(a(i, j)));
  return all;
}

// The tolerance grows with the order, as more roundings meet in one entry: for n = 4 it is 320
// epsilon.
template <class T>
long double bound(index n) {
  return 64 * (n + 1) * epsilon<T>;
}

template <class T>
class SmallLu : public testing::Test {};
TYPED_TEST_SUITE(SmallLu, element_types);

// Takes in both sides of 8, 16 and 32, as well as the smallest orders.
const index orders[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 32, 33, 40};

TYPED_TEST(SmallLu, FactorsRebuildTheMatrix) {
  using T = TypeParam;
  random_source random;
  std::vector<std::pair<index, index>> shapes;
  for (index n : orders) shapes.emplace_back(n, n);
  for (auto shape : {std::pair<index, index>{3, 5}, {5, 3}, {2, 1}, {1, 4}, {40, 9}, {9, 40}})
    shapes.push_back(shape);
  for (auto [m, n] : shapes) {
    const padded<T> a = random_matrix<T>(m, n, random);
    padded<T> f = a;
    // One element more than there are pivots; its -7 must survive, or the routine wrote past
    // min(m, n).
    std::vector<index> ipiv(min(m, n) + 1, -7);
    index info = -1;
    lu_entries<T>::getrf(&m, &n, f.data.data(), &f.ld, ipiv.data(), &info);
    EXPECT_EQ(info, 0) << m << " x " << n;
    EXPECT_EQ(ipiv.back(), -7);
    for (index j = 0; j < min(m, n); ++j) {
      // A pivot is searched for at or below the diagonal, so with counting from 1 it lies between
      // j + 1 and m.
      EXPECT_GE(ipiv[j], j + 1);
      EXPECT_LE(ipiv[j], m);
      // The limit is 2 because complex pivots are ranked by |re| + |im|, which lets a modulus
      // exceed 1: under the pivot (2, 2), of modulus 2.83, an entry 3 gives 1.06. The ratio cannot
      // pass the square root of 2.
      for (index i = j + 1; i < m; ++i) EXPECT_LE(std::abs(widen(f(i, j))), 2.0L);  // |l| <= 1
    }
    EXPECT_TRUE(within(rebuild(f, ipiv.data()), entries(a), bound<T>(n))) << m << " x " << n;
    EXPECT_TRUE(f.padding_untouched());
  }
}

TYPED_TEST(SmallLu, ZeroColumnsAreRecordedAndPassedOver) {
  using T = TypeParam;
  random_source random;
  for (index n : {3, 5, 8, 17}) {
    padded<T> a = random_matrix<T>(n, n, random);
    // Updates subtract multiples of zero from these columns, so they are still zero when their
    // turn comes, whatever rows were swapped before.
    for (index i = 0; i < n; ++i) a(i, 1) = T{}, a(i, n - 1) = make<T>(0, -0.0);
    std::vector<index> ipiv(n);
    index info = -1;
    lu_entries<T>::getrf(&n, &n, a.data.data(), &a.ld, ipiv.data(), &info);
    EXPECT_EQ(info, 2) << n;  // The first zero pivot, not the last.
    // With nothing to choose from, the step records its own row and so swaps nothing.
    EXPECT_EQ(ipiv[1], 2);
    // The column is not divided by its zero pivot; 0 / 0 would leave NaN here.
    for (index i = 2; i < n; ++i) EXPECT_TRUE(same_bits(a(i, 1), T{}));
  }
}

TYPED_TEST(SmallLu, PivotsAreTheFirstLargestAndNeverNaN) {
  using T = TypeParam;
  using R = real_t<T>;
  const R nan = std::numeric_limits<R>::quiet_NaN();
  for (index n : {3, 6, 9}) {
    padded<T> a(n, n);
    for (index j = 0; j < n; ++j)
      for (index i = 0; i < n; ++i) a(i, j) = make<T>(i == j ? 1 : 0);
    // The candidates are 2, NaN and -2. A NaN taken as the largest would give pivot 2, and a tie
    // settled for the later row pivot 3.
    a(0, 0) = make<T>(2), a(1, 0) = make<T>(nan), a(2, 0) = make<T>(-2);
    std::vector<index> ipiv(n);
    index info = -1;
    lu_entries<T>::getrf(&n, &n, a.data.data(), &a.ld, ipiv.data(), &info);
    EXPECT_EQ(ipiv[0], 1) << n;  // A tie keeps the diagonal, and the NaN is passed over.
  }
  if constexpr (is_complex<T>) {  // |re| + |im|: (2, 2) beats (3, 0).
    index n = 2;
    padded<T> a(2, 2);
    // The sums are 3 and 4, so row 2 wins; by modulus, 3 against 2.83, row 1 would.
    a(0, 0) = make<T>(3), a(1, 0) = make<T>(2, 2), a(0, 1) = make<T>(1), a(1, 1) = make<T>(1);
    index ipiv[2], info;
    lu_entries<T>::getrf(&n, &n, a.data.data(), &a.ld, ipiv, &info);
    EXPECT_EQ(ipiv[0], 2);
  }
}

TYPED_TEST(SmallLu, TinyPivotsDivideInsteadOfOverflowing) {
  using T = TypeParam;
  using R = real_t<T>;
  // For float this is 2^-149 * 2^12 = 2^-137, whose reciprocal 2^137 is beyond the range.
  const R tiny = std::numeric_limits<R>::denorm_min() * 4096;
  // A column alone, and square orders whose other columns are those of the identity, so that the
  // later steps change nothing.
  std::vector<std::pair<index, index>> shapes;
  for (index m : {2, 7, 9, 40}) shapes.emplace_back(m, 1);
  for (index n = 2; n <= 8; ++n) shapes.emplace_back(n, n);
  for (auto [m, n] : shapes) {
    padded<T> a(m, n);
    for (index j = 1; j < n; ++j)
      for (index i = 0; i < m; ++i) a(i, j) = make<T>(i == j);
    a(0, 0) = make<T>(tiny);
    // The entries are 64 i against a pivot of 4096 in units of the smallest subnormal. At i = 39
    // that is 2496, so the pivot stays on the diagonal and the multiplier is 64 i / 4096 = i / 64.
    for (index i = 1; i < m; ++i)
      a(i, 0) = make<T>(std::numeric_limits<R>::denorm_min() * R(64 * i));
    std::vector<index> ipiv(n);
    index info;
    lu_entries<T>::getrf(&m, &n, a.data.data(), &a.ld, ipiv.data(), &info);
    EXPECT_EQ(info, 0);
    for (index i = 1; i < m; ++i)
      EXPECT_TRUE(within(a(i, 0), wide(i / 64.0L), 4 * epsilon<T>)) << m << " x " << n << " " << i;
  }
}

TYPED_TEST(SmallLu, OrdersTwoToFourDivideTheirLastMultiplier) {
  using T = TypeParam;
  using R = real_t<T>;
  if constexpr (!is_complex<T>) {
    // A multiplier below the pivot whose quotient differs from its product with the reciprocal.
    const R p = 49;
    R x = 1;
    while (x * (R(1) / p) == x / p) x += 1;
    // x must also stay below p, or it would be chosen as the pivot and the multiplier would be p /
    // x.
    ASSERT_LT(x, p);
    // The identity with p and x in column n - 2: the earlier steps change nothing.
    for (index n : {2, 3, 4}) {
      padded<T> a(n, n);
      for (index j = 0; j < n; ++j)
        for (index i = 0; i < n; ++i) a(i, j) = R(i == j);
      // For n = 4 this puts p at (2, 2) and x at (3, 2), so x / p is the last multiplier formed.
      a(n - 2, n - 2) = p, a(n - 1, n - 2) = x;
      std::vector<index> ipiv(n);
      index info;
      lu_entries<T>::getrf(&n, &n, a.data.data(), &a.ld, ipiv.data(), &info);
      EXPECT_TRUE(same_bits(a(n - 1, n - 2), x / p)) << n;
    }
    // The general loop multiplies by the reciprocal.
    index m = 2, n = 3;
    // A 2 x 3 shape is not one of the square orders above, and so takes the other route.
    padded<T> a(m, n);
    a(0, 0) = p, a(1, 0) = x, a(0, 1) = a(1, 1) = a(0, 2) = a(1, 2) = R(1);
    index ipiv[2], info;
    lu_entries<T>::getrf(&m, &n, a.data.data(), &a.ld, ipiv, &info);
    EXPECT_TRUE(same_bits(a(1, 0), x * (R(1) / p)));
  }
}

TYPED_TEST(SmallLu, OrderOneOnlyLooksAtTheEntry) {
  using T = TypeParam;
  index one_order = 1, ipiv = 0, info = -1;
  // Both signs of zero must count as a zero pivot, in the real part as well as the imaginary one.
  for (T x : {make<T>(-0.0), make<T>(0, -0.0)}) {
    lu_entries<T>::getrf(&one_order, &one_order, &x, &one_order, &ipiv, &info);
    EXPECT_EQ(info, 1);
    EXPECT_EQ(ipiv, 1);
  }
  // NaN is not equal to zero, so it passes as a pivot and info stays 0.
  T x = make<T>(std::numeric_limits<real_t<T>>::quiet_NaN());
  lu_entries<T>::getrf(&one_order, &one_order, &x, &one_order, &ipiv, &info);
  EXPECT_EQ(info, 0);
  // An empty or negative row count with 3 columns is no error here: info is set to 0 and the pivot
  // array is left as it was.
  for (index m : {0, -1}) {
    index sizes[] = {m, 3}, keep = 42;
    info = -1;
    lu_entries<T>::getrf(&sizes[0], &sizes[1], &x, &one_order, &keep, &info);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(keep, 42);
  }
}

/// op(A) X for the original A, in long double.
template <class T>
std::vector<wide> apply(char trans, const padded<T>& a, const padded<T>& x) {
  const index n = a.rows;
  std::vector<wide> product;
  for (index j = 0; j < x.cols; ++j)
    for (index i = 0; i < n; ++i) {
      wide sum = 0;
      for (index k = 0; k < n; ++k) {
        // Both transposed forms read a(k, i); only 'C' conjugates it as well.
        const wide entry = trans == 'N' ? widen(a(i, k)) : widen(a(k, i));
        sum += (trans == 'C' ? std::conj(entry) : entry) * widen(x(k, j));
      }
      product.push_back(sum);
    }
  return product;
}

// Lists the matrix by columns to match apply, where entries goes by rows to match rebuild.
template <class T>
std::vector<wide> columns(const padded<T>& b) {
  std::vector<wide> all;
  for (index j = 0; j < b.cols; ++j)
    for (index i = 0; i < b.rows; ++i) all.push_back(widen(b(i, j)));
  return all;
}

TYPED_TEST(SmallLu, SolvesLeaveResidualsOfRoundingSize) {
  using T = TypeParam;
  random_source random;
  for (index n : orders)
    for (index nrhs : {1, 3, 4, 5, 9, 12})
      for (char trans : {'N', 'T', 'C', 'n', 't', 'c'}) {
        // A dominant diagonal keeps the condition small, so that the residual bound holds.
        padded<T> a = random_matrix<T>(n, n, random);
        for (index i = 0; i < n; ++i) a(i, i) = a(i, i) + make<T>(real_t<T>(n));
        // The factors go to a copy because the residual needs the original matrix.
        padded<T> f = a;
        std::vector<index> ipiv(n);
        index info;
        lu_entries<T>::getrf(&n, &n, f.data.data(), &f.ld, ipiv.data(), &info);
        const padded<T> b = random_matrix<T>(n, nrhs, random);
        padded<T> x = b;
        // Given a value that is not a result, so that the solve has to write the 0 checked below.
        info = 99;
        lu_entries<T>::getrs(&trans, &n, &nrhs, f.data.data(), &f.ld, ipiv.data(), x.data.data(),
                             &x.ld, &info);
        EXPECT_EQ(info, 0);
        const char upper = char(trans & ~0x20);
        // The solution is judged by putting it back into op(A) X = B, which needs no second
        // solver. Eight times the factorization's bound leaves room for the two triangular solves.
        EXPECT_TRUE(within(apply(upper, a, x), columns(b), 8 * bound<T>(n)))
            << n << " " << nrhs << " " << trans;
        EXPECT_TRUE(x.padding_untouched());
      }
}

TYPED_TEST(SmallLu, SolvesCheckTheirArguments) {
  using T = TypeParam;
  const char* name = by_type<T>("SGETRS", "DGETRS", "CGETRS", "ZGETRS");
  // position is the place of the offending argument in the call: trans 1, n 2, nrhs 3, lda 5, ldb
  // 8.
  struct case_type {
    char trans;
    index n, nrhs, lda, ldb, position;
  };
  // The first case has everything wrong and must name trans, so the checks go in argument order.
  // The cases with n = 0 show that a leading dimension must be 1 or more even when there is
  // nothing to solve.
  const case_type cases[] = {{'X', -1, -1, 0, 0, 1}, {' ', 2, 1, 2, 2, 1}, {'N', -1, 1, 1, 1, 2},
                             {'T', 2, -1, 2, 2, 3},  {'C', 3, 1, 2, 2, 5}, {'N', 0, 1, 0, 1, 5},
                             {'n', 3, 1, 3, 2, 8},   {'t', 0, 0, 1, 0, 8}};
  for (const case_type& c : cases) {
    // Made anew for each case, so that take() returns just the report of this call.
    core::report_log log;
    T b = sentinel<T>;
    index info = 0, ipiv = 1;
    // A null matrix would be fatal to read, so the checks must come before the arrays are touched.
    const T* nothing = nullptr;
    lu_entries<T>::getrs(&c.trans, &c.n, &c.nrhs, nothing, &c.lda, &ipiv, &b, &c.ldb, &info);
    EXPECT_EQ(info, -c.position);
    EXPECT_EQ(log.take(),
              (std::vector<core::report>{{core::report::bad_argument, name, c.position}}));
    EXPECT_TRUE(same_bits(b, sentinel<T>));
  }
  for (index n : {0, 2}) {  // Nothing to do, and nothing touched.
    core::report_log log;
    // Either n is 0 with three right-hand sides, or n is 2 with none. Both must return before the
    // null ipiv is used.
    const index nrhs = n == 0 ? 3 : 0, ld = 2;
    T b[4] = {sentinel<T>, sentinel<T>, sentinel<T>, sentinel<T>};
    index info = 5;
    lu_entries<T>::getrs("N", &n, &nrhs, b, &ld, nullptr, b, &ld, &info);
    EXPECT_EQ(info, 0);
    EXPECT_TRUE(log.take().empty());
    EXPECT_TRUE(same_bits(b[0], sentinel<T>));
  }
}

TYPED_TEST(SmallLu, SolvesApplyTheInterchangesInTurn) {
  using T = TypeParam;
  // L = I and U = I: only the interchanges act. (r1, r2, r3) -> (r3, r1, r2) forward and
  // -> (r2, r3, r1) backward.
  index n = 3, nrhs = 1, ipiv[] = {3, 3, 3}, info;
  padded<T> a(3, 3);
  for (index j = 0; j < 3; ++j)
    for (index i = 0; i < 3; ++i) a(i, j) = make<T>(i == j);
  // Forward, (1, 2, 3) becomes (3, 2, 1) by swapping 1 and 3, then (3, 1, 2) by swapping 2 and 3.
  // Backward, the swap of 2 and 3 comes first, giving (1, 3, 2), and then (2, 3, 1).
  for (auto [trans, expected] : {std::pair{'N', std::array{3, 1, 2}}, {'T', std::array{2, 3, 1}}}) {
    T b[] = {make<T>(1), make<T>(2), make<T>(3)};
    lu_entries<T>::getrs(&trans, &n, &nrhs, a.data.data(), &a.ld, ipiv, b, &n, &info);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(same_bits(b[i], make<T>(expected[i])));
  }
}

TYPED_TEST(SmallLu, DivisionsByTheDiagonalNeverFormAReciprocal) {
  using T = TypeParam;
  using R = real_t<T>;
  const index one_order = 1, nrhs = 2, ipiv = 1;
  index info;
  const R tiny = std::numeric_limits<R>::denorm_min();
  // 2^-1000 / 2^-1074 and 2^-137 / 2^-149: the reciprocal of the divisor would overflow.
  const R big = is_single<T> ? R(0x1p-137f) : R(0x1p-1000);
  // The exact quotients are powers of two, -137 + 149 = 12 and -1000 + 1074 = 74, so real types
  // can be compared bit for bit.
  const R quotient = is_single<T> ? R(0x1p12f) : R(0x1p74);
  for (const char* trans : {"N", "T"}) {
    const T u = make<T>(tiny);
    // The second right-hand side is a negative zero, whose sign a real division by a positive
    // divisor must keep.
    T b[] = {make<T>(big), make<T>(-0.0)};
    lu_entries<T>::getrs(trans, &one_order, &nrhs, &u, &one_order, &ipiv, b, &one_order, &info);
    if constexpr (is_complex<T>) {  // 1 / |u|^2 would overflow even in double for cfloat.
      EXPECT_TRUE(within(b[0], widen(big) / widen(tiny), 4 * epsilon<T>));
    } else {
      EXPECT_TRUE(same_bits(b[0], quotient));
      EXPECT_TRUE(same_bits(b[1], R(-0.0)));
    }
  }
  if constexpr (std::is_same_v<T, cfloat>) {  // Through double: no overflow in |u|^2.
    const T u{3.0e38f, 3.0e38f};
    // The first quotient is 1 / (1 + i) = (1 - i) / 2. In float |u|^2 would be 1.8e77, far beyond
    // the range, while double holds it.
    T b[] = {{3.0e38f, 0}, {1, 0}};
    lu_entries<T>::getrs("N", &one_order, &nrhs, &u, &one_order, &ipiv, b, &one_order, &info);
    EXPECT_TRUE(same_bits(b[0], T{0.5f, -0.5f}));
  }
}

TYPED_TEST(SmallLu, InversesMultiplyToTheIdentity) {
  using T = TypeParam;
  random_source random;
  for (index n : orders) {
    padded<T> a = random_matrix<T>(n, n, random);
    // Adding n to the diagonal keeps the matrix far from singular, so that the product with the
    // inverse stays within the bound.
    for (index i = 0; i < n; ++i) a(i, i) = a(i, i) + make<T>(real_t<T>(n));
    padded<T> inverse = a;
    std::vector<index> ipiv(n);
    index info;
    lu_entries<T>::getrf(&n, &n, inverse.data.data(), &inverse.ld, ipiv.data(), &info);
    // The element past lwork is a guard that must keep its sentinel.
    guarded_array<T> work(n + 1, sentinel<T>);
    const index lwork = n;
    info = 77;
    ipiv[n - 1] = index(1) << 40;  // Always n after the factorization, and never read.
    lu_entries<T>::getri(&n, inverse.data.data(), &inverse.ld, ipiv.data(), work.data(), &lwork,
                         &info);
    EXPECT_EQ(info, 0);
    // The workspace size is reported in work[0] after a real run too, not just after a query.
    EXPECT_TRUE(same_bits(work[0], make<T>(n)));
    EXPECT_TRUE(same_bits(work[n], sentinel<T>));
    // Up to order 6 the inverse is formed without the workspace, so the elements behind work[0]
    // keep their sentinels.
    if (n <= 6) {
      for (index i = 1; i < n; ++i) EXPECT_TRUE(same_bits(work[i], sentinel<T>)) << n;
    }
    padded<T> identity(n, n);
    for (index j = 0; j < n; ++j)
      for (index i = 0; i < n; ++i) identity(i, j) = make<T>(i == j);
    const auto product = apply('N', a, inverse);
    EXPECT_TRUE(within(product, columns(identity), 8 * bound<T>(n))) << n;
    EXPECT_TRUE(inverse.padding_untouched());
  }
}

TYPED_TEST(SmallLu, InversesAnswerQueriesAndStopAtAZero) {
  using T = TypeParam;
  // The answer is n but never below 1: -3 and 0 both give 1. A query reads neither array, hence
  // the null pointers, and leaves info alone.
  for (index n : {-3, 0, 5}) {
    T work[2] = {sentinel<T>, sentinel<T>};
    const index query = -1;
    index info = 42;
    lu_entries<T>::getri(&n, nullptr, &n, nullptr, work, &query, &info);
    EXPECT_TRUE(same_bits(work[0], make<T>(max<index>(1, n))));
    EXPECT_EQ(info, 42);
  }
  // With a real lwork the two empty cases differ: n = -1 sets info to 0, while n = 0 leaves the 42
  // in place. Both report a workspace of 1.
  for (index n : {-1, 0}) {
    T work = sentinel<T>;
    const index lwork = 3;
    index info = 42;
    lu_entries<T>::getri(&n, nullptr, &n, nullptr, &work, &lwork, &info);
    EXPECT_TRUE(same_bits(work, make<T>(1)));
    EXPECT_EQ(info, n < 0 ? 0 : 42);
  }
  random_source random;
  for (index n : {3, 8}) {
    padded<T> a = random_matrix<T>(n, n, random);
    // The random matrix stands for the factors directly. Two diagonal entries of U are zero, one
    // of them negative, and info must name the first, counted from 1.
    a(1, 1) = make<T>(-0.0), a(n - 1, n - 1) = T{};
    const padded<T> before = a;
    std::vector<index> ipiv(n, n);
    guarded_array<T> work(n, sentinel<T>);
    index info;
    lu_entries<T>::getri(&n, a.data.data(), &a.ld, ipiv.data(), work.data(), &n, &info);
    EXPECT_EQ(info, 2);
    // The diagonal is examined before the inversion starts, so a singular U leaves the matrix as
    // it came in.
    EXPECT_TRUE(same_bits(a.data, before.data));
    EXPECT_TRUE(same_bits(work[0], make<T>(n)));
  }
}

TYPED_TEST(SmallLu, InversesFollowTheWorkedExample) {
  using T = TypeParam;
  // The factors of the rows (2, 1) and (4, 3).
  index n = 2, ipiv[] = {2, 2}, info;
  // Rows 1 and 2 are swapped, so U = [4 3; 0 -0.5] and the multiplier is 2 / 4 = 0.5, stored by
  // columns. The determinant of the matrix is 2, which makes its inverse [3 -1; -4 2] / 2, the
  // values expected below.
  T a[] = {make<T>(4), make<T>(0.5), make<T>(3), make<T>(-0.5)}, work[1];
  lu_entries<T>::getri(&n, a, &n, ipiv, work, &n, &info);
  EXPECT_EQ(info, 0);
  EXPECT_TRUE(same_values(a, std::array{make<T>(1.5), make<T>(-2), make<T>(-0.5), make<T>(1)}));
  if constexpr (is_complex<T>) {  // Smith's reciprocal keeps the zero parts positive.
    const index one_order = 1;
    // Compared bit for bit, so the signs of the zero parts count: (2, 0) gives (0.5, 0), but (-2,
    // 0) gives (-0.5, -0).
    for (auto [z, expected] : {std::pair{T{2, 0}, T{0.5, 0}},
                               {T{-2, 0}, T{-0.5, -0.0}},
                               {T{0, -2}, T{-0.0, 0.5}},
                               {T{0, 2}, T{0, -0.5}}}) {
      lu_entries<T>::getri(&one_order, &z, &one_order, ipiv, work, &one_order, &info);
      EXPECT_TRUE(same_bits(z, expected));
    }
  }
}

/// L U rebuilt in long double, without interchanges.
template <class T>
std::vector<wide> rebuild_unpivoted(const padded<T>& f) {
  std::vector<index> identity(min(f.rows, f.cols));
  // Each row is its own partner, so the swaps in rebuild change nothing and leave the plain
  // product L U.
  for (index i = 0; i < index(identity.size()); ++i) identity[i] = i + 1;
  return rebuild(f, identity.data());
}

TYPED_TEST(SmallLu, UnpivotedFactorsAndInversesHoldUp) {
  using T = TypeParam;
  random_source random;
  std::vector<std::pair<index, index>> shapes;
  for (index n : orders) shapes.emplace_back(n, n);
  for (auto shape : {std::pair<index, index>{3, 5}, {5, 3}, {41, 2}, {2, 41}})
    shapes.push_back(shape);
  for (auto [m, n] : shapes) {
    padded<T> a = random_matrix<T>(m, n, random);
    // Without interchanges a small pivot would blow up the multipliers, so the diagonal is raised
    // by the larger dimension first.
    for (index i = 0; i < min(m, n); ++i) a(i, i) = a(i, i) + make<T>(real_t<T>(max(m, n)));
    padded<T> f = a;
    // Set to 0 beforehand because the unpivoted routine may leave info as it finds it, as the zero
    // pivot test below shows.
    index info = 0;
    lu_entries<T>::getrfnp(&m, &n, f.data.data(), &f.ld, &info);
    EXPECT_EQ(info, 0);
    EXPECT_TRUE(within(rebuild_unpivoted(f), entries(a), bound<T>(n))) << m << " x " << n;
    EXPECT_TRUE(f.padding_untouched());
    // Only square factors have an inverse; the other shapes end with the rebuilt product.
    if (m != n) continue;
    guarded_array<T> work(n + 1, sentinel<T>);
    // Takes no pivots, and replaces the factors in f by the inverse.
    lu_entries<T>::getrinp(&n, f.data.data(), &f.ld, work.data(), &n, &info);
    EXPECT_EQ(info, 0);
    EXPECT_TRUE(same_bits(work[0], make<T>(n)));
    EXPECT_TRUE(same_bits(work[n], sentinel<T>));
    padded<T> identity(n, n);
    for (index j = 0; j < n; ++j)
      for (index i = 0; i < n; ++i) identity(i, j) = make<T>(i == j);
    EXPECT_TRUE(within(apply('N', a, f), columns(identity), 8 * bound<T>(n))) << n;
  }
}

TYPED_TEST(SmallLu, UnpivotedHugePivotsDivideWhereTheReciprocalIsLost) {
  using T = TypeParam;
  using R = real_t<T>;
  if constexpr (!is_complex<T>) {
    // 1 / p is subnormal, so that the processor's estimate of it is zero; a multiplier formed
    // with it would be zero as well.
    const R huge = std::ldexp(R(1), std::numeric_limits<R>::max_exponent - 1);
    for (index m : {33, 40}) {
      index n = 1, info = 0;
      padded<T> a(m, 1);
      a(0, 0) = huge;
      for (index i = 1; i < m; ++i) a(i, 0) = R(i);
      lu_entries<T>::getrfnp(&m, &n, a.data.data(), &a.ld, &info);
      EXPECT_EQ(info, 0);
      // The true quotients are not zero: for i = 2 in float it is 2^-126. A flushed reciprocal
      // would give 0 in all rows.
      for (index i = 1; i < m; ++i) EXPECT_TRUE(same_bits(a(i, 0), R(i) / huge)) << m << " " << i;
    }
  }
}

TYPED_TEST(SmallLu, UnpivotedZeroPivotsGoOn) {
  using T = TypeParam;
  const T o = make<T>(1), z = T{};
  {  // Order 2: nothing but info changes.
    index n = 2, info = 0;
    // By columns this is [0 1; 1 1]. The last entry stays 1, so the update by the unscaled column,
    // which would make it 0, is left out here.
    T a[] = {z, o, o, o};
    lu_entries<T>::getrfnp(&n, &n, a, &n, &info);
    EXPECT_EQ(info, 1);
    EXPECT_TRUE(same_bits(a, std::array{z, o, o, o}));
  }
  {  // Order 3: the column stays unscaled and still updates the rest.
    index n = 3, info = 0;
    // After the first step the second pivot is zero as well, yet info stays 1 and so names the
    // first zero.
    T a[] = {z, o, o, o, o, o, o, o, make<T>(5)};
    lu_entries<T>::getrfnp(&n, &n, a, &n, &info);
    EXPECT_EQ(info, 1);
    EXPECT_TRUE(same_bits(a[1], o));
    EXPECT_TRUE(same_bits(a[4], z));  // 1 - 1 * 1
  }
  {  // The general loop keeps what info held; order 1 always writes it.
    index m = 3, n = 2, info = 9;
    // The first pivot is zero, yet the 9 that info held on entry is still there afterwards.
    T a[] = {z, o, o, o, o, o};
    lu_entries<T>::getrfnp(&m, &n, a, &m, &info);
    EXPECT_EQ(info, 9);
    m = n = 1;
    T b = make<T>(7);
    info = 5;
    lu_entries<T>::getrfnp(&m, &n, &b, &m, &info);
    EXPECT_EQ(info, 0);
  }
  {  // Only the last pivot is zero.
    index n = 4, info = 0;
    T a[16] = {};
    // Steps of 5 walk the diagonal of a 4 x 4 array; the entry a[15] stays zero and is the fourth
    // pivot.
    for (int i = 0; i < 3; ++i) a[i * 5] = o;
    lu_entries<T>::getrfnp(&n, &n, a, &n, &info);
    EXPECT_EQ(info, 4);
  }
  if constexpr (is_complex<T>) {  // (4, 6) / (0, 2) = (3, -2).
    index n = 2, info = 0;
    T a[] = {make<T>(0, 2), make<T>(4, 6), o, o};
    lu_entries<T>::getrfnp(&n, &n, a, &n, &info);
    EXPECT_TRUE(same_bits(a[1], make<T>(3, -2)));
    n = 1;
    // 1 / 0.5i = -2i.
    T p = make<T>(0, 0.5), work;
    lu_entries<T>::getrinp(&n, &p, &n, &work, &n, &info);
    EXPECT_TRUE(same_bits(p, make<T>(0, -2)));
  } else {  // The worked example: L = [1 0; 0.5 1], U = [2 1; 0 4].
    index n = 2, info = 7;
    // L U is [2 1; 1 4.5] with determinant 8, so the inverse is [4.5 -1; -1 2] / 8, that is
    // 0.5625, -0.125 and 0.25.
    T a[] = {2, 0.5, 1, 4}, work[2];
    lu_entries<T>::getrinp(&n, a, &n, work, &n, &info);
    EXPECT_EQ(info, 0);
    EXPECT_TRUE(same_bits(a, std::array<T, 4>{0.5625, -0.125, -0.125, 0.25}));
  }
}

TYPED_TEST(SmallLu, CompletePivotingRebuildsTheMatrix) {
  using T = TypeParam;
  random_source random;
  for (index n : {1, 2, 3, 5, 8, 17}) {
    const padded<T> a = random_matrix<T>(n, n, random);
    padded<T> f = a;
    // Complete pivoting swaps columns as well as rows; jpiv records the column partners, counted
    // from 1 like ipiv.
    std::vector<index> ipiv(n), jpiv(n);
    index info = -1;
    lu_entries<T>::getc2(&n, f.data.data(), &f.ld, ipiv.data(), jpiv.data(), &info);
    EXPECT_EQ(info, 0);
    // The last step has a single candidate left and must still record it, since the loops that
    // undo the swaps read all n entries.
    EXPECT_EQ(ipiv[n - 1], n);
    EXPECT_EQ(jpiv[n - 1], n);
    // L U, then the column interchanges undone from the last: P A Q = L U.
    std::vector<wide> product = rebuild(f, ipiv.data());
    // The product is stored by rows, so exchanging columns l and jpiv[l] - 1 touches one pair of
    // entries in each row i.
    for (index l = n - 1; l >= 0; --l)
      for (index i = 0; i < n; ++i) std::swap(product[i * n + l], product[i * n + jpiv[l] - 1]);
    EXPECT_TRUE(within(product, entries(a), bound<T>(n))) << n;
    EXPECT_TRUE(f.padding_untouched());
  }
}

TYPED_TEST(SmallLu, CompletePivotingReplacesSmallPivots) {
  using T = TypeParam;
  using R = real_t<T>;
  {  // Ties go to the last entry in column-major order.
    index n = 2, ipiv[2], jpiv[2], info;
    // All four entries have size 1, so the choice falls on the last one stored, in row 2 and
    // column 2.
    T a[] = {make<T>(1), make<T>(-1), make<T>(1), make<T>(1)};
    lu_entries<T>::getc2(&n, a, &n, ipiv, jpiv, &info);
    EXPECT_EQ(ipiv[0], 2);
    EXPECT_EQ(jpiv[0], 2);
  }
  {  // A zero matrix: every pivot is replaced, and info names the last.
    index n = 3, ipiv[3], jpiv[3], info;
    T a[9] = {};
    lu_entries<T>::getc2(&n, a, &n, ipiv, jpiv, &info);
    EXPECT_EQ(info, 3);
    // The replacement is the smallest normal number divided by epsilon, 2^-103 for float and
    // 2^-970 for double.
    const R smlnum = std::numeric_limits<R>::min() / std::numeric_limits<R>::epsilon();
    EXPECT_TRUE(same_bits(a[0], make<T>(smlnum)));
    EXPECT_TRUE(same_bits(a[8], make<T>(smlnum)));
  }
  {  // Nothing but NaN: the diagonal stays the pivot.
    index n = 3, ipiv[3], jpiv[3], info;
    T a[9];
    // Comparisons with NaN are false, so no entry displaces the starting candidate and step l
    // keeps row and column l.
    std::fill(a, a + 9, make<T>(std::numeric_limits<R>::quiet_NaN()));
    lu_entries<T>::getc2(&n, a, &n, ipiv, jpiv, &info);
    EXPECT_EQ(ipiv[0], 1);
    EXPECT_EQ(jpiv[0], 1);
    EXPECT_EQ(ipiv[1], 2);
  }
  {  // Order 1, and n <= 0.
    index n = 1, ipiv = 0, jpiv = 0, info = 5;
    // The zero is replaced by a positive real value, reported by info = 1.
    T a = make<T>(0, -0.0);
    lu_entries<T>::getc2(&n, &a, &n, &ipiv, &jpiv, &info);
    EXPECT_EQ(info, 1);
    EXPECT_EQ(ipiv, 1);
    EXPECT_GT(real_part(a), 0);
    // For n = 0 and n = -2 the routine still writes info, turning the 5 into 0.
    for (index none : {0, -2}) {
      info = 5;
      lu_entries<T>::getc2(&none, &a, &n, &ipiv, &jpiv, &info);
      EXPECT_EQ(info, 0);
    }
  }
}

}  // namespace
}  // namespace qel::test
