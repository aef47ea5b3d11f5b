// The four-step route, for complex lengths N = N1 N2 that the engine does not take in one piece:
//   X[k + N1 l] = sum over q of w2^(ql) w^(kq) (sum over j of w1^(jk) x[q + N2 j]),
// where w, w1 and w2 are the roots of unity of N, N1 and N2. Since 4kq = (q + k)^2 - (q - k)^2, the
// N twiddles w^(kq) are products of two entries of a chirp table of N1 + N2.
#pragma once

#include "dft/compute/batch_pass.h"
#include "prim/kernels/direction.h"

namespace qel::dft {

using prim::kernels::direction;

/// A divisor of n, near its square root and not above it; 1 for a prime.
index balanced_factor(index n);

template <class R>
struct four_step {
  /// Gives the node a complete record, or none.
  static dft_status set_up(dft_descriptor& node);

  /// Transforms and twiddles a range of columns. They start at `in`, and go to
  /// `out` in the layout of the record's mode; transposed ones stay where they are.
  static dft_status columns(const dft_descriptor& node, const dft_4step_record& record,
                            direction way, bound_pass pass, lattice<R> in, R* out, range columns);

  /// Transforms and scales `count` vectors, which it may destroy.
  static dft_status rows(bound_pass pass, R factor, index count, vectors<R> in, lattice<R> out);

  static dft_status transform(const dft_descriptor& node, direction way, R* in, R* out);

  template <direction Way>
  static dft_status pass(const void* in, void* out, const dft_descriptor* node, void*) {
    return transform(*node, Way, static_cast<R*>(const_cast<void*>(in)), static_cast<R*>(out));
  }
};

}  // namespace qel::dft
