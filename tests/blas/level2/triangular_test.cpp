/*
 * Tests triangular products and solves on full, packed and band storage in two ways. The integer
 * tests multiply a vector and solve back, or put a product together from slices, and compare with
 * the product the test matrix computes itself. The rounding tests compare bits, so their models
 * repeat the order of the fused steps and lane sums, and a model has to change together with the
 * kernel it follows. The longest model is that of the double solve: a driver cuts the system into
 * blocks of 32 and hands each to a block model, with dgemv calls in between.
 */
#include "tests/blas/level2/matrix.h"

#include <random>

#include "qel/core/blas.h"

namespace qel::test {
namespace {

template <class T>
class Triangular : public testing::Test {};
TYPED_TEST_SUITE(Triangular, element_types);

enum class task { multiply, solve };

// Runs one routine in place on x, chosen by storage form and by T. The full solve names its four
// routines because the double one, xdtrsv, does not follow the pattern of the other three.
template <class T>
void apply(task what, const test_matrix& a, const guarded_array<T>& entries, char trans,
           guarded_array<T>& x, index incx) {
  const char diag = a.kind == structure::triangular ? 'N' : 'U';
  const bool solve = what == task::solve;
  if (a.form == scheme::full)
    run(solve ? ONE_OF(strsv, xdtrsv, ctrsv, ztrsv) : TYPED(x, trmv), a.uplo, trans, diag, a.n,
        entries, a.lda(), x, incx);
  else if (a.form == scheme::packed)
    run(solve ? TYPED(, tpsv) : TYPED(, tpmv), a.uplo, trans, diag, a.n, entries, x, incx);
  else
    run(solve ? TYPED(, tbsv) : TYPED(, tbmv), a.uplo, trans, diag, a.n, a.k(), entries, a.lda(), x,
        incx);
}

TYPED_TEST(Triangular, SolveUndoesTheProduct) {
  using T = TypeParam;
  random_source random;
  for (const structure kind : {structure::triangular, structure::unit_triangular})
    for (const test_matrix& a : triangles(kind, is_complex<T>)) {
      // The guard side follows the kind and also picks the second stride below, so triangular
      // matrices run strides 1 and -2, unit ones 1 and 3.
      const guard where = kind == structure::triangular ? guard::after : guard::before;
      const auto entries = stored<T>(a.storage, 1, where);
      for (const char trans : {'N', 'T', 'C'}) {
        const wide_vector u = integers(random, a.n, is_complex<T>),
                          product = a.product(trans, 1, u);
        for (const index incx : {1, where == guard::after ? -2 : 3}) {
          // Both calls share x: the solve starts from what the multiply left there and must bring
          // back u. The first ASSERT ends the test on a wrong product, before the solve could be
          // blamed for it.
          auto x = stored<T>(u, incx, where);
          apply(task::multiply, a, entries, trans, x, incx);
          ASSERT_TRUE(same_values(x, stored<T>(product, incx)))
              << a << ", " << trans << ", " << incx;
          apply(task::solve, a, entries, trans, x, incx);
          ASSERT_TRUE(same_values(x, stored<T>(u, incx))) << a << ", " << trans << ", " << incx;
        }
      }
    }
}

TYPED_TEST(Triangular, SlicesOfTheProduct) {
  using T = TypeParam;
  random_source random;
  for (const char uplo : {'U', 'L'})
    for (const char trans : {'N', 'C'})
      for (const index incx : {1, -2}) {
        const auto a = test_matrix::triangle(scheme::full, structure::triangular, uplo, 90)
                           .fill(random, is_complex<T>);
        const wide_vector u = integers(random, a.n, is_complex<T>);
        // copy keeps the input at stride 1, because each slice overwrites its part of x while
        // later slices still need the old values there.
        auto entries = stored<T>(a.storage), x = stored<T>(u, incx), copy = stored<T>(u);
        for (const auto& [begin, end] : {std::pair<index, index>{7, 77}, {0, 7}, {77, 90}}) {
          // A row of an upper op(A) reaches from the diagonal to column n - 1, a row of a lower
          // one from column 0 to the diagonal. The slice 7 to 77 therefore reads copy from 7 with
          // length 83, or from 0 with length 77.
          const bool to_the_end = (uplo == 'U') == (trans == 'N');
          const index first = to_the_end ? begin : 0, length = to_the_end ? a.n - begin : end;
          // With a negative stride the pointer is the slice's lowest address, which holds its last
          // element. For end = 77 and incx = -2 that is (77 - 90) * -2 = 26, the place of element
          // 76.
          run(TYPED(x, trmv_in_thread), uplo, trans, 'N', length,
              &entries[trans == 'N' ? a.offset(begin, first) : a.offset(first, begin)], a.lda(),
              &x[incx > 0 ? begin * incx : (end - a.n) * incx], incx, end - begin, &copy[first]);
        }
        EXPECT_TRUE(same_values(x, stored<T>(a.product(trans, 1, u), incx))) << a << ", " << trans;
      }
}

// Runs the same input at strides 1 and -1. The result at -1 lies reversed in memory, so it is
// turned round before the two are compared bit by bit.
template <class T>
void check_both_roads_agree(task what, char uplo) {
  random_source random;
  for (const index k : {3, 26}) {
    const auto a = test_matrix::triangle(scheme::band, structure::triangular, uplo, 61, k)
                       .fill(random, false)
                       .roughen(random);
    const wide_vector u = fractions<T>(random, a.n);
    auto forward = stored<T>(u), backward = stored<T>(u, -1);
    apply(what, a, stored<T>(a.storage), 'N', forward, 1);
    apply(what, a, stored<T>(a.storage), 'N', backward, -1);
    std::ranges::reverse(backward);
    EXPECT_TRUE(same_bits(forward, backward)) << a;
  }
}

TEST(Triangular, RealBandsGiveTheSameBitsOnBothRoads) {
  // The lower product is not in this list, so nothing here asks for equal bits in that case.
  for (const auto check : {check_both_roads_agree<float>, check_both_roads_agree<double>})
    check(task::solve, 'U'), check(task::solve, 'L'), check(task::multiply, 'U');
}

TEST(Triangular, StridedTransposedLowerBandsSumFromTheLastRow) {
  random_source random;
  const index n = 60, k = 37;
  const auto a = test_matrix::triangle(scheme::band, structure::triangular, 'L', n, k)
                     .fill(random, false)
                     .roughen(random);
  const auto entry = [&](index i, index j) { return narrow<float>(a(i, j)); };
  const wide_vector b = fractions<float>(random, n);
  auto singles = stored<float>(b);
  auto doubles = stored<double>(b);
  // The transposed lower band acts as an upper one: unknown j needs the unknowns below it, so j
  // must fall from n - 1. For j = 10 the count is min(37, 49) = 37, and the rows visited run from
  // 47 down to 11.
  for (index j = n - 1; j >= 0; --j) {
    const index count = std::min(k, n - 1 - j);
    float s[16] = {};
    double d[16] = {};
    for (index visit = 0; visit < count; ++visit) {
      const index i = j + count - visit;
      s[visit % 16] = std::fma(entry(i, j), singles[i], s[visit % 16]);
      // Of 37 visits the first 32 go to the sixteen lanes and the last five straight into
      // doubles[j], before the lanes are added. The float model keeps the whole remainder in its
      // lanes.
      double& sum = visit < count / 16 * 16 ? d[visit % 16] : doubles[j];
      sum = std::fma(-entry(i, j), doubles[i], sum);
    }
    const auto w = [&](int l) { return s[l] + s[l + 8]; };
    const auto quad = [&](int l) { return (d[l] + d[l + 2]) + (d[l + 4] + d[l + 6]); };
    // The bracketing is part of the expected result, since another order of these additions can
    // round differently. Float lanes hold positive sums and are subtracted; double lanes were
    // negated in the fma and are added.
    singles[j] -= ((w(0) + w(6)) + (w(2) + w(4))) + ((w(1) + w(7)) + (w(3) + w(5)));
    doubles[j] += (quad(0) + quad(8)) + (quad(1) + quad(9));
    singles[j] /= entry(j, j), doubles[j] /= entry(j, j);
  }
  const auto check = [&]<class T>(const guarded_array<T>& model) {
    auto x = stored<T>(b, 2);
    apply(task::solve, a, stored<T>(a.storage), 'T', x, 2);
    EXPECT_TRUE(same_bits(x, stored<T>(widen_all(model), 2)));
  };
  check(singles), check(doubles);
}

TYPED_TEST(Triangular, DivisionNeitherOverflowsNorUnderflows) {
  using T = TypeParam;
  // The complex divisor has both parts equal to size, so its squared modulus is 2^201 for single
  // and 2^1401 for double, beyond either range, and the negative powers fall below it. The
  // quotient itself is plain: 1 / (1 + i) = 0.5 - 0.5i.
  for (const int power : {is_single<T> ? 100 : 700, is_single<T> ? -100 : -700}) {
    const long double size = std::ldexp(1.0L, power);
    T x = make<T>(size);
    run(TYPED(, tpsv), 'U', 'N', 'N', 1, make<T>(size, size), &x, 1);
    EXPECT_TRUE(same_values(x, is_complex<T> ? wide(0.5, -0.5) : 1));
  }
}

// Folds sixteen lanes to eight, to four, to one. The last line pairs the inner two and the outer
// two, and that order must stay for the bits to match.
double fold_sums(const double (&first)[8], const double (&second)[8]) {
  double v[8], w[4];
  for (int l = 0; l < 8; ++l) v[l] = first[l] + second[l];
  for (int l = 0; l < 4; ++l) w[l] = v[l] + v[l + 4];
  return (w[1] + w[2]) + (w[0] + w[3]);
}

/// The steps of the double block kernels, on one block of at most 32 unknowns. at(i, j) is the
/// matrix, v(i) the logical element i of x.
template <class At, class V>
void trsv_block_model(char uplo, char trans, char diag, index nb, At at, V v, bool unit_stride) {
  const bool upper = uplo == 'U', unit = diag == 'U';
  const auto divide = [&](double s, index i) { return unit ? s : s / at(i, i); };
  // Works by columns: once v(j) is final, its multiple is taken from the unknowns still open,
  // above j for upper and below j for lower.
  if (trans == 'N') {
    for (index s = 0; s < nb; ++s) {
      const index j = upper ? nb - 1 - s : s;
      v(j) = divide(v(j), j);
      for (index r = upper ? 0 : j + 1; r < (upper ? j : nb); ++r)
        v(r) = std::fma(-at(r, j), v(j), v(r));
    }
    return;
  }
  // The negated dot product of column i with the `count` known elements at k(0), k(1), ...:
  // sixteen at a time into two vectors, then eight at a time into the first.
  const auto dot = [&](index i, index count, auto k) {
    double first[8] = {}, second[8] = {};
    index c = 0;
    // A count of 28 fills both vectors once with elements 0 to 15, then adds 16 to 23 and 24 to 27
    // to the first vector.
    for (; c + 16 <= count; c += 16)
      for (int l = 0; l < 8; ++l) {
        first[l] = std::fma(-at(k(c + l), i), v(k(c + l)), first[l]);
        second[l] = std::fma(-at(k(c + 8 + l), i), v(k(c + 8 + l)), second[l]);
      }
    for (; c < count; c += 8)
      for (int l = 0; l < 8 && c + l < count; ++l)
        first[l] = std::fma(-at(k(c + l), i), v(k(c + l)), first[l]);
    return fold_sums(first, second);
  };
  const auto rising = [](index k) { return k; };
  if (upper) {
    index i = 0;
    for (; unit_stride && i + 1 < nb; i += 2) {
      double s0 = v(i), s1 = v(i + 1);
      // Both columns use only the i elements known before the pair; the term of v(i) in column i +
      // 1 follows after the division. The first pair skips the empty sum, because adding its +0.0
      // would turn a -0.0 in v into +0.0.
      if (i > 0) s0 = dot(i, i, rising) + s0, s1 = dot(i + 1, i, rising) + s1;
      v(i) = divide(s0, i);
      v(i + 1) = divide(std::fma(-v(i), at(i, i + 1), s1), i + 1);
    }
    // Takes the odd last column, or all columns at other strides. Here i = 0 does add the empty
    // sum, so a -0.0 loses its sign.
    for (; i < nb; ++i) v(i) = divide(dot(i, i, rising) + v(i), i);
    return;
  }
  if (!unit_stride) {
    for (index i = nb - 1; i >= 0; --i) {
      // With nb = 32 and i = 0 the count is 31: rows 31 to 16 go to the lanes, row 31 to p[0][0]
      // and row 16 to p[7][1], while rows 15 to 1 are folded one by one into s.
      const index count = nb - 1 - i, whole = count / 16 * 16;
      double p[8][2] = {};
      for (index c = 0; c < whole; c += 16)
        for (int q = 0; q < 8; ++q)
          for (int h = 0; h < 2; ++h) {
            const index k = nb - 1 - c - 2 * q - h;
            p[q][h] = std::fma(-at(k, i), v(k), p[q][h]);
          }
      double s = v(i);
      for (index k = nb - 1 - whole; k > i; --k) s = std::fma(-at(k, i), v(k), s);
      double c2[2];
      for (int h = 0; h < 2; ++h)
        c2[h] = ((p[0][h] + p[1][h]) + (p[2][h] + p[3][h])) +
                ((p[4][h] + p[5][h]) + (p[6][h] + p[7][h]));
      v(i) = divide((c2[0] + c2[1]) + s, i);
    }
    return;
  }
  // Pairs from the bottom: the known elements walked upward, eight to a vector with the highest
  // row in lane 0; column i has two vectors, merged before the rest, column i - 1 one.
  index i = nb - 1;
  for (; i >= 1; i -= 2) {
    double si = v(i), sl = v(i - 1);
    const index count = nb - 1 - i;
    if (count > 0) {
      double a0[8] = {}, a1[8] = {}, b[8] = {}, none[8] = {};
      const auto k = [&](index c) { return nb - 1 - c; };
      index c = 0;
      for (; c + 16 <= count; c += 16)
        for (int l = 0; l < 8; ++l) {
          a0[l] = std::fma(-at(k(c + l), i), v(k(c + l)), a0[l]);
          a1[l] = std::fma(-at(k(c + 8 + l), i), v(k(c + 8 + l)), a1[l]);
          b[l] = std::fma(-at(k(c + l), i - 1), v(k(c + l)), b[l]);
          b[l] = std::fma(-at(k(c + 8 + l), i - 1), v(k(c + 8 + l)), b[l]);
        }
      for (int l = 0; l < 8; ++l) a0[l] += a1[l];
      for (; c < count; c += 8)
        for (int l = 0; l < 8 && c + l < count; ++l) {
          a0[l] = std::fma(-at(k(c + l), i), v(k(c + l)), a0[l]);
          b[l] = std::fma(-at(k(c + l), i - 1), v(k(c + l)), b[l]);
        }
      si = fold_sums(a0, none) + si, sl = fold_sums(b, none) + sl;
    }
    v(i) = divide(si, i);
    v(i - 1) = divide(std::fma(-v(i), at(i, i - 1), sl), i - 1);
  }
  // An odd nb leaves row 0 without a partner, and it uses the two-vector dot with rows taken
  // upward from 1.
  if (i == 0) v(0) = divide(dot(0, nb - 1, [](index c) { return c + 1; }) + v(0), 0);
}

/// The driver's blocks of 32, laid out from where the solve starts, with the core's product for
/// the rest of x after (A) or before (A^T) each block.
void trsv_model(char uplo, char trans, char diag, index n, const double* a, index lda, double* x,
                index incx) {
  const bool upper = uplo == 'U', transposed = trans != 'N';
  // Element 0 sits at the high end for a negative stride: n = 29 and incx = -2 put it at index 56
  // and element 28 at index 0.
  const index base = incx < 0 ? (1 - n) * incx : 0;
  const auto element = [&](index i) -> double& { return x[base + i * incx]; };
  const auto lowest = [&](index j0, index j1) { return &element(incx > 0 ? j0 : j1 - 1); };
  const double minus_one = -1, one = 1;
  const auto product = [&](index i0, index i1, index j0, index j1) {
    const index m = i1 - i0, cols = j1 - j0;
    const double* sub = a + i0 + j0 * lda;
    if (transposed)
      qel_blas_dgemv(&trans, &m, &cols, &minus_one, sub, &lda, lowest(i0, i1), &incx, &one,
                     lowest(j0, j1), &incx, 1);
    else
      qel_blas_dgemv(&trans, &m, &cols, &minus_one, sub, &lda, lowest(j0, j1), &incx, &one,
                     lowest(i0, i1), &incx, 1);
  };
  // Upper A and transposed lower A are solved from the last unknown up. For n = 45 that gives the
  // blocks 13 to 44 and then 0 to 12, so the short block comes last.
  const bool from_bottom = upper != transposed;
  for (index done = 0; done < n; done += 32) {
    const index nb = std::min<index>(32, n - done);
    const index j0 = from_bottom ? n - done - nb : done, j1 = j0 + nb;
    // The transposed solve first subtracts what the solved unknowns contribute to this block; the
    // first block has none and skips the call.
    if (transposed && (upper ? j0 > 0 : j1 < n))
      upper ? product(0, j0, j0, j1) : product(j1, n, j0, j1);
    trsv_block_model(
        uplo, transposed ? 'T' : 'N', diag, nb,
        [&](index i, index j) { return a[(j0 + i) + (j0 + j) * lda]; },
        [&](index i) -> double& { return element(j0 + i); }, incx == 1);
    // A block shorter than 32 is the last one and has nothing left to update. A full last block,
    // as with n = 64, still makes the call with an empty range.
    if (!transposed && nb == 32) upper ? product(0, j0, j0, j1) : product(j1, n, j0, j1);
  }
}

struct trsv_case {
  char uplo, trans, diag;
  index n, incx;
};

TEST(Triangular, DoubleSolveTakesItsBlocksSteps) {
  constexpr trsv_case cases[] = {
      {'U', 'T', 'N', 1, 1},   {'U', 'T', 'N', 2, 1},   {'L', 'T', 'N', 2, 1},
      {'U', 'T', 'U', 31, 1},  {'L', 'T', 'N', 32, 1},  {'L', 'T', 'U', 27, 1},
      {'U', 'T', 'N', 29, -2}, {'L', 'T', 'N', 32, 3},  {'L', 'T', 'N', 19, -1},
      {'U', 'N', 'N', 32, 1},  {'L', 'N', 'U', 30, -2}, {'U', 'C', 'N', 24, 1},
      {'U', 'N', 'N', 33, 1},  {'L', 'N', 'N', 70, -1}, {'U', 'T', 'N', 33, 1},
      {'L', 'T', 'U', 97, 1},  {'U', 'T', 'N', 64, -3}, {'L', 'C', 'N', 45, 2},
      {'U', 'N', 'U', 64, 2},
  };
  std::mt19937_64 bits(5);
  for (const auto& c : cases) {
    const index lda = c.n + 2, size = std::abs(c.incx) * (c.n - 1) + 1;
    auto a = order_probes(bits, std::size_t(lda * c.n));
    // The diagonal stays between 1/4 and a little over 4, and the small added fraction keeps most
    // divisions from being exact.
    for (index j = 0; j < c.n; ++j) a[j + j * lda] = std::ldexp(1.0 + 0x1p-20 * j, int(j % 5) - 2);
    auto x = order_probes(bits, std::size_t(size));
    // Signed zeros show whether an empty sum was added. Elements between strides are compared too,
    // so a write there also fails.
    for (index i = 0; i < size; i += 7) x[i] = i % 2 ? 0.0 : -0.0;
    x[size - 1] = -0.0;
    auto model = x;
    trsv_model(c.uplo, c.trans, c.diag, c.n, a.data(), lda, model.data(), c.incx);
    qel_blas_avx512_kor_xdtrsv(&c.uplo, &c.trans, &c.diag, &c.n, a.data(), &lda, x.data(), &c.incx);
    EXPECT_TRUE(same_bits(x, model)) << c.uplo << c.trans << c.diag << " " << c.n << " " << c.incx;
  }
}

}  // namespace
}  // namespace qel::test
