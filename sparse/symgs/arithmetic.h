// The steps of the Gauss-Seidel kernels: acc + v x or acc - v x, for a stored value v. A step
// along a row sums into one value and lets x lead; a step across one updates the entry's column
// and lets the value lead. Complex products are never conjugated, and are added or subtracted
// apart from their rounding.
#pragma once

#include "arith/wide_quotient.h"
#include "support/blocks.h"

namespace qel::sparse {

/// What sets one step apart from the others.
struct step_form {
  lead leader;    ///< Of a complex product: x along a row, v across one.
  rounding real;  ///< Of a real step: one fused step, or the product rounded first.
  bool subtract = false;
};

/// acc + v x[j], fused for real data.
inline constexpr step_form along{lead::second, rounding::fused};
inline constexpr step_form less_along{lead::second, rounding::fused, true};
/// acc + v x[i], with the real product rounded first.
inline constexpr step_form across{lead::first, rounding::separate};
/// The same, fused for real data, as the product after the sweeps takes it.
inline constexpr step_form fused_across{lead::first, rounding::fused};
inline constexpr step_form less_across{lead::first, rounding::fused, true};

/// The scatter steps of the products before the sweeps round the product first, but in single
/// precision with 64-bit indices they are fused.
template <class T, class I>
inline constexpr step_form scatter_form = std::is_same_v<T, float> && sizeof(I) == 8 ? fused_across
                                                                                     : across;

/// acc + v x, or acc - v x, as `Form` says. A fused real step is fma(v, x, acc) or fma(-v, x, acc).
template <step_form Form, class T>
QEL_INLINE T step(T acc, T v, T x) {
  if constexpr (!is_complex<T> && Form.real == rounding::fused) {
    return fma(Form.subtract ? -v : v, x, acc);
  } else {
    const T product = mul_led<Form.leader>(v, x);
    return Form.subtract ? acc - product : acc + product;
  }
}

/// alpha x: in c alpha leads, in z x.
template <class T>
QEL_INLINE T scale_start(T alpha, T x) {
  return is_complex<T> && !is_single<T> ? mul(x, alpha) : mul(alpha, x);
}

}  // namespace qel::sparse
