/* The life of a handle: creation, copies and conversions, hints, and destruction.
 *
 * A null pointer gives QEL_SPARSE_NULL_POINTER, and a bad code or size QEL_SPARSE_INVALID_VALUE.
 * The contents of the caller's arrays are never validated. Pointers and indices include the index
 * base. */
#pragma once

#include "qel/sparse/types.h"

QEL_BEGIN_C

/* Creation. The handle borrows the arrays, which must outlive it. Sizes must be at least 1. A
 * refusal leaves *out as it was, but for one case: when memory runs out for the storage record
 * after the handle itself was made, the status is 2 and *out holds that handle, without a record,
 * which the caller destroys; it is fit for nothing else. Copies and conversions leave *out as it
 * was on every failure. */

#define QEL_SPARSE_CREATE_COO(p, T, w, I)                                                         \
  qel_sparse_status QEL_SPARSE_NAME(p##_create_coo, w)(QEL_SPARSE_HANDLE(w) * *out, int32_t base, \
                                                       I rows, I cols, I nnz, I * row_indices,    \
                                                       I * col_indices, T * values)
QEL_SPARSE_FORMS(QEL_SPARSE_CREATE_COO, ;)

/** With null `values`, the matrix is a pattern whose entries count as ones. */
#define QEL_SPARSE_CREATE_CSR(p, T, w, I)                                                         \
  qel_sparse_status QEL_SPARSE_NAME(p##_create_csr, w)(QEL_SPARSE_HANDLE(w) * *out, int32_t base, \
                                                       I rows, I cols, I * starts, I * ends,      \
                                                       I * indices, T * values)
QEL_SPARSE_FORMS(QEL_SPARSE_CREATE_CSR, ;)

#define QEL_SPARSE_CREATE_CSC(p, T, w, I)                                                         \
  qel_sparse_status QEL_SPARSE_NAME(p##_create_csc, w)(QEL_SPARSE_HANDLE(w) * *out, int32_t base, \
                                                       I rows, I cols, I * starts, I * ends,      \
                                                       I * indices, T * values)
QEL_SPARSE_FORMS(QEL_SPARSE_CREATE_CSC, ;)

/** `rows` and `cols` count blocks. Column-major blocks with base 0 and row-major ones with base 1
 * are not supported. An unknown layout counts as column-major. */
#define QEL_SPARSE_CREATE_BSR(p, T, w, I)                                                      \
  qel_sparse_status QEL_SPARSE_NAME(p##_create_bsr, w)(                                        \
      QEL_SPARSE_HANDLE(w) * *out, int32_t base, int32_t layout, I rows, I cols, I block_size, \
      I * starts, I * ends, I * indices, T * values)
QEL_SPARSE_FORMS(QEL_SPARSE_CREATE_BSR, ;)

/** A handle with its own copy of the arrays, and no hints or analyses. `descr` is only validated.
 */
#define QEL_SPARSE_COPY(w, I)                                                         \
  qel_sparse_status QEL_SPARSE_NAME(copy, w)(const QEL_SPARSE_HANDLE(w) * source,     \
                                             const qel_sparse_structure_descr* descr, \
                                             QEL_SPARSE_HANDLE(w) * *out)
QEL_SPARSE_WIDTHS(QEL_SPARSE_COPY, ;)

/** Releases the handle and all that it owns. */
#define QEL_SPARSE_DESTROY(w, I) \
  qel_sparse_status QEL_SPARSE_NAME(destroy, w)(QEL_SPARSE_HANDLE(w) * matrix)
QEL_SPARSE_WIDTHS(QEL_SPARSE_DESTROY, ;)

/** Releases a CSR, CSC or BSR record, and its arrays too unless `with_arrays` is 0. */
#define QEL_SPARSE_DESTROY_BSR(w, I)                                                               \
  qel_sparse_status QEL_SPARSE_NAME(destroy_bsr_matrix, w)(qel_sparse_storage_record_##w * record, \
                                                           I with_arrays)
