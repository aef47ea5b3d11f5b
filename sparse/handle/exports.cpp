/*
 * Defines the exported entry points that create, copy, convert, export, hint, optimize and destroy
 * handles. The bodies mostly forward to templates, stamped out per element type and integer width
 * by QEL_SPARSE_FORMS, or per integer width alone by QEL_SPARSE_WIDTHS. The hint macros pair an
 * operation's CSR and BSR analyses with the handle's `applied_` list of the same name, and
 * `add_hint` queues them on the handle. Nothing is analysed until `optimize` runs, so a hint added
 * after that call waits for the next one. The error-info entry checks its pointers and writes
 * nothing, and the verbose-mode entry ignores its argument and declines.
 */
#include "qel/sparse/handle.h"
#include "sparse/handle/access.h"
#include "sparse/handle/hints.h"
#include "sparse/scalar.h"

using namespace qel::sparse;

// The names in these bodies, such as `out`, `base` and `nnz`, are parameters declared by the
// signature macros, so a rename there must be repeated here. The braced description is filled by
// position: storage, base, rows, cols, entry count, block size, layout. COO passes its count in
// the fifth place; CSR and CSC stop after `cols` and leave the rest to defaults; BSR puts -1 in
// the fifth place to reach the two block fields after it. Reordering the fields of that
// description could thus change the meaning of a call without a compile error.
QEL_SPARSE_FORMS(QEL_SPARSE_CREATE_COO, {
  return create_coo(out, {QEL_SPARSE_COO, base, rows, cols, nnz}, row_indices, col_indices, values);
})
QEL_SPARSE_FORMS(QEL_SPARSE_CREATE_CSR, {
  return create_compressed(out, {QEL_SPARSE_CSR, base, rows, cols}, starts, ends, indices, values);
})
QEL_SPARSE_FORMS(QEL_SPARSE_CREATE_CSC, {
  return create_compressed(out, {QEL_SPARSE_CSC, base, rows, cols}, starts, ends, indices, values);
})
QEL_SPARSE_FORMS(QEL_SPARSE_CREATE_BSR, {
  return create_compressed(out, {QEL_SPARSE_BSR, base, rows, cols, -1, block_size, layout}, starts,
                           ends, indices, values);
})

QEL_SPARSE_WIDTHS(QEL_SPARSE_COPY, { return copy(source, descr, out); })
QEL_SPARSE_WIDTHS(QEL_SPARSE_DESTROY, { return destroy(matrix); })
QEL_SPARSE_WIDTHS(QEL_SPARSE_DESTROY_BSR, { return destroy_storage_record(record, with_arrays); })
QEL_SPARSE_WIDTHS(QEL_SPARSE_DESTROY_ESB, { return destroy_array_owner(record); })

QEL_SPARSE_FORMS(QEL_SPARSE_COMPACT, {
  if (!matrix) return QEL_SPARSE_NULL_POINTER;
  // A coordinate handle has no line arrays to compact.
  if (matrix->storage == QEL_SPARSE_COO) return QEL_SPARSE_INVALID_VALUE;
  return compact<decltype(value_of(zero))>(*matrix);
})
QEL_SPARSE_WIDTHS(QEL_SPARSE_CONVERT_CSR, { return convert_csr(source, op, out); })
QEL_SPARSE_WIDTHS(QEL_SPARSE_CONVERT_BSR,
                  { return convert_bsr(source, block_size, layout, op, out); })
QEL_SPARSE_FORMS(QEL_SPARSE_EXPORT_CSR_DATA, {
  return export_csr_data(*source, op, rows, cols, starts, indices, values, borrowed);
})

QEL_SPARSE_FORMS(QEL_SPARSE_EXPORT_CSR, {
  return export_arrays(matrix, QEL_SPARSE_CSR, base, rows, cols, starts, ends, indices, values);
})
QEL_SPARSE_FORMS(QEL_SPARSE_EXPORT_BSR, {
  return export_bsr(matrix, layout, block_size, base, rows, cols, starts, ends, indices, values);
})
QEL_SPARSE_FORMS(QEL_SPARSE_SET_VALUE, { return set_value(matrix, row, col, value); })

// The arguments after the integer type are those of a hint_kind.
#define QEL_VECTOR_HINT(kind, w, I, for_csr, for_bsr, shape)                                    \
  QEL_SPARSE_VECTOR_HINT(kind, w, I) {                                                          \
    return add_hint<I>(matrix,                                                                  \
                       {for_csr, for_bsr, &handle<I>::applied_##kind, hinted_shape::shape}, op, \
                       descr, calls);                                                           \
  }
#define QEL_MATRIX_HINT(kind, w, I, for_csr, for_bsr, shape)                                    \
  QEL_SPARSE_MATRIX_HINT(kind, w, I) {                                                          \
    return add_hint<I>(matrix,                                                                  \
                       {for_csr, for_bsr, &handle<I>::applied_##kind, hinted_shape::shape}, op, \
                       descr, calls, dense_operand{layout, dense_cols});                        \
  }
#define QEL_ANALYSIS(stem, w) qel_sparse_optimize_##stem##_##w
#define QEL_HINTS(w, I)                                                                   \
  QEL_VECTOR_HINT(mv, w, I, QEL_ANALYSIS(csr_mv, w), QEL_ANALYSIS(bsr_mv, w), any)        \
  QEL_VECTOR_HINT(dotmv, w, I, QEL_ANALYSIS(csr_dotmv, w), nullptr, any)                  \
  QEL_VECTOR_HINT(sv, w, I, QEL_ANALYSIS(csr_trsv, w), QEL_ANALYSIS(bsr_trsv, w), square) \
  QEL_VECTOR_HINT(symgs, w, I, QEL_ANALYSIS(csr_symgs, w), nullptr, any)                  \
  QEL_MATRIX_HINT(mm, w, I, QEL_ANALYSIS(csr_mm, w), QEL_ANALYSIS(bsr_mm, w), any)        \
  QEL_MATRIX_HINT(sm, w, I, nullptr, QEL_ANALYSIS(bsr_trsm, w), square)
QEL_SPARSE_WIDTHS(QEL_HINTS, )

QEL_SPARSE_WIDTHS(QEL_SPARSE_SET_MEMORY_HINT, { return set_memory_hint(matrix, hint); })
QEL_SPARSE_WIDTHS(QEL_SPARSE_OPTIMIZE, { return optimize(matrix); })
QEL_SPARSE_WIDTHS(QEL_SPARSE_GET_ERROR_INFO,
                  { return matrix && info ? QEL_SPARSE_SUCCESS : QEL_SPARSE_NULL_POINTER; })
QEL_SPARSE_WIDTHS(QEL_SPARSE_SET_VERBOSE_MODE, {
  (void)mode;
  return QEL_SPARSE_NOT_SUPPORTED;
})
