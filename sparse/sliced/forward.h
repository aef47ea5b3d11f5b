// The forward sweep of a triangular solve on sliced storage. In d a slice of 8 rows lives in one
// vector and its in-slice part, kept as lane masks, is resolved with lane broadcasts under the mask
// words. In s, c and z a slice has any height and is worked through in groups of one vector's
// lanes: the steps are taken off the whole group, then each row in turn takes off the sum of its
// compressed in-slice row, which reads the rows solved before it back through x, and is finished.
// d finishes a row with one fused step on a rounded product; the others subtract, then multiply.
#pragma once

#include <algorithm>
#include <cstdint>

#include "sparse/sliced/steps.h"
#include "support/row_dot.h"

namespace qel::sparse {

/// Whether the in-slice part of T is kept as lane masks (else as compressed rows).
template <class T>
inline constexpr bool lane_masked = std::is_same_v<T, double>;

enum class sliced_diagonal { inverse, unit, inverse_after_pending };

/// What one member reads and writes.
struct sliced_forward_member {
  sliced_diagonal diagonal;
  bool reduces;     // stores t in reduced_rhs
  bool restricted;  // full slices of gap 1, one coefficient vector each, only forward steps
};

/// in_form belongs to the lane masks, in_row_ptr and in_cols to the compressed rows.
template <class T, class I>
struct sliced_forward_args {
  I slice_height, slice_count, tail_rows;
  const I *off_cols, *off_step_ptr, *fwd_step_count, *lane_masks, *in_form, *in_row_ptr, *in_cols;
  const T *off_vals, *in_vals, *rhs, *x;
  T *x_out, *reduced_rhs, *pending;
  const T* inv_diag;
};

namespace sliced_detail {

using dvec = simd::vec<double>;
using dmask = simd::mask<double>;

/// Where a sweep over the slices starts: the rows of the tail slice (0 without one, as in the
/// restricted forms), the count and height of the slices, and the off-slice steps and in-slice
/// coefficients of the first slice.
template <class T, class I>
struct sweep_start {
  index tail, count, height;
  const I* cols;
  const T* vals;
  const T* coefficients;
};

template <bool Restricted, class T, class I, class Args>
sweep_start<T, I> start_of_sweep(const Args& a) {
  return {.tail = Restricted || index{a.tail_rows} <= 0 ? 0 : index{a.tail_rows},
          .count = index{a.slice_count},
          .height = lane_masked<T> ? 8 : index{a.slice_height},
          .cols = a.off_cols,
          .vals = a.off_vals,
          .coefficients = a.in_vals};
}

/// The in-slice coefficients of a slice of lane masks in `form`: none for 0, a vector for a gap,
/// eight vectors for a full slice.
constexpr index coefficients_of_form(index form) { return form == 0 ? 0 : form > 0 ? 8 : 64; }

/// A compressed in-slice row sums in two accumulators taken in turn, with a masked rest in the
/// first; the grouping is free.
inline constexpr dot_order in_slice_order{
    .sum = {.block = 2, .accumulators = 2, .rest = sum_rest::into_first}};

/// The sum of row r's in-slice products value times x[column], if it has any.
template <class T, class I>
QEL_INLINE bool in_slice_sum(const I* in_row_ptr, const I* in_cols, const T* in_vals, const T* x,
                             index r, T& sum) {
  const index begin = in_row_ptr[r], end = in_row_ptr[r + 1];
  if (end <= begin) return false;
  sum = row_dot<in_slice_order>(sparse_row<T, I>{in_vals + begin, in_cols + begin, end - begin}, x);
  return true;
}

/// The lanes that a group of `count` rows takes: all of them for a whole vector.
template <class T, class Body>
QEL_INLINE void for_group(index count, Body body) {
  if (count >= simd::vec<T>::lanes)
    body(simd::whole{});
  else
    body(simd::first<T>(count));
}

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
QEL_INLINE void solve_slice(const sliced_forward_args<double, I>& a, index row, index steps,
                            index form, index rows, Live live_lanes, const I* cols,
                            const double* vals, const I* words, const double* coefficients) {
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
  t = apply_steps<step_sign::subtract>(t, vals, cols, steps, 8, a.x, live_lanes);
  dvec y{};
  if (form == 0) {
    y = solutions<M>(t, d, q);
  } else {
    const index gap = form > 0 ? form : 1;
    y = simd::select(simd::up_to<double>(gap) & live, solutions<M>(t, d, q), y);
    for (index i = 0; gap + i < rows; ++i) {
      const dmask m = mask_word(words, i, live);
      const dvec w = simd::load(form > 0 ? coefficients : coefficients + 8 * i, m);
      t = simd::fnma_where(m, w, lane_of(y, i), t);
      y = simd::select(dmask::of(1u << (gap + i)), solutions<M>(t, d, q), y);
    }
  }
  simd::store(a.x_out + row, y, live_lanes);
  if constexpr (M.reduces) simd::store(a.reduced_rhs + row, t, live_lanes);
}

/// One slice of `rows` rows in compressed rows, whose steps are `height` lanes apart.
template <sliced_forward_member M, class T, class I>
QEL_INLINE void solve_rows(const sliced_forward_args<T, I>& a, index row, index steps, index rows,
                           index height, const I* cols, const T* vals) {
  using V = simd::vec<T>;
  constexpr index width = V::lanes;
  for (index g = 0; g < rows; g += width) {
    alignas(simd::vector_bytes) T t[width];
    for_group<T>(rows - g, [&](auto live) QEL_LAMBDA {
      const V sums = simd::load(a.rhs + row + g, live);
      simd::store(
          t, apply_steps<step_sign::subtract>(sums, vals + g, cols + g, steps, height, a.x, live));
    });
    for (index r = 0, i = row + g; r < std::min(width, rows - g); ++r, ++i) {
      T in_sum;
      if (in_slice_sum(a.in_row_ptr, a.in_cols, a.in_vals, a.x, i, in_sum)) t[r] = t[r] - in_sum;
      if constexpr (M.reduces) a.reduced_rhs[i] = t[r];
      if constexpr (M.diagonal == sliced_diagonal::unit) {
        a.x_out[i] = t[r];
      } else if constexpr (M.diagonal == sliced_diagonal::inverse) {
        a.x_out[i] = mul(a.inv_diag[i], t[r]);
      } else {
        const T u = t[r] - a.pending[i];
        a.pending[i] = T{};
        a.x_out[i] = mul(a.inv_diag[i], u);
      }
    }
  }
}

}  // namespace sliced_detail

template <sliced_forward_member M, class T, class I>
void sliced_forward(const sliced_forward_args<T, I>& a) {
  using namespace sliced_detail;
  // A range ends with the tail slice.
  auto [tail, count, height, cols, vals, coefficients] = start_of_sweep<M.restricted, T, I>(a);
  for (index k = 0; k < count; ++k) {
    const bool last = tail > 0 && k == count - 1;
    const index steps = index{a.fwd_step_count[k]}, row = height * k;
    if constexpr (lane_masked<T>) {
      const index form = M.restricted ? 1 : index{a.in_form[k]};
      const I* words = a.lane_masks + 8 * k;
      if (last)
        solve_slice<M>(a, row, steps, form, tail, simd::first<double>(tail), cols, vals, words,
                       coefficients);
      else
        solve_slice<M>(a, row, steps, form, 8, simd::whole{}, cols, vals, words, coefficients);
      coefficients += coefficients_of_form(form);
    } else {
      solve_rows<M>(a, row, steps, last ? tail : height, height, cols, vals);
    }
    if (last) return;
    // The steps past the forward ones are skipped unread.
    const index owned =
        M.restricted ? steps : index{a.off_step_ptr[k + 1]} - index{a.off_step_ptr[k]};
    cols += height * owned;
    vals += height * owned;
  }
}

}  // namespace qel::sparse
