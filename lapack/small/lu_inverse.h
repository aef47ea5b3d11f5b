// inv(A) in place from A = P L U:
//
//   inv(U) column by column from the left:  u_jj := 1 / u_jj;  x := inv(U)(0..j, 0..j) x;  x *=
//   -u_jj inv(A) P = inv(U) inv(L) column by column from the right, the column of L moved aside
//   first the columns swapped back, in reverse order of the pivots
//
// Every order takes the same body, so orders 1 to 6, which keep the column of L on the stack, give
// the bits of the loops, which keep it in work[1 .. n-1].
#pragma once

#include "lapack/small/forms.h"

namespace qel::lapack {

constexpr index largest_unrolled_inverse = 6;

/// Returns info: 0, or the 1-based position of the first zero on the diagonal of U, in which case
/// nothing has been written.
template <class T>
index lu_invert(index n, matrix_view<T> a, const index* ipiv, T* column_of_l) {
  for (index i = 0; i < n; ++i)
    if (is_zero(a(i, i))) return i + 1;

  for (index j = 0; j < n; ++j) {
    T* x = a.column(j);
    x[j] = true_reciprocal(x[j]);
    const T s = negated(x[j]);
    for (index k = 0; k < j; ++k) {
      const T t = x[k];
      add_multiple(t, a.column(k), x, 0, k);
      x[k] = mul(x[k], a(k, k));
    }
    scale_column(x, s, 0, j);
  }
  for (index j = n - 2; j >= 0; --j) {
    T* x = a.column(j);
    for (index i = j + 1; i < n; ++i) column_of_l[i] = x[i], x[i] = T{};
    for (index k = j + 1; k < n; ++k) add_multiple(negated(column_of_l[k]), a.column(k), x, 0, n);
  }
  for (index j = n - 2; j >= 0; --j) {
    const index p = ipiv[j] - 1;
    if (p != j)
      for (index i = 0; i < n; ++i) std::swap(a(i, j), a(i, p));
  }
  return 0;
}

template <class T>
void getri_small(index n, T* a, index lda, const index* ipiv, T* work, index lwork, index* info) {
  constexpr index query = -1;
  if (lwork == query) {
    work[0] = from_real<T>(real_t<T>(max<index>(1, n)));
    return;
  }
  if (n <= 0) {
    if (n < 0) *info = 0;
    work[0] = one<T>;
    return;
  }
  T on_stack[largest_unrolled_inverse];
  *info =
      lu_invert(n, matrix_view<T>{a, lda}, ipiv, n <= largest_unrolled_inverse ? on_stack : work);
  work[0] = from_real<T>(real_t<T>(n));
}

}  // namespace qel::lapack
