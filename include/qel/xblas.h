/* Matrix-vector products with sums in extended precision: y := alpha op(A) x + beta y.
 *
 * Every argument goes by reference, matrices are column-major, and vectors are addressed as in
 * qel/blas.h. The forms whose name has a 2 take x as the unevaluated sum head_x + tail_x. Each row
 * is summed from left to right in one accumulator, so the results are fixed to the bit. y must not
 * overlap an input.
 *
 * A call with an invalid size, leading dimension or `prec`, or with an increment of 0, leaves y
 * unchanged and tells the caller nothing; so does gbmv with a `trans` other than 111, 112 and 113.
 * gemv takes any `trans` other than 111 as a transposition, which 113 alone conjugates. */
#pragma once

#include "qel/types.h"

/* Declares matrix-vector products for general, band, symmetric and Hermitian matrices, with the
   precision of the sums chosen at run time. A caller stores the codes, sizes and factors in
   variables and passes their addresses; the result comes back in y alone, as the functions return
   void. The _x forms take one vector x, and the 2_x forms take it in two parts. The families
   differ in what they read when alpha or beta is special, so whether y may be left unset before a
   call depends on the routine. The brackets give the functions C linkage for C++ callers. */
QEL_BEGIN_C

/** The format of the sums. Double data is never summed in less than double precision. In extra
 * precision (double-double), a value of 1.34e300 or more turns its row into NaN. */
enum xblas_prec_code {
  /* With double data this code still gives sums in at least double precision, so it lowers the
     working precision for float data alone. */
  xblas_prec_single = 211,
  /* The exact product of two floats has at most 48 significant bits, which fit in the 53 of a
     double, so this format can hold such products of float data without rounding. */
  xblas_prec_double = 212,
  xblas_prec_indigenous = 213,
  /* A double-double is an unevaluated sum of two doubles. The bound agrees with the usual
     splitting of a double, which multiplies it by 2^27 + 1: 1.34e300 times 1.342e8 is about
     1.798e308, just past the largest double. Finite float data stay far below it, as the product
     of three floats is at most about 3.9e115. */
  xblas_prec_extra = 214
};

/* The numbers are those of CBLAS. The functions take a const int32_t*, so keep the code in an
   int32_t and pass its address; C++ does not convert a pointer to the enum. The code also fixes
   the vector lengths: for m = 3 and n = 2, 111 takes 2 elements of x and updates 3 of y, while a
   transposition takes 3 and updates 2. For real data 112 and 113 mean the same. */
enum xblas_trans_code { xblas_no_trans = 111, xblas_trans = 112, xblas_conj_trans = 113 };

/* Names the triangle of the array that symv and hemv read. In the upper one A(i, j) is stored for
   i <= j, in the lower one for i >= j, both at a[i + j * lda] counted from 0; the other triangle
   may hold anything. Pass one of these two values, since the list of refused arguments above does
   not name uplo. */
enum xblas_uplo_code { xblas_upper = 121, xblas_lower = 122 };

/** A general m x n matrix; n = 0 is invalid. alpha = 0 reads neither A nor x, and beta = 0 does
 * not read y. */
void qel_xblas_avx512_kor_blas_sgemv_x(const int32_t* trans, const int64_t* m, const int64_t* n,
                                       const float* alpha, const float* a, const int64_t* lda,
                                       const float* x, const int64_t* incx, const float* beta,
                                       float* y, const int64_t* incy, const int32_t* prec);
/* As n = 0 is refused, an empty product does not scale y by beta. To scale y alone, pass alpha = 0
   with valid sizes. For an m x n matrix with lda = 4, A(2, 1) counted from 0 is a[2 + 1 * 4] =
   a[6], whatever trans says. */
void qel_xblas_avx512_kor_blas_dgemv_x(const int32_t* trans, const int64_t* m, const int64_t* n,
                                       const double* alpha, const double* a, const int64_t* lda,
                                       const double* x, const int64_t* incx, const double* beta,
                                       double* y, const int64_t* incy, const int32_t* prec);
/* lda counts complex elements, not floats. An alpha or beta is zero when both its parts are. */
void qel_xblas_avx512_kor_blas_cgemv_x(const int32_t* trans, const int64_t* m, const int64_t* n,
                                       const qel_complex_float* alpha, const qel_complex_float* a,
                                       const int64_t* lda, const qel_complex_float* x,
                                       const int64_t* incx, const qel_complex_float* beta,
                                       qel_complex_float* y, const int64_t* incy,
                                       const int32_t* prec);
/* Code 113 conjugates the matrix but not alpha, x or beta. With the single entry A = 1 + 2i, x =
   3, alpha = 1 and beta = 0, it gives 3 - 6i, where 112 gives 3 + 6i. */
