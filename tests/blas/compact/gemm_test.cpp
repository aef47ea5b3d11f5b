/*
 * Runs the compact product and compares C with references computed here: a wide-precision sum with
 * an error bound, an exact integer product, a replay of one lane's additions, and the product
 * itself under other storage. A `product_case` fills three batches and packs them on construction;
 * `run` saves the compact C before the call overwrites it, and the comparisons take the old C from
 * that copy. The call reads only the compact arrays while the references read the matrices, so a
 * test that changes an operand's matrices has to pack it again before `run`.
 */
#include <functional>

#include "tests/blas/compact/batch.h"

namespace qel::test::compact {
namespace {

template <class T>
class compact_gemm : public testing::Test {};
TYPED_TEST_SUITE(compact_gemm, element_types);

// Element (i, j) of op(X) for matrix b, read from the ordinary matrices and not from the packs.
// Clearing bit 0x20 makes lower-case letters count as upper-case ones, and 'C' on real data is a
// plain transposition.
template <class T>
wide op_element(batch<T>& x, index b, char trans, index i, index j) {
  const bool transposed = (trans & ~0x20) == 'T' || (trans & ~0x20) == 'C';
  const wide z = widen(transposed ? x.element(b, j, i) : x.element(b, i, j));
  return is_complex<T> && (trans & ~0x20) == 'C' ? std::conj(z) : z;
}

struct shape {
  index m, n, k;
};

/// Packs op(A), op(B) and C of `count` matrices, runs the product, and checks every full pack
/// against the product in wide precision and the partial one against its old values.
template <class T>
struct product_case {
  using R = real_t<T>;
  // The batches below are initialised from `layout`, `s`, `format` and `count`, and members are
  // initialised in the order of declaration, so these have to stay above them.
  char layout, transa, transb;
  shape s;
  std::int64_t format;
  index count;
  T alpha, beta;
  batch<T> a, b, c;
  std::vector<R> before;

  // The stored extents are those before op: with `ta` = 'T', m = 3 and k = 17, A is stored as 17 x
  // 3. The three seeds differ so that A, B and C do, and two cases with equal shapes and seeds
  // start from the same C.
  product_case(char layout_, char ta, char tb, shape s_, std::int64_t format_, index count_,
               T alpha_, T beta_, int seed = 1)
      : layout(layout_),
        transa(ta),
        transb(tb),
        s(s_),
        format(format_),
        count(count_),
        alpha(alpha_),
        beta(beta_),
        a(layout, flips(ta) ? s.k : s.m, flips(ta) ? s.m : s.k, count, format, seed),
        b(layout, flips(tb) ? s.n : s.k, flips(tb) ? s.k : s.n, count, format, seed + 1),
        c(layout, s.m, s.n, count, format, seed + 2) {
    // P = 1 has no pack routine of its own: every pack is one ordinary matrix.
    const std::int64_t packed = format >= 0 && format <= 2 ? format : 0;
    if (packed != format) return;
    pack(a, packed, layout);
    pack(b, packed, layout);
    pack(c, packed, layout);
  }

  static bool flips(char trans) { return (trans & ~0x20) == 'T' || (trans & ~0x20) == 'C'; }

  // Saves C first because the product works in place. The sizes and the count come from this
  // struct and not from the batches, so a test can change them after construction without touching
  // the storage.
  void run() {
    before.assign(c.packs.begin(), c.packs.end());
    exports<T>::gemm(&layout, &transa, &transb, &s.m, &s.n, &s.k, &alpha, a.packed(), &a.ldp,
                     b.packed(), &b.ldp, &beta, c.packed(), &c.ldp, &format, &count);
  }

