/* Small helpers of the classic sparse BLAS. None checks an argument. */
#pragma once

#include "qel/spblas/forms.h"

QEL_BEGIN_C

/** `*bytes` bytes on a 128-byte boundary from qel_serv_malloc; null for 0 bytes or without memory.
 */
void* qel_spblas_avx512_kor_spmalloc(const uint64_t* bytes);
void* qel_spblas_lp64_avx512_kor_spmalloc(const uint64_t* bytes);

/** Releases `*block`, and leaves the variable as it is. */
void qel_spblas_avx512_kor_spfree(void* const* block);
void qel_spblas_lp64_avx512_kor_spfree(void* const* block);

/** Clears x[0 .. n - 1]. */
#define QEL_SPBLAS_ZEROS(prefix, p, T, I) void prefix##p##zeros(T* x, const I* n)
QEL_SPBLAS_DECLARE_FORMS(QEL_SPBLAS_ZEROS)

/** x := 1. */
#define QEL_SPBLAS_ONES(prefix, p, T, I) void prefix##p##ones(T* x)
QEL_SPBLAS_DECLARE_FORMS(QEL_SPBLAS_ONES)

/** x := -x, and not -1. */
#define QEL_SPBLAS_NEONES(prefix, p, T, I) void prefix##p##neones(T* x)
QEL_SPBLAS_DECLARE_FORMS(QEL_SPBLAS_NEONES)

/** `nonzero` := 0 if x equals zero, and 1 otherwise, also for NaN. */
#define QEL_SPBLAS_ZEROCHECK(prefix, p, T, I) void prefix##p##zerocheck(const T* x, I* nonzero)
QEL_SPBLAS_DECLARE_FORMS(QEL_SPBLAS_ZEROCHECK)

/** dst := beta dst + src for column-major m x n matrices. With beta = 0, dst is not read. */
#define QEL_SPBLAS_MATCOPY(prefix, p, T, I)                                           \
  void prefix##p##matcopy(const I* m, const I* n, T* dst, const I* ldd, const T* src, \
                          const I* lds, const T* beta)
QEL_SPBLAS_DECLARE_FORMS(QEL_SPBLAS_MATCOPY)

/** Sorts each CSR row from `first_row` to `last_row`, counted from 1, by column. Equal columns keep
 * their order. The arrays are zero-based if row_ptr[0] is 0, and one-based otherwise. The time is
 * quadratic in the length of a long, disordered row. */
#define QEL_SPBLAS_SORTROW(prefix, p, T, I)                                                    \
  void prefix##p##sortrow(const I* first_row, const I* last_row, const I* row_ptr, I* columns, \
                          T* values)
QEL_SPBLAS_DECLARE_FORMS(QEL_SPBLAS_SORTROW)

QEL_END_C
