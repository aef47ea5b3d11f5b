/* The entries of qel_core into the classic sparse BLAS that the library itself calls. */
#pragma once

#include "qel/spblas/convert.h"

QEL_BEGIN_C

/* qel_spblas_qel_?csrbsr and qel_spblas_lp64_qel_?csrbsr: the conversion between CSR and BSR. */
QEL_SPBLAS_PRECISIONS(QEL_SPBLAS_CSRBSR, qel_spblas_, int64_t, ;)
QEL_SPBLAS_PRECISIONS(QEL_SPBLAS_CSRBSR, qel_spblas_lp64_, int32_t, ;)

QEL_END_C
