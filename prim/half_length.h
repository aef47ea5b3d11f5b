// A real transform of length 2h through the complex one of z[n] = x[2n] + i x[2n + 1]. With
// w = exp(-pi i / h) and A[k] = (1 - i w^k) / 2, the two spectra are tied by
//   X[k] = A[k] Z[k] + (1 - A[k]) conj(Z[h - k]).
#pragma once

#include "prim/roots.h"

namespace qel::prim {

template <class R>
class half_length_tables {
 public:
  /// From the roots of order 2h. False if memory is refused.
  [[nodiscard]] bool build(const unit_roots& roots);

  /// Z becomes X, in Perm order.
  void post_process(complex<R>* data) const;

  /// X becomes 2 Z. `last` is X[h], the only value that Perm and CCS order place differently.
  void pre_process(const R* src, R last, complex<R>* dst) const;

 private:
  index half_ = 0;
  block<complex<R>> post_;  ///< A[k], from k = 1.
  block<complex<R>> pre_;   ///< i conj(w^k), from k = 1.
};

}  // namespace qel::prim
