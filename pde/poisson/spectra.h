// The eigenvalues of the second difference along a transformed direction, and the scalings of the
// right-hand side. Angles are the index times a step of the working precision, from pi/2 / n.
#pragma once

#include <cmath>

#include "pde/poisson/parameters.h"

namespace qel::pde {

/// The sine of an angle of the working precision, through the double routine.
template <class R>
R solver_sine(R angle) {
  return R(std::sin(double(angle)));
}

/// Which angle a uniform spectrum takes: k pi/(2n), (2k+1) pi/(4n) or k pi/n.
enum class spectrum_kind { dd_nn, dn_nd, pp };

inline spectrum_kind spectrum_of_pair(index pair) {
  if (pair == dn || pair == nd) return spectrum_kind::dn_nd;
  return pair == pp ? spectrum_kind::pp : spectrum_kind::dd_nn;
}

/// out[k] = (J sin(angle_k))^2 + I, k = 0..n, one fused form, with J = 2 h_other/h and
/// I = h_other (h_other q) + 2 shift. Returns zero_size, writing nothing, on a zero size or step.
template <class R>
index uniform_spectrum(spectrum_kind kind, index n, R h, R h_other, R q, R* out, R shift) {
  if ((kind != spectrum_kind::dn_nd && n == 0) || h == 0) return zero_size;
  const R quarter = R(1.5707963267948966) / R(n);  // pi/(2n)
  const R step = kind == spectrum_kind::dd_nn   ? quarter
                 : kind == spectrum_kind::dn_nd ? quarter * R(0.5)
                                                : quarter + quarter;
  const R j = R(2) * h_other / h, i = h_other * (h_other * q) + R(2) * shift;
  for (index k = 0; k <= n; ++k) {
    const R angle = kind == spectrum_kind::dn_nd ? R(2 * k + 1) * step : R(k) * step;
    const R s = j * solver_sine(angle);
    out[k] = std::fma(s, s, i);
  }
  return done;
}

/// Multiplies the `count` values of f by h^2.
template <class R>
void scale_rhs(index count, R h, R* f) {
  const R h2 = h * h;
  for (index i = 0; i < count; ++i) f[i] = f[i] * h2;
}

}  // namespace qel::pde