  testing::AssertionResult check() {
    // The matrices from `full` on lie in a partial pack, which has to keep its old values: with P
    // = 16 and count = 33, that is matrix 32 alone.
    const index full = count / c.p * c.p;
    for (index q = 0; q < count; ++q)
      for (index i = 0; i < s.m; ++i)
        for (index j = 0; j < s.n; ++j) {
          const R re = c.compact(q, i, j), im = is_complex<T> ? c.compact(q, i, j, 1) : R(0);
          if (q >= full) {
            if (re != before[c.offset(q, i, j)])
              return testing::AssertionFailure() << "partial pack changed at " << q;
            continue;
          }
          const wide old{before[c.offset(q, i, j)],
                         is_complex<T> ? before[c.offset(q, i, j, 1)] : R(0)};
          wide sum = widen(beta) * old;
          // Adds up the magnitudes of beta * C and of every term, so that the bound stays
          // meaningful when the terms cancel and the sum itself is near zero.
          long double size = std::abs(sum);
          for (index kk = 0; kk < s.k; ++kk) {
            const wide term =
                widen(alpha) * op_element(a, q, transa, i, kk) * op_element(b, q, transb, kk, j);
            sum += term;
            size += std::abs(term);
          }
          const long double error = std::abs(wide(re, im) - sum);
          // Written as a negated `<=` so that a NaN error fails as well. The allowance grows with
          // the depth: for k = 17 it is 4 * 19 = 76 epsilons of the summed magnitudes.
          if (!(error <= 4 * (s.k + 2) * epsilon<T> * size))
            return testing::AssertionFailure() << "matrix " << q << " (" << i << ", " << j
                                               << ") is " << re << " + " << im << "i, not " << sum;
        }
    return testing::AssertionSuccess();
  }
};

TYPED_TEST(compact_gemm, multiplies_every_full_pack) {
  using T = TypeParam;
  const T alpha = make<T>(0.75, -0.5), beta = make<T>(-1.25, 0.25);
  for (const std::int64_t format : {0, 1, 2})
    for (const char layout : {'C', 'R'})
      for (const std::string ops : {"NN", "NT", "TN", "TT", "CN", "NC", "CT", "tc"})
        for (const shape s : {shape{3, 3, 3}, {4, 4, 4}, {7, 9, 17}, {5, 3, 129}, {2, 6, 1}}) {
          const index p = pack_width<T>(format);
          SCOPED_TRACE(testing::Message() << "format " << format << " " << layout << ops << " "
                                          << s.m << " " << s.n << " " << s.k);
          for (const T a : {one<T>, alpha})
            for (const T b : {T{}, one<T>, beta}) {
              // A count of 2 * p + 1 gives two full packs to multiply and one partial pack to
              // leave alone.
              product_case<T> x(layout, ops[0], ops[1], s, format, 2 * p + 1, a, b);
              x.run();
              ASSERT_TRUE(x.check());
            }
        }
}

TYPED_TEST(compact_gemm, takes_any_other_format_as_ordinary_matrices) {
  using T = TypeParam;
  // One matrix a pack: the compact array of format 9 is that of a pack of one, which the
  // products read as ordinary (complex: interleaved) matrices.
  const index m = 3, n = 2, k = 4, count = 3, ldc = m;
  // Small integers keep the products and sums exact, so the result can be compared without a
  // tolerance, in whatever order the product adds.
  random_source random(5);
  std::vector<T> a(m * k * count), b(k * n * count), c(m * n * count);
  for (T& x : a) x = random.small_integer<T>();
  for (T& x : b) x = random.small_integer<T>();
  for (T& x : c) x = random.small_integer<T>();
  std::vector<T> expected = c;
  // The reference is formed before the call because C is overwritten. The matrices lie back to
  // back without padding: with m = 3 and n = 2, matrix 1 of C starts at element 6.
  for (index q = 0; q < count; ++q)
    for (index j = 0; j < n; ++j)
      for (index i = 0; i < m; ++i) {
        wide sum = widen(make<T>(2)) * widen(c[q * m * n + i + j * m]);
        for (index kk = 0; kk < k; ++kk)
          sum += widen(a[q * m * k + i + kk * m]) * widen(b[q * k * n + kk + j * k]);
        expected[q * m * n + i + j * m] = narrow<T>(sum);
      }
  const char layout = 'C', no = 'N';
  const T alpha = one<T>, beta = make<T>(2);
  const std::int64_t format = 9;
  const index lda = m, ldb = k;
  exports<T>::gemm(&layout, &no, &no, &m, &n, &k, &alpha,
                   reinterpret_cast<const typename exports<T>::packs*>(a.data()), &lda,
                   reinterpret_cast<const typename exports<T>::packs*>(b.data()), &ldb, &beta,
                   reinterpret_cast<typename exports<T>::packs*>(c.data()), &ldc, &format, &count);
  EXPECT_TRUE(same_values(c, expected));
}

TYPED_TEST(compact_gemm, gives_the_same_bits_in_every_transposition_and_layout) {
  using T = TypeParam;
  if constexpr (!is_complex<T>) {
    // Real data: op(A) and op(B) the same matrices, stored either way, give the same C, and so
    // does the unrolled product of orders 3 and 4 (alpha = 1) against the general one.
    for (const std::int64_t format : {0, 1, 2})
      for (const index order : {3, 4, 5})
        for (const T alpha : {one<T>, make<T>(0.3)}) {
          std::vector<std::vector<real_t<T>>> results;
          for (const std::string ops : {"NN", "NT", "TN", "TT", "CC"}) {
            const shape s{order, order, order};
            product_case<T> x('C', ops[0], ops[1], s, format, 16, alpha, make<T>(0.5));
            // The same matrices whichever way they are stored.
            product_case<T> plain('C', 'N', 'N', s, format, 16, alpha, make<T>(0.5));
            // Copies the elements of `plain` by their place in op(A) and op(B), so every spelling
            // of the operations multiplies the same matrices. C needs no copy, since shape and
            // seed are equal.
            for (index q = 0; q < 16; ++q)
              for (index i = 0; i < order; ++i)
                for (index j = 0; j < order; ++j) {
                  x.a.element(q, ops[0] == 'N' ? i : j, ops[0] == 'N' ? j : i) =
                      plain.a.element(q, i, j);
                  x.b.element(q, ops[1] == 'N' ? i : j, ops[1] == 'N' ? j : i) =
                      plain.b.element(q, i, j);
                }
            // The constructor packed the old values, so both operands are packed again before the
            // product reads them.
            pack(x.a, format, 'C');
            pack(x.b, format, 'C');
            x.run();
            results.emplace_back(x.c.packs.begin(), x.c.packs.end());
          }
          for (const auto& r : results) EXPECT_TRUE(same_bits(r, results[0]));
        }
  }
  // Row-major is the column-major call on the transposed data, with the operands exchanged.
  for (const std::int64_t format : {0, 2}) {
    const shape s{3, 5, 17};
    product_case<T> rows('R', 'T', 'C', s, format, 8, make<T>(0.5, 1), make<T>(2, 1));
    // The transpose of op(A) op(B) is the product of the transposes in reverse order. A row-major
    // 3 x 5 matrix C has the memory of a column-major 5 x 3 one, so exchanging the operands, their
    // letters and m with n, while the arrays stay as packed, has to give the same bits.
    product_case<T> columns = rows;
    columns.layout = 'c';
    std::swap(columns.a, columns.b);
    std::swap(columns.transa, columns.transb);
    std::swap(columns.s.m, columns.s.n);
    rows.run();
    columns.run();
    EXPECT_TRUE(same_bits(rows.c.packs, columns.c.packs));
  }
}

/// One lane of a narrow pack, in its own order: the steps of each whole block of k (16 in double
/// precision, 128 in single) in accumulators of their own, folded by a fixed tree; the rest
/// chained onto C (double) or summed 16 at a time into the folded accumulators (single).
template <class R>
R narrow_lane(index k, R alpha, R c, const std::function<R(index)>& a,
              const std::function<R(index)>& b) {
  const bool single = std::is_same_v<R, float>;
  const index block = single ? 128 : 16, blocks = k / block * block;
  std::vector<R> w(block, R(0)), v(16, R(0));
  // Step kk goes to accumulator kk % block, so in double precision steps 1 and 17 share w[1] when
  // k is at least 32.
  for (index kk = 0; kk < blocks; ++kk)
    w[kk % block] = std::fma(b(kk), alpha * a(kk), w[kk % block]);
  if (single) {
    if (blocks > 0)
      for (int l = 0; l < 16; ++l) {
        // Takes lane l of the eight groups of 16: for l = 3 these are w[3], w[19] and so on up to
        // w[115].
        const auto g = [&](int n) { return w[16 * n + l]; };
        v[l] = ((g(0) + g(1)) + (g(2) + g(3))) + ((g(4) + g(5)) + (g(6) + g(7)));
      }
    // For k = 300, blocks is 256 and 44 steps remain: v[0] to v[11] take three each and v[12] to
    // v[15] two. With k = 5 there is no fold, and these steps start from zero.
    for (index kk = blocks; kk < k; ++kk) v[kk % 16] = std::fma(b(kk), alpha * a(kk), v[kk % 16]);
    R y[8];
    for (int l = 0; l < 8; ++l) y[l] = v[l] + v[l + 8];
    return (((y[1] + y[7]) + (y[3] + y[5])) + ((y[0] + y[6]) + (y[2] + y[4]))) + c;
  }
  // The old C takes the remaining steps before the folded sum is added to it: for k = 17, step 16
  // is fused onto C first. In single precision C enters only in the last addition.
  for (index kk = blocks; kk < k; ++kk) c = std::fma(alpha * a(kk), b(kk), c);
  R t[4];
  for (int l = 0; l < 4; ++l) t[l] = (w[l] + w[l + 8]) + (w[l + 4] + w[l + 12]);
  return ((t[1] + t[2]) + (t[0] + t[3])) + c;
}

TYPED_TEST(compact_gemm, runs_each_lane_of_a_narrow_pack_in_its_own_order) {
  using T = TypeParam;
  using R = real_t<T>;
  if constexpr (!is_complex<T>) {
    const bool single = std::is_same_v<R, float>;
    // Around the block of k, with rows that do not fill the last vector, and with two whole
    // vectors of rows side by side.
    const std::vector<index> depths = single ? std::vector<index>{5, 127, 128, 129, 300}
                                             : std::vector<index>{5, 15, 16, 17, 31, 40};
    for (const std::int64_t format : {0, 1})
      for (const std::string ops : {"NN", "TN", "NT", "TT"})
        for (const index k : depths)
          for (const auto& [m, n] : {std::pair<index, index>{7, 3}, {9, 2}})
            for (const T alpha : {one<T>, make<T>(0.7)}) {
              const shape s{m, n, k};
              SCOPED_TRACE(testing::Message() << "format " << format << " " << ops << " " << m
                                              << " x " << n << " k " << k);
              // One full pack, and beta = 1, so the old C enters unscaled and `narrow_lane` can
              // take it straight from `before`.
              product_case<T> x('C', ops[0], ops[1], s, format, pack_width<T>(format), alpha,
                                one<T>);
              x.run();
              for (index q = 0; q < x.count; ++q)
                for (index i = 0; i < s.m; ++i)
                  for (index j = 0; j < s.n; ++j) {
                    const auto a = [&](index kk) {
                      return ops[0] == 'N' ? x.a.element(q, i, kk) : x.a.element(q, kk, i);
                    };
                    const auto b = [&](index kk) {
                      return ops[1] == 'N' ? x.b.element(q, kk, j) : x.b.element(q, j, kk);
                    };
                    const R expected =
                        narrow_lane<R>(k, alpha, x.before[x.c.offset(q, i, j)], a, b);
                    ASSERT_TRUE(
                        same_bits(std::vector<R>{x.c.compact(q, i, j)}, std::vector<R>{expected}))
                        << "matrix " << q << " (" << i << ", " << j << ")";
                  }
            }
  }
}

TYPED_TEST(compact_gemm, clears_with_beta_zero_and_still_multiplies_with_alpha_zero) {
  using T = TypeParam;
  using R = real_t<T>;
  const index p = pack_width<T>(2);
  product_case<T> cleared('C', 'N', 'N', {3, 2, 4}, 2, p, one<T>, make<T>(-0.0));
  // Zero times NaN is NaN, so C comes out clean only if a zero beta, here a negative one, drops
  // the old values and does not scale them.
  for (R& x : cleared.c.packs) x = std::numeric_limits<R>::quiet_NaN();
  cleared.run();
  for (index i = 0; i < 3; ++i) EXPECT_FALSE(std::isnan(cleared.c.compact(0, i, 1)));

  product_case<T> zero('C', 'N', 'T', {2, 2, 3}, 1, 2 * p, T{}, one<T>);
  // Placed in the packed A, which the call reads. Infinity at (1, 2) of matrix 1 times alpha = 0
  // gives NaN in row 1 of that matrix, in both columns, while row 0 and matrix 0 keep their old
  // values because beta is one.
  zero.a.packs[zero.a.offset(1, 1, 2)] = std::numeric_limits<R>::infinity();
  zero.run();
  EXPECT_TRUE(std::isnan(zero.c.compact(1, 1, 0)));
  EXPECT_TRUE(std::isnan(zero.c.compact(1, 1, 1)));
  EXPECT_EQ(zero.c.compact(1, 0, 0), zero.before[zero.c.offset(1, 0, 0)]);
  EXPECT_EQ(zero.c.compact(0, 1, 0), zero.before[zero.c.offset(0, 1, 0)]);
}

TYPED_TEST(compact_gemm, leaves_short_batches_and_empty_sizes_alone) {
  using T = TypeParam;
  const index p = pack_width<T>(1);
  for (const index count : {p - 1, index(0), index(-3)}) {
    // Built with a whole pack of storage and only then given the smaller count. Beta is zero, so a
    // pack processed by mistake would lose its old C and show up in the comparison.
    product_case<T> x('C', 'N', 'N', {2, 2, 2}, 1, p, one<T>, T{});
    x.count = count;
    x.run();
    EXPECT_TRUE(same_bits(x.c.packs, x.before));
  }
  // k = 0 leaves only beta; m = 0 nothing at all.
  product_case<T> x('C', 'T', 'N', {2, 3, 0}, 0, p, one<T>, make<T>(2));
  x.s.k = 0;
  x.run();
  // Doubling is exact in binary floating point, so plain equality holds.
  EXPECT_EQ(x.c.compact(0, 1, 2), 2 * x.before[x.c.offset(0, 1, 2)]);
}

}  // namespace
}  // namespace qel::test::compact
