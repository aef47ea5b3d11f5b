// A transform of any length n as a cyclic convolution of a length m >= 2n - 1 that factors well:
//   X[j] = c[j] sum_k (x[k] c[k]) conj(c[j - k]),   with c[k] = exp(-pi i k^2 / n).
// The work area holds m values, and after them the work of the nested transforms.
#pragma once

#include "prim/access.h"

namespace qel::prim {

template <class R>
class chirp_plan {
 public:
  [[nodiscard]] status build(index n);
  index work_size() const;

  template <class Src, class Dst>
  void transform(direction way, Src src, Dst dst, complex<R>* work) const {
    for_each_group<R>(0, n_, [&](index k, auto live) QEL_LAMBDA {
      store_values(work + k, mul(load_values(advanced(src, k), live), chirp_at(k, live)), live);
    });
    convolve(work);
    set_value(dst, 0, mul(work[0], chirp_[0]));
    // The backward transform is the forward one with the outputs 1 to n - 1 reversed.
    for_each_group<R>(1, n_, [&](index k, auto live) QEL_LAMBDA {
      const auto result = mul(load_values(work + k, live), chirp_at(k, live));
      if (way == direction::forward)
        store_values(advanced(dst, k), result, live);
      else
        store_descending(dst, n_ - k, result, live);
    });
  }

  /// Odd n, to and from Perm order.
  void real_fwd(const R* src, R* dst, complex<R>* work) const;
  void real_bwd(const R* src, R* dst, complex<R>* work) const;

 private:
  QEL_INLINE interleaved<R> chirp_at(index k, auto live) const {
    return load_values(chirp_.data() + k, live);
  }

  /// Convolves the first n values of `work` with conj(c).
  void convolve(complex<R>* work) const;

  index n_ = 0, padded_ = 0;
  block<complex<R>> chirp_;
  block<complex<R>> spectrum_;  ///< Of conj(c), divided by m.
  owned<dft_spec<R>> nested_;
};

}  // namespace qel::prim
