/* The steps of a level-3 call, for a core that drives them itself: it maps a thread to a kernel,
 * has the kernel info filled, and calls the slots of that. examples/blas_gemm.c does so.
 *
 * Each routine is qel_blas_avx512_kor_?gemm_ and a stem, where ? is s, d, c or z. */
#pragma once

#include "qel/blas/gemm_records.h"

QEL_BEGIN_C

#define QEL_DECLARE_GEMM_STEPS(p, T)                                                           \
  /* Always 4. */                                                                              \
  int32_t qel_blas_avx512_kor_##p##gemm_api_support(void);                                     \
  /* Sets up `map` for the core's choice of kernel, and returns what its `fill` returns. */    \
  int32_t qel_blas_avx512_kor_##p##gemm_map_thread_to_kernel(const gemm_core_record* thread,   \
                                                             gemm_kernel_map* map);            \
  /* Chooses the routines for `op`. `c` may be null, and `map` may be that of `info`. */       \
  void qel_blas_avx512_kor_##p##gemm_initialize_kernel_info(                                   \
      const p##gemm_op_desc* op, const gemm_matrix_desc* a, const gemm_matrix_desc* b,         \
      const gemm_matrix_desc* c, const gemm_kernel_map* map, gemm_kernel_info* info);          \
  /* Chooses the block sizes, and writes every field but `header`. It obtains no memory. */    \
  void qel_blas_avx512_kor_##p##gemm_initialize_buffers(                                       \
      const gemm_matrix_desc* a, const gemm_matrix_desc* b, const gemm_kernel_map* map,        \
      gemm_buffers* buffers);                                                                  \
  /* Obtains the block and places the panels. Returns 1 for a buffer mode outside 1 to 4. */   \
  int32_t qel_blas_avx512_kor_##p##gemm_get_bufs(gemm_buffers* buffers);                       \
  /* Releases the block, if there is one, and clears `block`. */                               \
  void qel_blas_avx512_kor_##p##gemm_free_bufs(gemm_buffers* buffers);                         \
  /* C := beta C. A beta of 0 writes +0 without reading; any other multiplies, even 1. */      \
  void qel_blas_avx512_kor_##p##gemm_mscale(const int64_t* m, const int64_t* n, const T* beta, \
                                            T* c, const int64_t* ldc);                         \
  QEL_DECLARE_GEMM_PACK(p, T, n)                                                               \
  QEL_DECLARE_GEMM_PACK(p, T, t)

/* copya? and copyb? pack alpha op(A) or alpha op(B), stored as is (n), transposed (t) or
 * conjugate-transposed (c), at `panel->base`, and set the panel's `rows` to the depth and its
 * `cols` to the m of A or the n of B. That dimension is cut into micro-panels of the tile's size,
 * and its rest into falling powers of two; each holds one depth step after the other, unpadded.
 * Even an alpha of 1 multiplies. */
#define QEL_DECLARE_GEMM_PACK(p, T, stored)                                                  \
  void qel_blas_avx512_kor_##p##gemm_copya##stored(const gemm_matrix_desc* source,           \
                                                   gemm_matrix_desc* panel, const T* alpha); \
  void qel_blas_avx512_kor_##p##gemm_copyb##stored(const gemm_matrix_desc* source,           \
                                                   gemm_matrix_desc* panel, const T* alpha);

QEL_DECLARE_GEMM_STEPS(s, float)
QEL_DECLARE_GEMM_STEPS(d, double)
QEL_DECLARE_GEMM_STEPS(c, qel_complex_float)
QEL_DECLARE_GEMM_STEPS(z, qel_complex_double)
QEL_DECLARE_GEMM_PACK(c, qel_complex_float, c)
QEL_DECLARE_GEMM_PACK(z, qel_complex_double, c)
#undef QEL_DECLARE_GEMM_STEPS
#undef QEL_DECLARE_GEMM_PACK

/** The version of this interface: always 2. */
int32_t qel_blas_avx512_kor_get_kernel_api_version(void);
/** That of its integer counterpart: 2 on the later processor, otherwise 1. */
int32_t qel_blas_avx512_kor_get_ikernel_api_version(void);

QEL_END_C
