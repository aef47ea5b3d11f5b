// How a COO triangular solve adds up a row: the members differ only there.
//
//   four_way  four scalar sums over groups of four terms, ((s0 + s1) + s2) + s3, and then the
//             terms left over one by one
//   lanes     two vector sums over blocks of four vectors of terms, A B A B; what is left goes
//             one vector at a time into A + B, or one term at a time into a scalar sum after it
#pragma once

#include "spblas/member.h"

namespace qel::spblas {

enum class row_sum_shape { four_way, lanes_masked_rest, lanes_scalar_rest };

template <class T, class I>
consteval row_sum_shape row_sum_shape_of(member m) {
  using enum row_sum_shape;
  if (m.part == triangle::upper || !is_lp64<I>) return four_way;
  if constexpr (std::is_same_v<T, float>) return lanes_masked_rest;
  if constexpr (std::is_same_v<T, double>) return lanes_scalar_rest;
  if constexpr (std::is_same_v<T, cfloat>)
    return m.base == 1 && m.op == operation::plain ? four_way : lanes_scalar_rest;
  return four_way;
}

}  // namespace qel::spblas
