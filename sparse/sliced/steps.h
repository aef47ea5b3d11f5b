// The steps of sliced storage: a chunk of rows keeps the entries that it takes from outside as
// columns of an ELLPACK-like array, `height` lanes apart, lane r of every step belonging to its
// row r. Lanes without an entry hold zero at a column where x is final.
#pragma once

#include "arith/lead.h"
#include "simd/gather.h"

namespace qel::sparse {

enum class step_sign { subtract, add };

/// `sum` with the products value times x[column] of `steps` steps taken off or added, each lane
/// taking them in step order, for the lanes `live` of the vector at `values` and `columns` (which
/// stand at the lane where it starts, in the first step). A real product is fused into its sum,
/// a complex one rounded before it; `Lead` names its leading factor, the value being the first.
template <step_sign Sign, lead Lead = lead::first, class T, class I, class Live = simd::whole>
QEL_INLINE simd::vec<T> apply_steps(simd::vec<T> sum, const T* values, const I* columns,
                                    index steps, index height, const T* x, Live live = {}) {
  for (index q = 0; q < steps; ++q) {
    const simd::vec<T> v = simd::load(values + height * q, live);
    const I* at = columns + height * q;
    simd::vec<T> xs;
    if constexpr (std::is_same_v<Live, simd::whole>)
      xs = simd::assemble_loads<T>([&](int i) QEL_LAMBDA -> const T& { return x[at[i]]; });
    else
      xs = simd::gather(x, at, live);
    const simd::vec<T> u = Lead == lead::first ? v : xs, w = Lead == lead::first ? xs : v;
    sum = Sign == step_sign::subtract ? sub_product(u, w, sum) : add_product(u, w, sum);
  }
  return sum;
}

}  // namespace qel::sparse