void qel_xblas_avx512_kor_blas_zgemv_x(const int32_t* trans, const int64_t* m, const int64_t* n,
                                       const qel_complex_double* alpha, const qel_complex_double* a,
                                       const int64_t* lda, const qel_complex_double* x,
                                       const int64_t* incx, const qel_complex_double* beta,
                                       qel_complex_double* y, const int64_t* incy,
                                       const int32_t* prec);
/* The tail carries what the head has no bits for: a head of 1 and a tail of 2^-30 stand for 1 +
   2^-30, which no single float can hold. Both parts have the same length and share incx. A sum in
   single precision can round such a tail away again. */
void qel_xblas_avx512_kor_blas_sgemv2_x(const int32_t* trans, const int64_t* m, const int64_t* n,
                                        const float* alpha, const float* a, const int64_t* lda,
                                        const float* head_x, const float* tail_x,
                                        const int64_t* incx, const float* beta, float* y,
                                        const int64_t* incy, const int32_t* prec);
/* The rules for zero factors hold here too: with alpha = 0 a NaN in A or in either part of x does
   not reach y, and with beta = 0 y may be unset. The two-vector gbmv, symv and hemv forms give no
   such promise. */
void qel_xblas_avx512_kor_blas_dgemv2_x(const int32_t* trans, const int64_t* m, const int64_t* n,
                                        const double* alpha, const double* a, const int64_t* lda,
                                        const double* head_x, const double* tail_x,
                                        const int64_t* incx, const double* beta, double* y,
                                        const int64_t* incy, const int32_t* prec);
/* The parts of x add componentwise: the real part of an element is head.re + tail.re, and its
   imaginary part head.im + tail.im. */
void qel_xblas_avx512_kor_blas_cgemv2_x(const int32_t* trans, const int64_t* m, const int64_t* n,
                                        const qel_complex_float* alpha, const qel_complex_float* a,
                                        const int64_t* lda, const qel_complex_float* head_x,
                                        const qel_complex_float* tail_x, const int64_t* incx,
                                        const qel_complex_float* beta, qel_complex_float* y,
                                        const int64_t* incy, const int32_t* prec);
void qel_xblas_avx512_kor_blas_zgemv2_x(const int32_t* trans, const int64_t* m, const int64_t* n,
                                        const qel_complex_double* alpha,
                                        const qel_complex_double* a, const int64_t* lda,
                                        const qel_complex_double* head_x,
                                        const qel_complex_double* tail_x, const int64_t* incx,
                                        const qel_complex_double* beta, qel_complex_double* y,
                                        const int64_t* incy, const int32_t* prec);

/** A band matrix with kl < m diagonals below the main one and ku < n above it; A(i, j) lies at
 * a[ku + i - j + j * lda]. Everything is read, unless alpha = 0 and beta = 1. */
void qel_xblas_avx512_kor_blas_sgbmv_x(const int32_t* trans, const int64_t* m, const int64_t* n,
                                       const int64_t* kl, const int64_t* ku, const float* alpha,
                                       const float* a, const int64_t* lda, const float* x,
                                       const int64_t* incx, const float* beta, float* y,
                                       const int64_t* incy, const int32_t* prec);
/* For kl = 1, ku = 2 and lda = 4, counted from 0, the main diagonal of column 2 is a[2 + 2 * 4] =
   a[10], A(0, 2) is a[8] and A(3, 2) is a[11]. A column of the band fills kl + ku + 1 = 4 slots,
   so a smaller lda would make the columns overlap. Slots a[0] and a[1] belong to no entry of A. */
void qel_xblas_avx512_kor_blas_dgbmv_x(const int32_t* trans, const int64_t* m, const int64_t* n,
                                       const int64_t* kl, const int64_t* ku, const double* alpha,
                                       const double* a, const int64_t* lda, const double* x,
                                       const int64_t* incx, const double* beta, double* y,
                                       const int64_t* incy, const int32_t* prec);
/* Unlike in gemv, y must be set before the call even for beta = 0, since a NaN left in it stays
   NaN when multiplied by 0. */
void qel_xblas_avx512_kor_blas_cgbmv_x(const int32_t* trans, const int64_t* m, const int64_t* n,
                                       const int64_t* kl, const int64_t* ku,
                                       const qel_complex_float* alpha, const qel_complex_float* a,
                                       const int64_t* lda, const qel_complex_float* x,
                                       const int64_t* incx, const qel_complex_float* beta,
                                       qel_complex_float* y, const int64_t* incy,
                                       const int32_t* prec);
/* kl and ku describe A as it is stored, also for a transposition, so they must not be swapped with
   the operation. x then has m elements and y has n. */
