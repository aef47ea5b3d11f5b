// The CSR arrays of op(A), from any storage: the first step of every conversion. The core does the
// index transformations; here are their routes and their memory.
#pragma once

#include "qel/core/sparse.h"
#include "qel/core/spblas.h"
#include "sparse/handle/copy.h"

namespace qel::sparse {

template <class T, class I>
struct core_services;

#define QEL_CLASSIC_CSRBSR_i4(p) qel_spblas_lp64_qel_##p##csrbsr
#define QEL_CLASSIC_CSRBSR_i8(p) qel_spblas_qel_##p##csrbsr
#define QEL_SERVICES(p, T, w, I)                                                      \
  template <>                                                                         \
  struct core_services<T, I> {                                                        \
    static constexpr auto coo_to_csr = qel_sparse_##p##_convert_coo_to_csr_##w;       \
    static constexpr auto csc_to_csr = qel_sparse_##p##_convert_csc_to_csr_omp_##w;   \
    static constexpr auto bsr_to_csr = QEL_CLASSIC_CSRBSR_##w(p);                     \
    static constexpr auto csr_to_bsr = qel_sparse_##p##_csrbsr_##w;                   \
    static constexpr auto reblock = qel_sparse_##p##_bsrbsr_##w;                      \
    static constexpr auto transpose_bsr = qel_sparse_##p##_convert_bsr_transpose_##w; \
  }
QEL_SPARSE_FORMS(QEL_SERVICES, ;)
#undef QEL_SERVICES

/// A matrix in the three-array form. Its arrays are those of `own`, or borrowed if that is empty.
template <class T, class I>
struct csr_data {
  I base, rows, cols;
  I* starts = nullptr;
  I* indices = nullptr;
  T* values = nullptr;
  compressed_arrays<T, I> own{};

  void borrow(const sparse_storage_record<I>& record) {
    starts = record.starts, indices = record.indices, values = static_cast<T*>(record.values);
  }

  void adopt(compressed_arrays<T, I> arrays) {
    own = std::move(arrays);
    starts = own.starts.data(), indices = own.indices.data(), values = own.values.data();
  }

  /// The core's routines take square matrices, so a wide one gets empty rows up to this order.
  I order() const { return std::max(rows, cols); }
};

/// The row pointer of `a` as a square matrix: its own, or one made in `longer`. Null without
/// memory.
template <class T, class I>
const I* build_row_pointer(const csr_data<T, I>& a, heap_buffer<I>& longer) {
  if (a.rows >= a.cols) return a.starts;
  longer = handle_memory<I>(index{a.cols} + 1);
  if (longer)
    std::fill_n(std::copy_n(a.starts, a.rows, longer.data()), a.cols - a.rows + 1,
                a.starts[a.rows]);
  return longer.data();
}

/// `capacity` is what the core is told of the room for entries, and 0 if it is told nothing.
template <class T, class I>
status transpose_csr_arrays(csr_data<T, I>& a, bool conjugate, I capacity = 0) {
  const I order = a.order();
  const index entries = std::max<index>(capacity, a.starts[a.rows] - a.starts[0]);
  compressed_arrays<T, I> result;
  if (!result.allocate(order, entries, a.values ? std::optional(entries) : std::nullopt))
    return QEL_SPARSE_NO_MEMORY;
  heap_buffer<I> longer;
  const I* starts = build_row_pointer(a, longer);
  if (!starts) return QEL_SPARSE_NO_MEMORY;

  // The rows of A are the compressed columns of its transpose.
  const I job[] = {1, a.base, a.base, 0, capacity, a.values != nullptr};
  if (const status failure = core_services<T, I>::csc_to_csr(
          job, &order, result.values.data(), result.indices.data(), result.starts.data(), a.values,
          a.indices, starts, conjugate))
    return failure;
  a.adopt(std::move(result));
  std::swap(a.rows, a.cols);
  return QEL_SPARSE_SUCCESS;
}

template <class T, class I>
status expand_coo(const handle<I>& source, csr_data<T, I>& a) {
  if (const status failure =
          core_services<T, I>::coo_to_csr(&source, &a.starts, &a.indices, &a.values))
    return failure;
  a.own = {heap_buffer<I>::adopt(a.starts), heap_buffer<I>::adopt(a.indices),
           heap_buffer<T>::adopt(a.values)};
  return QEL_SPARSE_SUCCESS;
}

/// Replaces the block rows in `a` by rows.
template <class T, class I>
status expand_blocks(csr_data<T, I>& a, I size) {
  const I block_rows = a.rows, area = size * size;
  const index entries = index{a.starts[block_rows]} * area;
  a.rows *= size;
  a.cols *= size;
  compressed_arrays<T, I> result;
  if (!result.allocate(a.rows, entries, entries)) return QEL_SPARSE_NO_MEMORY;

  const I job[] = {1, a.base, a.base, 0, 0, 1};
  I info = 0;
  core_services<T, I>::bsr_to_csr(job, &block_rows, &size, &area, result.values.data(),
                                  result.indices.data(), result.starts.data(), a.values, a.indices,
                                  a.starts, &info);
  if (info != 0) return QEL_SPARSE_INVALID_VALUE;
  a.adopt(std::move(result));
  return QEL_SPARSE_SUCCESS;
}

template <class T, class I>
status gather_csr(handle<I>& source, csr_data<T, I>& a) {
  if (!source.storage_record) return QEL_SPARSE_BROKEN_HANDLE;
  if (source.storage == QEL_SPARSE_COO) return expand_coo(source, a);
  if (const status failure = compact<T>(source)) return failure;
  a.borrow(*source.storage_record);
  if (source.storage == QEL_SPARSE_BSR) return expand_blocks(a, source.storage_record->block_size);
  if (source.storage == QEL_SPARSE_CSR) return QEL_SPARSE_SUCCESS;
  std::swap(a.rows, a.cols);  // Compressed columns are the rows of the transpose.
  return transpose_csr_arrays(a, false, a.starts[a.rows]);
}

template <class T, class I>
status gather_csr(handle<I>& source, code op, csr_data<T, I>& a) {
  a = {source.index_base, source.rows, source.cols};
  const status failure = gather_csr(source, a);
  if (failure || op == QEL_SPARSE_PLAIN) return failure;
  return transpose_csr_arrays(a, op == QEL_SPARSE_CONJUGATE_TRANSPOSE);
}

template <class T, class I>
status export_csr_data(handle<I>& source, code op, I* rows, I* cols, I** starts, I** indices,
                       T** values, I* borrowed) {
  csr_data<T, I> a{};
  const status failure = gather_csr(source, op, a);
  if (failure) {
    a = {source.index_base, source.rows, source.cols};
    // A CSR matrix that could not be compacted is still handed out as it is.
    const sparse_storage_record<I>* record = source.storage_record;
    if (source.storage == QEL_SPARSE_CSR && record && !record->three_array) a.borrow(*record);
  }
  *rows = a.rows, *cols = a.cols;
  *starts = a.starts, *indices = a.indices, *values = a.values;
  *borrowed = a.starts && !a.own.starts;
  a.own.disown();
  return failure;
}

}  // namespace qel::sparse
