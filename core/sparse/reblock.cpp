// The stand-in leaves every change of block size to the library's road through CSR. This is a file
// of its own so that a test can link another answer.
#include "qel/core/sparse.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

QEL_SPARSE_FORMS(QEL_CORE_REBLOCK, { return QEL_CORE_DECLINED; })
