/*
 * Adds one row of two block-sparse matrices through two kernels: one merges ascending rows, the
 * other uses a marker and takes any order. The first gets column and value pointers already at the
 * row. The second gets whole arrays and advances them: with base 1, a row begin of 5 and lb 2, it
 * skips 4 columns and 16 values.
 */
#include "qel/sparse/add.h"
#include "sparse/add/rows.h"

using namespace qel::sparse;

// The length needs no base, which cancels in end minus begin. ncols must not be below any
// zero-based column, since ncols + 1 marks an exhausted row.
#define QEL_ADD_KER1(p, T, w, I)                                                                 \
  QEL_SPARSE_ADD_KER1(p, T, w, I) {                                                              \
    (void)unused;                                                                                \
    merge_rows<T, I>(lb, ncols, {a_col, a_val, std::int64_t(*a_row_end) - *a_row_begin, base_a}, \
                     {b_col, b_val, std::int64_t(*b_row_end) - *b_row_begin, base_b}, c_col,     \
                     c_val, alpha);                                                              \
  }
QEL_SPARSE_FORMS(QEL_ADD_KER1)

// The whole arrays, advanced to the row.
#define QEL_ADD_ROW(T, I, name)                                                               \
  block_row<T, I> {                                                                           \
    name##_col + (std::int64_t(*name##_row_begin) - base_##name),                             \
        name##_val + (std::int64_t(*name##_row_begin) - base_##name) * std::int64_t(lb) * lb, \
        std::int64_t(*name##_row_end) - *name##_row_begin, base_##name                        \
  }
#define QEL_ADD_KER2(p, T, w, I)                                                                \
  QEL_SPARSE_ADD_KER2(p, T, w, I) {                                                             \
    (void)unused;                                                                               \
    marked_sum_rows<T, I>(lb, marker, QEL_ADD_ROW(T, I, a), QEL_ADD_ROW(T, I, b), *c_row_first, \
                          c_col, c_val, alpha);                                                 \
  }
QEL_SPARSE_FORMS(QEL_ADD_KER2)
