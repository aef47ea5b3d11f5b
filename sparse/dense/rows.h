// Sparse products into dense arrays, a row (or a row's outer product) at a time.
//
// Every product is added to its element of C at once, in the stored order of the entries, so that
// repeated columns all count and the result does not depend on how a row is cut into steps. A
// product is the entry's value times the factor (the entry leads, see `mul`). A real product is
// fused onto its element, but in the walks of the rank-k rows, which run in vector steps: there
// the product is rounded and then added (single precision with 64-bit integers walks one fused
// step at a time).
#pragma once

#include <algorithm>

#include "arith/complex.h"
#include "support/csr.h"
#include "support/dense_slice.h"
#include "support/sweep.h"

namespace qel::sparse {

/// A dense array with leading dimension ld, stored by rows or by columns.
template <class T>
dense_slice<T> dense_array(T* data, index ld, bool by_rows, index width = 0) {
  return by_rows ? dense_slice<T>{data, ld, 1, width} : dense_slice<T>{data, 1, ld, width};
}

/// out[column - base] += value times factor for the row's entries, one after the other.
template <class T, class I>
QEL_INLINE void scatter_products(sparse_row<T, I> row, T factor, index base, strided<T> out) {
  for (index p = 0; p < row.size; ++p) {
    T& element = out[index(row.columns[p]) - base];
    element = add_product(row.values[p], factor, element);
  }
}

template <class T>
bool is_zero(T x) {
  if constexpr (is_complex<T>)
    return x.re == 0 && x.im == 0;
  else
    return x == 0;
}

/// line[t] = beta line[t] for t < count; a zero beta clears without reading.
template <class T>
void scale_line(strided<T> line, index count, T beta) {
  if (line.contiguous()) {
    // Two vectors a step from the first 64-byte boundary on, after a masked peel.
    if (is_zero(beta)) {
      sweep_aligned<2>(line.data, count, [&](index t, auto lanes) QEL_LAMBDA {
        simd::store(line.data + t, simd::vec<T>{}, lanes);
      });
      return;
    }
    const auto factor = simd::broadcast(beta);
    sweep_aligned<2>(line.data, count, [&](index t, auto lanes) QEL_LAMBDA {
      simd::store(line.data + t, mul(factor, simd::load(line.data + t, lanes)), lanes);
    });
  } else if (is_zero(beta)) {
    for (index t = 0; t < count; ++t) line[t] = T{};
  } else {
    for (index t = 0; t < count; ++t) line[t] = mul(beta, line[t]);
  }
}

/// C(i, :) = A(i, :) B over the n columns, for A's row `a_row` whose columns less `a_base` number
/// the rows of B. The row is cleared first, also when A's row is empty.
template <class T, class I>
void product_row_into_dense(index i, sparse_row<T, I> a_row, index a_base, csr_view<T, I> b,
                            index n, dense_slice<T> c) {
  const strided<T> out = c.row(i);
  for (index j = 0; j < n; ++j) out[j] = T{};
  for (index t = 0; t < a_row.size; ++t)
    scatter_products(b.row(index(a_row.columns[t]) - a_base), a_row.values[t], b.origin, out);
}

/// Whether a kernel scales the entries of X by alpha, or alpha is 1 and never read.
enum class alpha_use { one, scaled };

template <alpha_use Alpha, class T>
QEL_INLINE T times_alpha(T x, T alpha) {
  return Alpha == alpha_use::scaled ? mul(x, alpha) : x;
}

/// The columns of a step of Y's row as offsets into a row of C (the column times the row's step),
/// with the stored columns at hand for the search for repeats.
template <class T, class I>
struct row_offsets {
  using word = simd::detail::lane_word<T>;
  const I* columns;
  index base;
  index step;
  simd::vec<word> words;

