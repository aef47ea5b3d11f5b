/* Products and block Gauss-Seidel sweeps with a matrix in block sparse rows (BSR).
 *
 * A has block rows of square lb x lb blocks. Block row i (from 0) owns the positions
 * pntrb[i] - pntrb[0] up to pntre[i] - pntrb[0] of val and indx; the block at position p is the
 * lb*lb values from val[p*lb*lb] on and lies in block column indx[p]. The one-based kernels store
 * blocks by columns and count block columns from 1; the zero-based ones store blocks by rows and
 * count from 0. The vector products spell the base, as dbsr0ng__c__gemvout_par and
 * dbsr1ng__f__gemvout_par, and never carry `cspblas`; the zero-based matrix products put
 * `cspblas_` before the element letter, as cspblas_dbsrmmgen beside dbsrmmgen, and the zero-based
 * sweeps and divisions put it after `bsr_`, as dbsr_cspblas_gauss beside dbsr_gauss. Dense operands
 * of several columns are by columns in the one-based kernels and by rows in the zero-based ones;
 * one column (n = 1) is contiguous and its leading dimension is not read. Nothing is validated,
 * nothing is allocated.
 *
 * The last argument of the matrix products, sweeps and divisions shifts the block columns: it is
 * added in the one-based kernels and subtracted in the zero-based ones, and the result may be
 * negative. So a run of block rows can be handed over as a matrix of its own. alpha = 0 is no
 * shortcut: NaN in a used entry still reaches the result. */
#pragma once

#include "qel/spblas/members.h"

/* The zero-based matrix products (bsrmm...), whose names put `cspblas_` before the element letter.
 * The vector products never carry it. */
