// One thread's share of a product with the split storage of the Gauss-Seidel analysis. The thread
// runs its tasks in order; a task is one block of rows, which is a range of chunks numbered on
// from the thread's first chunk, and its product is the range product of the block.
//
// The description chooses the product: a triangular matrix with the lower fill mode gives
// y += L x + D x, with the upper one y = U x, with another nothing; any other matrix
// y = U x + L x + D x, with the dot product of y and x added to *result once for each task.
#pragma once

#include "qel/sparse/records.h"
#include "sparse/split/chunks.h"

namespace qel::sparse {

namespace split_detail {

template <class T, class I>
QEL_INLINE chunk_part<T, I> part_at(const I* chunk_ptr, const I* col, const void* val, index h,
                                    index chunk) {
  const index first_step = index{chunk_ptr[chunk]} * h;
  return {col + first_step, static_cast<const T*>(val) + first_step, chunk_ptr + chunk};
}

template <range_member M, class T, class I>
void thread_tasks(const sparse_sliced_lu_record<I>& r, const T* x, T* y, index thread,
                  real_t<T>* result) {
  const index h = r.slice_height;
  const index first_task = r.thread_task_ptr[thread], end_task = r.thread_task_ptr[thread + 1];
  if (first_task >= end_task) return;
  const T* diag = static_cast<const T*>(r.diag);
  index chunk = r.thread_chunk_start[thread];
  for (index task = first_task; task < end_task; ++task) {
    const index block = r.task_block[task];
    const index row = r.block_row_ptr[block], rows = index{r.block_row_ptr[block + 1]} - row;
    const index count = rows / h + (rows % h > 0 ? 1 : 0);
    // A product of one triangle reads only that triangle's arrays.
    const auto upper = [&] {
      return part_at<T>(r.upper_chunk_ptr, r.upper_col, r.upper_val, h, chunk);
    };
    const auto lower = [&] {
      return part_at<T>(r.lower_chunk_ptr, r.lower_col, r.lower_val, h, chunk);
    };
    chunk_range<T, I> range{h, count, rows % h, {}, x, y + row, x + row, diag + row};
    if constexpr (M.parts == 2)
      range.parts = {upper(), lower()};
    else
      range.parts[0] = M.adds ? lower() : upper();
    range_product<M>(range, result);
    chunk += count;
  }
}

}  // namespace split_detail

template <class T, class I>
void threaded_product(const sparse_sliced_lu_record<I>* r, const qel_sparse_structure_descr* d,
                      const T* x, T* y, index thread, real_t<T>* result = nullptr) {
  using namespace split_detail;
  if (d->matrix_type == QEL_SPARSE_TRIANGULAR) {
    if (d->fill_mode == QEL_SPARSE_LOWER)
      thread_tasks<range_member{1, true, true, false}>(*r, x, y, thread, result);
    else if (d->fill_mode == QEL_SPARSE_UPPER)
      thread_tasks<range_member{1, false, false, false}>(*r, x, y, thread, result);
  } else if (result) {
    thread_tasks<range_member{2, false, true, true}>(*r, x, y, thread, result);
  } else {
    thread_tasks<range_member{2, false, true, false}>(*r, x, y, thread, result);
  }
}

}  // namespace qel::sparse
