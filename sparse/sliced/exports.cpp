/*
 * Binds the sliced sweeps to their entry points: each body packs the entry's own parameters into
 * one argument struct and calls `sliced_forward` or `sliced_backward`. A constexpr member fixes at
 * compile time what is read and stored, and the value type fixes the in-slice encoding. Later rows
 * read solutions back through x, so x_out must write into the storage that x reads.
 */
#include "qel/sparse/sliced.h"
#include "sparse/sliced/backward.h"

using namespace qel::sparse;

namespace {

// reduced_rhs takes the row before the inverse diagonal is applied: a remainder of 10 with inverse
// 0.5 stores 10 there and 5 in x_out.
constexpr sliced_forward_member ker0{sliced_diagonal::inverse, true, false};
constexpr sliced_forward_member ker_n{sliced_diagonal::inverse, false, false};
constexpr sliced_forward_member ker_u{sliced_diagonal::unit, false, false};
// Pending comes off for the solution only and is then zeroed, so that it counts once: remainder
// 10, pending 4 and inverse 0.5 give 3 in x_out, while reduced_rhs still gets 10.
constexpr sliced_forward_member ker1{sliced_diagonal::inverse_after_pending, true, false};
// The sweep then ignores tail_rows and in_form and advances by fwd_step_count alone, so the
// forward steps of successive slices must be adjacent.
constexpr sliced_forward_member restricted(sliced_forward_member m) {
  m.restricted = true;
  return m;
}

constexpr sliced_backward_member bwd_ker0{false, false, false};
constexpr sliced_backward_member bwd_ker0_u{true, false, false};
// A right-hand side of 10, a sum of 4 and an inverse of 0.5 store 4 in strict_prod and 3 in x_out.
constexpr sliced_backward_member bwd_ker1{false, true, false};
// Unlike the restricted forward sweep, this one still takes its step counts from off_step_ptr.
constexpr sliced_backward_member restricted(sliced_backward_member m) {
  m.restricted = true;
  return m;
}

}  // namespace

// d reads the lane masks and the form codes, the others the compressed rows.
#define QEL_LANE_MASKS lane_masks, in_form, nullptr, nullptr
// The nulls hold the places of lane_masks and in_form, since the struct is filled by position.
#define QEL_COMPRESSED_ROWS nullptr, nullptr, in_row_ptr, in_cols
#define QEL_SLICED_VALUE std::remove_cv_t<std::remove_pointer_t<decltype(rhs)>>

#define QEL_SLICED_FORWARD_BODY(encoding, member, reduced, pending_rows, diagonal)              \
  {                                                                                             \
    (void)lane_masks;                                                                           \
    (void)in_row_ptr;                                                                           \
    sliced_forward<member>(sliced_forward_args<QEL_SLICED_VALUE, decltype(slice_count)>{        \
        slice_height, slice_count, tail_rows, off_cols, off_step_ptr, fwd_step_count, encoding, \
        off_vals, in_vals, rhs, x, x_out, reduced, pending_rows, diagonal});                    \
  }
// Row-indexed pointers must stand at the first row of the highest slice: slice k starts at row
// -height * k, so -16 for k = 2 and height 8. The steps and off_step_ptr are read upwards instead.
#define QEL_SLICED_BACKWARD_BODY(encoding, member, sums, diagonal)                                 \
  {                                                                                                \
    (void)lane_masks;                                                                              \
    (void)in_row_ptr;                                                                              \
    sliced_backward<member>(sliced_backward_args<QEL_SLICED_VALUE, decltype(slice_count)>{         \
        slice_height, slice_count, tail_rows, off_cols, off_step_ptr, encoding, off_vals, in_vals, \
        rhs, x, x_out, sums, diagonal});                                                           \
  }

