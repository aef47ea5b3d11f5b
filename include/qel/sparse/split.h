/* Products with a square matrix A = L + D + U in the split storage that the core's Gauss-Seidel
 * analysis builds (qel::sparse_sliced_lu_record in qel/sparse/records.h): the strictly lower part
 * L, the diagonal D and the strictly upper part U apart, the rows in blocks handed to threads as
 * tasks, and each block cut into chunks of slice_height rows. A chunk's entries of one part stand
 * in steps of slice_height lanes, lane r row r's: a column index (0-based, into x) and a value. A
 * lane without an entry holds zero at a column inside x; every stored lane is multiplied. The last
 * chunk of a block may be partial; the lanes past its rows are fillers, which the d forms read (so
 * their columns must lie inside x) and the others do not.
 *
 * The d forms need slice_height 8. Each row sums its terms in one chain, U before L, then the
 * diagonal term: real terms in one fused step each, complex ones as an unconjugated product and a
 * separate sum. Complex dot products give the real part of the unconjugated sum. Nothing is
 * checked or reported, nothing is allocated, and x must not overlap y. */
#pragma once

#include "qel/sparse/symgs.h"

QEL_BEGIN_C

/* One thread's share, for every thread t of the record's threads: the rows of the blocks of its
 * tasks. A triangular matrix (type 23) with fill mode lower gives y += L x + D x, with fill mode
 * upper y = U x, with another fill mode nothing; any other type y = U x + L x + D x. The diagonal
 * kind is not read. The dotmv forms add, in that last case alone, y[r] x[r] over the thread's rows
 * to *result, once for each task and in task order, with a plain read and write: threads need
 * their own locations. */
#define QEL_SPARSE_MV_SYMGS(p, T, w, I)                                                          \
  void QEL_SPARSE_NAME(p##_mv_symgs_ker, w)(const qel_sparse_sliced_lu_record_##w* record,       \
                                            const qel_sparse_structure_descr* descr, const T* x, \
                                            T* y, I thread)
#define QEL_SPARSE_DOTMV_SYMGS(p, T, w, I)                                                    \
  void QEL_SPARSE_NAME(p##_dotmv_symgs_ker, w)(                                               \
      const qel_sparse_sliced_lu_record_##w* record, const qel_sparse_structure_descr* descr, \
      const T* x, T* y, I thread, qel_sparse_##p##_real* result)
QEL_SPARSE_FORMS(QEL_SPARSE_MV_SYMGS, ;)
QEL_SPARSE_FORMS(QEL_SPARSE_DOTMV_SYMGS, ;)

/* The same over one range of chunks whose rows follow one another, with the storage in pieces.
 * The range has chunk_count chunks; when tail_rows > 0 the last of them has tail_rows rows. col and
 * val start at the range's first step (the part's arrays plus slice_height chunk_ptr[k0] for a
 * range from chunk k0) and chunk_ptr at its first chunk (plus k0): chunk k owns
 * chunk_ptr[k+1] - chunk_ptr[k] steps, the steps of all chunks following one another. y, x_rows
 * and diag start at the range's first row; x is the whole vector. Only the range's rows of y are
 * written, each chunk's once it is complete. A part without steps may pass null col and val.
 *
 * mv_fwd: y = part x.  mv_bwd: y += part x + x_rows diag (elementwise). */
#define QEL_SPARSE_MV_FWD(p, T, w, I)                                                     \
  void QEL_SPARSE_NAME(p##_mv_fwd_ker, w)(I slice_height, I chunk_count, I tail_rows,     \
                                          const I* col, const T* val, const I* chunk_ptr, \
                                          const T* x, T* y)
#define QEL_SPARSE_MV_BWD(p, T, w, I)                                                     \
  void QEL_SPARSE_NAME(p##_mv_bwd_ker, w)(I slice_height, I chunk_count, I tail_rows,     \
                                          const I* col, const T* val, const I* chunk_ptr, \
                                          const T* x, T* y, const T* x_rows, const T* diag)
QEL_SPARSE_FORMS(QEL_SPARSE_MV_FWD, ;)
QEL_SPARSE_FORMS(QEL_SPARSE_MV_BWD, ;)

/* y = first x + second x + x_rows diag, the first part's terms first; y is not read. The dotmv
 * form adds y[r] x_rows[r] over the range's rows to *result, read and written once. */
#define QEL_SPARSE_MV_ALL_ARGUMENTS(T, I)                                             \
  I slice_height, I chunk_count, I tail_rows, const I *first_col, const T *first_val, \
      const I *first_chunk_ptr, const I *second_col, const T *second_val,             \
      const I *second_chunk_ptr, const T *x, T *y, const T *x_rows, const T *diag
#define QEL_SPARSE_MV_ALL(p, T, w, I) \
  void QEL_SPARSE_NAME(p##_mv_all_ker, w)(QEL_SPARSE_MV_ALL_ARGUMENTS(T, I))
#define QEL_SPARSE_DOTMV_ALL(p, T, w, I)                                        \
  void QEL_SPARSE_NAME(p##_dotmv_all_ker, w)(QEL_SPARSE_MV_ALL_ARGUMENTS(T, I), \
                                             qel_sparse_##p##_real * result)
QEL_SPARSE_FORMS(QEL_SPARSE_MV_ALL, ;)
QEL_SPARSE_FORMS(QEL_SPARSE_DOTMV_ALL, ;)

QEL_END_C
