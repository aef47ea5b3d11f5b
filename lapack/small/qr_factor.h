// A = Q R by Householder reflectors, column by column, for one small matrix, in the layout of the
// published routine: R on and above the diagonal, the reflectors' vectors below it (their first
// element 1 is implied), the scalars in tau. Each reflector is applied, as H^H, to the columns
// to its right, also when its tau is 0.
//
// Quotients and square roots: true ones in single precision; mantissa quotients and refined
// square roots in the others. The dot products of the application have fixed orders, which differ
// between the square orders up to 5 and the general path:
//   s   a chain in row order;  d  pairs of rows (up to 5), or the two-accumulator tree
//   c   a chain (up to 5), or 16 partial sums folded by the single precision tree
//   z   a chain (up to 5), or 8 partial sums ((p2 + p6) + (p1 + p5)) + ((p3 + p7) + (p0 + p4))
#pragma once

#include "lapack/auxiliary/band_updates.h"
#include "lapack/small/cholesky.h"
#include "lapack/small/lu_factor.h"
#include "lapack/small/lu_inverse.h"

namespace qel::lapack {

/// The policy of the real single member, whose divisions and roots are the IEEE ones.
template <class T>
inline constexpr bool ieee_quotients = std::is_same_v<T, float>;

template <class T>
QEL_INLINE real_t<T> divide(real_t<T> a, real_t<T> b) {
  if constexpr (ieee_quotients<T>)
    return a / b;
  else
    return scaled_mantissa_divide(a, b);
}

template <class T>
QEL_INLINE real_t<T> root(real_t<T> x) {
  if constexpr (ieee_quotients<T>)
    return std::sqrt(x);
  else
    return cholesky_sqrt(x);
}

/// The scaled two-norm of the values of x (both parts of complex ones), as the reference nrm2.
template <class T>
real_t<T> scaled_norm(const T* x, index count) {
  using R = real_t<T>;
  if constexpr (!is_complex<T>)
    if (count == 1) return std::abs(x[0]);
  R scale = 0, ssq = 1;
  const auto take = [&](R value) {
    if (value == 0) return;
    const R a = std::abs(value);
    if (a > scale) {
      const R q = divide<T>(scale, a);
      ssq = fma(ssq * q, q, R(1));
      scale = a;
    } else {
      const R q = divide<T>(a, scale);
      ssq = fma(q, q, ssq);
    }
  };
  // The values up to the first that exceeds the scale (or is NaN) all give q = a / scale, which
  // can be formed at once; a zero gives q = 0, which leaves ssq as it is, and while the scale is
  // still 0 they are all zeros. Only the sums stay a chain, and the value that raises the scale
  // takes the scalar step.
  using V = vec<R>;
  const R* values = reinterpret_cast<const R*>(x);
  const index total = count * (is_complex<T> ? 2 : 1);
  for (index i = 0; i < total;) {
    const auto kept = simd::up_to<R>(total - i);
    const V a = abs(simd::load(values + i, kept));
    const auto raising = kept & !(a <= V(scale));
    const index below =
        any(raising) ? std::countr_zero(unsigned(raising.bits)) : min<index>(total - i, V::lanes);
    if (scale > 0 && below > 0) {
      R q[V::lanes];
      if constexpr (ieee_quotients<T>)
        simd::store(q, a / V(scale));
      else
        simd::store(q, a / mantissa_divisor<V>(V(scale)));
      for (index l = 0; l < below; ++l) ssq = fma(q[l], q[l], ssq);
    }
    i += below;
    if (any(raising)) take(values[i++]);
  }
  return root<T>(ssq) * scale;
}

/// max(a, b), b when either is NaN.
template <class R>
QEL_INLINE R max_second(R a, R b) {
  return a > b ? a : b;
}

/// The length of (alpha, xnorm) without overflow on the way.
template <class T>
real_t<T> reflector_length(T alpha, real_t<T> xnorm) {
  using R = real_t<T>;
  if constexpr (is_complex<T>) {
    const R a = std::abs(alpha.re), b = std::abs(alpha.im);
    const R w = max_second(max_second(a, b), xnorm);
    if (w == 0) return (a + b) + xnorm;
    const R qa = divide<T>(a, w), qb = divide<T>(b, w), qn = divide<T>(xnorm, w);
    return root<T>(fma(qn, qn, fma(qa, qa, qb * qb))) * w;
  } else {
    const R u = std::abs(alpha);
    const bool nan = u != u || xnorm != xnorm;
    const R hi = nan ? xnorm : std::max(u, xnorm), lo = nan ? xnorm : std::min(u, xnorm);
    if (lo == 0) return hi;
    const R q = divide<T>(lo, hi);
    return root<T>(fma(q, q, R(1))) * hi;
  }
}

/// Generates reflector i from alpha = a(i, i) and x = a(i + 1 .., i); writes tau.
template <class T>
void generate_reflector(T& alpha_entry, T* x, index count, T& tau, bool dedicated) {
  using R = real_t<T>;
  T alpha = alpha_entry;
  if (!is_complex<T> && count == 0) {
    tau = T{};
    return;
  }
  R xnorm = count == 0 ? R(0) : scaled_norm(x, count);
  if (xnorm == 0 && imag_part(alpha) == 0) {
    tau = T{};
    return;
  }
  const auto signed_length = [&] {
    const R r = reflector_length(alpha, xnorm);
    return real_part(alpha) >= 0 ? -r : r;  // -0 counts as >= 0, a NaN does not.
  };
  R beta = signed_length();
  const R sfmin =
      by_type<T>(qel_lapack_slamch, qel_lapack_dlamch, qel_lapack_slamch, qel_lapack_dlamch)("s");
  const R eps =
      by_type<T>(qel_lapack_slamch, qel_lapack_dlamch, qel_lapack_slamch, qel_lapack_dlamch)("e");
  const R safmin = sfmin / eps;
  index knt = 0;
  if (std::abs(beta) < safmin) {
    const R rsafmn = divide<T>(R(1), safmin);
    do {
      ++knt;
      for (index j = 0; j < count; ++j) x[j] = rsafmn * x[j];
      beta = beta * rsafmn;
      alpha = rsafmn * alpha;
    } while (std::abs(beta) < safmin);
    xnorm = count == 0 ? R(0) : scaled_norm(x, count);
    beta = signed_length();
  }
  if constexpr (is_complex<T>) {
    tau = {divide<T>(beta - alpha.re, beta), divide<T>(-alpha.im, beta)};
    if (count > 0) {
      const T g = smith_mantissa_reciprocal(T{alpha.re - beta, alpha.im});
      using V = vec<T>;
      const V gs = simd::broadcast(g);
      index j = 0;
      for (; j + V::lanes <= count; j += V::lanes) simd::store(x + j, mul(simd::load(x + j), gs));
      if (j < count) {
        const auto kept = simd::first<T>(count - j);
        simd::store(x + j, mul(simd::load(x + j, kept), gs), kept);
      }
    }
  } else {
    const R d = beta - alpha;
    tau = divide<T>(d, beta);
    if constexpr (ieee_quotients<T>) {
      for (index j = 0; j < count; ++j) x[j] = x[j] / -d;
    } else if (dedicated) {
      for (index j = 0; j < count; ++j) x[j] = scaled_mantissa_divide(x[j], alpha - beta);
    } else {
      divide_groups(x, count, alpha - beta);
    }
  }
  for (index k = 0; k < knt; ++k) beta = beta * safmin;
  alpha_entry = from_real<T>(beta);
}

/// sum conj(y_k) v_k over a column segment, in the order of the type and path.
template <class T>
T reflector_dot(const T* v, const T* y, index count, bool dedicated) {
  if constexpr (!is_complex<T>) {
    if (is_single<T>) {
      T s = 0;
      for (index k = 0; k < count; ++k) s = fma(v[k], y[k], s);
      return s;
    }
    if (!dedicated) return band_dot(v, y, count);
    T s = 0;
    index k = 0;
    for (; k + 1 < count; k += 2) s = fma(v[k + 1], y[k + 1], v[k] * y[k]) + s;
    if (k < count) s = fma(v[k], y[k], s);
    return s;
  } else {
    // (vi yi + yr vr, yr vi - vr yi), the products with yr rounded first.
    const auto term = [&](index k) {
      const T a = v[k], b = y[k];
      return T{fma(a.im, b.im, b.re * a.re), fnma(a.re, b.im, b.re * a.im)};
    };
    if (dedicated) {
      T s{};
      for (index k = 0; k < count; ++k) s = term(k) + s;
      return s;
    }
    constexpr int lanes = std::is_same_v<T, cfloat> ? 16 : 8;
    T p[lanes] = {};
    for (index k = 0; k < count; ++k) p[k % lanes] = p[k % lanes] + term(k);
    T total;
    if constexpr (lanes == 16) {
      T t[8];
      for (int l = 0; l < 8; ++l) t[l] = p[l] + p[l + 8];
      total = ((t[7] + t[1]) + (t[5] + t[3])) + ((t[6] + t[0]) + (t[4] + t[2]));
    } else {
      total = ((p[2] + p[6]) + (p[1] + p[5])) + ((p[3] + p[7]) + (p[0] + p[4]));
    }
    return total + T{};
  }
}

/// y := y + v s (s = -conj(tau w) for complex, -tau w for real), in the forms of the path.
template <class T>
void reflector_update(const T* v, T s, T* y, index count, bool dedicated) {
  for (index k = 0; k < count; ++k) {
    if constexpr (is_complex<T>) {
      const T a = v[k], b = y[k];
      const real_t<T> re = dedicated ? fnma(s.im, a.im, fma(a.re, s.re, b.re))
                                     : fms(a.re, s.re, fms(a.im, s.im, b.re));
      y[k] = {re, fma(s.re, a.im, fma(a.re, s.im, b.im))};
    } else {
      y[k] = fma(v[k], s, y[k]);
    }
  }
}

/// -conj(tau w) for complex, -tau w for real: the multiple of v that the update adds.
template <class T>
QEL_INLINE T update_multiple(T tau, T w) {
  if constexpr (is_complex<T>)
    return {fma(tau.im, w.im, -(tau.re * w.re)), fma(tau.re, w.im, tau.im * w.re)};
  else
    return -(tau * w);
}

/// The general path of the complex members on one trailing column y: w = sum conj(y_k) v_k in
/// two vectors of partial sums, row k to lane k mod (2 lanes), folded by the type's tree; then
/// y := y + v mu; w is kept in the work array, as the general order keeps it. The terms and the
/// updates have the bits of `reflector_dot` and `reflector_update`, lane by lane.
template <class T>
void apply_reflector_in_vectors(const T* v, T* y, index rows, T tau, T& w) {
  using V = vec<T>;
  constexpr index lanes = V::lanes;
  const V odd_sign = simd::broadcast(T{0, real_t<T>(-0.0)});
  // (yr vr, yr vi) rounded, then (vi yi, -vr yi) fused onto it.
  const auto term = [&](V a, V b) QEL_LAMBDA {
    return fma(swap_parts(a) ^ odd_sign, dup_im(b), dup_re(b) * a);
  };
  V p{}, q{};
  index k = 0;
  for (; k + 2 * lanes <= rows; k += 2 * lanes) {
    p = p + term(simd::load(v + k), simd::load(y + k));
    q = q + term(simd::load(v + k + lanes), simd::load(y + k + lanes));
  }
  if (k < rows) {
    const auto first = simd::up_to<T>(rows - k), second = simd::up_to<T>(rows - k - lanes);
    p = select(first, p + term(simd::load(v + k, first), simd::load(y + k, first)), p);
    q = select(second,
               q + term(simd::load(v + k + lanes, second), simd::load(y + k + lanes, second)), q);
  }
  T t[lanes];
  simd::store(t, p + q);
  T total;
  if constexpr (lanes == 8)
    total = ((t[7] + t[1]) + (t[5] + t[3])) + ((t[6] + t[0]) + (t[4] + t[2]));
  else
    total = (t[2] + t[1]) + (t[3] + t[0]);
  w = total + T{};
  const T mu = update_multiple(tau, w);
  // Re y := Re v Re mu - (Im v Im mu - Re y), Im y := (Im y + Re v Im mu) + Im v Re mu.
  const V mu_re(mu.re), mu_im(mu.im);
  const auto update = [&](index k, auto kept) QEL_LAMBDA {
    const V a = simd::load(v + k, kept), b = simd::load(y + k, kept);
    simd::store(y + k, fmaddsub(a, mu_re, fmaddsub(swap_parts(a), mu_im, b)), kept);
  };
  for (k = 0; k + lanes <= rows; k += lanes) update(k, simd::whole{});
  if (k < rows) update(k, simd::first<T>(rows - k));
}

template <class T>
void qr_factor(index m, index n, matrix_view<T> a, T* tau, T* work, bool dedicated) {
  const index steps = min(m, n);
  for (index i = 0; i < steps; ++i) {
    T* column = a.column(i);
    generate_reflector(column[i], column + i + 1, m - i - 1, tau[i], dedicated);
    if (i + 1 >= n) continue;
    const T saved = column[i];
    column[i] = one<T>;
    const index rows = m - i;
    if constexpr (is_complex<T>) {
      if (!dedicated) {
        // Each column's w needs only that column, so it is updated while it is at hand.
        for (index j = i + 1; j < n; ++j)
          apply_reflector_in_vectors(column + i, a.column(j) + i, rows, tau[i], work[j - i - 1]);
        column[i] = saved;
        continue;
      }
    }
    for (index j = i + 1; j < n; ++j)
      work[j - i - 1] = reflector_dot(column + i, a.column(j) + i, rows, dedicated);
    for (index j = i + 1; j < n; ++j) {
      const T s = update_multiple(tau[i], work[j - i - 1]);
      reflector_update(column + i, s, a.column(j) + i, rows, dedicated);
    }
    column[i] = saved;
  }
}

template <class T>
void geqrf_small(index m, index n, T* a, index lda, T* tau, T* work, index lwork, index* info) {
  *info = 0;
  constexpr index query = -1, largest_dedicated = 5;
  if (lwork == query) {
    work[0] = from_real<T>(real_t<T>(max<index>(1, n)));
    return;
  }
  const matrix_view<T> matrix{a, lda};
  if (m == n && n <= largest_dedicated) {
    if (n <= 0) return;
    qr_factor(n, n, matrix, tau, work, true);
    work[0] = from_real<T>(real_t<T>(n));
    return;
  }
  if (min(m, n) >= 1) qr_factor(m, n, matrix, tau, work, false);
  work[0] = from_real<T>(real_t<T>(max<index>(1, n)));
}

}  // namespace qel::lapack
