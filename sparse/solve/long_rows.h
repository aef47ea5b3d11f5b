// The sum of a long row of a c solve, where the column array's address decides the steps.
//
// From `aligned_from` entries on, the row first takes the entries up to its column array's next
// 64-byte boundary in masked steps of 8 into the first accumulator, so that every main step of 16
// reads one line of 32-bit column numbers, or two of 64-bit ones. A column array that does not
// start on a multiple of its integer width has no boundary to reach: all of that row goes in masked
// steps. The main steps have the value lead, the masked ones x, as in shorter rows; then the lanes
// are added as in `lane_sum`. Every whole vector asks for the entries beyond it, as in `row_dot`:
// without, rows of 3000 entries took a fifth longer.
#pragma once

#include <cstdint>
#include <cstring>

#include "support/row_dot.h"

namespace qel::sparse {

/// The length from which a c row is aligned.
template <class I>
inline constexpr index aligned_from = sizeof(I) == 4 ? 2385 : 2400;

/// Column number k of an array that may lie at any byte address.
template <class I>
QEL_INLINE index column_at(const I* columns, index k) {
  I column;
  std::memcpy(&column, reinterpret_cast<const unsigned char*>(columns) + k * index{sizeof(I)},
              sizeof column);
  return column;
}

/// The first entry of the main steps, and the end of the last.
struct main_steps {
  index begin = 0, end = 0;
};

/// Where the main steps of a row of n >= `aligned_from` entries lie, whose column array starts at
/// byte `offset` of a 64-byte line.
template <class I>
constexpr main_steps aligned_steps(index n, index offset) {
  constexpr index width = sizeof(I), block = 16;
  if (offset % width != 0) return {};
  const index head = offset == 0 ? 0 : min((64 - offset) / width, n);
  return {head, n - (n - head) % block};
}

/// The sum of a row of n >= `aligned_from` entries.
template <class T, class I>
QEL_INLINE T long_row_sum(sparse_row<T, I> row, const T* x) {
  using V = simd::vec<T>;
  constexpr index lanes = V::lanes;
  const auto element = [&](index k) QEL_LAMBDA -> const T& { return x[column_at(row.columns, k)]; };
  // The lanes beyond the count read x at the step's last column, which the step names, and are
  // then cleared.
  const auto masked = [&](index k, index count, V sum) QEL_LAMBDA {
    const index last = k + count - 1;
    const auto kept = simd::first<T>(count);
    const V xs = select(kept, simd::assemble_loads<T>([&](int i) QEL_LAMBDA -> const T& {
                          return element(min(k + i, last));
                        }),
                        V{});
    return add_product_led<lead::second>(simd::load(row.values + k, kept), xs, sum);
  };
  const auto whole = [&](index k, V sum) QEL_LAMBDA {
    prefetch_beyond(row.values + k, row.columns + k);
    const V xs =
        simd::assemble_loads<T>([&](int i) QEL_LAMBDA -> const T& { return element(k + i); });
    return add_product_led<lead::first>(simd::load(row.values + k), xs, sum);
  };

  const index n = row.size;
  const auto address = reinterpret_cast<std::uintptr_t>(row.columns);
  const main_steps steps = aligned_steps<I>(n, index(address % 64));
  V first{}, second{};
  index k = 0;
  for (; k < steps.begin; k += lanes) first = masked(k, min(steps.begin - k, lanes), first);
  for (k = steps.begin; k < steps.end; k += 2 * lanes) {
    first = whole(k, first);
    second = whole(k + lanes, second);
  }
  for (; k < n; k += lanes) first = masked(k, min(n - k, lanes), first);
  return fold_row(first + second);
}

}  // namespace qel::sparse
