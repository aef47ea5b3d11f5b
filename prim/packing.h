// The spectrum of n real values is computed in Perm order; the other two come from moving values.
#pragma once

#include "prim/vectors.h"

namespace qel::prim {

enum class packing { perm, pack, ccs };

/// From Perm order to `order`, in place.
template <class R>
void reorder_perm(packing order, R* x, index n) {
  const bool even = n % 2 == 0;
  if (order == packing::pack && even) {
    const R middle = x[1];
    copy(x + 2, x + 1, n - 2);
    x[n - 1] = middle;
  } else if (order == packing::ccs) {
    if (even)
      as_complex(x)[n / 2] = {x[1], 0};
    else
      copy(x + 1, x + 2, n - 1);
    x[1] = 0;
  }
}

/// X[n / 2], for even n in Perm or CCS order.
template <class R>
R middle_of(packing order, const R* x, index n) {
  return x[order == packing::ccs ? n : 1];
}

/// `src` if it is in Perm order; else `room`, into which its CCS values are moved.
template <class R>
const R* in_perm_order(packing order, const R* src, R* room, index n) {
  if (order == packing::perm) return src;
  const index reals = 2 - n % 2;
  room[0] = src[0];
  if (reals == 2) room[1] = src[n];
  copy(src + 2, room + reals, n - reals);
  return room;
}

}  // namespace qel::prim
