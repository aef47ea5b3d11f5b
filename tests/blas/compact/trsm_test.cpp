/*
 * Solves batches of triangular systems held in compact packs and judges the results by residual,
 * by a scalar model or bit for bit. A solve_case is built from a string of five option letters;
 * its constructor makes and packs the matrices, run takes a snapshot of B and calls the solver,
 * and check multiplies the solution back and compares it with that snapshot. Tests that need
 * special input write into the packs between construction and run. B is solved in place, so what a
 * test wants from the input must be taken before the call or read from the snapshot.
 */
#include "tests/blas/compact/batch.h"
#include "tests/blas/level3/matrices.h"

namespace qel::test::compact {
namespace {

template <class T>
class compact_trsm : public testing::Test {};
TYPED_TEST_SUITE(compact_trsm, element_types);

// Clears bit 0x20, in which the two ASCII cases differ, so 'l' (0x6c) becomes 'L' (0x4c) and
// either case matches. The second argument must be a capital, since it is not folded.
constexpr bool is(char letter, char upper) { return (letter & ~0x20) == upper; }

/// A solve of `count` matrices: A triangular, well conditioned, with NaN in what must not be read;
/// B random. `m` x `n` is the shape of B as the caller stores it.
template <class T>
struct solve_case {
  using R = real_t<T>;
  char layout, side, uplo, transa, diag;
  // Members are initialised in order of declaration: order needs side, m and n, and both batches
  // need their sizes, so these must stay between the letters and a and b.
  index m, n, order;
  std::int64_t format;
  index count;
  T alpha;
  batch<T> a, b;
  // The packs of B as they stood when run was called. Empty until then, so check needs a run
  // first.
  std::vector<R> before;

  solve_case(const std::string& options, index m_, index n_, std::int64_t format_, index count_,
             T alpha_ = make<T>(0.75, 0.25))
      : layout(options[0]),
        side(options[1]),
        uplo(options[2]),
        transa(options[3]),
        diag(options[4]),
        m(m_),
        n(n_),
        order(is(side, 'L') ? m : n),
        format(format_),
        count(count_),
        alpha(alpha_),
        a(layout, order, order, count, format, 3),
        b(layout, m, n, count, format, 4) {
    for (index q = 0; q < count; ++q)
      for (index i = 0; i < order; ++i)
        for (index j = 0; j < order; ++j) {
          // Off the diagonal, an element is poisoned when it is not in the triangle that uplo
          // names: with 'L', (0, 2) has i > j false and becomes NaN. Kept elements are divided by
          // the order, so the off-diagonal part of a row adds up to no more than its largest
          // undivided entry, however large the matrix.
          T& x = a.element(q, i, j);
          if (i == j)
            x = is(diag, 'U') ? poison<T> : make<T>(2 + real_part(x), imag_part(x));
          else if ((i > j) != is(uplo, 'L'))
            x = poison<T>;
          else
            x = make<T>(real_part(x) / order, imag_part(x) / order);
        }
    // Other formats are left unpacked. From here on tests alter the packs, while op_a reads the
    // ordinary elements, so a test that edits a.packs cannot rely on check.
    if (format >= 0 && format <= 2) {
      pack(a, format, layout);
      pack(b, format, layout);
    }
  }

  void run() {
    // The solve overwrites B, so the copy must come first. It includes whatever a test has put
    // into the packs since construction.
    before.assign(b.packs.begin(), b.packs.end());
    exports<T>::trsm(&layout, &side, &uplo, &transa, &diag, &m, &n, &alpha, a.packed(), &a.ldp,
                     b.packed(), &b.ldp, &format, &count);
  }

  /// op(A) as used, in the storage of A.
  wide op_a(index q, index i, index j) {
    if (i == j && is(diag, 'U')) return 1;
    const bool lower = is(uplo, 'L');
    const bool transposed = !is(transa, 'N');
    // Letters other than N swap the indices, and the triangle is then tested at the stored
    // position. With uplo 'L' and transa 'T', op_a(q, 0, 2) reads the stored (2, 0), while op_a(q,
    // 2, 0) gives 0 without touching the NaN at (0, 2).
    const index r = transposed ? j : i, c = transposed ? i : j;
    if (r != c && (r > c) != lower) return 0;
    const wide x = widen(a.element(q, r, c));
    return is(transa, 'C') ? std::conj(x) : x;
  }

