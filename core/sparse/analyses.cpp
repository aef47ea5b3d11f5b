// The stand-in analyses nothing and copies nothing: a handle works as well without. Only the
// Gauss-Seidel hint builds its storage (split_storage.cpp).
#include "qel/core/sparse.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

// clang-format off
#define QEL_CORE_NOTHING(w)                                \
  QEL_CORE_ANALYSIS(csr_mv, w) { return 0; }               \
  QEL_CORE_ANALYSIS(bsr_mv, w) { return 0; }               \
  QEL_CORE_ANALYSIS(csr_dotmv, w) { return 0; }            \
  QEL_CORE_ANALYSIS(csr_mm, w) { return 0; }               \
  QEL_CORE_ANALYSIS(bsr_mm, w) { return 0; }               \
  QEL_CORE_ANALYSIS(csr_trsv, w) { return 0; }             \
  QEL_CORE_ANALYSIS(bsr_trsv, w) { return 0; }             \
  QEL_CORE_ANALYSIS(bsr_trsm, w) { return 0; }
// clang-format on
QEL_CORE_NOTHING(i4)
QEL_CORE_NOTHING(i8)
QEL_SPARSE_WIDTHS(QEL_CORE_OWN_ARRAYS, { return QEL_SPARSE_SUCCESS; })
