// What the compact factorizations share: the format codes, the native format of the processor,
// the packs of a batch, and the workspace answer.
//
// Group (i, j) of a pack lies at position i + j ldap (column-major, layout 102) or i ldap + j (any
// other layout) of the shared compact layout. The native path runs whole vectors of format 183;
// every other format takes the general path, which runs the same elimination on the P lanes under
// a mask, with estimated reciprocals and quotients.
#pragma once

#include "support/compact_layout.h"
#include "support/range.h"

namespace qel::lapack::compact {

inline constexpr std::int32_t column_major_code = 102, upper_code = 121;
inline constexpr std::int32_t narrow_format = 181, whole_format = 183;

/// Matrices per pack for formats 181, 182 and 183: a quarter, a half or all of a vector of reals.
/// -1 for any other code.
template <class R>
constexpr index pack_width(std::int32_t format) {
  if (format < narrow_format || format > whole_format) return -1;
  return compact_width<R>(pack_fill(format - narrow_format));
}

/// The format whose packs fill this processor's vectors, from the core's processor query.
std::int32_t native_compact_format();

/// A real whose truncation is not below x: x itself up to 2^24 (2^53), and above that x plus what
/// its conversion lost, doubled until it suffices.
float ceil_to_float(std::int64_t x);
double ceil_to_double(std::int64_t x);

template <class R>
R ceil_to_real(std::int64_t x) {
  if constexpr (std::is_same_v<R, float>)
    return ceil_to_float(x);
  else
    return ceil_to_double(x);
}

/// The workspace answer for `count` blocks of `reals` reals: `ceil_to_real` of the product, or,
/// where the product does not fit in an index, its nearest real (`reals` is a power of two).
template <class R>
R workspace_answer(index count, index reals) {
  index size;
  if (__builtin_mul_overflow(count, reals, &size)) return R(count) * R(reals);
  return ceil_to_real<R>(size);
}

/// The packs of nm matrices, p to a pack: ceil(nm / p), and 0 for nm <= 0, without forming the
/// sum nm + p - 1, which may not fit in an index.
inline index pack_count(index nm, index p) { return nm <= 0 ? 0 : nm / p + (nm % p != 0); }

enum class path { native, general };

/// Workspace group i, i groups after its start whatever the layout.
template <class G>
G workspace_of(const G& pack, typename G::R* work) {
  G groups = pack;
  groups.base = work;
  groups.row_stride = 1;
  groups.col_stride = 0;
  return groups;
}

/// Calls `body(groups)` for every pack of a batch, as whole vectors where the pack fills one and
/// as its P lanes under a mask otherwise. `reals` is the size of one pack in reals.
template <class T, class Body>
void for_each_pack(real_t<T>* ap, index ldap, bool column_major, index p, index packs, index reals,
                   Body body) {
  using R = real_t<T>;
  const index rows = column_major ? 1 : ldap, cols = column_major ? ldap : 1;
  for (index q = 0; q < packs; ++q)
    with_pack_lanes<R>(p, [&]<class Mask>(Mask m) {
      body(pack_groups<T, Mask>{ap + q * reals, rows, cols, p, m});
    });
}

/// The groups of two packs of half a vector each, the first in the low lanes and the second, `next`
/// reals further on, in the high ones: one vector does the arithmetic of both, lane by lane.
template <class T>
struct pack_pair_groups {
  using R = real_t<T>;
  using V = simd::vec<R>;
  using G = group_t<T>;
  static constexpr bool whole = true;

  R* base;
  index row_stride, col_stride, p, next;

  QEL_INLINE R* at(index i, index j) const {
    return base + (i * row_stride + j * col_stride) * group_reals<T>(p);
  }
  QEL_INLINE V load_half(const R* first) const {
    const auto low = simd::first<R>(p);
    // The high lanes of a vector that would start p reals before the second group.
    return select(low, simd::load(first, low), simd::load(first + next - p, !low));
  }
  QEL_INLINE void store_half(R* first, V x) const {
    const auto low = simd::first<R>(p);
    simd::store(first, x, low);
    simd::store(first + next - p, x, !low);
  }
  QEL_INLINE G get(index i, index j) const {
    const R* first = at(i, j);
    if constexpr (is_complex<T>)
      return {load_half(first), load_half(first + p)};
    else
      return load_half(first);
  }
  QEL_INLINE void set(index i, index j, G x) const {
    R* first = at(i, j);
    if constexpr (is_complex<T>) {
      store_half(first, x.re);
      store_half(first + p, x.im);
    } else {
      store_half(first, x);
    }
  }
};

template <class G>
inline constexpr bool is_pack_pair = false;
template <class T>
inline constexpr bool is_pack_pair<pack_pair_groups<T>> = true;

/// `for_each_pack` for bodies that take `pack_pair_groups` as well: packs of half a vector go
/// two at a time (up to `largest_pair_order`, which the body may hold on the stack), the last
/// of an odd count alone.
inline constexpr index largest_pair_order = 32;

template <class T, class Body>
void for_each_pack_or_pair(real_t<T>* ap, index ldap, bool column_major, index p, index packs,
                           index reals, index order, Body body) {
  using R = real_t<T>;
  index q = 0;
  if (2 * p == simd::vec<R>::lanes && order <= largest_pair_order) {
    const index rows = column_major ? 1 : ldap, cols = column_major ? ldap : 1;
    for (; q + 1 < packs; q += 2) body(pack_pair_groups<T>{ap + q * reals, rows, cols, p, reals});
  }
  for_each_pack<T>(ap + q * reals, ldap, column_major, p, packs - q, reals, body);
}

/// The native path: the format is 183 and the processor's own.
inline bool takes_native_path(std::int32_t format) {
  return format == whole_format && native_compact_format() == whole_format;
}

}  // namespace qel::lapack::compact
