/*
 * Exposes the product of a real matrix with a complex one as plain functions that take sizes and
 * scalars through pointers, in a single and a double precision set. Two entry points run a whole
 * product, one choosing its method by size and the other going straight to the direct form. The
 * remaining ones offer separate steps on the caller's arrays: copying alpha op(B) into split
 * parts, splitting C and joining it again, scaling C by beta, and obtaining or releasing scratch
 * memory. The wrappers hold no state; the address that getbufs writes through raw is the one
 * freebufs has to receive.
 */
#include "blas/kernels/mscale.h"
#include "blas/mixed_gemm/mixed_gemm.h"
#include "qel/blas/gemm_extended.h"
#include "qel/core/services.h"

using namespace qel;

// R is the real type of A, while alpha, B, beta and C are complex<R>. The size tests come first,
// so an empty matrix returns before the other arguments are read. A k of 0 is not caught here,
// because C must still be multiplied by beta, which mixed_gemm does in an early exit. In getbufs
// the three leading pointers are unnamed and ignored. Its four areas lie at page boundaries inside
// one block, so area0 may differ from raw and only raw may go to freebufs. Without memory all five
// outputs are written as null.
#define QEL_MIXED_GEMM(p, R)                                                                       \
  void qel_blas_avx512_kor_x##p##gemm(const char* transa, const char* transb, const int64_t* m,    \
                                      const int64_t* n, const int64_t* k, const complex<R>* alpha, \
                                      const R* a, const int64_t* lda, const complex<R>* b,         \
                                      const int64_t* ldb, const complex<R>* beta, complex<R>* c,   \
                                      const int64_t* ldc) {                                        \
    if (*m < 1 || *n < 1) return;                                                                  \
    blas::mixed_gemm<R>({*transa, *transb, *m, *n, *k, *alpha, a, *lda, b, *ldb, *beta, c, *ldc}); \
  }                                                                                                \
  void qel_blas_avx512_kor_##p##gemm_pst(                                                          \
      const char* transa, const char* transb, const int64_t* m, const int64_t* n,                  \
      const int64_t* k, const complex<R>* alpha, const R* a, const int64_t* lda,                   \
      const complex<R>* b, const int64_t* ldb, const complex<R>* beta, complex<R>* c,              \
      const int64_t* ldc) {                                                                        \
    if (*m < 1 || *n < 1) return;                                                                  \
    blas::mixed_gemm_direct<R>(                                                                    \
        {*transa, *transb, *m, *n, *k, *alpha, a, *lda, b, *ldb, *beta, c, *ldc});                 \
  }                                                                                                \
  void qel_blas_avx512_kor_##p##gemm_copyb(                                                        \
      const char* transb, const int64_t* rows, const int64_t* cols, const complex<R>* b,           \
      const int64_t* ldb, R* out_re, R* out_im, const int64_t* ld_out, const complex<R>* alpha) {  \
    if (*rows < 1 || *cols < 1) return;                                                            \
    blas::mixed_copy_b<R>(*transb, *rows, *cols, b, *ldb, out_re, out_im, *ld_out, *alpha);        \
  }                                                                                                \
  void qel_blas_avx512_kor_##p##gemm_copyc_fwd(const int64_t* m, const int64_t* n,                 \
                                               const complex<R>* c, const int64_t* ldc, R* c_re,   \
                                               R* c_im, const int64_t* ld_split) {                 \
    if (*m < 1 || *n < 1) return;                                                                  \
    blas::mixed_split_c<R>(*m, *n, c, *ldc, c_re, c_im, *ld_split);                                \
  }                                                                                                \
  void qel_blas_avx512_kor_##p##gemm_copyc_bwd(const int64_t* m, const int64_t* n, complex<R>* c,  \
                                               const int64_t* ldc, const R* c_re, const R* c_im,   \
                                               const int64_t* ld_split) {                          \
    if (*m < 1 || *n < 1) return;                                                                  \
    blas::mixed_join_c<R>(*m, *n, c, *ldc, c_re, c_im, *ld_split);                                 \
  }                                                                                                \
  void qel_blas_avx512_kor_##p##gemm_mscale(const int64_t* m, const int64_t* n,                    \
                                            const complex<R>* beta, complex<R>* c,                 \
                                            const int64_t* ldc) {                                  \
    if (*m > 0 && *n > 0) blas::mscale<complex<R>>(*m, *n, *beta, {c, *ldc});                      \
  }                                                                                                \
  void qel_blas_avx512_kor_##p##gemm_getbufs(const void*, const void*, const void*, void** raw,    \
                                             void** area0, void** area1, void** area2,             \
                                             void** area3) {                                       \
    const blas::mixed_areas areas = blas::mixed_get_areas<R>();                                    \
    *raw = areas.raw;                                                                              \
    *area0 = areas.area[0], *area1 = areas.area[1], *area2 = areas.area[2];                        \
    *area3 = areas.area[3];                                                                        \
  }                                                                                                \
  void qel_blas_avx512_kor_##p##gemm_freebufs(void* raw) { qel_serv_deallocate(raw); }

// The first argument is spliced into the names, so this line defines qel_blas_avx512_kor_xscgemm
// and qel_blas_avx512_kor_scgemm_pst among others. The second also decides the size of the block
// behind getbufs: 2 * 20,000,000 + 2 * 2,560,000 + 4 * 4,096 = 45,136,384 bytes for float, and
// 50,256,384 for double.
QEL_MIXED_GEMM(sc, float)
QEL_MIXED_GEMM(dz, double)
