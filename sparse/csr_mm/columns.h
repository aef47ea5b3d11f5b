// One thread's share of C := alpha A B + beta C, A in CSR and B, C dense by columns.
//
// The columns go in passes of four, then one pass of the rest; each pass sweeps the rows in order.
// A slice whose rows hold more than 8.0 entries on average sums each row in eight lane sums, lane l
// taking the entries l, l + 8, ...; otherwise each element is one left-to-right chain of fused
// steps. Both end with C := fma(beta, C, alpha sum). A beta of zero never reads C.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

#include "simd/gather.h"
#include "support/range.h"

namespace qel::sparse {

/// Where the real members differ: the tail step of the lane sums, and how the lanes are folded.
template <class T>
struct lane_policy;

template <>
struct lane_policy<float> {
  static constexpr bool fused_tail = false;
  static float fold(const float* a) {
    const float s0 = a[0] + a[4], s1 = a[1] + a[5], s2 = a[2] + a[6], s3 = a[3] + a[7];
    return ((s0 + s2) + (s1 + s3)) + 0.0f;
  }
};

template <>
struct lane_policy<double> {
  static constexpr bool fused_tail = true;
  static double fold(const double* a) {
    const double u0 = a[0] + a[4], u1 = a[1] + a[5], u2 = a[2] + a[6], u3 = a[3] + a[7];
    return 0.0 + ((u1 + u2) + (u0 + u3));
  }
};

constexpr double long_row_average = 8.0;

template <class T, class I>
void csr_times_columns(range rows, index columns, T alpha, const T* values, const I* column_index,
                       const I* row_begin, const I* row_end, const T* b, index ldb, T* c, index ldc,
                       T beta, index base) {
  if (rows.empty() || columns < 1) return;
  const double entries = double(I(row_end[rows.end - 1] - row_begin[rows.begin]));
  const bool long_rows = entries / double(I(rows.end - rows.begin)) > long_row_average;
  const bool reads_c = !(beta == T{});
  for (index j0 = 0; j0 < columns; j0 += 4) {
    const int width = int(std::min<index>(4, columns - j0));
    const T* bj = b + j0 * ldb;
    for (index i = rows.begin; i < rows.end; ++i) {
      const index first = index{row_begin[i]} - base, end = index{row_end[i]} - base;
      std::array<T, 4> sums{};
      if (!long_rows) {
        for (index p = first; p < end; ++p)
          for (int m = 0; m < width; ++m)
            sums[m] = std::fma(values[p], bj[index{column_index[p]} + m * ldb], sums[m]);
      } else {
        // Eight lanes, the upper half of a single-precision vector left idle.
        std::array<simd::vec<T>, 4> lanes{};
        for (index p0 = first; p0 < end; p0 += 8) {
          const index active = std::min<index>(8, end - p0);
          const auto m8 = simd::first<T>(active);
          const auto v = simd::load(values + p0, m8);
          std::array<index, 8> q{};
          for (index l = 0; l < active; ++l) q[l] = index{column_index[p0 + l]};
          for (int m = 0; m < width; ++m) {
            const auto x = simd::gather(bj + m * ldb, q.data(), m8);
            const auto step =
                active == 8 || lane_policy<T>::fused_tail ? fma(v, x, lanes[m]) : lanes[m] + v * x;
            lanes[m] = simd::select(m8, step, lanes[m]);
          }
        }
        for (int m = 0; m < width; ++m) {
          alignas(simd::vector_bytes) T lane[simd::vec<T>::lanes];
          simd::store(lane, lanes[m]);
          sums[m] = lane_policy<T>::fold(lane);
        }
      }
      for (int m = 0; m < width; ++m) {
        T& out = c[i + (j0 + m) * ldc];
        const T scaled = alpha * sums[m];
        out = reads_c ? std::fma(beta, out, scaled) : scaled;
      }
    }
  }
}

}  // namespace qel::sparse
