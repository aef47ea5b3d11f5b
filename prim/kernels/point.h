// What the butterflies compute with.
//
// A point V is a `complex<R>`, an interleaved vector `vec<complex<R>>` or a split pair of vectors
// `complex<vec<R>>`; all three give the same bits. Whatever does not involve i also takes real
// points, R or `vec<R>`.
#pragma once

#include <array>

#include "arith/complex.h"
#include "arith/lead.h"
#include "prim/kernels/constants.h"
#include "prim/kernels/direction.h"

namespace qel::prim::kernels {

template <class V, int N>
using points = std::array<V, N>;

/// The points of an input: an array, or anything else with a subscript.
template <class Input>
using point_of = std::remove_cvref_t<decltype(std::declval<const Input&>()[0])>;

template <int N, class Input>
QEL_INLINE points<point_of<Input>, N> fetch(const Input& x) {
  points<point_of<Input>, N> all;
  QEL_UNROLL for (int j = 0; j < N; ++j) all[j] = x[j];
  return all;
}

/// A real number that multiplies points of any kind, in their own precision.
class factor {
 public:
  template <std::floating_point Number>
  QEL_INLINE constexpr explicit factor(Number value) : value_(double(value)) {}

  template <class V>
  friend QEL_INLINE V operator*(factor k, V a) {
    if constexpr (is_complex<V>)
      return {k * a.re, k * a.im};
    else
      return k.as<V>() * a;
  }

#define QEL_FUSED(name)                                  \
  template <class V>                                     \
  friend QEL_INLINE V name(factor k, V a, V b) {         \
    if constexpr (is_complex<V>)                         \
      return {name(k, a.re, b.re), name(k, a.im, b.im)}; \
    else                                                 \
      return simd::name(k.as<V>(), a, b);                \
  }
  QEL_FUSED(fma)   // k a + b
  QEL_FUSED(fms)   // k a - b
  QEL_FUSED(fnma)  // b - k a
  QEL_FUSED(fnms)  // -k a - b
#undef QEL_FUSED

  template <class V>
  QEL_INLINE V as() const {
    return V(simd::slot_t<V>(value_));
  }

 private:
  double value_;
};

template <class V>
struct both_signs {
  V plus, minus;
};

template <class V>
QEL_INLINE both_signs<V> plus_minus(V a, V b) {
  return {a + b, a - b};
}

/// a + k b and a - k b, fused.
template <class V>
QEL_INLINE both_signs<V> plus_minus(V a, factor k, V b) {
  return {fma(k, b, a), fnma(k, b, a)};
}

/// a + i b and a - i b.
template <class Part>
QEL_INLINE both_signs<complex<Part>> plus_minus_i(complex<Part> a, complex<Part> b) {
  return {{a.re - b.im, a.im + b.re}, {a.re + b.im, a.im - b.re}};
}
template <class R>
QEL_INLINE both_signs<interleaved<R>> plus_minus_i(interleaved<R> a, interleaved<R> b) {
  const interleaved<R> signs = simd::broadcast(complex<R>{-1, 1}), swapped = swap_parts(b);
  return {fma(signs, swapped, a), fnma(signs, swapped, a)};
}

/// i k z.
template <class Part>
QEL_INLINE complex<Part> times_i(factor k, complex<Part> z) {
  return {factor(-k.as<double>()) * z.im, k * z.re};
}
template <class R>
QEL_INLINE interleaved<R> times_i(factor k, interleaved<R> z) {
  return simd::broadcast(complex<R>{-k.as<R>(), k.as<R>()}) * swap_parts(z);
}

/// z (c + i s), z leading as in `mul`: the products of z's imaginary part are the rounded ones.
template <class Part>
QEL_INLINE complex<Part> times_root(complex<Part> z, factor c, factor s) {
  return mul(z, complex<Part>{c.as<Part>(), s.as<Part>()});
}
/// The steps of `mul`, with the root's parts exchanged in the constant and not at run time.
template <class R>
QEL_INLINE interleaved<R> times_root(interleaved<R> z, factor c, factor s) {
  const complex<R> root{c.as<R>(), s.as<R>()};
  return fmaddsub(dup_re(z), simd::broadcast(root),
                  dup_im(z) * simd::broadcast(complex<R>{root.im, root.re}));
}

/// Which factor of a twiddle product, written root times point, leads: `lead::first` the root of
/// unity, as in mul(root, z), and `lead::second` the point, as in mul(z, root). The products of
/// the leader's imaginary part are rounded before the fused steps. Each family of transforms has
/// its row, by direction.
struct twiddle_order {
  lead forward, backward;

  constexpr lead in(direction way) const { return way == direction::forward ? forward : backward; }
};

/// z c + (-i s z) forward and z c + i s z backward: both products with the sine rounded.
inline constexpr twiddle_order root_leads{lead::first, lead::first};

/// The row of the single-transform codelets that take one point at a time, and of the bundles that
/// give each lane their bits. Of a + i b times the root, c + i s going forward and c - i s going
/// back, the point leads going forward, a c - (b s) and a s + (b c), and the root going back,
/// a c + (b s) and b c - (a s): the bracketed products are rounded.
inline constexpr twiddle_order single_codelet_order{lead::second, lead::first};

/// z exp(-2 pi i e / N) forward, z exp(+2 pi i e / N) backward, for an e known after unrolling. A
/// quarter turn is exact whoever leads.
template <int N, direction Way, twiddle_order Order = root_leads, class V>
QEL_INLINE V rotate(V z, int e) {
  if (e == 0) return z;
  const cos_sin<double> root = unit_roots<N>[e];
  const factor sine(Way == direction::forward ? -root.sin : root.sin);
  if constexpr (Order.in(Way) == lead::second)
    if (4 * e != N) return times_root(z, factor(root.cos), sine);
  const V across = times_i(sine, z);
  return 4 * e == N ? across : fma(factor(root.cos), z, across);
}

/// Takes the results of a network, and hands output k to `store(k, value)`. The networks stop at
/// the "real sums" of k, those of x[j] cos(2 pi jk / N) and of x[j] sin(2 pi jk / N): forward,
/// y[k] = cos - i sin and y[N - k] = cos + i sin.
template <int N, direction Way, class Store>
struct outputs {
  Store& store;

  /// Output 0 or N / 2.
  template <class V>
  QEL_INLINE void lone(int k, V value) const {
    store(k, value);
  }

  /// Outputs k and N - k, from the real sums of k; any 0 < k < N will do.
  template <class V>
  QEL_INLINE void pair(int k, V cos, V sin) const {
    const auto y = plus_minus_i(cos, sin);
    store(k, Way == direction::forward ? y.minus : y.plus);
    store(N - k, Way == direction::forward ? y.plus : y.minus);
  }
};

/// A store that fills an array.
template <class V, int N>
struct collector {
  points<V, N> values;
  QEL_INLINE void operator()(int k, V value) { values[k] = value; }
};

}  // namespace qel::prim::kernels
