// The forward sweep of a double triangular solve on sliced storage: one slice in one vector, its
// in-slice part resolved with lane broadcasts under the mask words.
#pragma once

#include <cstdint>

#include "simd/gather.h"
#include "simd/simd.h"

namespace qel::sparse {

enum class sliced_diagonal { inverse, unit, inverse_after_pending };

/// What one member reads and writes.
struct sliced_forward_member {
  sliced_diagonal diagonal;
  bool reduces;     // stores t in reduced_rhs
  bool restricted;  // full slices of gap 1, one coefficient vector each, only forward steps
};

template <class I>
struct sliced_forward_args {
  I slice_count, tail_rows;
  const I *off_cols, *off_step_ptr, *fwd_step_count, *lane_masks, *in_form;
  const double *off_vals, *in_vals, *rhs, *x;
  double *x_out, *reduced_rhs, *pending;
  const double* inv_diag;
};

namespace sliced_detail {

using dvec = simd::vec<double>;
using dmask = simd::mask<double>;

/// The solutions of every lane from t; the caller keeps those of the lanes it solves.
template <sliced_forward_member M>
QEL_INLINE dvec solutions(dvec t, dvec d, dvec q) {
  if constexpr (M.diagonal == sliced_diagonal::unit)
    return t;
  else if constexpr (M.diagonal == sliced_diagonal::inverse)
    return t * d;
  else
    return simd::fms(t, d, q);
}

template <class I>
QEL_INLINE dmask mask_word(const I* words, index i, dmask live) {
  return dmask::of(unsigned(std::uint64_t(words[i]) & 0xffu)) & live;
}

QEL_INLINE dvec lane_of(dvec y, index i) {
  return simd::permute(y, simd::vec<std::int64_t>(std::int64_t(i)));
}

/// One slice of `rows` rows (8 but for the tail), in `live` lanes.
template <sliced_forward_member M, class Live, class I>
QEL_INLINE void solve_slice(const sliced_forward_args<I>& a, index row, index steps, index form,
                            index rows, Live live_lanes, const I* cols, const double* vals,
                            const I* words, const double* coefficients) {
  const dmask live = [&] {
    if constexpr (std::is_same_v<Live, simd::whole>)
      return simd::first<double>(8);
    else
      return live_lanes;
  }();
  dvec t = simd::load(a.rhs + row, live_lanes);
  dvec d{}, q{};
  if constexpr (M.diagonal != sliced_diagonal::unit) d = simd::load(a.inv_diag + row, live_lanes);
  if constexpr (M.diagonal == sliced_diagonal::inverse_after_pending) {
    q = d * simd::load(a.pending + row, live_lanes);
    simd::store(a.pending + row, dvec{}, live_lanes);
  }
  for (index s = 0; s < steps; ++s) {
    const dvec v = simd::load(vals + 8 * s, live_lanes);
    t = simd::fnma(v, simd::gather(a.x, cols + 8 * s, live_lanes), t);
  }
  dvec y{};
  if (form == 0) {
    y = solutions<M>(t, d, q);
  } else {
    const index gap = form > 0 ? form : 1;
    y = simd::select(simd::up_to<double>(gap) & live, solutions<M>(t, d, q), y);
    for (index i = 0; gap + i < rows; ++i) {
      const dmask m = mask_word(words, i, live);
      const dvec w = simd::load(form > 0 ? coefficients : coefficients + 8 * i, m);
      t = simd::select(m, simd::fnma(w, lane_of(y, i), t), t);
      y = simd::select(dmask::of(1u << (gap + i)), solutions<M>(t, d, q), y);
    }
  }
  simd::store(a.x_out + row, y, live_lanes);
  if constexpr (M.reduces) simd::store(a.reduced_rhs + row, t, live_lanes);
}

}  // namespace sliced_detail

template <sliced_forward_member M, class I>
void sliced_forward(const sliced_forward_args<I>& a) {
  using namespace sliced_detail;
  // A range ends with the tail slice when tail_rows > 0; the restricted forms have none.
  const index tail = M.restricted || index{a.tail_rows} <= 0 ? 0 : index{a.tail_rows};
  const index count = index{a.slice_count};
  const I* cols = a.off_cols;
  const double* vals = a.off_vals;
  const double* coefficients = a.in_vals;
  for (index k = 0; k < count; ++k) {
    const bool last = tail > 0 && k == count - 1;
    const index steps = index{a.fwd_step_count[k]};
    const index form = M.restricted ? 1 : index{a.in_form[k]};
    const I* words = a.lane_masks + 8 * k;
    if (last) {
      solve_slice<M>(a, 8 * k, steps, form, tail, simd::first<double>(tail), cols, vals, words,
                     coefficients);
      return;
    }
    solve_slice<M>(a, 8 * k, steps, form, 8, simd::whole{}, cols, vals, words, coefficients);
    // The steps past the forward ones are skipped unread.
    const index owned =
        M.restricted ? steps : index{a.off_step_ptr[k + 1]} - index{a.off_step_ptr[k]};
    cols += 8 * owned;
    vals += 8 * owned;
    coefficients += form == 0 ? 0 : form > 0 ? 8 : 64;
  }
}

}  // namespace qel::sparse
