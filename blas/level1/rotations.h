// Plane rotations, applied to the pairs (x_i, y_i).
#pragma once

#include "blas/level1/updates.h"

namespace qel::blas {

/// The five numbers of a modified rotation: which entries of H are stored, and the entries.
template <class R>
struct modified_rotation {
  static constexpr R identity = -2, full = -1, unit_diagonal = 0, unit_off_diagonal = 1;

  R flag, h11, h21, h12, h22;
};

/// (x, y) := H (x, y). Any other negative flag counts as `full`, and any flag left as
/// `unit_off_diagonal`.
template <class R>
void rotm(index n, strided<R> x, strided<R> y, const modified_rotation<R>& h) {
  if (n <= 0 || h.flag == h.identity) return;
  if (h.flag < 0)
    transform_pairs(n, x, y, [h]<class V>(V& u, V& v) QEL_LAMBDA {
      // Vectors round the product with x first, and numbers the product with y.
      const auto row = [u, v](R left, R right) QEL_LAMBDA {
        return std::is_same_v<V, R> ? fma(V(left), u, V(right) * v) : fma(V(right), v, V(left) * u);
      };
      u = row(h.h11, h.h12), v = row(h.h21, h.h22);
    });
  else if (h.flag == h.unit_diagonal)
    transform_pairs(n, x, y, [h12 = h.h12, h21 = h.h21]<class V>(V& u, V& v) QEL_LAMBDA {
      v = fma(V(h21), std::exchange(u, fma(V(h12), v, u)), v);
    });
  else
    transform_pairs(n, x, y, [h11 = h.h11, h22 = h.h22]<class V>(V& u, V& v) QEL_LAMBDA {
      v = fms(V(h22), v, std::exchange(u, fma(V(h11), u, v)));
    });
}

/// (x, y) := (c x + s y, c y - s x).
template <class R>
void rot(index n, strided<R> x, strided<R> y, R c, R s) {
  rotm(n, x, y, {modified_rotation<R>::full, c, -s, s, c});
}

template <class R>
void rot(index n, strided<complex<R>> x, strided<complex<R>> y, R c, R s) {
  if (x.contiguous() && y.contiguous())
    return rot<R>(2 * n, {parts_of(x.data)}, {parts_of(y.data)}, c, s);
  for (index i = 0; i < n; ++i) {
    const complex<R> u = x[i], v = y[i];
    y[i] = {fms(c, v.re, s * u.re), fms(c, v.im, s * u.im)};
    x[i] = {fma(c, u.re, s * v.re), fma(c, u.im, s * v.im)};
  }
}

/// (x, y) := (c x + s y, c y - conj(s) x), with nothing fused.
template <class R>
void rot(index n, strided<complex<R>> x, strided<complex<R>> y, R c, complex<R> s) {
  transform_pairs(n, x, y, [=]<class V>(V& u, V& v) QEL_LAMBDA {
    const auto cosine = spread<std::conditional_t<is_complex<V>, R, V>>(c);
    const V sine = spread<V>(s), old_u = u;
    u = cosine * u + mul_unfused(sine, v);
    v = cosine * v - mul_unfused(conj(sine), old_u);
  });
}

}  // namespace qel::blas
