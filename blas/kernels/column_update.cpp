/*
 * Adds the product into C in place, so C must already hold its beta-scaled start value. Columns of
 * C go in groups of at most 16, and for each group the depth is cut into pieces of 8, then 4, 2
 * and 1 terms. Each piece sweeps the rows once, loading its columns of A a single time for the
 * whole group. Pieces run in rising order of terms, since each one continues from the sums the
 * last one stored.
 */
#include "blas/kernels/column_update.h"

#include <array>

#include "blas/kernels/instances.h"
#include "support/sweep.h"

namespace qel::blas {
namespace {

/// One pass over some columns of A serves this many columns of C.
constexpr index group_columns = 16;

template <association Order, class T, std::size_t Steps>
QEL_INLINE simd::vec<T> add_terms(simd::vec<T> c, const std::array<simd::vec<T>, Steps>& a,
                                  const T* factors) {
  using V = simd::vec<T>;
  // The parts of a complex factor are broadcast one by one, straight from memory.
  const auto term = [&](int q) QEL_LAMBDA {
    // For a = x + iy this gives re x - im y and re y + im x; the im products are rounded first,
    // the rest is fused.
    if constexpr (is_complex<T>)
      return fmaddsub(V(factors[q].re), a[q], V(factors[q].im) * swap_parts(a[q]));
    else
      return V(factors[q]) * a[q];
  };
  const auto add = [&](V sum, int q) QEL_LAMBDA {
    if constexpr (is_complex<T>)
      return sum + term(q);
    else
      return fma(V(factors[q]), a[q], sum);
  };
  const auto chain = [&](V sum, int begin, int end) QEL_LAMBDA {
    QEL_UNROLL for (int q = begin; q < end; ++q) sum = add(sum, q);
    return sum;
  };
  // Both grouped orders index terms up to 7, so they need Steps to be 8.
  if constexpr (Order == association::pairs)
    return (add(add(c, 6), 4) + add(term(7), 5)) + (add(term(2), 0) + add(term(3), 1));
  else if constexpr (Order == association::halves)
    return chain(c, 0, 4) + chain(term(4), 5, 8);
  else
    return chain(c, 0, Steps);
}

/// Adds `Steps` terms, from the one numbered `first`, to at most `group_columns` columns.
template <int Steps, association Order = association::chain, class T>
void add_piece(const gemm_problem<T>& p, std::optional<T> scale, index first) {
  // Scaling B here costs one product per element, not one per vector of rows.
  T factors[group_columns][Steps];
  for (index j = 0; j < p.n; ++j)
    for (int q = 0; q < Steps; ++q)
      factors[j][q] = scale ? mul(*scale, p.b(first + q, j)) : p.b(first + q, j);

  const gemm_operand<T> a = p.a.from(0, first);
  const matrix_view<T> c = p.c;
  sweep<T>(0, p.m, [&](index i, auto rows) QEL_LAMBDA {
    std::array<simd::vec<T>, Steps> columns;
    QEL_UNROLL for (int q = 0; q < Steps; ++q) {
      // Only complex products come here with a transposed A.
      if constexpr (is_complex<T>)
        columns[q] = a.load(i, q, rows);
      else
        columns[q] = simd::load(a.data + i + q * a.ld, rows);
    }
    for (index j = 0; j < p.n; ++j)
      simd::store(&c(i, j), add_terms<Order>(simd::load(&c(i, j), rows), columns, factors[j]),
                  rows);
  });
}

}  // namespace

template <class T>
void update_columns(const gemm_problem<T>& p, std::optional<T> scale, association order) {
  // An order meant for the other kind of element falls back to the chain.
  constexpr association grouped = is_complex<T> ? association::halves : association::pairs;
  if (p.m < 1 || p.k < 1) return;
  for_each_span(p.n, group_columns, [&](range columns) {
    const gemm_problem<T> group = p.columns(columns);
    for (index first = 0; first + 8 <= p.k; first += 8) {
      if (order == grouped)
        add_piece<8, grouped>(group, scale, first);
      else
        add_piece<8>(group, scale, first);
    }
    // For k = 15 the pieces start at 0, 8, 12 and 14.
    if (p.k & 4) add_piece<4>(group, scale, round_down(p.k, 8));
    if (p.k & 2) add_piece<2>(group, scale, round_down(p.k, 4));
    if (p.k & 1) add_piece<1>(group, scale, p.k - 1);
  });
}

QEL_ALL_INSTANCES(update_columns);

}  // namespace qel::blas
