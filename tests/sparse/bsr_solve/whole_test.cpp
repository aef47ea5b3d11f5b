#include <thread>

#include "tests/sparse/bsr_solve/system.h"

namespace qel::test {
namespace {

template <class Form>
class WholeBsrSolves : public testing::Test {
 protected:
  using T = typename Form::element;
  using I = typename Form::integer;
  using kernels = bsr_solves<T, I>;

  /// Solves with the factoring kernel; `fill` "U" or "L" follows the system's triangle.
  static qel_sparse_status solve(const block_system& s, index base, bool column_major, char fill,
                                 const T* x, T* y) {
    const stored_system<T, I> a(s, base, column_major);
    const T alpha = narrow<T>(s.alpha);
    return kernels::unoptimised(I(s.shape.block_rows), I(s.shape.size), I(column_major),
                                passed(alpha), a.values.data(), a.columns.data(), a.begins.data(),
                                a.ends.data(), x, y, s.shape.unit ? QEL_SPARSE_UNIT : 50, I(base),
                                fill);
  }
};
TYPED_TEST_SUITE(WholeBsrSolves, all_forms);

/// The blocks of the other triangle are NaN and skipped; the diagonal blocks are factored anew.
TYPED_TEST(WholeBsrSolves, FactorTheDiagonalBlocks) {
  using T = typename TestFixture::T;
  for (const index b : {1, 2, 3, 5, 9, 16}) {
    for (const bool lower : {true, false}) {
      const block_system s({.block_rows = 8,
                            .size = b,
                            .lower = lower,
                            .complex = is_complex<T>,
                            .kind = diagonal_kind::general},
                           b);
      for (const index base : {0, 1}) {
        for (const bool column_major : {false, true}) {
          SCOPED_TRACE(testing::Message() << "b " << b << (lower ? " lower" : " upper") << " base "
                                          << base << " by columns " << column_major);
          const auto x = narrow_all<T>(s.rhs);
          auto y = narrow_all<T>(wide_vector(s.length(), widen(poison<T>)));
          EXPECT_EQ(
              TestFixture::solve(s, base, column_major, lower ? 'L' : 'U', x.data(), y.data()), 0);
          EXPECT_TRUE(within(y, s.solution, lu_bound<T>()));
        }
      }
    }
  }
}

/// y_i = alpha x_i - the sum of A(i, j) y_j over the triangle, in the wide type.
wide_vector solve_with_identities(const block_system& s) {
  const index nb = s.shape.block_rows, b = s.shape.size;
  wide_vector y(s.length());
  for (index t = 0; t < nb; ++t) {
    const index i = s.shape.lower ? t : nb - 1 - t;
    for (index r = 0; r < b; ++r) {
      wide sum = s.alpha * s.rhs[i * b + r];
      for (const auto& block : s.shape.lower ? s.left[i] : s.right[i])
        for (index c = 0; c < b; ++c) sum -= block.values[r * b + c] * y[block.column * b + c];
      y[i * b + r] = sum;
    }
  }
  return y;
}

/// A unit diagonal reads no diagonal block (NaN here), and a missing one counts as the identity,
/// also with a non-unit diagonal. x may be y.
TYPED_TEST(WholeBsrSolves, IdentityDiagonals) {
  using T = typename TestFixture::T;
  for (const bool lower : {true, false}) {
    for (const bool unit : {true, false}) {
      block_system s({.block_rows = 9,
                      .size = 4,
                      .lower = lower,
                      .complex = is_complex<T>,
                      .unit = true,
                      .gaps = true});
      s.shape.unit = unit;
      for (auto& d : s.diagonal)
        if (d) {
          if (unit)
            std::fill(d->begin(), d->end(), widen(poison<double>));
          else
            d.reset();
        }
      const auto expected = solve_with_identities(s);
      auto y = narrow_all<T>(s.rhs);
      EXPECT_EQ(TestFixture::solve(s, 1, !unit, lower ? 'L' : 'U', y.data(), y.data()), 0);
      EXPECT_TRUE(same_values(y, expected)) << lower << unit;
    }
  }
}

/// Any letter but exactly "U" and "L" applies only the diagonal blocks.
TYPED_TEST(WholeBsrSolves, OnlyTheDiagonalBlocks) {
  using T = typename TestFixture::T;
  const block_system s({.block_rows = 5, .size = 3, .lower = true, .complex = is_complex<T>});
  for (const char fill : {'u', 'l', 'N'}) {
    block_system diagonal_only = s;
    // With D's other triangle zero rather than NaN, since the whole block is factored.
    for (index i = 0; i < s.shape.block_rows; ++i)
      for (auto& v : *diagonal_only.diagonal[i])
        if (std::isnan(v.real())) v = 0;
    const auto x = narrow_all<T>(s.rhs);
    auto y = narrow_all<T>(wide_vector(s.length(), widen(poison<T>)));
    EXPECT_EQ(TestFixture::solve(diagonal_only, 0, false, fill, x.data(), y.data()), 0);
    const index b = s.shape.size;
    for (index i = 0; i < s.shape.block_rows; ++i) {
      // D y_i = alpha x_i, by substitution in the wide type.
      const auto& d = *diagonal_only.diagonal[i];
      wide_vector yi(b);
      for (index r = 0; r < b; ++r) {
        wide t = s.alpha * s.rhs[i * b + r];
        for (index c = 0; c < r; ++c) t -= d[r * b + c] * yi[c];
        yi[r] = t / d[r * b + r];
        EXPECT_TRUE(within(y[i * b + r], yi[r], lu_bound<T>() * 8)) << fill;
      }
    }
  }
}

/// Refused work memory gives 2 and leaves y; no refusal leaks. No block rows still allocate.
TYPED_TEST(WholeBsrSolves, RefusedMemory) {
  using T = typename TestFixture::T;
  const block_system s({.block_rows = 4, .size = 3, .lower = true, .complex = is_complex<T>});
  const auto x = narrow_all<T>(s.rhs);
  const int refused = refuse_each_allocation([&] {
    auto y = narrow_all<T>(wide_vector(s.length(), widen(sentinel<T>)));
    const auto status = TestFixture::solve(s, 0, false, 'L', x.data(), y.data());
    if (refusal_met()) {
      EXPECT_EQ(status, QEL_SPARSE_NO_MEMORY);
      EXPECT_TRUE(same_values(y, wide_vector(s.length(), widen(sentinel<T>))));
    } else {
      EXPECT_EQ(status, 0);
    }
  });
  EXPECT_EQ(refused, 2);
  block_system empty = s;
  empty.shape.block_rows = 0;
  const auto before = core::allocation_requests();
  EXPECT_EQ(TestFixture::solve(empty, 0, false, 'L', nullptr, nullptr), 0);
  EXPECT_EQ(core::allocation_requests() - before, 2);
}

/// The diagonal kernels, for one right-hand side with each letter, and for several in both
/// layouts: only block row i is written, and nothing is allocated.
TYPED_TEST(WholeBsrSolves, DiagonalBlocks) {
  using T = typename TestFixture::T;
  using I = typename TestFixture::I;
  using kernels = typename TestFixture::kernels;
  for (const index b : {1, 3, 8, 17}) {
    const index nb = 4, n = nb * b, i = 2;
    random_source random(b);
    const block_system s(
        {.block_rows = nb, .size = b, .complex = is_complex<T>, .kind = diagonal_kind::general}, b);
    const block_factors<T> f(s, false);
    const auto& d = *s.diagonal[i];
    const wide alpha = s.alpha;
    // Y_i = inv(op(D)) alpha X_i in the wide type, by Gaussian elimination without pivoting (D is
    // diagonally dominant).
    const auto oracle = [&](char trans, wide_vector rhs) {
      wide_vector m(b * b);
      for (index r = 0; r < b; ++r)
        for (index c = 0; c < b; ++c) {
          const wide v = trans == 'N' ? d[r * b + c] : d[c * b + r];
          m[r * b + c] = trans == 'C' ? std::conj(v) : v;
        }
      for (auto& v : rhs) v *= alpha;
      for (index j = 0; j < b; ++j)
        for (index r = j + 1; r < b; ++r) {
          const wide l = m[r * b + j] / m[j * b + j];
          for (index c = j; c < b; ++c) m[r * b + c] -= l * m[j * b + c];
          rhs[r] -= l * rhs[j];
        }
      for (index r = b - 1; r >= 0; --r) {
        for (index c = r + 1; c < b; ++c) rhs[r] -= m[r * b + c] * rhs[c];
        rhs[r] /= m[r * b + r];
      }
      return rhs;
    };
    const T a = narrow<T>(alpha);
    const auto before = core::allocation_requests();
    for (const char trans : {'N', 'T', 'C'}) {
      const wide_vector xs = random_vector(random, n, {is_complex<T>});
      const auto x = narrow_all<T>(xs);
      auto y = narrow_all<T>(wide_vector(n, widen(sentinel<T>)));
      EXPECT_EQ(
          kernels::diagonal(trans, I(i), I(b), passed(a), nullptr, x.data(), y.data(), &f.record),
          0);
      wide_vector expected(n, widen(sentinel<T>));
      const auto solved = oracle(trans, wide_vector(xs.begin() + i * b, xs.begin() + i * b + b));
      std::copy(solved.begin(), solved.end(), expected.begin() + i * b);
      EXPECT_TRUE(within(y, expected, lu_bound<T>())) << b << trans;
    }
    for (const index nrhs : {1, 3}) {
      for (const std::int32_t layout : {QEL_SPARSE_ROW_MAJOR, QEL_SPARSE_COLUMN_MAJOR}) {
        const bool by_rows = layout == QEL_SPARSE_ROW_MAJOR;
        const auto at = [&](index r, index j) { return by_rows ? r * nrhs + j : r + j * n; };
        const wide_vector xs = random_vector(random, n * nrhs, {is_complex<T>});
        const auto x = narrow_all<T>(xs);
        auto y = narrow_all<T>(wide_vector(n * nrhs, widen(sentinel<T>)));
        EXPECT_EQ(kernels::diagonals(I(i), I(nb), I(b), layout, I(nrhs), passed(a), x.data(),
                                     y.data(), &f.record),
                  0);
        wide_vector expected(n * nrhs, widen(sentinel<T>));
        for (index j = 0; j < nrhs; ++j) {
          wide_vector column(b);
          for (index r = 0; r < b; ++r) column[r] = xs[at(i * b + r, j)];
          const auto solved = oracle('N', column);
          for (index r = 0; r < b; ++r) expected[at(i * b + r, j)] = solved[r];
        }
        EXPECT_TRUE(within(y, expected, lu_bound<T>()))
            << b << " nrhs " << nrhs << " by rows " << by_rows;
      }
    }
    EXPECT_EQ(core::allocation_requests(), before);
  }
}

/// The diagonal kernels, and the core's LU solve under them, run on several threads at once, each
/// on its own block rows.
TEST(BsrDiagonalSolves, SeveralThreads) {
  const index nb = 64, b = 6;
  const block_system s({.block_rows = nb, .size = b, .kind = diagonal_kind::general}, 9);
  const block_factors<double> f(s, false);
  const auto x = narrow_all<double>(s.rhs);
  std::vector<double> alone(nb * b), together(nb * b);
  const auto solve = [&](double* y, index first, index step) {
    for (index i = first; i < nb; i += step)
      qel_sparse_d_bsr_ntd_sv_ker_i8_avx512_kor('N', i, b, 2.0, nullptr, x.data(), y, &f.record);
  };
  solve(alone.data(), 0, 1);
  std::vector<std::thread> threads;
  for (index t = 0; t < 4; ++t) threads.emplace_back(solve, together.data(), t, 4);
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(same_bits(together, alone));
}

}  // namespace
}  // namespace qel::test
