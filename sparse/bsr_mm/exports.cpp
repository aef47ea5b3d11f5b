/*
 * Picks the kernel for one slice of block rows of C := alpha A B + beta C. Real values with the
 * blocks, B and C all by columns take the direct kernel; other calls wrap B and C as dense_rows
 * and take the tiled one. The block layout is a template argument there, so the run-time flag has
 * to branch into two instantiations.
 */
#include "qel/sparse/bsr_mm.h"
#include "sparse/bsr_mm/direct.h"
#include "sparse/bsr_mm/tile.h"
#include "sparse/scalar.h"

namespace qel::sparse {
namespace {

template <class T, class I>
void bsr_times_dense(range block_rows, index n, index block_size, index blocks_by_columns,
                     const I* pointers, const I* columns, const T* values, T alpha,
                     index dense_by_columns, const T* b, index ldb, T beta, T* c, index ldc,
                     index base) {
  if constexpr (!is_complex<T>) {
    // The real members skip the tile only when both flags are exactly 1.
    if (blocks_by_columns == 1 && dense_by_columns == 1) {
      const auto a =
          bsr_from_pointers<layout::column_major>(block_size, base, values, pointers, columns);
      return bsr_times_columns_direct(block_rows, n, a, alpha, {b, ldb}, beta, {c, ldc});
    }
  }
  // From here on a flag counts as set when nonzero: a real call with both flags 2 has the layouts
  // of flags 1, but runs through the tile.
  const dense_rows<const T> bd{b, ldb, dense_by_columns != 0};
  const dense_rows<T> cd{c, ldc, dense_by_columns != 0};
  if (blocks_by_columns != 0) {
    const auto a =
        bsr_from_pointers<layout::column_major>(block_size, base, values, pointers, columns);
    bsr_times_dense_tiled(block_rows, n, a, alpha, bd, beta, cd);
  } else {
    const auto a =
        bsr_from_pointers<layout::row_major>(block_size, base, values, pointers, columns);
    bsr_times_dense_tiled(block_rows, n, a, alpha, bd, beta, cd);
  }
}

}  // namespace
}  // namespace qel::sparse

using namespace qel;
using namespace qel::sparse;

// The slice is half-open: first 2, last 5 and block size 3 write rows 6 to 14 of C.
QEL_SPARSE_FORMS(QEL_SPARSE_BSR_MM_ROWS, {
  (void)unused;
  bsr_times_dense(range{first, last}, n_columns, block_size, blocks_by_columns, pointers, columns,
                  values, value_of(alpha), dense_by_columns, b, ldb, value_of(beta), c, ldc, base);
  return 0;
})
