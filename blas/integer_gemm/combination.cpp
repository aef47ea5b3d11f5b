#include "blas/integer_gemm/combination.h"

#include <algorithm>
#include <cmath>

#include "simd/simd.h"

namespace qel::blas {

std::int32_t round_saturated(double x) {
  if (x != x) return 0;
  if (x >= 0) return std::int32_t(std::trunc(std::min(2147483647.0, x + 0.5)));
  return std::int32_t(std::trunc(std::max(-2147483648.0, x - 0.5)));
}

namespace {

/// Adds the C offset of element (i, j) for the offset code, wrapping.
std::int32_t plus_offset(std::int32_t x, const std::int32_t* co, index i, index j,
                         std::int32_t code) {
  std::int32_t offset = 0;
  if (code == offset_fixed) offset = co[0];
  if (code == offset_by_column) offset = co[j];
  if (code == offset_by_row) offset = co[i];
  return std::int32_t(std::uint32_t(x) + std::uint32_t(offset));
}

}  // namespace

void beta_offset(const gemm_int_matrix_desc* c, const float* beta, std::int32_t code) {
  const auto* co = static_cast<const std::int32_t*>(c->offset);
  const bool adds = code >= offset_fixed && code <= offset_by_row && co;
  const matrix_view<std::int32_t> values{static_cast<std::int32_t*>(c->view.base), c->view.ld};
  for (index j = 0; j < c->view.cols; ++j)
    for (index i = 0; i < c->view.rows; ++i) {
      std::int32_t& x = values(i, j);
      if (*beta != 1) x = round_saturated(double(float(x) * *beta));
      if (adds) x = plus_offset(x, co, i, j, code);
    }
}

namespace {

using words = simd::vec<std::int32_t>;
using wide = simd::vec<double>;

/// round_saturated of each lane of low, then of high.
QEL_INLINE words round_saturated(wide low, wide high) {
  const auto rounded = [](wide x) QEL_LAMBDA {
    x = simd::select(x == x, x, wide{});
    x = simd::select(x >= wide{}, x + wide(0.5), x - wide(0.5));
    return simd::min(simd::max(x, wide(-2147483648.0)), wide(2147483647.0));
  };
  return simd::truncate(rounded(low), rounded(high));
}

/// What a combination does with h and the old C, by alpha and beta.
enum class scaling { copy, negate, add, subtract, scale, general };

/// The new value of 16 elements whose product is h and whose old value in C is `old`.
template <scaling S>
QEL_INLINE words scaled(words h, words old, double a, double b) {
  if constexpr (S == scaling::copy) return h;
  if constexpr (S == scaling::negate) return words{} - h;
  const auto half = [&]<int Half>(std::integral_constant<int, Half>) QEL_LAMBDA {
    const wide product = simd::widen<Half>(h), c = simd::widen<Half>(old);
    if constexpr (S == scaling::add) return simd::fma(c, wide(b), product);
    if constexpr (S == scaling::subtract) return simd::fma(c, wide(b), -product);
    if constexpr (S == scaling::scale) return wide(a) * simd::widen<Half>(simd::to_float(h));
    if constexpr (S == scaling::general) return simd::fma(c, wide(b), wide(a) * product);
  };
  if constexpr (S != scaling::copy && S != scaling::negate)
    return round_saturated(half(std::integral_constant<int, 0>{}),
                           half(std::integral_constant<int, 1>{}));
}

}  // namespace

void combination::operator()(range rows, range columns, matrix_view<const std::int32_t> s,
                             matrix_view<std::int32_t> c) const {
  const double a = alpha, b = beta;
  const bool offsets = ao != 0 || bo != 0;
  const std::uint32_t both = std::uint32_t(std::int64_t(kb) * ao * bo);
  const index m = rows.size();
  const auto each = [&]<scaling S>(std::integral_constant<scaling, S>) {
    for (index j = 0; j < columns.size(); ++j) {
      const std::uint32_t column_term = offsets ? std::uint32_t(ao) * b_sums[j] + both : 0;
      for (index i = 0; i < m; i += words::lanes) {
        const auto lanes = simd::up_to<std::int32_t>(m - i);
        words h = simd::load(&s(i, j), lanes);
        if (offsets)
          h = h + words(bo) * simd::load(a_sums + i, lanes) + words(std::int32_t(column_term));
        std::int32_t* to = &c(i, j);
        const words old = S == scaling::copy || S == scaling::negate || S == scaling::scale
                              ? words{}
                              : simd::load(to, lanes);
        words x = scaled<S>(h, old, a, b);
        if (code == offset_fixed && co) x = x + words(co[0]);
        if (code == offset_by_column && co) x = x + words(co[j]);
        if (code == offset_by_row && co) x = x + simd::load(co + i, lanes);
        simd::store(to, x, lanes);
      }
    }
  };
  if (a == 1)
    b == 0 ? each(std::integral_constant<scaling, scaling::copy>{})
           : each(std::integral_constant<scaling, scaling::add>{});
  else if (a == -1)
    b == 0 ? each(std::integral_constant<scaling, scaling::negate>{})
           : each(std::integral_constant<scaling, scaling::subtract>{});
  else
    b == 0 ? each(std::integral_constant<scaling, scaling::scale>{})
           : each(std::integral_constant<scaling, scaling::general>{});
}

}  // namespace qel::blas
