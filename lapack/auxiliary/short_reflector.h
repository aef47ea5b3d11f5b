// C := H C or C H for an elementary reflector H = I - tau v v^H of order k = m (left) or n
// (right). Orders 1 to 10 have code of their own, whose sums are grouped as the tables below fix;
// other orders go through the core's matrix-vector product and rank-1 update.
#pragma once

#include "lapack/small/forms.h"
#include "qel/core/blas.h"
#include "qel/core/lapack.h"
#include "qel/core/services.h"

namespace qel::lapack {

constexpr index largest_short_reflector = 10;

/// The sum v_1 c_1 + ... + v_k c_k of a real reflector, grouped per order. P(a, b) fuses the
/// product of a onto the rounded product of b. `stacked`: the left side with ldc = 0, whose
/// scalar code groups orders 6 to 10 in another way.
inline double short_reflector_sum(index k, const double* v, const double* c, bool stacked) {
  const auto p = [&](int a, int b) { return fma(v[a - 1], c[a - 1], v[b - 1] * c[b - 1]); };
  const auto f = [&](int a, double s) { return fma(v[a - 1], c[a - 1], s); };
  if (k <= 5 || (k == 6 && !stacked)) {
    double s = p(1, 2);
    for (int i = 3; i <= k; ++i) s = f(i, s);
    return s;
  }
  if (!stacked) {
    switch (k) {
      case 7: return (p(4, 6) + p(5, 7)) + f(1, p(2, 3));
      case 8: return (p(5, 7) + p(6, 8)) + (p(1, 3) + p(2, 4));
      case 9: return f(2, p(1, 4) + p(3, 5)) + (p(6, 8) + p(7, 9));
      default: return ((p(7, 9) + p(8, 10)) + (p(3, 5) + p(4, 6))) + p(1, 2);
    }
  }
  switch (k) {
    case 6: return f(2, p(3, 5)) + f(1, p(4, 6));
    case 7: return (p(7, 5) + p(6, 4)) + f(3, p(1, 2));
    case 8: return (p(8, 6) + p(7, 5)) + (p(4, 1) + p(3, 2));
    case 9: return f(2, (p(9, 7) + p(8, 6)) + (p(5, 3) + p(4, 1)));
    default: return ((p(10, 8) + p(9, 7)) + (p(6, 4) + p(5, 3))) + p(1, 2);
  }
}

template <class T>
void apply_short_reflector(const char* side, index m, index n, const T* v, T tau, T* c, index ldc,
                           T* work) {
  if (tau == T{}) return;
  const bool left = qel_serv_lsame(side, "L", 1, 1) != 0;
  const index k = left ? m : n;
  const index one_step = 1;
  if (k < 1 || k > largest_short_reflector) {
    const T unit = one<T>, zero{};
    const auto gemv = by_type<T>(nullptr, qel_blas_dgemv, qel_blas_cgemv, nullptr);
    const auto rank_one = by_type<T>(nullptr, qel_blas_dger, qel_blas_cgerc, nullptr);
    if (left)
      gemv(is_complex<T> ? "Conjugate transpose" : "Transpose", &m, &n, &unit, c, &ldc, v,
           &one_step, &zero, work, &one_step, is_complex<T> ? 19 : 9);
    else
      gemv("No transpose", &m, &n, &unit, c, &ldc, v, &one_step, &zero, work, &one_step, 12);
    const T minus_tau = negated(tau);
    if (left)
      rank_one(&m, &n, &minus_tau, v, &one_step, work, &one_step, c, &ldc);
    else
      rank_one(&m, &n, &minus_tau, work, &one_step, v, &one_step, c, &ldc);
    return;
  }
  // One column (left) or row (right) of C: element i at c + i * step.
  const index lines = left ? n : m, line_step = left ? ldc : 1, step = left ? 1 : ldc;
  T t[largest_short_reflector], old[largest_short_reflector];
  if constexpr (is_complex<T>) {
    if (k == 1) {
      const T h = one<T> - mul(conj(v[0]), mul(v[0], tau));
      for (index j = 0; j < lines; ++j) {
        T& x = c[j * line_step];
        x = left ? mul(h, x) : mul(x, h);
      }
      return;
    }
    // On the left, orders 4 to 10 with ldc != 0 lead their products with C and with S.
    const bool swapped = left && k >= 4 && ldc != 0;
    for (index i = 0; i < k; ++i)
      t[i] = left ? mul(tau, v[i]) : i == 0 ? mul(conj(v[0]), tau) : mul(tau, conj(v[i]));
    for (index j = 0; j < lines; ++j) {
      T* x = c + j * line_step;
      T s{};
      for (index i = 0; i < k; ++i) {
        old[i] = x[i * step];
        const T term = left ? (swapped ? mul(old[i], conj(v[i])) : mul(conj(v[i]), old[i]))
                            : mul(old[i], v[i]);
        s = i == 0 ? term : s + term;
      }
      for (index i = 0; i < k; ++i)
        x[i * step] = old[i] - (left && !swapped ? mul(t[i], s) : mul(s, t[i]));
    }
  } else {
    if (k == 1) {
      const T h = fma(-v[0], v[0] * tau, T(1));
      for (index j = 0; j < lines; ++j) c[j * line_step] = h * c[j * line_step];
      return;
    }
    for (index i = 0; i < k; ++i) t[i] = v[i] * tau;
    const bool stacked = left && ldc == 0;
    for (index j = 0; j < lines; ++j) {
      T* x = c + j * line_step;
      for (index i = 0; i < k; ++i) old[i] = x[i * step];
      const T s = short_reflector_sum(k, v, old, stacked);
      for (index i = 0; i < k; ++i) x[i * step] = fnma(t[i], s, old[i]);
    }
  }
}

}  // namespace qel::lapack
