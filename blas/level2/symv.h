// The product of a real symmetric matrix in full storage and a vector.
//
// Each stored element is loaded once and used twice: with x_j for the y of its row, and with x_i
// for the dot product of its column. The columns are cut into blocks as wide as a vector is long,
// so that one masked vector is a column's share of the diagonal block, and each block into panels
// of eight, whose dot products stay in registers.
#pragma once

#include "blas/level2/column_dots.h"
#include "blas/level2/work_array.h"

namespace qel::blas::level2 {

/// The share of column j in the diagonal block `block`; 0 in the lanes of the other triangle.
template <class T>
QEL_INLINE vec<T> diagonal_segment(const stored_triangle<const T>& a, range block, index j,
                                   bool with_diagonal) {
  const index lane = j - block.begin;
  const auto stored = a.upper()
                          ? simd::first<T>(lane + with_diagonal)
                          : simd::first<T>(block.size()) & !simd::first<T>(lane + !with_diagonal);
  return simd::load(&a(block.begin, j), stored);
}

/// Updates the rows of y beside `block` from the `Width` columns at j, and gives their dot
/// products.
template <int Width, class T>
void symv_panel(const stored_triangle<const T>& a, range block, index j, T alpha, const T* x, T* y,
                T* dots) {
  std::array<vec<T>, Width> sums{};
  const auto take_diagonal_block = [&]() QEL_LAMBDA {
    const vec<T> factors = simd::load(x + block.begin, simd::first<T>(block.size()));
    QEL_UNROLL for (int k = 0; k < Width; ++k) sums[k] =
        fma(factors, diagonal_segment(a, block, j + k, true), sums[k]);
  };

  const auto panel = columns<Width>(a, j);
  const auto t = elements<Width>(x, j);
  const range rows = a.beside(block.begin, block.size());
  if (!a.upper()) take_diagonal_block();
  sweep<T>(rows.begin, rows.end, [&](index i, auto lanes) QEL_LAMBDA {
    const auto entries = read_rows(panel, i, lanes);
    const vec<T> factors = read(x, i, lanes);
    QEL_UNROLL for (int k = 0; k < Width; ++k) sums[k] = fma(factors, entries[k], sums[k]);
    const vec<T> across = add_terms<first_to_last>(-vec<T>{}, entries, t);
    write(y, i, fma(vec<T>(alpha), across, read(y, i, lanes)), lanes);
  });
  if (a.upper()) take_diagonal_block();
  QEL_UNROLL for (int k = 0; k < Width; ++k) dots[k] = fold_crosswise(sums[k]);
}

/// y += alpha times what the stored part of the columns `slice` gives to A x.
template <class T>
void add_symv_slice(const stored_triangle<const T>& a, range slice, T alpha, const T* x, T* y) {
  constexpr int panel_width = 8;
  for (index first = slice.begin; first < slice.end; first += lanes_of<T>) {
    const range block{first, min(slice.end, first + lanes_of<T>)};
    T dots[lanes_of<T>] = {};
    for (index j = block.begin; j < block.end; j += panel_width)
      dispatch_range<1, panel_width>(min<index>(panel_width, block.end - j), [&](auto width) {
        symv_panel<width>(a, block, j, alpha, x, y, dots + (j - first));
      });

    // A block of two has one term off its diagonal, which is fused with the dot product.
    const bool fused = block.size() <= 2;
    vec<T> sum = fused ? simd::load(dots) : vec<T>{};
    for (index j = block.begin; j < block.end; ++j)
      if (j != (a.upper() ? block.begin : block.end - 1))
        sum = fma(vec<T>(x[j]), diagonal_segment(a, block, j, false), sum);
    if (!fused) sum += simd::load(dots);
    const auto lanes = simd::first<T>(block.size());
    write(y, first, fma(vec<T>(alpha), sum, read(y, first, lanes)), lanes);
  }
}

/// The same, but the rows of y that the slice reaches are stored, not added to.
template <class T>
void store_symv_slice(const stored_triangle<const T>& a, range slice, T alpha, const T* x, T* y) {
  // -0 is the one number whose addition changes no bit.
  std::fill(y + (a.upper() ? 0 : slice.begin), y + (a.upper() ? slice.end : a.n), T(-0.0));
  add_symv_slice(a, slice, alpha, x, y);
}

/// The whole product with no work memory. Without `a_named`, the triangle letter named neither
/// triangle, and only beta reaches y.
template <class T>
void symv_in_place(const stored_triangle<const T>& a, bool a_named, T alpha, strided<const T> x,
                   T beta, strided<T> y) {
  if (beta != 0) apply_beta(a.n, beta, y);
  if (!a_named) return;
  for (index j = 0; j < a.n; ++j) {
    const bool first_write = beta == 0 && (a.upper() || j == 0);
    const range rows = a.beside(j);
    const std::array t{alpha * x[j]};
    std::array sum{a.upper() ? 0 : x[j] * a(j, j)};
    if (first_write && !a.upper()) {
      for (index i = rows.begin; i < rows.end; ++i) y[i] = t[0] * a(i, j);
      sum = column_dots<two_vectors>(columns<1>(a, j), rows, x, {masked_if(y.step == 0)}, sum);
    } else {
      sum = column_dots<no_vector>(columns<1>(a, j), rows, x, {}, sum, updating(t, y));
    }
    const T total = a.upper() ? fma(a(j, j), x[j], sum[0]) : sum[0];
    if (!first_write)
      y[j] = fma(alpha, total, y[j]);
    else
      y[j] = a.upper() && j == 0 ? alpha * a(0, 0) * x[0] : alpha * total;
  }
}

/// y := beta y where alpha is 0. When all of y is one element, it is multiplied by beta^n, raised
/// as the vector steps over y would: in double precision the last n mod 16 factors one by one,
/// then beta^(2 (n / 16)), squared three times; in single precision in 16 lanes, each taking two
/// factors a step of 32, and lane l one more for each of the elements l and l + 16 of the n mod 32
/// left; then the lanes multiplied together as a tree.
template <class T>
void symv_beta_only(index n, T beta, strided<T> y) {
  if (y.step != 0 || beta == 0) return apply_beta(n, beta, y);
  T& only = y[0];
  if constexpr (std::is_same_v<T, double>) {
    for (index i = 0; i < n % 16; ++i) only *= beta;
    T power = 1;
    for (index i = 0; i < 2 * (n / 16); ++i) power *= beta;
    for (int i = 0; i < 3; ++i) power *= power;
    only *= power;
  } else {
    std::array<T, 16> lane;
    lane.fill(1);
    for (index i = 0; i < n / 32; ++i)
      for (T& l : lane) l = beta * (l * beta);
    const index rest = n % 32;
    for (index l = 0; l < rest; ++l) lane[l % 16] *= beta;
    T p[8];
    for (int k = 0; k < 8; ++k) p[k] = lane[k + 8] * lane[k];
    only = (((p[7] * p[1]) * (p[5] * p[3])) * ((p[6] * p[0]) * (p[4] * p[2]))) * only;
  }
}

/// y := alpha A x + beta y, on contiguous copies of the vectors that are strided. A triangle letter
/// that names neither triangle (not `a_named`) still has the copies made and y scaled, but runs
/// no kernel.
template <class T>
void symv(const stored_triangle<const T>& a, bool a_named, T alpha, strided<const T> x, T beta,
          strided<T> y) {
  if (alpha == 0) return symv_beta_only(a.n, beta, y);
  constexpr std::int32_t alignment = 4096;
  const auto copy_of = [&](strided<const T> v) {
    auto array = work_array<T>(a.n, alignment, is_single<T> ? "SSYMV" : "DSYMV");
    if (array) copy<T>(a.n, v, {array.data()});
    return array;
  };
  work_buffer<T> x_copy, y_copy;
  if ((!x.contiguous() && !(x_copy = copy_of(x))) || (!y.contiguous() && !(y_copy = copy_of(y))))
    return symv_in_place(a, a_named, alpha, x, beta, y);

  const T* const in = x_copy ? x_copy.data() : x.data;
  T* const out = y_copy ? y_copy.data() : y.data;
  if (beta == 0) {
    if (a_named) store_symv_slice(a, {0, a.n}, alpha, in, out);
  } else {
    apply_beta<T>(a.n, beta, {out});
    if (a_named) add_symv_slice(a, {0, a.n}, alpha, in, out);
  }
  if (y_copy) copy<T>(a.n, {out}, y);
}

}  // namespace qel::blas::level2