#define QEL_SPBLAS_CSPBLAS_ALL(X, stem)                          \
  X(qel_spblas_avx512_kor_cspblas_s##stem, float, int64_t)       \
  X(qel_spblas_lp64_avx512_kor_cspblas_s##stem, float, int32_t)  \
  X(qel_spblas_avx512_kor_cspblas_d##stem, double, int64_t)      \
  X(qel_spblas_lp64_avx512_kor_cspblas_d##stem, double, int32_t) \
  QEL_SPBLAS_CSPBLAS_COMPLEX(X, stem)
#define QEL_SPBLAS_CSPBLAS_COMPLEX(X, stem)                                 \
  X(qel_spblas_avx512_kor_cspblas_c##stem, qel_complex_float, int64_t)      \
  X(qel_spblas_lp64_avx512_kor_cspblas_c##stem, qel_complex_float, int32_t) \
  X(qel_spblas_avx512_kor_cspblas_z##stem, qel_complex_double, int64_t)     \
  X(qel_spblas_lp64_avx512_kor_cspblas_z##stem, qel_complex_double, int32_t)

/* y := alpha A x + beta y on the block rows *first to *last (from 1, inclusive); only their
 * segments of y are written, so threads may share y. beta = 0 (both parts, for complex) never
 * reads y. The block row count m is not read. Block sizes 2 to 6 (and 10, 14, 18 zero-based)
 * apply alpha to each finished row sum, so an empty block row gets alpha 0; other sizes scale y
 * first and apply alpha to x. */
#define QEL_BSR_GEMV(name, T, I)                                                                  \
  void name(const I* first, const I* last, const I* m, const I* lb, const T* alpha, const T* val, \
            const I* indx, const I* pntrb, const I* pntre, const T* x, const T* beta, T* y);
#define QEL_BSR_GEMV_MEMBERS(X) \
  QEL_SPBLAS_ALL(X, bsr0ng__c__gemvout_par) QEL_SPBLAS_ALL(X, bsr1ng__f__gemvout_par)

/* y += alpha A x, A symmetric with one triangle of blocks stored (l lower, u upper); nothing is
 * conjugated. Each block also adds, transposed, to the segment of its block column, inside the
 * slice or outside it: each thread needs a y of its own. The upper kernels take x and y positioned
 * at block row *first, the lower ones at block row 1. Blocks of the other triangle are ignored. */
#define QEL_BSR_SYMV(name, T, I)                                                                  \
  void name(const I* first, const I* last, const I* m, const I* lb, const T* alpha, const T* val, \
            const I* indx, const I* pntrb, const I* pntre, const T* x, T* y);
#define QEL_BSR_SYMV_MEMBERS(X)           \
  QEL_SPBLAS_ALL(X, bsr0nslnc__mvout_par) \
  QEL_SPBLAS_ALL(X, bsr0nsunc__mvout_par) \
  QEL_SPBLAS_ALL(X, bsr1nslnf__mvout_par) QEL_SPBLAS_ALL(X, bsr1nsunf__mvout_par)

/* C += alpha Â B for m block rows, with one triangle of blocks stored (*lower = 1: lower, else
 * upper) and the other implied:
 *   bsrmmsym  *op 0 or 1: A symmetric; 2: its conjugate (complex only).
 *   bsrmmher  *op 0: U + D + U^H; 1: its transpose; 2: the conjugate of U + D + U^T, the complex
 *             symmetric matrix (not H, nor its conjugate). D keeps its imaginary parts.
 * Any other *op does nothing. *diag = 0 drops the diagonal entries and adds no identity. */
#define QEL_BSR_MM_MIRRORED(name, T, I)                                                      \
  void name(const I* op, const I* lower, const I* diag, const I* m, const I* n, const I* lb, \
            const T* alpha, const T* val, const I* indx, const I* pntrb, const I* pntre,     \
            const T* b, const I* ldb, T* c, const I* ldc, const I* coloff);
#define QEL_BSR_MM_SYMMETRIC_MEMBERS(X) \
  QEL_SPBLAS_ALL(X, bsrmmsym) QEL_SPBLAS_CSPBLAS_ALL(X, bsrmmsym)
#define QEL_BSR_MM_HERMITIAN_MEMBERS(X) \
  QEL_SPBLAS_COMPLEX(X, bsrmmher) QEL_SPBLAS_CSPBLAS_COMPLEX(X, bsrmmher)

/* C += alpha (U - U^T) B, skew with the triangle *lower = 1 (lower) or other (upper); diagonal
 * entries are never read. The one-based kernels take one column and never read n, ldb, ldc. */
#define QEL_BSR_MM_SKEW(name, T, I)                                                            \
  void name(const I* lower, const I* m, const I* n, const I* lb, const T* alpha, const T* val, \
            const I* indx, const I* pntrb, const I* pntre, const T* b, const I* ldb, T* c,     \
            const I* ldc, const I* coloff);
#define QEL_BSR_MM_SKEW_MEMBERS(X) QEL_SPBLAS_ALL(X, bsrmmskew) QEL_SPBLAS_CSPBLAS_ALL(X, bsrmmskew)

/* C += alpha op(A) B with every stored block. *op 1: A; 0: A^T; 2: A^H. Any other value means A^H
 * in the one-based kernels and does nothing in the zero-based ones.
 * bsrmmdiag: *op is the diagonal flag; 1 takes the diagonal entries of the blocks in block column i
 * of block row i (each such block), any other value the identity, C += alpha B, without reading
 * the blocks; its one-based kernels take one column and never read n, ldb, ldc. */
#define QEL_BSR_MM(name, T, I)                                                              \
  void name(const I* op, const I* m, const I* n, const I* lb, const T* alpha, const T* val, \
            const I* indx, const I* pntrb, const I* pntre, const T* b, const I* ldb, T* c,  \
            const I* ldc, const I* shift);
#define QEL_BSR_MM_GENERAL_MEMBERS(X) \
  QEL_SPBLAS_ALL(X, bsrmmgen) QEL_SPBLAS_CSPBLAS_ALL(X, bsrmmgen)
#define QEL_BSR_MM_DIAGONAL_MEMBERS(X) \
  QEL_SPBLAS_ALL(X, bsrmmdiag) QEL_SPBLAS_CSPBLAS_ALL(X, bsrmmdiag)

/* C += alpha op(A) B, A triangular: *op 1 takes A, any other A^T (never conjugated); *uplo 1 the
 * lower triangle, any other the upper; *diag 1 the stored diagonal, any other a unit diagonal,
 * which adds alpha B to the rows of a block row once for each diagonal block it stores (none for a
 * row without one, twice for a repeated one). One-based: one column; n, ldb, ldc not read. */
#define QEL_BSR_MM_TRIANGULAR(name, T, I)                                                   \
  void name(const I* op, const I* uplo, const I* diag, const I* m, const I* n, const I* lb, \
            const T* alpha, const T* val, const I* indx, const I* pntrb, const I* pntre,    \
            const T* b, const I* ldb, T* c, const I* ldc, const I* shift);
#define QEL_BSR_MM_TRIANGULAR_MEMBERS(X) \
  QEL_SPBLAS_ALL(X, bsrmmtr) QEL_SPBLAS_CSPBLAS_ALL(X, bsrmmtr)

/* One triangular sweep in place: *forward != 0 solves (L + D) x = x over rising block rows, 0
 * solves (U + D) x = x over falling ones, with L, U and D split entry by entry (the triangle of the
 * diagonal block). *nonunit = 0 takes D as the identity, unread. The diagonal block is the first of
 * its row at or past block column i; a row without one is still reduced by its blocks of the used
 * side and is not divided. Several vectors (*nrhs != 1): one after another at x + v*ldx
 * (one-based), or the columns of a row-major x (zero-based).
 * bsc: the same with A^T, reading each row of the arrays as a block column of A^T. */
#define QEL_BSR_SWEEP(name, T, I)                                                            \
  void name(const I* forward, const I* nonunit, const I* m, const I* nrhs, const I* lb,      \
            const T* val, const I* indx, const I* pntrb, const I* pntre, T* x, const I* ldx, \
            const I* offset);
#define QEL_BSR_SWEEP_MEMBERS(X) QEL_SPBLAS_ALL(X, bsr_gauss) QEL_SPBLAS_ALL(X, bsr_cspblas_gauss)
#define QEL_BSC_SWEEP_MEMBERS(X) QEL_SPBLAS_ALL(X, bsc_gauss) QEL_SPBLAS_ALL(X, bsc_cspblas_gauss)

/* y_i[k] /= D_i(k, k), D_i the first block of row i in block column i; a row without one is left
 * as it is. No block is inverted. One-based: one vector whatever nonzero *nrhs; zero-based: the
 * *nrhs columns of a row-major y. */
#define QEL_BSR_DIVISION(name, T, I)                                                             \
  void name(const I* m, const I* nrhs, const I* lb, const T* val, const I* indx, const I* pntrb, \
            const I* pntre, T* y, const I* ldy, const I* offset);
#define QEL_BSR_DIVISION_MEMBERS(X) \
  QEL_SPBLAS_ALL(X, bsr_invdiag) QEL_SPBLAS_ALL(X, bsr_cspblas_invdiag)

QEL_BEGIN_C
QEL_BSR_GEMV_MEMBERS(QEL_BSR_GEMV)
QEL_BSR_SYMV_MEMBERS(QEL_BSR_SYMV)
QEL_BSR_MM_SYMMETRIC_MEMBERS(QEL_BSR_MM_MIRRORED)
QEL_BSR_MM_HERMITIAN_MEMBERS(QEL_BSR_MM_MIRRORED)
QEL_BSR_MM_SKEW_MEMBERS(QEL_BSR_MM_SKEW)
QEL_BSR_MM_GENERAL_MEMBERS(QEL_BSR_MM)
QEL_BSR_MM_DIAGONAL_MEMBERS(QEL_BSR_MM)
QEL_BSR_MM_TRIANGULAR_MEMBERS(QEL_BSR_MM_TRIANGULAR)
QEL_BSR_SWEEP_MEMBERS(QEL_BSR_SWEEP)
QEL_BSC_SWEEP_MEMBERS(QEL_BSR_SWEEP)
QEL_BSR_DIVISION_MEMBERS(QEL_BSR_DIVISION)
QEL_END_C
