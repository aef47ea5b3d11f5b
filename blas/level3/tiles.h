// The kernels for the packed blocks that a diagonal crosses.
#pragma once

#include "blas/kernels/packed_product.h"
#include "blas/level3/problems.h"

namespace qel::blas {

/// The width of the full micro-panels of the factor on one side.
template <class T>
constexpr index line_group(side on) {
  return on == side::left ? tile_rows<T> : tile_columns<T>;
}

/// An m x n block of C with its packed factors, in the layout of blas/kernels/pack.h.
template <class T>
struct packed_block {
  index m, n, k;
  T *a, *b;
  matrix_view<T> c;

  /// Both ranges begin with a micro-panel, and end with one.
  packed_block part(range rows, range columns) const {
    return {rows.size(),        columns.size(),        k,
            a + rows.begin * k, b + columns.begin * k, c.from(rows.begin, columns.begin)};
  }
};

/// A block with a triangular factor, whose line q meets the diagonal at depth step `offset` + q.
/// What lies beyond the diagonal may be anything.
template <class T>
struct triangular_block : packed_block<T> {
  side on;
  line_shape shape;
  index offset;

  /// The depth steps in which the diagonal crosses the lines.
  range square() const { return {offset, offset + (on == side::left ? this->m : this->n)}; }
  /// The depth steps that all lines have.
  range rectangle() const {
    return shape == line_shape::head ? range{0, offset} : range{square().end, this->k};
  }

  /// Calls `visit(tile)` for each pair of micro-panels, taking the lines in `order`.
  template <class Visit>
  void for_each_tile(direction order, Visit visit) const {
    const bool left = on == side::left;
    for_each_panel(this->m, tile_rows<T>, left ? order : direction::forward, [&](range rows) {
      for_each_panel(this->n, tile_columns<T>, left ? direction::forward : order, [&](range cols) {
        visit(triangular_block{this->part(rows, cols), on, shape,
                               offset + (left ? rows : cols).begin});
      });
    });
  }

 private:
  template <class Visit>
  static void for_each_panel(index extent, index full, direction order, Visit visit) {
    if (order == direction::forward) return for_each_micro_panel(extent, full, visit);
    for (index end = extent, width = 0; end > 0; end -= width) {
      const index rest = end % full;
      width = rest == 0 ? full : rest & -rest;
      visit(range{end - width, end});
    }
  }
};

/// C := the product, in which each sum is one chain over the depth steps of its line.
template <class T>
void trmm_kernel(const triangular_block<T>& block);

/// Solves for C in place. The triangle is packed negated, with reciprocals on its diagonal. The
/// other panel has the solution over `rectangle()`, and receives it over `square()`.
template <class T>
void trsm_kernel(const triangular_block<T>& block);

/// `multiply_packed` for the elements of one triangle. The diagonal is where i + `offset` = j; if
/// it is Hermitian, its imaginary parts become +0.
template <class T>
void syrk_kernel(const packed_block<T>& block, triangle uplo, symmetry result, index offset,
                 tile_update update);

}  // namespace qel::blas
