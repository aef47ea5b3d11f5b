// Factorization of a diagonally dominant tridiagonal matrix from both ends at once, without
// pivoting, and the solves with its factors.
//
// With h = (n - 1) / 2, step k = 0 .. h - 1 eliminates the subdiagonal of row k (top) and the
// superdiagonal of row n - 1 - k (bottom); for even n one more top step follows on row h; the
// meeting row n - 1 - h comes last. d is left holding the reciprocals of the pivots, dl the top
// multipliers (dl(i) r(i)) and the bottom quotients (dl(j - 1) r(j)); du is not changed.
//
// A pivot that is zero or NaN stops the factorization with info = its 1-based row.
#pragma once

#include "lapack/small/forms.h"
#include "lapack/tridiagonal/general_solve.h"
#include "support/dispatch.h"

namespace qel::lapack {

/// The factorization reads du and writes dl and d.
template <class T>
struct dominant_tridiagonal {
  T* dl;
  T* d;
  const T* du;
};

template <class T>
QEL_INLINE bool singular_pivot(T p) {
  if constexpr (is_complex<T>)
    return (p.re == 0 && p.im == 0) || p.re != p.re || p.im != p.im;
  else
    return p == 0 || p != p;
}

/// 1 / p without a division for real types: the mantissa quotient of 1, which is s's estimate of
/// the mantissa's reciprocal corrected once and d's corrected to second order; c through double, z
/// in the 80-bit format.
template <class T>
QEL_INLINE T pivot_reciprocal(T p) {
  if constexpr (std::is_same_v<T, cfloat>) {
    const double re = p.re, im = p.im, den = re * re + im * im;
    return {float(re / den), float(-im / den)};
  } else if constexpr (std::is_same_v<T, cdouble>) {
    return wide_quotient(one<T>, p);
  } else {
    return scaled_mantissa_divide(T(1), p);
  }
}

/// The multiplier dl r: single complex lets r lead, double complex dl.
template <class T>
QEL_INLINE T times_reciprocal(T dl, T r) {
  return std::is_same_v<T, cfloat> ? mul(r, dl) : mul(dl, r);
}

template <class T>
struct two_ended_steps {
  index n, h, middle;
  dominant_tridiagonal<T> a;

  explicit two_ended_steps(index order, dominant_tridiagonal<T> diagonals)
      : n(order), h((order - 1) / 2), middle(order - 1 - (order - 1) / 2), a(diagonals) {}

  /// Eliminates below row i. False for a singular pivot.
  bool top(index i) const {
    if (singular_pivot(a.d[i])) return false;
    a.d[i] = pivot_reciprocal(a.d[i]);
    a.dl[i] = times_reciprocal(a.dl[i], a.d[i]);
    a.d[i + 1] = minus_product(a.d[i + 1], a.dl[i], a.du[i]);
    return true;
  }
  /// Eliminates above row j.
  bool bottom(index j) const {
    if (singular_pivot(a.d[j])) return false;
    a.d[j] = pivot_reciprocal(a.d[j]);
    a.dl[j - 1] = times_reciprocal(a.dl[j - 1], a.d[j]);
    a.d[j - 1] = minus_product(a.d[j - 1], a.dl[j - 1], a.du[j - 1]);
    return true;
  }
  bool meet() const {
    if (singular_pivot(a.d[middle])) return false;
    a.d[middle] = pivot_reciprocal(a.d[middle]);
    return true;
  }
};

/// Returns info. `after_top(i)` and `after_bottom(j)` follow each step, for the fused solve.
template <class T, class AfterTop, class AfterBottom, class AfterMeeting>
index two_ended_factor(index n, dominant_tridiagonal<T> a, AfterTop after_top,
                       AfterBottom after_bottom, AfterMeeting after_meeting) {
  if (n <= 0) return 0;
  const two_ended_steps<T> steps(n, a);
  for (index k = 0; k < steps.h; ++k) {
    if (!steps.top(k)) return k + 1;
    after_top(k);
    if (!steps.bottom(n - 1 - k)) return n - k;
    after_bottom(n - 1 - k);
  }
  if (n % 2 == 0) {
    if (!steps.top(steps.h)) return steps.h + 1;
    after_top(steps.h);
  }
  if (!steps.meet()) return steps.middle + 1;
  after_meeting(steps.middle);
  return 0;
}

template <class T>
index two_ended_factor(index n, dominant_tridiagonal<T> a) {
  const auto nothing = [](index) {};
  return two_ended_factor(n, a, nothing, nothing, nothing);
}

/// The factors for a solve, read through op (conjugated for "C").
template <class T>
struct two_ended_factors {
  const T* dl;
  const T* d;
  const T* du;
};

/// x - c y and x d with the coefficient leading, as the solves form them.
template <operation Op, class T>
struct two_ended_column {
  const two_ended_factors<T>& f;
  T* b;

  T dl(index i) const { return op<Op>(f.dl[i]); }
  T d(index i) const { return op<Op>(f.d[i]); }
  T du(index i) const { return op<Op>(f.du[i]); }
  void eliminate_down(index i) const { b[i + 1] = minus_product(b[i + 1], dl(i), b[i]); }
  void scale(index i) const { b[i] = mul(b[i], d(i)); }
  void substitute_up(index i) const { b[i] = mul(minus_product(b[i], du(i), b[i + 1]), d(i)); }
  void subtract_up(index i) const { b[i] = minus_product(b[i], du(i), b[i + 1]); }
};

/// `Width` adjacent columns of A X = B stepped together row by row, with the operations of
/// `two_ended_column` on each: every factor element is read once for all of them.
template <int Width, class T>
struct two_ended_block {
  const two_ended_factors<T>& f;
  matrix_view<T> b;

