/* Matrix copy, transposition and addition.
 *
 * `ordering` is 'R' (row-major) or 'C' (column-major). An `op` is 'N' (none), 'T' (transpose),
 * 'R' (conjugate) or 'C' (conjugate transpose). Letters may have either case. With an unknown
 * letter or an empty matrix a call does nothing, silently, and nothing else is checked; but where a
 * routine below says that it does not read the ordering (omatadd, and imatcopy in the square cases
 * that it names), an unknown one is not noticed either. Sizes, leading dimensions and strides count
 * elements. No routine allocates memory.
 *
 * Where a complex alpha of 1 is multiplied, an infinite part turns the other part into NaN. */
#pragma once

#include "qel/types.h"

QEL_BEGIN_C

/** B := alpha op(A), for a rows x cols matrix A that does not overlap B. A matrix of more than 16
 * rows, 16 columns and 32 KB goes to the core's threads. An alpha of 1 is not multiplied in
 * transpositions, nor in unconjugated copies between matrices without gaps. */
void qel_trans_avx512_kor_qel_somatcopy(char ordering, char op, uint64_t rows, uint64_t cols,
                                        float alpha, const float* a, uint64_t lda, float* b,
                                        uint64_t ldb);
void qel_trans_avx512_kor_qel_domatcopy(char ordering, char op, uint64_t rows, uint64_t cols,
                                        double alpha, const double* a, uint64_t lda, double* b,
                                        uint64_t ldb);
void qel_trans_avx512_kor_qel_comatcopy(char ordering, char op, uint64_t rows, uint64_t cols,
                                        qel_complex_float alpha, const qel_complex_float* a,
                                        uint64_t lda, qel_complex_float* b, uint64_t ldb);
void qel_trans_avx512_kor_qel_zomatcopy(char ordering, char op, uint64_t rows, uint64_t cols,
                                        qel_complex_double alpha, const qel_complex_double* a,
                                        uint64_t lda, qel_complex_double* b, uint64_t ldb);

/** The same, with the elements of a stored row (or column) `stridea` and `strideb` apart. */
void qel_trans_avx512_kor_qel_somatcopy2(char ordering, char op, uint64_t rows, uint64_t cols,
                                         float alpha, const float* a, uint64_t lda,
                                         uint64_t stridea, float* b, uint64_t ldb,
                                         uint64_t strideb);
void qel_trans_avx512_kor_qel_domatcopy2(char ordering, char op, uint64_t rows, uint64_t cols,
                                         double alpha, const double* a, uint64_t lda,
                                         uint64_t stridea, double* b, uint64_t ldb,
                                         uint64_t strideb);
void qel_trans_avx512_kor_qel_comatcopy2(char ordering, char op, uint64_t rows, uint64_t cols,
                                         qel_complex_float alpha, const qel_complex_float* a,
                                         uint64_t lda, uint64_t stridea, qel_complex_float* b,
                                         uint64_t ldb, uint64_t strideb);
void qel_trans_avx512_kor_qel_zomatcopy2(char ordering, char op, uint64_t rows, uint64_t cols,
                                         qel_complex_double alpha, const qel_complex_double* a,
                                         uint64_t lda, uint64_t stridea, qel_complex_double* b,
                                         uint64_t ldb, uint64_t strideb);

/** omatcopy2 on the calling thread, whatever the size. */
void qel_trans_avx512_kor_qel_somatcopy2_seq(char ordering, char op, uint64_t rows, uint64_t cols,
                                             float alpha, const float* a, uint64_t lda,
                                             uint64_t stridea, float* b, uint64_t ldb,
                                             uint64_t strideb);
void qel_trans_avx512_kor_qel_domatcopy2_seq(char ordering, char op, uint64_t rows, uint64_t cols,
                                             double alpha, const double* a, uint64_t lda,
                                             uint64_t stridea, double* b, uint64_t ldb,
                                             uint64_t strideb);
void qel_trans_avx512_kor_qel_comatcopy2_seq(char ordering, char op, uint64_t rows, uint64_t cols,
                                             qel_complex_float alpha, const qel_complex_float* a,
                                             uint64_t lda, uint64_t stridea, qel_complex_float* b,
                                             uint64_t ldb, uint64_t strideb);
void qel_trans_avx512_kor_qel_zomatcopy2_seq(char ordering, char op, uint64_t rows, uint64_t cols,
                                             qel_complex_double alpha, const qel_complex_double* a,
                                             uint64_t lda, uint64_t stridea, qel_complex_double* b,
                                             uint64_t ldb, uint64_t strideb);

/** A := alpha op(A) in place: `ab` holds a rows x cols matrix with leading dimension lda on entry,
 * and the result with ldb on return. It must be large enough for both; only the result's elements
 * are written. A transposition is fast if rows = cols and lda = ldb (for a conjugating one, if all
 * four are equal), and then ignores the ordering, even an unknown one, as does a copy with all four
 * equal. Any other transposition follows cycles, which is slow. Only fast, unconjugated
 * transpositions may leave out an alpha of 1 or use the core's threads. */
void qel_trans_avx512_kor_qel_simatcopy(char ordering, char op, uint64_t rows, uint64_t cols,
                                        float alpha, float* ab, uint64_t lda, uint64_t ldb);
void qel_trans_avx512_kor_qel_dimatcopy(char ordering, char op, uint64_t rows, uint64_t cols,
                                        double alpha, double* ab, uint64_t lda, uint64_t ldb);
void qel_trans_avx512_kor_qel_cimatcopy(char ordering, char op, uint64_t rows, uint64_t cols,
                                        qel_complex_float alpha, qel_complex_float* ab,
                                        uint64_t lda, uint64_t ldb);
void qel_trans_avx512_kor_qel_zimatcopy(char ordering, char op, uint64_t rows, uint64_t cols,
                                        qel_complex_double alpha, qel_complex_double* ab,
                                        uint64_t lda, uint64_t ldb);

/** C := alpha op_a(A) + beta op_b(B), for a rows x cols matrix C, on the calling thread. C may be
 * an operand that is not transposed and has the leading dimension ldc; real results can then differ
 * in the last bit. An operand is read even if its factor is 0. Every ordering but 'C' means
 * row-major. */
void qel_trans_avx512_kor_qel_somatadd(char ordering, char op_a, char op_b, uint64_t rows,
                                       uint64_t cols, float alpha, const float* a, uint64_t lda,
                                       float beta, const float* b, uint64_t ldb, float* c,
                                       uint64_t ldc);
void qel_trans_avx512_kor_qel_domatadd(char ordering, char op_a, char op_b, uint64_t rows,
                                       uint64_t cols, double alpha, const double* a, uint64_t lda,
                                       double beta, const double* b, uint64_t ldb, double* c,
                                       uint64_t ldc);
void qel_trans_avx512_kor_qel_comatadd(char ordering, char op_a, char op_b, uint64_t rows,
                                       uint64_t cols, qel_complex_float alpha,
                                       const qel_complex_float* a, uint64_t lda,
                                       qel_complex_float beta, const qel_complex_float* b,
                                       uint64_t ldb, qel_complex_float* c, uint64_t ldc);
void qel_trans_avx512_kor_qel_zomatadd(char ordering, char op_a, char op_b, uint64_t rows,
                                       uint64_t cols, qel_complex_double alpha,
                                       const qel_complex_double* a, uint64_t lda,
                                       qel_complex_double beta, const qel_complex_double* b,
                                       uint64_t ldb, qel_complex_double* c, uint64_t ldc);

QEL_END_C
