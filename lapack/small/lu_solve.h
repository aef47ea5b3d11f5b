// op(A) X = B from A = P L U, as the small factorization leaves it. Each phase runs over all the
// columns of B before the next one starts:
//
//   "N"  swap rows forward;  L y = b by columns;  U x = y by columns, dividing before each update
//   "T"  U^T y = b by row sums, dividing after each;  L^T x = y by row sums;  swap rows backward
//   "C"  the same with every entry of A conjugated, the diagonal included
//
// The division by a diagonal entry and the order of every sum are fixed (see forms.h and
// transposed_sums.h), so that orders 1 to 7, whose factors and divisors are formed once per call,
// give the bits of the loops wherever the sums are the same.
#pragma once

#include <memory>

#include "lapack/small/transposed_sums.h"
#include "qel/core/services.h"
#include "simd/gather.h"
#include "support/range.h"

namespace qel::lapack {

constexpr int largest_unrolled_solve = 7;

/// Which factor leads in the updates of the no-transpose solve: the matrix entry, but for double
/// complex at small orders, where the solution entry does.
template <class T>
constexpr lead update_lead(bool small) {
  return std::is_same_v<T, cdouble> && small ? lead::second : lead::first;
}

template <class T>
void swap_rows(matrix_view<T> b, index nrhs, index i, index p) {
  if (p != i)
    for (index j = 0; j < nrhs; ++j) std::swap(b(i, j), b(p, j));
}

template <lead Lead, class T>
void solve_no_transpose(index n, index nrhs, matrix_view<const T> a, const index* ipiv,
                        matrix_view<T> b, const lu_divisor<T>* divisors) {
  for (index i = 0; i < n; ++i) swap_rows(b, nrhs, i, ipiv[i] - 1);
  for (index j = 0; j < nrhs; ++j)
    for (index k = 0; k + 1 < n; ++k)
      subtract_multiple<Lead>(a.column(k), b(k, j), b.column(j), k + 1, n);
  for (index j = 0; j < nrhs; ++j)
    for (index k = n - 1; k >= 0; --k) {
      b(k, j) = divisors ? b(k, j) / divisors[k] : lu_quotient(b(k, j), a(k, k));
      subtract_multiple<Lead>(a.column(k), b(k, j), b.column(j), 0, k);
    }
}

/// The no-transpose solve of one real column of up to `Groups` vectors, held in registers from the
/// swaps to the last division: each step has the operations of `solve_no_transpose`, lane by
/// lane, and the divisions are those of `lu_divisor`, formed for all rows at once.
template <int Groups, class T>
void solve_no_transpose_in_registers(index n, index nrhs, matrix_view<const T> a, const index* ipiv,
                                     matrix_view<T> b) {
  using V = vec<T>;
  using I = std::conditional_t<is_single<T>, std::int32_t, std::int64_t>;
  constexpr index lanes = V::lanes;
  const auto rows = [&](int g) { return simd::up_to<T>(n - g * lanes); };
  // Row i of the swapped column is row from[i] of b.
  std::array<I, Groups * lanes> from{};
  for (index i = 0; i < n; ++i) from[i] = I(i);
  for (index i = 0; i < n; ++i) std::swap(from[i], from[ipiv[i] - 1]);
  const auto diagonal = [&](int g) QEL_LAMBDA {
    return mantissa_divisor<V>(simd::assemble<T>(
        [&](int l) QEL_LAMBDA { return a(g * lanes + l, g * lanes + l); }, rows(g)));
  };
  const auto divisors = [&]<int... G>(std::integer_sequence<int, G...>) QEL_LAMBDA {
    return std::array<mantissa_divisor<V>, Groups>{diagonal(G)...};
  }
  (std::make_integer_sequence<int, Groups>{});
  // Lane k of x, in every lane.
  const auto spread = [&](const std::array<V, Groups>& x, index k) QEL_LAMBDA {
    V u{};
    QEL_UNROLL for (int g = 0; g < Groups; ++g) if (k / lanes == g) u =
        simd::permute(x[g], simd::vec<I>(I(k % lanes)));
    return u;
  };
  for (index j = 0; j < nrhs; ++j) {
    const T* column = b.column(j);
    std::array<V, Groups> x;
    QEL_UNROLL for (int g = 0; g < Groups; ++g) x[g] =
        simd::assemble<T>([&](int l) QEL_LAMBDA { return column[from[g * lanes + l]]; }, rows(g));
    for (index k = 0; k + 1 < n; ++k) {
      const V u = spread(x, k);
      QEL_UNROLL for (int g = 0; g < Groups; ++g) {
        const auto below = rows(g) & !simd::up_to<T>(k + 1 - g * lanes);
        if (any(below))
          x[g] = select(below, fnma(simd::load(a.column(k) + g * lanes, below), u, x[g]), x[g]);
      }
    }
    for (index k = n - 1; k >= 0; --k) {
      QEL_UNROLL for (int g = 0; g < Groups; ++g) if (k / lanes == g) x[g] = select(
          simd::mask<T>::of(simd::first<T>(1).bits << (k % lanes)), x[g] / divisors[g], x[g]);
      const V u = spread(x, k);
      QEL_UNROLL for (int g = 0; g < Groups; ++g) {
        const auto above = simd::up_to<T>(k - g * lanes);
        if (any(above))
          x[g] = select(above, fnma(simd::load(a.column(k) + g * lanes, above), u, x[g]), x[g]);
      }
    }
    QEL_UNROLL for (int g = 0; g < Groups; ++g) simd::store(b.column(j) + g * lanes, x[g], rows(g));
  }
}

template <operation Op, class T>
void solve_transposed(index n, index nrhs, matrix_view<const T> a, const index* ipiv,
                      matrix_view<T> b, const lu_divisor<T>* divisors) {
  const bool small = n <= largest_unrolled_solve;
  const auto row_sum = [&](bool first_phase, index row, const T* u, const T* x, index m, T v) {
    return small ? small_row_sum<Op>(n, first_phase, row, u, x, m, v)
                 : looped_row_sum<Op>(u, x, m, v);
  };
  for (index j = 0; j < nrhs; ++j) {
    T* x = b.column(j);
    for (index i = 0; i < n; ++i) {
      const T value = row_sum(true, i, a.column(i), x, i, x[i]);
      x[i] = divisors ? value / divisors[i] : lu_quotient(value, op<Op>(a(i, i)));
    }
  }
  for (index j = 0; j < nrhs; ++j) {
    T* x = b.column(j);
    for (index i = n - 2; i >= 0; --i)
      x[i] = row_sum(false, i, a.column(i) + i + 1, x + i + 1, n - i - 1, x[i]);
  }
  for (index i = n - 1; i >= 0; --i) swap_rows(b, nrhs, i, ipiv[i] - 1);
}

inline constexpr char lu_solve_name[4][7] = {"SGETRS", "DGETRS", "CGETRS", "ZGETRS"};

/// The frame: the argument checks, the quick return and the choice of operation.
template <class T>
void getrs_small(const char* trans, index n, index nrhs, const T* a, index lda, const index* ipiv,
                 T* b, index ldb, index* info) {
  const char letter = char(*trans & ~0x20);
  const index least = max<index>(1, n);
  *info = letter != 'N' && letter != 'T' && letter != 'C' ? -1
          : n < 0                                         ? -2
          : nrhs < 0                                      ? -3
          : lda < least                                   ? -5
          : ldb < least                                   ? -8
                                                          : 0;
  if (*info != 0) {
    const index position = -*info;
    qel_serv_xerbla(lu_solve_name[by_type<T>(0, 1, 2, 3)], &position, 6);
    return;
  }
  if (n == 0 || nrhs == 0) return;

  const matrix_view<const T> factors{a, lda};
  const matrix_view<T> x{b, ldb};
  const bool small = n <= largest_unrolled_solve;
  // Up to order 7 the divisors are formed once; the loops form them at each use. Only the first n
  // slots are ever formed, so that no division is spent on the others.
  union unformed {
    unformed() {}
    std::array<lu_divisor<T>, largest_unrolled_solve> all;
  } formed;
  const auto divisors = [&](bool conjugate) -> const lu_divisor<T>* {
    if (!small) return nullptr;
    for (index i = 0; i < n; ++i)
      std::construct_at(&formed.all[i], conjugate ? conj(factors(i, i)) : factors(i, i));
    return formed.all.data();
  };
  if (letter == 'N') {
    if constexpr (!is_complex<T>) {
      constexpr index lanes = vec<T>::lanes;
      bool pivots_within = true;
      for (index i = 0; i < n; ++i) pivots_within &= ipiv[i] >= 1 && ipiv[i] <= n;
      if (pivots_within && n <= 4 * lanes) {
        switch (ceil_div(n, lanes)) {
          case 1: return solve_no_transpose_in_registers<1>(n, nrhs, factors, ipiv, x);
          case 2: return solve_no_transpose_in_registers<2>(n, nrhs, factors, ipiv, x);
          case 3: return solve_no_transpose_in_registers<3>(n, nrhs, factors, ipiv, x);
          default: return solve_no_transpose_in_registers<4>(n, nrhs, factors, ipiv, x);
        }
      }
    }
    if (small)
      solve_no_transpose<update_lead<T>(true)>(n, nrhs, factors, ipiv, x, divisors(false));
    else
      solve_no_transpose<update_lead<T>(false)>(n, nrhs, factors, ipiv, x, divisors(false));
  } else if (letter == 'T' || !is_complex<T>) {
    solve_transposed<operation::transpose>(n, nrhs, factors, ipiv, x, divisors(false));
  } else {
    solve_transposed<operation::conjugate>(n, nrhs, factors, ipiv, x, divisors(true));
  }
}

}  // namespace qel::lapack
