/* What the sparse handle needs of qel_core: the index transformations behind its conversions, and
 * the analyses behind its hints. Names have the form qel_sparse_[p_]<stem>_<w>. */
#pragma once

#include "qel/sparse/types.h"

QEL_BEGIN_C

/** New three-array CSR arrays of a COO handle, in its base. They belong to the caller. */
#define QEL_CORE_COO_TO_CSR(p, T, w, I)                      \
  qel_sparse_status qel_sparse_##p##_convert_coo_to_csr_##w( \
      const QEL_SPARSE_HANDLE(w) * source, I * *starts, I * *indices, T * *values)
QEL_SPARSE_FORMS(QEL_CORE_COO_TO_CSR, ;)

/** From the compressed columns of a square matrix to its compressed rows. job[1] and job[2] are the
 * bases of the rows and of the columns; with job[5] = 0 there are no values. */
#define QEL_CORE_CSC_TO_CSR(p, T, w, I)                                           \
  qel_sparse_status qel_sparse_##p##_convert_csc_to_csr_omp_##w(                  \
      const I* job, const I* order, T* csr_values, I* csr_indices, I* csr_starts, \
      const T* csc_values, const I* csc_indices, const I* csc_starts, I conjugate)
QEL_SPARSE_FORMS(QEL_CORE_CSC_TO_CSR, ;)

/** From a square CSR matrix in base job[1] to BSR in base job[2]; blocks are column-major if that
 * is 1. job[5] = -1 only counts the blocks into bsr_starts[0], and job[5] = 1 fills all arrays. */
#define QEL_CORE_CSR_TO_BSR(p, T, w, I)                                                            \
  qel_sparse_status qel_sparse_##p##_csrbsr_##w(const I* job, const I* order, const I* block_size, \
                                                const I* block_stride, const T* csr_values,        \
                                                const I* csr_indices, const I* csr_starts,         \
                                                T* bsr_values, I* bsr_indices, I* bsr_starts)
QEL_SPARSE_FORMS(QEL_CORE_CSR_TO_BSR, ;)

/** A BSR handle of op(A) with another block size, or QEL_CORE_DECLINED. */
#define QEL_CORE_REBLOCK(p, T, w, I)                                                               \
  I qel_sparse_##p##_bsrbsr_##w(const QEL_SPARSE_HANDLE(w) * source, I block_size, int32_t layout, \
                                int32_t op, QEL_SPARSE_HANDLE(w) * *out)
QEL_SPARSE_FORMS(QEL_CORE_REBLOCK, ;)
enum { QEL_CORE_DECLINED = -1 };

/** A BSR handle of the transpose or conjugate transpose of a three-array source of that block size.
 */
#define QEL_CORE_TRANSPOSE_BSR(p, T, w, I)                                           \
  qel_sparse_status qel_sparse_##p##_convert_bsr_transpose_##w(                      \
      const QEL_SPARSE_HANDLE(w) * source, I block_size, int32_t layout, int32_t op, \
      QEL_SPARSE_HANDLE(w) * *out)
QEL_SPARSE_FORMS(QEL_CORE_TRANSPOSE_BSR, ;)

/** May give the handle its own copy of its arrays. The library passes 1 for both flags. */
#define QEL_CORE_OWN_ARRAYS(w, I)                                                                 \
  qel_sparse_status qel_sparse_copy_sparse_matrix_##w(QEL_SPARSE_HANDLE(w) * matrix, I structure, \
                                                      I values)
QEL_SPARSE_WIDTHS(QEL_CORE_OWN_ARRAYS, ;)

/** The analysis for a hint, as in qel_sparse_optimize_csr_mv_i4. It may attach records to the
 * handle, and returns 0 if it succeeds. */
#define QEL_CORE_ANALYSIS(stem, w)                                          \
  int32_t qel_sparse_optimize_##stem##_##w(QEL_SPARSE_HANDLE(w) * matrix,   \
                                           qel_sparse_hint_node_##w * hint, \
                                           qel_sparse_optimize_workspace_##w * workspace)
// clang-format off
#define QEL_CORE_ANALYSES(w, ...)             \
  QEL_CORE_ANALYSIS(csr_mv, w) __VA_ARGS__    \
  QEL_CORE_ANALYSIS(bsr_mv, w) __VA_ARGS__    \
  QEL_CORE_ANALYSIS(csr_dotmv, w) __VA_ARGS__ \
  QEL_CORE_ANALYSIS(csr_mm, w) __VA_ARGS__    \
  QEL_CORE_ANALYSIS(bsr_mm, w) __VA_ARGS__    \
  QEL_CORE_ANALYSIS(csr_trsv, w) __VA_ARGS__  \
  QEL_CORE_ANALYSIS(bsr_trsv, w) __VA_ARGS__  \
  QEL_CORE_ANALYSIS(bsr_trsm, w) __VA_ARGS__  \
  QEL_CORE_ANALYSIS(csr_symgs, w) __VA_ARGS__
