// How the sparse products take in the old y. A beta of zero never reads it, and a beta of one is no
// special case.
#pragma once

#include <cstring>

#include "arith/lead.h"
#include "support/sweep.h"

namespace qel {

/// y := beta y over n elements. By default y leads the product.
template <lead Lead = lead::second, class T>
void scale_or_clear(index n, T beta, T* y) {
  if (n <= 0) return;
  if (beta == T{}) {
    std::memset(static_cast<void*>(y), 0, n * sizeof(T));
    return;
  }
  const auto factor = simd::broadcast(beta);
  sweep_aligned<2>(y, n, [=](index i, auto lanes) QEL_LAMBDA {
    simd::store(y + i, mul_led<Lead>(factor, simd::load(y + i, lanes)), lanes);
  });
}

/// y := beta y + alpha sum, with alpha sum rounded first. By default the scalars lead.
template <class T, lead Lead = lead::first>
class row_update {
 public:
  row_update(T alpha, T beta) : alpha_(alpha), beta_(beta), reads_y_(!(beta == T{})) {}

  QEL_INLINE void operator()(T& y, T sum) const {
    const T scaled = mul_led<Lead>(alpha_, sum);
    y = reads_y_ ? add_product_led<Lead>(beta_, y, scaled) : scaled;
  }

 private:
  T alpha_, beta_;
  bool reads_y_;
};

}  // namespace qel
