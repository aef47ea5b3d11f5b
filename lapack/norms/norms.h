// Norms of general, symmetric and Hermitian matrices: the largest modulus, the one and infinity
// norms, and the Frobenius norm. A NaN modulus makes every one of them NaN.
//
// The sums of moduli have fixed orders. Real columns: vectors of moduli go into accumulators in
// turn, block after block, the rest into the first accumulator under a mask, and the lanes are
// folded by the type's tree (transposed_sums.h):
//   general d: two accumulators over blocks of eight vectors;  general s: eight accumulators over
//   blocks of eight vectors, folded into one before the rest;  symmetric s, d: two accumulators.
// Complex moduli are formed in a wider format (double for c, 80 bits for z). General columns:
// eight partial sums over groups of eight rows, then the rest from the last row up. Symmetric
// columns: the odd and the even terms apart, then their sum, then the last odd term.
#pragma once

#include <limits>

#include "lapack/small/transposed_sums.h"
#include "qel/core/lapack.h"
#include "qel/core/services.h"
#include "simd/x87.h"

namespace qel::lapack {

enum class norm_kind { none, max_modulus, one, infinity, frobenius };

/// The letter of a general norm, or of a symmetric one, where "I" is the one norm as well.
inline norm_kind norm_of(const char* letter) {
  const auto is = [&](const char* l) { return qel_serv_lsame(letter, l, 1, 1) != 0; };
  if (is("M")) return norm_kind::max_modulus;
  if (is("O") || *letter == '1') return norm_kind::one;
  if (is("I")) return norm_kind::infinity;
  if (is("F") || is("E")) return norm_kind::frobenius;
  return norm_kind::none;
}

template <class T>
using wide_real =
    std::conditional_t<is_complex<T>, std::conditional_t<is_single<T>, double, simd::extended>,
                       real_t<T>>;

/// |x| in the wide format: complex moduli neither overflow nor underflow there.
template <class T>
QEL_INLINE wide_real<T> wide_modulus(T x) {
  if constexpr (is_complex<T>) {
    const wide_real<T> re = x.re, im = x.im;
    return std::sqrt(re * re + im * im);
  } else {
    return std::abs(x);
  }
}

template <class T>
QEL_INLINE real_t<T> modulus(T x) {
  return real_t<T>(wide_modulus(x));
}

/// v, unless r beats it or is NaN; a NaN stays.
template <class R>
QEL_INLINE R larger(R v, R r) {
  return r > v || r != r ? r : v;
}

/// The sum of |x_0| .. |x_(m-1)| of a real column, `Accumulators` vectors taken in turn over blocks
/// of `Block` vectors.
template <int Accumulators, int Block, class R>
R real_column_sum(const R* x, index m) {
  using V = vec<R>;
  constexpr index lanes = V::lanes;
  std::array<V, Accumulators> sums{};
  const index blocks = m / (Block * lanes) * (Block * lanes);
  for (index i = 0; i < blocks; i += Block * lanes)
    for (int k = 0; k < Block; ++k)
      sums[k % Accumulators] = sums[k % Accumulators] + abs(simd::load(x + i + k * lanes));
  V total;
  if constexpr (Accumulators == 8) {
    total =
        ((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((sums[4] + sums[5]) + (sums[6] + sums[7]));
  } else {
    total = sums[0];
  }
  for (index i = blocks; i < m; i += lanes) {
    const auto kept = simd::first<R>(min(m - i, lanes));
    total = select(kept, total + abs(simd::load(x + i, kept)), total);
  }
  if constexpr (Accumulators == 2) total = total + sums[1];
  return lane_tree<R>(total);
}

/// The column sum of the one norm of a general matrix.
template <class T>
real_t<T> general_column_sum(const T* x, index m) {
  using R = real_t<T>;
  if constexpr (!is_complex<T>) {
    return is_single<T> ? real_column_sum<8, 8>(x, m) : real_column_sum<2, 8>(x, m);
  } else {
    using W = wide_real<T>;
    // Single complex rounds each partial sum to float; double complex keeps them in 80 bits.
    using P = std::conditional_t<is_single<T>, float, W>;
    P p[8] = {};
    const index groups = m / 8 * 8;
    for (index i = 0; i < groups; i += 8)
      for (int q = 0; q < 8; ++q) p[q] = P(W(p[q]) + wide_modulus(x[i + q]));
    R sum = R(((W(p[0]) + W(p[1])) + (W(p[2]) + W(p[3]))) +
              ((W(p[4]) + W(p[5])) + (W(p[6]) + W(p[7]))));
    for (index i = m - 1; i >= groups; --i) sum = R(W(sum) + wide_modulus(x[i]));
    return sum;
  }
}

template <class T>
real_t<T> max_modulus(index m, index n, matrix_view<const T> a) {
  using R = real_t<T>;
  R largest = 0;
  bool nan = false;
  for (index j = 0; j < n; ++j)
    for (index i = 0; i < m; ++i) {
      const R size = modulus(a(i, j));
      nan |= size != size;
      largest = size > largest ? size : largest;
    }
  return nan ? std::numeric_limits<R>::quiet_NaN() : largest;
}

/// scale sqrt(ssq) takes in a value c >= 0. NaN and infinity carry through: a second infinity
/// leaves the scale infinite instead of forming inf / inf.
template <class R>
QEL_INLINE void take_into_scaled_sum(R c, R& scale, R& ssq) {
  if (c != c) {
    scale = ssq = c;
  } else if (c > scale) {
    const R r = scale / c;
    scale = c;
    ssq = fma(r, ssq * r, R(1));
  } else if (c > 0 && scale < std::numeric_limits<R>::infinity()) {
    const R r = c / scale;
    ssq = fma(r, r, ssq);
  }
}

template <class T>
real_t<T> euclidean_norm(index m, const T* x) {
  const index step = 1;
  return by_type<T>(qel_blas_xsnrm2, qel_blas_xdnrm2, qel_blas_xscnrm2, qel_blas_xdznrm2)(&m, x,
                                                                                          &step);
}

template <class T>
real_t<T> general_norm(norm_kind kind, index m, index n, matrix_view<const T> a, real_t<T>* work) {
  using R = real_t<T>;
  if (min(m, n) <= 0) return 0;
  switch (kind) {
    case norm_kind::max_modulus: return max_modulus(m, n, a);
    case norm_kind::one: {
      R v = 0;
      for (index j = 0; j < n; ++j) v = larger(v, general_column_sum(a.column(j), m));
      return v;
    }
    case norm_kind::infinity: {
      for (index i = 0; i < m; ++i) work[i] = 0;
      for (index j = 0; j < n; ++j)
        for (index i = 0; i < m; ++i) work[i] = R(wide_real<T>(work[i]) + wide_modulus(a(i, j)));
      R v = 0;
      for (index i = 0; i < m; ++i) v = larger(v, work[i]);
      return v;
    }
    case norm_kind::frobenius: {
      R scale = 0, ssq = 1;
      for (index j = 0; j < n; ++j)
        take_into_scaled_sum(euclidean_norm(m, a.column(j)), scale, ssq);
      return scale * std::sqrt(ssq);
    }
    default: return 0;
  }
}

enum class symmetry { symmetric, hermitian };

/// The sum of the moduli of a symmetric column's strict part, each also added into work, from a
/// first value `start` (complex members; the real ones add `start` after the tree).
template <symmetry Symmetry, class T>
real_t<T> strict_column_sum(const T* x, index count, real_t<T>* work, real_t<T> start) {
  using R = real_t<T>;
  if constexpr (!is_complex<T>) {
    for (index i = 0; i < count; ++i) work[i] += std::abs(x[i]);
    return real_column_sum<2, 2>(x, count) + start;
  } else {
    // Single complex sums float moduli in float; double complex keeps its sums in 80 bits.
    using S = std::conditional_t<is_single<T>, float, wide_real<T>>;
    S even = start, odd = 0;
    const auto size = [&](index i) {
      const S m = S(is_single<T> ? S(modulus(x[i])) : S(wide_modulus(x[i])));
      work[i] = R(work[i] + m);
      return m;
    };
    index i = 0;
    for (; i + 1 < count; i += 2) even += size(i), odd += size(i + 1);
    S sum = even + odd;
    if (i < count) sum += size(i);
    return R(sum);
  }
}

/// The diagonal value of the row sums: the modulus, or |Re| for a Hermitian matrix.
template <symmetry Symmetry, class T>
QEL_INLINE auto diagonal_size(T x) {
  if constexpr (Symmetry == symmetry::hermitian)
    return std::abs(x.re);
  else
    return wide_modulus(x);
}

template <symmetry Symmetry, class T>
real_t<T> symmetric_norm(norm_kind kind, bool upper, index n, matrix_view<const T> a,
                         real_t<T>* work) {
  using R = real_t<T>;
  if (n <= 0) return 0;
  const auto strict = [&](index j) -> std::pair<const T*, index> {
    return upper ? std::pair{a.column(j), j} : std::pair{a.column(j) + j + 1, n - 1 - j};
  };
  switch (kind) {
    case norm_kind::max_modulus: {
      R largest = 0;
      bool nan = false;
      for (index j = 0; j < n; ++j) {
        const auto [x, count] = strict(j);
        for (index i = 0; i < count; ++i) {
          const R size = modulus(x[i]);
          nan |= size != size;
          largest = size > largest ? size : largest;
        }
        const R size = R(diagonal_size<Symmetry>(a(j, j)));
        nan |= size != size;
        largest = size > largest ? size : largest;
      }
      return nan ? std::numeric_limits<R>::quiet_NaN() : largest;
    }
    case norm_kind::one:
    case norm_kind::infinity: {
      R v = 0;
      if (upper) {
        for (index j = 0; j < n; ++j) {
          const auto d = diagonal_size<Symmetry>(a(j, j));
          if constexpr (is_complex<T>) {
            const R sum = strict_column_sum<Symmetry>(a.column(j), j, work, R(0));
            work[j] = R(decltype(d)(d) + decltype(d)(sum));
          } else {
            work[j] = strict_column_sum<Symmetry>(a.column(j), j, work, d);
          }
        }
        for (index i = 0; i < n; ++i) v = larger(v, work[i]);
      } else {
        for (index i = 0; i < n; ++i) work[i] = 0;
        for (index j = 0; j < n; ++j) {
          const auto d = diagonal_size<Symmetry>(a(j, j));
          const R t = R(decltype(d)(d) + decltype(d)(work[j]));
          v = larger(v,
                     strict_column_sum<Symmetry>(a.column(j) + j + 1, n - 1 - j, work + j + 1, t));
        }
      }
      return v;
    }
    case norm_kind::frobenius: {
      R scale = 0, ssq = 1;
      const index step = 1;
      const auto lassq =
          by_type<T>(qel_lapack_slassq, qel_lapack_dlassq, qel_lapack_classq, qel_lapack_zlassq);
      for (index j = 0; j < n; ++j) {
        const auto [x, count] = strict(j);
        if (count > 0) lassq(&count, x, &step, &scale, &ssq);
      }
      ssq = 2 * ssq;
      if constexpr (Symmetry == symmetry::hermitian) {
        for (index j = 0; j < n; ++j)
          if (a(j, j).re != 0) take_into_scaled_sum(std::abs(a(j, j).re), scale, ssq);
      } else {
        const index diagonal_step = a.ld + 1;
        lassq(&n, a.data, &diagonal_step, &scale, &ssq);
      }
      return scale * std::sqrt(ssq);
    }
    default: return 0;
  }
}

}  // namespace qel::lapack
