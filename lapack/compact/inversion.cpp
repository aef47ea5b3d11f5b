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
    // Entry i of the column is t(i) inv(u)(i, i), then plus t(k) inv(u)(i, k) for k = i + 1 to
    // j - 1, with t the column as it came, and last times -r. Each entry is finished in a
    // register and stored once: a group loaded right after its masked store would wait for it.
    const E s = -r;
    for (index i = 0; i < j; ++i) {
      E x = mul(g.get(i, j), g.get(i, i));
      for (index k = i + 1; k < j; ++k) x = accumulate(x, g.get(k, j), g.get(i, k));
      g.set(i, j, mul(x, s));
    }
  }
  // Column j of L, in the workspace (rows as groups, the first never used) or on the stack, where
  // a pair of packs also keeps it: the workspace holds one pack's.
  constexpr bool on_stack = Order > 0 || is_pack_pair<G>;
  E stack[Order > 0 ? Order : is_pack_pair<G> ? largest_pair_order : 1];
  const auto saved = [&] {
    if constexpr (on_stack)
      return 0;
    else
      return workspace_of(g, work);
  }();
  const auto keep = [&](index i, E x) {
    if constexpr (on_stack)
      stack[i] = x;
    else
      saved.set(i, 0, x);
  };
  const auto kept = [&](index i) {
    if constexpr (on_stack)
      return stack[i];
    else
      return saved.get(i, 0);
  };
  // Entry i of column j takes its terms k = j + 1 to n - 1 in turn, in a register.
  for (index j = n - 2; j >= 0; --j) {
    for (index i = j + 1; i < n; ++i) keep(i, g.get(i, j));
    for (index i = 0; i < n; ++i) {
      E x = i > j ? E{} : g.get(i, j);
      index k = j + 1;
      if constexpr (Order > 0 && !complex_data) {
        if (i > j) x = mul(g.get(i, k), -kept(k)), ++k;
      }
      for (; k < n; ++k) x = accumulate(x, -kept(k), g.get(i, k));
      g.set(i, j, x);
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
  work[0] = workspace_answer<R>(n, group_reals<T>(p));
  if (lwork == -1 || p < 0) return;
  const bool native = takes_native_path(call.format);
  const index packs = pack_count(call.nm, p);
  if (packs <= 0 || n <= 0) return;
  const bool column_major = call.layout == column_major_code;
  const index reals = pack_reals<T>(p, call.ldap, n);
  const path route = native ? path::native : path::general;
  for_each_pack_or_pair<T>(ap, call.ldap, column_major, p, packs, reals, n,
                           [&](const auto& g) { invert(g, work, n, route); });
}

template void getrinp<float>(const compact_call&, index, float*, float*, index);
template void getrinp<double>(const compact_call&, index, double*, double*, index);
template void getrinp<cfloat>(const compact_call&, index, float*, float*, index);
template void getrinp<cdouble>(const compact_call&, index, double*, double*, index);

}  // namespace qel::lapack::compact