void qel_xblas_avx512_kor_blas_zgbmv_x(const int32_t* trans, const int64_t* m, const int64_t* n,
                                       const int64_t* kl, const int64_t* ku,
                                       const qel_complex_double* alpha, const qel_complex_double* a,
                                       const int64_t* lda, const qel_complex_double* x,
                                       const int64_t* incx, const qel_complex_double* beta,
                                       qel_complex_double* y, const int64_t* incy,
                                       const int32_t* prec);
/* Row i has entries in the columns from max(0, i - kl) to min(n - 1, i + ku), counted from 0. For
   n = 5, kl = 1 and ku = 2, row 3 sums the columns 2 to 4. */
void qel_xblas_avx512_kor_blas_sgbmv2_x(const int32_t* trans, const int64_t* m, const int64_t* n,
                                        const int64_t* kl, const int64_t* ku, const float* alpha,
                                        const float* a, const int64_t* lda, const float* head_x,
                                        const float* tail_x, const int64_t* incx, const float* beta,
                                        float* y, const int64_t* incy, const int32_t* prec);
/* Scaling y through alpha = 0 still needs readable A, head_x and tail_x here, unless beta is 1,
   when y keeps its value. */
void qel_xblas_avx512_kor_blas_dgbmv2_x(const int32_t* trans, const int64_t* m, const int64_t* n,
                                        const int64_t* kl, const int64_t* ku, const double* alpha,
                                        const double* a, const int64_t* lda, const double* head_x,
                                        const double* tail_x, const int64_t* incx,
                                        const double* beta, double* y, const int64_t* incy,
                                        const int32_t* prec);
void qel_xblas_avx512_kor_blas_cgbmv2_x(const int32_t* trans, const int64_t* m, const int64_t* n,
                                        const int64_t* kl, const int64_t* ku,
                                        const qel_complex_float* alpha, const qel_complex_float* a,
                                        const int64_t* lda, const qel_complex_float* head_x,
                                        const qel_complex_float* tail_x, const int64_t* incx,
                                        const qel_complex_float* beta, qel_complex_float* y,
                                        const int64_t* incy, const int32_t* prec);
/* Neighbours in a row of A lie lda - 1 elements apart in the array, and neighbours in a column lie
   side by side. A row of the transposed product therefore runs through consecutive slots of one
   stored column. */
void qel_xblas_avx512_kor_blas_zgbmv2_x(const int32_t* trans, const int64_t* m, const int64_t* n,
                                        const int64_t* kl, const int64_t* ku,
                                        const qel_complex_double* alpha,
                                        const qel_complex_double* a, const int64_t* lda,
                                        const qel_complex_double* head_x,
                                        const qel_complex_double* tail_x, const int64_t* incx,
                                        const qel_complex_double* beta, qel_complex_double* y,
                                        const int64_t* incy, const int32_t* prec);

/** A symmetric matrix, of which one triangle is read. alpha = 0 with beta = 1 does nothing. Beyond
 * that, the one-vector forms read neither A nor x for alpha = 0, and do not read y for alpha = 1
 * with beta = 0; the two-vector forms read everything. */
void qel_xblas_avx512_kor_blas_ssymv_x(const int32_t* uplo, const int64_t* n, const float* alpha,
                                       const float* a, const int64_t* lda, const float* x,
                                       const int64_t* incx, const float* beta, float* y,
                                       const int64_t* incy, const int32_t* prec);
/* With beta = 0, y may be left unset if alpha is 1. For alpha = 2 and beta = 0 there is no such
   promise, so clear y first. */
void qel_xblas_avx512_kor_blas_dsymv_x(const int32_t* uplo, const int64_t* n, const double* alpha,
                                       const double* a, const int64_t* lda, const double* x,
                                       const int64_t* incx, const double* beta, double* y,
                                       const int64_t* incy, const int32_t* prec);
/* The mirror of an entry is not conjugated: a stored A(0, 1) = 2 + 3i also serves as A(1, 0) = 2 +
   3i, where chemv takes 2 - 3i. Use hemv for a Hermitian matrix. */
void qel_xblas_avx512_kor_blas_csymv_x(const int32_t* uplo, const int64_t* n,
                                       const qel_complex_float* alpha, const qel_complex_float* a,
                                       const int64_t* lda, const qel_complex_float* x,
                                       const int64_t* incx, const qel_complex_float* beta,
                                       qel_complex_float* y, const int64_t* incy,
                                       const int32_t* prec);
/* There is no trans argument because a symmetric matrix equals its transpose. Its conjugate
   transpose is a different matrix if an entry has an imaginary part. */
void qel_xblas_avx512_kor_blas_zsymv_x(const int32_t* uplo, const int64_t* n,
                                       const qel_complex_double* alpha, const qel_complex_double* a,
                                       const int64_t* lda, const qel_complex_double* x,
                                       const int64_t* incx, const qel_complex_double* beta,
                                       qel_complex_double* y, const int64_t* incy,
                                       const int32_t* prec);
