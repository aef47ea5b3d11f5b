// New handles, over the caller's arrays or over arrays that the library has made.
#pragma once

#include <new>

#include "sparse/handle/destroy.h"
#include "support/compressed_arrays.h"

namespace qel::sparse {

/// What a handle says about its matrix, besides the arrays.
struct outline {
  code storage, base;
  index rows, cols;
  index nnz = -1;
  index block_size = 1;
  code layout = QEL_SPARSE_ROW_MAJOR;
};

/// A copy of `value` in the handle's kind of memory, or null.
template <class Record>
Record* new_record(const Record& value = {}) {
  Record* memory = handle_memory<Record>().release();
  return memory ? new (memory) Record(value) : nullptr;
}

template <class I>
status create_bare_handle(handle<I>** out, code data_type, const outline& shape) {
  if (!is_among(shape.base, 0, 1) || shape.rows < 1 || shape.cols < 1 || shape.block_size < 1 ||
      (shape.storage == QEL_SPARSE_COO && shape.nnz < 1))
    return QEL_SPARSE_INVALID_VALUE;
  if (shape.storage == QEL_SPARSE_BSR && layout_clashes(shape.layout, shape.base))
    return QEL_SPARSE_NOT_SUPPORTED;

  auto* a = new_record<handle<I>>();
  if (!a) return QEL_SPARSE_NO_MEMORY;
  a->data_type = data_type;
  a->storage = shape.storage;
  a->index_base = shape.base;
  a->memory_hint = QEL_SPARSE_MAY_COPY;
  a->rows = I(shape.rows);
  a->cols = I(shape.cols);
  a->nnz = I(shape.nnz);
  a->reserved_b = 1;
  *out = a;
  return QEL_SPARSE_SUCCESS;
}

template <class T, class I>
status create_coo(handle<I>** out, const outline& shape, I* row_indices, I* col_indices,
                  T* values) {
  if (!out || !row_indices || !col_indices || !values) return QEL_SPARSE_NULL_POINTER;
  if (const status failure = create_bare_handle(out, data_type_of<T>, shape)) return failure;
  (*out)->coo_record = new_record(sparse_coo_record<I>{0, 0, row_indices, col_indices, values});
  return (*out)->coo_record ? QEL_SPARSE_SUCCESS : QEL_SPARSE_NO_MEMORY;
}

template <class T, class I>
status create_compressed(handle<I>** out, const outline& shape, I* starts, I* ends, I* indices,
                         T* values) {
  if (!out || !starts || !ends || !indices || (!values && shape.storage != QEL_SPARSE_CSR))
    return QEL_SPARSE_NULL_POINTER;
  if (const status failure = create_bare_handle(out, data_type_of<T>, shape)) return failure;
  (*out)->storage_record =
      new_record(sparse_storage_record<I>{.is_copy = 0,
                                          .rows = I(shape.rows),
                                          .one_based = shape.base,
                                          .block_size = I(shape.block_size),
                                          .col_major_blocks = shape.layout != QEL_SPARSE_ROW_MAJOR,
                                          .starts = starts,
                                          .ends = ends,
                                          .indices = indices,
                                          .values = values,
                                          .three_array = ends == starts + 1});
  return (*out)->storage_record ? QEL_SPARSE_SUCCESS : QEL_SPARSE_NO_MEMORY;
}

/// Makes the result of a copy or conversion with `create(&handle)`. It takes over those of the
/// `arrays` that are not empty. A failure leaves *out and the arrays as they were.
template <class I, class Create>
status create_result(handle<I>** out, Create create, auto&... arrays) {
  handle<I>* created = nullptr;
  if (const status failure = create(&created)) {
    destroy_handle_contents(created);
    return failure;
  }
  created->owns_arrays = ((arrays.release() != nullptr) | ...);
  *out = created;
  return QEL_SPARSE_SUCCESS;
}

}  // namespace qel::sparse
