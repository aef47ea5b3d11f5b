// The product of a matrix in ELLPACK sparse blocks with a vector. Each row of a slice has a lane of
// its own, so a row's sum is one chain in storage order, whatever the height.
#pragma once

#include "sparse/mv/operands.h"
#include "support/row_dot.h"

namespace qel::sparse {

template <class T, class I>
struct esb_view {
  index height, rows, slices;
  const T* values;
  const I* columns;
  const I* begins;
  const I* ends;
  index base;
};

template <class T, class I>
esb_view<T, I> esb_matrix(index height, index rows, index slices, const T* values, const I* columns,
                          const I* begins, const I* ends, index base) {
  return {height, rows, slices, values, columns, begins, ends, base};
}

/// Works through the slices. `Height` is their height, or 0 if that is known only at run time.
template <int Height, class T, class I>
class esb_kernel {
 public:
  esb_kernel(const esb_view<T, I>& a, const mv_operands<T>& v) : a_(a), v_(v) {}

  QEL_INLINE void run(range slices) {
    const bool has_last = slices.end == a_.slices && a_.slices > 0;
    for (index s = slices.begin; s < slices.end - has_last; ++s) slice(s, height());
    if (has_last) {
      const index rows_left = a_.rows - (a_.slices - 1) * height();
      if (rows_left > height()) return;
      slice(a_.slices - 1, rows_left);
    }
    if (v_.dot) *v_.dot = dot_in_lanes ? real_part(fold_row(lane_dot_)) : dot_;
  }

 private:
  using V = simd::vec<T>;
  /// Whether each row of a slice has its own share of the dot. Otherwise it runs in row order.
  static constexpr bool dot_in_lanes = std::is_same_v<T, double> && sizeof(I) == 4 && Height != 0;

  index height() const { return Height != 0 ? Height : a_.height; }

  QEL_INLINE void slice(index s, index rows) {
    index r = 0;
    for (; r + V::lanes <= rows; r += V::lanes) strip(s, r, simd::whole{});
    if (r < rows) strip(s, r, rows - r);
  }

  /// `count` rows of slice s, from its row r on.
  template <class Count>
  QEL_INLINE void strip(index s, index r, Count count) {
    V sums{};
    for (index k = a_.begins[s] - a_.base, end = a_.ends[s] - a_.base; k < end; k += height()) {
      const sparse_row<T, I> step{a_.values + k + r, a_.columns + k + r, lanes_in<T>(count)};
      if (step.size < V::lanes) prefetch_beyond(step.values, step.columns);
      sums = add_lane_products<dot_order{}>(step, count, v_.x, every_column{}, sums);
    }

    const index row = s * height() + r;
    const auto lanes = mask_of<T>(count);
    const V alpha = simd::broadcast(v_.alpha), beta = simd::broadcast(v_.beta);
    const V y = v_.beta == T{} ? mul(alpha, sums)
                               : add_product(alpha, sums, mul(beta, simd::load(v_.y + row, lanes)));
    simd::store(v_.y + row, y, lanes);

    if (!v_.dot) return;
    if constexpr (dot_in_lanes)
      lane_dot_ = simd::fma_where(lanes, simd::load(v_.x + row, lanes), y, lane_dot_);
    else
      for (index i = row; i < row + lanes_in<T>(count); ++i) dot_ += v_.dot_term(i);
  }

  const esb_view<T, I> a_;
  const mv_operands<T> v_;
  V lane_dot_{};
  real_t<T> dot_ = 0;
};

template <class T, class I>
void esb_product(range slices, const esb_view<T, I>& a, const mv_operands<T>& v) {
  if (a.height == 8) return esb_kernel<8, T, I>(a, v).run(slices);
  if (a.height == 4) return esb_kernel<4, T, I>(a, v).run(slices);
  esb_kernel<0, T, I>(a, v).run(slices);
}

}  // namespace qel::sparse
