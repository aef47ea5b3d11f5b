// Sums of many products in the lanes of vectors, and the folds of the lanes into one value, that
// the vector products and the sweeps share.
#pragma once

#include <utility>

#include "arith/complex.h"

namespace qel::spblas {

/// The sum of the lanes: pairs at half the width apart first, then the trees of each width.
template <class T>
QEL_INLINE T fold_lanes(const T* lane, int lanes) {
  if (lanes == 1) return lane[0];
  if (lanes == 4) return (lane[0] + lane[2]) + (lane[1] + lane[3]);
  if (lanes == 8 && is_complex<T>)
    return ((lane[0] + lane[4]) + (lane[2] + lane[6])) +
           ((lane[1] + lane[5]) + (lane[3] + lane[7]));
  if (lanes == 8) {
    T w[4];
    for (int l = 0; l < 4; ++l) w[l] = lane[l + 4] + lane[l];
    return (w[2] + w[1]) + (w[3] + w[0]);
  }
  T q[8];
  for (int l = 0; l < 8; ++l) q[l] = lane[l + 8] + lane[l];
  return ((q[7] + q[1]) + (q[5] + q[3])) + ((q[6] + q[0]) + (q[4] + q[2]));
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
QEL_INLINE std::pair<T, T> lane_dot_with_tail(index n, P p, Q q) {
  constexpr int W = 64 / sizeof(T);
  T first[W] = {}, second[W] = {}, tail{};
  const index whole = n - n % (2 * W);
  for (index s = 0; s < whole; s += 2 * W)
    for (int l = 0; l < W; ++l) {
      first[l] = add_product(p(s + l), q(s + l), first[l]);
      second[l] = add_product(p(s + W + l), q(s + W + l), second[l]);
    }
  for (index s = whole; s < n; ++s) tail = add_product(p(s), q(s), tail);
  for (int l = 0; l < W; ++l) first[l] = first[l] + second[l];
  return {fold_lanes(first, W), tail};
}

}  // namespace qel::spblas
