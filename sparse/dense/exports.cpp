/*
 * Defines the C entry points that write products of sparse matrices into a dense array, by
 * grouping the flat arguments into row and matrix views for the templates. Macros stack up the
 * variants: an outer one fixes the storage order of C and the use of alpha, and QEL_SPARSE_FORMS
 * supplies the precision letter, element type, width and index type. The CSR row form instead
 * reads its layout at run time. The block form clears its block row of C before adding products,
 * so an empty row of A leaves zeros there. The rank-k forms return nothing, the others 0.
 */
#include "qel/sparse/dense.h"
#include "sparse/dense/block_rows.h"
#include "sparse/dense/rows.h"
#include "sparse/scalar.h"

using namespace qel;
using namespace qel::sparse;

// This body is not handed the names of its types, so it recovers them from the parameters. The
// pointer must come off before the const: `const float*` becomes `const float`, then `float`,
// whereas removing const first would leave the pointee's const in place. Both types are then
// spelled out in the call, because braced lists give template deduction nothing to work with. A
// negative `count` is taken as an empty row, so -1 gives size 0, and any layout value other than
// column major is treated as by rows.
QEL_SPARSE_FORMS(QEL_SPARSE_CSR_SPMMD_KER, {
  (void)unused;
  using T = std::remove_const_t<std::remove_pointer_t<decltype(a_values)>>;
  using I = decltype(count);
  const auto dense = dense_array(c, ldc, layout != QEL_SPARSE_COLUMN_MAJOR);
  product_row_into_dense<T, I>(i, {a_values, a_cols, count > 0 ? count : 0}, base_a,
                               {b_values, b_cols, b_row_begin, b_row_end, base_b}, n, dense);
  return 0;
})

#define QEL_SYRKD_DENSE(T, stored_by_rows) dense_array(c_dense, ldc, stored_by_rows)
#define QEL_SYRKD_GROUP(name) \
  { name##_values, name##_cols, name##_row_begin, name##_row_end, name##_base }
// The forms without alpha pass a value that is never read.
#define QEL_SYRKD_ONE \
  decltype(value_of(beta)) {}
#define QEL_SYRKD_ALPHA value_of(alpha)

#define QEL_SYRKD_N_DEFINE(SIGNATURE, use, stored_by_rows, ALPHA, p, T, w, I)           \
  SIGNATURE(p, T, w, I) {                                                               \
    rank_k_rows_into_dense<alpha_use::use, T, I>(                                       \
        {row_start, row_end}, n, QEL_SYRKD_GROUP(x), QEL_SYRKD_GROUP(y), cursor, ALPHA, \
        value_of(beta), QEL_SYRKD_DENSE(T, stored_by_rows));                            \
  }
#define QEL_SYRKD_T_DEFINE(SIGNATURE, use, stored_by_rows, ALPHA, p, T, w, I)                \
  SIGNATURE(p, T, w, I) {                                                                    \
    outer_rows_into_dense<alpha_use::use, T, I>({row_start, row_end}, n, QEL_SYRKD_GROUP(x), \
                                                ALPHA, value_of(beta),                       \
                                                QEL_SYRKD_DENSE(T, stored_by_rows));         \
  }
#define QEL_N_C(...) QEL_SYRKD_N_DEFINE(QEL_SPARSE_SYRKD_N_C, one, true, QEL_SYRKD_ONE, __VA_ARGS__)
#define QEL_N_F(...) \
  QEL_SYRKD_N_DEFINE(QEL_SPARSE_SYRKD_N_F, one, false, QEL_SYRKD_ONE, __VA_ARGS__)
#define QEL_N_ALF_C(...) \
  QEL_SYRKD_N_DEFINE(QEL_SPARSE_SYRKD_N_ALF_C, scaled, true, QEL_SYRKD_ALPHA, __VA_ARGS__)
#define QEL_N_ALF_F(...) \
  QEL_SYRKD_N_DEFINE(QEL_SPARSE_SYRKD_N_ALF_F, scaled, false, QEL_SYRKD_ALPHA, __VA_ARGS__)
#define QEL_T_C(...) QEL_SYRKD_T_DEFINE(QEL_SPARSE_SYRKD_T_C, one, true, QEL_SYRKD_ONE, __VA_ARGS__)
#define QEL_T_F(...) \
  QEL_SYRKD_T_DEFINE(QEL_SPARSE_SYRKD_T_F, one, false, QEL_SYRKD_ONE, __VA_ARGS__)
#define QEL_T_ALF_C(...) \
  QEL_SYRKD_T_DEFINE(QEL_SPARSE_SYRKD_T_ALF_C, scaled, true, QEL_SYRKD_ALPHA, __VA_ARGS__)
#define QEL_T_ALF_F(...) \
  QEL_SYRKD_T_DEFINE(QEL_SPARSE_SYRKD_T_ALF_F, scaled, false, QEL_SYRKD_ALPHA, __VA_ARGS__)
QEL_SPARSE_FORMS(QEL_N_C)
QEL_SPARSE_FORMS(QEL_N_F)
QEL_SPARSE_FORMS(QEL_N_ALF_C)
QEL_SPARSE_FORMS(QEL_N_ALF_F)
QEL_SPARSE_FORMS(QEL_T_C)
QEL_SPARSE_FORMS(QEL_T_F)
QEL_SPARSE_FORMS(QEL_T_ALF_C)
QEL_SPARSE_FORMS(QEL_T_ALF_F)

#define QEL_BSR_SPMMD_DEFINE(SIGNATURE, stored_by_rows, p, T, w, I)                  \
  SIGNATURE(p, T, w, I) {                                                            \
    (void)unused;                                                                    \
    block_row_product_into_dense<T, I>(                                              \
        i, lb, {a_values, a_cols, count > 0 ? count : 0}, base_a, a_by_columns != 0, \
        {b_values, b_cols, b_row_begin, b_row_end, base_b}, b_by_columns != 0, nbc,  \
        dense_array(c, ldc, stored_by_rows));                                        \
    return 0;                                                                        \
  }
#define QEL_BSR_ROWS(...) QEL_BSR_SPMMD_DEFINE(QEL_SPARSE_BSR_SPMMD_ROW_MAJOR, true, __VA_ARGS__)
#define QEL_BSR_COLUMNS(...) \
  QEL_BSR_SPMMD_DEFINE(QEL_SPARSE_BSR_SPMMD_COLUMN_MAJOR, false, __VA_ARGS__)
QEL_SPARSE_FORMS(QEL_BSR_ROWS)
QEL_SPARSE_FORMS(QEL_BSR_COLUMNS)
