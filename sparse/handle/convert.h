// New CSR and BSR handles of op(A).
#pragma once

#include "arith/complex.h"
#include "sparse/handle/csr_data.h"

namespace qel::sparse {

// Passes on the arrays of `a`, with the buffers of `a.own` for the handle to take over. If `a`
// only borrows, as for a CSR source under the plain operation, those buffers are empty:
// owns_arrays stays 0 and the result points at the source's arrays.
template <class T, class I>
status create_result(handle<I>** out, const outline& shape, csr_data<T, I>& a) {
  const auto create = [&](handle<I>** result) {
    return create_compressed(result, shape, a.starts, a.starts + 1, a.indices, a.values);
  };
  return create_result(out, create, a.own.starts, a.own.indices, a.own.values);
}

template <class T, class I>
status convert_csr_by_data_type(handle<I>& source, code op, handle<I>** out) {
  csr_data<T, I> a{};
  // This may compact the source in place, which is why it is not const.
  if (const status failure = gather_csr(source, op, a)) return failure;
  return create_result(out, {QEL_SPARSE_CSR, source.index_base, a.rows, a.cols}, a);
}

/// Replaces the rows in `a` by block rows. The blocks are counted first, so that each array is
/// allocated once.
template <class T, class I>
status form_blocks(csr_data<T, I>& a, I size) {
  // The core gets a square matrix. A 4 x 6 matrix in blocks of 2 has order 6: build_row_pointer
  // appends two empty rows, and the block row pointer gets 6 / 2 + 1 = 4 elements, of which the 2
  // block rows of the result use the first 3.
  const I order = a.order(), area = size * size;
  compressed_arrays<T, I> blocks;
  heap_buffer<I> longer;
  heap_buffer<T> ones;
  const I* starts = build_row_pointer(a, longer);
  if (!starts || !(blocks.starts = handle_memory<I>(index{order} / size + 1)))
    return QEL_SPARSE_NO_MEMORY;
  // A CSR matrix may lack values, but create_compressed refuses BSR without them, so each stored
  // entry counts as a one.
  if (!a.values) {
    const index entries = a.starts[a.rows] - a.base;
    if (!(ones = handle_memory<T>(entries))) return QEL_SPARSE_NO_MEMORY;
    std::fill_n(ones.data(), entries, one<T>);
  }

  enum : I { count = -1, fill = 1 };
  // `blocks` is captured by reference: the counting pass runs while its index and value buffers
  // are still empty, and the filling pass gets those allocated in between.
  const auto run = [&](I pass) {
    const I job[] = {0, a.base, a.base, 0, 0, pass};
    return core_services<T, I>::csr_to_bsr(job, &order, &size, &area, ones ? ones.data() : a.values,
                                           a.indices, starts, blocks.values.data(),
                                           blocks.indices.data(), blocks.starts.data());
  };
  if (const status failure = run(count)) return failure;
  // Read before the filling pass, which is handed the same starts array again.
  const index block_count = blocks.starts[0];
  if (!(blocks.indices = handle_memory<I>(block_count)) ||
      !(blocks.values = handle_memory<T>(block_count * area)))
    return QEL_SPARSE_NO_MEMORY;
  if (const status failure = run(fill)) return failure;

  // Both passes read the arrays held by `a`, so they are replaced only now. From here on its rows
  // and columns count blocks.
  a.adopt(std::move(blocks));
  a.rows /= size;
  a.cols /= size;
  return QEL_SPARSE_SUCCESS;
}

/// From BSR to BSR without a detour through CSR. Empty if the core declines the new block size.
template <class T, class I>
std::optional<status> convert_blocks(handle<I>& source, I size, code layout, code op,
                                     handle<I>** out) {
  using core = core_services<T, I>;
  // This also turns away a handle without a storage record, which is dereferenced below and in the
  // caller.
  if (const status failure = compact<T>(source)) return failure;
  const bool plain = op == QEL_SPARSE_PLAIN;
  if (size == source.storage_record->block_size)
    return plain ? copy_by_data_type<T>(source, out)
                 : core::transpose_bsr(&source, size, layout, op, out);

  handle<I>* reblocked = nullptr;
  // A plain result goes straight to `out`. Otherwise the reblocked handle is an intermediate,
  // transposed next and destroyed whether or not that succeeds.
  const I answer = core::reblock(&source, size, layout, QEL_SPARSE_PLAIN, plain ? out : &reblocked);
  // Only this answer sends the caller on to the route through CSR; other nonzero answers are
  // final.
  if (answer == QEL_CORE_DECLINED) return std::nullopt;
  if (answer != 0) return QEL_SPARSE_INVALID_VALUE;
  if (plain) return QEL_SPARSE_SUCCESS;
  const status result = core::transpose_bsr(reblocked, size, layout, op, out);
  destroy_handle_contents(reblocked);
  return result;
}

template <class T, class I>
status convert_bsr_by_data_type(handle<I>& source, I size, code layout, code op, handle<I>** out) {
  index old_size = 1;
  if (source.storage == QEL_SPARSE_BSR) {
    if (const auto result = convert_blocks<T>(source, size, layout, op, out)) return *result;
    old_size = source.storage_record->block_size;
  }
  // Three block rows of 4 are 12 rows: a new size of 6 fits, and 5 leaves a remainder of 2. Both
  // dimensions must divide, so the test holds for the transpose too.
  if (source.rows * old_size % size != 0 || source.cols * old_size % size != 0)
    return QEL_SPARSE_INVALID_VALUE;

  csr_data<T, I> a{};
  if (const status failure = gather_csr(source, op, a)) return failure;
  if (const status failure = form_blocks(a, size)) return failure;
  return create_result(out, {QEL_SPARSE_BSR, source.index_base, a.rows, a.cols, -1, size, layout},
                       a);
}

template <class I>
status convert_csr(handle<I>* source, code op, handle<I>** out) {
  if (!source || !out) return QEL_SPARSE_NULL_POINTER;
  if (!is_operation(op)) return QEL_SPARSE_INVALID_VALUE;
  return with_element_type(
      source->data_type, [&]<class T>(T) { return convert_csr_by_data_type<T>(*source, op, out); });
}

template <class I>
status convert_bsr(handle<I>* source, I size, code layout, code op, handle<I>** out) {
  if (!source || !out) return QEL_SPARSE_NULL_POINTER;
  if (size < 1 || !is_layout(layout) || !is_operation(op)) return QEL_SPARSE_INVALID_VALUE;
  // Tested after is_layout, so that an unknown layout code is an invalid value and not an
  // unsupported one.
  if (layout_clashes(layout, source->index_base)) return QEL_SPARSE_NOT_SUPPORTED;
  return with_element_type(source->data_type, [&]<class T>(T) {
    return convert_bsr_by_data_type<T>(*source, size, layout, op, out);
  });
}

}  // namespace qel::sparse
