// Looking into a handle, and changing one of its values.
#pragma once

#include "arith/quotient.h"
#include "sparse/handle/codes.h"

namespace qel::sparse {

template <class T, class I>
status export_arrays(const handle<I>* a, code storage, code* base, I* rows, I* cols, I** starts,
                     I** ends, I** indices, T** values) {
  if (!a || !base || !rows || !cols || !starts || !ends || !indices || !values)
    return QEL_SPARSE_NULL_POINTER;
  if (a->storage != storage) return QEL_SPARSE_INVALID_VALUE;
  const sparse_storage_record<I>* record = a->storage_record;
  if (!record) return QEL_SPARSE_BROKEN_HANDLE;
  *base = a->index_base, *rows = a->rows, *cols = a->cols;
  *starts = record->starts, *ends = record->ends, *indices = record->indices;
  *values = static_cast<T*>(record->values);
  return QEL_SPARSE_SUCCESS;
}

template <class I>
status export_bsr(const handle<I>* a, code* layout, I* block_size, auto... others) {
  if (!layout || !block_size) return QEL_SPARSE_NULL_POINTER;
  if (const status failure = export_arrays(a, QEL_SPARSE_BSR, others...)) return failure;
  *layout = block_layout(*a->storage_record);
  *block_size = a->storage_record->block_size;
  return QEL_SPARSE_SUCCESS;
}

/// The first stored entry at (row, col), which include the base; null if there is none.
template <class T, class I>
T* find_coordinate(const handle<I>& a, index row, index col) {
  const sparse_coo_record<I>& record = *a.coo_record;
  for (index k = 0; k < a.nnz; ++k)
    if (record.row_indices[k] == row && record.col_indices[k] == col)
      return static_cast<T*>(record.values) + k;
  return nullptr;
}

/// The same in compressed storage, where CSR and CSC have blocks of one entry.
template <class T, class I>
T* find_compressed(const handle<I>& a, index row, index col) {
  const sparse_storage_record<I>& record = *a.storage_record;
  const index base = a.index_base, size = record.block_size;
  if (a.storage == QEL_SPARSE_CSC) std::swap(row, col);
  const index i = row - base, j = col - base, line = i / size;
  if (i < 0 || j < 0 || line >= line_count(a)) return nullptr;
  const index offset =
      record.col_major_blocks ? j % size * size + i % size : i % size * size + j % size;
  for (index k = record.starts[line] - base; k < record.ends[line] - base; ++k)
    if (record.indices[k] - base == j / size)
      return static_cast<T*>(record.values) + k * size * size + offset;
  return nullptr;
}

/// The analysis of a CSR matrix may have kept the diagonal and its inverse.
template <class T, class I>
void update_analysed_diagonal(const handle<I>& a, index i, T value) {
  const auto* lu = a.opt_record_1 ? a.opt_record_1->sliced_lu_2 : nullptr;
  if (!lu) return;
  if (lu->diag) static_cast<T*>(lu->diag)[i] = value;
  if (!lu->inv_diag) return;
  if constexpr (is_complex<T>)
    static_cast<T*>(lu->inv_diag)[i] = scaled_complex_divide(one<T>, value);
  else
    static_cast<T*>(lu->inv_diag)[i] = 1 / value;
}

/// Whether no entry of CSR row i after `entry` stands in column i too (i 0-based): the analysis
/// takes a row's last entry in its own column as the diagonal, so only that one changes it.
template <class T, class I>
bool last_on_diagonal(const handle<I>& a, index i, const T* entry) {
  const sparse_storage_record<I>& record = *a.storage_record;
  const index base = a.index_base;
  for (index k = entry - static_cast<const T*>(record.values) + 1; k < record.ends[i] - base; ++k)
    if (record.indices[k] - base == i) return false;
  return true;
}

template <class T, class I>
status set_value(handle<I>* a, index row, index col, T value) {
  if (!a) return QEL_SPARSE_NULL_POINTER;
  if (row < 0 || col < 0 || !is_among(a->storage, QEL_SPARSE_COO, QEL_SPARSE_BSR))
    return QEL_SPARSE_INVALID_VALUE;
  if (!a->storage_record) return QEL_SPARSE_BROKEN_HANDLE;
  const bool coo = a->storage == QEL_SPARSE_COO;
  if (!coo && !a->storage_record->values) return QEL_SPARSE_NOT_SUPPORTED;

  T* entry = coo ? find_coordinate<T>(*a, row, col) : find_compressed<T>(*a, row, col);
  if (!entry) return QEL_SPARSE_INVALID_VALUE;
  *entry = value;
  if (a->storage == QEL_SPARSE_CSR && row == col &&
      last_on_diagonal(*a, row - a->index_base, entry))
    update_analysed_diagonal(*a, row - a->index_base, value);
  return QEL_SPARSE_SUCCESS;
}

}  // namespace qel::sparse
