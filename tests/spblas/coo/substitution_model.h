// The solves with one vector, rounding by rounding, written apart from the library from what each
// member's steps are: the order of a row's sum on the indexed path, the leading factor of complex
// terms, and the quotient; and the diagonal solves, entry after entry.
#pragma once

#include <cmath>
#include <vector>

#include "tests/spblas/coo/coo_entries.h"
#include "tests/support/complex_model.h"

namespace qel::test {

/// How the indexed path adds up the terms of a row, taken in the order of its walk.
enum class sum_order {
  four_way,   ///< s0 .. s3 over groups of four, ((s0 + s1) + s2) + s3, then the rest one by one.
  lanes_16,   ///< A and B of 16 lanes over groups of 64, A + B, the rest in steps of 16 into it.
  lanes_8,    ///< A and B of 8 lanes over groups of 32, then the rest one by one into f.
  blocks_32,  ///< A1 and A2 of 8 complex lanes over blocks of 32, the rest one by one into f.
};

enum class quotient_kind {
  ieee,       ///< The real division.
  mantissas,  ///< Mantissas by a refined reciprocal, then scaled by the exponents.
  widened,    ///< Single complex, in double precision.
  extended,   ///< Double complex, in the 80-bit format through one reciprocal.
};

struct solve_steps {
  sum_order sum;
  bool x_leads;  ///< Complex terms x v with x leading, else with the value leading.
  quotient_kind quotient;
};

/// The single complex and double members with 64-bit integers follow their own steps: four partial
/// sums in every triangle, the value leading, and for double data the quotient by mantissas. The
/// others: x leads; four partial sums for upper triangles and the 64-bit-integer and double
/// complex members, and for the lower triangles with 32-bit integers 16 lanes (single), 8 lanes
/// (double) or, for single complex but the one-based members as stored, blocks of 32.
inline solve_steps solve_steps_of(const kernel_name& n) {
  const quotient_kind quotient = n.type == 'z'              ? quotient_kind::extended
                                 : n.type == 'c'            ? quotient_kind::widened
                                 : n.type == 'd' && !n.lp64 ? quotient_kind::mantissas
                                                            : quotient_kind::ieee;
  if (!n.lp64 && (n.type == 'c' || n.type == 'd')) return {sum_order::four_way, false, quotient};
  if (n.triangle == 'u' || !n.lp64 || n.type == 'z') return {sum_order::four_way, true, quotient};
  if (n.type == 's') return {sum_order::lanes_16, true, quotient};
  if (n.type == 'd') return {sum_order::lanes_8, true, quotient};
  const bool four = n.base == 1 && n.operation == 'n';
  return {four ? sum_order::four_way : sum_order::blocks_32, true, quotient};
}

/// z / d as the mantissas divide: z = mz 2^ez and d = md 2^ed with 1 <= |m| < 2; r0 the estimate
/// of 1 / md (the processor layer's estimate is the rounded reciprocal); e = 1 - r0 md and
/// r1 = r0 + e r0; q0 = r1 mz; q1 = q0 + (mz - q0 md) r1; each of these one rounding, the last
/// three fused; then q1 2^(ez - ed), rounded once. Zeros, infinities and NaNs divide as in IEEE.
inline double mantissa_quotient_model(double z, double d) {
  if (!std::isfinite(z) || !std::isfinite(d) || z == 0 || d == 0) return z / d;
  int ez = 0, ed = 0;
  const double mz = 2 * std::frexp(z, &ez), md = 2 * std::frexp(d, &ed);
  const double r0 = 1 / md, e = std::fma(-r0, md, 1), r1 = std::fma(e, r0, r0);
  const double q0 = r1 * mz, q1 = std::fma(std::fma(-q0, md, mz), r1, q0);
  return std::ldexp(q1, ez - ed);
}

/// b / d for single complex values: the parts widened to double, where their products are exact;
/// N = dr dr + di di, re = (br dr + bi di) / N, im = (bi dr - br di) / N, each rounded once in
/// double precision and then once to single.
inline cfloat widened_quotient_model(cfloat b, cfloat d) {
  const double br = b.re, bi = b.im, dr = d.re, di = d.im;
  const double n = dr * dr + di * di;
  return {float((br * dr + bi * di) / n), float((bi * dr - br * di) / n)};
}

/// b / d for double complex values in the 80-bit format, no step fused: N = dr dr + di di,
/// r = 1 / N, re = (br dr + bi di) r, im = (bi dr - br di) r, rounded to double at the end.
inline cdouble extended_quotient_model(cdouble b, cdouble d) {
  const long double br = b.re, bi = b.im, dr = d.re, di = d.im;
  const long double n = dr * dr + di * di, r = 1 / n;
  return {double((br * dr + bi * di) * r), double((bi * dr - br * di) * r)};
}

template <class T>
T quotient_model(quotient_kind kind, T z, T d) {
  if constexpr (std::is_same_v<T, cfloat>)
    return widened_quotient_model(z, d);
  else if constexpr (std::is_same_v<T, cdouble>)
    return extended_quotient_model(z, d);
  else if constexpr (std::is_same_v<T, double>)
    return kind == quotient_kind::mantissas ? mantissa_quotient_model(z, d) : z / d;
  else
    return z / d;
}

template <class T>
T plus(T u, T v) {
  if constexpr (is_complex<T>)
    return {u.re + v.re, u.im + v.im};
  else
    return u + v;
}

template <class T>
T minus(T u, T v) {
  if constexpr (is_complex<T>)
    return {u.re - v.re, u.im - v.im};
  else
    return u - v;
}

/// The terms of one row in the order of its walk: value and x of each.
template <class T>
struct walked_terms {
  std::vector<T> values, xs;
  bool x_leads;

