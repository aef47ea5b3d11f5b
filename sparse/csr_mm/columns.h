// One thread's share of C := alpha A B + beta C, A in CSR and B, C dense by columns.
//
// The columns go in passes of four, then one pass of the rest; each pass sweeps the rows in order.
// A slice whose rows hold more than 8.0 entries on average sums each row in eight lane sums, lane l
// taking the entries l, l + 8, ...; otherwise each element is one left-to-right chain. Both end
// with C := beta C + alpha sum, alpha sum rounded first. A beta of zero never reads C.
//
// Real sums fuse every step; complex ones round each product, B(r, j) v, and then add it, except
// in the full groups of the lane sums, which form v B(r, j). The products with beta lead by C.
#pragma once

#include <algorithm>
#include <array>

#include "simd/gather.h"
#include "support/blocks.h"
#include "support/range.h"

namespace qel::sparse {

/// Where the members differ: how the products of a sum and of the lane sums' last partial group
/// are rounded, how the eight lanes are folded, and which factor leads alpha sum.
template <class T>
struct column_policy;

template <>
struct column_policy<float> {
  static constexpr rounding steps = rounding::fused, rest = rounding::separate;
  static constexpr lead alpha_lead = lead::first;
  static float fold(const float* a) {
    const float s0 = a[0] + a[4], s1 = a[1] + a[5], s2 = a[2] + a[6], s3 = a[3] + a[7];
    return ((s0 + s2) + (s1 + s3)) + 0.0f;
  }
};

template <>
struct column_policy<double> {
  static constexpr rounding steps = rounding::fused, rest = rounding::fused;
  static constexpr lead alpha_lead = lead::first;
  static double fold(const double* a) {
    const double u0 = a[0] + a[4], u1 = a[1] + a[5], u2 = a[2] + a[6], u3 = a[3] + a[7];
    return 0.0 + ((u1 + u2) + (u0 + u3));
  }
};

template <class R>
struct complex_column_policy {
  static constexpr rounding steps = rounding::separate, rest = rounding::separate;
  static complex<R> fold(const complex<R>* a) {
    const complex<R> u0 = a[0] + a[4], u1 = a[1] + a[5], u2 = a[2] + a[6], u3 = a[3] + a[7];
    return ((u0 + u2) + (u1 + u3)) + complex<R>{};
  }
};

/// c rounds sum alpha, z alpha sum.
template <>
struct column_policy<cfloat> : complex_column_policy<float> {
  static constexpr lead alpha_lead = lead::second;
};
template <>
struct column_policy<cdouble> : complex_column_policy<double> {
  static constexpr lead alpha_lead = lead::first;
};

constexpr double long_row_average = 8.0;

/// The eight lane sums of one row and column: one vector, or two of four complex doubles.
template <class T>
struct lane_group {
  using V = simd::vec<T>;
  static constexpr int per_vector = std::min(8, V::lanes), vectors = 8 / per_vector;
};

/// One pass of `Width` columns over the rows, its sums held in registers.
template <int Width, class T, class I>
QEL_INLINE void csr_columns_pass(range rows, bool long_rows, T alpha, const T* values,
                                 const I* column_index, const I* row_begin, const I* row_end,
                                 const T* bj, index ldb, T* cj, index ldc, T beta, index base) {
  using policy = column_policy<T>;
  using group = lane_group<T>;
  using V = simd::vec<T>;
  const bool reads_c = !(beta == T{});
  for (index i = rows.begin; i < rows.end; ++i) {
    const index first = index{row_begin[i]} - base, end = index{row_end[i]} - base;
    std::array<T, Width> sums{};
    if (!long_rows) {
      for (index p = first; p < end; ++p) {
        const T v = values[p];
        const T* bp = bj + index{column_index[p]};
        QEL_UNROLL for (int m = 0; m < Width; ++m) sums[m] =
            add_term<policy::steps, lead::second>(v, bp[m * ldb], sums[m]);
      }
    } else {
      // The upper half of a single-precision vector stays idle.
      std::array<std::array<V, group::vectors>, Width> lanes{};
      index p0 = first;
      // A full group leads its products by the entry, the last partial one by B.
      for (; p0 + 8 <= end; p0 += 8) {
        const I* q = column_index + p0;
        QEL_UNROLL for (int h = 0; h < group::vectors; ++h) {
          const index offset = h * group::per_vector;
          const auto mh = simd::up_to<T>(group::per_vector);
          const auto v = simd::load(values + p0 + offset, mh);
          QEL_UNROLL for (int m = 0; m < Width; ++m) {
            const T* bm = bj + m * ldb;
            const auto x = simd::assemble_loads<T>(
                [&](int l) QEL_LAMBDA { return l < group::per_vector ? bm[q[offset + l]] : T{}; });
            lanes[m][h] = add_term<policy::steps, lead::first>(v, x, lanes[m][h]);
          }
        }
      }
      if (p0 < end) {
        const index active = end - p0;
        const I* q = column_index + p0;
        for (int h = 0; h < group::vectors; ++h) {
          const index offset = h * group::per_vector;
          const auto mh = simd::up_to<T>(std::min<index>(group::per_vector, active - offset));
          if (!simd::any(mh)) break;
          const auto v = simd::load(values + p0 + offset, mh);
          QEL_UNROLL for (int m = 0; m < Width; ++m) {
            const auto x = simd::gather(bj + m * ldb, q + offset, mh);
            V& sum = lanes[m][h];
            sum = simd::select(mh, add_term<policy::rest, lead::second>(v, x, sum), sum);
          }
        }
      }
      QEL_UNROLL for (int m = 0; m < Width; ++m) {
        alignas(simd::vector_bytes) T lane[group::vectors * V::lanes];
        for (int h = 0; h < group::vectors; ++h)
          simd::store(lane + h * group::per_vector, lanes[m][h]);
        sums[m] = policy::fold(lane);
      }
    }
    QEL_UNROLL for (int m = 0; m < Width; ++m) {
      T& out = cj[i + m * ldc];
      const T scaled = mul_led<policy::alpha_lead>(alpha, sums[m]);
      out = reads_c ? add_product_led<lead::second>(beta, out, scaled) : scaled;
    }
  }
}

template <class T, class I>
void csr_times_columns(range rows, index columns, T alpha, const T* values, const I* column_index,
                       const I* row_begin, const I* row_end, const T* b, index ldb, T* c, index ldc,
                       T beta, index base) {
  if (rows.empty() || columns < 1) return;
  const double entries = double(I(row_end[rows.end - 1] - row_begin[rows.begin]));
  const bool long_rows = entries / double(I(rows.end - rows.begin)) > long_row_average;
  for (index j0 = 0; j0 < columns; j0 += 4) {
    const auto pass = [&]<int Width>() {
      csr_columns_pass<Width>(rows, long_rows, alpha, values, column_index, row_begin, row_end,
                              b + j0 * ldb, ldb, c + j0 * ldc, ldc, beta, base);
    };
    switch (std::min<index>(4, columns - j0)) {
      case 4: pass.template operator()<4>(); break;
      case 3: pass.template operator()<3>(); break;
      case 2: pass.template operator()<2>(); break;
      default: pass.template operator()<1>(); break;
    }
  }
}

}  // namespace qel::sparse
