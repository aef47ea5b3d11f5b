/*
 * Defines the entry points of two integer products with 32-bit results, one set for each pair of
 * element types, all from one macro. The full product picks its road at run time: the integer
 * framework when the processor check succeeds, otherwise a single product in double. The other
 * three functions expose the framework's set-up in steps. The kernel map comes first, because the
 * kernel information and the buffers are both initialized from it.
 */
#include <iterator>

#include "blas/gemm/kernel_map.h"
#include "blas/integer_gemm/integer_gemm.h"
#include "qel/core/services.h"

using namespace qel;

// An empty C returns before any other argument is read. A k of 0 must not return here: C still
// takes beta and co, and the double road then adds a product of zeros. The framework receives ao
// and bo as pointers, the double road their values. In the map function, map_init has to run
// before follow_core, which works on the map it filled.
#define QEL_INTEGER_GEMM(stem, A, B, O)                                                            \
  void qel_blas_avx512_kor_xgemm_##stem(                                                           \
      const char* transa, const char* transb, const char* offsetc, const int64_t* m,               \
      const int64_t* n, const int64_t* k, const float* alpha, const A* a, const int64_t* lda,      \
      const O* ao, const B* b, const int64_t* ldb, const O* bo, const float* beta, int32_t* c,     \
      const int64_t* ldc, const int32_t* co) {                                                     \
    if (*m < 1 || *n < 1) return;                                                                  \
    if (qel_serv_cpuisvog())                                                                       \
      return blas::integer_framework<A, B>::run(*transa, *transb, *offsetc, *m, *n, *k, *alpha, a, \
                                                *lda, ao, b, *ldb, bo, *beta, {c, *ldc}, co);      \
    blas::integer_gemm_in_double<A, B>(*transa, *transb, *offsetc, *m, *n, *k, *alpha, a, *lda,    \
                                       *ao, b, *ldb, *bo, *beta, {c, *ldc}, co);                   \
  }                                                                                                \
  int32_t qel_blas_avx512_kor_gemm_##stem##_map_thread_to_kernel(const gemm_core_record* thread,   \
                                                                 gemm_kernel_map* map) {           \
    blas::integer_framework<A, B>::map_init(*map);                                                 \
    return blas::follow_core(*thread, true, *map);                                                 \
  }                                                                                                \
  void qel_blas_avx512_kor_gemm_##stem##_initialize_kernel_info(                                   \
      const gemm_int_op_desc* op, const gemm_int_matrix_desc* a, const gemm_int_matrix_desc* b,    \
      const gemm_int_matrix_desc* c, const gemm_kernel_map* map, gemm_int_kernel_info* info) {     \
    blas::integer_framework<A, B>::initialize_kernel_info(*op, *a, *b, c, *map, *info);            \
  }                                                                                                \
  void qel_blas_avx512_kor_gemm_##stem##_initialize_buffers(                                       \
      const gemm_int_matrix_desc* a, const gemm_int_matrix_desc* b, const gemm_kernel_map* map,    \
      gemm_int_buffers* buffers) {                                                                 \
    blas::integer_framework<A, B>::initialize_buffers(*a, *b, *map, *buffers);                     \
  }

// O has to agree with the offset type in integer_traits. Both offsets of the second pair are
// signed although B is unsigned: a bo of -128 shifts 0..255 to -128..127. A further pair also
// needs its explicit instantiations beside the drivers and the double road.
QEL_INTEGER_GEMM(s16s16s32, int16_t, int16_t, int16_t)
QEL_INTEGER_GEMM(s8u8s32, int8_t, uint8_t, int8_t)
