// Inversion after LU without pivoting, unblocked, in every lane:
//
//   inv(U) in place, column by column: a(j, j) = r = 1 / a(j, j); column j above the diagonal is
//   multiplied by the inverse of columns 0 to j-1, then by -r
//   inv(A) = inv(U) inv(L), columns from right to left: column j of L moves to the workspace and
//   column j becomes the sum of -l(k, j) a(:, k) over k > j, added to what is left of it
//
// The native path divides exactly; its orders up to 6 are the same body with a fixed order, keep
// the column of L on the stack instead of in the workspace, and start a sum below the diagonal
// with its first product alone. The general path estimates its reciprocals.
#include "lapack/compact/inversion.h"
#include "lapack/compact/arithmetic.h"

namespace qel::lapack::compact {
namespace {

using simd::vec;

template <class V>
QEL_INLINE V accumulate(V x, V t, V y) {
  return fma(y, t, x);
}
/// x + t y: (t.re y.re - (t.im y.im - x.re), t.re y.im + (t.im y.re + x.im)), all fused.
template <class V>
QEL_INLINE complex<V> accumulate(complex<V> x, complex<V> t, complex<V> y) {
  return {fms(t.re, y.re, fms(t.im, y.im, x.re)), fma(t.re, y.im, fma(t.im, y.re, x.im))};
}

/// `Order` > 0 fixes the order of the native path's small matrices.
template <int Order, class G>
void invert_pack(const G& g, typename G::R* work, index n, path route) {
  using V = typename G::V;
  using E = typename G::G;
  constexpr bool complex_data = !std::is_same_v<E, V>;
  if constexpr (Order > 0) n = Order;
  for (index j = 0; j < n; ++j) {
    E r;
    if constexpr (complex_data)
      r = route == path::native ? native_reciprocal(g.get(j, j), Order > 0 && j > 0)
                                : smith_reciprocal(g.get(j, j));
    else
      r = real_reciprocal(g.get(j, j), route);
    g.set(j, j, r);
    for (index k = 0; k < j; ++k) {
      const E t = g.get(k, j);
      for (index i = 0; i < k; ++i) g.set(i, j, accumulate(g.get(i, j), t, g.get(i, k)));
      g.set(k, j, mul(t, g.get(k, k)));
    }
    const E s = -r;
    for (index i = 0; i < j; ++i) g.set(i, j, mul(g.get(i, j), s));
  }
  // Column j of L, in the workspace (rows as groups, the first never used) or on the stack.
  E stack[Order > 0 ? Order : 1];
  const G saved = workspace_of(g, work);
  const auto keep = [&](index i, E x) {
    if constexpr (Order > 0)
      stack[i] = x;
    else
      saved.set(i, 0, x);
  };
  const auto kept = [&](index i) {
    if constexpr (Order > 0)
      return stack[i];
    else
      return saved.get(i, 0);
  };
  for (index j = n - 2; j >= 0; --j) {
    for (index i = j + 1; i < n; ++i) {
      keep(i, g.get(i, j));
      g.set(i, j, E{});
    }
    for (index k = j + 1; k < n; ++k) {
      const E v = -kept(k);
      for (index i = 0; i < n; ++i) {
        if constexpr (Order > 0 && !complex_data) {
          if (i > j && k == j + 1) {
            g.set(i, j, mul(g.get(i, k), v));
            continue;
          }
        }
        g.set(i, j, accumulate(g.get(i, j), v, g.get(i, k)));
      }
    }
  }
}

template <class G>
void invert(const G& g, typename G::R* work, index n, path route) {
  if (route == path::native && n <= 6) {
    switch (n) {
      case 1: return invert_pack<1>(g, work, n, route);
      case 2: return invert_pack<2>(g, work, n, route);
      case 3: return invert_pack<3>(g, work, n, route);
      case 4: return invert_pack<4>(g, work, n, route);
      case 5: return invert_pack<5>(g, work, n, route);
      case 6: return invert_pack<6>(g, work, n, route);
      default: return;
    }
  }
  invert_pack<0>(g, work, n, route);
}

}  // namespace

template <class T>
void getrinp(const compact_call& call, index n, real_t<T>* ap, real_t<T>* work, index lwork) {
  using R = real_t<T>;
  const index p = pack_width<R>(call.format);
  work[0] = ceil_to_real<R>(n * group_reals<T>(p));
  if (lwork == -1 || p < 0) return;
  const bool native = takes_native_path(call.format);
  const index packs = ceil_div(call.nm, p);
  if (packs <= 0 || n <= 0) return;
  const bool column_major = call.layout == column_major_code;
  const index reals = pack_reals<T>(p, call.ldap, n);
  const path route = native ? path::native : path::general;
  for_each_pack<T>(ap, call.ldap, column_major, p, packs, reals,
                   [&](const auto& g) { invert(g, work, n, route); });
}

template void getrinp<float>(const compact_call&, index, float*, float*, index);
template void getrinp<double>(const compact_call&, index, double*, double*, index);
template void getrinp<cfloat>(const compact_call&, index, float*, float*, index);
template void getrinp<cdouble>(const compact_call&, index, double*, double*, index);

}  // namespace qel::lapack::compact
