// A row's sum as the sparse kernels form it in vector lanes, written out apart from the library
// for the tests of their orders.
#pragma once

#include <vector>

#include "support/range.h"
#include "tests/support/data.h"

namespace qel::test {

/// Partial sums folded to one value: by halves down to eight floats or four of any other type,
/// then
///   float    ((p1 + p7) + (p3 + p5)) + ((p0 + p6) + (p2 + p4))
///   double   (p1 + p2) + (p0 + p3)
///   complex  (p0 + p2) + (p1 + p3)
/// The real folds take their last addition's operands the other way round from `fold_row`, which
/// forms (p0 + p3) + (p1 + p2): the same sums, but for which NaN passes on.
template <class T>
T model_fold(std::vector<T> p) {
  const auto halve = [&] {
    const std::size_t half = p.size() / 2;
    for (std::size_t j = 0; j < half; ++j) p[j] = p[j] + p[j + half];
    p.resize(half);
  };
  while (p.size() > (std::is_same_v<T, float> ? 8 : 4)) halve();
  if (is_complex<T>) return (p[0] + p[2]) + (p[1] + p[3]);
  if (!is_single<T>) return (p[1] + p[2]) + (p[0] + p[3]);
  return ((p[1] + p[7]) + (p[3] + p[5])) + ((p[0] + p[6]) + (p[2] + p[4]));
}

/// Where a row's terms go. Terms below the last multiple of `block` go in turn to `lanes` partial
/// sums, term k to partial k mod `lanes`; the others to partial k mod `rest_lanes`, or, if that is
/// 0, one at a time into a sum of its own that is added to the fold last, or that is the row's
/// sum if no block was whole. A `block` of 0 has no blocks. With `merge_first`, the accumulators of
/// `rest_lanes` partial sums each are added, A + B or (A + B) + (C + D), before the rest goes in.
/// The partial sums fold as `model_fold` does, or by halves down to one.
struct lane_model {
  index block, lanes, rest_lanes;
  bool merge_first = false, by_halves = false;
};

/// The sum of `start` and n terms, where `add(k, in_block, sum)` returns `sum` with term k added.
/// `start` begins the sum apart, or is added last if there is none.
template <class T, class Add>
T modelled_sum(lane_model model, index n, T start, Add add) {
  std::vector<T> partial(model.lanes);
  T rest = start;
  const index blocked = model.block > 0 ? round_down(n, model.block) : 0;
  index k = 0;
  for (; k < blocked; ++k) partial[k % model.lanes] = add(k, true, partial[k % model.lanes]);
  if (model.merge_first) {
    const index width = model.rest_lanes, accumulators = model.lanes / width;
    for (index j = 0; j < width; ++j) {
      const auto at = [&](index a) { return partial[a * width + j]; };
      partial[j] = accumulators == 2 ? at(0) + at(1) : (at(0) + at(1)) + (at(2) + at(3));
    }
    partial.resize(width);
  }
  for (; k < n; ++k) {
    T& sum = model.rest_lanes ? partial[k % model.rest_lanes] : rest;
    sum = add(k, false, sum);
  }
  if (model.rest_lanes == 0 && blocked == 0) return rest;
  if (!model.by_halves) return model_fold(partial) + rest;
  for (std::size_t half = partial.size() / 2; half >= 1; half /= 2)
    for (std::size_t j = 0; j < half; ++j) partial[j] = partial[j] + partial[j + half];
  return partial[0] + rest;
}

}  // namespace qel::test
