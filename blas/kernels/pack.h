// The packed layout that the tile kernels read, and the copies that make it.
//
// The rows of A, or the columns of B, are cut into micro-panels of the tile's size, and what is
// left into falling powers of two. A micro-panel of width w that starts at index i lies i * depth
// elements into the block, and holds element t of depth step p at p * w + t. Nothing is padded.
#pragma once

#include <bit>

#include "blas/kernels/problem.h"

namespace qel::blas {

/// A tile is one vector high, and has 28 real numbers of B in each depth step.
template <class T>
inline constexpr int tile_rows = simd::vec<T>::lanes;
template <class T>
inline constexpr int tile_columns = is_complex<T> ? 14 : 28;

/// The width of the next micro-panel, when `left` > 0 rows or columns remain.
constexpr index micro_panel_width(index left, index full) {
  return left >= full ? full : index(std::bit_floor(std::uint64_t(left)));
}

/// Calls `visit(range)` for each micro-panel.
template <class Visit>
QEL_INLINE void for_each_micro_panel(index extent, index full, Visit visit) {
  for (index begin = 0, end = 0; begin < extent; begin = end) {
    end = begin + micro_panel_width(extent - begin, full);
    visit(range{begin, end});
  }
}

/// B transposed, so that its columns are packed as the rows of A are.
template <class T>
gemm_operand<T> flipped(gemm_operand<T> x) {
  using enum operation;
  if (x.transposed()) return {x.data, x.ld, conjugates(x.op) ? conjugate : plain};
  return {x.data, x.ld, conjugates(x.op) ? conjugate_transpose : transpose};
}

/// to(t, p) := alpha x(t, p) for t < width and p < depth. It always multiplies, and a complex
/// product is `mul_unfused`. With `to.ld` = `width` this writes one micro-panel.
template <class T>
void copy_scaled(index width, index depth, T alpha, gemm_operand<T> x, matrix_view<T> to);

/// Packs alpha A, which is m x k.
template <class T>
void pack_a_block(index m, index k, T alpha, gemm_operand<T> a, T* packed) {
  for_each_micro_panel(m, tile_rows<T>, [&](range r) {
    copy_scaled<T>(r.size(), k, alpha, a.from(r.begin, 0), {packed + r.begin * k, r.size()});
  });
}

/// Packs alpha B, which is k x n.
template <class T>
void pack_b_block(index k, index n, T alpha, gemm_operand<T> b, T* packed) {
  for_each_micro_panel(n, tile_columns<T>, [&](range r) {
    copy_scaled<T>(r.size(), k, alpha, flipped(b.from(0, r.begin)),
                   {packed + r.begin * k, r.size()});
  });
}

}  // namespace qel::blas
