// One symmetric Gauss-Seidel step on the storage of the Gauss-Seidel analysis, as the core's driver
// would run it on one thread:
//   x0 = alpha x;  pending = U x0;  forward sweep (ker1) from b less pending, keeping b - L x1;
//   backward sweep (ker0) from that;  and for A x as well, the backward sweep ker1, which keeps U
//   x, and then L x + D x added to it.
#pragma once

#include <vector>

#include "core/sparse/split_storage.h"
#include "qel/sparse.h"
#include "sparse/symgs/arithmetic.h"

namespace qel::test {

template <class T, class I>
struct sliced_step_kernels;

// clang-format off
#define QEL_SLICED_STEP_KERNELS(p, T, w, I)                                       \
  template <>                                                                     \
  struct sliced_step_kernels<T, I> {                                              \
    static constexpr auto product = QEL_SPARSE_NAME(p##_mv_symgs_ker, w);         \
    static constexpr auto forward = QEL_SPARSE_NAME(p##_sv_fwd_ker1, w);          \
    static constexpr auto backward = QEL_SPARSE_NAME(p##_sv_bwd_ker0, w);         \
    static constexpr auto backward_sums = QEL_SPARSE_NAME(p##_sv_bwd_ker1, w);    \
  };
// clang-format on
QEL_SPARSE_FORMS(QEL_SLICED_STEP_KERNELS, )

/// The step on x, and y = A x when y is not null. `threads` is the team the record was built for.
template <class T, class I>
void sliced_gauss_seidel(const sparse_sliced_lu_record<I>& r, index threads, T alpha, const T* b,
                         T* x, T* y) {
  using kernels = sliced_step_kernels<T, I>;
  using core::sliced_sweep;
  const index n = core::kept_order(r), h = r.slice_height;
  const I count = I((n + h - 1) / h), tail = I(n % h);
  const T* inv_diag = static_cast<const T*>(r.inv_diag);
  std::vector<T> pending(n), reduced(n), sums(n);
  constexpr qel_sparse_structure_descr upper{QEL_SPARSE_TRIANGULAR, QEL_SPARSE_UPPER, 0};
  constexpr qel_sparse_structure_descr lower{QEL_SPARSE_TRIANGULAR, QEL_SPARSE_LOWER, 0};

  for (index i = 0; i < n; ++i) x[i] = sparse::scale_start(alpha, x[i]);
  for (index t = 0; t < threads; ++t) kernels::product(&r, &upper, x, pending.data(), I(t));

  const auto f = core::kept_arrays<T>(r, sliced_sweep::forward);
  kernels::forward(I(h), count, tail, f.off_cols, f.off_vals, f.off_step_ptr, f.fwd_step_count,
                   f.lane_masks, f.in_row_ptr, std::is_same_v<T, double> ? f.in_form : f.in_cols,
                   f.in_vals, b, x, x, reduced.data(), pending.data(), inv_diag);

  // The backward sweep starts at the highest slice: the row vectors at its first row.
  const auto k = core::kept_arrays<T>(r, sliced_sweep::backward);
  const index top = (index{count} - 1) * h;
  if (n == 0) return;
  const I* masks = k.lane_masks ? k.lane_masks + top : nullptr;
  const I* rows = k.in_row_ptr ? k.in_row_ptr + top : nullptr;
  const I* form_or_cols = std::is_same_v<T, double> ? k.in_form : k.in_cols;
  if (!y) {
    kernels::backward(I(h), count, tail, k.off_cols, k.off_vals, k.off_step_ptr, masks, rows,
                      form_or_cols, k.in_vals, reduced.data() + top, x, x + top, inv_diag + top);
    return;
  }
  kernels::backward_sums(I(h), count, tail, k.off_cols, k.off_vals, k.off_step_ptr, masks, rows,
                         form_or_cols, k.in_vals, reduced.data() + top, x, x + top,
                         sums.data() + top, inv_diag + top);
  std::copy(sums.begin(), sums.end(), y);
  for (index t = 0; t < threads; ++t) kernels::product(&r, &lower, x, y, I(t));
}

}  // namespace qel::test
