/*
 * Computes y := alpha A x + beta y over part of a matrix, so that a caller can split the work. The
 * range `first` to `end` counts rows for CSR and slices for ESB. Each body packs the scalars and
 * vectors with `operands` and calls the shared template; a null `dot` turns the dot product off.
 */
#include "qel/sparse/mv.h"
#include "sparse/mv/csr.h"
#include "sparse/mv/esb.h"

using namespace qel::sparse;

// The base cancels out of the differences of the row pointers.
#define QEL_CSR_BODY(kind, values, dot)                                          \
  {                                                                              \
    (void)base;                                                                  \
    csr_product<qel::row_entries::kind>({first, end}, pointers, columns, values, \
                                        operands(alpha, beta, x, y, dot));       \
  }
// The DOTMV forms overwrite `dot` with the sum over their own range, so partial sums must be added
// by the caller. The pattern form passes a null of `x`'s type, which still fixes the element type.
QEL_SPARSE_FORMS(QEL_SPARSE_CSR_MV, QEL_CSR_BODY(valued, values, nullptr))
QEL_SPARSE_FORMS(QEL_SPARSE_CSR_DOTMV, QEL_CSR_BODY(valued, values, real_slot(dot)))
QEL_SPARSE_FORMS(QEL_SPARSE_CSR_PATTERN_MV, QEL_CSR_BODY(pattern, decltype(x){}, nullptr))

#define QEL_ESB_BODY(height, dot)                                                      \
  {                                                                                    \
    esb_product({first, end},                                                          \
                esb_matrix(height, rows, slices, values, columns, begins, ends, base), \
                operands(alpha, beta, x, y, dot));                                     \
  }
QEL_SPARSE_FORMS(QEL_SPARSE_ESB_MV, QEL_ESB_BODY(height, nullptr))
QEL_SPARSE_FORMS(QEL_SPARSE_ESB_MV_8, QEL_ESB_BODY(8, nullptr))
QEL_SPARSE_FORMS(QEL_SPARSE_ESB_MV_4, QEL_ESB_BODY(4, nullptr))
QEL_SPARSE_FORMS(QEL_SPARSE_ESB_DOTMV, QEL_ESB_BODY(height, real_slot(dot)))
QEL_SPARSE_FORMS(QEL_SPARSE_ESB_DOTMV_8, QEL_ESB_BODY(8, real_slot(dot)))
QEL_SPARSE_FORMS(QEL_SPARSE_ESB_DOTMV_4, QEL_ESB_BODY(4, real_slot(dot)))
