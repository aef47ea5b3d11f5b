// What the compact factorizations share: the format codes, the native format of the processor,
// the group of one element position, and the workspace answer.
//
// A pack holds P matrices; group (i, j) is their P reals (complex: P real parts, then P imaginary
// parts) at position i + j ldap (column-major, layout 102) or i ldap + j (any other layout). The
// native path runs whole vectors of format 183; every other format takes the general path, which
// runs the same elimination on the P lanes under a mask, with estimated reciprocals and quotients.
#pragma once

#include "arith/complex.h"
#include "simd/gather.h"
#include "support/range.h"

namespace qel::lapack::compact {

inline constexpr std::int32_t column_major_code = 102, upper_code = 121;
inline constexpr std::int32_t narrow_format = 181, whole_format = 183;

/// Matrices per pack for formats 181, 182 and 183: a quarter, a half or all of a vector of reals.
/// -1 for any other code.
template <class R>
constexpr index pack_width(std::int32_t format) {
  if (format < narrow_format || format > whole_format) return -1;
  return (simd::vec<R>::lanes / 4) << (format - narrow_format);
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

enum class path { native, general };

/// One pack of groups, whole vectors (simd::whole) or the first P lanes (a mask).
template <class T, class Mask>
struct pack_groups {
  using R = real_t<T>;
  using V = simd::vec<R>;
  /// A real group, or the split complex one.
  using G = std::conditional_t<is_complex<T>, complex<V>, V>;
  static constexpr bool whole = std::is_same_v<Mask, simd::whole>;

  R* base;
  index row_stride, col_stride, p;
  Mask m;

  QEL_INLINE R* at(index i, index j) const {
    return base + (i * row_stride + j * col_stride) * (is_complex<T> ? 2 * p : p);
  }
  QEL_INLINE G get(index i, index j) const {
    const R* from = at(i, j);
    if constexpr (is_complex<T>)
      return {simd::load(from, m), simd::load(from + p, m)};
    else
      return simd::load(from, m);
  }
  QEL_INLINE void set(index i, index j, G x) const {
    R* to = at(i, j);
    if constexpr (is_complex<T>) {
      simd::store(to, x.re, m);
      simd::store(to + p, x.im, m);
    } else {
      simd::store(to, x, m);
    }
  }
};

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
  for (index q = 0; q < packs; ++q) {
    R* const base = ap + q * reals;
    if (p == simd::vec<R>::lanes)
      body(pack_groups<T, simd::whole>{base, rows, cols, p, {}});
    else
      body(pack_groups<T, simd::mask<R>>{base, rows, cols, p, simd::first<R>(p)});
  }
}

/// The native path: the format is 183 and the processor's own.
inline bool takes_native_path(std::int32_t format) {
  return format == whole_format && native_compact_format() == whole_format;
}

}  // namespace qel::lapack::compact
