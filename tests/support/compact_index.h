// The compact layout as the tests read it, apart from the library: matrix q P + l of a batch in
// lane l of pack q, every element position a group of P reals (complex: 2P, the imaginary parts P
// reals after the real ones).
#pragma once

#include <cstdint>

#include "tests/support/data.h"

namespace qel::test::compact {

/// Matrices per pack, P: a quarter (fill 0), a half (1) or all (2) of the lanes of a vector of
/// reals, and one for any other fill.
template <class T>
constexpr index pack_width(std::int64_t fill) {
  const index quarter = is_single<T> ? 4 : 2;
  return fill >= 0 && fill <= 2 ? quarter << fill : 1;
}

/// Packs of `p` matrices, each of `outer` columns (row-major: rows) of `ld` positions.
template <class T>
struct pack_shape {
  index p, ld, outer;
  bool column_major;

  index group_reals() const { return is_complex<T> ? 2 * p : p; }
  index pack_reals() const { return group_reals() * ld * outer; }
  /// Real part 0 or imaginary part 1 of element (i, j) of matrix b.
  index offset(index b, index i, index j, int part = 0) const {
    const index group = column_major ? i + j * ld : i * ld + j;
    return b / p * pack_reals() + group * group_reals() + part * p + b % p;
  }
};

}  // namespace qel::test::compact
