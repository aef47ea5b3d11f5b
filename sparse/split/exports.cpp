/*
 * Entry points for products with split storage. The two SYMGS forms pass a record, a description
 * and a thread number to threaded_product, which works out the thread's ranges itself. The others
 * pack their raw arrays into one chunk_range and run range_product with a member fixed at compile
 * time.
 */
#include "qel/sparse/split.h"
#include "sparse/split/threaded.h"

using namespace qel::sparse;

namespace {

constexpr range_member forward{1, false, false, false};
// Starts from y, so y must already hold valid rows, whereas the other three members overwrite it.
constexpr range_member backward{1, true, true, false};
constexpr range_member full{2, false, true, false};
// The dot product is added to *result, so the caller has to set that first.
constexpr range_member full_dot{2, false, true, true};

template <class T, class I>
chunk_range<T, I> one_part(I h, I count, I tail, const I* col, const T* val, const I* chunk_ptr,
                           const T* x, T* y, const T* x_rows = nullptr, const T* diag = nullptr) {
  // The empty second part holds null pointers, which stay unread because one-part members loop
  // over p < 1 only.
  return {h, count, tail, {{{col, val, chunk_ptr}, {}}}, x, y, x_rows, diag};
}

}  // namespace

QEL_SPARSE_FORMS(QEL_SPARSE_MV_SYMGS, { threaded_product(record, descr, x, y, thread); })
QEL_SPARSE_FORMS(QEL_SPARSE_DOTMV_SYMGS, { threaded_product(record, descr, x, y, thread, result); })
QEL_SPARSE_FORMS(QEL_SPARSE_MV_FWD, {
  range_product<forward>(one_part(slice_height, chunk_count, tail_rows, col, val, chunk_ptr, x, y));
})
QEL_SPARSE_FORMS(QEL_SPARSE_MV_BWD, {
  range_product<backward>(
      one_part(slice_height, chunk_count, tail_rows, col, val, chunk_ptr, x, y, x_rows, diag));
})

#define QEL_SPLIT_RANGE                                                                          \
  chunk_range<std::remove_const_t<std::remove_pointer_t<decltype(x)>>, decltype(slice_height)> { \
    slice_height, chunk_count, tail_rows,                                                        \
        {{{first_col, first_val, first_chunk_ptr}, {second_col, second_val, second_chunk_ptr}}}, \
        x, y, x_rows, diag                                                                       \
  }
QEL_SPARSE_FORMS(QEL_SPARSE_MV_ALL, { range_product<full>(QEL_SPLIT_RANGE); })
QEL_SPARSE_FORMS(QEL_SPARSE_DOTMV_ALL, { range_product<full_dot>(QEL_SPLIT_RANGE, result); })
