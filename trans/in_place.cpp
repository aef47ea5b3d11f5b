// A := alpha op(A), while the leading dimension changes from lda to ldb. Nothing is allocated.
#include "qel/core/trans.h"
#include "qel/trans.h"
#include "trans/kernels/columns.h"
#include "trans/kernels/cycles.h"
#include "trans/kernels/square.h"

namespace qel::trans {
namespace {

template <class T>
bool transposed_by_core(index n, matrix_view<T> a) {
  constexpr index largest_local_order = 64;
  constexpr auto driver =
      by_type<T>(qel_trans_qel_simatcopy_square_t_par, qel_trans_qel_dimatcopy_square_t_par,
                 qel_trans_qel_cimatcopy_square_t_par, qel_trans_qel_zimatcopy_square_t_par);
  return n > largest_local_order && driver(n, a.data, a.ld, transpose_tile_bands<T>) != 0;
}

/// A factor of 1 is left out if the core takes the work, or if n or ld is a number of whole tiles.
template <class T>
void scale_and_transpose_square(index n, matrix_view<T> a, scaling<T> scale) {
  constexpr index side = square_tiles<T>::side;
  if (scale.alpha == one<T> && !scale.conjugate) {
    if (transposed_by_core(n, a)) return;
    if (n % side == 0 || a.ld % side == 0) return transpose_square(n, a, moving{});
  }
  transpose_square(n, a, scale);
}

template <class T>
void copy_in_place(char ordering, char letter, shape given, T alpha, T* ab, index lda, index ldb) {
  const auto op = operation_named(letter);
  if (!op || given.empty()) return;
  const scaling<T> scale{alpha, is_complex<T> && conjugates(*op)};

  // The square roads have no use for the ordering, and do not check it.
  if (const index n = given.rows; n == given.columns && lda == ldb) {
    const bool dense = lda == n;
    if (transposes(*op) && (dense || !scale.conjugate))
      return scale_and_transpose_square<T>(n, {ab, lda}, scale);
    if (dense) return map_rising<T>(n * n, {ab}, {ab}, scale);
  }

  const auto size = stored_shape(ordering, given);
  if (!size) return;
  if (transposes(*op)) return transpose_by_cycles(*size, ab, lda, ldb, scale);
  move_columns(*size, ab, lda, ldb, scale);
}

}  // namespace
}  // namespace qel::trans

using namespace qel;

#define QEL_IMATCOPY(p, T)                                                                   \
  void qel_trans_avx512_kor_qel_##p##imatcopy(char ordering, char op, uint64_t rows,         \
                                              uint64_t cols, T alpha, T* ab, uint64_t lda,   \
                                              uint64_t ldb) {                                \
    trans::copy_in_place(ordering, op, {int64_t(rows), int64_t(cols)}, alpha, ab, lda, ldb); \
  }

QEL_IMATCOPY(s, float)
QEL_IMATCOPY(d, double)
QEL_IMATCOPY(c, cfloat)
QEL_IMATCOPY(z, cdouble)
