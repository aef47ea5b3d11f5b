// How a block's 32-bit product reaches C on the integer road: the offsets' corrections, alpha,
// beta and co, each result rounded by R and saturated.
#pragma once

#include "blas/integer_gemm/integer_gemm.h"

namespace qel::blas {

/// The codes of co: one offset, one a column, one a row, or none.
inline constexpr std::int32_t offset_fixed = 0, offset_by_column = 1, offset_by_row = 2,
                              no_offset = 3;

/// x rounded half away from zero and saturated to 32 bits; a NaN gives 0.
std::int32_t round_saturated(double x);

/// round_saturated of each lane of low, then of high.
QEL_INLINE simd::vec<std::int32_t> round_saturated(simd::vec<double> low, simd::vec<double> high) {
  using wide = simd::vec<double>;
  const auto rounded = [](wide x) QEL_LAMBDA {
    x = simd::select(x == x, x, wide{});
    x = simd::select(x >= wide{}, x + wide(0.5), x - wide(0.5));
    return simd::min(simd::max(x, wide(-2147483648.0)), wide(2147483647.0));
  };
  return simd::truncate(rounded(low), rounded(high));
}

/// C := R(beta C) + co, C + co for beta 1. Codes other than F, R and C add nothing.
void beta_offset(const gemm_int_matrix_desc* c, const float* beta, std::int32_t code);

/// The tile's product s into C, with the offsets' corrections, alpha, beta and co.
struct combination {
  index kb;
  float alpha, beta;
  std::int32_t ao, bo;
  const std::int32_t *a_sums, *b_sums;
  const std::int32_t* co;  ///< For the tile's first row and column.
  std::int32_t code;

  void operator()(range rows, range columns, matrix_view<const std::int32_t> s,
                  matrix_view<std::int32_t> c) const;
};

}  // namespace qel::blas
