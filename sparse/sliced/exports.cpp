#include "qel/sparse/sliced.h"
#include "sparse/sliced/backward.h"

using namespace qel::sparse;

namespace {

constexpr sliced_forward_member ker0{sliced_diagonal::inverse, true, false};
constexpr sliced_forward_member ker_n{sliced_diagonal::inverse, false, false};
constexpr sliced_forward_member ker_u{sliced_diagonal::unit, false, false};
constexpr sliced_forward_member ker1{sliced_diagonal::inverse_after_pending, true, false};
constexpr sliced_forward_member restricted(sliced_forward_member m) {
  m.restricted = true;
  return m;
}

}  // namespace

// The height is always 8, and in_row_ptr belongs to the other precisions' encoding.
#define QEL_SLICED_FORWARD_BODY(member, reduced, pending_rows, diagonal)                          \
  {                                                                                               \
    (void)in_row_ptr;                                                                             \
    sliced_forward<member>(sliced_forward_args<double, decltype(slice_count)>{                    \
        slice_height, slice_count, tail_rows, off_cols, off_step_ptr, fwd_step_count, lane_masks, \
        in_form, nullptr, nullptr, off_vals, in_vals, rhs, x, x_out, reduced, pending_rows,       \
        diagonal});                                                                               \
  }
QEL_SPARSE_WIDTHS(QEL_SPARSE_SLICED_KER0,
                  QEL_SLICED_FORWARD_BODY(ker0, reduced_rhs, nullptr, inv_diag))
QEL_SPARSE_WIDTHS(QEL_SPARSE_SLICED_KER_N,
                  QEL_SLICED_FORWARD_BODY(ker_n, nullptr, nullptr, inv_diag))
QEL_SPARSE_WIDTHS(QEL_SPARSE_SLICED_KER_U,
                  QEL_SLICED_FORWARD_BODY(ker_u, nullptr, nullptr, nullptr))
QEL_SPARSE_WIDTHS(QEL_SPARSE_SLICED_KER1,
                  QEL_SLICED_FORWARD_BODY(ker1, reduced_rhs, pending, inv_diag))
QEL_SPARSE_WIDTHS(QEL_SPARSE_SLICED_KER0_HIGH,
                  QEL_SLICED_FORWARD_BODY(restricted(ker0), reduced_rhs, nullptr, inv_diag))
QEL_SPARSE_WIDTHS(QEL_SPARSE_SLICED_KER_N_HIGH,
                  QEL_SLICED_FORWARD_BODY(restricted(ker_n), nullptr, nullptr, inv_diag))
QEL_SPARSE_WIDTHS(QEL_SPARSE_SLICED_KER1_HIGH,
                  QEL_SLICED_FORWARD_BODY(restricted(ker1), reduced_rhs, pending, inv_diag))

namespace {

constexpr sliced_backward_member bwd_ker0{false, false, false};
constexpr sliced_backward_member bwd_ker0_u{true, false, false};
constexpr sliced_backward_member bwd_ker1{false, true, false};
constexpr sliced_backward_member restricted(sliced_backward_member m) {
  m.restricted = true;
  return m;
}

}  // namespace

#define QEL_SLICED_BACKWARD_BODY(member, sums, diagonal)                                   \
  {                                                                                        \
    (void)in_row_ptr;                                                                      \
    sliced_backward<member>(sliced_backward_args<double, decltype(slice_count)>{           \
        slice_height, slice_count, tail_rows, off_cols, off_step_ptr, lane_masks, in_form, \
        nullptr, nullptr, off_vals, in_vals, rhs, x, x_out, sums, diagonal});              \
  }
QEL_SPARSE_WIDTHS(QEL_SPARSE_SLICED_BWD_KER0, QEL_SLICED_BACKWARD_BODY(bwd_ker0, nullptr, inv_diag))
QEL_SPARSE_WIDTHS(QEL_SPARSE_SLICED_BWD_KER0_U,
                  QEL_SLICED_BACKWARD_BODY(bwd_ker0_u, nullptr, nullptr))
QEL_SPARSE_WIDTHS(QEL_SPARSE_SLICED_BWD_KER1,
                  QEL_SLICED_BACKWARD_BODY(bwd_ker1, strict_prod, inv_diag))
QEL_SPARSE_WIDTHS(QEL_SPARSE_SLICED_BWD_KER0_HIGH,
                  QEL_SLICED_BACKWARD_BODY(restricted(bwd_ker0), nullptr, inv_diag))
QEL_SPARSE_WIDTHS(QEL_SPARSE_SLICED_BWD_KER1_HIGH,
                  QEL_SLICED_BACKWARD_BODY(restricted(bwd_ker1), strict_prod, inv_diag))

// s, c and z in compressed rows; the lane masks are not read.
#define QEL_ROWS_FORWARD_BODY(member, reduced, pending_rows, diagonal)                             \
  {                                                                                                \
    (void)lane_masks;                                                                              \
    sliced_forward<member>(                                                                        \
        sliced_forward_args<std::remove_cv_t<std::remove_pointer_t<decltype(rhs)>>,                \
                            decltype(slice_count)>{slice_height, slice_count, tail_rows, off_cols, \
                                                   off_step_ptr, fwd_step_count, nullptr, nullptr, \
                                                   in_row_ptr, in_cols, off_vals, in_vals, rhs, x, \
                                                   x_out, reduced, pending_rows, diagonal});       \
  }
QEL_SPARSE_ROWS_FORMS(QEL_SPARSE_ROWS_KER0,
                      QEL_ROWS_FORWARD_BODY(ker0, reduced_rhs, nullptr, inv_diag))
QEL_SPARSE_ROWS_FORMS(QEL_SPARSE_ROWS_KER_N,
                      QEL_ROWS_FORWARD_BODY(ker_n, nullptr, nullptr, inv_diag))
QEL_SPARSE_ROWS_FORMS(QEL_SPARSE_ROWS_KER_U,
                      QEL_ROWS_FORWARD_BODY(ker_u, nullptr, nullptr, nullptr))
QEL_SPARSE_ROWS_FORMS(QEL_SPARSE_ROWS_KER1,
                      QEL_ROWS_FORWARD_BODY(ker1, reduced_rhs, pending, inv_diag))

#define QEL_ROWS_BACKWARD_BODY(member, sums, diagonal)                                      \
  {                                                                                         \
    (void)lane_masks;                                                                       \
    sliced_backward<member>(                                                                \
        sliced_backward_args<std::remove_cv_t<std::remove_pointer_t<decltype(rhs)>>,        \
                             decltype(slice_count)>{                                        \
            slice_height, slice_count, tail_rows, off_cols, off_step_ptr, nullptr, nullptr, \
            in_row_ptr, in_cols, off_vals, in_vals, rhs, x, x_out, sums, diagonal});        \
  }
QEL_SPARSE_ROWS_FORMS(QEL_SPARSE_ROWS_BWD_KER0, QEL_ROWS_BACKWARD_BODY(bwd_ker0, nullptr, inv_diag))
QEL_SPARSE_ROWS_FORMS(QEL_SPARSE_ROWS_BWD_KER0_U,
                      QEL_ROWS_BACKWARD_BODY(bwd_ker0_u, nullptr, nullptr))
QEL_SPARSE_ROWS_FORMS(QEL_SPARSE_ROWS_BWD_KER1,
                      QEL_ROWS_BACKWARD_BODY(bwd_ker1, strict_prod, inv_diag))
