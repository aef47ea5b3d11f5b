/* BLAS level 2: triangular matrices. See qel/blas/level2.h, and qel/blas/level2_symmetric.h for
 * `uplo` and the storage schemes. Unless `diag` is N, the diagonal is taken as 1 and is not read.
 */
#pragma once

#include "qel/types.h"

/* Declares products with a triangular matrix (names in mv) and the solution of triangular systems
   (names in sv), for full, packed and band storage. The vector x carries the input in and the
   result out, so the old contents are lost. A product and a solve with the same matrix arguments
   undo each other up to rounding, provided the diagonal has no zero. For full storage the product
   can also be split into slices for several threads, which then read their input from a copy and
   not from x. */
QEL_BEGIN_C

/** x := op(A) x, for full, packed and band storage. */
void qel_blas_avx512_kor_xstrmv(const char* uplo, const char* trans, const char* diag,
                                const int64_t* n, const float* a, const int64_t* lda, float* x,
                                const int64_t* incx);
/* For the upper A with rows (1, 2) and (0, 3) and x = (4, 5), the product is (4 + 10, 15) = (14,
   15); with T it is (4, 8 + 15) = (4, 23). */
void qel_blas_avx512_kor_xdtrmv(const char* uplo, const char* trans, const char* diag,
                                const int64_t* n, const double* a, const int64_t* lda, double* x,
                                const int64_t* incx);
/* The choice of `trans` matters in full only here and in the other complex forms: for a real
   matrix the transpose and the conjugate transpose are the same. */
void qel_blas_avx512_kor_xctrmv(const char* uplo, const char* trans, const char* diag,
                                const int64_t* n, const qel_complex_float* a, const int64_t* lda,
                                qel_complex_float* x, const int64_t* incx);
void qel_blas_avx512_kor_xztrmv(const char* uplo, const char* trans, const char* diag,
                                const int64_t* n, const qel_complex_double* a, const int64_t* lda,
                                qel_complex_double* x, const int64_t* incx);
/* Packed storage needs no lda and holds n (n + 1) / 2 elements. Counting from 0, the upper A(i, j)
   is ap[i + j (j + 1) / 2], so A(1, 2) is ap[4]. The diagonal keeps its places even when `diag`
   says it is not read. */
void qel_blas_avx512_kor_stpmv(const char* uplo, const char* trans, const char* diag,
                               const int64_t* n, const float* ap, float* x, const int64_t* incx);
void qel_blas_avx512_kor_dtpmv(const char* uplo, const char* trans, const char* diag,
                               const int64_t* n, const double* ap, double* x, const int64_t* incx);
void qel_blas_avx512_kor_ctpmv(const char* uplo, const char* trans, const char* diag,
                               const int64_t* n, const qel_complex_float* ap, qel_complex_float* x,
                               const int64_t* incx);
void qel_blas_avx512_kor_ztpmv(const char* uplo, const char* trans, const char* diag,
                               const int64_t* n, const qel_complex_double* ap,
                               qel_complex_double* x, const int64_t* incx);
/* k is the number of diagonals beside the main one, so lda must be at least k + 1. With k = 1 and
   lda = 2, the upper A(0, 1) is a[1 + 0 - 1 + 2] = a[2], and the lower A(1, 0) is a[1]. */
void qel_blas_avx512_kor_stbmv(const char* uplo, const char* trans, const char* diag,
                               const int64_t* n, const int64_t* k, const float* a,
                               const int64_t* lda, float* x, const int64_t* incx);
void qel_blas_avx512_kor_dtbmv(const char* uplo, const char* trans, const char* diag,
                               const int64_t* n, const int64_t* k, const double* a,
                               const int64_t* lda, double* x, const int64_t* incx);
void qel_blas_avx512_kor_ctbmv(const char* uplo, const char* trans, const char* diag,
                               const int64_t* n, const int64_t* k, const qel_complex_float* a,
                               const int64_t* lda, qel_complex_float* x, const int64_t* incx);
/* Some places in the band array belong to no element of A. In the upper case with k = 1, a[0]
   would be row -1 of column 0. */
void qel_blas_avx512_kor_ztbmv(const char* uplo, const char* trans, const char* diag,
                               const int64_t* n, const int64_t* k, const qel_complex_double* a,
                               const int64_t* lda, qel_complex_double* x, const int64_t* incx);

/** One thread's share of trmv: the `nslice` elements of the result that x points to. a is the panel
 * of their rows (columns, if transposed), cut to the n columns (rows) that meet the triangle.
 * `xcopy` is a contiguous copy of the n input elements that go with those, made before any slice
 * starts. */
void qel_blas_avx512_kor_xstrmv_in_thread(const char* uplo, const char* trans, const char* diag,
                                          const int64_t* n, const float* a, const int64_t* lda,
                                          float* x, const int64_t* incx, const int64_t* nslice,
                                          const float* xcopy);
