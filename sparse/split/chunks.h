// Products with a matrix in split storage over one range of chunks: the rows of a chunk lie
// side by side in each step of a triangular part, and a range is a run of chunks whose rows follow
// one another, the last of them perhaps partial.
//
// Row r of the range becomes
//   y[r] = [y[r] +] the first part's steps + the second part's [+ x_rows[r] diag[r]]
// as one chain in that order, each step in storage order. The dot product adds y[r] x_rows[r] (the
// real part alone for complex data) in lane sums whose order of addition each type fixes:
//
//   type  lanes of a chunk (G = whole groups of two vectors)      rest             chunk value
//   d     the 8 rows go to 8 lane sums kept over the whole range  -                -
//   s     pairs of 16 rows into P and Q; P + Q before the rest     16 rows into P   (P + Q) folded
//         of a full chunk, after the rest of a partial one
//   c     pairs of 8 rows into P and Q; P + Q after the rest      8 rows into P    (P + Q) folded
//   z     pairs of 4 rows into P and Q                            one row at a time into the total
//
// and the range's total adds each chunk value in turn. In the pairs of complex rows the value
// leads its product with x; in the rest x leads.
#pragma once

#include <array>

#include "sparse/sliced/steps.h"
#include "support/lane_sum.h"

namespace qel::sparse {

/// One triangular part from the range's first chunk: chunk k owns chunk_ptr[k+1] - chunk_ptr[k]
/// steps, and the steps of all chunks follow one another.
template <class T, class I>
struct chunk_part {
  const I* col;
  const T* val;
  const I* chunk_ptr;
};

template <class T, class I>
struct chunk_range {
  index height, count, tail;
  std::array<chunk_part<T, I>, 2> parts;
  const T* x;
  T* y;
  const T* x_rows;
  const T* diag;
};

/// What one member computes.
struct range_member {
  int parts;      ///< 1 or 2.
  bool adds;      ///< Starts from y instead of zero.
  bool row_term;  ///< Adds x_rows diag last.
  bool dot;
};

enum class rest_dot { lanes_of_range, merged_after, merged_before_if_full, one_by_one };

template <class T>
struct split_policy {
  static constexpr bool pairs = !std::is_same_v<T, double>;
  static constexpr bool whole_steps = std::is_same_v<T, double>;  ///< Filler lanes are read too.
  static constexpr rest_dot dot = std::is_same_v<T, double>  ? rest_dot::lanes_of_range
                                  : std::is_same_v<T, float> ? rest_dot::merged_before_if_full
                                  : is_single<T>             ? rest_dot::merged_after
                                                             : rest_dot::one_by_one;
};

namespace split_detail {

template <class T>
using vec = simd::vec<T>;

template <class T>
QEL_INLINE vec<T> keep(simd::whole, vec<T> yes, vec<T>) {
  return yes;
}
template <class T>
QEL_INLINE vec<T> keep(simd::mask<T> m, vec<T> yes, vec<T> no) {
  return simd::select(m, yes, no);
}

/// sum + y x_rows, the real part counting for complex data.
template <class T>
QEL_INLINE vec<T> dot_term(vec<T> sum, vec<T> y, vec<T> xr) {
  if constexpr (is_complex<T>)
    return sum + mul(y, xr);
  else
    return fma(y, xr, sum);
}

/// The rows of one group of lanes, `offset` rows into the chunk, stored in y. Returns the new
/// rows and, in `xr`, x_rows there.
template <range_member M, lead Lead, class T, class I, class Rows>
QEL_INLINE vec<T> group(const chunk_range<T, I>& a, const std::array<const I*, 2>& cols,
                        const std::array<const T*, 2>& vals, const std::array<index, 2>& steps,
                        index row, index offset, Rows rows, vec<T>& xr) {
  vec<T> acc{};
  if constexpr (M.adds) acc = simd::load(a.y + row + offset, rows);
  QEL_UNROLL for (int p = 0; p < M.parts; ++p) {
    // A part without steps here may come without arrays at all: its pointers stay untouched.
    if (steps[p] == 0) continue;
    if constexpr (split_policy<T>::whole_steps)
      acc = apply_steps<step_sign::add, Lead>(acc, vals[p] + offset, cols[p] + offset, steps[p],
                                              a.height, a.x);
    else
      acc = apply_steps<step_sign::add, Lead>(acc, vals[p] + offset, cols[p] + offset, steps[p],
                                              a.height, a.x, rows);
  }
  if constexpr (M.row_term) {
    xr = simd::load(a.x_rows + row + offset, rows);
    acc = add_product(xr, simd::load(a.diag + row + offset, rows), acc);
  }
  simd::store(a.y + row + offset, acc, rows);
  return acc;
}

}  // namespace split_detail

/// The range's rows of y, and the range's dot product added to *result.
template <range_member M, class T, class I>
void range_product(const chunk_range<T, I>& a, real_t<T>* result = nullptr) {
  using namespace split_detail;
  using policy = split_policy<T>;
  constexpr index lanes = vec<T>::lanes;
  const index h = a.height;
  const index tail = a.tail > 0 ? a.tail : 0;
  std::array<const I*, 2> cols{};
  std::array<const T*, 2> vals{};
  for (int p = 0; p < M.parts; ++p) {
    cols[p] = a.parts[p].col;
    vals[p] = a.parts[p].val;
  }
  vec<T> range_lanes{};
  real_t<T> total = 0;
  for (index k = 0, row = 0; k < a.count; ++k, row += h) {
    const bool partial = tail > 0 && k == a.count - 1;
    const index rows = partial ? tail : h;
    std::array<index, 2> steps{};
    for (int p = 0; p < M.parts; ++p)
      steps[p] = std::max<index>(0, index{a.parts[p].chunk_ptr[k + 1]} - a.parts[p].chunk_ptr[k]);
    vec<T> first{}, second{}, xr{}, xr2{};
    index g = 0;
    if constexpr (policy::pairs) {
      for (; g + 2 * lanes <= rows; g += 2 * lanes) {
        const vec<T> y0 = group<M, lead::first>(a, cols, vals, steps, row, g, simd::whole{}, xr);
        const vec<T> y1 =
            group<M, lead::first>(a, cols, vals, steps, row, g + lanes, simd::whole{}, xr2);
        if constexpr (M.dot) {
          first = dot_term(first, y0, xr);
          second = dot_term(second, y1, xr2);
        }
      }
    }
    bool merged = false;
    if constexpr (M.dot && policy::dot == rest_dot::merged_before_if_full) {
      if (!partial) {
        first = first + second;
        merged = true;
      }
    }
    const auto rest = [&](auto live) QEL_LAMBDA {
      const vec<T> y = group<M, lead::second>(a, cols, vals, steps, row, g, live, xr);
      if constexpr (M.dot) {
        if constexpr (policy::dot == rest_dot::lanes_of_range) {
          range_lanes = keep(live, dot_term(range_lanes, y, xr), range_lanes);
        } else if constexpr (policy::dot == rest_dot::one_by_one) {
          const vec<T> terms = mul(y, xr);
          for (index i = 0; i < std::min(lanes, rows - g); ++i) total = total + terms[int(i)].re;
        } else {
          first = keep(live, dot_term(first, y, xr), first);
        }
      }
    };
    for (; g < rows; g += lanes) {
      if (rows - g >= lanes)
        rest(simd::whole{});
      else
        rest(simd::first<T>(rows - g));
    }
    if constexpr (M.dot && policy::dot != rest_dot::lanes_of_range)
      total = real_part(fold_row(merged ? first : first + second)) + total;
    for (int p = 0; p < M.parts; ++p) {
      if (steps[p] == 0) continue;
      cols[p] += steps[p] * h;
      vals[p] += steps[p] * h;
    }
  }
  if constexpr (M.dot) {
    if constexpr (policy::dot == rest_dot::lanes_of_range) total = fold_row(range_lanes);
    *result = total + *result;
  }
}

}  // namespace qel::sparse
