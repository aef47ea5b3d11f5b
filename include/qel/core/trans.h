/* The threaded drivers of qel_core for matrix copies. They may be called in a parallel region. */
#pragma once

#include "qel/types.h"

QEL_BEGIN_C

/** omatcopy2 of qel/trans.h, shared among threads. B is complete on return. */
void qel_trans_qel_somatcopy2_par(char ordering, char op, uint64_t rows, uint64_t cols, float alpha,
                                  const float* a, uint64_t lda, uint64_t stridea, float* b,
                                  uint64_t ldb, uint64_t strideb);
void qel_trans_qel_domatcopy2_par(char ordering, char op, uint64_t rows, uint64_t cols,
                                  double alpha, const double* a, uint64_t lda, uint64_t stridea,
                                  double* b, uint64_t ldb, uint64_t strideb);
void qel_trans_qel_comatcopy2_par(char ordering, char op, uint64_t rows, uint64_t cols,
                                  qel_complex_float alpha, const qel_complex_float* a, uint64_t lda,
                                  uint64_t stridea, qel_complex_float* b, uint64_t ldb,
                                  uint64_t strideb);
void qel_trans_qel_zomatcopy2_par(char ordering, char op, uint64_t rows, uint64_t cols,
                                  qel_complex_double alpha, const qel_complex_double* a,
                                  uint64_t lda, uint64_t stridea, qel_complex_double* b,
                                  uint64_t ldb, uint64_t strideb);

/** Transposes in place the bands first, first + step, ... of the whole tiles of an n x n matrix.
 * The side of a tile is 64 bytes. Different bands share no element. */
typedef void (*qel_trans_stile_bands)(uint64_t n, float* ab, uint64_t lda, int32_t first,
                                      int32_t step);
typedef void (*qel_trans_dtile_bands)(uint64_t n, double* ab, uint64_t lda, int32_t first,
                                      int32_t step);
typedef void (*qel_trans_ctile_bands)(uint64_t n, qel_complex_float* ab, uint64_t lda,
                                      int32_t first, int32_t step);
typedef void (*qel_trans_ztile_bands)(uint64_t n, qel_complex_double* ab, uint64_t lda,
                                      int32_t first, int32_t step);

/** Transposes an n x n matrix in place, the border beyond its whole tiles included, and returns
 * nonzero; or declines, touches nothing and returns 0. */
int32_t qel_trans_qel_simatcopy_square_t_par(uint64_t n, float* ab, uint64_t lda,
                                             qel_trans_stile_bands bands);
int32_t qel_trans_qel_dimatcopy_square_t_par(uint64_t n, double* ab, uint64_t lda,
                                             qel_trans_dtile_bands bands);
int32_t qel_trans_qel_cimatcopy_square_t_par(uint64_t n, qel_complex_float* ab, uint64_t lda,
                                             qel_trans_ctile_bands bands);
int32_t qel_trans_qel_zimatcopy_square_t_par(uint64_t n, qel_complex_double* ab, uint64_t lda,
                                             qel_trans_ztile_bands bands);

QEL_END_C
