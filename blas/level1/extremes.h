// The position of the first element of largest or smallest magnitude.
//
// The elements after the first are searched in phases. In a phase each lane keeps its own extreme
// and the block where it met it, and the lanes are merged at the end. What a NaN does follows from
// the comparisons, whose form is therefore fixed.
#pragma once

#include "blas/level1/vectors.h"

namespace qel::blas {

enum class extreme { largest, smallest };

template <extreme Wanted, class T>
class extreme_search {
  using R = real_t<T>;
  using block_number = std::make_signed_t<typename vec<R>::word>;
  static constexpr bool largest = Wanted == extreme::largest;

 public:
  explicit extreme_search(strided<const T> x) : x_(x), best_(magnitude(x[0])) {}

  /// Counted from 0.
  index position() const { return position_; }

  /// A NaN is taken, and then gives way to any element.
  void scalar_step(index i) {
    const R size = magnitude(x_[i]);
    if (!(largest ? best_ >= size : size >= best_)) best_ = size, position_ = i;
  }

  /// Searches `run` in blocks of `width` elements: whole vectors, unless they are `Masked`. A NaN
  /// never becomes a lane's extreme, but in the search for the largest its place is noted.
  template <bool Masked>
  void lane_phase(range run, index width) {
    constexpr block_number none = -1;
    vec<R> extremes(best_);
    vec<block_number> found(none), block{};
    for (index i = run.begin; i < run.end; i += width, block += vec<block_number>(1)) {
      const auto present = simd::first<R>(min(width, run.end - i));
      const vec<R> sizes = Masked ? select(present, load_magnitudes(x_.from(i), present), extremes)
                                  : load_magnitudes(x_.from(i), whole{});
      found = select(largest ? !(sizes <= extremes) : sizes < extremes, block, found);
      extremes = better(sizes, extremes);
    }

    best_ = fold_halves(extremes, better);
    const auto winners = (extremes == vec<R>(best_)) & (found != vec<block_number>(none));
    if (!any(winners)) return;
    position_ = run.end;
    simd::for_each_lane<R>(winners, [&](int lane) {
      position_ = min(position_, run.begin + found[lane] * width + lane);
    });
  }

 private:
  static vec<R> better(vec<R> a, vec<R> b) { return largest ? max(a, b) : min(a, b); }

  strided<const T> x_;
  R best_;
  index position_ = 0;
};

/// Counted from 1; 0 for an empty vector or an increment that is not positive.
template <extreme Wanted, class T>
index position_of_extreme(index n, strided<const T> x) {
  if (n <= 0 || x.step <= 0) return 0;
  if (n == 1) return 1;
  constexpr index lanes = lanes_of<real_t<T>>, strided_rest_width = 8;
  constexpr index longest_phase = lanes << 30;  // Block numbers may have only 32 bits.
  const index vector_end = 1 + round_down(n - 1, lanes);

  extreme_search<Wanted, T> search(x);
  for (index i = 1; i < vector_end; i += longest_phase)
    search.template lane_phase<false>({i, min(vector_end, i + longest_phase)}, lanes);
  if constexpr (std::is_same_v<T, cdouble>)
    for (index i = vector_end; i < n; ++i) search.scalar_step(i);
  else
    search.template lane_phase<true>({vector_end, n}, x.contiguous() ? lanes : strided_rest_width);
  return search.position() + 1;
}

}  // namespace qel::blas
