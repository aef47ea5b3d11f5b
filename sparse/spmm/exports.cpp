#include "qel/sparse/spmm.h"
#include "sparse/spmm/rows.h"

using namespace qel;
using namespace qel::sparse;

#define QEL_SPMM_VIEWS(T, I)                                                   \
  const csr_view<T, I> a{a_values, a_columns, a_row_start, a_row_end, base_a}; \
  const csr_view<T, I> b{b_values, b_columns, b_row_start, b_row_end, base_b}; \
  (void)unused_4;                                                              \
  (void)unused_5;

// Only the single-precision 32-bit pass stamps the zero-based column.
#define QEL_SPMM_ROW_STRUCT(p, T, w, I)                                                      \
  QEL_SPARSE_SPMM_ROW_STRUCT(p, T, w, I) {                                                   \
    QEL_SPMM_VIEWS(T, I)                                                                     \
    constexpr bool zero_based = std::is_same_v<T, float> && sizeof(I) == 4;                  \
    count_product_columns<T, I>({first_row, end_row}, a, b, zero_based ? base_b : 0, marker, \
                                c_row_count);                                                \
  }
QEL_SPARSE_FORMS(QEL_SPMM_ROW_STRUCT)

#define QEL_SPMM_ROW(p, T, w, I)                                                                 \
  QEL_SPARSE_SPMM_ROW(p, T, w, I) {                                                              \
    QEL_SPMM_VIEWS(T, I)                                                                         \
    fill_product_rows<T, I>({first_row, end_row}, a, b, column_marker{marker}, base_c, c_values, \
                            c_columns, c_row_ptr);                                               \
  }
QEL_SPARSE_FORMS(QEL_SPMM_ROW)
