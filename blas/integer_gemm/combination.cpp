#include "blas/integer_gemm/combination.h"

#include <algorithm>
#include <cmath>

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

void combination::operator()(range rows, range columns, matrix_view<const std::int32_t> s,
                             matrix_view<std::int32_t> c) const {
  const double a = alpha, b = beta;
  const std::uint32_t both = std::uint32_t(std::int64_t(kb) * ao * bo);
  for (index j = 0; j < columns.size(); ++j)
    for (index i = 0; i < rows.size(); ++i) {
      std::uint32_t h = std::uint32_t(s(i, j));
      if (ao != 0 || bo != 0)
        h += std::uint32_t(bo * a_sums[i]) + std::uint32_t(ao * b_sums[j]) + both;
      const std::int32_t sum = std::int32_t(h);
      std::int32_t& x = c(i, j);
      if (a == 1)
        x = b == 0 ? sum : round_saturated(std::fma(double(x), b, double(sum)));
      else if (a == -1)
        x = b == 0 ? std::int32_t(0u - h) : round_saturated(std::fma(double(x), b, -double(sum)));
      else
        x = b == 0 ? round_saturated(a * double(float(sum)))
                   : round_saturated(std::fma(double(x), b, a * double(sum)));
      if (co) x = plus_offset(x, co, i, j, code);
    }
}

}  // namespace qel::blas
