// op(A) X = B with the tridiagonal factors A = P L U of the published tridiagonal factorization:
// L unit lower bidiagonal with its interchanges of neighbouring rows, U upper with two
// superdiagonals du and du2.
//
// With four or more right-hand sides the reciprocals of the diagonal are formed once, in memory
// from the core, and every column multiplies by them; without that memory, or with fewer columns,
// every column divides. Which quotient a column gets depends on the type and on its position:
//
//          division path                                       reciprocals w
//   s, d   true division                                       1 / d, true division
//   c      "N" with ldb != 0: scaled complex; else via double   scaled complex
//   z      "N", columns in full groups of 8: scaled complex;    scaled complex
//          the others: 80-bit
//
// On the reciprocal path, the last nrhs mod 4 columns of a complex "N" solve divide row n - 1
// instead of multiplying, as on the division path through double (c) or in 80 bits (z).
#pragma once

#include "lapack/small/forms.h"
#include "lapack/tridiagonal/general_solve.h"
#include "support/buffer.h"

namespace qel::lapack {

template <class T>
struct factored_tridiagonal {
  const T* dl;
  const T* d;
  const T* du;
  const T* du2;
  const index* ipiv;
};

enum class quotient_form { plain, scaled, reciprocal };

/// x / u as the division path forms it: truly for real types, through double (c) or in 80 bits
/// (z) for complex ones, or by the scaled complex division.
template <class T>
QEL_INLINE T tridiagonal_quotient(T x, T u, bool scaled) {
  if constexpr (is_complex<T>)
    return scaled ? scaled_complex_divide(x, u) : wide_quotient(x, u);
  else
    return x / u;
}

/// c - u v: one fused step for real types; the product u v, u leading, and then the difference.
template <class T>
QEL_INLINE T minus_product(T c, T u, T v) {
  return sub_product(u, v, c);
}

/// One column. `divide(i, t)` is t / op(d(i)) by the column's form.
template <operation Op, class T, class Divide>
void solve_factored_column(index n, const factored_tridiagonal<T>& f, T* x, Divide divide) {
  const auto o = [](T u) { return op<Op>(u); };
  if constexpr (Op == operation::none) {
    // The rows that the next step reads stay in registers: through memory, each step would wait
    // for the store of the one before.
    T last = x[0];
    for (index i = 0; i + 1 < n; ++i) {
      const T below = x[i + 1];
      if (f.ipiv[i] == i + 1) {
        last = minus_product(below, f.dl[i], last);
      } else {
        x[i] = below;
        last = minus_product(last, f.dl[i], below);
      }
      x[i + 1] = last;
    }
    T x1 = divide(n - 1, last), x2{};
    x[n - 1] = x1;
    if (n > 1) {
      x2 = x1;
      x1 = divide(n - 2, minus_product(x[n - 2], f.du[n - 2], x2));
      x[n - 2] = x1;
    }
    for (index i = n - 3; i >= 0; --i) {
      const T xi = divide(i, minus_product(minus_product(x[i], f.du[i], x1), f.du2[i], x2));
      x[i] = xi;
      x2 = x1;
      x1 = xi;
    }
  } else {
    T x2{}, x1 = divide(0, x[0]);
    x[0] = x1;
    if (n > 1) {
      x2 = x1;
      x1 = divide(1, minus_product(x[1], o(f.du[0]), x2));
      x[1] = x1;
    }
    for (index i = 2; i < n; ++i) {
      const T xi =
          divide(i, minus_product(minus_product(x[i], o(f.du[i - 1]), x1), o(f.du2[i - 2]), x2));
      x[i] = xi;
      x2 = x1;
      x1 = xi;
    }
    T above = x1;
    for (index i = n - 2; i >= 0; --i) {
      const T here = x[i];
      if (f.ipiv[i] == i + 1) {
        above = minus_product(here, o(f.dl[i]), above);
      } else {
        x[i + 1] = minus_product(here, o(f.dl[i]), above);
      }
      x[i] = above;
    }
  }
}

template <operation Op, class T>
void factored_tridiagonal_solve(index n, index nrhs, const factored_tridiagonal<T>& f,
                                matrix_view<T> b) {
  if (n <= 0 || nrhs <= 0) return;
  constexpr index least_for_reciprocals = 4, group = 4;
  work_buffer<T> w;
  if (nrhs >= least_for_reciprocals) w = work_buffer<T>(n, 128);

  if (w) {
    for (index i = 0; i < n; ++i) {
      const T u = op<Op>(f.d[i]);
      if constexpr (is_complex<T>)
        w[i] = scaled_complex_divide(one<T>, u);
      else
        w[i] = T(1) / u;
    }
    const index grouped = nrhs / group * group;
    for (index j = 0; j < nrhs; ++j) {
      // Only a column outside the groups divides its row n - 1, and only in a complex "N" solve.
      const bool divides_next_to_last = is_complex<T> && Op == operation::none && j >= grouped;
      solve_factored_column<Op>(n, f, b.column(j), [&](index i, T t) {
        if (divides_next_to_last && i == n - 2) return tridiagonal_quotient(t, f.d[i], false);
        return mul(w[i], t);
      });
    }
    return;
  }
  // The division path. Full groups of eight columns of a double complex "N" solve, and every
  // column of a single complex "N" solve with ldb != 0, take the scaled quotient.
  index scaled_columns = 0;
  if constexpr (std::is_same_v<T, cfloat>)
    scaled_columns = Op == operation::none && b.ld != 0 ? nrhs : 0;
  else if constexpr (std::is_same_v<T, cdouble>)
    scaled_columns = Op == operation::none ? nrhs / 8 * 8 : 0;
  for (index j = 0; j < nrhs; ++j) {
    const bool scaled = j < scaled_columns;
    solve_factored_column<Op>(n, f, b.column(j), [&](index i, T t) {
      return tridiagonal_quotient(t, op<Op>(f.d[i]), scaled);
    });
  }
}

template <class T>
void gtts2(index itrans, index n, index nrhs, const factored_tridiagonal<T>& f, matrix_view<T> b) {
  if (itrans == 0)
    factored_tridiagonal_solve<operation::none>(n, nrhs, f, b);
  else if (!is_complex<T> || itrans == 1)
    factored_tridiagonal_solve<operation::transpose>(n, nrhs, f, b);
  else
    factored_tridiagonal_solve<operation::conjugate>(n, nrhs, f, b);
}

}  // namespace qel::lapack
