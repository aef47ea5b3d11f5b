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

using words = simd::vec<std::int32_t>;
using wide = simd::vec<double>;

/// What a combination does with h and the old C, by alpha and beta.
enum class scaling { copy, negate, add, subtract, scale, general };

/// The new value of 16 elements whose product is h and whose old value in C is `old`.
template <scaling S>
QEL_INLINE words scaled(words h, words old, double a, double b) {
  if constexpr (S == scaling::copy) return h;
  if constexpr (S == scaling::negate) return words{} - h;
  const auto half = [&]<int Half>(std::integral_constant<int, Half>) QEL_LAMBDA {
    const wide product = simd::to_double<Half>(h), c = simd::to_double<Half>(old);
    if constexpr (S == scaling::add) return simd::fma(c, wide(b), product);
    if constexpr (S == scaling::subtract) return simd::fma(c, wide(b), -product);
    if constexpr (S == scaling::scale) return wide(a) * simd::widen<Half>(simd::to_float(h));
    if constexpr (S == scaling::general) return simd::fma(c, wide(b), wide(a) * product);
  };
  if constexpr (S != scaling::copy && S != scaling::negate)
    return round_saturated(half(std::integral_constant<int, 0>{}),
                           half(std::integral_constant<int, 1>{}));
}

/// The block of a combination with scaling S; `ByRow` says that co is a vector over the rows.
/// Apart, so that each block loop has one body.
template <scaling S, bool ByRow>
[[gnu::noinline]] void combine_block(const combination& step, index m, index n,
                                     matrix_view<const std::int32_t> s,
                                     matrix_view<std::int32_t> c) {
  const double a = step.alpha, b = step.beta;
  const bool offsets = step.ao != 0 || step.bo != 0;
  const std::uint32_t both = std::uint32_t(std::int64_t(step.kb) * step.ao * step.bo);
  const words row_factor(step.bo);
  constexpr bool reads_c = S == scaling::add || S == scaling::subtract || S == scaling::general;
  for (index j = 0; j < n; ++j) {
    const words column_term(
        std::int32_t(offsets ? std::uint32_t(step.ao) * std::uint32_t(step.b_sums[j]) + both : 0));
    // A fixed co, or co over the columns, after the rounding; co over the rows in the loop.
    std::int32_t column_offset = 0;
    if (step.co && step.code == offset_fixed) column_offset = step.co[0];
    if (step.co && step.code == offset_by_column) column_offset = step.co[j];
    const words after(column_offset);
    const std::int32_t* from = &s(0, j);
    std::int32_t* to = &c(0, j);
    const auto rows = [&](index i, auto lanes) QEL_LAMBDA {
      words h = simd::load(from + i, lanes);
      if (offsets) h = h + row_factor * simd::load(step.a_sums + i, lanes) + column_term;
      const words old = reads_c ? simd::load(to + i, lanes) : words{};
      words x = scaled<S>(h, old, a, b) + after;
      if constexpr (ByRow) x = x + simd::load(step.co + i, lanes);
      simd::store(to + i, x, lanes);
    };
    // Whole vectors, then the rows that remain under a mask, which measured faster than a mask
    // formed at each step.
    index i = 0;
    for (; i + words::lanes <= m; i += words::lanes) rows(i, simd::whole{});
    if (i < m) rows(i, simd::up_to<std::int32_t>(m - i));
  }
}

template <scaling S>
void combine_block(const combination& step, index m, index n, matrix_view<const std::int32_t> s,
                   matrix_view<std::int32_t> c) {
  if (step.co && step.code == offset_by_row)
    combine_block<S, true>(step, m, n, s, c);
  else
    combine_block<S, false>(step, m, n, s, c);
}

/// Where co lies for a scaling: nowhere, one value, a value a column, a value a row.
enum class offsets { none, fixed, by_column, by_row };

/// C := R(beta C) when `Scales`, then plus co; apart, so that each loop has one body.
template <bool Scales, offsets O>
[[gnu::noinline]] void scale_block(index m, index n, float beta, const std::int32_t* co,
                                   matrix_view<std::int32_t> c) {
  const simd::vec<float> factor(beta);
  for (index j = 0; j < n; ++j) {
    std::int32_t column_offset = 0;
    if constexpr (O == offsets::fixed) column_offset = co[0];
    if constexpr (O == offsets::by_column) column_offset = co[j];
    const words after(column_offset);
    std::int32_t* to = &c(0, j);
    const auto step = [&](index i, auto lanes) QEL_LAMBDA {
      words x = simd::load(to + i, lanes);
      if constexpr (Scales) {
        // The product in single precision, then widened: exact, as is each half's rounding.
        const simd::vec<float> product = simd::to_float(x) * factor;
        x = round_saturated(simd::widen<0>(product), simd::widen<1>(product));
      }
      if constexpr (O == offsets::fixed || O == offsets::by_column) x = x + after;
      if constexpr (O == offsets::by_row) x = x + simd::load(co + i, lanes);
      simd::store(to + i, x, lanes);
    };
    // Whole vectors, then the rows that remain under a mask: a mask formed at each step measured
    // four times slower.
    index i = 0;
    for (; i + words::lanes <= m; i += words::lanes) step(i, simd::whole{});
    if (i < m) step(i, simd::up_to<std::int32_t>(m - i));
  }
}

template <bool Scales>
void scale_block(index m, index n, float beta, const std::int32_t* co, std::int32_t code,
                 matrix_view<std::int32_t> c) {
  if (code == offset_fixed)
    scale_block<Scales, offsets::fixed>(m, n, beta, co, c);
  else if (code == offset_by_column)
    scale_block<Scales, offsets::by_column>(m, n, beta, co, c);
  else if (code == offset_by_row)
    scale_block<Scales, offsets::by_row>(m, n, beta, co, c);
  else
    scale_block<Scales, offsets::none>(m, n, beta, co, c);
}

}  // namespace

void beta_offset(const gemm_int_matrix_desc* c, const float* beta, std::int32_t code) {
  const auto* co = static_cast<const std::int32_t*>(c->offset);
  const index m = c->view.rows, n = c->view.cols;
  if (m < 1 || n < 1) return;
  const matrix_view<std::int32_t> values{static_cast<std::int32_t*>(c->view.base), c->view.ld};
  // Without co, or with a code other than F, R and C, nothing is added.
  const bool adds = code >= offset_fixed && code <= offset_by_row && co;
  const std::int32_t use = adds ? code : no_offset;
  if (*beta != 1)
    scale_block<true>(m, n, *beta, co, use, values);
  else if (adds)
    scale_block<false>(m, n, *beta, co, use, values);
}

void combination::operator()(range rows, range columns, matrix_view<const std::int32_t> s,
                             matrix_view<std::int32_t> c) const {
  const index m = rows.size(), n = columns.size();
  if (alpha == 1)
    beta == 0 ? combine_block<scaling::copy>(*this, m, n, s, c)
              : combine_block<scaling::add>(*this, m, n, s, c);
  else if (alpha == -1)
    beta == 0 ? combine_block<scaling::negate>(*this, m, n, s, c)
              : combine_block<scaling::subtract>(*this, m, n, s, c);
  else
    beta == 0 ? combine_block<scaling::scale>(*this, m, n, s, c)
              : combine_block<scaling::general>(*this, m, n, s, c);
}

}  // namespace qel::blas