QEL_SPARSE_WIDTHS(QEL_SPARSE_DESTROY_BSR, ;)

#define QEL_SPARSE_DESTROY_ESB(w, I) \
  qel_sparse_status QEL_SPARSE_NAME(destroy_esb_matrix, w)(qel_esb_record_##w * record)
QEL_SPARSE_WIDTHS(QEL_SPARSE_DESTROY_ESB, ;)

/* Conversions. Each first brings its source into the three-array form, as the next routine does. */

/** If the starts and ends of a CSR, CSC or BSR handle are separate arrays, gives the handle arrays
 * of its own with a single pointer array and no gaps. `zero` is not read. */
#define QEL_SPARSE_COMPACT(p, T, w, I)                                                            \
  qel_sparse_status QEL_SPARSE_NAME(p##_convert_4arrays_format, w)(QEL_SPARSE_HANDLE(w) * matrix, \
                                                                   qel_sparse_##p##_scalar zero)
QEL_SPARSE_FORMS(QEL_SPARSE_COMPACT, ;)

/** A CSR handle of op(A). From CSR without transposition, it borrows the source's arrays. */
#define QEL_SPARSE_CONVERT_CSR(w, I)                                                           \
  qel_sparse_status QEL_SPARSE_NAME(convert_csr, w)(QEL_SPARSE_HANDLE(w) * source, int32_t op, \
                                                    QEL_SPARSE_HANDLE(w) * *out)
QEL_SPARSE_WIDTHS(QEL_SPARSE_CONVERT_CSR, ;)

/** A BSR handle of op(A). The block size must divide both dimensions, and the layout must suit the
 * source's base as in create_bsr: 101 for base 0, 102 for base 1, or 6. Unlike create_bsr, which
 * takes an unknown layout code as column-major, the conversion refuses one with 3. */
#define QEL_SPARSE_CONVERT_BSR(w, I)                                                             \
  qel_sparse_status QEL_SPARSE_NAME(convert_bsr, w)(QEL_SPARSE_HANDLE(w) * source, I block_size, \
                                                    int32_t layout, int32_t op,                  \
                                                    QEL_SPARSE_HANDLE(w) * *out)
QEL_SPARSE_WIDTHS(QEL_SPARSE_CONVERT_BSR, ;)

/** The three CSR arrays of op(A), from any storage. If *borrowed is 0, the caller must release them
 * with qel_serv_free. No argument is checked. */
#define QEL_SPARSE_EXPORT_CSR_DATA(p, T, w, I)                                                  \
  qel_sparse_status QEL_SPARSE_NAME(p##_export_csr_data, w)(                                    \
      QEL_SPARSE_HANDLE(w) * source, int32_t op, I * rows, I * cols, I * *starts, I * *indices, \
      T * *values, I * borrowed)
QEL_SPARSE_FORMS(QEL_SPARSE_EXPORT_CSR_DATA, ;)

/* Access. These two hand out the handle's own arrays as they are; the storage must match. */

#define QEL_SPARSE_EXPORT_CSR(p, T, w, I)                                                   \
  qel_sparse_status QEL_SPARSE_NAME(p##_export_csr, w)(                                     \
      const QEL_SPARSE_HANDLE(w) * matrix, int32_t * base, I * rows, I * cols, I * *starts, \
      I * *ends, I * *indices, T * *values)
QEL_SPARSE_FORMS(QEL_SPARSE_EXPORT_CSR, ;)

#define QEL_SPARSE_EXPORT_BSR(p, T, w, I)                                                        \
  qel_sparse_status QEL_SPARSE_NAME(p##_export_bsr, w)(                                          \
      const QEL_SPARSE_HANDLE(w) * matrix, int32_t * base, int32_t * layout, I * rows, I * cols, \
      I * block_size, I * *starts, I * *ends, I * *indices, T * *values)
QEL_SPARSE_FORMS(QEL_SPARSE_EXPORT_BSR, ;)

/** Overwrites the first stored entry at (row, col), which count from the index base. An entry that
 * is not stored is an invalid value, and a pattern is not supported. Of what optimize has derived
 * from the matrix, only the diagonal of the second sliced LU record follows the change. */
#define QEL_SPARSE_SET_VALUE(p, T, w, I)                                                           \
  qel_sparse_status QEL_SPARSE_NAME(p##_set_value, w)(QEL_SPARSE_HANDLE(w) * matrix, I row, I col, \
                                                      T value)
QEL_SPARSE_FORMS(QEL_SPARSE_SET_VALUE, ;)

/* Hints announce at least one call of an operation, and optimize acts on them. CSR supports all
 * kinds but sm; BSR all but dotmv and symgs; COO and CSC none. A solve needs a square matrix. */

#define QEL_SPARSE_VECTOR_HINT(kind, w, I)                 \
  qel_sparse_status QEL_SPARSE_NAME(set_##kind##_hint, w)( \
      QEL_SPARSE_HANDLE(w) * matrix, int32_t op, const qel_sparse_structure_descr* descr, I calls)
#define QEL_SPARSE_MATRIX_HINT(kind, w, I)                                                \
  qel_sparse_status QEL_SPARSE_NAME(set_##kind##_hint, w)(                                \
      QEL_SPARSE_HANDLE(w) * matrix, int32_t op, const qel_sparse_structure_descr* descr, \
      int32_t layout, I dense_cols, I calls)
#define QEL_SPARSE_HINTS(w, I)         \
  QEL_SPARSE_VECTOR_HINT(mv, w, I);    \
  QEL_SPARSE_VECTOR_HINT(dotmv, w, I); \
  QEL_SPARSE_VECTOR_HINT(sv, w, I);    \
  QEL_SPARSE_VECTOR_HINT(symgs, w, I); \
  QEL_SPARSE_MATRIX_HINT(mm, w, I);    \
  QEL_SPARSE_MATRIX_HINT(sm, w, I)
QEL_SPARSE_WIDTHS(QEL_SPARSE_HINTS, ;)

/** Whether optimize may ask the core for a copy of the arrays that the handle would own:
 * QEL_SPARSE_MAY_COPY, which a new handle has, lets it ask (for a CSR, CSC or BSR handle that
 * borrows its arrays), and QEL_SPARSE_NEVER_COPY does not. The copy is the core's choice, and the
 * stand-in core never makes one: its handles keep borrowing the caller's arrays. */
#define QEL_SPARSE_SET_MEMORY_HINT(w, I) \
  qel_sparse_status QEL_SPARSE_NAME(set_memory_hint, w)(QEL_SPARSE_HANDLE(w) * matrix, int32_t hint)
QEL_SPARSE_WIDTHS(QEL_SPARSE_SET_MEMORY_HINT, ;)

/** Runs the core's analysis for each new hint, and keeps the transpose if any hint transposes. What
 * fails along the way is not reported: the handle works without it. */
#define QEL_SPARSE_OPTIMIZE(w, I) \
  qel_sparse_status QEL_SPARSE_NAME(optimize, w)(QEL_SPARSE_HANDLE(w) * matrix)
QEL_SPARSE_WIDTHS(QEL_SPARSE_OPTIMIZE, ;)

/** Checks its pointers, and writes nothing. */
#define QEL_SPARSE_GET_ERROR_INFO(w, I)                                                     \
  qel_sparse_status QEL_SPARSE_NAME(get_error_info, w)(const QEL_SPARSE_HANDLE(w) * matrix, \
                                                       I * info)
QEL_SPARSE_WIDTHS(QEL_SPARSE_GET_ERROR_INFO, ;)

/** Never supported. */
#define QEL_SPARSE_SET_VERBOSE_MODE(w, I) \
  qel_sparse_status QEL_SPARSE_NAME(set_verbose_mode, w)(int32_t mode)
QEL_SPARSE_WIDTHS(QEL_SPARSE_SET_VERBOSE_MODE, ;)

QEL_END_C
