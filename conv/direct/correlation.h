// What the direct kernels compute: z[k] = sum of a[j] b[j + lag(k)], over the j at which both
// exist. They form four neighbouring outputs together, so that one load of a serves all four.
#pragma once

#include "conv/roads.h"

namespace qel::conv {

inline constexpr int group_size = 4;

/// One dimension of a correlation. Every output has at least one term.
struct axis {
  index a_size, b_size, first_lag, decimation;

  index lag(index k) const { return first_lag + k * decimation; }
  /// The j of output k. Neither end rises with k.
  range terms(index k) const { return common(k, k); }
  /// The j that all outputs from `first` to `last` have, if any.
  range common(index first, index last) const {
    return {std::max<index>(0, -lag(first)), std::min(a_size, b_size - lag(last))};
  }
  /// The j of output k before and after `middle`.
  range head(index k, range middle) const { return {terms(k).begin, middle.begin}; }
  range tail(index k, range middle) const { return {middle.end, terms(k).end}; }
};

template <class T>
struct correlation {
  box<const T> a, b;
  box<T> z;
  std::array<axis, conv_max_rank> axes;
};

/// One dimension. The job that the correlation stands for decides the order of some sums.
template <class T, class A>
void correlate_line(const correlation<T>& work, job kind);

/// Two dimensions or more.
template <class T, class A>
void correlate_box(const correlation<T>& work);

}  // namespace qel::conv
