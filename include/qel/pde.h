/* Trigonometric transforms of one real sequence, in place.
 *
 * Every argument is passed by address; integers are 64-bit. A transform lives in two arrays that
 * the caller owns, `ints` (11 elements) and `reals` (tables of the working precision, at least
 * 5n/2 + 2 elements; exactly m + 2, 2m + 2, n + m + 2 or 2n + m + 2 for types 0, 1, 2-3 and 4-5,
 * with m = n/2 rounded down), and in a pointer variable `*handle` for its Fourier descriptor, which
 * the caller never reads. The outcome of every routine is in `*stat` and in ints[6]:
 *   0 done, 1 done with a warning about f, 10 done after correcting a parameter, 11 both,
 *   -100 invalid parameter, -200 a table entry that the forward transform divides by is zero,
 *   -1000 the Fourier transform failed, -10000 wrong stage, -99999 free is running.
 *
 * ints: [0] n >= 2; [1] errors and [2] warnings: 0 silent, > 0 on the screen, < 0 appended to
 * QEL_Trig_Transforms_Log.txt in the current directory; [5] type 0..5; [6] status; [7] 0: commit
 * only checks, and the caller supplies tables and handle; [8] nonzero: messages count elements
 * from 0, else from 1; [9] threads for the descriptor (negative values become 1); [10] nonzero:
 * raw data, with no end-value checks and no scaling. reals: [0] the tolerance up to which the end
 * values that a type takes as zero may differ from it (init: n 1e-12, or n 1e-5 in single).
 *
 * The data f holds n + 1 elements. With scaling on, forward and backward are inverse:
 *   type 0  sine:   f[k] = (2/n) sum_(j=1..n-1) f_j sin(pi jk/n); f[0] becomes 0 and f[n] is
 *           kept. The backward transform has the factor 1 in place of 2/n, and leaves f[0] and
 *           f[n] unscaled.
 *   type 1  cosine: f[k] = (1/n)(f_0 + (-1)^k f_n + 2 sum_(j=1..n-1) f_j cos(pi jk/n)), k = 0..n;
 *           backward with 1/2 in place of 1/n.
 *   type 2  forward f[k] = (1/n)(f_0 + 2 sum_(j=1..n-1) f_j cos(pi j(2k+1)/(2n))), backward
 *           f[k] = sum_(j=0..n-1) f_j cos(pi (2j+1)k/(2n)), on f[0..n-1]; f[n] is only scaled.
 *   type 3  on f[1..n]: forward f[k] = (1/n)((-1)^(k-1) f_n + 2 sum_(j=1..n-1) f_j
 *           sin(pi j(2k-1)/(2n))), backward f[k] = sum_(j=1..n) f_j sin(pi k(2j-1)/(2n)); f[0] is
 *           only scaled. With raw data, on f[0..n-1].
 *   type 4  forward (2/n) DCT-IV, f[k] = (2/n) sum_j f_j cos(pi (2j+1)(2k+1)/(4n)), backward the
 *           plain DCT-IV, on f[0..n-1]; f[n] is untouched.
 *   type 5  the same with sines (DST-IV).
 * The commit warns when an end value that the type takes as zero is not: f[0] and f[n] for type 0,
 * f[n] for type 2, f[0] for type 3. */
#pragma once

#include "qel/types.h"

QEL_BEGIN_C

/** Fills ints and reals with the defaults for a transform of `*n` intervals and type `*kind`, and
 * leaves status 0. Checks nothing. */
void qel_pdett_avx512_kor_d_init_trig_transform(const int64_t* n, const int64_t* kind,
                                                int64_t* ints, double* reals, int64_t* stat);
void qel_pdett_avx512_kor_s_init_trig_transform(const int64_t* n, const int64_t* kind,
                                                int64_t* ints, float* reals, int64_t* stat);

/** Checks the set-up and, with ints[7] set, writes the tables and creates and commits a new
 * descriptor in *handle (a descriptor already there is not freed). Runs only from status 0; after
 * a warning (1, 10, 11) the caller clears ints[6] before going on. Reads only f[0] and f[n]. A
 * negative tolerance of type 0, 2 or 3 is replaced by the default. */
void qel_pdett_avx512_kor_d_commit_trig_transform(double* f, void** handle, int64_t* ints,
                                                  double* reals, int64_t* stat);
void qel_pdett_avx512_kor_s_commit_trig_transform(float* f, void** handle, int64_t* ints,
                                                  float* reals, int64_t* stat);

/** The transforms of the table above, in place, after a commit that left status 0. */
void qel_pdett_avx512_kor_d_forward_trig_transform(double* f, void** handle, int64_t* ints,
                                                   double* reals, int64_t* stat);
void qel_pdett_avx512_kor_s_forward_trig_transform(float* f, void** handle, int64_t* ints,
                                                   float* reals, int64_t* stat);
void qel_pdett_avx512_kor_d_backward_trig_transform(double* f, void** handle, int64_t* ints,
                                                    double* reals, int64_t* stat);
void qel_pdett_avx512_kor_s_backward_trig_transform(float* f, void** handle, int64_t* ints,
                                                    float* reals, int64_t* stat);

/** Frees the descriptor in *handle and nulls it, for both precisions; in any stage. A null handle
 * gives status -1000 and harms nothing. */
void qel_pdett_avx512_kor_free_trig_transform(void** handle, int64_t* ints, int64_t* stat);

/* The same routines under a second name. */
void qel_pdett_avx512_kor__d_init_trig_transform(const int64_t* n, const int64_t* kind,
                                                 int64_t* ints, double* reals, int64_t* stat);
void qel_pdett_avx512_kor__s_init_trig_transform(const int64_t* n, const int64_t* kind,
                                                 int64_t* ints, float* reals, int64_t* stat);
void qel_pdett_avx512_kor__d_commit_trig_transform(double* f, void** handle, int64_t* ints,
                                                   double* reals, int64_t* stat);
void qel_pdett_avx512_kor__s_commit_trig_transform(float* f, void** handle, int64_t* ints,
                                                   float* reals, int64_t* stat);
void qel_pdett_avx512_kor__d_forward_trig_transform(double* f, void** handle, int64_t* ints,
                                                    double* reals, int64_t* stat);
void qel_pdett_avx512_kor__s_forward_trig_transform(float* f, void** handle, int64_t* ints,
                                                    float* reals, int64_t* stat);
void qel_pdett_avx512_kor__d_backward_trig_transform(double* f, void** handle, int64_t* ints,
                                                     double* reals, int64_t* stat);
void qel_pdett_avx512_kor__s_backward_trig_transform(float* f, void** handle, int64_t* ints,
                                                     float* reals, int64_t* stat);
void qel_pdett_avx512_kor__free_trig_transform(void** handle, int64_t* ints, int64_t* stat);

QEL_END_C
