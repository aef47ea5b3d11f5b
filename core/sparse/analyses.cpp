// The stand-in analyses nothing and copies nothing: a handle works as well without.
#include "qel/core/sparse.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

QEL_CORE_ANALYSES(i4, { return 0; })
QEL_CORE_ANALYSES(i8, { return 0; })
QEL_SPARSE_WIDTHS(QEL_CORE_OWN_ARRAYS, { return QEL_SPARSE_SUCCESS; })