  /// The residual of every solved matrix, and the partial pack unchanged.
  testing::AssertionResult check() {
    // Rounds down to whole packs: 17 matrices in packs of 8 give 16, so matrix 16 is in the
    // partial pack and must keep its bits, not even scaled by alpha.
    const index full = count / b.p * b.p;
    for (index q = 0; q < count; ++q)
      for (index i = 0; i < m; ++i)
        for (index j = 0; j < n; ++j) {
          const auto value = [&](const std::vector<R>& from, index r, index c) {
            return wide(from[b.offset(q, r, c)], is_complex<T> ? from[b.offset(q, r, c, 1)] : 0);
          };
          const std::vector<R> now(b.packs.begin(), b.packs.end());
          if (q >= full) {
            if (!same_bits(value(now, i, j), value(before, i, j)))
              return testing::AssertionFailure() << "partial pack changed at " << q;
            continue;
          }
          wide sum = 0;
          long double size = 0;
          for (index k = 0; k < order; ++k) {
            // Multiplies the solution back, op(A) X for the left side and X op(A) for the right.
            // The magnitudes are summed beside it because rounding error grows with the terms, not
            // with a sum in which they may cancel.
            const wide term =
                is(side, 'L') ? op_a(q, i, k) * value(now, k, j) : value(now, i, k) * op_a(q, k, j);
            sum += term;
            size += std::abs(term);
          }
          const wide target = widen(alpha) * value(before, i, j);
          // A negated <= makes a NaN in the solution fail: ordered comparisons with NaN are false,
          // so a plain > would let it pass.
          if (!(std::abs(sum - target) <= 8 * order * epsilon<T> * (size + std::abs(target))))
            return testing::AssertionFailure()
                   << "matrix " << q << " (" << i << ", " << j << "): " << sum << " for " << target;
        }
    return testing::AssertionSuccess();
  }
};

TYPED_TEST(compact_trsm, solves_every_case_of_every_full_pack) {
  using T = TypeParam;
  for (const std::int64_t format : {0, 1, 2})
    for (const std::string& options :
         combinations({"CR", "LR", "UL", is_complex<T> ? "NTC" : "NTc", "NU"}))
      for (const auto& [m, n] : {std::pair<index, index>{3, 3}, {4, 7}, {9, 2}, {1, 5}, {5, 5}}) {
        SCOPED_TRACE(testing::Message()
                     << "format " << format << " " << options << " " << m << " x " << n);
        // Two full packs and one matrix over, so that check meets both of its branches.
        solve_case<T> x(options, m, n, format, 2 * pack_width<T>(format) + 1);
        x.run();
        ASSERT_TRUE(x.check());
      }
}

TYPED_TEST(compact_trsm, row_major_is_the_column_major_solve_of_the_transpose) {
  using T = TypeParam;
  for (const std::int64_t format : {0, 2})
    for (const std::string options : {"RLLNN", "RRUTN", "RLUCU", "RRLNN"}) {
      solve_case<T> rows(options, 3, 5, format, 8);
      // The copy is made after packing and is not packed again, so both solves see the same
      // numbers. Read by columns, a row-major matrix is its transpose: side and triangle flip, m
      // and n swap, and transa stays. RLLNN on 3 x 5 becomes CRUNN on 5 x 3.
      solve_case<T> columns = rows;
      columns.layout = 'C';
      columns.side = is(rows.side, 'L') ? 'R' : 'L';
      columns.uplo = is(rows.uplo, 'L') ? 'U' : 'L';
      std::swap(columns.m, columns.n);
      rows.run();
      columns.run();
      EXPECT_TRUE(same_bits(rows.b.packs, columns.b.packs)) << options;
    }
}

TYPED_TEST(compact_trsm, scales_only_for_alpha_zero_or_an_unknown_letter) {
  using T = TypeParam;
  using R = real_t<T>;
  const index p = pack_width<T>(1);
  // alpha = -0 clears B and its NaNs without reading A; an unknown letter scales and returns.
  for (const std::string options : {"CLLNN", "CLLXN", "CLLNX"}) {
    solve_case<T> x(options, 3, 2, 1, p, make<T>(-0.0));
    // NaN times zero is NaN, so a B that was multiplied by alpha instead of being overwritten
    // would show here.
    for (index i = 0; i < 3; ++i) x.b.packs[x.b.offset(0, i, 1)] = poison<R>;
    for (R& v : x.a.packs) v = poison<R>;
    x.run();
    // The expected bits are those of +0; multiplying a positive element by -0 would leave -0.
    for (index i = 0; i < 3; ++i)
      for (index j = 0; j < 2; ++j) EXPECT_TRUE(same_bits(x.b.compact(0, i, j), R(0)));
  }
  solve_case<T> x("CLLXN", 3, 2, 1, p, make<T>(2));
  x.run();
  for (index i = 0; i < 3; ++i)
    EXPECT_TRUE(same_bits(x.b.compact(0, i, 1), 2 * x.before[x.b.offset(0, i, 1)]));
  // Too short a batch: nothing.
  solve_case<T> short_batch("CLLNN", 3, 2, 1, p - 1);
  // One matrix short of a pack leaves no whole pack, so even the default alpha must not reach B.
  short_batch.run();
  EXPECT_TRUE(same_bits(short_batch.b.packs, short_batch.before));
}

TYPED_TEST(compact_trsm, keeps_a_zero_pivot_in_its_lane) {
  using T = TypeParam;
  for (const std::int64_t format : {0, 2})
    for (const std::string options : {"CLLNN", "CRUNN", "CLUTN", "CRLTN", "CRLNN"}) {
      const index p = pack_width<T>(format);
      solve_case<T> x(options, 4, 4, format, p);
      // Puts a zero at pivot 2 of lane 1 in the packed copy alone. Dividing by it must leave an
      // infinity or a NaN in that lane.
      x.a.packs[x.a.offset(1, 2, 2)] = 0;
      if (is_complex<T>) x.a.packs[x.a.offset(1, 2, 2, 1)] = 0;
      x.run();
      bool lane_one_finite = true;
      for (index i = 0; i < 4; ++i)
        for (index j = 0; j < 4; ++j) lane_one_finite &= std::isfinite(x.b.compact(1, i, j));
      EXPECT_FALSE(lane_one_finite) << options;
      // The other lanes are those of a solve without lane 1.
      solve_case<T> clean(options, 4, 4, format, p);
      clean.run();
      // Lane 1 is skipped by the condition of the middle loop. For the rest, equal bits show that
      // the zero pivot did not alter their arithmetic.
      for (index q = 0; q < p; ++q)
        for (index i = 0; i < 4 && q != 1; ++i)
          for (index j = 0; j < 4; ++j)
            EXPECT_TRUE(same_bits(x.b.compact(q, i, j), clean.b.compact(q, i, j)));
    }
}

TYPED_TEST(compact_trsm, takes_c_as_the_transpose_of_real_data) {
  using T = TypeParam;
  if constexpr (!is_complex<T>) {
    solve_case<T> c("CLUCN", 4, 3, 2, pack_width<T>(2)), t("CLUTN", 4, 3, 2, pack_width<T>(2));
    c.run();
    t.run();
    EXPECT_TRUE(same_bits(c.b.packs, t.b.packs));
    // Without the residual, two solves that were wrong in the same way would pass.
    EXPECT_TRUE(c.check());
  }
}

TYPED_TEST(compact_trsm, divides_by_a_diagonal_whose_square_would_overflow_or_underflow) {
  using T = TypeParam;
  if constexpr (is_complex<T>) {
    using R = real_t<T>;
    // For float, the square 2^140 is beyond the largest finite value, just under 2^128, and 2^-140
    // is below the smallest normal, 2^-126. For double, 1e400 and 1e-400 are out of range too. A
    // quotient formed through the plain sum of squares of the divisor would lose the answer.
    const R huge = is_single<T> ? 0x1p70f : R(1e200), tiny = 1 / huge;
    for (const std::int64_t format : {0, 2})
      for (const R size : {huge, tiny})
        for (const std::string options : {"CLLNN", "CRLNN", "CLUCN", "CRUCN"}) {
          SCOPED_TRACE(testing::Message() << options << " format " << format << " " << size);
          solve_case<T> x(options, 1, 1, format, pack_width<T>(format), one<T>);
          for (index q = 0; q < x.count; ++q) {
            x.a.packs[x.a.offset(q, 0, 0)] = size, x.a.packs[x.a.offset(q, 0, 0, 1)] = size;
            x.b.packs[x.b.offset(q, 0, 0)] = size, x.b.packs[x.b.offset(q, 0, 0, 1)] = 0;
          }
          x.run();
          // size / (size + size i) = (1 - i) / 2, or (1 + i) / 2 for the conjugate.
          const R im = is(x.transa, 'C') ? R(0.5) : R(-0.5);
          EXPECT_TRUE(within(std::vector<R>{x.b.compact(0, 0, 0), x.b.compact(0, 0, 0, 1)},
                             std::vector<R>{0.5, im}, 4 * epsilon<T>));
        }
  }
}

}  // namespace
}  // namespace qel::test::compact