/* Here y must be set even for alpha = 1 and beta = 0, a case in which ssymv_x does not read it.
   Replacing a one-vector call by this one can thus need a cleared y. */
void qel_xblas_avx512_kor_blas_ssymv2_x(const int32_t* uplo, const int64_t* n, const float* alpha,
                                        const float* a, const int64_t* lda, const float* head_x,
                                        const float* tail_x, const int64_t* incx, const float* beta,
                                        float* y, const int64_t* incy, const int32_t* prec);
/* A row changes direction at the diagonal. For n = 4 and the upper triangle, row 2 takes A(0, 2),
   A(1, 2) and A(2, 2) down column 2, then A(2, 3) from column 3. The terms come in column order
   for either triangle. */
void qel_xblas_avx512_kor_blas_dsymv2_x(const int32_t* uplo, const int64_t* n, const double* alpha,
                                        const double* a, const int64_t* lda, const double* head_x,
                                        const double* tail_x, const int64_t* incx,
                                        const double* beta, double* y, const int64_t* incy,
                                        const int32_t* prec);
void qel_xblas_avx512_kor_blas_csymv2_x(const int32_t* uplo, const int64_t* n,
                                        const qel_complex_float* alpha, const qel_complex_float* a,
                                        const int64_t* lda, const qel_complex_float* head_x,
                                        const qel_complex_float* tail_x, const int64_t* incx,
                                        const qel_complex_float* beta, qel_complex_float* y,
                                        const int64_t* incy, const int32_t* prec);
/* With alpha = -1, beta = 1 and y = b on entry, the call leaves the residual b - A (head_x +
   tail_x) in y, the usual step of iterative refinement. It overwrites b, so keep a copy if b is
   needed again. */
void qel_xblas_avx512_kor_blas_zsymv2_x(const int32_t* uplo, const int64_t* n,
                                        const qel_complex_double* alpha,
                                        const qel_complex_double* a, const int64_t* lda,
                                        const qel_complex_double* head_x,
                                        const qel_complex_double* tail_x, const int64_t* incx,
                                        const qel_complex_double* beta, qel_complex_double* y,
                                        const int64_t* incy, const int32_t* prec);

/** The same for a Hermitian matrix, whose diagonal counts as real. */
void qel_xblas_avx512_kor_blas_chemv_x(const int32_t* uplo, const int64_t* n,
                                       const qel_complex_float* alpha, const qel_complex_float* a,
                                       const int64_t* lda, const qel_complex_float* x,
                                       const int64_t* incx, const qel_complex_float* beta,
                                       qel_complex_float* y, const int64_t* incy,
                                       const int32_t* prec);
/* A stored diagonal entry 3 + 0.5i counts as 3. This differs from the diagonal-storage products in
   qel/spblas/dia.h, where the imaginary part counts. */
void qel_xblas_avx512_kor_blas_zhemv_x(const int32_t* uplo, const int64_t* n,
                                       const qel_complex_double* alpha, const qel_complex_double* a,
                                       const int64_t* lda, const qel_complex_double* x,
                                       const int64_t* incx, const qel_complex_double* beta,
                                       qel_complex_double* y, const int64_t* incy,
                                       const int32_t* prec);
/* The entry across the diagonal is the conjugate: with the upper triangle and A(0, 1) = 1 + 2i,
   row 1 uses 1 - 2i for column 0. */
void qel_xblas_avx512_kor_blas_chemv2_x(const int32_t* uplo, const int64_t* n,
                                        const qel_complex_float* alpha, const qel_complex_float* a,
                                        const int64_t* lda, const qel_complex_float* head_x,
                                        const qel_complex_float* tail_x, const int64_t* incx,
                                        const qel_complex_float* beta, qel_complex_float* y,
                                        const int64_t* incy, const int32_t* prec);
/* The two-vector rules of symv apply: unless alpha = 0 and beta = 1, everything is read, so y must
   be set even for beta = 0. alpha and beta are complex and need not be real for a Hermitian
   matrix. */
void qel_xblas_avx512_kor_blas_zhemv2_x(const int32_t* uplo, const int64_t* n,
                                        const qel_complex_double* alpha,
                                        const qel_complex_double* a, const int64_t* lda,
                                        const qel_complex_double* head_x,
                                        const qel_complex_double* tail_x, const int64_t* incx,
                                        const qel_complex_double* beta, qel_complex_double* y,
                                        const int64_t* incy, const int32_t* prec);

/* Must match the opening bracket. In C++ it closes the extern "C" block, and on ELF platforms it
   also restores the symbol visibility, which would otherwise stay at default for the headers
   included next. */
QEL_END_C
