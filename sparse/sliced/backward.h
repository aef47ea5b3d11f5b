// The backward sweep of a triangular solve on sliced storage: the highest slice first, each
// slice's sums of the entries right of it from zero, then its in-slice part from the last row down.
// In s, c and z the groups of a slice go from the highest down too, and a row's solution is the
// rounded difference of right-hand side and sum, times the inverse diagonal.
#pragma once

#include "sparse/sliced/forward.h"

namespace qel::sparse {

/// What one member reads and writes.
struct sliced_backward_member {
  bool unit;
  bool sums;        // stores s in strict_prod
  bool restricted;  // full slices of gap 1, one coefficient vector each
};

template <class T, class I>
struct sliced_backward_args {
  I slice_height, slice_count, tail_rows;
  const I *off_cols, *off_step_ptr, *lane_masks, *in_form, *in_row_ptr, *in_cols;
  const T *off_vals, *in_vals, *rhs, *x;
  T *x_out, *strict_prod;
  const T* inv_diag;
};

namespace sliced_detail {

/// One slice of `rows` rows starting `row` rows from the pointers, in `live` lanes. Steps read all
/// 8 lanes, also the idle ones of the tail, whose sums are never used.
template <sliced_backward_member M, class Live, class I>
QEL_INLINE void solve_slice_backward(const sliced_backward_args<double, I>& a, index row,
                                     index steps, index form, index rows, Live live_lanes,
                                     const I* cols, const double* vals, const I* words,
                                     const double* coefficients) {
  const dmask live = [&] {
    if constexpr (std::is_same_v<Live, simd::whole>)
      return simd::first<double>(8);
    else
      return live_lanes;
  }();
  dvec s = apply_steps<step_sign::add>(dvec{}, vals, cols, steps, 8, a.x);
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
      s = simd::fma_where(m, w, lane_of(y, i), s);
      y = simd::select(dmask::of(1u << (i - gap)), finals(s), y);
    }
  }
  simd::store(a.x_out + row, y, live_lanes);
  if constexpr (M.sums) simd::store(a.strict_prod + row, s, live_lanes);
}

/// One slice of `rows` rows in compressed rows, whose steps are `height` lanes apart. The steps
/// are read in the slice's rows only.
template <sliced_backward_member M, class T, class I>
QEL_INLINE void solve_rows_backward(const sliced_backward_args<T, I>& a, index row, index steps,
                                    index rows, index height, const I* cols, const T* vals) {
  using V = simd::vec<T>;
  constexpr index width = V::lanes;
  for (index g = (rows - 1) / width * width; g >= 0; g -= width) {
    alignas(simd::vector_bytes) T s[width];
    for_group<T>(rows - g, [&](auto live) QEL_LAMBDA {
      simd::store(s,
                  apply_steps<step_sign::add>(V{}, vals + g, cols + g, steps, height, a.x, live));
    });
    for (index r = std::min(width, rows - g) - 1; r >= 0; --r) {
      const index i = row + g + r;
      T in_sum;
      if (in_slice_sum(a.in_row_ptr, a.in_cols, a.in_vals, a.x, i, in_sum)) s[r] = in_sum + s[r];
      const T difference = a.rhs[i] - s[r];
      a.x_out[i] = M.unit ? difference : mul(a.inv_diag[i], difference);
      if constexpr (M.sums) a.strict_prod[i] = s[r];
    }
  }
}

}  // namespace sliced_detail

template <sliced_backward_member M, class T, class I>
void sliced_backward(const sliced_backward_args<T, I>& a) {
  using namespace sliced_detail;
  // The tail slice comes first.
  auto [tail, count, height, cols, vals, coefficients] = start_of_sweep<M.restricted, T, I>(a);
  for (index k = 0; k < count; ++k) {
    const index steps = index{a.off_step_ptr[k + 1]} - index{a.off_step_ptr[k]};
    const index rows = k == 0 && tail > 0 ? tail : height, row = -height * k;
    if constexpr (lane_masked<T>) {
      const index form = M.restricted ? 1 : index{a.in_form[k]};
      const I* words = a.lane_masks - 8 * k;
      if (rows < 8)
        solve_slice_backward<M>(a, row, steps, form, rows, simd::first<double>(rows), cols, vals,
                                words, coefficients);
      else
        solve_slice_backward<M>(a, row, steps, form, 8, simd::whole{}, cols, vals, words,
                                coefficients);
      coefficients += coefficients_of_form(form);
    } else {
      solve_rows_backward<M>(a, row, steps, rows, height, cols, vals);
    }
    cols += height * std::max<index>(steps, 0);
    vals += height * std::max<index>(steps, 0);
  }
}

}  // namespace qel::sparse
