// LU without pivoting, right-looking, one column at a time in every lane:
//
//   r = 1 / a(k, k);  a(i, k) = a(i, k) r;  a(i, j) = a(i, j) - a(i, k) a(k, j)  (fused)
//
// The native path divides exactly. Its square orders up to 5 are the same body with a fixed
// order, but divide their last multiplier, a(n-1, n-2) / a(n-2, n-2), instead of multiplying.
// The general path estimates real reciprocals (refined once in double precision) and divides
// only where the estimate is unusable, and takes complex reciprocals by Smith's method.
#include "lapack/compact/lu.h"

#include "lapack/compact/arithmetic.h"

namespace qel::lapack::compact {
namespace {

/// v - l u: re = (v.re + u.im l.im) - u.re l.re, im = -(u.im l.re + (u.re l.im - v.im)).
template <class V>
QEL_INLINE complex<V> eliminate(complex<V> v, complex<V> l, complex<V> u) {
  const V s = fms(u.re, l.im, v.im);
  return {fnma(u.re, l.re, fma(u.im, l.im, v.re)), fnms(u.im, l.re, s)};
}
template <class V>
QEL_INLINE V eliminate(V v, V l, V u) {
  return fnma(l, u, v);
}

/// `Order` > 0 fixes m = n = Order.
template <int Order, class G>
void eliminate_pack(const G& g, index m, index n, path route) {
  using V = typename G::V;
  if constexpr (Order > 0) m = n = Order;
  const index steps = m < n ? m : n;
  constexpr bool complex_data = !std::is_same_v<typename G::G, V>;
  for (index k = 0; k < steps; ++k) {
    const auto pivot = g.get(k, k);
    typename G::G r;
    if constexpr (complex_data) {
      r = route == path::native ? native_reciprocal(pivot, Order >= 3 && k > 0)
                                : smith_reciprocal(pivot);
    } else {
      r = real_reciprocal(pivot, route);
    }
    for (index i = k + 1; i < m; ++i) {
      const auto x = g.get(i, k);
      if constexpr (Order > 1 && !complex_data) {
        if (k == Order - 2) {
          g.set(i, k, x / pivot);
          continue;
        }
      }
      g.set(i, k, mul(x, r));  // (r.re x.re - (r.im x.im), r.im x.re + (r.re x.im))
    }
    for (index j = k + 1; j < n; ++j) {
      const auto u = g.get(k, j);
      for (index i = k + 1; i < m; ++i) g.set(i, j, eliminate(g.get(i, j), g.get(i, k), u));
    }
  }
}

template <class G>
void factor_pack(const G& g, index m, index n, path route) {
  if (route == path::native && m == n && m <= 5) {
    switch (m) {
      case 2: return eliminate_pack<2>(g, m, n, route);
      case 3: return eliminate_pack<3>(g, m, n, route);
      case 4: return eliminate_pack<4>(g, m, n, route);
      case 5: return eliminate_pack<5>(g, m, n, route);
      default: return;  // Orders 0 and 1 have nothing to eliminate.
    }
  }
  eliminate_pack<0>(g, m, n, route);
}

}  // namespace

template <class T>
void getrfnp(const compact_call& call, index m, index n, real_t<T>* ap) {
  using R = real_t<T>;
  const index p = pack_width<R>(call.format);
  if (p < 0) return;
  const bool native = takes_native_path(call.format);
  const index packs = pack_count(call.nm, p);
  if (packs <= 0 || m <= 0 || n <= 0) return;
  const bool column_major = call.layout == column_major_code;
  const index reals = pack_reals<T>(p, call.ldap, column_major ? n : m);
  const path route = native ? path::native : path::general;
  for_each_pack_or_pair<T>(ap, call.ldap, column_major, p, packs, reals, max(m, n),
                           [&](const auto& g) { factor_pack(g, m, n, route); });
}

template void getrfnp<float>(const compact_call&, index, index, float*);
template void getrfnp<double>(const compact_call&, index, index, double*);
template void getrfnp<cfloat>(const compact_call&, index, index, float*);
template void getrfnp<cdouble>(const compact_call&, index, index, double*);

}  // namespace qel::lapack::compact
