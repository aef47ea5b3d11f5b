// Copies of a handle's arrays: into a new handle, or compacted into the same one.
#pragma once

#include <algorithm>

#include "sparse/handle/create.h"

namespace qel::sparse {

// An empty buffer means that there was no memory, so callers test the result before use.
template <class T>
heap_buffer<T> duplicate(const T* source, index count) {
  heap_buffer<T> copy = handle_memory<T>(count);
  if (copy) std::copy_n(source, count, copy.data());
  return copy;
}

template <class T, class I>
status copy_coo(const handle<I>& a, handle<I>** out) {
  const sparse_coo_record<I>& source = *a.coo_record;
  auto rows = duplicate(source.row_indices, a.nnz), cols = duplicate(source.col_indices, a.nnz);
  auto values = duplicate(static_cast<const T*>(source.values), a.nnz);
  if (!rows || !cols || !values) return QEL_SPARSE_NO_MEMORY;
  const outline shape{a.storage, a.index_base, a.rows, a.cols, a.nnz};
  // The lambda lends raw pointers; create_result releases the buffers to the handle only once
  // creation has succeeded.
  const auto create = [&](handle<I>** copy) {
    return create_coo(copy, shape, rows.data(), cols.data(), values.data());
  };
  return create_result(out, create, rows, cols, values);
}

// Copies the index range from the base up to the furthest end, gaps between lines included, so
// that starts and ends hold for the copy unchanged. With base 1 and ends 6 and 3, that is 5
// entries. There must be at least one line, since the largest end is read.
template <class T, class I>
status copy_compressed(const handle<I>& a, handle<I>** out) {
  const sparse_storage_record<I>& source = *a.storage_record;
  const index lines = line_count(a), size = source.block_size;
  // Lines need not be stored in order, so the last one need not end last.
  const index entries =
      std::max<index>(*std::max_element(source.ends, source.ends + lines) - a.index_base, 0);
  // Decided from the pointers, not from the record's flag. Three lines then need one array of 4
  // pointers; otherwise starts and ends have 3 each.
  const bool three_array = source.ends == source.starts + 1;

  heap_buffer<I> indices = duplicate(source.indices, entries), ends;
  heap_buffer<T> values;
  if (source.values)
    values = duplicate(static_cast<const T*>(source.values), entries * size * size);
  heap_buffer<I> starts = duplicate(source.starts, lines + three_array);
  if (!three_array) ends = duplicate(source.ends, lines);
  // Values missing from the source are no failure: a CSR matrix may consist of its pattern alone.
  if (!indices || (source.values && !values) || !starts || (!three_array && !ends))
    return QEL_SPARSE_NO_MEMORY;

  const outline shape{a.storage, a.index_base, a.rows, a.cols, a.nnz, size, block_layout(source)};
  // Passing starts + 1 as the ends makes create_compressed mark the copy as three-array.
  const auto create = [&](handle<I>** copy) {
    return create_compressed(copy, shape, starts.data(),
                             three_array ? starts.data() + 1 : ends.data(), indices.data(),
                             values.data());
  };
  return create_result(out, create, starts, ends, indices, values);
}

// A new handle begins with the hint set by create_bare_handle, so the source's hint is put in
// after success. An analysis in opt_record_1 is not carried over.
template <class T, class I>
status copy_by_data_type(const handle<I>& a, handle<I>** out) {
  if (!a.storage_record) return QEL_SPARSE_NULL_POINTER;
  if (const status failure =
          a.storage == QEL_SPARSE_COO ? copy_coo<T>(a, out) : copy_compressed<T>(a, out))
    return failure;
  (*out)->memory_hint = a.memory_hint;
  return QEL_SPARSE_SUCCESS;
}

template <class I>
status copy(const handle<I>* source, const qel_sparse_structure_descr* descr, handle<I>** out) {
  if (!source || !out) return QEL_SPARSE_NULL_POINTER;
  // The description is only validated; it does not shape the copy.
  if (const status failure = check_description(descr)) return failure;
  return with_element_type(source->data_type,
                           [&]<class T>(T) { return copy_by_data_type<T>(*source, out); });
}

/// Brings a CSR, CSC or BSR handle into the three-array form. A failure changes nothing.
template <class T, class I>
status compact(handle<I>& a) {
  if (!a.storage_record) return QEL_SPARSE_BROKEN_HANDLE;
  sparse_storage_record<I>& record = *a.storage_record;
  // Nothing moves in this case. Otherwise array pointers taken from the record before the call are
  // out of date after it.
  if (record.three_array) return QEL_SPARSE_SUCCESS;

  const index lines = line_count(a), area = index{record.block_size} * record.block_size;
  const index base = a.index_base;
  const T* values = static_cast<const T*>(record.values);
  // A line whose end lies before its start counts as empty, in the total and in the copying alike.
  const auto length = [&](index i) {
    return std::max<index>(record.ends[i] - record.starts[i], 0);
  };
  index entries = 0;
  for (index i = 0; i < lines; ++i) entries += length(i);
  compressed_arrays<T, I> packed;
  if (!packed.allocate(lines, entries, values ? std::optional(entries * area) : std::nullopt))
    return QEL_SPARSE_NO_MEMORY;

  packed.starts[0] = I(base);
  // With base 1, starts 4 and 1 and ends 6 and 4, the lengths are 2 and 3: the first line moves
  // from offset 3 to 0, the second from 0 to 2, and the new starts are 1, 3, 6.
  for (index i = 0, to = 0; i < lines; ++i) {
    const index from = record.starts[i] - base, count = length(i);
    std::copy_n(record.indices + from, count, packed.indices.data() + to);
    if (values) std::copy_n(values + from * area, count * area, packed.values.data() + to * area);
    to += count;
    packed.starts[i + 1] = I(base + to);
  }

  // The old arrays were read until here. Borrowed ones are left to their owner, but the handle
  // owns the packed ones in either case.
  if (a.owns_arrays) free_arrays(record);
  record.starts = packed.starts.release();
  record.ends = record.starts + 1;
  record.indices = packed.indices.release();
  record.values = packed.values.release();
  record.three_array = a.owns_arrays = 1;
  return QEL_SPARSE_SUCCESS;
}

}  // namespace qel::sparse
