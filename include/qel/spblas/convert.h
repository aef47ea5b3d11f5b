/* Conversions between three-array CSR storage and six other schemes, such as
 * qel_spblas_lp64_avx512_kor_qel_dcsrcoo.
 *
 * `job` has six entries. Except in qel_?dnscsr, job[0] is 0 to convert from CSR and nonzero to
 * convert to it, job[1] is the index base of the CSR arrays and job[2] that of the other side.
 * Values are copied bit for bit. Where zeros are left out, -0 is one and NaN is not. Of entries at
 * the same place, COO and CSC keep all and the other schemes the last. The caller sizes all arrays;
 * an array that the job does not use may be null. */
#pragma once

#include "qel/spblas/forms.h"

QEL_BEGIN_C

/** Block sparse rows. Blocks lie `block_stride` elements apart, and are row-major if job[2] is 0
 * and column-major otherwise.
 *
 * From CSR, blocks come in the order in which their first entries are met. job[5] > 0 writes all
 * arrays, -1 only the number of blocks into bsr_row_ptr[0], and any other value all but bsr_values.
 * `status` is 0, 1 for a block size below 1, 2 for a stride below its square, or -1 without memory.
 *
 * To CSR, `rows` counts block rows. job[3] = 1 leaves zeros out, and job[5] = 0 leaves csr_values
 * alone. `status` is 0. */
#define QEL_SPBLAS_CSRBSR(prefix, p, T, I)                                                    \
  void prefix##qel_##p##csrbsr(                                                               \
      const I* job, const I* rows, const I* block_size, const I* block_stride, T* csr_values, \
      I* csr_columns, I* csr_row_ptr, T* bsr_values, I* bsr_columns, I* bsr_row_ptr, I* status)
QEL_SPBLAS_DECLARE_FORMS(QEL_SPBLAS_CSRBSR)

/** Coordinates.
 *
 * From CSR, job[5] = 1 writes coo_rows, 2 also coo_columns and 3 also coo_values; `nonzero_count`
 * receives the number of entries. `status` is 0, 1 if that number exceeds job[4], or else 2 for
 * another job[5]; with 1 or 2 nothing else is written, `nonzero_count` neither. The room needed is
 * csr_row_ptr[rows] - csr_row_ptr[0], which the caller reads from its own array.
 *
 * To CSR, a row keeps the order of the coordinates, unless job[0] = 2 sorts it. job[5] = 1 writes
 * only csr_row_ptr, and 2 only copies values and columns as they stand. `status` is 0. */
#define QEL_SPBLAS_CSRCOO(prefix, p, T, I)                                                   \
  void prefix##qel_##p##csrcoo(const I* job, const I* rows, T* csr_values, I* csr_columns,   \
                               I* csr_row_ptr, I* nonzero_count, T* coo_values, I* coo_rows, \
                               I* coo_columns, I* status)
QEL_SPBLAS_DECLARE_FORMS(QEL_SPBLAS_CSRCOO)

/** Compressed columns of a square matrix. The result is sorted in either direction. job[5] = 0
 * converts the structure only. `status` is 0. */
#define QEL_SPBLAS_CSRCSC(prefix, p, T, I)                                                 \
  void prefix##qel_##p##csrcsc(const I* job, const I* rows, T* csr_values, I* csr_columns, \
                               I* csr_row_ptr, T* csc_values, I* csc_rows, I* csc_col_ptr, \
                               I* status)
QEL_SPBLAS_DECLARE_FORMS(QEL_SPBLAS_CSRCSC)

/** Skyline storage of the lower triangle by rows (job[3] = 0) or of the upper one by columns. Each
 * line is stored from its farthest entry up to the diagonal, which always has a slot.
 *
 * From CSR, sky_pointers is always written. If job[5] is 0, so are sky_values and `status`: 0, or
 * 1 if the values would exceed job[4] elements and were left alone.
 *
 * To CSR, zeros are left out, rows are sorted and `status` is not written. */
#define QEL_SPBLAS_CSRSKY(prefix, p, T, I)                                                 \
  void prefix##qel_##p##csrsky(const I* job, const I* rows, T* csr_values, I* csr_columns, \
                               I* csr_row_ptr, T* sky_values, I* sky_pointers, I* status)
QEL_SPBLAS_DECLARE_FORMS(QEL_SPBLAS_CSRSKY)

/** Diagonals of a square matrix: element (i, i + dia_distance[d]) is dia_values[i + d dia_lda].
 *
 * From CSR, job[5] = 0 or 1 takes the caller's `dia_count` distances; 10 or 11 chooses every
 * diagonal that has an entry, the fullest and then the lowest first. With 1 or 11, the entries on
 * no stored diagonal form the CSR matrix rem_*, in base job[2].
 *
 * To CSR, a row follows the order of the distances, and job[5] = 0 leaves zeros out.
 *
 * `status` is written only when there is no memory: -1. */
#define QEL_SPBLAS_CSRDIA(prefix, p, T, I)                                                       \
  void prefix##qel_##p##csrdia(const I* job, const I* rows, T* csr_values, I* csr_columns,       \
                               I* csr_row_ptr, T* dia_values, const I* dia_lda, I* dia_distance, \
                               I* dia_count, T* rem_values, I* rem_columns, I* rem_row_ptr,      \
                               I* status)
QEL_SPBLAS_DECLARE_FORMS(QEL_SPBLAS_CSRDIA)

/** A dense matrix, row-major if job[1] is 0 and column-major otherwise. The CSR arrays count from
 * 1 unless job[2] is 0. job[3] names a part: 0 the lower triangle, 1 the upper one, 2 everything.
 *
 * job[0] = 0 collects the nonzeros of the part, or with job[5] = 0 only forms csr_row_ptr. job[4]
 * is the room for entries, and unlimited if negative.
 *
 * job[0] = 1 clears the part, and then places every entry, whether in the part or not.
 *
 * `status` is 0, or the row (from 1) that found no room or has a column outside the matrix. */
#define QEL_SPBLAS_DNSCSR(prefix, p, T, I)                                                        \
  void prefix##qel_##p##dnscsr(const I* job, const I* rows, const I* columns, T* dense,           \
                               const I* dense_lda, T* csr_values, I* csr_columns, I* csr_row_ptr, \
                               I* status)
QEL_SPBLAS_DECLARE_FORMS(QEL_SPBLAS_DNSCSR)

QEL_END_C
