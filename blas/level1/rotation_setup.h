// The construction of plane rotations that annihilate the second of two numbers.
#pragma once

#include "blas/level1/norms.h"
#include "blas/level1/rotations.h"

namespace qel::blas {

/// Leaves r in a, and in b the number z from which c and s can be had again.
template <std::floating_point R>
void rotg(R& a, R& b, R& c, R& s) {
  const R scale = abs(a) + abs(b);
  if (scale == 0) {
    c = 1, s = 0, b = 0, a = 0;
    return;
  }
  const bool a_leads = abs(a) > abs(b);
  const R p = a / scale, q = b / scale, length = scale * sqrt(fma(p, p, q * q));
  const R r = (a_leads ? a : b) < 0 ? -length : length, cosine = a / r, sine = b / r;
  const R z = abs(b) >= abs(a) && cosine != 0 ? 1 / cosine : a_leads ? sine : 1;
  c = cosine, s = sine, b = z, a = r;
}

/// |z|, through a wider format where its square would overflow or lose digits.
template <class R>
R modulus(complex<R> z) {
  const R square = fma(z.re, z.re, z.im * z.im);
  return std::isnormal(square) ? sqrt(square) : nrm2<complex<R>>(1, {&z});
}

template <class R>
void rotg(complex<R>& a, complex<R> b, R& c, complex<R>& s) {
  const auto over = [](complex<R> z, R divisor) {
    return complex<R>{z.re / divisor, z.im / divisor};
  };
  const R size = modulus(a);
  if (size == 0) {
    c = 0, s = one<complex<R>>, a = b;
    return;
  }
  const R scale = modulus(b) + size;
  const complex<R> p = over(a, scale), q = over(b, scale), phase = over(a, size);
  const R norm = scale * sqrt(fma(p.im, p.im, q.re * q.re) + fma(p.re, p.re, q.im * q.im));
  c = size / norm;
  s = over(mul(conj(b), phase), norm);
  a = norm * phase;
}

/// Brings |weight| between 4096^-2 and 4096^2 and multiplies `row` by what makes up for that.
/// Returns whether the weight was outside. The reciprocals are decimal, and so not all exact.
template <class R, class... Row>
bool rescale_weight(R& weight, Row&... row) {
  constexpr R gam = 4096, gamsq = gam * gam;
  constexpr R rgam = is_single<R> ? R(2.44141e-4) : 1 / gam;
  constexpr R rgamsq = is_single<R> ? 1 / gamsq : R(5.960464477539e-8);
  if (weight == 0 || (abs(weight) > rgamsq && abs(weight) < gamsq)) return false;
  const bool large = abs(weight) >= gamsq;
  do {
    weight *= large ? rgamsq : gamsq;
    ((row *= large ? gam : rgam), ...);
  } while (is_finite(weight) && (large ? abs(weight) >= gamsq : abs(weight) <= rgamsq));
  return true;
}

/// The modified rotation for (sqrt(d1) x1, sqrt(d2) y1). Of `out`, only the flag and the entries
/// that it names are written.
template <class R>
void rotmg(R& d1, R& d2, R& x1, R y1, modified_rotation<R>& out) {
  using form = modified_rotation<R>;
  const auto give_up = [&] { out = {form::full, 0, 0, 0, 0}, d1 = d2 = x1 = 0; };
  if (d1 < 0) return give_up();
  const R p1 = d1 * x1, p2 = d2 * y1, q1 = p1 * x1, q2 = p2 * y1;
  if (p2 == 0) {
    out.flag = form::identity;
    return;
  }

  form h;
  if (abs(q1) > abs(q2)) {
    const R t = y1 / p1;
    h = {form::unit_diagonal, 1, -(d1 * t), d2 * t, 1};
    const R u = fnma(h.h12, h.h21, R(1)), w = 1 / u;
    if (u <= 0) return give_up();  // Only by rounding, with a negative d2.
    d1 *= w, d2 *= w, x1 *= u;
  } else {
    if (q2 < 0) return give_up();
    const R t = x1 / p2;
    h = {form::unit_off_diagonal, d1 * t, -1, 1, d2 * t};
    const R u = fma(h.h11, h.h22, R(1)), w = 1 / u;
    d2 = std::exchange(d1, d2 * w) * w, x1 = y1 * u;
  }
  if (rescale_weight(d1, x1, h.h11, h.h12)) h.flag = form::full;
  if (rescale_weight(d2, h.h21, h.h22)) h.flag = form::full;

  out.flag = h.flag;
  if (h.flag != form::unit_diagonal) out.h11 = h.h11, out.h22 = h.h22;
  if (h.flag != form::unit_off_diagonal) out.h21 = h.h21, out.h12 = h.h12;
}

}  // namespace qel::blas