namespace qel::test::compact {
namespace {

TYPED_TEST(compact_trsm, sums_first_in_whole_packs_and_divides_in_the_odd_last_column) {
  using T = TypeParam;
  if constexpr (!is_complex<T>) {
    // L X = B and X U = B on whole packs: S = fma(a, x, S) from +0 in rising k, then
    // x = (B - S) (1 / d), but (B - S) / d in the odd last column (row). Orders 3 go term by term.
    for (const std::string options : {"CLLNN", "CRUNN", "CLLNU", "CRUNU"})
      for (const auto& [m, n] : {std::pair<index, index>{7, 5}, {5, 7}, {4, 4}}) {
        solve_case<T> x(options, m, n, 2, pack_width<T>(2), one<T>);
        const bool left = is(x.side, 'L'), unit = is(x.diag, 'U');
        const index order = x.order, others = left ? n : m;
        // The model solves in this copy of the packed B, so later steps read the solutions that
        // earlier steps have stored.
        std::vector<T> expected(x.b.packs.begin(), x.b.packs.end());
        for (index q = 0; q < x.count; ++q) {
          const auto b_at = [&](index t, index o) -> T& {
            return expected[left ? x.b.offset(q, t, o) : x.b.offset(q, o, t)];
          };
          // For X U = B the indices of A are swapped as well, so k <= t addresses the stored
          // triangle on both sides and one forward loop serves both.
          const auto a_at = [&](index t, index k) {
            return left ? x.a.compact(q, t, k) : x.a.compact(q, k, t);
          };
          // With a unit diagonal, step 0 has nothing to subtract or divide by: B is already the
          // solution there.
          for (index t = unit ? 1 : 0; t < order; ++t)
            for (index o = 0; o < others; ++o) {
              T sum = 0;
              for (index k = 0; k < t; ++k) sum = std::fma(a_at(t, k), b_at(k, o), sum);
              // The finished sum is subtracted with one rounding; taking the terms off B one by
              // one would round differently. With 5 others, 0 to 3 are multiplied by the rounded
              // reciprocal and 4 is divided, which can differ in the last bit. With 4 there is no
              // odd one.
              T v = b_at(t, o) - sum;
              if (!unit)
                v = others % 2 == 1 && o == others - 1 ? v / a_at(t, t) : (1 / a_at(t, t)) * v;
              b_at(t, o) = v;
            }
        }
        x.run();
        EXPECT_TRUE(same_bits(x.b.packs, expected)) << options << " " << m << " x " << n;
      }
  }
}

}  // namespace
}  // namespace qel::test::compact

