// The backward sweep of a double triangular solve on sliced storage: the highest slice first, each
// slice's sums of the entries right of it from zero, then its in-slice part from the last lane
// down.
#pragma once

#include "sparse/sliced/forward.h"

namespace qel::sparse {

/// What one member reads and writes.
struct sliced_backward_member {
  bool unit;
  bool sums;        // stores s in strict_prod
  bool restricted;  // full slices of gap 1, one coefficient vector each
};

template <class I>
struct sliced_backward_args {
  I slice_count, tail_rows;
  const I *off_cols, *off_step_ptr, *lane_masks, *in_form;
  const double *off_vals, *in_vals, *rhs, *x;
  double *x_out, *strict_prod;
  const double* inv_diag;
};

namespace sliced_detail {

/// One slice of `rows` rows starting `row` rows from the pointers, in `live` lanes. Steps read all
/// 8 lanes, also the idle ones of the tail, whose sums are never used.
template <sliced_backward_member M, class Live, class I>
QEL_INLINE void solve_slice_backward(const sliced_backward_args<I>& a, index row, index steps,
                                     index form, index rows, Live live_lanes, const I* cols,
                                     const double* vals, const I* words,
                                     const double* coefficients) {
  const dmask live = [&] {
    if constexpr (std::is_same_v<Live, simd::whole>)
      return simd::first<double>(8);
    else
      return live_lanes;
  }();
  dvec s{};
  for (index q = 0; q < steps; ++q)
    s = simd::fma(simd::load(vals + 8 * q), simd::gather(a.x, cols + 8 * q), s);
  const dvec b = simd::load(a.rhs + row, live_lanes);
  dvec d{}, e{};
  if constexpr (!M.unit) {
    d = simd::load(a.inv_diag + row, live_lanes);
    e = d * b;
  }
  const auto finals = [&](dvec sums) QEL_LAMBDA {
    if constexpr (M.unit)
      return b - sums;
    else
      return simd::fnma(d, sums, e);
  };
  dvec y{};
  if (form == 0) {
    y = finals(s);
  } else {
    const index gap = form > 0 ? form : 1;
    y = simd::select(!simd::up_to<double>(rows - gap) & live, finals(s), y);
    for (index i = rows - 1; i >= gap; --i) {
      const dmask m = mask_word(words, i, live);
      const dvec w = simd::load(form > 0 ? coefficients : coefficients + 8 * i, m);
      s = simd::select(m, simd::fma(w, lane_of(y, i), s), s);
      y = simd::select(dmask::of(1u << (i - gap)), finals(s), y);
    }
  }
  simd::store(a.x_out + row, y, live_lanes);
  if constexpr (M.sums) simd::store(a.strict_prod + row, s, live_lanes);
}

}  // namespace sliced_detail

template <sliced_backward_member M, class I>
void sliced_backward(const sliced_backward_args<I>& a) {
  using namespace sliced_detail;
  // The tail slice, when there is one, comes first.
  const index tail = M.restricted || index{a.tail_rows} <= 0 ? 0 : index{a.tail_rows};
  const index count = index{a.slice_count};
  const I* cols = a.off_cols;
  const double* vals = a.off_vals;
  const double* coefficients = a.in_vals;
  for (index k = 0; k < count; ++k) {
    const index steps = index{a.off_step_ptr[k + 1]} - index{a.off_step_ptr[k]};
    const index form = M.restricted ? 1 : index{a.in_form[k]};
    const I* words = a.lane_masks - 8 * k;
    if (k == 0 && tail > 0)
      solve_slice_backward<M>(a, 0, steps, form, tail, simd::first<double>(tail), cols, vals, words,
                              coefficients);
    else
      solve_slice_backward<M>(a, -8 * k, steps, form, 8, simd::whole{}, cols, vals, words,
                              coefficients);
    cols += 8 * steps;
    vals += 8 * steps;
    coefficients += form == 0 ? 0 : form > 0 ? 8 : 64;
  }
}

}  // namespace qel::sparse
