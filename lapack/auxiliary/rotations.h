// Element-wise rotations and reflectors across two or three vectors.
//
// Vectors of rotations: x_k := c_k x_k + s_k y_k, y_k := c_k y_k - s_k x_k (complex: conj(s_k)),
// the products with the sines rounded first and those with the cosines fused into the sums.
// Complex sines lead their product with y on unit steps, and follow it on other steps; the last
// n mod 16 pairs of single complex unit steps multiply by (c + 0i) as a complex number instead.
//
// Reflectors of order 2 and 3: with w = x + u2 y (+ u3 z), x := x - tau w, y := y - tau w conj(u2),
// z := z - tau w conj(u3). Complex products are led by the element or intermediate value.
#pragma once

#include "lapack/small/forms.h"

namespace qel::lapack {

template <class T>
struct rotation_vectors {
  strided<T> x, y;
  strided<const real_t<T>> c;
  strided<const T> s;
};

template <class T>
void apply_rotations(index n, const rotation_vectors<T>& r) {
  if (n <= 0) return;
  const bool unit = r.x.step == 1 && r.y.step == 1 && r.c.step == 1;
  const index blocked = std::is_same_v<T, cfloat> && unit ? n / 16 * 16 : n;
  for (index k = 0; k < n; ++k) {
    const T x = r.x[k], y = r.y[k], s = r.s[k];
    const real_t<T> c = r.c[k];
    if constexpr (is_complex<T>) {
      const T p = unit ? mul(s, y) : mul(y, s);
      if (k < blocked) {
        const T q = mul(x, conj(s));
        r.x[k] = {fma(c, x.re, p.re), fma(c, x.im, p.im)};
        r.y[k] = {fma(c, y.re, -q.re), fma(c, y.im, -q.im)};
      } else {
        const T q = mul(conj(s), x), cosine{c, 0};
        r.x[k] = mul(cosine, x) + p;
        r.y[k] = mul(cosine, y) - q;
      }
    } else {
      r.x[k] = fma(c, x, s * y);
      r.y[k] = fma(c, y, -(s * x));
    }
  }
}

/// The reflector of order 2 on the pairs (x_k, y_k).
template <class T>
void reflect_pairs(index n, T* x, T* y, T tau, T u2) {
  const vec<T> t = simd::broadcast(tau), u = simd::broadcast(u2), v = simd::broadcast(conj(u2));
  sweep<T>(0, std::max<index>(n, 0), [&](index i, auto lanes) QEL_LAMBDA {
    const vec<T> xi = simd::load(x + i, lanes), yi = simd::load(y + i, lanes);
    if constexpr (is_complex<T>) {
      const vec<T> p = mul(xi + mul(yi, u), t);
      simd::store(x + i, xi - p, lanes);
      simd::store(y + i, yi - mul(p, v), lanes);
    } else {
      const vec<T> w = fma(u, yi, xi), p = t * w;
      simd::store(x + i, fnma(t, w, xi), lanes);
      simd::store(y + i, fnma(p, u, yi), lanes);
    }
  });
}

/// The reflector of order 3 on the triples (x_k, y_k, z_k). The real kernels form the sum twice,
/// as (x + u2 y) + u3 z for the product and as (x + u3 z) + u2 y for x.
template <class T>
void reflect_triples(index n, T* x, T* y, T* z, T tau, T u2, T u3) {
  const vec<T> t = simd::broadcast(tau), u = simd::broadcast(u2), w3 = simd::broadcast(u3);
  const vec<T> cu = simd::broadcast(conj(u2)), cw = simd::broadcast(conj(u3));
  sweep<T>(0, std::max<index>(n, 0), [&](index i, auto lanes) QEL_LAMBDA {
    const vec<T> xi = simd::load(x + i, lanes), yi = simd::load(y + i, lanes),
                 zi = simd::load(z + i, lanes);
    if constexpr (is_complex<T>) {
      const vec<T> p = mul((xi + mul(yi, u)) + mul(zi, w3), t);
      simd::store(x + i, xi - p, lanes);
      simd::store(y + i, yi - mul(p, cu), lanes);
      simd::store(z + i, zi - mul(p, cw), lanes);
    } else {
      const vec<T> wa = fma(w3, zi, fma(u, yi, xi)), wb = fma(u, yi, fma(w3, zi, xi));
      const vec<T> p = t * wa;
      simd::store(x + i, fnma(t, wb, xi), lanes);
      simd::store(y + i, fnma(p, u, yi), lanes);
      simd::store(z + i, fnma(p, w3, zi), lanes);
    }
  });
}

}  // namespace qel::lapack