namespace qel::test::compact {
namespace {

TYPED_TEST(compact_trsm, takes_any_other_format_as_ordinary_matrices) {
  using T = TypeParam;
  // Three ordinary matrices one after another: L = (2 0; 1 4), b = (3, 8) gives x = (1.5, 1.625).
  const index count = 3, m = 2, n = 1, lda = 2, ldb = 2;
  std::vector<T> a, b;
  for (index q = 0; q < count; ++q) {
    // Stored by columns, so the NaN sits at (0, 1), above the diagonal of a lower matrix, and must
    // not be read. Four elements at lda 2 leave no gap before the next matrix.
    for (const double x : {2.0, 1.0, std::nan(""), 4.0}) a.push_back(make<T>(x));
    for (const double x : {3.0, 8.0}) b.push_back(make<T>(x));
  }
  const char layout = 'C', side = 'L', uplo = 'L', trans = 'N', diag = 'N';
  const T alpha = one<T>;
  const std::int64_t format = 7;
  using P = typename exports<T>::packs;
  exports<T>::trsm(&layout, &side, &uplo, &trans, &diag, &m, &n, &alpha,
                   reinterpret_cast<const P*>(a.data()), &lda, reinterpret_cast<P*>(b.data()), &ldb,
                   &format, &count);
  for (index q = 0; q < count; ++q) {
    EXPECT_TRUE(same_bits(b[2 * q], make<T>(1.5)));
    EXPECT_TRUE(same_bits(b[2 * q + 1], make<T>(1.625)));
  }
}

}  // namespace
}  // namespace qel::test::compact
