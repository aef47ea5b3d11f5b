// The core's entries to the conversion between CSR and BSR, which lead straight to the kernels.
#include "qel/core/spblas.h"

#define QEL_FORWARD(prefix, p, T, I)                                                      \
  QEL_SPBLAS_CSRBSR(prefix, p, T, I) {                                                    \
    prefix##avx512_kor_qel_##p##csrbsr(job, rows, block_size, block_stride, csr_values,   \
                                       csr_columns, csr_row_ptr, bsr_values, bsr_columns, \
                                       bsr_row_ptr, status);                              \
  }

QEL_SPBLAS_PRECISIONS(QEL_FORWARD, qel_spblas_, int64_t, )
QEL_SPBLAS_PRECISIONS(QEL_FORWARD, qel_spblas_lp64_, int32_t, )