/* n is not the order of the matrix here. Take an upper A of order 4, not transposed, in two slices
   of 2. The first has rows 0 and 1, n = 4, a at A(0, 0) and xcopy at element 0. The second has
   rows 2 and 3, which are zero before column 2, so n = 2, a is at A(2, 2) and xcopy starts at
   element 2. */
void qel_blas_avx512_kor_xdtrmv_in_thread(const char* uplo, const char* trans, const char* diag,
                                          const int64_t* n, const double* a, const int64_t* lda,
                                          double* x, const int64_t* incx, const int64_t* nslice,
                                          const double* xcopy);
/* The copy is needed because x is overwritten as the slices run: a slice that read its input from
   x could meet elements another slice has already replaced. incx applies to x alone, since xcopy
   is contiguous. */
void qel_blas_avx512_kor_xctrmv_in_thread(const char* uplo, const char* trans, const char* diag,
                                          const int64_t* n, const qel_complex_float* a,
                                          const int64_t* lda, qel_complex_float* x,
                                          const int64_t* incx, const int64_t* nslice,
                                          const qel_complex_float* xcopy);
/* For a lower matrix, or an upper one transposed, it is the later slices that have the larger n.
   In the example of order 4, the second slice of a lower A has n = 4 with a at A(2, 0), and the
   first has n = 2. */
void qel_blas_avx512_kor_xztrmv_in_thread(const char* uplo, const char* trans, const char* diag,
                                          const int64_t* n, const qel_complex_double* a,
                                          const int64_t* lda, qel_complex_double* x,
                                          const int64_t* incx, const int64_t* nslice,
                                          const qel_complex_double* xcopy);

/** x := op(A)^-1 x. A zero on the diagonal is not detected, and gives infinities or NaN. A complex
 * quotient overflows or underflows only if its value does. */
void qel_blas_avx512_kor_strsv(const char* uplo, const char* trans, const char* diag,
                               const int64_t* n, const float* a, const int64_t* lda, float* x,
                               const int64_t* incx);
/* On entry x holds the right-hand side. For the upper A with rows (2, 1) and (0, 4) and x = (4,
   8), the last unknown is 8 / 4 = 2 and the first is (4 - 2) / 2 = 1, so x ends as (1, 2). */
void qel_blas_avx512_kor_xdtrsv(const char* uplo, const char* trans, const char* diag,
                                const int64_t* n, const double* a, const int64_t* lda, double* x,
                                const int64_t* incx);
/* With the conjugate transpose the diagonal is conjugated too. For n = 1, A = (i) and x = (1), N
   and T give 1 / i = -i, but the conjugate transpose gives i. */
void qel_blas_avx512_kor_ctrsv(const char* uplo, const char* trans, const char* diag,
                               const int64_t* n, const qel_complex_float* a, const int64_t* lda,
                               qel_complex_float* x, const int64_t* incx);
void qel_blas_avx512_kor_ztrsv(const char* uplo, const char* trans, const char* diag,
                               const int64_t* n, const qel_complex_double* a, const int64_t* lda,
                               qel_complex_double* x, const int64_t* incx);
void qel_blas_avx512_kor_stpsv(const char* uplo, const char* trans, const char* diag,
                               const int64_t* n, const float* ap, float* x, const int64_t* incx);
/* No status is returned, so a caller who must tell a singular matrix from a regular one has to
   look at the diagonal before the call. Unless `diag` is N, zeros stored there do no harm, as they
   are not read. */
void qel_blas_avx512_kor_dtpsv(const char* uplo, const char* trans, const char* diag,
                               const int64_t* n, const double* ap, double* x, const int64_t* incx);
void qel_blas_avx512_kor_ctpsv(const char* uplo, const char* trans, const char* diag,
                               const int64_t* n, const qel_complex_float* ap, qel_complex_float* x,
                               const int64_t* incx);
void qel_blas_avx512_kor_ztpsv(const char* uplo, const char* trans, const char* diag,
                               const int64_t* n, const qel_complex_double* ap,
                               qel_complex_double* x, const int64_t* incx);
/* Each unknown depends on at most k others directly, those within the band. With k = 0 only the
   diagonal is left: x_i is divided by a[i lda], or stays as it is when the diagonal is taken as 1. */
void qel_blas_avx512_kor_stbsv(const char* uplo, const char* trans, const char* diag,
                               const int64_t* n, const int64_t* k, const float* a,
                               const int64_t* lda, float* x, const int64_t* incx);
void qel_blas_avx512_kor_dtbsv(const char* uplo, const char* trans, const char* diag,
                               const int64_t* n, const int64_t* k, const double* a,
                               const int64_t* lda, double* x, const int64_t* incx);
void qel_blas_avx512_kor_ctbsv(const char* uplo, const char* trans, const char* diag,
                               const int64_t* n, const int64_t* k, const qel_complex_float* a,
                               const int64_t* lda, qel_complex_float* x, const int64_t* incx);
void qel_blas_avx512_kor_ztbsv(const char* uplo, const char* trans, const char* diag,
                               const int64_t* n, const int64_t* k, const qel_complex_double* a,
                               const int64_t* lda, qel_complex_double* x, const int64_t* incx);

QEL_END_C