  std::size_t size() const { return values.size(); }

  /// s + v x: fused for real values; the rounded product, then the sum, for complex ones.
  T add(T s, std::size_t t) const {
    if constexpr (is_complex<T>)
      return plus(s, x_leads ? led_product(xs[t], values[t]) : led_product(values[t], xs[t]));
    else
      return std::fma(values[t], xs[t], s);
  }
};

template <class T>
T row_sum_model(sum_order order, const walked_terms<T>& terms) {
  const std::size_t n = terms.size();
  std::size_t t = 0;
  switch (order) {
    case sum_order::four_way: {
      T s{};
      if (n >= 4) {
        T p[4]{};
        for (; t + 4 <= n; t += 4)
          for (int k = 0; k < 4; ++k) p[k] = terms.add(p[k], t + k);
        s = plus(plus(plus(p[0], p[1]), p[2]), p[3]);
      }
      for (; t < n; ++t) s = terms.add(s, t);
      return s;
    }
    case sum_order::lanes_16: {
      T a[16]{}, b[16]{}, m[16];
      for (; t + 64 <= n; t += 64)
        for (int l = 0; l < 16; ++l) {
          a[l] = terms.add(terms.add(a[l], t + l), t + 32 + l);
          b[l] = terms.add(terms.add(b[l], t + 16 + l), t + 48 + l);
        }
      for (int l = 0; l < 16; ++l) m[l] = plus(a[l], b[l]);
      for (const std::size_t rest = t; t < n; ++t)
        m[(t - rest) % 16] = terms.add(m[(t - rest) % 16], t);
      T u[8];
      for (int l = 0; l < 8; ++l) u[l] = plus(m[l], m[l + 8]);
      return plus(plus(plus(u[0], u[6]), plus(u[2], u[4])),
                  plus(plus(u[1], u[7]), plus(u[3], u[5])));
    }
    case sum_order::lanes_8: {
      T a[8]{}, b[8]{}, f{};
      for (; t + 32 <= n; t += 32)
        for (int l = 0; l < 8; ++l) {
          a[l] = terms.add(terms.add(a[l], t + l), t + 16 + l);
          b[l] = terms.add(terms.add(b[l], t + 8 + l), t + 24 + l);
        }
      for (; t < n; ++t) f = terms.add(f, t);
      T c[8], u[4];
      for (int l = 0; l < 8; ++l) c[l] = plus(a[l], b[l]);
      for (int l = 0; l < 4; ++l) u[l] = plus(c[l], c[l + 4]);
      return plus(plus(plus(u[1], u[2]), plus(u[0], u[3])), f);
    }
    case sum_order::blocks_32: {
      T a1[8]{}, a2[8]{}, f{};
      for (; t + 32 <= n; t += 32)
        for (int l = 0; l < 8; ++l) {
          a1[l] = terms.add(terms.add(a1[l], t + l), t + 16 + l);
          a2[l] = terms.add(terms.add(a2[l], t + 8 + l), t + 24 + l);
        }
      for (; t < n; ++t) f = terms.add(f, t);
      T u[8], h[4];
      for (int l = 0; l < 8; ++l) u[l] = plus(a1[l], a2[l]);
      for (int l = 0; l < 4; ++l) h[l] = plus(u[l], u[l + 4]);
      return plus(plus(plus(h[0], h[2]), plus(h[1], h[3])), f);
    }
  }
  return T{};
}

/// y on return from the indexed path of a triangular member, or from a diagonal member. Entries
/// are from 0; every value the member does not use may be NaN.
template <class T>
std::vector<T> one_vector_solve_model(const kernel_name& name, index order,
                                      const std::vector<coo_entry>& entries,
                                      const std::vector<wide>& y) {
  const solve_steps steps = solve_steps_of(name);
  const auto value = [&](const coo_entry& e) {
    T v = narrow<T>(e.value);
    if constexpr (is_complex<T>)
      if (name.operation == 's') v.im = -v.im;
    return v;
  };
  std::vector<T> x;
  for (const wide& v : y) x.push_back(narrow<T>(v));
  if (name.structure == 'd') {
    for (const coo_entry& e : entries)
      if (e.row == e.column) x[e.row] = quotient_model(steps.quotient, x[e.row], value(e));
    return x;
  }
  const bool lower = name.triangle == 'l';
  for (index t = 0; t < order; ++t) {
    const index i = lower ? t : order - 1 - t;
    walked_terms<T> terms{{}, {}, steps.x_leads};
    T divisor{};
    for (const coo_entry& e : entries) {
      if (e.row != i) continue;
      if (e.column == i) divisor = value(e);
      if (e.column == i || (e.column < i) != lower) continue;
      terms.values.push_back(value(e));
      terms.xs.push_back(x[e.column]);
    }
    // Upper rows walk from their highest position down.
    if (!lower) {
      std::reverse(terms.values.begin(), terms.values.end());
      std::reverse(terms.xs.begin(), terms.xs.end());
    }
    const T rest = minus(x[i], row_sum_model(steps.sum, terms));
    x[i] = name.diagonal == 'u' ? rest : quotient_model(steps.quotient, rest, divisor);
  }
  return x;
}

}  // namespace qel::test
