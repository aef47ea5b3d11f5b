// Sums of many products in the lanes of vectors, and the folds of the lanes into one value, that
// the vector products and the sweeps share.
#pragma once

#include <utility>

#include "arith/fold.h"

namespace qel::spblas {

/// The sum of the first `lanes` (1, 4, 8 or 16) values by the tree of a vector with as many lanes
/// (`fold_row`).
template <class T>
QEL_INLINE T fold_lanes(const T* lane, int lanes) {
  if (lanes == 1) return lane[0];
  if (lanes == 4) return fold_row<4>(lane);
  if (lanes == 8) return fold_row<8>(lane);
  return fold_row<16>(lane);
}

/// The sum of the n terms p(t) q(t) as two vectors of lanes take them: steps of two vectors, then
/// the rest into the first vector, a vector at a time; the two added lane by lane and folded.
template <class T, class P, class Q>
QEL_INLINE T lane_dot(index n, P p, Q q) {
  constexpr int W = 64 / sizeof(T);
  T first[W] = {}, second[W] = {};
  const index whole = n - n % (2 * W);
  for (index s = 0; s < whole; s += 2 * W)
    for (int l = 0; l < W; ++l) {
      first[l] = add_product(p(s + l), q(s + l), first[l]);
      second[l] = add_product(p(s + W + l), q(s + W + l), second[l]);
    }
  for (index s = whole; s < n; s += W)
    for (int l = 0; l < W && s + l < n; ++l) first[l] = add_product(p(s + l), q(s + l), first[l]);
  for (int l = 0; l < W; ++l) first[l] = first[l] + second[l];
  return fold_lanes(first, W);
}

/// The sum of n terms p(t) q(t) as vectors of complex lanes take them in double precision: steps of
/// two vectors folded, and the rest one at a time in a sum of its own, from zero.
template <class T, class P, class Q>
QEL_INLINE std::pair<T, T> lane_dot_with_rest(index n, P p, Q q) {
  constexpr int W = 64 / sizeof(T);
  T first[W] = {}, second[W] = {}, rest{};
  const index whole = n - n % (2 * W);
  for (index s = 0; s < whole; s += 2 * W)
    for (int l = 0; l < W; ++l) {
      first[l] = add_product(p(s + l), q(s + l), first[l]);
      second[l] = add_product(p(s + W + l), q(s + W + l), second[l]);
    }
  for (index s = whole; s < n; ++s) rest = add_product(p(s), q(s), rest);
  for (int l = 0; l < W; ++l) first[l] = first[l] + second[l];
  return {fold_lanes(first, W), rest};
}

}  // namespace qel::spblas