// The encoding counts as one macro argument here and opens into four initializers only inside the
// body.
#define QEL_D_FORWARD(...) QEL_SLICED_FORWARD_BODY(QEL_LANE_MASKS, __VA_ARGS__)
// A pointer may be null only where the member's flags keep the sweep from touching it.
QEL_SPARSE_WIDTHS(QEL_SPARSE_SLICED_KER0, QEL_D_FORWARD(ker0, reduced_rhs, nullptr, inv_diag))
QEL_SPARSE_WIDTHS(QEL_SPARSE_SLICED_KER_N, QEL_D_FORWARD(ker_n, nullptr, nullptr, inv_diag))
QEL_SPARSE_WIDTHS(QEL_SPARSE_SLICED_KER_U, QEL_D_FORWARD(ker_u, nullptr, nullptr, nullptr))
QEL_SPARSE_WIDTHS(QEL_SPARSE_SLICED_KER1, QEL_D_FORWARD(ker1, reduced_rhs, pending, inv_diag))
QEL_SPARSE_WIDTHS(QEL_SPARSE_SLICED_KER0_HIGH,
                  QEL_D_FORWARD(restricted(ker0), reduced_rhs, nullptr, inv_diag))
QEL_SPARSE_WIDTHS(QEL_SPARSE_SLICED_KER_N_HIGH,
                  QEL_D_FORWARD(restricted(ker_n), nullptr, nullptr, inv_diag))
QEL_SPARSE_WIDTHS(QEL_SPARSE_SLICED_KER1_HIGH,
                  QEL_D_FORWARD(restricted(ker1), reduced_rhs, pending, inv_diag))

#define QEL_D_BACKWARD(...) QEL_SLICED_BACKWARD_BODY(QEL_LANE_MASKS, __VA_ARGS__)
QEL_SPARSE_WIDTHS(QEL_SPARSE_SLICED_BWD_KER0, QEL_D_BACKWARD(bwd_ker0, nullptr, inv_diag))
QEL_SPARSE_WIDTHS(QEL_SPARSE_SLICED_BWD_KER0_U, QEL_D_BACKWARD(bwd_ker0_u, nullptr, nullptr))
QEL_SPARSE_WIDTHS(QEL_SPARSE_SLICED_BWD_KER1, QEL_D_BACKWARD(bwd_ker1, strict_prod, inv_diag))
QEL_SPARSE_WIDTHS(QEL_SPARSE_SLICED_BWD_KER0_HIGH,
                  QEL_D_BACKWARD(restricted(bwd_ker0), nullptr, inv_diag))
QEL_SPARSE_WIDTHS(QEL_SPARSE_SLICED_BWD_KER1_HIGH,
                  QEL_D_BACKWARD(restricted(bwd_ker1), strict_prod, inv_diag))

#define QEL_ROWS_FORWARD(...) QEL_SLICED_FORWARD_BODY(QEL_COMPRESSED_ROWS, __VA_ARGS__)
QEL_SPARSE_ROWS_FORMS(QEL_SPARSE_ROWS_KER0, QEL_ROWS_FORWARD(ker0, reduced_rhs, nullptr, inv_diag))
QEL_SPARSE_ROWS_FORMS(QEL_SPARSE_ROWS_KER_N, QEL_ROWS_FORWARD(ker_n, nullptr, nullptr, inv_diag))
QEL_SPARSE_ROWS_FORMS(QEL_SPARSE_ROWS_KER_U, QEL_ROWS_FORWARD(ker_u, nullptr, nullptr, nullptr))
QEL_SPARSE_ROWS_FORMS(QEL_SPARSE_ROWS_KER1, QEL_ROWS_FORWARD(ker1, reduced_rhs, pending, inv_diag))

#define QEL_ROWS_BACKWARD(...) QEL_SLICED_BACKWARD_BODY(QEL_COMPRESSED_ROWS, __VA_ARGS__)
QEL_SPARSE_ROWS_FORMS(QEL_SPARSE_ROWS_BWD_KER0, QEL_ROWS_BACKWARD(bwd_ker0, nullptr, inv_diag))
QEL_SPARSE_ROWS_FORMS(QEL_SPARSE_ROWS_BWD_KER0_U, QEL_ROWS_BACKWARD(bwd_ker0_u, nullptr, nullptr))
QEL_SPARSE_ROWS_FORMS(QEL_SPARSE_ROWS_BWD_KER1, QEL_ROWS_BACKWARD(bwd_ker1, strict_prod, inv_diag))
