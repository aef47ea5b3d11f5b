// Quotients and roots that are refined from an estimate, and the complex divisions.
//
// V is a real number or a vector of them; a complex vector is split, as `complex<vec<R>>`. Every
// lane gets the bits of the scalar form. The divisor types hold what depends on the divisor alone.
#pragma once

#include "arith/complex.h"
#include "simd/emulated.h"

namespace qel {

/// One step of Newton's iteration for 1 / x from an estimate r: r + r (1 - x r), the residual
/// formed exactly. Every quotient by a reciprocal refines its estimate by this step.
template <class V>
QEL_INLINE V refined_reciprocal(V r, V x) {
  return fma(fnma(x, r, V(1)), r, r);
}

/// Which estimates of a reciprocal take the refining step.
enum class refinement {
  in_double,  ///< Double precision only: single precision takes the estimate as it is.
  always,
};

/// The estimate of 1 / x that a quotient by a reciprocal multiplies by, and the lanes where it is
/// of no use, so that they divide instead: a refined estimate is lost where it is zero or NaN, an
/// unrefined one also where it is infinite. The estimate is always `simd::approx_recip`, the
/// stand-in of simd/emulated.h, which is one formula for scalars and vectors on either backend, so
/// that each lane has the bits of the scalar form.
template <class V, refinement Refinement = refinement::in_double>
struct estimated_reciprocal {
  static constexpr bool refined =
      Refinement == refinement::always || std::is_same_v<simd::slot_t<V>, double>;

  QEL_INLINE explicit estimated_reciprocal(V x) : value(simd::approx_recip(x)) {
    if constexpr (refined) value = refined_reciprocal(value, x);
    lost = refined ? (value == V{}) | is_nan(value) : (value == V{}) | !is_finite(value);
  }

  V value;
  decltype(V{} == V{}) lost;
};

/// Which reciprocal of a divisor's mantissa forms a first quotient, which one correction by the
/// refined reciprocal then makes good: the estimate itself, or the estimate after its refining
/// step.
enum class first_quotient { by_estimate, by_refined };

/// Divides mantissas and subtracts exponents, so that only the quotient itself can overflow or
/// underflow. Zeros and infinities come out as in an ordinary division.
template <class V, first_quotient First = first_quotient::by_estimate>
class mantissa_divisor {
 public:
  QEL_INLINE explicit mantissa_divisor(V y)
      : mantissa_(mantissa(y)),
        exponent_(exponent(y)),
        // The processor's estimate, as for every quotient by a reciprocal; a mantissa is never
        // subnormal, so that the estimate's flush of subnormals never acts here.
        estimate_(simd::approx_recip(mantissa_)),
        refined_(is_single<simd::slot_t<V>> ? estimate_
                                            : refined_reciprocal(estimate_, mantissa_)) {}

  friend QEL_INLINE V operator/(V x, const mantissa_divisor& y) {
    const V m = mantissa(x);
    const V first = m * (First == first_quotient::by_refined ? y.refined_ : y.estimate_);
    const V corrected = fma(fnma(first, y.mantissa_, m), y.refined_, first);
    return scale_by_exponent(corrected, exponent(x) - y.exponent_);
  }

 private:
  V mantissa_, exponent_, estimate_, refined_;
};

template <class V>
QEL_INLINE V scaled_mantissa_divide(V x, V y) {
  return x / mantissa_divisor<V>(y);
}

/// Scales values by an estimate of 1 / p, refined in every precision or in double precision only,
/// and divides truly where the estimate is lost: for a p that is zero, subnormal, huge or not
/// finite.
template <class V, refinement Refinement = refinement::always>
class reciprocal_divisor {
 public:
  QEL_INLINE explicit reciprocal_divisor(V p) : p_(p), reciprocal_(p) {}

  friend QEL_INLINE V operator/(V x, const reciprocal_divisor& y) {
    const V product = x * y.reciprocal_.value;
    return any(y.reciprocal_.lost) ? select(y.reciprocal_.lost, x / y.p_, product) : product;
  }

