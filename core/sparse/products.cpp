// The drivers of the sparse products: they split the rows of the result over the threads, and call
// the kernel library for each row.
#include "qel/core/sparse.h"
#include "qel/sparse/dense.h"

namespace {

/// body(i) for every row i of `rows`, on the threads.
template <class I>
void for_each_row(I rows, auto body) {
#pragma omp parallel for schedule(dynamic, 16)
  for (I i = 0; i < rows; ++i) body(i);
}

}  // namespace

#define QEL_CSR_SPMMD_DRIVER(p, T, w, I)                                                   \
  QEL_CORE_CSR_SPMMD(p, T, w, I) {                                                         \
    for_each_row(rows, [&](I i) {                                                          \
      const I first = a_starts[i] - base_a;                                                \
      QEL_SPARSE_NAME(p##_csr_ng_n_spmmd_ker, w)                                           \
      (0, a_ends[i] - a_starts[i], i, base_a, a_cols + first, a_values + first, n, base_b, \
       b_values, b_starts, b_ends, b_cols, c, layout, ldc);                                \
    });                                                                                    \
    return QEL_SPARSE_SUCCESS;                                                             \
  }
QEL_SPARSE_FORMS(QEL_CSR_SPMMD_DRIVER)

#define QEL_BSR_SPMMD_DRIVER(p, T, w, I)                                                      \
  QEL_CORE_BSR_SPMMD(p, T, w, I) {                                                            \
    const auto kernel = layout == QEL_SPARSE_COLUMN_MAJOR                                     \
                            ? QEL_SPARSE_NAME(p##_bsr_ng_n_spmmd_column_major_ker, w)         \
                            : QEL_SPARSE_NAME(p##_bsr_ng_n_spmmd_row_major_ker, w);           \
    for_each_row(block_rows, [&](I i) {                                                       \
      const I first = a_starts[i] - base_a;                                                   \
      kernel(0, a_ends[i] - a_starts[i], i, base_a, b, a_by_columns, a_cols + first,          \
             a_values + first * b * b, nbc, base_b, b_by_columns, b_values, b_starts, b_ends, \
             b_cols, c, ldc);                                                                 \
    });                                                                                       \
    return QEL_SPARSE_SUCCESS;                                                                \
  }
QEL_SPARSE_FORMS(QEL_BSR_SPMMD_DRIVER)