  void eliminate_down(index i) const {
    const T l = f.dl[i];
    QEL_UNROLL for (int c = 0; c < Width; ++c) b(i + 1, c) = minus_product(b(i + 1, c), l, b(i, c));
  }
  void scale(index i) const {
    const T r = f.d[i];
    QEL_UNROLL for (int c = 0; c < Width; ++c) b(i, c) = mul(b(i, c), r);
  }
  void substitute_up(index i) const {
    const T u = f.du[i], r = f.d[i];
    QEL_UNROLL for (int c = 0; c < Width; ++c) b(i, c) =
        mul(minus_product(b(i, c), u, b(i + 1, c)), r);
  }
  void subtract_up(index i) const {
    const T u = f.du[i];
    QEL_UNROLL for (int c = 0; c < Width; ++c) b(i, c) = minus_product(b(i, c), u, b(i + 1, c));
  }
};

/// A X = B, one column in the three-phase order: down the top part, up over all rows, down the
/// bottom part.
template <class Columns>
void solve_three_phase(index n, const Columns& c) {
  const index m = n / 2;
  for (index i = 0; i < m; ++i) c.eliminate_down(i);
  c.scale(n - 1);
  for (index i = n - 2; i >= 0; --i) c.substitute_up(i);
  for (index i = m; i + 1 < n; ++i) c.eliminate_down(i);
}

/// The same in the interleaved order: the top elimination and the bottom substitution together,
/// then outwards from the meeting row. For even n the row below the middle takes its two
/// subtractions in the other order.
template <class Columns>
void solve_interleaved(index n, const Columns& c) {
  const index m = n / 2;
  for (index k = 0; k < m; ++k) {
    c.eliminate_down(k);
    c.scale(n - 1 - k);
    c.subtract_up(n - 2 - k);
  }
  c.scale(n - m - 1);
  for (index i = m; i + 1 < n; ++i) {
    c.eliminate_down(i);
    c.substitute_up(n - 2 - i);
  }
}

/// A^T X = B or A^H X = B, with the caller's off-diagonal arrays exchanged.
template <operation Op, class T>
void solve_transposed_column(index n, const two_ended_column<Op, T>& c) {
  const index m = n / 2;
  for (index j = n - 1; j >= m + 1 && n >= 3; --j)
    c.b[j - 1] = minus_product(c.b[j - 1], c.du(j - 1), c.b[j]);
  c.scale(0);
  for (index t = 0; t + 1 < n; ++t) {
    c.eliminate_down(t);
    c.scale(t + 1);
  }
  for (index k = m; k >= 1 && n >= 2; --k)
    c.b[k - 1] = minus_product(c.b[k - 1], c.du(k - 1), c.b[k]);
}

/// The solve of the exported entry. Blocks of 8 columns and remainders of 4 to 7 take the
/// three-phase order, the others the interleaved one, the columns of a block or of the remainder
/// stepped together. An unknown letter does nothing.
template <class T>
void two_ended_solve(char letter, index n, index nrhs, const two_ended_factors<T>& f,
                     matrix_view<T> b) {
  letter = char(letter & ~0x20);
  if ((letter != 'N' && letter != 'T' && letter != 'C') || n <= 0 || nrhs <= 0) return;
  if (letter == 'N') {
    if (nrhs == 1) return solve_interleaved(n, two_ended_column<operation::none, T>{f, b.data});
    const index blocked = nrhs / 8 * 8;
    for (index j = 0; j < blocked; j += 8)
      solve_three_phase(n, two_ended_block<8, T>{f, b.from(0, j)});
    dispatch_range<1, 7>(nrhs - blocked, [&](auto width) {
      const two_ended_block<width(), T> rest{f, b.from(0, blocked)};
      if (width() <= 3)
        solve_interleaved(n, rest);
      else
        solve_three_phase(n, rest);
    });
  } else if (letter == 'T' || !is_complex<T>) {
    for (index j = 0; j < nrhs; ++j)
      solve_transposed_column(n, two_ended_column<operation::transpose, T>{f, b.column(j)});
  } else {
    for (index j = 0; j < nrhs; ++j)
      solve_transposed_column(n, two_ended_column<operation::conjugate, T>{f, b.column(j)});
  }
}

/// Factor and solve; one right-hand side in one pass that interleaves the two.
template <class T>
index two_ended_factor_and_solve(index n, index nrhs, dominant_tridiagonal<T> a, matrix_view<T> b) {
  if (n <= 0 || nrhs == 0) return 0;
  const two_ended_factors<T> f{a.dl, a.d, a.du};
  if (nrhs != 1) {
    const index info = two_ended_factor(n, a);
    if (info == 0) two_ended_solve('N', n, nrhs, f, b);
    return info;
  }
  const two_ended_column<operation::none, T> c{f, b.column(0)};
  const index h = (n - 1) / 2, m = n / 2;
  const index info = two_ended_factor(
      n, a, [&](index i) { c.eliminate_down(i); },
      [&](index j) {
        c.scale(j);
        c.subtract_up(j - 1);
      },
      [&](index middle) { c.scale(middle); });
  if (info != 0) return info;
  if (n % 2 == 0) c.substitute_up(h);
  for (index i = m; i + 1 < n; ++i) {
    c.eliminate_down(i);
    c.substitute_up(n - 2 - i);
  }
  return 0;
}

}  // namespace qel::lapack
