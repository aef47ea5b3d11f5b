// The product of two sparse handles into a dense array: checks, op(A) made explicit, and the
// core's driver.
#pragma once

#include "sparse/handle/convert.h"
#include "sparse/handle/destroy.h"
#include "sparse/products/drivers.h"

namespace qel::sparse {

/// Whether ldc covers a row (by rows) or a column (by columns) of a rows x cols C.
constexpr bool covers(index ldc, code layout, index rows, index cols) {
  return rows == 0 || cols == 0 || ldc >= (layout == QEL_SPARSE_ROW_MAJOR ? cols : rows);
}

template <class T, class I>
status call_dense_driver(const handle<I>& a, const handle<I>& b, code layout, T* c, I ldc) {
  const sparse_storage_record<I>& x = *a.storage_record;
  const sparse_storage_record<I>& y = *b.storage_record;
  const auto* a_values = static_cast<const T*>(x.values);
  const auto* b_values = static_cast<const T*>(y.values);
  if (a.storage == QEL_SPARSE_CSR)
    return product_drivers<T, I>::csr_dense(a.rows, a.index_base, a_values, x.indices, x.starts,
                                            x.ends, b.cols, b.index_base, b_values, y.indices,
                                            y.starts, y.ends, c, layout, ldc);
  return product_drivers<T, I>::bsr_dense(a.rows, a.index_base, x.block_size, x.col_major_blocks,
                                          a_values, x.indices, x.starts, x.ends, b.cols,
                                          b.index_base, y.col_major_blocks, b_values, y.indices,
                                          y.starts, y.ends, c, layout, ldc);
}

template <class T, class I>
status spmmd(code op, handle<I>* a, const handle<I>* b, code layout, T* c, I ldc) {
  if (!a || !b || !c) return QEL_SPARSE_NULL_POINTER;
  if (!is_operation(op) || !is_layout(layout) || ldc < 0) return QEL_SPARSE_INVALID_VALUE;
  if (a->storage != QEL_SPARSE_CSR && a->storage != QEL_SPARSE_BSR) return QEL_SPARSE_NOT_SUPPORTED;
  // B is read as arrays of A's storage and both as arrays of T: anything else is refused.
  if (b->storage != a->storage || a->data_type != data_type_of<T> ||
      b->data_type != data_type_of<T>)
    return QEL_SPARSE_NOT_SUPPORTED;
  if (!a->storage_record || !b->storage_record) return QEL_SPARSE_BROKEN_HANDLE;
  // A pattern has no values for the driver to read, as spmm and syrk refuse it too.
  if (a->storage_record->block_size != b->storage_record->block_size ||
      !a->storage_record->values || !b->storage_record->values)
    return QEL_SPARSE_NOT_SUPPORTED;
  const bool plain = op == QEL_SPARSE_PLAIN;
  if ((plain ? a->cols : a->rows) != b->rows) return QEL_SPARSE_INVALID_VALUE;
  const index size = a->storage_record->block_size;
  if (!covers(ldc, layout, index{plain ? a->rows : a->cols} * size, index{b->cols} * size))
    return QEL_SPARSE_INVALID_VALUE;
  if (plain) return call_dense_driver(*a, *b, layout, c, ldc);

  // The conversion may bring A into the three-array form, as its callers know.
  handle<I>* t = nullptr;
  const status made =
      a->storage == QEL_SPARSE_CSR
          ? convert_csr(a, op, &t)
          : convert_bsr(a, a->storage_record->block_size, block_layout(*a->storage_record), op, &t);
  if (made) return made;
  const status result = call_dense_driver(*t, *b, layout, c, ldc);
  destroy(t);
  return result;
}

}  // namespace qel::sparse
