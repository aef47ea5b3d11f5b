/*
 * Passes CSR times dense products on to the kernel for dense arrays by rows or by columns, each
 * call covering the rows from `first` up to, but not including, `last`.
 */
#include "qel/sparse/csr_mm.h"
#include "sparse/csr_mm/columns.h"
#include "sparse/csr_mm/rows.h"
#include "sparse/scalar.h"

using namespace qel;
using namespace qel::sparse;

// Each row ends where `row_begin` has the next one start, so `row_begin` must be readable at
// `last`.
QEL_SPARSE_FORMS(QEL_SPARSE_CSR_MM_ROWS, {
  (void)row_end, (void)ldb, (void)ldc;
  csr_times_rows(range{first, last}, columns, value_of(alpha), values, column_index, row_begin, b,
                 c, value_of(beta), base);
  return 0;
})

QEL_SPARSE_FORMS(QEL_SPARSE_CSR_MM_COLUMNS, {
  csr_times_columns(range{first, last}, columns, value_of(alpha), values, column_index, row_begin,
                    row_end, b, ldb, c, ldc, value_of(beta), base);
  return 0;
})
