// Cholesky factorization A = L L^H, left-looking, column by column in every lane:
//
//   d = a(j, j) - sum |l(j, k)|^2,  l(j, j) = sqrt(d),  l(i, j) = (a(i, j) - sum l(i, k) conj(l(j,
//   k))) r
//
// with the terms in rising k and r the reciprocal of l(j, j). The upper factor is the same
// computation on the transposed view, U(j, i) at view position (i, j). What differs between
// the members and paths is in `cholesky_arithmetic`: how a term is fused, the square root and
// the reciprocal. Real native orders up to 5 divide the last entry, l(n-1, n-2), by l(n-2, n-2).
#include "lapack/compact/cholesky.h"
#include "lapack/compact/arithmetic.h"

namespace qel::lapack::compact {
namespace {

using simd::vec;

template <class T, path Route, bool Upper, class Mask>
struct cholesky_arithmetic {
  using R = real_t<T>;
  using V = vec<R>;
  static constexpr bool whole = std::is_same_v<Mask, simd::whole>;
  static constexpr path route = Route;

  /// The square root. Every form but the single-precision one of narrow general packs is the
  /// correctly rounded root.
  static V root(V d) {
    if constexpr (Route == path::general && is_single<T> && !whole)
      return newton_sqrt(d);
    else
      return sqrt(d);
  }

  // Real data.
  static V pivot_term(V d, V w) { return fnma(w, w, d); }
  static V term(V x, V w, V v) { return fnma(v, w, x); }

  // Complex data: w = l(j, k), v = l(i, k), x - v conj(w).
  static V pivot_term(V d, complex<V> w) {
    if constexpr (Route == path::native)
      return fnms(w.im, w.im, w.re * w.re) + d;
    else
      return fnms(w.im, w.im, fms(w.re, w.re, d));
  }
  static complex<V> term(complex<V> x, complex<V> w, complex<V> v) {
    if constexpr (Route == path::native && Upper) {
      const complex<V> p{fma(w.re, v.re, w.im * v.im), fnma(w.im, v.re, w.re * v.im)};
      return {x.re - p.re, x.im - p.im};
    } else if constexpr (Route == path::native || is_single<T>) {
      if constexpr (Route == path::native)
        return {fnma(w.re, v.re, fnma(w.im, v.im, x.re)), fms(w.im, v.re, fms(w.re, v.im, x.im))};
      else
        return {fnms(v.im, w.im, fms(w.re, v.re, x.re)), fnma(w.re, v.im, fma(w.im, v.re, x.im))};
    } else {
      return {fnma(w.im, v.im, fnma(v.re, w.re, x.re)), fnma(w.re, v.im, fma(w.im, v.re, x.im))};
    }
  }
  /// The reciprocal pair of the diagonal (s, 0): (s / d, 0 / d) natively, Smith's otherwise.
  static complex<V> reciprocal(V s, V d) {
    if constexpr (Route == path::native)
      return {s / d, V{} / d};
    else
      return smith_reciprocal(complex<V>{s, V{}});
  }
};

/// `Order` > 0 fixes the order, for the native path's small matrices.
template <int Order, class A, class G>
void factor_columns(const G& g, index n) {
  using V = typename G::V;
  constexpr bool complex_data = !std::is_same_v<typename G::G, V>;
  if constexpr (Order > 0) n = Order;
  for (index j = 0; j < n; ++j) {
    const auto diagonal = g.get(j, j);
    V d;
    if constexpr (complex_data) {
      d = diagonal.re;
      if (Order == 2 && j == 1) {
        // The fixed order 2: -(l.im l.im) - (l.re l.re - a).
        const auto l = g.get(1, 0);
        d = -(l.im * l.im) - fms(l.re, l.re, d);
      } else {
        for (index k = 0; k < j; ++k) d = A::pivot_term(d, g.get(j, k));
      }
    } else {
      d = diagonal;
      for (index k = 0; k < j; ++k) d = A::pivot_term(d, g.get(j, k));
    }
    const V s = A::root(d);
    if constexpr (complex_data)
      g.set(j, j, {s, V{}});
    else
      g.set(j, j, s);
    if (j == n - 1) break;
    const bool divides = !complex_data && Order > 1 && j == Order - 2;
    [[maybe_unused]] const auto r = [&] {
      if constexpr (complex_data)
        return A::reciprocal(s, d);
      else
        return divides ? V{} : real_reciprocal(s, A::route);
    }();
    for (index i = j + 1; i < n; ++i) {
      auto x = g.get(i, j);
      for (index k = 0; k < j; ++k) x = A::term(x, g.get(j, k), g.get(i, k));
      if constexpr (complex_data)
        x = mul(x, r);
      else
        x = divides ? x / s : x * r;
      g.set(i, j, x);
    }
  }
}

template <class T, path Route, bool Upper, class G>
void factor_pack(const G& g, index n) {
  using with_route = cholesky_arithmetic<T, Route, Upper, decltype(g.m)>;
  if (Route == path::native && n <= 5) {
    switch (n) {
      case 1: return factor_columns<1, with_route>(g, n);
      case 2: return factor_columns<2, with_route>(g, n);
      case 3: return factor_columns<3, with_route>(g, n);
      case 4: return factor_columns<4, with_route>(g, n);
      case 5: return factor_columns<5, with_route>(g, n);
      default: return;
    }
  }
  factor_columns<0, with_route>(g, n);
}

}  // namespace

template <class T>
void potrf(const compact_call& call, std::int32_t uplo, index n, real_t<T>* ap) {
  using R = real_t<T>;
  const index p = pack_width<R>(call.format);
  if (p < 0) return;
  const bool native = takes_native_path(call.format);
  const index packs = pack_count(call.nm, p);
  if (packs <= 0 || n <= 0) return;
  const bool upper = uplo == upper_code;
  // The upper factor is the lower one of the transposed view.
  const bool view_column_major = (call.layout == column_major_code) != upper;
  const index reals = pack_reals<T>(p, call.ldap, n);
  for_each_pack<T>(ap, call.ldap, view_column_major, p, packs, reals, [&](const auto& g) {
    if (native)
      upper ? factor_pack<T, path::native, true>(g, n) : factor_pack<T, path::native, false>(g, n);
    else
      upper ? factor_pack<T, path::general, true>(g, n)
            : factor_pack<T, path::general, false>(g, n);
  });
}

template void potrf<float>(const compact_call&, std::int32_t, index, float*);
template void potrf<double>(const compact_call&, std::int32_t, index, double*);
template void potrf<cfloat>(const compact_call&, std::int32_t, index, float*);
template void potrf<cdouble>(const compact_call&, std::int32_t, index, double*);

}  // namespace qel::lapack::compact
