// Complex compact triangular solves. A group is the P real parts and then the P imaginary parts.
// On the left every element is divided by its diagonal element, on the right every column is
// multiplied by the reciprocal of its own; both go through s = |d|^2 = fma(d.re, d.re, d.im d.im):
//
//   b / d = b conj(d) / s            1 / d = (d.re / s, -d.im / s)
//
// The quotients by s multiply by an estimate of 1 / s in whole vectors (refined once in double
// precision) and divide truly where that estimate is zero or not finite; narrower packs take the
// mantissa quotient. Where d is finite and nonzero but s is no normal number, s has lost the
// divisor, and those lanes divide by d scaled instead.
#include "arith/quotient.h"
#include "blas/compact/gemm.h"
#include "blas/compact/sweeps.h"

namespace qel::blas::compact {
namespace {

using simd::vec;

template <class R, class Mask>
struct complex_solve_pack : solve_operands<complex<R>, Mask> {
  using base = solve_operands<complex<R>, Mask>;
  using V = vec<R>;
  using Z = complex<V>;
  using base::B, base::set, base::whole;

  /// B(i, j) - a x, with no product rounded: (b.re + a.im x.im) - a.re x.re and
  /// (b.im - a.re x.im) - a.im x.re.
  QEL_INLINE void update(index i, index j, Z a_, Z x) const {
    const Z old = B(i, j);
    set(i, j,
        {fnma(a_.re, x.re, fma(a_.im, x.im, old.re)),
         fnma(a_.im, x.re, fnma(a_.re, x.im, old.im))});
  }

  /// u / s for both parts of u.
  QEL_INLINE Z over_norm(Z u, V s) const {
    if constexpr (!whole) {
      const mantissa_divisor<V> by(s);
      return {u.re / by, u.im / by};
    } else {
      const estimated_reciprocal<V> t(s);
      const Z product{u.re * t.value, u.im * t.value};
      if (!any(t.lost)) return product;
      return select(t.lost, Z{u.re / s, u.im / s}, product);
    }
  }
  /// Lanes of a finite, nonzero d whose squared modulus is no normal number.
  QEL_INLINE auto lost(Z d, V s) const {
    const V smallest(std::numeric_limits<R>::min());
    const auto finite = is_finite(d.re) & is_finite(d.im);
    const auto nonzero = (d.re != V{}) | (d.im != V{});
    return finite & nonzero & !((s >= smallest) & is_finite(s));
  }
  QEL_INLINE static V norm(Z d) { return fma(d.re, d.re, d.im * d.im); }

  QEL_INLINE Z divide(Z x, Z d) const {
    const V s = norm(d);
    const Z u{fma(d.re, x.re, d.im * x.im), fms(d.re, x.im, d.im * x.re)};
    const Z q = over_norm(u, s);
    const auto scaled = lost(d, s);
    return any(scaled) ? select(scaled, scaled_complex_divide(x, d), q) : q;
  }
  QEL_INLINE Z reciprocal(Z d) const {
    const V s = norm(d);
    const Z w = over_norm({d.re, -d.im}, s);
    const auto scaled = lost(d, s);
    return any(scaled) ? select(scaled, scaled_complex_divide(Z{V(1), V{}}, d), w) : w;
  }
  /// x r: (x.re r.re - (x.im r.im), x.im r.re + (x.re r.im)).
  QEL_INLINE Z times(Z x, Z r) const { return mul(r, x); }
};

template <class S>
void complex_solve(const S& s, index m, index n, solve_case c) {
  if (c.left) return row_sweep(s, m, n, c);
  column_sweep(s, m, n, c);
}

}  // namespace

template <class R>
void trsm(const trsm_call<complex<R>>& call) {
  solve_packs(call, []<class Mask>(const solve_operands<complex<R>, Mask>& pack, index m, index n,
                                   solve_case c) {
    complex_solve(complex_solve_pack<R, Mask>{pack}, m, n, c);
  });
}

template void trsm<float>(const trsm_call<cfloat>&);
template void trsm<double>(const trsm_call<cdouble>&);

}  // namespace qel::blas::compact
