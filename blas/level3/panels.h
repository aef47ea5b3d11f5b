// Packing of triangular and symmetric factors, into the layout of blas/kernels/pack.h.
#pragma once

#include "blas/level3/tiles.h"

namespace qel::blas {

/// The packed lines of a square factor. Line q meets the diagonal at depth step `offset` + q.
template <class T>
struct line_panel {
  T* data;
  side on;
  index lines, depth, offset;

  /// Calls `visit(lines, steps, micro_panel)`, where `steps` are those that the diagonal crosses,
  /// and `micro_panel(q, p)` is line q at depth step p.
  template <class Visit>
  void for_each_micro_panel(Visit visit) const {
    blas::for_each_micro_panel(lines, line_group<T>(on), [&](range r) {
      visit(r, clipped(shifted(r, offset), {0, depth}),
            matrix_view<T>{data + r.begin * depth, r.size()});
    });
  }
};

/// Packs alpha `source`, whose rows are the lines, as far as the triangle reaches. The squares on
/// the diagonal are copied whole.
template <class T>
void tri_pack(const line_panel<T>& panel, line_shape shape, T alpha, gemm_operand<T> source);

/// Writes ones on the diagonal.
template <class T>
void diag_unit(const line_panel<T>& panel);

/// Replaces each p on the diagonal by -1 / p.
template <class T>
void diag_recip(const line_panel<T>& panel);

/// Packs alpha times the full matrix that one triangle stands for. `a` starts at the diagonal
/// element of depth step 0.
template <class T>
void symm_pack(const line_panel<T>& panel, triangle uplo, symmetry kind, T alpha,
               matrix_view<const T> a);

}  // namespace qel::blas
