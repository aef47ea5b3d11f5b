// The products of sparse handles whose result is a new handle: checks, then the core's driver,
// whose three arrays the new handle owns.
#pragma once

#include "sparse/handle/create.h"
#include "sparse/products/drivers.h"

namespace qel::sparse {

/// A result handle and its record, released unless `finish` hands them over.
template <class I>
class result_handle {
 public:
  status allocate() {
    handle_ = new_record<handle<I>>();
    if (handle_) record_ = new_record<sparse_storage_record<I>>();
    return record_ ? QEL_SPARSE_SUCCESS : QEL_SPARSE_NO_MEMORY;
  }
  ~result_handle() { free_all(record_, handle_); }

  /// Hangs a driver's zero-based arrays on the handle, which owns them from now on.
  handle<I>* finish(code data_type, code storage, index rows, index cols, index block_size,
                    void* values, I* columns, I* row_ptr) {
    *record_ = {.is_copy = 0,
                .rows = I(rows),
                .one_based = 0,
                .block_size = I(block_size),
                .col_major_blocks = 0,
                .starts = row_ptr,
                .ends = row_ptr + 1,
                .indices = columns,
                .values = values,
                .three_array = 1};
    handle_->data_type = data_type;
    handle_->storage = storage;
    handle_->index_base = 0;
    handle_->memory_hint = QEL_SPARSE_MAY_COPY;
    handle_->owns_arrays = 1;
    handle_->rows = I(rows);
    handle_->cols = I(cols);
    handle_->nnz = -1;
    handle_->storage_record = std::exchange(record_, nullptr);
    handle_->reserved_a = 0;
    handle_->reserved_b = 1;
    return std::exchange(handle_, nullptr);
  }

 private:
  handle<I>* handle_ = nullptr;
  sparse_storage_record<I>* record_ = nullptr;
};

/// Allocates the result, runs `driver(&values, &columns, &row_ptr)` and hangs what it returns.
template <class T, class I>
status make_result(const handle<I>& a, code storage, index rows, index cols, index block_size,
                   handle<I>** result, auto driver) {
  result_handle<I> c;
  if (const status failure = c.allocate()) return failure;
  T* values = nullptr;
  I *columns = nullptr, *row_ptr = nullptr;
  if (const status failure = driver(&values, &columns, &row_ptr)) return failure;
  *result = c.finish(a.data_type, storage, rows, cols, block_size, values, columns, row_ptr);
  return QEL_SPARSE_SUCCESS;
}

/// Checks the nulls and the operation, and calls `typed(T{})` for A's element type.
template <class I>
status with_operands(code op, const handle<I>* a, bool others_present, auto typed) {
  if (!a || !others_present) return QEL_SPARSE_NULL_POINTER;
  if (!is_operation(op)) return QEL_SPARSE_INVALID_VALUE;
  return with_element_type(a->data_type, typed);
}

/// A pattern has no values to multiply.
template <class I>
bool has_values(const handle<I>& a) {
  return a.storage_record->values != nullptr;
}

template <class T, class I>
status spmm(code op, const handle<I>& a, const handle<I>& b, handle<I>** result) {
  // B is read as arrays of A's storage and of A's element type: anything else is refused.
  if (b.storage != a.storage || b.data_type != a.data_type ||
      (a.storage != QEL_SPARSE_CSR && a.storage != QEL_SPARSE_BSR))
    return QEL_SPARSE_NOT_SUPPORTED;
  if (!a.storage_record || !b.storage_record) return QEL_SPARSE_BROKEN_HANDLE;
  const sparse_storage_record<I>&x = *a.storage_record, &y = *b.storage_record;
  if (x.block_size != y.block_size || !has_values(a) || !has_values(b))
    return QEL_SPARSE_NOT_SUPPORTED;
  const bool plain = op == QEL_SPARSE_PLAIN;
  if ((plain ? a.cols : a.rows) != b.rows) return QEL_SPARSE_INVALID_VALUE;

  const auto* a_values = static_cast<const T*>(x.values);
  const auto* b_values = static_cast<const T*>(y.values);
  using drivers = product_drivers<T, I>;
  return make_result<T>(
      a, a.storage, plain ? a.rows : a.cols, b.cols, x.block_size, result,
      [&](T** values, I** columns, I** row_ptr) {
        if (a.storage == QEL_SPARSE_CSR)
          return drivers::csr(op, a.rows, a.cols, b.cols, a.index_base, a_values, x.indices,
                              x.starts, x.ends, b.index_base, b_values, y.indices, y.starts, y.ends,
                              0, values, columns, row_ptr);
        return drivers::bsr(op, a.rows, a.cols, b.cols, x.block_size, a.index_base,
                            x.col_major_blocks, a_values, x.indices, x.starts, x.ends, b.index_base,
                            y.col_major_blocks, b_values, y.indices, y.starts, y.ends, 0, values,
                            columns, row_ptr);
      });
}

/// For syrk, B is null; for syrk_2s, B and its description are present.
template <class T, class I>
status syrk(code op, const handle<I>& a, const handle<I>* b,
            const qel_sparse_structure_descr* b_descr, handle<I>** result) {
  if (a.storage != QEL_SPARSE_CSR) return QEL_SPARSE_NOT_SUPPORTED;
  // syrk_2s reads B as CSR arrays of A's element type.
  if (b && (b->storage != QEL_SPARSE_CSR || b->data_type != a.data_type))
    return QEL_SPARSE_NOT_SUPPORTED;
  if (!a.storage_record || (b && !b->storage_record)) return QEL_SPARSE_BROKEN_HANDLE;
  if (!has_values(a) || (b && !has_values(*b))) return QEL_SPARSE_NOT_SUPPORTED;
  const bool plain = op == QEL_SPARSE_PLAIN;
  const index m = plain ? a.rows : a.cols, inner = plain ? a.cols : a.rows;
  if (b && (b->rows != inner || b->cols != inner)) return QEL_SPARSE_INVALID_VALUE;

  const sparse_storage_record<I>& x = *a.storage_record;
  const auto* values = static_cast<const T*>(x.values);
  using drivers = product_drivers<T, I>;
  return make_result<T>(
      a, QEL_SPARSE_CSR, m, m, 1, result, [&](T** c_values, I** c_columns, I** c_row_ptr) {
        if (!b)
          return drivers::syrk(op, a.rows, a.cols, a.index_base, values, x.indices, x.starts,
                               x.ends, 0, c_values, c_columns, c_row_ptr);
        const std::int32_t upper = b_descr->fill_mode != QEL_SPARSE_LOWER;
        return drivers::syrk_2s(op, a.rows, a.cols, a.index_base, values, x.indices, x.starts,
                                x.ends, upper, b->storage_record, 0, c_values, c_columns,
                                c_row_ptr);
      });
}

}  // namespace qel::sparse
