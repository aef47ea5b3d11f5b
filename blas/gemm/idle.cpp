/*
 * Defines empty routines, one set per stem that the header's two lists supply; calling one does
 * nothing.
 */
#include "qel/blas/gemm_idle.h"

#define QEL_DEFINE_BLAS(stem) \
  void qel_blas_avx512_kor_##stem() {}
#define QEL_DEFINE_SPARSE(stem)               \
  void qel_sparse_##stem##_i4_avx512_kor() {} \
  void qel_sparse_##stem##_i8_avx512_kor() {}

QEL_IDLE_BLAS(QEL_DEFINE_BLAS)
QEL_IDLE_SPARSE(QEL_DEFINE_SPARSE)