 private:
  V p_;
  estimated_reciprocal<V, Refinement> reciprocal_;
};

/// The single-precision square root, by one correction of x times its reciprocal root.
template <class V>
QEL_INLINE V refined_sqrt(V x) {
  const auto small = x < V(0.5f);
  const V scaled = select(small, x * V(0x1p50f), x);
  const V y = simd::approx_rsqrt(scaled), guess = scaled * y;
  const V root = fma(fnma(guess, guess, scaled), y * V(0.5f), guess);
  return select((x == V{}) | (x == V(std::numeric_limits<float>::infinity())), x,
                select(small, root * V(0x1p-25f), root));
}

/// v conj(u) / |u|^2 with no scaling, for parts whose products are exact.
template <class V>
QEL_INLINE complex<V> divide_exact_parts(complex<V> v, complex<V> u) {
  const V norm = fma(u.re, u.re, u.im * u.im);
  return {fma(u.re, v.re, u.im * v.im) / norm, fms(u.re, v.im, u.im * v.re) / norm};
}

/// v / u of single-precision values through double precision, where nothing can overflow.
QEL_INLINE cfloat widened_divide(cfloat v, cfloat u) {
  const cdouble q = divide_exact_parts(cdouble{v.re, v.im}, cdouble{u.re, u.im});
  return {float(q.re), float(q.im)};
}

QEL_INLINE complex<simd::vec<float>> widened_divide(complex<simd::vec<float>> v,
                                                    complex<simd::vec<float>> u) {
  using simd::widen;
  using wide = complex<simd::vec<double>>;
  const wide low = divide_exact_parts(wide{widen<0>(v.re), widen<0>(v.im)},
                                      wide{widen<0>(u.re), widen<0>(u.im)});
  const wide high = divide_exact_parts(wide{widen<1>(v.re), widen<1>(v.im)},
                                       wide{widen<1>(u.re), widen<1>(u.im)});
  return {narrow(low.re, high.re), narrow(low.im, high.im)};
}

/// Which operands count as infinite where a scaled complex division recovers from (NaN, NaN):
/// those with an infinite part and no NaN part, or those with an infinite part at all.
enum class infinite_operands { without_nan, with_any_part };

/// Complex division by a divisor scaled to a size near 1, with a compensated numerator.
template <class V, infinite_operands Infinite = infinite_operands::without_nan>
class scaled_complex_divisor {
 public:
  QEL_INLINE explicit scaled_complex_divisor(complex<V> d)
      : shift_(normalizing_shift(d)),
        d_{scale_by_exponent(d.re, shift_), scale_by_exponent(d.im, shift_)},
        norm_(d_.re * d_.re + d_.im * d_.im) {}

  friend QEL_INLINE complex<V> operator/(complex<V> b, const scaled_complex_divisor& y) {
    const complex<V> d = y.d_;
    const V t_re = d.im * b.im, t_im = d.im * b.re;
    const V re = fma(b.re, d.re, t_re) + fms(d.im, b.im, t_re);
    const V im = fms(b.im, d.re, t_im) - fms(d.im, b.re, t_im);
    const complex<V> z{scale_by_exponent(re / y.norm_, y.shift_),
                       scale_by_exponent(im / y.norm_, y.shift_)};
    const auto lost = is_nan(z.re) & is_nan(z.im);
    return any(lost) ? select(lost, recover(b, d, z), z) : z;
  }

 private:
  QEL_INLINE static V normalizing_shift(complex<V> d) {
    const V e = max(exponent(d.re), exponent(d.im));
    return select(is_finite(e), -e, V{});
  }

  /// The infinities and zeros that the formula turns into (NaN, NaN).
  static complex<V> recover(complex<V> b, complex<V> d, complex<V> z) {
    const V infinity(std::numeric_limits<simd::slot_t<V>>::infinity());
    const auto finite = [](complex<V> x) { return is_finite(x.re) & is_finite(x.im); };
    const auto infinite = [](complex<V> x) {
      const auto part = is_infinite(x.re) | is_infinite(x.im);
      if constexpr (Infinite == infinite_operands::with_any_part)
        return part;
      else
        return part & !(is_nan(x.re) | is_nan(x.im));
    };
    const complex<V> unit{copysign(V(1), b.re), copysign(V(1), b.im)};
    const complex<V> direction{fma(unit.re, d.re, unit.im * d.im),
                               fms(unit.im, d.re, unit.re * d.im)};
    z = select(finite(b) & infinite(d), complex<V>{}, z);
    z = select(infinite(b) & finite(d), infinity * direction, z);
    return select((d.re == V{}) & (d.im == V{}), copysign(infinity, d.re) * b, z);
  }

  V shift_;
  complex<V> d_;
  mantissa_divisor<V> norm_;
};

template <infinite_operands Infinite = infinite_operands::without_nan, class V>
QEL_INLINE complex<V> scaled_complex_divide(complex<V> b, complex<V> d) {
  return b / scaled_complex_divisor<V, Infinite>(d);
}

}  // namespace qel
