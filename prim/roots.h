// The n-th roots of unity, from which an init takes all its tables.
#pragma once

#include "prim/memory.h"

namespace qel::prim {

/// Only the first eighth, quarter or half of the circle is evaluated, as n allows. The rest follows
/// by exact symmetry.
class unit_roots {
 public:
  explicit unit_roots(index n);

  /// False if memory was refused.
  explicit operator bool() const { return arc_ != nullptr; }
  index size() const { return n_; }

  /// exp(-2 pi i k / n), for 0 <= k < n.
  template <class R>
  complex<R> at(index k) const {
    const bool lower = 2 * k > n_;
    if (lower) k = n_ - k;
    const bool left = n_ % 2 == 0 && 4 * k > n_;
    if (left) k = n_ / 2 - k;
    const bool steep = n_ % 4 == 0 && 8 * k > n_;
    const cdouble known = arc_[(steep ? n_ / 4 - k : k) * step_];
    const double cosine = steep ? known.im : known.re, sine = steep ? known.re : known.im;
    return {R(left ? -cosine : cosine), R(lower ? sine : -sine)};
  }

 private:
  index n_, step_ = 1;
  block<cdouble> evaluated_;
  const cdouble* arc_ = nullptr;  ///< (cos, sin) of the angle k at k * step_.
};

}  // namespace qel::prim
