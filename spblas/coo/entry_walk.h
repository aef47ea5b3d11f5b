// One walk over the stored entries serves every COO product with a vector. An entry (r, c, v)
// that the member uses adds alpha v x[c] to y[r], and, mirrored, alpha w x[r] to y[c], where w is
// v, its conjugate or its negative; a diagonal entry adds alpha v x[r] to y[r] once.
//
// A block takes `width` consecutive entries and forms their products in vectors. The products go
// into y one lane after the other, so that lanes that share a target add up in storage order, as
// the scalar path would; only the rounding of the products tells the two apart.
#pragma once

#include "arith/complex.h"
#include "simd/gather.h"
#include "spblas/coo/product_policy.h"

namespace qel::spblas {

template <class T, class I>
struct coo_entries {
  const T* values;
  const I* rows;
  const I* columns;
};

/// What an entry does. The indices are compared as stored, before the base.
enum class coo_role { skip, mirrored, direct, diagonal };

template <member M, class I>
QEL_INLINE constexpr coo_role role_of(I row, I column) {
  if constexpr (M.shape == structure::general) return coo_role::direct;
  const bool on_diagonal = row == column;
  if constexpr (M.shape == structure::triangular) {
    const bool inside = M.part == triangle::lower ? column < row : row < column;
    return inside || (on_diagonal && !M.unit()) ? coo_role::direct : coo_role::skip;
  }
  if constexpr (M.shape == structure::diagonal)
    return on_diagonal ? coo_role::diagonal : coo_role::skip;
  if (on_diagonal)
    return M.unit() || M.shape == structure::skew ? coo_role::skip : coo_role::diagonal;
  const bool in_triangle = M.part == triangle::lower ? column < row : row < column;
  return in_triangle ? coo_role::mirrored : coo_role::skip;
}

/// The value of the update of y[r], and of the mirrored one.
template <member M, class V>
QEL_INLINE V direct_value(V v) {
  return conj_if<M.op == operation::conjugate>(v);
}
template <member M, class V>
QEL_INLINE V mirror_value(V v) {
  return conj_if<M.shape == structure::hermitian>(direct_value<M>(v));
}

template <factor F, class V>
QEL_INLINE V pick(V alpha, V value, V x) {
  return F == factor::alpha ? alpha : F == factor::value ? value : x;
}

/// y ± third (lead follow), with the factors of `Form`. Real arithmetic fuses the last product
/// into the sum.
template <update_form Form, bool Subtract, class V>
QEL_INLINE V updated(V y, V alpha, V value, V x) {
  const V scale = mul(pick<Form.lead>(alpha, value, x), pick<Form.follow>(alpha, value, x));
  const V third = pick<Form.third()>(alpha, value, x);
  if constexpr (!real_value<V>) {
    const V product = Form.third_leads ? mul(third, scale) : mul(scale, third);
    return Subtract ? y - product : y + product;
  } else {
    return Subtract ? fnma(third, scale, y) : fma(third, scale, y);
  }
}

/// The product alone, for the lanes of a block.
template <update_form Form, class V>
QEL_INLINE V product_of(V alpha, V value, V x) {
  const V scale = mul(pick<Form.lead>(alpha, value, x), pick<Form.follow>(alpha, value, x));
  const V third = pick<Form.third()>(alpha, value, x);
  return Form.third_leads ? mul(third, scale) : mul(scale, third);
}

template <member M, coo_mv_policy P, class T, class I>
struct coo_vector_walk {
  static constexpr coo_mv_policy policy = P;

  coo_entries<T, I> a;
  T alpha;
  const T* x;  ///< Numbered from the base, as are the two below.
  T* y;

  QEL_INLINE void entry(index p) const {
    const I row = a.rows[p], column = a.columns[p];
    const coo_role role = role_of<M>(row, column);
    if (role == coo_role::skip) return;
    const T v = a.values[p];
    T& target = y[row];
    if (role == coo_role::diagonal) {
      target = updated<P.diagonal, false>(target, alpha, direct_value<M>(v), x[row]);
      return;
    }
    target = updated<P.direct, false>(target, alpha, direct_value<M>(v), x[column]);
    if (role == coo_role::mirrored) {
      constexpr bool negate = M.shape == structure::skew;
      y[column] = updated<P.direct, negate>(y[column], alpha, mirror_value<M>(v), x[row]);
    }
  }

