// Hints, and the optimization that has the core analyse them.
#pragma once

#include "sparse/handle/convert.h"

namespace qel::sparse {

// `square` makes `add_hint` refuse a matrix whose rows and columns differ; the sv and sm hints ask
// for it.
enum class hinted_shape { any, square };

/// One kind of hint. A storage without an analysis does not support it.
template <class I>
struct hint_kind {
  sparse_analysis<I>* for_csr;
  sparse_analysis<I>* for_bsr;
  // Selects the list in the handle that receives the node once its analysis succeeds and asks to
  // be kept.
  sparse_hint_node<I>* handle<I>::*applied;
  hinted_shape shape = hinted_shape::any;
};

/// The dense matrix of a hinted matrix-matrix operation.
struct dense_operand {
  code layout;
  index cols;
};

template <class I>
status add_hint(handle<I>* a, const hint_kind<I>& kind, code op,
                const qel_sparse_structure_descr* descr, I calls,
                std::optional<dense_operand> dense = {}) {
  if (!a) return QEL_SPARSE_NULL_POINTER;
  if (!is_operation(op)) return QEL_SPARSE_INVALID_VALUE;
  if (const status failure = check_description(descr)) return failure;
  // These checks precede the choice of analysis, so a bad argument gives INVALID_VALUE even where
  // the storage would not support the hint.
  if ((dense && (!is_layout(dense->layout) || dense->cols < 1)) || calls < 1 ||
      (kind.shape == hinted_shape::square && a->rows != a->cols))
    return QEL_SPARSE_INVALID_VALUE;
  // CSC and COO handles get no analysis, and neither does a kind with a null entry, such as sm on
  // CSR.
  sparse_analysis<I>* analysis = a->storage == QEL_SPARSE_CSR   ? kind.for_csr
                                 : a->storage == QEL_SPARSE_BSR ? kind.for_bsr
                                                                : nullptr;
  if (!analysis) return QEL_SPARSE_NOT_SUPPORTED;

  auto* node = new_record<sparse_hint_node<I>>();
  if (!node) return QEL_SPARSE_NO_MEMORY;
  node->operation = op;
  node->matrix_type = descr->matrix_type;
  node->fill_mode = descr->fill_mode;
  node->diag = descr->diag;
  node->expected_calls = calls;
  if (dense) node->dense_layout = dense->layout, node->dense_cols = I(dense->cols);
  node->analysis = analysis;
  // This is an address inside the handle, which lets `optimize` file the node without knowing its
  // kind. It holds only while the handle stays where it is.
  node->applied_head = &(a->*kind.applied);
  node->next = std::exchange(a->hints, node);
  return QEL_SPARSE_SUCCESS;
}

template <class I>
status set_memory_hint(handle<I>* a, code hint) {
  if (!a) return QEL_SPARSE_NULL_POINTER;
  if (!is_among(hint, QEL_SPARSE_NEVER_COPY, QEL_SPARSE_MAY_COPY)) return QEL_SPARSE_INVALID_VALUE;
  a->memory_hint = hint;
  return QEL_SPARSE_SUCCESS;
}

// Hints already analysed count too, so one transposed hint makes each later `optimize` rebuild the
// transposed record.
template <class I>
bool wants_transpose(const handle<I>& a) {
  for (const auto* node = a.hints; node; node = node->next)
    if (node->operation != QEL_SPARSE_PLAIN) return true;
  return false;
}

/// The record is never conjugated. A failure keeps the old one.
template <class I>
void renew_transposed_record(handle<I>& a) {
  const sparse_storage_record<I>* record = a.storage_record;
  if (!record) return;
  handle<I>* transposed = nullptr;
  // The status is dropped because `transposed` staying null already tells of failure, or of a
  // storage with no conversion here.
  if (a.storage == QEL_SPARSE_CSR) convert_csr(&a, QEL_SPARSE_TRANSPOSE, &transposed);
  if (a.storage == QEL_SPARSE_BSR)
    convert_bsr(&a, record->block_size, block_layout(*record), QEL_SPARSE_TRANSPOSE, &transposed);
  if (!transposed) return;

  destroy_storage_record(a.transposed_record, true);
  // The record moves to `a`, so just the emptied handle is freed below; `destroy` would take the
  // record with it.
  a.transposed_record = transposed->storage_record;
  a.transposed_record->is_copy = 1;
  // The record has the shape of the transpose: a 3 x 5 matrix gives 5 rows here.
  a.transposed_record->rows = a.cols;
  a.transposed_record->one_based = a.index_base;
  qel_serv_free(transposed);
}

/// Records from an earlier call stay, because the hints that filled them are not analysed again.
template <class I>
void provide_optimisation_records(handle<I>& a) {
  for (auto** record : {&a.opt_record_1, &a.opt_record_2})
    if (!*record && !(*record = new_record<sparse_optimisation_record<I>>())) return;
  if (!a.storage_record) return;
  (a.storage == QEL_SPARSE_COO ? a.coo_record->rows : a.storage_record->rows) = a.rows;
}

template <class I>
status optimize(handle<I>* a) {
  if (!a) return QEL_SPARSE_NULL_POINTER;
  const auto workspace = handle_memory<sparse_optimize_workspace<I>>();
  if (!workspace) return QEL_SPARSE_NO_MEMORY;
  workspace[0] = {.buffers = new_record<sparse_array_group<3>>(), .workspace_flag = 1};
  // Both allocations come before any change to the handle, so running out of memory here leaves it
  // as it was.
  if (!workspace->buffers) return QEL_SPARSE_NO_MEMORY;

  sparse_hint_node<I>* const newest = a->hints;
  if (wants_transpose(*a)) renew_transposed_record(*a);
  if (a->memory_hint == QEL_SPARSE_MAY_COPY && !a->owns_arrays && a->storage != QEL_SPARSE_COO) {
    if constexpr (sizeof(I) == 4)
      qel_sparse_copy_sparse_matrix_i4(a, 1, 1);
    else
      qel_sparse_copy_sparse_matrix_i8(a, 1, 1);
  }
  // `esb_product` has fixed-height kernels for both of these heights.
  a->slice_height_choice = a->data_type == QEL_SPARSE_DOUBLE ? 8 : 4;
  provide_optimisation_records(*a);

  // Hints run newest first and each kept node goes to the front of its list. If A and then B were
  // added, B is filed first and A before it, giving A, B.
  for (auto* node = newest; node; node = node->next) {
    if (!node->done && node->analysis(a, node, workspace.data()) == 0 && node->keep)
      node->applied_next = std::exchange(*node->applied_head, node);
    // Set even when the analysis failed, so it is not tried again, and the caller still gets
    // success.
    node->done = 1;
  }
  destroy_array_owner(workspace->buffers);
  return QEL_SPARSE_SUCCESS;
}

}  // namespace qel::sparse
