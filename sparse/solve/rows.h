// One row of a CSR triangular or diagonal solve: the sum of the solved triangle, then the quotient.
#pragma once

#include <limits>

#include "arith/wide_quotient.h"
#include "support/row_dot.h"

namespace qel::sparse {

enum class solved { lower, upper, diagonal, conjugate_diagonal };

/// Two accumulators taken in turn, and a masked rest in the first. In c the products of whole
/// blocks have the value lead and those of the rest the unknown, and the order is that of the
/// result; in s and z the block length is a speed choice. d sums its whole vectors in one
/// accumulator and the rest one term at a time: the row's last entries name the rows solved just
/// before, so the rest is the chain from one row to the next, one fused step and one addition long
/// as scalars, where a masked vector adds a fold of all its lanes.
template <class T, class I>
inline constexpr dot_order solve_order{
    .sum = is_complex<T> || is_single<T>
               ? sum_schedule{.block = 2, .accumulators = 2, .rest = sum_rest::into_first}
               : sum_schedule{.block = 1, .accumulators = 1, .rest = sum_rest::scalar},
    .in_rest = is_complex<T>&& is_single<T> ? lead::second : lead::first};

/// The quotient of one row. `unit` takes 1 for d, with no division but in c, which divides by it.
template <bool Conjugate, class T>
QEL_INLINE T row_quotient(T t, T d, bool unit) {
  if constexpr (is_complex<T> && is_single<T>) {
    if (unit) d = one<T>;
    if constexpr (Conjugate) {
      const cdouble q = wide_quotient(cdouble{t.re, t.im}, conj(cdouble{d.re, d.im}));
      return {float(q.re), float(q.im)};
    } else {
      return wide_quotient(t, d);
    }
  } else {
    if (unit) return t;
    if constexpr (is_complex<T>) {
      return wide_quotient(t, conj_if<Conjugate>(d));
    } else {
      // An ordinary division, but for a zero divisor, which leaves nothing to scale.
      return d == T{} ? std::numeric_limits<T>::quiet_NaN() : t / d;
    }
  }
}

/// Solves `row`. `pointers` holds the rows' first positions for the lower triangle and their ends
/// for the upper one; the diagonal kernels do not read it.
template <solved Part, class T, class I>
QEL_INLINE void solve_row(bool unit, index row, T alpha, const T* values, const I* columns,
                          const I* pointers, const I* diagonals, const T* x, T* y, index base) {
  const index at = index{diagonals[row]} - base;
  const bool stored = index{columns[at]} == row + base;
  const T d = stored ? values[at] : T{};
  // In c the right-hand side leads, elsewhere alpha.
  const T t = is_complex<T> && is_single<T> ? mul(x[row], alpha) : mul(alpha, x[row]);
  T sum{};
  if constexpr (Part == solved::lower || Part == solved::upper) {
    const bool lower = Part == solved::lower;
    const index begin = lower ? index{pointers[row]} - base : at + stored;
    const index end = lower ? at : index{pointers[row]} - base;
    if (end > begin)
      sum = row_dot<solve_order<T, I>>(
          sparse_row<T, I>{values + begin, columns + begin, end - begin}, numbered_from(base, y));
  }
  y[row] = row_quotient<Part == solved::conjugate_diagonal>(t - sum, d, unit);
}

}  // namespace qel::sparse
