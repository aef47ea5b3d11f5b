// What the GEMM targets share: operands of small integers, whose products the models form
// exactly, and the packed-operand entries by type.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "qel/blas/packed_gemm.h"
#include "simd/element.h"
#include "tests/fuzz/input.h"

namespace qel::fuzz {

/// Fills `values` with small integers from a seed of two bytes, so that an operand of any size
/// takes little of the input and leaves the rest to the steps after it.
template <class X>
void fill(std::vector<X>& values, input& in) {
  std::uint32_t state = std::uint32_t(in.bits(2));
  const auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return double(int(state >> 24) % 7 - 3);
  };
  for (X& value : values) {
    if constexpr (std::is_floating_point_v<X>) {
      value = X(next());
    } else {
      using R = decltype(value.re);
      value = X{R(next()), R(next())};
    }
  }
}

/// The packed-operand handle's entry for T, and its team form.
template <class T>
constexpr auto entry = by_type<T>(qel_blas_avx512_kor_xsgemm_internal,
                                  qel_blas_avx512_kor_xdgemm_internal,
                                  qel_blas_avx512_kor_xcgemm_internal,
                                  qel_blas_avx512_kor_xzgemm_internal);

template <class T>
constexpr auto team_entry = by_type<T>(qel_blas_avx512_kor_xsgemm_internal_team,
                                       qel_blas_avx512_kor_xdgemm_internal_team,
                                       qel_blas_avx512_kor_xcgemm_internal_team,
                                       qel_blas_avx512_kor_xzgemm_internal_team);

}  // namespace qel::fuzz
