// One thread's share of y := alpha A x + beta y for a general block-sparse matrix: block rows in a
// range, square blocks stored by rows (`bsr0`) or by columns (`bsr1`), any index base.
//
// Two forms of arithmetic run through the family. Block sizes 2 and 3 sum a block row unscaled and
// apply alpha and beta once at the end. Every other size clears or scales y first and adds each
// block's products to it, with alpha put on x. The real members with blocks stored by columns are
// a third design: alpha comes last at every block size. Each has a file of its own:
// unrolled_rows.h, updated_rows.h and alpha_last_rows.h.
//
// Complex products: x leads a product with an entry, and with alpha where it scales a column of a
// block stored by columns; alpha leads alpha x in the row sums of blocks stored by rows. An entry
// leads its product with alpha x, y its product with beta, and alpha its product with a sum.
#pragma once

#include "sparse/bsr_mv/alpha_last_rows.h"
#include "sparse/bsr_mv/selection.h"
#include "sparse/bsr_mv/unrolled_rows.h"
#include "sparse/bsr_mv/updated_rows.h"
#include "support/dispatch.h"

namespace qel::sparse {

template <class T, class I, layout Order>
void bsr_general_product(range rows, bsr_view<T, I, Order> a, T alpha, T beta, const T* x, T* y) {
  if (rows.empty()) return;
  if constexpr (Order == layout::column_major && !is_complex<T>) {
    const auto small = [&](auto size)
                           QEL_LAMBDA { alpha_last_rows<size()>(rows, a, alpha, beta, x, y); };
    if (!dispatch_range<1, simd::vec<T>::lanes>(a.size, small))
      alpha_last_rows(rows, a, alpha, beta, x, y);
  } else if (a.size == 2 || a.size == 3)
    unrolled_rows(rows, a, alpha, beta, x, y);
  else
    updated_rows_of_size(rows, a, alpha, beta, x, y);
}

/// The product over the blocks that `chosen` names, in the two forms of every element type: sizes
/// 2 and 3 sum a block row first, the others prepare y and put alpha on x.
template <alpha_leads Leads, class T, class I, layout Order>
void bsr_selected_product(range rows, bsr_view<T, I, Order> a, selection chosen, T alpha, T beta,
                          const T* x, T* y) {
  if (rows.empty()) return;
  if (a.size == 2 || a.size == 3)
    unrolled_rows<Leads>(rows, a, alpha, beta, x, y, chosen);
  else
    updated_rows_of_size<Leads>(rows, a, alpha, beta, x, y, chosen);
}

}  // namespace qel::sparse