  QEL_INLINE index operator[](index lane) const { return (index(columns[lane]) - base) * step; }
  QEL_INLINE simd::vec<word> lane_words() const { return words; }
};

/// Whether the Gram walk over a row of Y runs in vector steps: all but single precision with 64-bit
/// integers, which takes one fused multiply-add an entry.
template <class T, class I>
inline constexpr bool vector_walk = !(std::is_same_v<T, float> && sizeof(I) == 8);

/// From this many entries on, a walk first steps to a 64-byte boundary of Y's values: 2400 with
/// 32-bit integers, 1200 with 64-bit ones and for double precision into a row-major C.
template <class T, class I>
constexpr index walk_peel_from(bool by_rows) {
  return sizeof(I) == 4 && !(by_rows && std::is_same_v<T, double>) ? 2400 : 1200;
}

/// out[column - base] += value times factor for the entries of Y's row, a vector of entries a
/// step: the products are rounded, then added to the gathered elements, and lanes that repeat a
/// column add in lane order, so that the sums are those of the entries one after the other. Two
/// vectors make a body step.
template <class T, class I>
QEL_INLINE void walk_products(sparse_row<T, I> row, T factor, index base, strided<T> out,
                              index peel_from) {
  using V = simd::vec<T>;
  using word = simd::detail::lane_word<T>;
  constexpr index lanes = V::lanes;
  const V spread = simd::broadcast(factor);
  const auto step = [&](index q, auto m) QEL_LAMBDA {
    simd::vec<word> words;
    if constexpr (sizeof(I) == sizeof(word))
      words = simd::load(row.columns + q, simd::mask<I>::of(simd::detail::lane_bits<T>(m)));
    else  // 32-bit columns of 8 lanes, widened.
      words = simd::widen<0>(
          simd::load(row.columns + q, simd::mask<I>::of(simd::detail::lane_bits<T>(m))));
    const V product = mul(simd::load(row.values + q, m), spread);
    simd::scatter_add(out.data, row_offsets<T, I>{row.columns + q, base, out.step, words}, product,
                      m);
  };
  index q = 0;
  if (row.size >= peel_from) {
    const auto address = reinterpret_cast<std::uintptr_t>(row.values);
    if (address % sizeof(T) != 0) {
      for (; q < row.size; q += lanes) step(q, simd::up_to<T>(row.size - q));
      return;
    }
    const index peel = min(row.size, elements_to_boundary(row.values));
    if (peel > 0) step(0, simd::first<T>(peel));
    q = peel;
  }
  for (; q + 2 * lanes <= row.size; q += 2 * lanes)
    step(q, simd::whole{}), step(q + lanes, simd::whole{});
  if (q + lanes <= row.size) step(q, simd::whole{}), q += lanes;
  // The last lanes one at a time, with the rounding of the vector steps: on rows of a few entries
  // the gather and scatter of a masked step cost more than the single updates.
  for (; q < row.size; ++q) {
    T& element = out[index(row.columns[q]) - base];
    element = element + mul(row.values[q], factor);
  }
}

/// Rows r in `rows` of C = beta C + alpha X Y on the upper triangle, Y the transpose of X as
/// compressed rows with ascending columns. cursor[k] counts the leading entries of Y's row k that
/// lie left of the current row; it grows by one for every entry of X visited. A zero beta clears.
template <alpha_use Alpha, class T, class I>
void rank_k_rows_into_dense(range rows, index n, csr_view<T, I> x, csr_view<T, I> y, I* cursor,
                            T alpha, T beta, dense_slice<T> c) {
  const index peel_from = walk_peel_from<T, I>(c.column_step == 1);
  for (index r = rows.begin; r < rows.end; ++r) {
    const strided<T> out = c.row(r);
    if (r < n) scale_line(out.from(r), n - r, beta);
    const sparse_row<T, I> entries = x.row(r);
    for (index p = 0; p < entries.size; ++p) {
      const index k = index(entries.columns[p]) - x.origin;
      const T factor = times_alpha<Alpha>(entries.values[p], alpha);
      const sparse_row<T, I> line = y.row(k);
      const index skipped = cursor[k]++;
      const sparse_row<T, I> walk = line.from(std::min(skipped, line.size));
      if constexpr (vector_walk<T, I>)
        walk_products(walk, factor, y.origin, out, peel_from);
      else
        scatter_products(walk, factor, y.origin, out);
    }
  }
}

/// C = beta C on the whole upper triangle, and then + alpha X(r, :)^T X(r, :) for the rows in
/// `rows`, to both triangles. A zero beta clears.
template <alpha_use Alpha, class T, class I>
void outer_rows_into_dense(range rows, index n, csr_view<T, I> x, T alpha, T beta,
                           dense_slice<T> c) {
  // The contiguous way through the triangle: rows i of one stored by rows, columns j of one stored
  // by columns; both cover i <= j.
  const bool by_rows = c.column_step == 1;
  for (index t = 0; t < n; ++t) {
    if (by_rows)
      scale_line(c.row(t).from(t), n - t, beta);
    else
      scale_line(strided<T>{c.data + t * c.column_step, 1}, t + 1, beta);
  }
  for (index r = rows.begin; r < rows.end; ++r) {
    const sparse_row<T, I> entries = x.row(r);
    for (index p = 0; p < entries.size; ++p) {
      const T factor = times_alpha<Alpha>(entries.values[p], alpha);
      scatter_products(entries, factor, x.origin, c.row(index(entries.columns[p]) - x.origin));
    }
  }
}

}  // namespace qel::sparse