  /// One pass of a block of `count` entries from p: the lanes whose entries have the role, with
  /// the mirrored ones read as y[c] from x[r] where `mirror` says so. The stored indices serve as
  /// the offsets as they stand.
  template <coo_role Role, bool Mirror>
  QEL_INLINE void pass(index p, index count) const {
    using V = simd::vec<T>;
    constexpr unsigned all_lanes = simd::mask<T>::of((1u << V::lanes * V::parts) - 1).bits;
    for (index done = 0; done < count; done += V::lanes) {
      const index lanes = std::min<index>(V::lanes, count - done);
      const I *rows = a.rows + p + done, *columns = a.columns + p + done;
      const unsigned bits = role_slots<Role>(rows, columns, lanes);
      if (bits == 0) continue;
      const I* targets = Mirror ? columns : rows;
      const I* sources = Role == coo_role::diagonal || Mirror ? rows : columns;
      // A block of all lanes reads and writes them without walking a mask.
      if (bits == all_lanes)
        update<Mirror>(p + done, targets, sources, simd::whole{});
      else
        update<Mirror>(p + done, targets, sources, simd::mask<T>::of(bits));
    }
  }

  /// The slots of the first `count` (at most one vector's) entries from `rows` and `columns` whose
  /// role is `Role`, from the indices compared a vector at a time.
  template <coo_role Role>
  QEL_INLINE static unsigned role_slots(const I* rows, const I* columns, index count) {
    using V = simd::vec<T>;
    using W = simd::vec<I>;
    // Where the column is below, on and above the row, as role_of sees the three.
    constexpr bool below = role_of<M>(I(1), I(0)) == Role, on = role_of<M>(I(0), I(0)) == Role,
                   above = role_of<M>(I(0), I(1)) == Role;
    if constexpr (!below && !on && !above) {
      return 0;
    } else {
      unsigned lanes = 0;
      QEL_UNROLL for (int from = 0; from < V::lanes; from += W::lanes) {
        if (from >= count) break;
        const auto part = simd::up_to<I>(count - from);
        if constexpr (below && on && above) {
          lanes |= unsigned(part.bits) << from;
          continue;
        }
        const W r = simd::load(rows + from, part), c = simd::load(columns + from, part);
        unsigned found = 0;
        if constexpr (below) found |= (c < r).bits;
        if constexpr (on) found |= (c == r).bits;
        if constexpr (above) found |= (r < c).bits;
        lanes |= (found & part.bits) << from;
      }
      // A real lane is one slot, and its bits stand as they are: a call of lane_mask, which is not
      // forced inline, is enough to change how the loops around compile (a two-column walk of
      // doubles then keeps its entry offset on the stack and takes 1.6 times as long).
      if constexpr (V::parts == 1) return lanes;
      return simd::lane_mask<T>(lanes).bits;
    }
  }

  template <bool Mirror, class Offsets, class Mask>
  QEL_INLINE void update(index p, Offsets targets, Offsets sources, Mask active) const {
    using V = simd::vec<T>;
    V stored;
    if constexpr (std::is_same_v<Mask, simd::whole>)
      stored = simd::load(a.values + p);
    else
      stored = simd::load(a.values + p, active);
    const V v = Mirror ? mirror_value<M>(stored) : direct_value<M>(stored);
    const V product =
        product_of<P.block>(simd::broadcast(alpha), v, simd::gather(x, sources, active));
    constexpr bool negate = Mirror && M.shape == structure::skew;
    if constexpr (simd::vec<T>::lanes == 16)  // Single precision: repeats are resolved in lanes.
      simd::scatter_add(y, targets, negate ? -product : product, active);
    else
      add_in_order(targets, negate ? -product : product, active);
  }

  /// y[targets[j]] = y[targets[j]] + product[j] for the active lanes j, one after the other in
  /// lane order, which is what the resolution of a block's repeated targets computes. A run of
  /// lanes with one target keeps its sum in a register and stores it once: the repeats of a matrix
  /// stored by rows then cost one addition each, where a pass of the permute-and-add loop costs a
  /// permute as well, on a chain as long as the run. Eight lanes time faster so; sixteen lanes of
  /// single precision, with their rarer repeats on shuffled entries, time no faster and keep the
  /// resolution in lanes.
  template <class Mask>
  QEL_INLINE void add_in_order(const I* targets, simd::vec<T> product, Mask active) const {
    bool started = false;
    I target{};
    T sum{};
    simd::disassemble(
        product,
        [&](int j, T term) QEL_LAMBDA {
          const I next = targets[j];
          if (started && next == target) {
            sum = sum + term;
            return;
          }
          if (started) y[target] = sum;
          started = true;
          target = next;
          sum = y[target] + term;
        },
        active);
    if (started) y[target] = sum;
  }