// clang-format on
QEL_CORE_ANALYSES(i4, ;)
QEL_CORE_ANALYSES(i8, ;)

/** C = op(A) B for CSR A and B, each in its own base, into three new arrays from qel_serv_malloc
 * that belong to the caller on 0: values, zero-based columns and m + 1 zero-based row pointers (m
 * the rows of op(A)). Columns stand in the order of their first product term. Returns 2 when
 * memory runs out, leaving nothing allocated. `zero` is not read. */
#define QEL_CORE_CSR_SPMM(p, T, w, I)                                                            \
  qel_sparse_status qel_sparse_##p##_csr__g_n_spmm_##w(                                          \
      int32_t op, I a_rows, I a_cols, I b_cols, int32_t base_a, const T* a_values,               \
      const I* a_columns, const I* a_starts, const I* a_ends, int32_t base_b, const T* b_values, \
      const I* b_columns, const I* b_starts, const I* b_ends, int32_t zero, T** c_values,        \
      I** c_columns, I** c_row_ptr)
QEL_SPARSE_FORMS(QEL_CORE_CSR_SPMM, ;)

/** The same for BSR A and B with blocks of size b, counted in blocks; the flags say whether each
 * operand's blocks are stored by columns. The result has row-major blocks. */
#define QEL_CORE_BSR_SPMM(p, T, w, I)                                                            \
  qel_sparse_status qel_sparse_##p##_bsr__g_n_spmm_##w(                                          \
      int32_t op, I a_rows, I a_cols, I b_cols, I b, int32_t base_a, I a_by_columns,             \
      const T* a_values, const I* a_columns, const I* a_starts, const I* a_ends, int32_t base_b, \
      I b_by_columns, const T* b_values, const I* b_columns, const I* b_starts, const I* b_ends, \
      int32_t zero, T** c_values, I** c_columns, I** c_row_ptr)
QEL_SPARSE_FORMS(QEL_CORE_BSR_SPMM, ;)

/** The upper triangle, diagonal included, of op(A) op(A)^H for op 12 and of op(A) op(A)^T
 * otherwise, for a CSR A of `rows` x `cols`: m x m with m the rows of op(A), in three new arrays
 * as for the product. Repeated entries of A add up. */
#define QEL_CORE_CSR_SYRK(p, T, w, I)                                              \
  qel_sparse_status qel_sparse_##p##_csr__g_n_syrk_##w(                            \
      int32_t op, I rows, I cols, int32_t base, const T* values, const I* columns, \
      const I* starts, const I* ends, int32_t zero, T** c_values, I** c_columns, I** c_row_ptr)
QEL_SPARSE_FORMS(QEL_CORE_CSR_SYRK, ;)

/** The same for op(A) B op(A)^T (op(A) B op(A)^H for op 12), where B, square of the columns of
 * op(A), is given by one triangle of its record: the upper one if `upper` is nonzero, else the
 * lower one. The other triangle is its mirror image, not conjugated. */
#define QEL_CORE_CSR_SYRK_2S(p, T, w, I)                                                     \
  qel_sparse_status qel_sparse_##p##_csr__g_n_syrk_2s_##w(                                   \
      int32_t op, I rows, I cols, int32_t base, const T* values, const I* columns,           \
      const I* starts, const I* ends, int32_t upper, const qel_sparse_storage_record_##w* b, \
      int32_t zero, T** c_values, I** c_columns, I** c_row_ptr)
QEL_SPARSE_FORMS(QEL_CORE_CSR_SYRK_2S, ;)

/** C = A B into a dense C (layout 101 by rows, 102 by columns, leading dimension ldc), one row of
 * A at a time: all `rows` rows and B's n columns are written, and nothing else of C. */
#define QEL_CORE_CSR_SPMMD(p, T, w, I)                                                             \
  qel_sparse_status qel_sparse_##p##_csr_ng_n_spmmd_##w(                                           \
      I rows, I base_a, const T* a_values, const I* a_cols, const I* a_starts, const I* a_ends,    \
      I n, I base_b, const T* b_values, const I* b_cols, const I* b_starts, const I* b_ends, T* c, \
      int32_t layout, I ldc)
QEL_SPARSE_FORMS(QEL_CORE_CSR_SPMMD, ;)

/** The same for block rows of size b; the flags say whether each operand's blocks are stored by
 * columns, and C has block_rows b rows and nbc b columns. */
#define QEL_CORE_BSR_SPMMD(p, T, w, I)                                                        \
  qel_sparse_status qel_sparse_##p##_bsr_ng_n_spmmd_##w(                                      \
      I block_rows, I base_a, I b, I a_by_columns, const T* a_values, const I* a_cols,        \
      const I* a_starts, const I* a_ends, I nbc, I base_b, I b_by_columns, const T* b_values, \
      const I* b_cols, const I* b_starts, const I* b_ends, T* c, int32_t layout, I ldc)
QEL_SPARSE_FORMS(QEL_CORE_BSR_SPMMD, ;)

QEL_END_C
