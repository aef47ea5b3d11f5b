/* Entry points that the core looks up on every processor path, but that have no work on this one.
 * They read nothing, write nothing and return at once. */
#pragma once

#include "qel/types.h"

/* clang-format off */

/* qel_blas_avx512_kor_<stem> */
#define QEL_IDLE_GEMM(X, p)                                                        \
  X(p##gemm_get_blks_size) X(p##gemm_set_blks_size) X(p##gemm_get_bufs_size)       \
  X(p##gemm_get_kernel)    X(p##gemm_num_kernels)   X(p##gemm_get_optimal_kernel)  \
  X(p##gemm_zero_desc)     X(x##p##gemm_par)
/* The capital X is the macro that the user of the list passes in, while the small x is a literal
   letter pasted into the name: for p = s the third entry is X(xsgemm_bdz). */
#define QEL_IDLE_BDZ(X, p)                                                         \
  X(p##gemm_blk_info_bdz)  X(p##gemm_blk_info_hi_thr_bdz)                          \
  X(x##p##gemm_bdz)        X(x##p##gemm_hi_thr_bdz)
/* Applies X to 51 stems: 8 for each of four element types, 4 for each of three (c has no bdz
   entries), and 7 single ones. Nothing separates the entries, so X must bring its own semicolon or
   braces. */
#define QEL_IDLE_BLAS(X)                                                           \
  QEL_IDLE_GEMM(X, s) QEL_IDLE_GEMM(X, d) QEL_IDLE_GEMM(X, c) QEL_IDLE_GEMM(X, z)  \
  QEL_IDLE_BDZ(X, s)  QEL_IDLE_BDZ(X, d)  QEL_IDLE_BDZ(X, z)                       \
  X(dgemm_blk_info_0_brc) X(dgemm_blk_info_1_brc) X(dgemm_mscale_brc)              \
  X(xdgemm0_brc) X(xdgemm0_1_brc) X(xdgemm1_1_brc) X(xsgemm0_brc)

/* qel_sparse_<stem>_i4_avx512_kor and qel_sparse_<stem>_i8_avx512_kor */
#define QEL_IDLE_SOLVES(X, p)                                                      \
  X(p##_sv_fwd_ker0_high_opt) X(p##_sv_fwd_ker1_high_opt)                          \
  X(p##_sv_bwd_ker0_high_opt) X(p##_sv_bwd_ker1_high_opt)                          \
  X(p##_sv_fwd_ker_n_high_opt)
/* Gives 19 stems, 5 solves for each of s, c and z and 4 products; d has no solves here. */
#define QEL_IDLE_SPARSE(X)                                                         \
  QEL_IDLE_SOLVES(X, s) QEL_IDLE_SOLVES(X, c) QEL_IDLE_SOLVES(X, z)                \
  X(s_bsr0cblt_n_mv_ker) X(s_bsr1cblt_n_mv_ker)                                    \
  X(d_bsr0cblt_n_mv_ker) X(d_bsr1cblt_n_mv_ker)

/* clang-format on */

#define QEL_DECLARE_BLAS(stem) void qel_blas_avx512_kor_##stem(void);
/* One stem yields two functions, so the 19 sparse stems declare 38. */
#define QEL_DECLARE_SPARSE(stem)                \
  void qel_sparse_##stem##_i4_avx512_kor(void); \
  void qel_sparse_##stem##_i8_avx512_kor(void);

/* The list macros stay defined after this header, so that an including file can expand them with
   an X of its own; a stem added to a list reaches every such expansion. */
QEL_BEGIN_C
QEL_IDLE_BLAS(QEL_DECLARE_BLAS)
QEL_IDLE_SPARSE(QEL_DECLARE_SPARSE)
QEL_END_C

#undef QEL_DECLARE_BLAS
#undef QEL_DECLARE_SPARSE