  QEL_INLINE void block(index p, index count) const {
    if constexpr (M.shape == structure::general || M.shape == structure::triangular) {
      pass<coo_role::direct, false>(p, count);
    } else if constexpr (M.shape == structure::diagonal) {
      pass<coo_role::diagonal, false>(p, count);
    } else if constexpr (P.width <= simd::vec<T>::lanes) {
      static_assert(P.passes || P.width == 0);
      mirrored_passes(p, count);
    } else {
      static_assert(P.passes || P.width == 0);
      pass<coo_role::mirrored, false>(p, count);
      pass<coo_role::mirrored, true>(p, count);
      pass<coo_role::diagonal, false>(p, count);
    }
  }

  /// The three passes of a block of one vector, its indices and roles read once for all three.
  QEL_INLINE void mirrored_passes(index p, index count) const {
    using V = simd::vec<T>;
    constexpr unsigned all_lanes = simd::mask<T>::of((1u << V::lanes * V::parts) - 1).bits;
    const I *rows = a.rows + p, *columns = a.columns + p;
    const unsigned mirrored = role_slots<coo_role::mirrored>(rows, columns, count);
    const unsigned diagonal = role_slots<coo_role::diagonal>(rows, columns, count);
    if (mirrored == all_lanes) {
      update<false>(p, rows, columns, simd::whole{});
      update<true>(p, columns, rows, simd::whole{});
    } else if (mirrored != 0) {
      update<false>(p, rows, columns, simd::mask<T>::of(mirrored));
      update<true>(p, columns, rows, simd::mask<T>::of(mirrored));
    }
    if (diagonal != 0) update<false>(p, rows, rows, simd::mask<T>::of(diagonal));
  }

  void run(range entries) const {
    index p = entries.begin;
    if constexpr (P.width > 0) {
      for (; p + P.width <= entries.end; p += P.width) block(p, P.width);
      if (P.rest == coo_rest::masked && p < entries.end) return block(p, entries.end - p);
    }
    for (; p < entries.end; ++p) entry(p);
  }
};

/// Several columns in one pass over the entries: each block, and after the blocks each entry, goes
/// into the first column, then into the next, and so on. Each column takes its terms in the order
/// of a walk of its own.
template <class First, class... Rest>
void run_together(range entries, const First& first, const Rest&... rest) {
  constexpr coo_mv_policy P = First::policy;
  static_assert(((Rest::policy.width == P.width && Rest::policy.rest == P.rest) && ...));
  index p = entries.begin;
  if constexpr (P.width > 0) {
    for (; p + P.width <= entries.end; p += P.width) {
      first.block(p, P.width);
      (rest.block(p, P.width), ...);
    }
    if (P.rest == coo_rest::masked && p < entries.end) {
      first.block(p, entries.end - p);
      return (rest.block(p, entries.end - p), ...);
    }
  }
  for (; p < entries.end; ++p) {
    first.entry(p);
    (rest.entry(p), ...);
  }
}

/// y[i] += alpha x[i] for i < m.
template <class T>
void add_unit_term(index m, T alpha, const T* x, T* y) {
  using V = simd::vec<T>;
  const V a = simd::broadcast(alpha);
  for (index i = 0; i < m; i += V::lanes) {
    const auto part = simd::up_to<T>(m - i);
    simd::store(y + i, add_product(simd::load(x + i, part), a, simd::load(y + i, part)), part);
  }
}

/// The product of the entries in `entries` (from 0), and the unit term of a unit member.
template <member M, class T, class I>
void coo_vector_product(range entries, index m, T alpha, coo_entries<T, I> a, const T* x, T* y) {
  constexpr coo_mv_policy policy = coo_mv_policy_of<T, I>(M);
  const coo_vector_walk<M, policy, T, I> walk{a, alpha, numbered_from(M.base, x),
                                              numbered_from(M.base, y)};
  walk.run(entries);
  if constexpr (M.unit() && M.shape != structure::diagonal) add_unit_term(m, alpha, x, y);
}

}  // namespace qel::spblas
