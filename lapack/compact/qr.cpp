// QR factorization by Householder reflectors, right-looking and unblocked, in every lane. For
// column j, with alpha = a(j, j) and x the column below it:
//
//   beta = -sign(alpha) |(alpha, x)|,  tau = (beta - alpha) / beta,  v = (1, x / (alpha - beta))
//
// and H = I - tau v v^T is applied to the columns on the right: w = v^T a(:, q), then
// a(:, q) += (-tau w) v. A lane whose x has norm 0 keeps its column, with tau = +0.
//
// The native path takes |(alpha, x)| as sqrt(alpha^2 + x^T x) and divides exactly; the general
// path takes the two-way hypotenuse of |alpha| and |x| from estimated quotients and roots, and
// gives alpha = -0 the sign of +0. Where x^T x (or, natively, alpha^2 + x^T x) leaves the normal
// range for a finite column with a nonzero x, the reflector is formed from the column scaled by
// a power of two instead.
#include "lapack/compact/qr.h"
#include "lapack/compact/arithmetic.h"

namespace qel::lapack::compact {
namespace {

using simd::vec;

/// a / b from an estimate of 1 / b: refined once and exact where zero or NaN in double
/// precision; unrefined, and exact where zero or not finite, in single.
template <class V>
QEL_INLINE V estimated_quotient(V a, V b) {
  return a / reciprocal_divisor<V, refinement::in_double>(b);
}

template <class V>
struct reflector {
  V beta, tau, divisor;
};

/// beta, tau and the divisor of x from alpha and x^T x.
template <path Route, class V>
QEL_INLINE reflector<V> reflect(V alpha, V ssq) {
  using R = simd::slot_t<V>;
  if constexpr (Route == path::native) {
    const V b = sqrt(fma(alpha, alpha, ssq));
    const V beta = copysign(b, -alpha);
    const V gap = beta - alpha;
    return {beta, gap / beta, -gap};
  } else {
    const V xnorm = std::is_same_v<R, double> ? sqrt(ssq) : refined_sqrt(ssq);
    const V size = abs(alpha);
    const V h = select(size > xnorm, size, xnorm), l = select(size < xnorm, size, xnorm);
    const V rho = estimated_quotient(l, h), t = fma(rho, rho, V(1));
    const V root = std::is_same_v<R, double> ? sqrt(t) : newton_sqrt(t);
    const V b = select(l == V{}, h, root * h);
    const V beta = select(alpha < V{}, b, -b);
    return {beta, estimated_quotient(beta - alpha, beta), alpha - beta};
  }
}

template <path Route, class G>
void factor_columns(const G& g, typename G::R* taup, typename G::R* work, index m, index n) {
  using R = typename G::R;
  using V = typename G::V;
  const index k = m < n ? m : n;
  const G tau_groups = workspace_of(g, taup), w = workspace_of(g, work);
  const V smallest(std::numeric_limits<R>::min());
  for (index j = 0; j < k; ++j) {
    const V alpha = g.get(j, j);
    V ssq{}, largest{};
    for (index i = j + 1; i < m; ++i) {
      const V x = g.get(i, j);
      ssq = fma(x, x, ssq);
      largest = max(largest, abs(x));
    }
    // NaN counts as nonzero; an empty x leaves the lane inactive.
    const auto active = j + 1 < m ? sqrt(ssq) != V{} : simd::mask<R>{};
    reflector<V> h = reflect<Route>(alpha, ssq);
    // The scaled column, where the sums of squares have left the normal range.
    const V square = Route == path::native ? fma(alpha, alpha, ssq) : ssq;
    const auto finite = is_finite(alpha) & is_finite(largest);
    const auto lost =
        finite & (largest > V{}) & !((ssq >= smallest) & is_finite(ssq) & is_finite(square));
    const auto redo = j + 1 < m ? lost : simd::mask<R>{};
    // Those lanes divide x scaled by 2^shift.
    V shift{};
    if (any(redo)) {
      const V e = exponent(max(abs(alpha), largest));
      V scaled_ssq{};
      for (index i = j + 1; i < m; ++i) {
        const V x = scale_by_exponent(g.get(i, j), -e);
        scaled_ssq = fma(x, x, scaled_ssq);
      }
      const reflector<V> s = reflect<Route>(scale_by_exponent(alpha, -e), scaled_ssq);
      h.beta = select(redo, scale_by_exponent(s.beta, e), h.beta);
      h.tau = select(redo, s.tau, h.tau);
      h.divisor = select(redo, s.divisor, h.divisor);
      shift = select(redo, -e, V{});
    }
    const bool shifted = any(redo);
    const auto reflects = active | redo;
    const V tau = select(reflects, h.tau, V{});
    for (index i = j + 1; i < m; ++i) {
      const V x = g.get(i, j), dividend = shifted ? scale_by_exponent(x, shift) : x;
      V scaled;
      if constexpr (Route == path::native || (G::whole && std::is_same_v<R, double>))
        scaled = dividend / h.divisor;
      else if constexpr (G::whole)
        scaled = dividend * simd::approx_recip(h.divisor);
      else
        scaled = estimated_quotient(dividend, h.divisor);
      g.set(i, j, select(reflects, scaled, x));
    }
    tau_groups.set(j, 0, tau);
    const V diagonal = select(reflects, h.beta, alpha);
    if (j + 1 == n) {
      g.set(j, j, diagonal);
      continue;
    }
    g.set(j, j, V(1));
    for (index q = j + 1; q < n; ++q) {
      V sum{};
      for (index i = j; i < m; ++i) sum = fma(g.get(i, j), g.get(i, q), sum);
      w.set(q - j - 1, 0, sum);
    }
    for (index q = j + 1; q < n; ++q) {
      const V s = -tau * w.get(q - j - 1, 0);
      for (index i = j; i < m; ++i) g.set(i, q, fma(g.get(i, j), s, g.get(i, q)));
    }
    g.set(j, j, diagonal);
  }
}

template <class V>
struct complex_reflector {
  V beta;
  complex<V> tau, z;
};

/// beta, tau and z = 1 / (alpha - beta) from alpha and x^H x.
template <path Route, bool Whole, class V>
QEL_INLINE complex_reflector<V> reflect(complex<V> alpha, V ssq) {
  using R = simd::slot_t<V>;
  constexpr bool single = std::is_same_v<R, float>;
  if constexpr (Route == path::native) {
    const V q = fma(alpha.re, alpha.re, alpha.im * alpha.im);
    const V xnorm = sqrt(ssq), b = sqrt(fma(xnorm, xnorm, q));
    const V beta = copysign(b, -alpha.re), gap = beta - alpha.re;
    const complex<V> d{-gap, alpha.im};
    const V den = fma(d.re, d.re, d.im * d.im);
    return {beta, {gap / beta, -alpha.im / beta}, {d.re / den, -d.im / den}};
  } else {
    const V xnorm = !single ? sqrt(ssq) : Whole ? refined_sqrt(ssq) : newton_sqrt(ssq);
    const V ar = abs(alpha.re), ai = abs(alpha.im), mu = max(max(ar, ai), xnorm);
    const V ur = estimated_quotient(ar, mu), ui = estimated_quotient(ai, mu);
    const V ux = estimated_quotient(xnorm, mu);
    const V sum = fma(ux, ux, fma(ur, ur, ui * ui));
    const V root = single ? newton_sqrt(sum) : sqrt(sum);
    const V b = select(mu == V{}, (ar + ai) + xnorm, mu * root);
    const V beta = select(alpha.re < V{}, b, -b);
    const complex<V> tau{estimated_quotient(beta - alpha.re, beta),
                         estimated_quotient(-alpha.im, beta)};
    // z by Smith's method on p = (alpha.re - beta, alpha.im).
    const V pr = alpha.re - beta, pi = alpha.im;
    const auto by_re = abs(pi) <= abs(pr);
    const V t = select(by_re, estimated_quotient(pi, pr), estimated_quotient(pr, pi));
    const V den = select(by_re, fma(pi, t, pr), fma(t, pr, pi));
    const complex<V> first{estimated_quotient(V(1), den), estimated_quotient(-t, den)};
    complex<V> second;
    if constexpr (single) {
      const V g = simd::approx_recip(den);
      second = {t * g, -g};
    } else {
      second = {t / den, V(-1) / den};
    }
    return {beta, tau, select(by_re, first, second)};
  }
}

template <path Route, class G>
void factor_complex_columns(const G& g, typename G::R* taup, typename G::R* work, index m,
                            index n) {
  using R = typename G::R;
  using V = typename G::V;
  using Z = complex<V>;
  const index k = m < n ? m : n;
  const G tau_groups = workspace_of(g, taup), w = workspace_of(g, work);
  const V smallest(std::numeric_limits<R>::min());
  const auto square_sum = [](V sum, Z x) {
    if constexpr (Route == path::native)
      return sum + fma(x.re, x.re, x.im * x.im);
    else
      return fma(x.re, x.re, fma(x.im, x.im, sum));
  };
  for (index j = 0; j < k; ++j) {
    const Z alpha = g.get(j, j);
    V ssq{}, largest{};
    for (index i = j + 1; i < m; ++i) {
      const Z x = g.get(i, j);
      ssq = square_sum(ssq, x);
      largest = max(largest, max(abs(x.re), abs(x.im)));
    }
    complex_reflector<V> h = reflect<Route, G::whole>(alpha, ssq);
    const V xnorm = Route == path::native || !is_single<R> ? sqrt(ssq)
                    : G::whole                             ? refined_sqrt(ssq)
                                                           : newton_sqrt(ssq);
    const auto active = (xnorm != V{}) | (alpha.im != V{});
    // The scaled column, where squares have left the normal range.
    const V size = max(max(abs(alpha.re), abs(alpha.im)), largest);
    const auto finite = is_finite(size);
    const auto squares_lost = (largest > V{}) & !((ssq >= smallest) & is_finite(ssq));
    auto lost = finite & (size > V{}) & squares_lost;
    if constexpr (Route == path::native) {
      const V q = fma(alpha.re, alpha.re, alpha.im * alpha.im);
      const V gap = h.beta - alpha.re, den = fma(gap, gap, alpha.im * alpha.im);
      const auto wide = !(is_finite(fma(ssq, V(1), q)) & is_finite(den) & (den >= smallest));
      lost = lost | (finite & active & wide);
    }
    V shift{};
    if (any(lost)) {
      const V e = exponent(size);
      V scaled_ssq{};
      for (index i = j + 1; i < m; ++i) {
        const Z x = g.get(i, j);
        scaled_ssq =
            square_sum(scaled_ssq, Z{scale_by_exponent(x.re, -e), scale_by_exponent(x.im, -e)});
      }
      const Z scaled{scale_by_exponent(alpha.re, -e), scale_by_exponent(alpha.im, -e)};
      const complex_reflector<V> s = reflect<Route, G::whole>(scaled, scaled_ssq);
      h.beta = select(lost, scale_by_exponent(s.beta, e), h.beta);
      h.tau = select(lost, s.tau, h.tau);
      h.z = select(lost, s.z, h.z);
      shift = select(lost, -e, V{});
    }
    const bool shifted = any(lost);
    const auto reflects = active | lost;
    const Z tau = select(reflects, h.tau, Z{});
    for (index i = j + 1; i < m; ++i) {
      Z x = g.get(i, j);
      const Z old = x;
      if (shifted) x = {scale_by_exponent(x.re, shift), scale_by_exponent(x.im, shift)};
      const Z scaled = mul(x, h.z);
      g.set(i, j, select(reflects, scaled, old));
    }
    tau_groups.set(j, 0, tau);
    const Z diagonal = select(reflects, Z{h.beta, V{}}, alpha);
    if (j + 1 == n) {
      g.set(j, j, diagonal);
      continue;
    }
    g.set(j, j, Z{V(1), V{}});
    // w = v^H a(:, q) in rising rows; then a(:, q) += v s with s = -conj(tau) conj(w).
    for (index q = j + 1; q < n; ++q) {
      Z sum{};
      for (index i = j; i < m; ++i) {
        const Z a = g.get(i, q), v = g.get(i, j);
        if constexpr (Route == path::native)
          sum = {sum.re + fma(a.re, v.re, a.im * v.im), sum.im + fms(a.re, v.im, a.im * v.re)};
        else
          sum = {fma(v.re, a.re, fma(v.im, a.im, sum.re)),
                 fma(v.im, a.re, fnma(a.im, v.re, sum.im))};
      }
      w.set(q - j - 1, 0, sum);
    }
    for (index q = j + 1; q < n; ++q) {
      const Z wq = w.get(q - j - 1, 0);
      const Z s{fma(-tau.re, wq.re, tau.im * wq.im), fma(tau.re, wq.im, tau.im * wq.re)};
      for (index i = j; i < m; ++i) {
        const Z a = g.get(i, q), v = g.get(i, j);
        g.set(i, q,
              {fms(s.re, v.re, fms(v.im, s.im, a.re)), fma(s.im, v.re, fma(v.im, s.re, a.im))});
      }
    }
    g.set(j, j, diagonal);
  }
}

}  // namespace

template <class T>
void geqrf(const compact_call& call, index m, index n, real_t<T>* ap, real_t<T>* taup,
           real_t<T>* work, index lwork) {
  using R = real_t<T>;
  const index p = pack_width<R>(call.format);
  const bool native = p > 0 && takes_native_path(call.format);
  work[0] = workspace_answer<R>(n, group_reals<T>(p));
  if (lwork == -1 || p < 0) return;
  const index packs = pack_count(call.nm, p), k = m < n ? m : n;
  if (packs <= 0 || k <= 0) return;
  const bool column_major = call.layout == column_major_code;
  const index reals = pack_reals<T>(p, call.ldap, column_major ? n : m);
  index pack = 0;
  for_each_pack<T>(ap, call.ldap, column_major, p, packs, reals, [&](const auto& g) {
    R* const tau = taup + pack++ * k * group_reals<T>(p);
    if constexpr (is_complex<T>) {
      if (native)
        factor_complex_columns<path::native>(g, tau, work, m, n);
      else
        factor_complex_columns<path::general>(g, tau, work, m, n);
    } else {
      if (native)
        factor_columns<path::native>(g, tau, work, m, n);
      else
        factor_columns<path::general>(g, tau, work, m, n);
    }
  });
}

template void geqrf<float>(const compact_call&, index, index, float*, float*, float*, index);
template void geqrf<double>(const compact_call&, index, index, double*, double*, double*, index);
template void geqrf<cfloat>(const compact_call&, index, index, float*, float*, float*, index);
template void geqrf<cdouble>(const compact_call&, index, index, double*, double*, double*, index);

}  // namespace qel::lapack::compact
